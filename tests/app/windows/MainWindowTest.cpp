// The main window: geometry and settings, quitting, the menu bar and its
// shortcuts, the transfer buttons' rules, the about box and the helpers.
#include "MainWindowFixture.h"

#include "ArrowButton.h"
#include "GLDriverPin.h"
#include "IoBasicHelper.h"
#include "KDAParms.h"
#include "Menu.h"
#include "ParmManager.h"
#include "TestWait.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace NKDATest;

namespace {

// Adds nothing to the fixture, so each test below starts from a cleared settings store and
// recording prompts that answer no until told otherwise.
class MainWindowTest : public CMainWindowFixture
{
};

TEST_F(MainWindowTest, FirstStartPlacesTheWindowAtTheDefaultPositionWidenedToItsMinimum)
{
    CMainWindow& window = MakeWindow();
    window.ReadAndSetWindowSettings();
    // SetUp cleared the store, so the read sees no kept values. The expected width equals the
    // minimum width checked next, so the default size is held at least that wide.
    EXPECT_EQ(QRect(0, 50, 912, 600), window.geometry());
    EXPECT_EQ(912, window.minimumWidth());
    EXPECT_GE(window.minimumHeight(), 330);
    EXPECT_EQ(QSize(1200, 1000), window.maximumSize());
    EXPECT_EQ(QStringLiteral("KORVID Desk Assistant"), window.windowTitle());
    // Nothing is asked of a first start's defaults.
    EXPECT_TRUE(window.GetSaveWindowSize());
    // Both switches come out on when nothing is stored, so a first start asks nothing on quit.
    EXPECT_TRUE(window.GetDirectQuit());
}

TEST_F(MainWindowTest, StoredPositionOnNoScreenMovesToTheAvailableAreasCorner)
{
    // Save-state is switched on first, because kept geometry is only read with it on (see the
    // round-trip test).
    CKDASettings().SetWindowSaveState(true);
    // The corner at 5000,5000 is on no screen, so the window is expected at the available area's
    // top-left. Width 2000 is over the maximum of 1200 and height 100 is under the minimum, so the
    // size comes out as 1200 by the minimum height.
    CKDASettings().SetMainWindowPos(5000, 5000, 2000, 100);
    CMainWindow& window = MakeWindow();
    window.ReadAndSetWindowSettings();
    EXPECT_EQ(CIoBasicHelper::GetAvailableDesktopRect().topLeft(), window.pos());
    // The size is held within the window's limits.
    EXPECT_EQ(QSize(1200, window.minimumHeight()), window.size());

    // A position on the screen stays.
    CKDASettings().SetMainWindowPos(40, 70, 1000, 700);
    // Reading again on the same window shows a fitting, on-screen geometry is taken exactly as
    // stored.
    window.ReadAndSetWindowSettings();
    EXPECT_EQ(QRect(40, 70, 1000, 700), window.geometry());
}

// The frame a window manager puts around a window counts: a kept place
// keeps the whole frame on the screen when it fits, its top-left corner (the
// title bar) when it does not, and a kept size leaves room for the frame.
TEST_F(MainWindowTest, KeptPlacesHoldTheWholeFrameToTheScreen)
{
    // Every case is built from the available area, so the expectations hold on any screen size.
    const QRect area = CIoBasicHelper::GetAvailableDesktopRect();
    // Used only by the two BoundedSize checks: left and right 1, title bar 20, bottom 5.
    const QMargins frame(1, 20, 1, 5);
    struct stCase {
        const char* mWhat;
        QPoint mCorner;
        QSize mFrameSize;
        QPoint mPlaced;
    };
    // QRect::right() is left + width - 1, so a 500-by-400 frame whose right edge sits on
    // area.right() starts at area.right() - 499. That is why the bottom-right case expects (499,
    // 399) back, and the right-edge case moves only x. Frames on no screen or larger than the area
    // go to the area's top-left.
    const stCase cases[] = {
        {"inside", area.topLeft() + QPoint(100, 80), QSize(500, 400), area.topLeft() + QPoint(100, 80)},
        {"corner near the bottom right", area.bottomRight() - QPoint(10, 10), QSize(500, 400),
         area.bottomRight() - QPoint(499, 399)},
        {"over the right edge only", QPoint(area.right() - 100, area.top() + 50), QSize(500, 400),
         QPoint(area.right() - 499, area.top() + 50)},
        {"on no screen", QPoint(-5000, 5000), QSize(500, 400), area.topLeft()},
        {"larger than the screen", area.topLeft() + QPoint(50, 50), area.size() + QSize(100, 100), area.topLeft()},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mWhat);
        // Takes the frame's outer corner and outer size and returns the corner it should be placed
        // at.
        EXPECT_EQ(c.mPlaced, CIoBasicHelper::BoundedFramePosition(c.mCorner, c.mFrameSize));
    }
    // An oversized request is cut to the area less the frame: width less 2, height less 25. For a
    // 1920-by-1080 area that is 1918 by 1055.
    EXPECT_EQ(area.size().shrunkBy(frame),
              CIoBasicHelper::BoundedSize(QSize(5000, 5000), area.topLeft(), QSize(0, 0), QSize(9000, 9000), frame));
    // The minimum still wins over the screen.
    EXPECT_EQ(QSize(area.width() + 10, area.height() - 25),
              CIoBasicHelper::BoundedSize(QSize(5000, 5000), area.topLeft(), QSize(area.width() + 10, 0),
                                          QSize(9000, 9000), frame));
}

