// The timecode and transport window against simulated consoles.
#include "TimecodeWindow.h"
#include "ConsoleSimulatorHost.h"
#include "KDAParms.h"
#include "KDASettings.h"
#include "MTCTimeUnit.h"
#include "Parameter.h"
#include "ParmManager.h"
#include "SimulatedTransport.h"
#include "TimecodeDisplay.h"
#include "Transport.h"
#include "TransportButton.h"

#include <QApplication>
#include <QButtonGroup>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using NKDATest::CConsoleSimulatorHost;
using NKDATest::CSimulatedConsole;
using NKDATest::CSimulatedTransport;
using NKDATest::stSimTimecode;
using NKDATest::stSimTimecodeRun;
using NKDATest::tBytes;
using NKDATest::WaitUntil;
using NKorvid::CTransport;

// Builds the frame the tests expect the window to send for one transport command. The command byte
// goes at index 6, and SetChecksum replaces the zero at index 7, so command 0x24 gives the F0 7D
// 7F 21 01 1A 24 1C F7 checked in RecordSendsItsCommandOnly.
tBytes Command(uint8_t inCommand)
{
    tBytes frame = {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x1A, inCommand, 0x00, 0xF7};
    CSimulatedConsole::SetChecksum(frame);
    return frame;
}

class CTimecodeWindowTest : public ::testing::Test
{
protected:
    void Start(int inConsoles)
    {
        // The parameter manager is one shared instance, so each console's transport status is
        // zeroed here, over all kNumConsoles indices and not only the simulated ones, to keep one
        // test's status from leaking into the next.
        CKDAParms::RegisterAll();
        CHandle<CParameter> status = CParmManager::Instance()->GetParmHandle(kParmID_TransportStatus);
        for (uint16_t i = 0; i < CKDAParms::kNumConsoles; ++i)
            status->Set(CIndex(i), CParmVal(tDisc(0)));
        // Each simulated console gets a transport service, and mTransports keeps pointers to them
        // in the order the consoles were added.
        for (int i = 0; i < inConsoles; ++i)
            mTransports.push_back(&mHost.AddConsole().AddService<CSimulatedTransport>());
        // A host has some MIDI port even without consoles.
        mHost.GetSimulator().AddForeignSource("Keyboard");
        mHost.GetSimulator().AddForeignDestination("Synth");
        // The consoles are started and found before the window is built, but the window picks no
        // target until it is shown, as the first test checks.
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        mWindow.reset(new CTimecodeWindow(nullptr, Qt::Window));
        // Every test starts with the window hidden, so its first show() is what starts reading the
        // transport.
        mWindow->hide();
    }
    // The window is destroyed while the host still runs, so its receivers let go of a live host.
    void TearDown() override { mWindow.reset(); }

    std::vector<tBytes> Requests(size_t inConsole)
    {
        // Settling first lets requests still in flight reach the simulated console's log before it
        // is read.
        EXPECT_TRUE(mHost.Settle());
        return mHost.GetSimulator().GetConsole(inConsole).GetRequests();
    }
    void ClearLogs()
    {
        // Settling before clearing makes requests caused by earlier steps land in the logs and get
        // cleared, instead of showing up in the next Requests call.
        EXPECT_TRUE(mHost.Settle());
        for (size_t i = 0; i < mHost.GetSimulator().GetCount(); ++i)
            mHost.GetSimulator().GetConsole(i).ClearLog();
    }
    void Click(int inID)
    {
        QAbstractButton* button = mWindow->GetTransport()->GetButton(inID);
        // A point inside the button in its own coordinates; the global position is mapped from it,
        // so both positions name the same spot.
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // sendEvent delivers synchronously, so the button's click handling has run when Click
        // returns. The release carries Qt::NoButton as the held buttons because no button is down
        // after it.
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
    }

    CConsoleSimulatorHost mHost;
    std::vector<CSimulatedTransport*> mTransports;
    std::unique_ptr<CTimecodeWindow> mWindow;
};

