// The timecode read-out.
#include "TimecodeDisplay.h"
#include "MTCTimeUnit.h"
#include "TestWait.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTimerEvent>

#include <gtest/gtest.h>

namespace {

using NKorvid::CTimecodeDisplay;

// Counts the display's repaints.
class CPaintCounter : public QObject
{
public:
    int mPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* inEvent) override
    {
        if (inEvent->type() == QEvent::Paint)
            ++mPaints;
        return false;
    }
};

class CTimecodeDisplayTest : public ::testing::Test
{
protected:
    CTimecodeDisplayTest() : mDisplay(nullptr, &mUnit, "Display")
    {
        mDisplay.installEventFilter(&mCounter);
        mDisplay.show();
        EXPECT_TRUE(NKDATest::WaitUntil([this]() { return mCounter.mPaints > 0; }));
    }

    // One poll, as the timer makes it; a repaint it starts runs at once.
    void Poll()
    {
        QTimerEvent poll(mDisplay.GetPollTimerID());
        QApplication::sendEvent(&mDisplay, &poll);
    }

    void Click(Qt::MouseButton inButton)
    {
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, mDisplay.mapToGlobal(at), inButton, inButton, Qt::NoModifier);
        QApplication::sendEvent(&mDisplay, &press);
    }

    CMTCTimeUnit mUnit;
    CTimecodeDisplay mDisplay;
    CPaintCounter mCounter;
};

TEST_F(CTimecodeDisplayTest, RepaintsOnlyWhenTheShownPartChanges)
{
    EXPECT_NE(0, mDisplay.GetPollTimerID());
    EXPECT_EQ("00:00:00:00", mDisplay.ShownText());
    const int before = mCounter.mPaints;
    Poll();
    EXPECT_EQ(before, mCounter.mPaints);

    // Subframes and rate are not shown.
    mUnit.Set(0, 0, 0, 0, 50, false, 5);
    Poll();
    EXPECT_EQ(before, mCounter.mPaints);

    mUnit.Set(1, 2, 3, 4, 50, false, 5);
    Poll();
    EXPECT_EQ(before + 1, mCounter.mPaints);
    EXPECT_EQ("01:02:03:04", mDisplay.ShownText());
    Poll();
    EXPECT_EQ(before + 1, mCounter.mPaints);

    mUnit.Set(0, 0, 1, 0, 0, true, 2);
    Poll();
    EXPECT_EQ(before + 2, mCounter.mPaints);
    EXPECT_EQ("-00:00:01:00", mDisplay.ShownText());
}

TEST_F(CTimecodeDisplayTest, ALeftClickSwitchesTheForm)
{
    std::vector<bool> told;
    QObject::connect(&mDisplay, &CTimecodeDisplay::DisplayModeChanged, [&told](bool big) { told.push_back(big); });
    EXPECT_EQ(QSize(186, 36), mDisplay.size());
    EXPECT_EQ(QSize(186, 36), mDisplay.maximumSize());

    Click(Qt::RightButton);
    EXPECT_FALSE(mDisplay.IsBigDisplay());
    Click(Qt::LeftButton);
    EXPECT_TRUE(mDisplay.IsBigDisplay());
    EXPECT_EQ(QSize(16777215, 16777215), mDisplay.maximumSize());
    Click(Qt::LeftButton);
    EXPECT_FALSE(mDisplay.IsBigDisplay());
    EXPECT_EQ(QSize(186, 36), mDisplay.maximumSize());
    EXPECT_EQ((std::vector<bool>{true, false}), told);

    // The owner's switch tells no one.
    mDisplay.SetBigDisplay(true);
    EXPECT_EQ(2u, told.size());
}

TEST_F(CTimecodeDisplayTest, PollingOnlyWhileShown)
{
    EXPECT_NE(0, mDisplay.GetPollTimerID());
    mDisplay.hide();
    EXPECT_EQ(0, mDisplay.GetPollTimerID());
    mDisplay.show();
    EXPECT_NE(0, mDisplay.GetPollTimerID());
}

TEST_F(CTimecodeDisplayTest, TheBigFontFillsTheWidget)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(22);
    mDisplay.setFont(font);
    mDisplay.SetBigDisplay(true);
    const QString text = QStringLiteral("01:02:03:04");
    const QString longer = QStringLiteral("-01:02:03:04");

    // Much wider than high: the height decides.
    mDisplay.resize(1500, 80);
    QFont fitted = mDisplay.FittedFont(text);
    QRect box = QFontMetrics(fitted).boundingRect(text + QLatin1Char('0'));
    EXPECT_LE(box.height(), 80);
    EXPECT_GE(box.height(), 60);
    EXPECT_LT(box.width(), 1500);

    // Tall and narrow: the width decides, and the "-" of a negative time
    // makes the font smaller so that it still fits.
    mDisplay.resize(300, 400);
    fitted = mDisplay.FittedFont(text);
    box = QFontMetrics(fitted).boundingRect(text + QLatin1Char('0'));
    EXPECT_LE(box.width(), 300);
    EXPECT_GE(box.width(), 240);
    EXPECT_LT(box.height(), 400);
    const QFont negative = mDisplay.FittedFont(longer);
    EXPECT_LT(negative.pixelSize(), fitted.pixelSize());
    EXPECT_LE(QFontMetrics(negative).boundingRect(longer + QLatin1Char('0')).width(), 300);
    // The widget's own font stays as set.
    EXPECT_EQ(22, mDisplay.font().pixelSize());
}

} // namespace