// A hand-edited file with values of the wrong type and out of range: each is
// read as its default or its nearest limit, and written back so.
TEST_F(MainWindowTest, StoredValuesAreHeldToTheirTypesAndRanges)
{
    {
        // Written straight through QSettings, going around CKDASettings, inside a block so the
        // object is destroyed and its values synced before the window reads them.
        std::unique_ptr<QSettings> raw = ProgramSettings();
        // A non-number x and a y far off screen: the window is expected at the area's corner.
        raw->setValue(QStringLiteral("window/posx"), QStringLiteral("left"));
        raw->setValue(QStringLiteral("window/posy"), -20000);
        // Width 30000 is held to the maximum 1200. Height "tall" is no number and comes back as
        // 600 (checked below).
        raw->setValue(QStringLiteral("window/width"), 30000);
        raw->setValue(QStringLiteral("window/height"), QStringLiteral("tall"));
        // A string and a list where booleans belong; both switches read below come out false.
        raw->setValue(QStringLiteral("window/brconf"), QStringLiteral("yes"));
        raw->setValue(QStringLiteral("window/hideprog"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
        // A negative rate and a non-number time, expected back as 10 and 3.0.
        raw->setValue(QStringLiteral("meter/decayrate"), -50);
        raw->setValue(QStringLiteral("meter/peakholdtime"), QStringLiteral("long"));
    }
    CMainWindow& window = MakeWindow();
    window.ReadAndSetWindowSettings();
    EXPECT_EQ(CIoBasicHelper::GetAvailableDesktopRect().topLeft(), window.pos());
    EXPECT_EQ(QSize(1200, 600), window.size());
    EXPECT_FALSE(window.GetSkipConfirmation());
    EXPECT_FALSE(window.GetAutoProgressClose());
    CParmManager* parms = CParmManager::Instance();
    // CIndex(0) reads the parameter's first element.
    EXPECT_EQ(10, parms->GetParmHandle(kParmID_MeterDecayRate)->Get<tDisc>(CIndex(0)));
    EXPECT_DOUBLE_EQ(3.0, parms->GetParmHandle(kParmID_PeakHoldTime)->Get<tCont>(CIndex(0)));

    // Writing back shows the held value replaces the bad one in the store, not just in memory.
    window.SaveWindowSettings();
    EXPECT_EQ(10, ProgramSettings()->value(QStringLiteral("meter/decayrate")).toInt());
}

TEST_F(MainWindowTest, SettingsRoundTrip)
{
    {
        CMainWindow& window = MakeWindow();
        window.ReadAndSetWindowSettings();
        window.setGeometry(30, 60, 1000, 650);
        window.SetSkipConfirmation(true);
        window.SetDirectQuit(false);
        window.SetAutoProgressClose(true);
        window.SetSaveWindowSize(true);
        window.SaveWindowSettings();
        // The first window is ended the way TearDown ends one, queue stopped before the reset, so
        // the second window reads only what was saved.
        mWindow->StopEventQueue();
        mWindow.reset();
    }
    CMainWindow& window = MakeWindow();
    window.ReadAndSetWindowSettings();
    EXPECT_EQ(QRect(30, 60, 1000, 650), window.geometry());
    EXPECT_TRUE(window.GetSkipConfirmation());
    EXPECT_FALSE(window.GetDirectQuit());
    EXPECT_TRUE(window.GetAutoProgressClose());
    // Never set in this test, so this is the value derived from the home folder, with a closing
    // slash.
    EXPECT_EQ(QDir::homePath() + QLatin1Char('/'), CKDASettings().GetLastUsedPath());

    // Without "save window sizes" the geometry is neither written nor read.
    window.SetSaveWindowSize(false);
    window.setGeometry(100, 100, 950, 500);
    // With saving off, x stays at the 30 saved above instead of becoming 100.
    window.SaveWindowSettings();
    EXPECT_EQ(30, CKDASettings().GetMainWindowPosX());
}

TEST_F(MainWindowTest, SwitchesStoredAtOnceOrAtQuit)
{
    CMainWindow& window = MakeWindow();
    window.SetSkipConfirmation(true);
    window.SetDirectQuit(false);
    window.SetAutoProgressClose(true);
    window.SetSaveWindowSize(false);
    window.SetSplashState(false);
    CKDASettings settings;
    // These three switches are written as soon as they are set.
    EXPECT_TRUE(settings.GetSkipBackupRestoreConfirmation());
    EXPECT_FALSE(settings.GetQuitConfirmation());
    EXPECT_TRUE(settings.GetHideProgress());
    // These two wait for the quit.
    EXPECT_TRUE(settings.GetWindowSaveState());
    EXPECT_TRUE(settings.GetShowSplashState());
}

TEST_F(MainWindowTest, QuitQuestionRefusedKeepsTheWindowButTheSettingsAreWritten)
{
    CMainWindow& window = MakeWindow();
    window.ReadAndSetWindowSettings();
    window.SetDirectQuit(false);
    // Shown and moved, so the position written on close is 20.
    window.show();
    window.move(20, 80);
    mPrompts->mAnswer = false;
    // The prompt answers no, so the close is refused and the window stays up.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(1, mPrompts->mShown.size());
    EXPECT_EQ(QStringLiteral("KDAssistant: Do you want to quit KDAssistant?"), mPrompts->mShown.first());
    // The settings were written even though the close was refused.
    EXPECT_EQ(20, CKDASettings().GetMainWindowPosX());

    // "Yes" lets the close through.
    mPrompts->mAnswer = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());

    // Without confirmation nothing is asked.
    window.SetDirectQuit(true);
    window.show();
    EXPECT_TRUE(window.close());
    // Still two prompts, the refused one and the accepted one; the direct quit added none.
    EXPECT_EQ(2, mPrompts->mShown.size());
}

TEST_F(MainWindowTest, TheRealQuitQuestionHasNoAsDefaultAndEscape)
{
    // The real message-box prompts replace the recording ones. mPrompts is cleared with them so no
    // later line reaches the replaced object.
    CKDAPrompts::Install(nullptr);
    mPrompts = nullptr;
    CMessageBoxPrompts prompts;
    QString defaultText;
    QString escapeText;
    // AskYesNo blocks in the box's own loop. This zero-delay timer runs inside that loop, waits
    // for the modal box, records its default and escape buttons, then presses Escape to end it.
    QTimer::singleShot(0, [&]() {
        WaitUntil([]() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; });
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(nullptr, box);
        defaultText = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
        escapeText = box->escapeButton() != nullptr ? box->escapeButton()->text() : QString();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // Escape gives the escape button, "No", so the answer is false.
    EXPECT_FALSE(
        prompts.AskYesNo(nullptr, QStringLiteral("KDAssistant"), QStringLiteral("Do you want to quit KDAssistant?")));
    EXPECT_EQ(QStringLiteral("No"), defaultText);
    EXPECT_EQ(QStringLiteral("No"), escapeText);
}

// The overwrite question names a file the user chose: shown as it is.
TEST_F(MainWindowTest, QuestionsShowFileNamesAsTheyAre)
{
    CKDAPrompts::Install(nullptr);
    mPrompts = nullptr;
    CMessageBoxPrompts prompts;
    // Starts as RichText, so only an actual read from a shown box can make the check below pass; a
    // box that never appears leaves it failing.
    Qt::TextFormat format = Qt::RichText;
    QTimer::singleShot(0, [&]() {
        WaitUntil([]() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; });
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        format = box->textFormat();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    prompts.AskYesNo(
        nullptr, QStringLiteral("Screen shot"),
        QStringLiteral("\"<font size=6><b>shot</b></font>.png\" already exists.\nDo you want to replace it?"));
    EXPECT_EQ(Qt::PlainText, format);
}

TEST_F(MainWindowTest, BackupAllSkipsTheCardItemAndRestoreTakesOnlyArchives)
{
    // The "CARD" entry is dropped and the rest kept in order; an empty list or one holding only
    // "CARD" gives nothing.
    EXPECT_EQ((QStringList{"A", "B", "C"}), CMainWindow::AllProjectNames({"CARD", "A", "B", "C"}));
    EXPECT_EQ(QStringList(), CMainWindow::AllProjectNames({"CARD"}));
    EXPECT_EQ(QStringList(), CMainWindow::AllProjectNames({}));

    // Only names ending ".kob" in any case are kept; "kob" has no dot and "c.kob.txt" ends
    // otherwise.
    const QStringList items{"a.kob", "b.KOB", "notes.txt", "kob", "c.kob.txt"};
    // Kept names are joined onto the folder.
    EXPECT_EQ((QStringList{"/h/a.kob", "/h/b.KOB"}), CMainWindow::RestorePaths(QStringLiteral("/h/"), items));
    // A folder without its closing slash still names files inside it.
    EXPECT_EQ((QStringList{"/h/a.kob", "/h/b.KOB"}), CMainWindow::RestorePaths(QStringLiteral("/h"), items));
}

TEST_F(MainWindowTest, ScreenShotNamesEndInPngAndAChangedNameIsAskedAboutBeforeOverwriting)
{
    const struct {
        const char* mChosen;
        const char* mSaved;
    } cases[] = {
        {"shot", "shot.png"}, {"shot.PNG", "shot.PNG"}, {"shot.png.txt", "shot.png.txt.png"}, {"/a/b.png", "/a/b.png"}};
    // ".png" is added unless the name already ends with it in any case, so "shot.png.txt" becomes
    // "shot.png.txt.png". A path is kept as it is.
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.mSaved), CMainWindow::ScreenShotFileName(QString::fromLatin1(c.mChosen)));

    QTemporaryDir dir;
    // A file under the changed name, so saving to "shot.png.txt" lands on an existing file and the
    // overwrite question is due.
    QFile existing(dir.path() + QStringLiteral("/shot.png.txt.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    CMainWindow& window = MakeWindow();
    QString filter;
    QString folder;
    QString chosen = dir.path() + QStringLiteral("/shot.png.txt");
    // Stands in for the save dialog: records the filter and start folder it is given and returns
    // whatever chosen holds at the time.
    window.SetSaveFileAsker([&](const QString&, const QString& inFolder, const QString& inFilter) {
        filter = inFilter;
        folder = inFolder;
        return chosen;
    });
    // The chosen name is changed to one that exists, so exactly one question is asked. The prompts
    // answer no.
    window.takeScreenShot();
    EXPECT_EQ(QStringLiteral("PNG Files (*.png)"), filter);
    EXPECT_EQ(window.GetInitialHostFolder(), folder);
    ASSERT_EQ(1, mPrompts->mShown.size());
    EXPECT_TRUE(mPrompts->mShown.first().contains(QStringLiteral("\"shot.png.txt.png\" already exists")));

    // A new name, or the name the dialog already asked about, is not asked again.
    for (const QString& name :
         {dir.path() + QStringLiteral("/new"), dir.path() + QStringLiteral("/shot.png.txt.png")}) {
        // "new" does not exist. The ".png" name is unchanged, so the dialog is taken to have asked
        // already.
        chosen = name;
        window.takeScreenShot();
    }
    // Cancel.
    chosen.clear();
    // An empty choice is a cancel; the count stays at the one question from before.
    window.takeScreenShot();
    EXPECT_EQ(1, mPrompts->mShown.size());
}

TEST_F(MainWindowTest, MenuTextsShortcutsAndOrder)
{
    CMainWindow& window = MakeWindow();
    // No menu bar exists until SetupMenu.
    EXPECT_EQ(nullptr, window.GetMenu());
    window.SetupMenu();
    CMenu* menu = window.GetMenu();
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(menu, window.menuBar());

    // Renders a menu as rows: a separator as "-", otherwise the text plus " | " and the shortcut.
    // Each shortcut must also be application-wide, which lets Ctrl+W act on windows other than the
    // main one (see the close test).
    auto rows = [](QMenu* inMenu) {
        QStringList rows;
        for (QAction* action : inMenu->actions()) {
            if (action->isSeparator()) {
                rows << QStringLiteral("-");
                continue;
            }
            QString row = action->text();
            if (!action->shortcut().isEmpty())
                row += QStringLiteral(" | ") + action->shortcut().toString();
            rows << row;
            if (!action->shortcut().isEmpty()) {
                EXPECT_EQ(Qt::ApplicationShortcut, action->shortcutContext()) << row.toStdString();
            }
        }
        return rows;
    };
    const QStringList file{"&Rename", "&Delete", "Edit Project Memo | Ctrl+E", "-", "Close | Ctrl+W",
                           "&About",  "&Quit"};
    // U+2026, the single-character ellipsis, not three dots.
    const QString dots(QChar(0x2026));
    const QStringList windows{"&Main Window | Ctrl+M",
                              "&Timecode/Transport | Ctrl+T",
                              "Meter &Bridge",
                              "&Firmware Update" + dots + " | Ctrl+F",
                              "&Screen shot" + dots + " | Ctrl+S",
                              "&Preferences" + dots};
    EXPECT_EQ(file, rows(menu->GetFileMenu()));
    EXPECT_EQ(windows, rows(menu->GetWindowMenu()));
    // Exactly two top-level menus.
    ASSERT_EQ(2, menu->actions().size());
    EXPECT_EQ(QStringLiteral("&File"), menu->actions()[0]->text());
    EXPECT_EQ(QStringLiteral("&Window"), menu->actions()[1]->text());
    // No console: no meter bridge to choose.
    EXPECT_TRUE(menu->GetMeterBridgeMenu()->actions().isEmpty());

    // Built once.
    window.SetupMenu();
    EXPECT_EQ(menu, window.GetMenu());
}

TEST_F(MainWindowTest, MeterBridgeItemsPerConsoleInTokenOrder)
{
    // Two simulated consoles, started before the window so its search finds them.
    stConsoleConfig small;
    small.mModelCode = 6;
    small.mUserName = "Stage";
    stConsoleConfig large;
    large.mModelCode = 7;
    large.mUserName = "FOH";
    mSim.Start(small);
    mSim.Start(large);
    CMainWindow& window = MakeWindow();
    // Waits until both are found, then leaves only the consoles' control inputs open.
    FindConsoles(2);
    CConnectionManager& connections = CConnectionManager::Instance();
    // Built after the search, so the meter-bridge submenu has one item per console.
    window.SetupMenu();
    QStringList items;
    // Each row is the item's text plus its data, the console's token.
    for (QAction* action : window.GetMenu()->GetMeterBridgeMenu()->actions())
        items << action->text() + QStringLiteral(" ") + action->data().toString();
    const std::vector<tToken> tokens = connections.GetMixerTokens();
    ASSERT_EQ(2u, tokens.size());
    // Items follow the manager's token order, each named with its console's full name.
    EXPECT_EQ((QStringList{CQTUtils::WToQ(connections.GetFullName(tokens[0])) + " " + QString::number(tokens[0]),
                           CQTUtils::WToQ(connections.GetFullName(tokens[1])) + " " + QString::number(tokens[1])}),
              items);
    // Choosing the second console shows its meter-bridge window only.
    window.GetMenu()->GetMeterBridgeMenu()->actions().last()->trigger();
    EXPECT_TRUE(window.IsShowingMeterBridgeWindow(tokens[1]));
    EXPECT_FALSE(window.IsShowingMeterBridgeWindow(tokens[0]));
    // Hiding all windows closes the bridge window again.
    window.HideAllWindow();
    EXPECT_FALSE(window.IsShowingMeterBridgeWindow(tokens[1]));
    // The bridge's meters may have made a GL context: keep Mesa's driver
    // loaded, or its caches are reported as leaks of an unknown module.
    NKDATest::PinGLDrivers();
}

TEST_F(MainWindowTest, CloseShortcutClosesWhicheverWindowIsActive)
{
    CMainWindow& window = MakeWindow();
    window.SetDirectQuit(false);
    window.SetupMenu();
    window.show();
    // A plain second top-level window; the application-wide Close must act on it.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.resize(200, 100);
    other.show();
    // The X display is shared with the other test programs running at the
    // same time, any of which may take its focus: make the window the
    // application's active one right before the key, with no event handled
    // between, instead of waiting for the window system to activate it.
    QApplication::setActiveWindow(&other);
    ASSERT_EQ(&other, QApplication::activeWindow());
    // With the other window active, Ctrl+W hides it without any question, and the main window
    // stays.
    QTest::keyClick(&other, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&]() { return !other.isVisible(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(mPrompts->mShown.isEmpty());

    // On the main window, Close runs its close handling: the quit question.
    mPrompts->mAnswer = false;
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(&window, QApplication::activeWindow());
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&]() { return mPrompts->mShown.size() == 1; }));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, ProjectCommandsWithTheFocusInNeitherBrowserDoNothing)
{
    CMainWindow& window = MakeWindow();
    window.SetupMenu();
    window.show();
    // The focus is on a button, in neither browser, so the three project commands below find
    // nothing to act on.
    window.GetBackupButton()->setFocus();
    window.renameRequested();
    window.deleteRequested();
    window.EditSelectedProjectMemo();
    // Without a selection the buttons hand nothing on.
    window.GetBackupButton()->click();
    window.GetBackupAllButton()->click();
    window.GetRestoreButton()->click();
    EXPECT_TRUE(mPrompts->mShown.isEmpty());
    // Every key reaching the window is taken, F5 among them.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(&window, &f5);
    EXPECT_TRUE(f5.isAccepted());
}

TEST_F(MainWindowTest, ColumnsTakeTheirWidgetsWithoutDisturbingTheOthers)
{
    CMainWindow& window = MakeWindow();
    QWidget* buttons = window.GetButtonColumn();
    QWidget* host = window.GetHostBrowserWidget();
    // A fresh widget put in the card column; its size limits below are set by the window.
    QWidget* card = new QWidget();
    window.SetCardBrowserWidget(card);
    EXPECT_EQ(card, window.GetCardBrowserWidget());
    EXPECT_EQ(QSize(270, 100), card->minimumSize());
    EXPECT_EQ(QSize(320, 1100), card->maximumSize());
    // Replacing one column leaves the other two widgets in place.
    EXPECT_EQ(buttons, window.GetButtonColumn());
    EXPECT_EQ(host, window.GetHostBrowserWidget());
    QWidget* hostWidget = new QWidget();
    window.SetHostBrowserWidget(hostWidget);
    EXPECT_EQ(QSize(320, 200), hostWidget->minimumSize());
    EXPECT_EQ(QSize(820, 1000), hostWidget->maximumSize());
    window.show();
    // Left to right, the card browser, the buttons, the host browser.
    EXPECT_LT(card->geometry().right(), buttons->geometry().left());
    EXPECT_LT(buttons->geometry().right(), hostWidget->geometry().left());
    // The button column is 130 wide, as each button is below.
    EXPECT_EQ(130, buttons->width());
}

TEST_F(MainWindowTest, AtItsMinimumSizeNothingIsCut)
{
    CMainWindow& window = MakeWindow();
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.isVisible(); }));
    // Before the search's verdict without a menu bar, after it with one.
    for (bool withMenu : {false, true}) {
        SCOPED_TRACE(withMenu);
        if (withMenu)
            window.SetupMenu();
        window.resize(window.minimumSize());
        // Lets the resize and layout settle before sizes are compared.
        QCoreApplication::processEvents();
        ASSERT_EQ(window.minimumSize(), window.size());
        if (withMenu) {
            EXPECT_GT(window.menuBar()->height(), 0);
        }
        // Backup All is the lowest button (y 276 against 150 and 213 below).
        QPushButton* last = window.GetBackupAllButton();
        // The button's bottom edge in window coordinates.
        const QPoint bottom = last->mapTo(&window, QPoint(0, last->height()));
        // Below it, at least the central area's margin.
        EXPECT_LE(bottom.y() + 15, window.height());
        // The visible part is as tall as the button, so nothing of it is clipped.
        EXPECT_EQ(last->height(), last->visibleRegion().boundingRect().height());
    }
}