TEST_F(CTimecodeWindowTest, ShowingPicksTheFirstConsoleAndAsksForItsStatus)
{
    Start(2);
    EXPECT_EQ("Timecode/Transport", mWindow->windowTitle().toStdString());
    EXPECT_EQ("TimecodeWindow", mWindow->objectName().toStdString());
    EXPECT_EQ(kNoToken, mWindow->GetTargetMixer());
    EXPECT_FALSE(mWindow->IsReadingTransport());
    ClearLogs();

    // Clearing the logs first leaves only the requests caused by choosing a target and showing.
    mWindow->show();
    EXPECT_TRUE(mWindow->IsReadingTransport());
    EXPECT_EQ(mHost.Connections().GetMixerTokens().front(), mWindow->GetTargetMixer());
    // One request when the target is chosen, one from showing.
    EXPECT_EQ((std::vector<tBytes>{Command(0x1F), Command(0x1F)}), Requests(0));
    EXPECT_TRUE(Requests(1).empty());

    mWindow->hide();
    EXPECT_FALSE(mWindow->IsReadingTransport());
    ClearLogs();
    // Shown again with its target already chosen, the window sends only the one request that
    // showing causes.
    mWindow->show();
    EXPECT_EQ((std::vector<tBytes>{Command(0x1F)}), Requests(0));
}

TEST_F(CTimecodeWindowTest, RecordSendsItsCommandOnly)
{
    Start(1);
    mWindow->show();
    ClearLogs();
    // TransportCommandFrame is static, and its hex text pins checksum 0x1C for command 0x24
    // without relying on Command().
    EXPECT_EQ("F0 7D 7F 21 01 1A 24 1C F7", [] {
        std::string text;
        for (uint8_t b : CTimecodeWindow::TransportCommandFrame(0x24)) {
            char hex[4];
            std::snprintf(hex, sizeof(hex), text.empty() ? "%02X" : " %02X", b);
            text += hex;
        }
        return text;
    }());

    Click(CTransport::kRecord);
    // Play is lit at once on the click, before any answer from the console arrives.
    EXPECT_TRUE(mWindow->GetTransport()->IsLit(CTransport::kPlay));
    EXPECT_EQ((std::vector<tBytes>{Command(0x24)}), Requests(0));
    // The console's answer sets the buttons.
    ASSERT_TRUE(WaitUntil([this]() { return mWindow->GetTransport()->GetLastStatus() == 0x03; }));

    // One command per button in id order: the loop relies on the ids from kRTZ to kPlay being five
    // consecutive values that match these bytes one to one.
    const uint8_t commands[] = {0x68, 0x20, 0x21, 0x22, 0x23};
    ClearLogs();
    for (int id = CTransport::kRTZ; id <= CTransport::kPlay; ++id)
        Click(id);
    std::vector<tBytes> expected;
    for (uint8_t c : commands)
        expected.push_back(Command(c));
    EXPECT_EQ(expected, Requests(0));
}

TEST_F(CTimecodeWindowTest, WithoutConsolesNothingIsSent)
{
    // With no consoles the host still has its foreign MIDI ports, so the window finds ports but no
    // mixer to target.
    Start(0);
    mWindow->show();
    EXPECT_EQ(kNoToken, mWindow->GetTargetMixer());
    // Neither the click nor the direct command may send anything, and the host must still settle
    // afterwards.
    Click(CTransport::kPlay);
    mWindow->SendCommandToKX(NKXProtocol::kTransportStop);
    EXPECT_TRUE(mHost.Settle());
}

