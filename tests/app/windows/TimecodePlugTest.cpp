// The main window's timecode and transport window: made with it, shown by
// Ctrl+T, switched off and on around transfers, kept in the settings.
#include "IoBasicHelper.h"
#include "MainWindowFixture.h"
#include "SimulatedTransport.h"
#include "TimecodeWindow.h"
#include "Transport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using NKDATest::CSimulatedTransport;
using NKDATest::WaitUntil;

class TimecodePlugTest : public NKDATest::CMainWindowFixture
{
protected:
    // Finds the timecode window among the application's top-level widgets rather than through the
    // main window. It returns the first one, or null when there is none, since qobject_cast gives
    // null for every other widget type.
    static CTimecodeWindow* TimecodeWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (CTimecodeWindow* window = qobject_cast<CTimecodeWindow*>(widget))
                return window;
        }
        return nullptr;
    }
};

TEST_F(TimecodePlugTest, CtrlTShowsItForTheFirstConsole)
{
    CSimulatedTransport& transport = mSim.Start().AddService<CSimulatedTransport>();
    CMainWindow& main = MakeWindow();
    // The window already exists right after MakeWindow, before any console is found, and starts
    // hidden.
    CTimecodeWindow* window = TimecodeWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ("Timecode/Transport", window->windowTitle().toStdString());
    const std::vector<tToken> tokens = FindConsoles(1);
    main.SetupMenu();
    main.show();
    // Active for the application at once: the shared X display's focus may
    // go to another test program's window at any time.
    QApplication::setActiveWindow(&main);
    ASSERT_EQ(&main, QApplication::activeWindow());

    // The shortcut is handled through the event loop, so the window's appearance is polled for.
    QTest::keyClick(&main, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([window]() { return window->isVisible(); }));
    // With one console found, the target is that console's token.
    EXPECT_EQ(tokens.front(), window->GetTargetMixer());
    EXPECT_TRUE(window->IsReadingTransport());
    // Showing the window starts reading the transport, and the simulated console must see exactly
    // these two commands.
    EXPECT_TRUE(WaitUntil([&transport]() { return transport.GetCommands().size() == 2; }));
    EXPECT_EQ((std::vector<uint8_t>{0x1F, 0x1F}), transport.GetCommands());
    // A status set at the console has to make the round trip back into the window's transport
    // object.
    transport.SetStatus(0x02);
    EXPECT_TRUE(WaitUntil([window]() { return window->GetTransport()->GetLastStatus() == 0x02; }));

    // Timecode input off and on, as around a card transfer.
    main.SetMTCEnabled(false);
    // Switching timecode off disables the window and clears the main window's own flag together.
    EXPECT_FALSE(window->IsEnabled());
    EXPECT_FALSE(main.IsMTCEnabled());
    main.SetMTCEnabled(true);
    EXPECT_TRUE(window->IsEnabled());

    // Hiding all windows also stops the transport reading that showing the window started.
    main.HideAllWindow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->IsReadingTransport());
}

TEST_F(TimecodePlugTest, ItsPlaceSizeAndModeAreKept)
{
    mSim.Start().AddService<CSimulatedTransport>();
    CMainWindow& main = MakeWindow();
    FindConsoles(1);
    main.SetupMenu();
    CTimecodeWindow* window = TimecodeWindow();
    ASSERT_NE(nullptr, window);
    {
        // Scoped so that this settings object is gone before the main window reads the settings
        // through its own.
        CKDASettings settings;
        settings.SetWindowSaveState(true);
        settings.SetTCWindowPos(30, 70);
        settings.SetTCWindowBigWidth(620);
        settings.SetTCWindowBigHeight(180);
        settings.SetTCWindowBigMode(true);
    }
    main.ReadAndSetWindowSettings();
    EXPECT_TRUE(window->BigDisplay());
    EXPECT_EQ(QSize(620, 180), window->size());
    EXPECT_EQ(QPoint(30, 70), window->pos());

    // The window is shown before saving, which the restore flag checked below reflects.
    main.displayTimecodePanel();
    // Leaving big mode changes only the stored mode; the stored big width and height stay 620 and
    // 180.
    window->SetBigDisplay(false);
    main.SaveWindowSettings();
    CKDASettings settings;
    EXPECT_FALSE(settings.GetTCWindowBigMode());
    EXPECT_EQ(620, settings.GetTCWindowBigWidth());
    EXPECT_EQ(180, settings.GetTCWindowBigHeight());
    EXPECT_TRUE(settings.GetRestoreTCWindow());
}

// A hand-edited file: the window opens in sight and no larger than the screen.
TEST_F(TimecodePlugTest, AStoredPlaceOrSizeBeyondTheScreenIsHeldToIt)
{
    mSim.Start().AddService<CSimulatedTransport>();
    CMainWindow& main = MakeWindow();
    FindConsoles(1);
    main.SetupMenu();
    CTimecodeWindow* window = TimecodeWindow();
    ASSERT_NE(nullptr, window);
    // The clamp target is the available desktop area, the same area the window code asks for.
    const QRect area = CIoBasicHelper::GetAvailableDesktopRect();
    {
        CKDASettings settings;
        settings.SetWindowSaveState(true);
        // A position of -20000 is pulled to the area's top-left corner, and a size of 30000 is cut
        // to the area's size.
        settings.SetTCWindowPos(-20000, -20000);
        settings.SetTCWindowBigWidth(30000);
        settings.SetTCWindowBigHeight(30000);
        settings.SetTCWindowBigMode(true);
    }
    main.ReadAndSetWindowSettings();
    EXPECT_TRUE(window->BigDisplay());
    EXPECT_EQ(area.topLeft(), window->pos());
    EXPECT_EQ(area.size(), window->size());
}

} // namespace