TEST_F(MainWindowTest, ButtonsSplashAndAboutBox)
{
    CMainWindow& window = MakeWindow();
    // The buttons are 48 tall and start 63 apart (150, 213, 276), leaving 15 pixels between.
    EXPECT_EQ(QRect(0, 150, 130, 48), window.GetBackupButton()->geometry());
    EXPECT_EQ(QRect(0, 213, 130, 48), window.GetRestoreButton()->geometry());
    EXPECT_EQ(QRect(0, 276, 130, 48), window.GetBackupAllButton()->geometry());
    EXPECT_EQ(QStringLiteral("Backup All"), window.GetBackupAllButton()->text());

    // The splash takes no input grab and survives a click elsewhere.
    QWidget* splash = window.GetSplashWindow();
    EXPECT_EQ(Qt::SplashScreen, splash->windowType());
    EXPECT_EQ(QSize(348, 169), splash->size());
    window.DisplaySplashScreen(true);
    EXPECT_TRUE(window.IsSplashScreenVisible());
    // Showing the splash takes no mouse grab, so clicks elsewhere still reach other widgets.
    EXPECT_EQ(nullptr, QWidget::mouseGrabber());
    window.DisplaySplashScreen(false);
    EXPECT_FALSE(window.IsSplashScreenVisible());

    window.displayAboutBox();
    QMessageBox* first = window.GetAboutBox();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(QStringLiteral("About KDA"), first->windowTitle());
    // Not modal, so the main window stays usable while it is open.
    EXPECT_FALSE(first->isModal());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->text().endsWith(QStringLiteral("Version: 1.50\nBuild: 77107")));
    window.displayAboutBox();
    // A second call gives a different box object.
    EXPECT_NE(first, window.GetAboutBox());
}

TEST(ArrowButtonTest, ClosedAtFirstAndAClickTogglesThePicture)
{
    QWidget parent;
    CArrowButton button(&parent);
    EXPECT_FALSE(button.GetStatus());
    EXPECT_EQ(QRect(0, 0, 92, 13), button.geometry());
    parent.show();
    // The closed-state picture, kept to compare against after each click.
    const QImage closed = button.grab().toImage();
    // (5,5) lies on the arrow at the button's left.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(button.GetStatus());
    EXPECT_NE(closed, button.grab().toImage());
    // A click on the caption toggles it too.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 6));
    EXPECT_FALSE(button.GetStatus());
    EXPECT_EQ(closed, button.grab().toImage());
}

} // namespace