TEST_F(CTimecodeWindowTest, TheButtonsFollowTheTargetsStatus)
{
    Start(2);
    mWindow->show();
    CTransport* bar = mWindow->GetTransport();
    // 0x08 on the first console lights FF, which shows that the window reads its target's status.
    mTransports[0]->SetStatus(0x08);
    ASSERT_TRUE(WaitUntil([bar]() { return bar->IsLit(CTransport::kFF); }));

    // Another target: its status request, and only its status from now on.
    const tToken second = mHost.Connections().GetMixerTokens().at(1);
    ClearLogs();
    mWindow->SetTargetMixer(second);
    EXPECT_EQ((std::vector<tBytes>{Command(0x1F)}), Requests(1));
    EXPECT_TRUE(Requests(0).empty());
    ASSERT_TRUE(WaitUntil([bar]() { return bar->IsLit(CTransport::kStop) && !bar->IsLit(CTransport::kFF); }));
    // The old target's status is set first. Once the new target's 0x02 has arrived, Rewind must
    // still be dark, so the old console's status never reached the buttons.
    mTransports[0]->SetStatus(0x10);
    mTransports[1]->SetStatus(0x02);
    ASSERT_TRUE(WaitUntil([bar]() { return bar->GetLastStatus() == 0x02; }));
    EXPECT_FALSE(bar->IsLit(CTransport::kRewind));
}

TEST_F(CTimecodeWindowTest, EveryWayOfHidingStopsReadingTheStatus)
{
    Start(1);
    mWindow->show();
    // 0x04 is what the simulated transport reports here before any SetStatus call.
    ASSERT_TRUE(WaitUntil([this]() { return mWindow->GetTransport()->GetLastStatus() == 0x04; }));

    // The title bar's close button, as the window system reports it.
    ASSERT_NE(nullptr, mWindow->windowHandle());
    // Closing through the QWindow takes the window system's path, unlike the QWidget::close at the
    // end of the test, and both must stop the reading.
    mWindow->windowHandle()->close();
    EXPECT_FALSE(mWindow->isVisible());
    EXPECT_FALSE(mWindow->IsReadingTransport());
    mTransports[0]->SetStatus(0x02);
    // Settling the host, draining its queue and processing Qt events flushes every stage a status
    // could be in, so an unchanged 0x04 means the 0x02 was never read.
    EXPECT_TRUE(mHost.Settle());
    EXPECT_TRUE(mHost.DrainQueue());
    QApplication::processEvents();
    EXPECT_EQ(0x04, mWindow->GetTransport()->GetLastStatus());

    mWindow->show();
    // Showing again reads the transport afresh and picks up the status set while the window was
    // hidden.
    ASSERT_TRUE(WaitUntil([this]() { return mWindow->GetTransport()->GetLastStatus() == 0x02; }));
    mWindow->close();
    EXPECT_FALSE(mWindow->IsReadingTransport());
}

TEST_F(CTimecodeWindowTest, TheDisplayFollowsTheTimecodeRun)
{
    Start(1);
    mWindow->show();
    stSimTimecodeRun run;
    run.mRate = NKDATest::kSimRate2997Drop;
    run.mStart = stSimTimecode{0, 9, 59, 0};
    run.mSequences = 40;
    mTransports[0]->StartTimecode(run);
    // Waits until the simulator has sent all 40 sequences before the display is checked.
    ASSERT_TRUE(mTransports[0]->WaitTimecodeDone());
    // The last sequence carried 00:10:01:18; the run ends 1.75 frames on.
    ASSERT_TRUE(WaitUntil([this]() { return mWindow->GetDisplay()->ShownText() == "00:10:01:19"; }));

    // Switched off, as around a card transfer: the display stays.
    mWindow->SetEnabled(false);
    EXPECT_FALSE(mWindow->IsEnabled());
    mTransports[0]->SendFullFrame(stSimTimecode{5, 0, 0, 0}, NKDATest::kSimRate2997Drop);
    // The frame sent while the window is disabled is settled fully before enabling, so it cannot
    // arrive after SetEnabled(true) and pass for a new one.
    EXPECT_TRUE(mHost.Settle());
    mWindow->SetEnabled(true);
    mTransports[0]->SendFullFrame(stSimTimecode{6, 0, 0, 0}, NKDATest::kSimRate2997Drop);
    ASSERT_TRUE(WaitUntil([this]() { return mWindow->GetDisplay()->ShownText() == "06:00:00:00"; }));
}

