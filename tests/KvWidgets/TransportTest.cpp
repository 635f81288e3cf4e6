// The transport bar and its parameter receiver.
#include "Transport.h"
#include "BlockingEventQueue.h"
#include "ParmEvent.h"
#include "TestWait.h"
#include "TransportButton.h"

#include <QApplication>
#include <QButtonGroup>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NKorvid::CTransport;

// The queue and the bar are built with the same queue ID, so the status events the bar's receiver
// posts go to this fixture's queue.
constexpr int kQueueID = 0x7B0124;
// The only parameter the bar follows; a status posted under any other parameter ID leaves the bar
// unchanged.
constexpr int kStatusParm = 20;

class CTransportTest : public ::testing::Test
{
protected:
    // mQueue is declared before mBar, so the queue already exists when the bar is constructed with
    // its ID.
    CTransportTest() : mQueue(kQueueID), mBar(nullptr, kStatusParm, CIndex(0), kQueueID)
    {
        mQueue.EnablePolling(0);
        // Records each released button's ID in order, which lets a test check both which clicks
        // reached the group and their order.
        QObject::connect(mBar.GetButtonGroup(), &QButtonGroup::idReleased,
                         [this](int inID) { mReleased.push_back(inID); });
        mBar.show();
    }

    // The lit buttons as a text, RTZ to Record.
    std::string Lit() const
    {
        static const char* const kNames[] = {"RTZ", "Rew", "FF", "Stop", "Play", "Rec"};
        std::string lit;
        // kNames is indexed by button ID, so the text lists lit buttons in ID order, for example
        // "Play Rec" for IDs 4 and 5.
        for (int id = 0; id < CTransport::kNumButtons; ++id) {
            if (mBar.IsLit(id))
                lit += std::string(lit.empty() ? "" : " ") + kNames[id];
        }
        return lit;
    }

    // A status as the transport receiver posts it, shown once it arrived.
    void PostStatus(int inStatus, const CIndex& inIndex = CIndex(0), int inParmID = kStatusParm)
    {
        // Posting is asynchronous: the bar sees the status only once the event is delivered, which
        // is why callers wait with WaitStatus.
        CParmEvent::Post(inParmID, inIndex, CParmVal(tDisc(inStatus)));
    }
    bool WaitStatus(int inStatus)
    {
        // Returns at once if the last status already equals inStatus, so each test posts a status
        // that differs from the one before it.
        return NKDATest::WaitUntil([&]() { return mBar.GetLastStatus() == inStatus; });
    }

    void Click(int inID)
    {
        QAbstractButton* button = mBar.GetButton(inID);
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // The press and the release are both sent, so the button emits its released signal and
        // idReleased reaches mReleased.
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
    }

    CBlockingEventQueue mQueue;
    CTransport mBar;
    std::vector<int> mReleased;
};

TEST_F(CTransportTest, SixPictureButtonsInARow)
{
    // The bar's width is the sum of the button widths: 49 + 4 × 43 + 49 = 270.
    EXPECT_EQ(QSize(270, 31), mBar.size());
    const int widths[] = {49, 43, 43, 43, 43, 49};
    for (int id = 0; id < CTransport::kNumButtons; ++id)
        EXPECT_EQ(QSize(widths[id], 31), mBar.GetButton(id)->size()) << id;
    EXPECT_FALSE(mBar.GetButton(CTransport::kRTZ)->isCheckable());
    EXPECT_EQ("", Lit());
}

TEST_F(CTransportTest, TheStatusLightsItsButtons)
{
    const struct {
        int status;
        const char* lit;
    } cases[] = {
        {0x01, "Rec"}, {0x03, "Play Rec"}, {0x04, "Stop"},
        {0x08, "FF"},  {0x10, "Rew"},      {0xE2, "Play"}, // bits 5 to 7 show nothing
        {0x00, ""},
    };
    for (const auto& c : cases) {
        PostStatus(c.status);
        ASSERT_TRUE(WaitStatus(c.status)) << c.status;
        EXPECT_EQ(c.lit, Lit()) << c.status;
    }
}

TEST_F(CTransportTest, OnlyItsParameterAtItsIndex)
{
    PostStatus(0x08, CIndex(1));
    PostStatus(0x10, CIndex(0, 0));
    PostStatus(0x01, CIndex(0), kStatusParm + 1);
    PostStatus(0x04);
    // Events arrive in the order they were posted, so once 0x04 is shown, the three posts before
    // it have been handled and ignored.
    ASSERT_TRUE(WaitStatus(0x04));
    EXPECT_EQ("Stop", Lit());

    // Following another console from now on.
    mBar.SetIndex(CIndex(1));
    EXPECT_EQ(CIndex(1), mBar.GetIndex());
    PostStatus(0x02, CIndex(0));
    PostStatus(0x08, CIndex(1));
    ASSERT_TRUE(WaitStatus(0x08));
    EXPECT_EQ("FF", Lit());
}

TEST_F(CTransportTest, AReleaseShowsThePressUntilTheTimeOut)
{
    PostStatus(0x02);
    ASSERT_TRUE(WaitStatus(0x02));

    // A release clears every light until the time-out, which then shows the last status again.
    Click(CTransport::kRTZ);
    EXPECT_EQ(std::vector<int>{CTransport::kRTZ}, mReleased);
    EXPECT_EQ("", Lit());
    ASSERT_TRUE(NKDATest::WaitUntil([this]() { return Lit() == "Play"; }));

    Click(CTransport::kRecord);
    EXPECT_EQ("Play Rec", Lit());
    ASSERT_TRUE(NKDATest::WaitUntil([this]() { return Lit() == "Play"; }));

    // Play while Record is lit: Record goes off, Play stays lit.
    PostStatus(0x03);
    ASSERT_TRUE(WaitStatus(0x03));
    Click(CTransport::kPlay);
    EXPECT_EQ("Play", Lit());
    ASSERT_TRUE(NKDATest::WaitUntil([this]() { return Lit() == "Play Rec"; }));
    EXPECT_EQ((std::vector<int>{CTransport::kRTZ, CTransport::kRecord, CTransport::kPlay}), mReleased);
}

TEST_F(CTransportTest, ClickingALitButtonLeavesItLit)
{
    PostStatus(0x04);
    ASSERT_TRUE(WaitStatus(0x04));
    // Clicking Stop while it is already lit leaves Stop lit, whereas clicking FF moves the light
    // to FF.
    Click(CTransport::kStop);
    EXPECT_EQ("Stop", Lit());
    Click(CTransport::kFF);
    EXPECT_EQ("FF", Lit());
    // A status arriving before the time-out shows at once; the time-out then
    // shows the same.
    PostStatus(0x08);
    ASSERT_TRUE(WaitStatus(0x08));
    EXPECT_EQ("FF", Lit());
}

} // namespace