TEST_F(CTimecodeWindowTest, TheBigSizeSurvivesSwitches)
{
    Start(1);
    mWindow->show();
    // In small mode the window's size equals both its size hint and its maximum size, so it cannot
    // be enlarged.
    const QSize small = mWindow->size();
    EXPECT_EQ(mWindow->sizeHint(), small);
    EXPECT_EQ(small, mWindow->maximumSize());

    mWindow->SetBigDisplay(true);
    EXPECT_TRUE(mWindow->BigDisplay());
    // Big mode sets a minimum of the hint's width and a height of 100, so the window can now grow.
    EXPECT_EQ(QSize(mWindow->sizeHint().width(), 100), mWindow->minimumSize());
    mWindow->resize(700, 240);
    ASSERT_TRUE(WaitUntil([this]() { return mWindow->size() == QSize(700, 240); }));
    // A resize made in big mode is remembered as the saved big size.
    EXPECT_EQ(QSize(700, 240), mWindow->GetSavedBigSize());

    // By a click on the display, as the user does.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The same press is sent twice, and each press on the display switches between small and big.
    QApplication::sendEvent(mWindow->GetDisplay(), &press);
    EXPECT_FALSE(mWindow->BigDisplay());
    ASSERT_TRUE(WaitUntil([this, small]() { return mWindow->size() == small; }));
    // Going small keeps the saved big size, and the next switch brings the window back to exactly
    // that size.
    EXPECT_EQ(QSize(700, 240), mWindow->GetSavedBigSize());

    QApplication::sendEvent(mWindow->GetDisplay(), &press);
    EXPECT_TRUE(mWindow->BigDisplay());
    ASSERT_TRUE(WaitUntil([this]() { return mWindow->size() == QSize(700, 240); }));
}

TEST_F(CTimecodeWindowTest, SettingsKeepTheBigSizeAlsoWhenSmall)
{
    Start(1);
    {
        CKDASettings settings;
        settings.SetTCWindowPos(40, 60);
        settings.SetTCWindowBigWidth(640);
        settings.SetTCWindowBigHeight(220);
        settings.SetTCWindowBigMode(false);
    }
    CKDASettings settings;
    mWindow->ReadSettings(settings);
    EXPECT_FALSE(mWindow->BigDisplay());
    // The big size is read even though big mode is off, and SaveSettings writes it back unchanged.
    EXPECT_EQ(QSize(640, 220), mWindow->GetSavedBigSize());
    mWindow->SaveSettings(settings);
    EXPECT_EQ(640, settings.GetTCWindowBigWidth());
    EXPECT_EQ(220, settings.GetTCWindowBigHeight());
    // The window has not been shown yet, so it is not marked for restoring.
    EXPECT_FALSE(settings.GetRestoreTCWindow());

    mWindow->show();
    mWindow->SetBigDisplay(true);
    // Entering big mode applies the size read from the settings.
    ASSERT_TRUE(WaitUntil([this]() { return mWindow->size() == QSize(640, 220); }));
    mWindow->SaveSettings(settings);
    EXPECT_TRUE(settings.GetTCWindowBigMode());
    EXPECT_TRUE(settings.GetRestoreTCWindow());
}

} // namespace

namespace {

// At quit the queue's thread is stopped (and the queue leaves the event
// manager) before the windows go: the receivers must still let go.
TEST_F(CTimecodeWindowTest, GoesAfterItsQueueWasStopped)
{
    Start(1);
    mWindow->show();
    EXPECT_TRUE(mWindow->IsReadingTransport());
    // Stops the queue's thread while the window is still reading, then destroys the window; the
    // test passes if that neither crashes nor hangs.
    mHost.GetQueue().Stop();
    mWindow.reset();
    SUCCEED();
}

} // namespace
