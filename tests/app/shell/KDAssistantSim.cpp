// Runs the real application with simulated consoles on the virtual MIDI
// service, so that every window can be seen and driven without a console.
//
//   KDAssistantSim --help   prints every option (kHelp below).

#include "Application.h"
#include "CFListView.h"
#include "ConnectionManager.h"
#include "ConsoleSimulator.h"
#include "DateTimeSetup.h"
#include "EditMemoDialog.h"
#include "FileSizeLimit.h"
#include "GLDriverPin.h"
#include "HostListItem.h"
#include "HostListView.h"
#include "HostListWidget.h"
#include "KDAMain.h"
#include "KDAPrompts.h"
#include "KDASettings.h"
#include "KXCommunicator.h"
#include "MainWindow.h"
#include "Menu.h"
#include "MeterBridgeWindow.h"
#include "MidiManager.h"
#include "MixerInfoBox.h"
#include "PreferenceWindow.h"
#include "ProgressWidget.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectMemo.h"
#include "ProjectPrompts.h"
#include "QtHandOffs.h"
#include "ScreenShotReceiver.h"
#include "SimulatedCard.h"
#include "SimulatedClock.h"
#include "SimulatedDisplay.h"
#include "SimulatedMeters.h"
#include "SimulatedTransport.h"
#include "StartupWindow.h"
#include "TimecodeDisplay.h"
#include "TimecodeWindow.h"
#include "WindowPlacement.h"

#include "ArrowButton.h"
#include "FirmwareManager.h"
#include "FirmwareReceiver.h"
#include "FirmwareWindow.h"
#include "SimulatedFirmware.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using NKDATest::CConsoleSimulator;
using NKDATest::CSimulatedConsole;
using NKDATest::stConsoleConfig;

namespace {

// What --help prints: every option, and what the program prints.
const char* const kHelp = R"help(usage:
  KDAssistantSim [options] [firmware.kup]
    --console SPEC       a console: comma-separated items out of model=1600|2400|<code>, boot,
                         version=TEXT, name=TEXT, user=TEXT, tag=valid|invalid, mute, and for its
                         card: projects=N (default 2), nocard (no card in it), silentcard (card
                         requests go unanswered), folders=5|0 (the type of the folder headers it
                         sends in backups, default 5; with 0 as a file's, the path ending in '/')
    --foreign-in NAME    a MIDI input that is no console's (also --foreign-out NAME)
    --refuse-ports       every MIDI port fails to open
    --host-midi          no simulator: the host's own MIDI service, as the program uses
    --alsa numbered|jacks  the consoles are USB-MIDI devices on a stand-in for the kernel's ALSA
                         sequencer, reached through the ALSA backend; their ports carry the
                         kernel's names ("KX-1600 MIDI 3" or after the jacks, "KX-1600 Timecode")
    --alsa-device NAME   with --alsa: a USB-MIDI device that is no console's, one port
    --alsa-held I        with --alsa: another program holds console I's first port open
                         directly, so the sequencer cannot subscribe to it
    --real-prompts       show the real message boxes (default: print and answer them)
    --prompt-wait MS     keep each printed prompt open for MS, events running
    --answer-quit yes|no the answer to the quit question (default yes)
    --open PATH          hand PATH to the application as the desktop does, before the search
    --open-after PATH    the same, after the verdict
    --unplug I@MS        unplug console I, MS after the verdict
    --post-kind K@MS     post a project event of kind K for the first console, MS after the verdict
    --click-quit MS      press the start-up window's "Quit" button MS after the verdict
    --close-main MS      close the main window MS after the verdict
    --quit-after MS      quit MS after the verdict
    --quit-after-scans MS  quit MS after the card scan of every console in its firmware has ended
    --quit-after-posted MS quit MS after every event of --post-kind has been handled
    --quit-during-backup DIR  once the first console's card is read, start a backup of its first
                         project into DIR that waits for the card (refused once as busy), and
                         quit while it waits
    --grab DIR           save every visible window as DIR/<name>.png after the verdict
    --grab-at MS         ... and MS after the start as well (a box that is open then, too)
  Firmware updater (every console also plays the console's side of a firmware update):
    --fw-window          show the firmware window after the verdict (so does a .kup on the
                         program's command line, which the window then has selected)
    --fw-more-info       ... with its information box open
    --fw-update MS       press its "Update" button MS after the verdict (the warning answered OK)
    --fw-cancel          the first console takes no data packet; once it runs its boot loader and
                         the progress window offers "Cancel", that is pressed; once the download
                         has ended, the information box and the card browser's explanation are
                         printed ("after-cancel:"), the windows grabbed with --grab, and the
                         program quits
    --memo TEXT          the memo of the first console's "Live Show" ("\n" for a line break)
    --edit-memo MS       MS after the verdict, edit that memo: the editor opens (and is grabbed
                         with --grab), then --memo-append TEXT is typed at its end and OK pressed
    --memo-save-refused  the console refuses the first save of that memo (code 10): the editor
                         opens again with the text typed (grabbed into DIR/kept), and OK saves it
    --screen-shot MS     MS after the verdict, a screen shot of the first console (its display shows a
                         test picture) into --shot-file PATH (default DIR/screenshot.png of --grab);
                         the progress window is grabbed at its end
    --shot-room BYTES    ... on a disk with room for BYTES of the shot file only (a full disk)
    --set-clock MS       MS after the verdict, "Set Mixer Clock"
    --time-request MS    MS after the verdict, the first console asks for the time; every console
                         prints the clock frames it received when the program ends
  Main window, menus and preference window:
    --press NAME@MS      press a button ("Backup", "Restore", "Backup All") or choose a menu
                         command by its text without "&" and dots ("Rename", "Delete", "Edit
                         Project Memo", "Close", "About", "Quit", "Main Window",
                         "Timecode/Transport", "Firmware Update", "Screen shot", "Preferences",
                         "Meter Bridge:N" for the N-th console), MS after the verdict
    --open-menu NAME@MS  pop the "File" or "Window" menu up, MS after the verdict
    --grab-after MS      grab (into --grab DIR) MS after the verdict: every visible window, the
                         console information box as MixerInfoBox.png and an open menu as
                         Menu_<name>.png
    --screenshot-file P  the file the screen-shot dialog answers (default: cancel)
    --restore PATH@MS    restore the archive PATH to the first console MS after the verdict, as
                         a drop onto its card does
    --grab-screen        every grab also saves the whole screen as DIR/Screen.png (where the
                         windows stand)
    --pref-clock T       the preference window's clock, as "yyyy-MM-ddTHH:mm:ss"
    --hold-placed NAMES  once the windows NAMES ("main" for the main window, others by object
                         name, comma-separated) are shown, mapped and placed with their frames,
                         print "placed: NAME" for each, then close the main window (as its
                         title-bar button does) when a line arrives on standard input
    --mtc-menu N         when "Preferences" is pressed, print the timecode input list
                         ("mtc-list:") and select MIDI input N in it
  Browsers:
    --host-folder DIR    the host browser starts in DIR (as if it were the folder last shown)
    --host-memo NAME@MS  MS after the verdict, edit the memo of the host view's archive NAME
    --host-delete N@MS   MS after the verdict, delete the host view's first N archives (the
                         question, or the delete dialog above 20, as the real box)
  Meters:
    --meters FPS         every console streams meter data at FPS frames a second while metering is
                         on, levels falling across the channels, master near full scale
    --show-bridge I@MS   show console I's meter bridge MS after the verdict (made here when the main
                         window has none); with --grab, every bridge is also saved as
                         DIR/Meter_Bridge_<I>.png 800 ms after it is shown
    --backup-to DIR@MS   back up the first console's first project into DIR, MS after the verdict
                         and once its card scan has ended,
                         answering the project manager's questions with yes; quits once it ends
    --backup-room BYTES  ... on a disk with room for BYTES of the archive only (a full disk); with
                         --grab, the windows are saved as the backup ends
    --timecode-window small|big[=WxH]  show the main window's Timecode/Transport window 100 ms
                         after the verdict, in big mode at WxH when given
    --mtc SPEC           console 0 runs MIDI timecode in real time on its "Port 3 (MTC)", which
                         the preference window makes the timecode input once the main window
                         is up: comma-separated items out of
                         rate=24|25|2997|30, back, start=HH:MM:SS:FF
    --transport S@MS     console 0's transport status becomes S (decimal) MS after the verdict
    --timecode-grab MS   save the visible windows into the --grab folder MS after the verdict

It prints what a person would see, one line each ("verdict:", "prompt:", "window:", ...), each
project event that reaches the application ("project-event:", followed by the windows once it is
handled), and ends with the application's exit code.
)help";

// Pairs a number with a delay in milliseconds, as ParseTimed reads it from "N@MS". The number's
// meaning depends on the option: a console index for --unplug and --show-bridge, an event kind for
// --post-kind, an archive count for --host-delete, and a transport status for --transport.
struct stTimed {
    // The part before the '@', for example 2 in "2@500".
    int mWhat;
    // The delay after the moment the timer is armed (usually the verdict), for example 500 in
    // "2@500".
    int mAfterMs;
};

// What a console's card service answers.
struct stCardOptions {
    // CardModel makes the first project "Live Show" and names the rest "Project 2", "Project 3"
    // and so on, so the default gives "Live Show" and "Project 2".
    int mProjects = 2;
    // Cleared by the "nocard" item and copied into the card model's mPresent.
    bool mPresent = true;
    // Set by "silentcard". When true, main adds no CSimulatedCard service to the console, so its
    // card requests get no reply.
    bool mSilent = false;
};

// ---- Firmware updater: options ----
struct stFirmwareOptions {
    // Set by --fw-window. FirmwareAfterVerdict also shows the window when the application holds a
    // pending .kup file.
    bool mWindow = false;
    // When true, FirmwareAfterVerdict clicks the window's arrow button to open its information
    // box.
    bool mMoreInfo = false;
    // -1 means "Update" is never pressed. Otherwise it is the delay after the verdict, in ms.
    int mUpdateMs = -1;
    // When true, main drops console 0's data-packet handler and CancelInBootLoader drives the
    // cancel.
    bool mCancel = false;
};
// ---- end firmware updater ----

struct stOptions {
    // The firmware updater's options, kept together and passed whole to FirmwareAfterVerdict.
    stFirmwareOptions mFirmware;
    // mConsoles, mMute and mCards are parallel. ParseConsole pushes to all three together, so
    // index i in each describes the i-th --console.
    std::vector<stConsoleConfig> mConsoles;
    // When true for a console, main calls DropReplies(-1) on it.
    std::vector<bool> mMute;
    std::vector<stCardOptions> mCards;
    // Names of MIDI ports that belong to no console, added to the simulator before it is
    // installed.
    std::vector<std::string> mForeignIn;
    std::vector<std::string> mForeignOut;
    // Passed to RefusePorts in every run, so the default false is also passed explicitly.
    bool mRefusePorts = false;
    int mAlsaNames = -1; // a CFakeUsbMidiBridge::tPortNames, or -1: the virtual service
    // When set, main skips both sim.Install() and sim.Uninstall(), and the application sees the
    // host's own MIDI service.
    bool mHostMidi = false;
    // Extra ALSA USB-MIDI devices. They are plugged only when a fake kernel exists, that is, with
    // --alsa.
    std::vector<std::string> mAlsaDevices;
    // Console indices whose first port is opened raw before the application starts. Usage exits if
    // an index has no port.
    std::vector<int> mAlsaHeld;
    bool mRealPrompts = false;
    // 0 means a printed prompt closes at once. A larger value runs a nested event loop for that
    // long.
    int mPromptWaitMs = 0;
    // Returned by CPrintedPrompts::AskYesNo for every yes/no question it is given.
    bool mAnswerQuit = true;
    // Paths sent as QFileOpenEvent inside the KDAMain callback, before the console search has
    // produced its verdict.
    std::vector<QString> mOpenBefore;
    // Paths sent as QFileOpenEvent in AfterVerdict.
    std::vector<QString> mOpenAfter;
    std::vector<stTimed> mUnplug;
    std::vector<stTimed> mPostKind;
    // This and the other *Ms fields use -1 to mean "off". A value of 0 fires on the next pass of
    // the event loop.
    int mClickQuitMs = -1;
    int mCloseMainMs = -1;
    int mQuitAfterMs = -1;
    // Handed to CProjectEventPrinter, which arms the quit once every console running its firmware
    // has ended its card scan.
    int mQuitAfterScansMs = -1;
    int mQuitAfterPostedMs = -1;
    // When non-empty, AfterVerdict starts QuitDuringBackup with this folder as the backup target.
    QString mQuitDuringBackupDir;
    // ParseOptions also copies this into gMeterOptions.mGrabDir, so the backup and firmware-cancel
    // paths can grab without stOptions.
    QString mGrabDir;
    // Needs mGrabDir as well. The grab is timed from the KDAMain callback, not from the verdict.
    int mGrabAtMs = -1;
    // The memo editor.
    QString mMemo;
    // When >= 0, it schedules EditMemo. It also suppresses the default grab that AfterVerdict arms
    // 300 ms after the verdict.
    int mEditMemoMs = -1;
    QString mMemoAppend;
    // When true, the first save is refused, so the editor opens twice and the second grab goes
    // into DIR/kept.
    bool mMemoSaveRefused = false;
    // Screen shot and clock.
    int mScreenShotMs = -1;
    QString mShotFile;
    // -1 means no size limit. Otherwise a CFileSizeLimit of this many bytes is held only while the
    // screen shot is taken.
    long long mShotRoom = -1;
    int mSetClockMs = -1;
    int mTimeRequestMs = -1;
    // Holds argv[0] followed by every argument that does not start with "--". main appends a
    // nullptr before it passes the list to KDAMain. The pointers point into argv, which outlives
    // the run.
    std::vector<char*> mAppArgs;
    // Main window, menus and preference window.
    std::vector<std::pair<QString, int>> mPress;
    std::vector<std::pair<QString, int>> mOpenMenu;
    // Each delay grabs into mGrabDir. Nothing happens without --grab.
    std::vector<int> mGrabAfter;
    std::vector<std::pair<QString, int>> mRestore;
    // What the main window's save-file asker returns. The empty default cancels the dialog.
    QString mScreenShotFile;
    QString mPrefClock;
    // -1 leaves the timecode list alone. Otherwise it is the list index selected when
    // "Preferences" is pressed.
    int mMTCMenu = -1;
    // Window names to wait for in HoldPlaced. "main" stands for the main window; every other name
    // is matched against objectName.
    QStringList mHoldPlaced;
};

// Writes one line to standard output. Newlines in the text are turned into the two characters
// backslash and n, so a memo such as "a" newline "b" prints as a\nb and every report stays on one
// line.
void Print(const QString& inLine)
{
    QString line = inLine;
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Flushed on every line, so a process reading the pipe sees each report as it happens, even if
    // the program later exits without flushing.
    std::fflush(stdout);
}

// Used for every command-line error. It exits with status 2 and never returns, so callers need no
// else branch after it.
[[noreturn]] void Usage(const char* inWhy)
{
    std::fprintf(stderr, "KDAssistantSim: %s (--help lists the options)\n", inWhy);
    std::exit(2);
}

// atoi on the whole text stops at the '@', so "2@500" gives mWhat 2 and mAfterMs 500. Text without
// an '@' ends the program through Usage.
stTimed ParseTimed(const char* inText)
{
    const char* at = std::strchr(inText, '@');
    if (at == nullptr)
        Usage("expected N@MS");
    return stTimed{std::atoi(inText), std::atoi(at + 1)};
}

// Turns one --console SPEC into a console configuration, a mute flag and card options. Each
// comma-separated item is "key" or "key=value". The value is everything after the first '='. An
// unknown key, or a folders value other than 5 or 0, ends the program through Usage. Example:
// "model=2400,boot,projects=0" gives model code 7, a console in its boot loader, and a card with
// no projects.
void ParseConsole(const QString& inSpec, stOptions& ioOptions)
{
    // Fields not named in SPEC keep stConsoleConfig's defaults.
    stConsoleConfig config;
    bool mute = false;
    stCardOptions card;
    // SkipEmptyParts lets "boot,,mute" or a trailing comma pass without an error.
    for (const QString& item : inSpec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        // Empty for flag items such as "boot", whose values are never read.
        const std::string value = item.section(QLatin1Char('='), 1).toStdString();
        if (key == QLatin1String("model"))
            config.mModelCode = value == "1600"   ? 6
                                : value == "2400" ? 7
                                                  : static_cast<uint8_t>(std::atoi(value.c_str()));
        else if (key == QLatin1String("boot"))
            config.mRunsBootLoader = true;
        else if (key == QLatin1String("version"))
            config.mFirmwareVersion = value;
        else if (key == QLatin1String("name"))
            config.mName = value;
        else if (key == QLatin1String("user"))
            config.mUserName = value;
        else if (key == QLatin1String("tag"))
            config.mIdTag = value == "invalid" ? NKDATest::kInvalidIdTag : NKDATest::kValidIdTag;
        else if (key == QLatin1String("mute"))
            mute = true;
        else if (key == QLatin1String("projects"))
            card.mProjects = std::atoi(value.c_str());
        else if (key == QLatin1String("nocard"))
            card.mPresent = false;
        else if (key == QLatin1String("silentcard"))
            card.mSilent = true;
        else if (key == QLatin1String("folders") && (value == "5" || value == "0"))
            config.mFoldersAsFiles = value == "0";
        else
            Usage("unknown console item");
    }
    // All three vectors are pushed even when SPEC was empty, so they stay in step with the
    // --console count.
    ioOptions.mConsoles.push_back(config);
    ioOptions.mMute.push_back(mute);
    ioOptions.mCards.push_back(card);
}

// ---- Timecode and transport window ------------------------------------
struct stTimecodeOptions {
    // May also be "big=WxH". Only the part after '=' is read as a size.
    QString mWindow; // "small", "big" or empty: not shown
    // Set by --mtc. StartTimecodeOptions then waits for the main window before it starts console
    // 0's timecode.
    bool mMTC = false;
    // The run passed to CSimulatedTransport::StartTimecode, filled from the --mtc items.
    NKDATest::stSimTimecodeRun mRun;
    std::vector<stTimed> mTransport;
    int mGrabMs = -1;
};
// Filled by ParseTimecodeOption while options are parsed, and read after the verdict by
// StartTimecodeOptions and the timers it arms.
stTimecodeOptions gTimecode;

// The main window's timecode window.
CTimecodeWindow* TimecodeWindow()
{
    // Scans the top-level widgets and returns the first CTimecodeWindow. It returns null when
    // there is none, and the callers then skip their work.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (CTimecodeWindow* window = qobject_cast<CTimecodeWindow*>(widget))
            return window;
    }
    return nullptr;
}

// Returns true when inArg is one of the timecode options, after consuming its value through
// inNext. It returns false for anything else, so ParseOptions can try the next option group.
// inNext ends the program if no value follows.
bool ParseTimecodeOption(const std::string& inArg, const std::function<const char*()>& inNext)
{
    if (inArg == "--timecode-window") {
        gTimecode.mWindow = QString::fromUtf8(inNext());
    } else if (inArg == "--mtc") {
        // Any --mtc, even with an empty SPEC, runs in real time and sends a full frame first. The
        // items only change the rate, direction and start.
        gTimecode.mMTC = true;
        gTimecode.mRun.mRealTime = true;
        gTimecode.mRun.mFullFrameFirst = true;
        for (const QString& item : QString::fromUtf8(inNext()).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString key = item.section(QLatin1Char('='), 0, 0);
            const QString value = item.section(QLatin1Char('='), 1);
            // Only "24", "25" and "30" are matched. Any other rate value, "2997" included, selects
            // kSimRate2997Drop.
            if (key == QLatin1String("rate"))
                gTimecode.mRun.mRate = value == QLatin1String("24")   ? NKDATest::kSimRate24
                                       : value == QLatin1String("25") ? NKDATest::kSimRate25
                                       : value == QLatin1String("30") ? NKDATest::kSimRate30
                                                                      : NKDATest::kSimRate2997Drop;
            else if (key == QLatin1String("back"))
                gTimecode.mRun.mBackward = true;
            else if (key == QLatin1String("start")) {
                // The start must have exactly four colon-separated parts, for example
                // "01:00:00:00". Each part goes through toInt, which gives 0 for a part that is
                // not a number.
                const QStringList parts = value.split(QLatin1Char(':'));
                if (parts.size() != 4)
                    Usage("expected start=HH:MM:SS:FF");
                gTimecode.mRun.mStart =
                    NKDATest::stSimTimecode{parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()};
            } else
                Usage("unknown timecode item");
        }
    } else if (inArg == "--transport") {
        // The number before '@' is the transport status byte, applied to console 0 after the
        // delay.
        gTimecode.mTransport.push_back(ParseTimed(inNext()));
    } else if (inArg == "--timecode-grab") {
        gTimecode.mGrabMs = std::atoi(inNext());
    } else {
        return false;
    }
    return true;
}

// Declared early because the timecode and meter code below call Grab before its definition.
void Grab(const QString& inDir);
// Set by --grab-screen. It makes every Grab also save the primary screen as Screen.png.
bool gGrabScreen = false;

// The input index of a console's port in the host's list.
int InputIndexOf(CConsoleSimulator& inSim, CSimulatedConsole& inConsole, unsigned inPort)
{
    // Returns the host-wide index of the platform source that equals the console's source for
    // inPort, or -1 when no source matches. The preference window's timecode list takes this index
    // at SetMTCInMenu.
    CVirtualMidiPlatform& platform = inSim.GetPlatform();
    for (uint32_t i = 0; i < platform.GetNumberOfSources(); ++i) {
        if (platform.GetSource(i) == inConsole.GetSource(inPort))
            return static_cast<int>(i);
    }
    return -1;
}

void StartTimecodeOptions(CApplication& inApp, CConsoleSimulator& inSim, const QString& inGrabDir)
{
    // Null when no console was started. The transport timers below then only print, and the --mtc
    // block is skipped.
    NKDATest::CSimulatedTransport* transport =
        inSim.GetCount() > 0 ? inSim.GetConsole(0).GetService<NKDATest::CSimulatedTransport>() : nullptr;
    if (gTimecode.mMTC && transport != nullptr) {
        // Once the main window is up (it restores the last timecode input on
        // the way), the preference window chooses the console's timecode port
        // and switches timecode input on, as the user would.
        const int input = InputIndexOf(inSim, inSim.GetConsole(0), CSimulatedConsole::kMTCPort);
        // Polls every 50 ms. Parented to the application, so it is destroyed with it if the main
        // window never appears.
        QTimer* wait = new QTimer(&inApp);
        QObject::connect(wait, &QTimer::timeout, &inApp, [&inApp, wait, transport, input]() {
            CMainWindow* main = inApp.GetMainWindow();
            // Keeps the timer running until the main window is visible.
            if (!main->isVisible())
                return;
            // deleteLater defers the deletion to the event loop, so the timer is not destroyed
            // inside its own timeout. stop() keeps it from firing again in the meantime.
            wait->deleteLater();
            wait->stop();
            // With no preference window found, the input is not chosen, but the state is still
            // printed and the timecode still starts.
            if (CPreferenceWindow* preferences = main->findChild<CPreferenceWindow*>()) {
                preferences->SetMTCInMenu(static_cast<unsigned>(input));
                preferences->SetMTCInEnable(true);
            }
            Print(QStringLiteral("timecode: input=") +
                  QString::number(CConnectionManager::Instance().GetCurrentMTCSourcePort()) +
                  QStringLiteral(" enabled=") + QString::number(main->IsMTCEnabled()));
            // Started only after the input has been chosen and enabled, so the full frame sent
            // first reaches an input the application listens to.
            transport->StartTimecode(gTimecode.mRun);
        });
        wait->start(50);
    }
    for (const stTimed& change : gTimecode.mTransport) {
        // Each status change is printed, even when there is no transport to apply it to.
        QTimer::singleShot(change.mAfterMs, &inApp, [transport, change]() {
            Print(QStringLiteral("transport: status=") + QString::number(change.mWhat));
            if (transport != nullptr)
                transport->SetStatus(static_cast<uint8_t>(change.mWhat));
        });
    }
    if (!gTimecode.mWindow.isEmpty()) {
        // Fixed at 100 ms after the verdict. Nothing is shown if the main window has no timecode
        // window.
        QTimer::singleShot(100, &inApp, []() {
            CTimecodeWindow* window = TimecodeWindow();
            if (window == nullptr)
                return;
            // For "big=1024x600", the part after '=' is "1024x600", which splits into two sizes.
            // For "small" or "big", the part is empty and splits into one element, so the saved
            // big size stays as it was.
            const QStringList size = gTimecode.mWindow.section(QLatin1Char('='), 1).split(QLatin1Char('x'));
            if (size.size() == 2)
                window->SetSavedBigSize(QSize(size[0].toInt(), size[1].toInt()));
            // Both "big" and "big=WxH" select the big display. Any other value shows the small
            // one.
            window->SetBigDisplay(gTimecode.mWindow.startsWith(QLatin1String("big")));
            window->show();
            Print(QStringLiteral("window: timecode visible=1 big=") + QString::number(window->BigDisplay()) +
                  QStringLiteral(" target=") + QString::number(static_cast<qint64>(window->GetTargetMixer())));
        });
    }
    // Nothing is grabbed unless --grab gave a folder.
    if (gTimecode.mGrabMs >= 0 && !inGrabDir.isEmpty()) {
        QTimer::singleShot(gTimecode.mGrabMs, &inApp, [inGrabDir]() {
            // The display's text is printed before the grab, so the log holds what the picture
            // should show.
            if (CTimecodeWindow* window = TimecodeWindow())
                Print(QStringLiteral("timecode: shown=") + window->GetDisplay()->ShownText());
            Grab(inGrabDir);
        });
    }
}
// ---- end of the timecode and transport window ---------------------------
// ---- Browsers ----

QString gHostFolder;

std::vector<std::pair<QString, int>> gHostMemo; // an archive's name, ms after the verdict
std::vector<stTimed> gHostDelete;               // how many archives, ms after the verdict

// Same contract as ParseTimecodeOption: true when inArg was a browser option and its value has
// been consumed, false otherwise.
bool ParseBrowserOption(const std::string& inArg, const std::function<const char*()>& inNext)
{
    if (inArg == "--host-folder") {
        gHostFolder = QString::fromUtf8(inNext());
    } else if (inArg == "--host-memo") {
        const QString text = QString::fromUtf8(inNext());
        // The last '@' splits the text, so an archive name may itself contain '@'.
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
        gHostMemo.emplace_back(text.left(at), text.mid(at + 1).toInt());
    } else if (inArg == "--host-delete") {
        gHostDelete.push_back(ParseTimed(inNext()));
    } else {
        return false;
    }
    return true;
}

// The host view's archives, selected: the one named, or the first inCount.
CHostListView* SelectHostArchives(CApplication& inApp, const QString& inName, int inCount)
{
    // dynamic_cast, because the host browser widget may not be a CHostListWidget. In that case no
    // view is found and nullptr is returned.
    auto* host = dynamic_cast<CHostListWidget*>(inApp.GetMainWindow()->GetHostBrowserWidget());
    CHostListView* view = host != nullptr ? host->GetHostListView() : nullptr;
    // Without a view or a top item there is nothing to select. Callers then print nothing and do
    // nothing.
    if (view == nullptr || view->TopItem() == nullptr)
        return nullptr;
    // Cleared first, so selections left by the user or by an earlier option do not add to this
    // one.
    view->clearSelection();
    QTreeWidgetItem* top = view->TopItem();
    // Only the direct children of the top item are considered.
    for (int i = 0; i < top->childCount(); ++i) {
        QTreeWidgetItem* item = top->child(i);
        // With a name, every child is set to selected or unselected by an exact text match, and
        // inCount is ignored.
        if (!inName.isEmpty()) {
            item->setSelected(item->text(0) == inName);
        } else if (item->text(0).endsWith(QStringLiteral(".kob")) && inCount > 0) {
            item->setSelected(true);
            --inCount;
        }
    }
    // Returned even when nothing matched, so the edit or delete then acts on an empty selection.
    return view;
}

// After the verdict: the host view's memo editing and deleting, with its
// real boxes.
void AfterVerdictBrowsers(CApplication& inApp)
{
    // Each memo edit gets its own timer. The entry is captured by value, so later changes to
    // gHostMemo do not affect it.
    for (const auto& memo : gHostMemo) {
        QTimer::singleShot(memo.second, &inApp, [&inApp, memo]() {
            if (CHostListView* view = SelectHostArchives(inApp, memo.first, 0)) {
                Print(QStringLiteral("host-memo: ") + memo.first);
                // Opens the application's own memo box for the selected archive. The real box is
                // used, not a printed one.
                view->EditProjectMemo();
            }
        });
    }
    for (const stTimed& remove : gHostDelete) {
        QTimer::singleShot(remove.mAfterMs, &inApp, [&inApp, remove]() {
            // An empty name puts SelectHostArchives in count mode, with mWhat as the number of
            // archives to select.
            if (CHostListView* view = SelectHostArchives(inApp, QString(), remove.mWhat)) {
                Print(QStringLiteral("host-delete: ") + QString::number(remove.mWhat));
                // The application's own delete path: a question, or its delete dialog above 20
                // archives.
                view->deleteCurrentSelection();
            }
        });
    }
}

// Before the main window exists: where its host browser starts.
void SetHostFolder()
{
    // Without --host-folder, the saved last-used path is left untouched.
    if (gHostFolder.isEmpty())
        return;
    // A trailing slash is added, so "/tmp/a" is stored as "/tmp/a/".
    if (!gHostFolder.endsWith(QLatin1Char('/')))
        gHostFolder += QLatin1Char('/');
    // Written before KDAMain runs, so the host browser starts from this path as if it had been
    // shown last.
    CKDASettings().SetLastUsedPath(gHostFolder);
}

// ---- end of browsers ----

// ---- Meters: meter streams, meter bridges and a backup around them ----

struct stMeterOptions {
    // 0 or less means AddMeterStreams adds no meter service.
    int mFps = 0;
    std::vector<stTimed> mShowBridge;
    QString mBackupDir;
    // -1 means no backup. Otherwise it is the delay after the verdict before the scan-end polling
    // starts.
    int mBackupAtMs = -1;
    // -1 means no limit. Otherwise it is the byte room for the archive, held only while the backup
    // runs.
    long long mBackupRoom = -1;
    // Copied from --grab by ParseOptions. The backup's and the firmware cancel's grabs use it.
    QString mGrabDir;
};
// Filled by ParseMeterOption and ParseOptions, and read after the verdict and in BackupAfterScan.
stMeterOptions gMeterOptions;

bool ParseMeterOption(const std::string& inArg, const std::function<const char*()>& inNext)
{
    if (inArg == "--meters") {
        gMeterOptions.mFps = std::atoi(inNext());
    } else if (inArg == "--show-bridge") {
        gMeterOptions.mShowBridge.push_back(ParseTimed(inNext()));
    } else if (inArg == "--backup-to") {
        const QString value = QString::fromUtf8(inNext());
        // The last '@' splits the value, so the folder name may contain '@'. Without one, the
        // program ends through Usage.
        const int at = value.lastIndexOf(QLatin1Char('@'));
        if (at < 0)
            Usage("expected DIR@MS");
        gMeterOptions.mBackupDir = value.left(at);
        gMeterOptions.mBackupAtMs = value.mid(at + 1).toInt();
    } else if (inArg == "--backup-room") {
        // atoll, because a room of several gigabytes does not fit in an int.
        gMeterOptions.mBackupRoom = std::atoll(inNext());
    } else {
        return false;
    }
    return true;
}

// Adds a meter service to each started console and gives it a fixed level pattern and frame rate.
// It must run after all consoles have been started, since it walks inSim's consoles.
void AddMeterStreams(CConsoleSimulator& inSim)
{
    if (gMeterOptions.mFps <= 0)
        return;
    for (size_t i = 0; i < inSim.GetCount(); ++i) {
        NKDATest::CSimulatedMeters& meters = inSim.GetConsole(i).AddService<NKDATest::CSimulatedMeters>();
        const int count = meters.MeterCount();
        std::vector<uint8_t> levels(static_cast<size_t>(count));
        // Every meter but the last two gets 250 - (m*37 mod 240). For example m=0 gives 250, m=1
        // gives 213, m=2 gives 176 and m=7 gives 231. The levels step down and wrap, so they range
        // from 11 to 250.
        for (int m = 0; m < count - 2; ++m)
            levels[static_cast<size_t>(m)] = static_cast<uint8_t>(250 - (m * 37) % 240);
        // The last two meters get the fixed levels 240 and 255.
        levels[static_cast<size_t>(count - 2)] = 240;
        levels[static_cast<size_t>(count - 1)] = 255;
        meters.SetLevels(levels);
        // The service sends this many meter frames a second.
        meters.SetRate(static_cast<unsigned>(gMeterOptions.mFps));
    }
}

// Answers every question of the project manager with yes.
class CYesProjectPrompts : public CProjectPrompts
{
public:
    // Every question gets yes. Inform and Critical print their titles too, though they return
    // nothing.
    bool Ask(QWidget*, const QString& inTitle, const QString&, const QString&) override { return Said(inTitle); }
    bool AskList(QWidget*, const QString& inTitle, const QString&, const QStringList&, bool) override
    {
        return Said(inTitle);
    }
    void Inform(QWidget*, const QString& inTitle, const QString&) override { Said(inTitle); }
    void Critical(QWidget*, const QString& inTitle, const QString&) override { Said(inTitle); }

private:
    // Prints the title with a "project-prompt:" prefix and always returns true, so Ask and AskList
    // answer yes.
    static bool Said(const QString& inTitle)
    {
        Print(QStringLiteral("project-prompt: ") + inTitle);
        return true;
    }
};

// Returns the top-level meter bridge showing inToken, or null if there is none. The bridges that
// the main window owns and those made in AfterVerdictMeters are both found.
CMeterBridgeWindow* BridgeOf(tToken inToken)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        CMeterBridgeWindow* bridge = dynamic_cast<CMeterBridgeWindow*>(widget);
        if (bridge != nullptr && bridge->GetToken() == inToken)
            return bridge;
    }
    return nullptr;
}

// Declared early because the scan-polling lambda in AfterVerdictMeters calls it.
void BackupAfterScan(tToken inToken);

void AfterVerdictMeters(CApplication& inApp, const QString& inGrabDir)
{
    // The GL driver stays loaded to the end, so that its caches are not
    // reported as leaks of an unloaded module.
    QObject::connect(&inApp, &QCoreApplication::aboutToQuit, &inApp, []() { NKDATest::PinGLDrivers(); });
    // Each --show-bridge gets its own timer, measured from the verdict.
    for (const stTimed& show : gMeterOptions.mShowBridge) {
        QTimer::singleShot(show.mAfterMs, &inApp, [show, inGrabDir, &inApp]() {
            const std::vector<tToken> tokens = CConnectionManager::Instance().GetMixerTokens();
            // An index outside the current console list does nothing and prints nothing.
            if (show.mWhat < 0 || static_cast<size_t>(show.mWhat) >= tokens.size())
                return;
            const tToken token = tokens[static_cast<size_t>(show.mWhat)];
            CMeterBridgeWindow* bridge = BridgeOf(token);
            // A new bridge is made only when no window shows this console yet. A later request for
            // the same console reuses it.
            if (bridge == nullptr) {
                bridge = new CMeterBridgeWindow(nullptr, token, Qt::Window);
                bridge->setWindowTitle(QString::fromStdWString(CConnectionManager::Instance().GetFullName(token)));
                // After the application's own clean-up, which hides the bridges.
                QObject::connect(&inApp, &QCoreApplication::aboutToQuit, &inApp, [bridge]() { delete bridge; });
            }
            // Placed at a fixed spot, so grabs and screen pictures are comparable from run to run.
            bridge->move(0, 50);
            bridge->show();
            bridge->activateWindow();
            Print(QStringLiteral("meter-bridge: console=") + QString::number(show.mWhat) + QStringLiteral(" shown=") +
                  QString::number(bridge->IsShown()));
            if (!inGrabDir.isEmpty()) {
                // The 800 ms timer is parented to the bridge, so it is dropped if the bridge is
                // destroyed first.
                QTimer::singleShot(800, bridge, [bridge, show, inGrabDir]() {
                    QDir().mkpath(inGrabDir);
                    const QString path = inGrabDir + QStringLiteral("/Meter_Bridge_") + QString::number(show.mWhat) +
                                         QStringLiteral(".png");
                    // Saved only if the bridge is still visible 800 ms after it was shown.
                    if (bridge->isVisible() && bridge->grab().save(path))
                        Print(QStringLiteral("grab: ") + path);
                });
            }
        });
    }
    if (gMeterOptions.mBackupAtMs >= 0) {
        QTimer::singleShot(gMeterOptions.mBackupAtMs, &inApp, []() {
            const std::vector<tToken> tokens = CConnectionManager::Instance().GetMixerTokens();
            // With no console connected by then, no backup is started.
            if (tokens.empty())
                return;
            const tToken token = tokens.front();
            // Not before the console's card scan has ended: a busy machine
            // can still be scanning, and the backup would be refused.
            QTimer* scan = new QTimer(QCoreApplication::instance());
            // Polls every 20 ms until the card is valid and the project manager is idle for this
            // console. There is no deadline, so polling goes on as long as that never happens.
            QObject::connect(scan, &QTimer::timeout, scan, [scan, token]() {
                if (!CProjectManager::Instance().HasValidCF(token) ||
                    CProjectManager::Instance().GetStatus(token) != kProjMgrStatus_Idle)
                    return;
                // Stopped before the backup starts, so BackupAfterScan runs only once.
                scan->stop();
                scan->deleteLater();
                BackupAfterScan(token);
            });
            scan->start(20);
        });
    }
}

// Backs up "Live Show" from the given console into --backup-to DIR with every project question
// answered yes. It then polls until the backup status ends, drops the disk limit, grabs and quits
// with 0. The printed line always names console 0, since the caller passes the first token.
void BackupAfterScan(tToken inToken)
{
    // Replaces any project prompts installed before, for the rest of the run.
    CProjectPrompts::Install(std::make_unique<CYesProjectPrompts>());
    Print(QStringLiteral("backup: console=0 project=Live Show"));
    // The disk is full for the backup only: the grabs are written afterwards.
    std::shared_ptr<NKDATest::CFileSizeLimit> room;
    // Held through a shared pointer that the polling lambda shares, so the limit lasts exactly as
    // long as the backup. With --backup-room 1000, only 1000 bytes of archive fit.
    if (gMeterOptions.mBackupRoom >= 0)
        room = std::make_shared<NKDATest::CFileSizeLimit>(static_cast<uint64_t>(gMeterOptions.mBackupRoom));
    CProjectManager::Instance().BackupProjects(inToken, QStringList{QStringLiteral("Live Show")},
                                               gMeterOptions.mBackupDir);
    // Its end: the console's project manager idle again; then quit.
    QTimer* poll = new QTimer(QCoreApplication::instance());
    // mutable, so the lambda can reset its own copy of room and release the limit.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inToken, room]() mutable {
        // Any status other than backup counts as the end, whether the backup succeeded or failed.
        if (CProjectManager::Instance().GetStatus(inToken) == kProjMgrStatus_Backup)
            return;
        poll->stop();
        // Released before the grabs are written, so the grabs are not cut short by the limit.
        room.reset();
        Print(QStringLiteral("backup: done"));
        // The 300 ms lets the application's end-of-backup windows appear before the grab.
        QTimer::singleShot(300, []() {
            if (!gMeterOptions.mGrabDir.isEmpty())
                Grab(gMeterOptions.mGrabDir);
            Print(QStringLiteral("quit: requested"));
            QCoreApplication::exit(0);
        });
    });
    poll->start(50);
}

// ---- end of meters ----

// ---- Main window, menus and preference window ----

std::pair<QString, int> ParseNamed(const char* inText)
{
    // Splits at the last '@'. "Meter Bridge:1@2000" gives ("Meter Bridge:1", 2000), and a missing
    // '@' ends the program through Usage.
    const QString text = QString::fromUtf8(inText);
    const int at = text.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        Usage("expected NAME@MS");
    return {text.left(at), text.mid(at + 1).toInt()};
}

// Same contract as the other option groups. It writes the main window options into ioOptions, and
// --grab-screen into the global gGrabScreen.
bool ParseMainWindowOption(const std::string& inArg, const std::function<const char*()>& inNext, stOptions& ioOptions)
{
    if (inArg == "--press")
        ioOptions.mPress.push_back(ParseNamed(inNext()));
    else if (inArg == "--open-menu")
        ioOptions.mOpenMenu.push_back(ParseNamed(inNext()));
    else if (inArg == "--grab-after")
        ioOptions.mGrabAfter.push_back(std::atoi(inNext()));
    else if (inArg == "--restore")
        ioOptions.mRestore.push_back(ParseNamed(inNext()));
    else if (inArg == "--grab-screen")
        gGrabScreen = true;
    else if (inArg == "--screenshot-file")
        ioOptions.mScreenShotFile = QString::fromUtf8(inNext());
    else if (inArg == "--pref-clock")
        ioOptions.mPrefClock = QString::fromUtf8(inNext());
    else if (inArg == "--hold-placed")
        ioOptions.mHoldPlaced = QString::fromUtf8(inNext()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    else if (inArg == "--mtc-menu")
        ioOptions.mMTCMenu = std::atoi(inNext());
    else
        return false;
    return true;
}

// ---- end of main window options ----

stOptions ParseOptions(int inArgc, char** inArgv)
{
    // Every field starts at its default; the loop below only overrides what the command line
    // names.
    stOptions options;
    // The application gets argv[0] as its own program name.
    options.mAppArgs.push_back(inArgv[0]);
    // Options are matched in order: the ones listed here first, then the timecode, main window,
    // meter and browser groups. --memo and --memo-append turn each backslash-n pair into a real
    // line break.
    for (int i = 1; i < inArgc; ++i) {
        const std::string arg = inArgv[i];
        // Captures i by reference and advances it, so the option's value is consumed and not seen
        // again as an argument.
        auto next = [&]() -> const char* {
            if (i + 1 >= inArgc)
                Usage("missing value");
            return inArgv[++i];
        };
        // --help exits at once with status 0, so nothing else on the command line is looked at.
        if (arg == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (arg == "--console")
            ParseConsole(QString::fromUtf8(next()), options);
        else if (arg == "--foreign-in")
            options.mForeignIn.push_back(next());
        else if (arg == "--foreign-out")
            options.mForeignOut.push_back(next());
        else if (arg == "--refuse-ports")
            options.mRefusePorts = true;
        else if (arg == "--alsa")
            options.mAlsaNames = std::string(next()) == "jacks" ? NKDATest::CFakeUsbMidiBridge::kNamesJacks
                                                                : NKDATest::CFakeUsbMidiBridge::kNamesNumbered;
        else if (arg == "--alsa-device")
            options.mAlsaDevices.push_back(next());
        else if (arg == "--alsa-held")
            options.mAlsaHeld.push_back(std::atoi(next()));
        else if (arg == "--host-midi")
            options.mHostMidi = true;
        else if (arg == "--real-prompts")
            options.mRealPrompts = true;
        else if (arg == "--prompt-wait")
            options.mPromptWaitMs = std::atoi(next());
        else if (arg == "--answer-quit")
            options.mAnswerQuit = std::string(next()) == "yes";
        else if (arg == "--open")
            options.mOpenBefore.push_back(QString::fromUtf8(next()));
        else if (arg == "--open-after")
            options.mOpenAfter.push_back(QString::fromUtf8(next()));
        else if (arg == "--unplug")
            options.mUnplug.push_back(ParseTimed(next()));
        else if (arg == "--post-kind")
            options.mPostKind.push_back(ParseTimed(next()));
        else if (arg == "--click-quit")
            options.mClickQuitMs = std::atoi(next());
        else if (arg == "--close-main")
            options.mCloseMainMs = std::atoi(next());
        else if (arg == "--quit-after")
            options.mQuitAfterMs = std::atoi(next());
        else if (arg == "--quit-after-scans")
            options.mQuitAfterScansMs = std::atoi(next());
        else if (arg == "--quit-after-posted")
            options.mQuitAfterPostedMs = std::atoi(next());
        else if (arg == "--quit-during-backup")
            options.mQuitDuringBackupDir = QString::fromUtf8(next());
        else if (arg == "--grab") {
            // The grab folder is kept in two places. stOptions serves AfterVerdict, and
            // gMeterOptions serves code that has no stOptions.
            options.mGrabDir = QString::fromUtf8(next());
            gMeterOptions.mGrabDir = options.mGrabDir;
        } else if (arg == "--grab-at")
            options.mGrabAtMs = std::atoi(next());
        else if (arg == "--fw-window")
            options.mFirmware.mWindow = true;
        else if (arg == "--fw-more-info")
            options.mFirmware.mMoreInfo = true;
        else if (arg == "--fw-update")
            options.mFirmware.mUpdateMs = std::atoi(next());
        else if (arg == "--fw-cancel")
            options.mFirmware.mCancel = true;
        else if (arg == "--memo")
            options.mMemo = QString::fromUtf8(next()).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        else if (arg == "--screen-shot")
            options.mScreenShotMs = std::atoi(next());
        else if (arg == "--shot-file")
            options.mShotFile = QString::fromUtf8(next());
        else if (arg == "--shot-room")
            options.mShotRoom = std::atoll(next());
        else if (arg == "--set-clock")
            options.mSetClockMs = std::atoi(next());
        else if (arg == "--time-request")
            options.mTimeRequestMs = std::atoi(next());
        else if (arg == "--edit-memo")
            options.mEditMemoMs = std::atoi(next());
        else if (arg == "--memo-append")
            options.mMemoAppend = QString::fromUtf8(next()).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        else if (arg == "--memo-save-refused")
            options.mMemoSaveRefused = true;
        else if (ParseTimecodeOption(arg, next))
            continue;
        else if (ParseMainWindowOption(arg, next, options))
            continue;
        else if (ParseMeterOption(arg, next))
            continue;
        else if (ParseBrowserOption(arg, next))
            continue;
        else if (arg.rfind("--", 0) == 0)
            Usage("unknown option");
        else
            options.mAppArgs.push_back(inArgv[i]); // the program's own command line
    }
    // Any argument not starting with "--" has been collected into mAppArgs, in its original order.
    return options;
}

// Prints each box and answers it as a person would, after an optional wait
// during which events go on being handled (as in a modal box).
class CPrintedPrompts : public CKDAPrompts
{
public:
    // Replaces the real message boxes. Each box is printed, optionally held open while events run,
    // and answered without a person.
    CPrintedPrompts(int inWaitMs, bool inAnswerQuit) : mWaitMs(inWaitMs), mAnswerQuit(inAnswerQuit) {}

    // The rich-text flag is passed through only to be printed as the box's format.
    void Inform(QWidget* inParent, const QString& inTitle, const QString& inText, bool inRichText) override
    {
        Show(QStringLiteral("information"), inParent, inTitle, inText, inRichText);
    }
    // Printed as rich text, and always answered with 0.
    int CriticalQuit(QWidget* inParent, const QString& inTitle, const QString& inText) override
    {
        Show(QStringLiteral("critical"), inParent, inTitle, inText, true);
        return 0;
    }
    // Every yes/no question the application asks gets mAnswerQuit, whatever its text.
    bool AskYesNo(QWidget* inParent, const QString& inTitle, const QString& inText) override
    {
        Show(QStringLiteral("question"), inParent, inTitle, inText, false);
        return mAnswerQuit;
    }

private:
    // Prints the kind, whether the box has a parent (named "main" whenever it has one), the title,
    // the format and the text, all on one line.
    void Show(const QString& inKind, QWidget* inParent, const QString& inTitle, const QString& inText, bool inRich)
    {
        Print(QStringLiteral("prompt: ") + inKind + QStringLiteral(" parent=") +
              (inParent != nullptr ? QStringLiteral("main") : QStringLiteral("none")) + QStringLiteral(" title=") +
              inTitle + QStringLiteral(" format=") + (inRich ? QStringLiteral("rich") : QStringLiteral("plain")) +
              QStringLiteral(" text=") + inText);
        // A nested event loop keeps timers and other events running during the wait, as a modal
        // box would. With a wait of 0, the box closes at once.
        if (mWaitMs > 0) {
            QEventLoop loop;
            QTimer::singleShot(mWaitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // Printed after the wait, so the log shows what happened while the box was open.
        Print(QStringLiteral("prompt-closed: ") + inTitle);
    }

    int mWaitMs;
    bool mAnswerQuit;
};

// Returns the indices for which inOpen is true, separated by spaces. With four ports of which 0
// and 2 are open, it gives "0 2". With none open, it gives an empty string.
QString PortList(uint32_t inCount, const std::function<bool(uint32_t)>& inOpen)
{
    QStringList open;
    for (uint32_t i = 0; i < inCount; ++i) {
        if (inOpen(i))
            open << QString::number(i);
    }
    return open.join(QLatin1Char(' '));
}

// Prints one line each for the main, start-up and splash windows, plus the main window's size when
// it is visible. It runs after the verdict and after each project event has been handled.
void ReportWindows(CApplication& inApp)
{
    CMainWindow* main = inApp.GetMainWindow();
    Print(QStringLiteral("window: main visible=") + QString::number(main->isVisible()) + QStringLiteral(" current=") +
          QString::number(static_cast<qint64>(main->GetCurrentMixerToken())));
    // For the idle measurement's bare reference window (bench/idle-cpu.sh).
    if (main->isVisible())
        Print(QStringLiteral("window: main size=") + QString::number(main->width()) + QLatin1Char('x') +
              QString::number(main->height()));
    CStartupWindow* startup = inApp.GetStartupWindow();
    Print(QStringLiteral("window: startup visible=") + QString::number(startup->isVisible()) +
          QStringLiteral(" advice=") + startup->GetAdvice());
    Print(QStringLiteral("window: splash visible=") + QString::number(main->IsSplashScreenVisible()));
}

// Saves every visible top-level window as a PNG in inDir, and the whole primary screen as well
// when --grab-screen was given. mkpath creates the folder and any missing parents.
void Grab(const QString& inDir)
{
    QDir().mkpath(inDir);
    if (gGrabScreen) {
        const QString path = inDir + QStringLiteral("/Screen.png");
        // grabWindow(0) takes the whole primary screen, not one window.
        if (QGuiApplication::primaryScreen()->grabWindow(0).save(path))
            Print(QStringLiteral("grab: ") + path);
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        // The object name is preferred; the window title is used when the object name is empty.
        QString name = widget->objectName();
        if (name.isEmpty())
            name = widget->windowTitle();
        // Every character outside letters, digits, '_' and '-' becomes '_'. For example, "Meter
        // Bridge: KX" becomes "Meter_Bridge__KX".
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        // A window with neither a name nor a title is saved as window.png. Windows whose names
        // come out the same write to the same path, and the last one saved wins.
        const QString path =
            inDir + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("window") : name) + QStringLiteral(".png");
        // The path is printed only when the save succeeded.
        if (widget->grab().save(path))
            Print(QStringLiteral("grab: ") + path);
    }
}

void ReportConsoles()
{
    // Prints one line for each console the connection manager knows: its token, current input and
    // output ports, and whether it runs its firmware.
    CConnectionManager& connections = CConnectionManager::Instance();
    for (tToken token : connections.GetMixerTokens()) {
        Print(QStringLiteral("console: token=") + QString::number(token) + QStringLiteral(" in=") +
              QString::number(connections.GetCurrentMidiInPort(token)) + QStringLiteral(" out=") +
              QString::number(connections.GetCurrentMidiOutPort(token)) + QStringLiteral(" firmware=") +
              QString::number(connections.IsRunningMixerOS(token)));
    }
}

// Prints each project event that reaches the application object, and the
// windows once the application has handled it.
class CProjectEventPrinter : public QObject
{
public:
    // mPostsLeft starts at the number of --post-kind entries, so the posted-event quit waits for
    // all of them.
    CProjectEventPrinter(CApplication& inApp, const stOptions& inOptions)
        : mApp(inApp)
        , mQuitAfterScansMs(inOptions.mQuitAfterScansMs)
        , mQuitAfterPostedMs(inOptions.mQuitAfterPostedMs)
        , mPostsLeft(inOptions.mPostKind.size())
    {
    }

    // Installed on the application object in main. It looks only at events addressed to the
    // application and always returns false, so each event still reaches the application.
    bool eventFilter(QObject* inObject, QEvent* inEvent) override
    {
        if (inObject != &mApp)
            return false;
        // dynamic_cast picks project events out of all the application's events.
        if (const CProjectEvent* event = dynamic_cast<const CProjectEvent*>(inEvent)) {
            Print(QStringLiteral("project-event: kind=") + QString::number(event->GetKind()) +
                  QStringLiteral(" token=") + QString::number(static_cast<qint64>(event->GetToken())) +
                  QStringLiteral(" text=") + event->GetText());
            // The quit is armed only once the windows are reported: on a
            // loaded machine a timer that fell due can run before a posted call.
            const bool scanEnded = event->GetKind() == CProjectEvent::kProjectEvent_GotAllCFInfo;
            const tToken token = event->GetToken();
            // The zero-delay timer runs after the application has handled the event. It captures
            // this, which is valid because main keeps the printer until KDAMain returns.
            QTimer::singleShot(0, &mApp, [this, scanEnded, token]() {
                ReportWindows(mApp);
                if (scanEnded)
                    ScanEnded(token);
            });
            // Counts only events whose text is "posted", as AfterVerdict posts them. The check on
            // mPostsLeft > 0 keeps extra posted events from wrapping the count below zero.
            if (event->GetText() == QStringLiteral("posted") && mPostsLeft > 0 && --mPostsLeft == 0)
                PostsHandled();
        }
        return false;
    }

private:
    // Records every scanned token, even without --quit-after-scans. The quit is armed once every
    // connected console running its firmware is recorded. Consoles in their boot loader are not
    // waited for.
    void ScanEnded(tToken inToken)
    {
        mScanned.insert(inToken);
        if (mQuitAfterScansMs < 0)
            return;
        CConnectionManager& connections = CConnectionManager::Instance();
        for (tToken token : connections.GetMixerTokens()) {
            if (connections.IsRunningMixerOS(token) && mScanned.count(token) == 0)
                return;
        }
        const int afterMs = mQuitAfterScansMs;
        mQuitAfterScansMs = -1; // once
        QTimer::singleShot(afterMs, &mApp, []() {
            Print(QStringLiteral("quit: requested"));
            QCoreApplication::exit(0);
        });
    }

    // Does nothing without --quit-after-posted. Otherwise it arms the quit on the next event-loop
    // pass.
    void PostsHandled()
    {
        if (mQuitAfterPostedMs < 0)
            return;
        // The filter sees the event before the application handles it: the
        // time counts from the next pass of the event loop.
        const int afterMs = mQuitAfterPostedMs;
        QTimer::singleShot(0, &mApp, [this, afterMs]() {
            QTimer::singleShot(afterMs, &mApp, []() {
                Print(QStringLiteral("quit: requested"));
                QCoreApplication::exit(0);
            });
        });
    }

    // The application the filter watches and the timers are parented to.
    CApplication& mApp;
    // Reset to -1 once the quit is armed, so later scans do not arm it again.
    int mQuitAfterScansMs;
    int mQuitAfterPostedMs;
    // The number of --post-kind events still to be seen.
    size_t mPostsLeft;
    // The tokens whose card scan has ended so far. The set ignores duplicates, so a repeated scan
    // does no harm.
    std::set<tToken> mScanned;
};

// The card a simulated console holds.
NKDATest::CSimulatedCardModel CardModel(const stCardOptions& inOptions, const QString& inMemo)
{
    // A new model each call. Only the fields set below differ from the model's defaults.
    NKDATest::CSimulatedCardModel card;
    card.mPresent = inOptions.mPresent;
    // With projects=3, the card holds "Live Show" (made with AddTypicalProject), "Project 2" and
    // "Project 3".
    for (int i = 0; i < inOptions.mProjects; ++i) {
        if (i == 0)
            card.AddTypicalProject("Live Show");
        else
            card.AddProject("Project " + std::to_string(i + 1));
    }
    // "Live Show" is the current project whenever there is any project.
    if (inOptions.mProjects > 0)
        card.mCurrentProject = "Live Show";
    // The memo is added as memo.txt in Latin-1, and only when "Live Show" exists. main passes a
    // memo to console 0 only.
    if (inOptions.mProjects > 0 && !inMemo.isEmpty())
        card.FindProject("Live Show")->AddTextFile("memo.txt", inMemo.toLatin1().toStdString());
    return card;
}

// ---- Firmware updater: the window after the verdict ----
// The main window's firmware window, its boxes printed and answered.
CFirmwareWindow* FirmwareWindow(CApplication& inApp)
{
    // Finds the firmware window among the main window's children. It returns null when there is
    // none, and no handlers are set then.
    CFirmwareWindow* window = inApp.GetMainWindow()->findChild<CFirmwareWindow*>();
    // The "kdasim-prompts" property marks a window whose handlers are already set. Later calls
    // return it untouched, so main's early call and FirmwareAfterVerdict's call do not install the
    // handlers twice.
    if (window == nullptr || window->property("kdasim-prompts").toBool())
        return window;
    window->setProperty("kdasim-prompts", true);
    // The window's warning is printed instead of shown.
    window->SetWarningHandler([](const QString& inText) {
        Print(QStringLiteral("prompt: warning parent=none title=Warning format=plain text=") + inText);
    });
    // The confirmation is printed and answered true, which is OK, so an update goes ahead without
    // a person.
    window->SetConfirmHandler([](const QString& inText) {
        Print(QStringLiteral("prompt: warning parent=firmware title=WARNING format=plain text=") + inText);
        return true;
    });
    return window;
}

// Presses the progress window's "Cancel" once the console runs its boot
// loader and the download offers it; once the download has ended, prints what
// the main window says about the console and quits. Each step waits for the
// state it needs, looked at every 20 ms.
void CancelInBootLoader(CApplication& inApp, CFirmwareWindow* inWindow)
{
    // Parented to the application. The same timer carries both phases, and its "pressed" property
    // tells them apart.
    QTimer* watch = new QTimer(&inApp);
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, &inApp, [&inApp, inWindow, watch]() {
        CConnectionManager& connections = CConnectionManager::Instance();
        const std::vector<tToken> tokens = connections.GetMixerTokens();
        // Waits while there is no console or the firmware manager has no receiver yet.
        const CFirmwareReceiver* receiver = CFirmwareManager::Instance()->GetReceiver();
        if (tokens.empty() || receiver == nullptr)
            return;
        // The first QPushButton inside the progress widget is taken as its Cancel button.
        QPushButton* cancel = inWindow->GetProgressWidget()->findChild<QPushButton*>();
        if (!watch->property("pressed").toBool()) {
            // First phase: waits until the first console no longer runs its firmware, and the
            // progress widget is visible with an enabled button.
            if (connections.IsRunningMixerOS(tokens.front()) || cancel == nullptr || !cancel->isEnabled() ||
                !inWindow->GetProgressWidget()->isVisible())
                return;
            // Set before the click, so every later tick goes to the second phase.
            watch->setProperty("pressed", true);
            Print(QStringLiteral("click: Cancel"));
            cancel->click();
            return;
        }
        // Second phase: waits for the whole download to end, cancelled or not.
        if (CFirmwareManager::IsUpgrading())
            return;
        watch->stop();
        CMainWindow* main = inApp.GetMainWindow();
        // The receiver's state and the main window's texts are printed after the cancel, then the
        // program grabs (with --grab) and quits with 0.
        Print(QStringLiteral("after-cancel: state=") + QString::number(receiver->GetState()));
        Print(QStringLiteral("after-cancel: info-box=") + main->GetMixerInfoBox()->GetLabel()->text());
        const CCFListView* cards = main->findChild<CCFListView*>();
        Print(QStringLiteral("after-cancel: cards=") + QString::number(cards->topLevelItemCount()) +
              QStringLiteral(" hint=") + cards->GetEmptyHint());
        if (!gMeterOptions.mGrabDir.isEmpty())
            Grab(gMeterOptions.mGrabDir);
        Print(QStringLiteral("quit: requested"));
        QCoreApplication::exit(0);
    });
    watch->start();
}

void FirmwareAfterVerdict(CApplication& inApp, const stFirmwareOptions& inOptions, int inFound)
{
    if (inFound == 0 || (!inOptions.mWindow && inApp.GetPendingFirmwareFile().isEmpty()))
        return;
    CFirmwareWindow* window = FirmwareWindow(inApp);
    if (window == nullptr)
        return;
    // The console file information is refreshed before the window is shown, so the printed enabled
    // state matches the consoles found.
    window->UpdateMixerFileInfo();
    window->show();
    if (inOptions.mMoreInfo) {
        if (CArrowButton* arrow = window->findChild<CArrowButton*>())
            arrow->click();
    }
    QPushButton* update = nullptr;
    // Buttons are matched by their exact text. If several say "Update", the last one found is
    // used.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Update"))
            update = button;
    }
    Print(QStringLiteral("firmware-window: file=") + window->GetKUPFile() + QStringLiteral(" update-enabled=") +
          QString::number(update != nullptr && update->isEnabled()));
    if (inOptions.mUpdateMs >= 0 && update != nullptr) {
        // Parented to the window, so the press is dropped if the window is destroyed first.
        QTimer::singleShot(inOptions.mUpdateMs, window, [window, update]() {
            Print(QStringLiteral("click: Update"));
            update->click();
            Print(QStringLiteral("firmware: upgrading=") + QString::number(CFirmwareManager::IsUpgrading()));
            // Prints whether close() accepted closing the window right after the update was
            // started.
            Print(QStringLiteral("firmware: close-accepted=") + QString::number(window->close()));
        });
    }
    // The cancel watch is armed even without --fw-update, for a run where the update is started
    // some other way.
    if (inOptions.mCancel)
        CancelInBootLoader(inApp, window);
}
// ---- end firmware updater ----
// ---------------------------------------------------------------------------
// The memo editor: the first console's "Live Show" memo read, shown, edited
// and saved as the card browser does it.

void EditMemo(CApplication& inApp, CConsoleSimulator& inSim, const stOptions& inOptions)
{
    // Without a connected console, no editor is opened.
    const std::vector<tToken> tokens = CConnectionManager::Instance().GetMixerTokens();
    if (tokens.empty())
        return;
    // Parented to the main window and kept for the run. Its signals drive the whole flow:
    // StartEdit leads to memoRead, which opens the editor. OK calls Save. A refused save leads to
    // memoKept and a second editor. A saved memo leads to memoSaved.
    auto* memo = new CProjectMemo(inApp.GetMainWindow());
    QObject::connect(memo, &CProjectMemo::memoFailed, memo, []() { Print(QStringLiteral("memo: failed")); });
    QObject::connect(memo, &CProjectMemo::memoSaved, memo, [&inSim]() {
        NKDATest::CSimulatedCard* card = inSim.GetConsole(0).GetService<NKDATest::CSimulatedCard>();
        const NKDATest::CSimulatedCardModel model = card->GetModel();
        const NKDATest::stCardItem* item = model.FindProject("Live Show")->Find("memo.txt");
        Print(QStringLiteral("memo: saved card=") +
              (item ? QString::fromLatin1(reinterpret_cast<const char*>(item->mData.data()),
                                          static_cast<int>(item->mData.size()))
                    : QStringLiteral("<none>")));
    });
    if (inOptions.mMemoSaveRefused) {
        // The reason is printed, not shown in a box that would wait.
        CProjectPrompts::Install(std::make_unique<CYesProjectPrompts>());
        // Sets console 0's simulated card to refuse the first memo save with the code 10 that
        // --memo-save-refused describes.
        inSim.GetConsole(0).GetService<NKDATest::CSimulatedCard>()->FailRequests(0x55, 10, 1);
    }
    // With inType, --memo-append is typed before OK.
    auto open = [memo, &inApp, &inOptions](const QString& inText, bool inType) {
        auto* dialog = new CEditMemoDialog(inApp.GetMainWindow());
        // Deleted when closed, so each opening gets a fresh dialog.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->SetMemoText(inText);
        // OK hands the editor's text to Save. Cancel hands control back through memo->Cancel.
        QObject::connect(dialog, &QDialog::accepted, memo, [memo, dialog]() { memo->Save(dialog->MemoText()); });
        QObject::connect(dialog, &QDialog::rejected, memo, [memo]() { memo->Cancel(); });
        // open() returns at once, unlike exec(), so the timer below can type and accept while the
        // dialog is up.
        dialog->open();
        QTimer::singleShot(300, dialog, [dialog, &inOptions, inType]() {
            // Opened again, it goes beside the first: DIR/kept.
            if (!inOptions.mGrabDir.isEmpty())
                Grab(inType ? inOptions.mGrabDir : inOptions.mGrabDir + QStringLiteral("/kept"));
            // Typed only on the first opening; the reopened editor keeps the text unchanged.
            if (inType && !inOptions.mMemoAppend.isEmpty()) {
                // The cursor is moved to the end, so --memo-append adds to the memo instead of
                // going in front of it.
                dialog->GetEditor()->moveCursor(QTextCursor::End);
                dialog->GetEditor()->insertPlainText(inOptions.mMemoAppend);
            }
            Print(QStringLiteral("memo: accept text=") + dialog->MemoText());
            // accept() emits accepted, which saves the text through memo->Save.
            dialog->accept();
        });
    };
    // The memo that was read opens the editor in typing mode.
    QObject::connect(memo, &CProjectMemo::memoRead, memo, [open](const QString& inText) {
        Print(QStringLiteral("memo: read=") + inText);
        open(inText, true);
    });
    // Typed once: the text kept holds it already.
    QObject::connect(memo, &CProjectMemo::memoKept, memo, [open](const QString& inText) {
        Print(QStringLiteral("memo: kept=") + inText);
        open(inText, false);
    });
    // Prints only whether the edit could start. The memo itself arrives later through memoRead.
    Print(QStringLiteral("memo: edit started=") +
          QString::number(memo->StartEdit(tokens.front(), QStringLiteral("Live Show"))));
}

// ---------------------------------------------------------------------------
// Screen shot and clock.

void TakeScreenShot(CApplication& inApp, const stOptions& inOptions)
{
    // Runs a console screen shot outside the main window: a CProgressWidget shows the progress,
    // and a CScreenShotReceiver does the work. It polls until the receiver is idle, then prints
    // the end code and grabs.
    auto* progress = new CProgressWidget(inApp.GetMainWindow(), false);
    // Lives to the end of the run, as the main window's would.
    auto* receiver = new CScreenShotReceiver(kKDAEventQueueID, *progress);
    // Deleted at aboutToQuit, before the application object and its event queue go away.
    QObject::connect(&inApp, &QCoreApplication::aboutToQuit, [receiver]() { delete receiver; });
    // --shot-file wins. Otherwise the shot goes to screenshot.png in the --grab folder.
    const QString path =
        !inOptions.mShotFile.isEmpty() ? inOptions.mShotFile : inOptions.mGrabDir + QStringLiteral("/screenshot.png");
    Print(QStringLiteral("screen-shot: ") + path);
    // The disk is full for the shot only: the grabs are written afterwards.
    std::shared_ptr<NKDATest::CFileSizeLimit> room;
    // As with the backup, the limit lives only while the poll holds its copy. With --shot-room 0,
    // nothing of the shot file fits.
    if (inOptions.mShotRoom >= 0)
        room = std::make_shared<NKDATest::CFileSizeLimit>(static_cast<uint64_t>(inOptions.mShotRoom));
    receiver->TakeScreenShot(path);
    // Parented to the progress widget, so the poll ends with it.
    auto* poll = new QTimer(progress);
    QObject::connect(poll, &QTimer::timeout, progress, [receiver, poll, &inOptions, room]() mutable {
        if (!receiver->IsIdle())
            return;
        poll->stop();
        // Released before the grab, so the grab is written with the full disk room.
        room.reset();
        Print(QStringLiteral("screen-shot: end=") + QString::number(receiver->GetLastEnd()));
        // The 300 ms lets the progress window show its final state before the grab.
        QTimer::singleShot(300, [&inOptions]() {
            if (!inOptions.mGrabDir.isEmpty())
                Grab(inOptions.mGrabDir);
        });
    });
    poll->start(50);
}

// Prints each clock frame every console received, as upper-case hex bytes separated by spaces. For
// example, the bytes F0 and 7E print as "F0 7E". Consoles without a clock service are skipped.
void PrintClocks(CConsoleSimulator& inSim)
{
    for (size_t i = 0; i < inSim.GetCount(); ++i) {
        if (NKDATest::CSimulatedClock* clock = inSim.GetConsole(i).GetService<NKDATest::CSimulatedClock>()) {
            for (const NKDATest::tBytes& frame : clock->GetClockFrames()) {
                QString hex;
                for (uint8_t byte : frame)
                    hex += QString::asprintf("%02X ", byte);
                Print(QStringLiteral("clock: console=") + QString::number(i) + QStringLiteral(" ") + hex.trimmed());
            }
        }
    }
}

// Quitting while a backup runs.

// Answers the project manager's questions with yes, printing them.
class CAcceptingProjectPrompts : public CProjectPrompts
{
public:
    // Unlike CYesProjectPrompts, it also prints each box's text and uses a separate prefix for
    // each box type. Every question is still answered yes.
    bool Ask(QWidget*, const QString& inTitle, const QString& inText, const QString&) override
    {
        Print(QStringLiteral("prompt: project-question title=") + inTitle + QStringLiteral(" text=") + inText);
        return true;
    }
    bool AskList(QWidget*, const QString& inTitle, const QString& inText, const QStringList&, bool) override
    {
        Print(QStringLiteral("prompt: project-list title=") + inTitle + QStringLiteral(" text=") + inText);
        return true;
    }
    void Inform(QWidget*, const QString& inTitle, const QString& inText) override
    {
        Print(QStringLiteral("prompt: project-information title=") + inTitle + QStringLiteral(" text=") + inText);
    }
    void Critical(QWidget*, const QString& inTitle, const QString& inText) override
    {
        Print(QStringLiteral("prompt: project-critical title=") + inTitle + QStringLiteral(" text=") + inText);
    }
};

// Waits (polling the GUI thread) for the first console's card, starts the
// backup with the card's exclusive access refused once as busy, and quits
// once the refusal has been handled: the backup then waits without a
// deadline, so the quit is sure to find it running.
void QuitDuringBackup(CApplication& inApp, CConsoleSimulator& inSim, const QString& inFolder)
{
    // Installed before the poll starts, so the project manager's questions during the backup never
    // wait for a person.
    CProjectPrompts::Install(std::make_unique<CAcceptingProjectPrompts>());
    auto* poll = new QTimer(&inApp);
    poll->setInterval(20);
    // Shared between the ticks. The connected lambda is stored as a copy, so a plain bool capture
    // could not change across calls.
    auto started = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, &inApp, [poll, started, &inSim, inFolder]() {
        const std::vector<tToken> tokens = CConnectionManager::Instance().GetMixerTokens();
        // Waits while there is no console or console 0 has no card service, as with silentcard.
        auto* card = inSim.GetCount() > 0 ? inSim.GetConsole(0).GetService<NKDATest::CSimulatedCard>() : nullptr;
        if (tokens.empty() || card == nullptr)
            return;
        CProjectManager& manager = CProjectManager::Instance();
        const tToken token = tokens.front();
        if (!*started) {
            // The backup starts only once the card is valid, the manager is idle, and the card
            // lists at least one project.
            if (!manager.HasValidCF(token) || manager.GetStatus(token) != kProjMgrStatus_Idle ||
                manager.GetProjectEntryList(token).isEmpty())
                return;
            *started = true;
            // Sets the card to refuse, once, the request this backup needs. That refusal is the
            // "refused once as busy" step.
            card->FailRequests(0x14, 2, 1);
            const QString project = manager.GetProjectEntryList(token).first();
            Print(QStringLiteral("backup: start project=") + project);
            // The backup goes to the --quit-during-backup folder, and the first project listed is
            // the one backed up.
            manager.BackupProjects(token, {project}, inFolder);
            return;
        }
        // Scans the whole request log on each tick. The quit comes once that same request code
        // appears in the log while the backup is still running and the console has nothing left to
        // process.
        for (const NKDATest::stCardRequest& request : card->GetLog()) {
            if (request.mCommand == 0x14 && manager.GetStatus(token) == kProjMgrStatus_Backup &&
                inSim.GetConsole(0).IsIdle()) {
                poll->stop();
                Print(QStringLiteral("quit: requested during backup"));
                QCoreApplication::exit(0);
                return;
            }
        }
    });
    poll->start();
}

// ---------------------------------------------------------------------------

// ---- Main window, menus and preference window ----

QString PlainMenuText(const QString& inText)
{
    // Removes every '&' and every single ellipsis character (U+2026). "&Rename…" becomes "Rename".
    // Three separate dots are left as they are.
    QString text = inText;
    text.remove(QLatin1Char('&'));
    text.remove(QChar(0x2026));
    return text;
}

// Returns the action that a --press name refers to, or null when there is no menu or no match.
QAction* FindMenuCommand(CMainWindow* inMain, const QString& inName)
{
    CMenu* menu = inMain->GetMenu();
    if (menu == nullptr)
        return nullptr;
    // "Meter Bridge:N" takes the N-th entry of the meter bridge menu directly. Its actions() list
    // includes separators, so they count in N.
    if (inName.startsWith(QStringLiteral("Meter Bridge:"))) {
        const QList<QAction*> items = menu->GetMeterBridgeMenu()->actions();
        const int n = inName.section(QLatin1Char(':'), 1).toInt();
        // A negative N, or one past the list, gives null, and the press is then reported as
        // missing.
        return n >= 0 && n < items.size() ? items[n] : nullptr;
    }
    // The File menu is searched before the Window menu. The first action whose plain text matches
    // wins, and separators are skipped.
    for (QMenu* part : {menu->GetFileMenu(), menu->GetWindowMenu()}) {
        for (QAction* action : part->actions()) {
            if (!action->isSeparator() && PlainMenuText(action->text()) == inName)
                return action;
        }
    }
    return nullptr;
}

// Waits, looking every 20 ms, until the windows named are shown, mapped and
// placed with their frames; then holds them there until a line arrives on
// standard input, so that the window system can be asked where they are.
void HoldPlaced(CApplication& inApp, const QStringList& inNames)
{
    // Parented to the application. It polls every 20 ms until all named windows are ready at once.
    QTimer* watch = new QTimer(&inApp);
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, &inApp, [&inApp, inNames, watch]() {
        CMainWindow* main = inApp.GetMainWindow();
        std::vector<std::pair<QString, QWidget*>> windows;
        for (const QString& name : inNames) {
            // "main" means the main window. Any other name takes the top-level widget with that
            // object name, and the first one wins if several share it.
            QWidget* window = name == QLatin1String("main") ? main : nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (window == nullptr && widget->objectName() == name)
                    window = widget;
            }
            // One window that is missing, hidden, unmapped, not exposed or still waiting to be
            // placed ends this tick. All windows are checked again on the next tick.
            if (window == nullptr || !window->isVisible() || window->windowHandle() == nullptr ||
                !window->windowHandle()->isExposed() || CWindowPlacement::IsPending(window))
                return;
            windows.emplace_back(name, window);
        }
        watch->stop();
        // Formats a rectangle as "x,y,WxH", for example "10,20,800x600".
        auto text = [](const QRect& inRect) {
            return QStringLiteral("%1,%2,%3x%4")
                .arg(inRect.x())
                .arg(inRect.y())
                .arg(inRect.width())
                .arg(inRect.height());
        };
        // The frame geometry includes the window system's decoration. The inside geometry is the
        // client area alone.
        for (const auto& window : windows)
            Print(QStringLiteral("placed: ") + window.first + QStringLiteral(" frame=") +
                  text(window.second->frameGeometry()) + QStringLiteral(" inside=") + text(window.second->geometry()));
        // Watches file descriptor 0 for input. The line itself is never read.
        QSocketNotifier* input = new QSocketNotifier(0, QSocketNotifier::Read, &inApp);
        QObject::connect(input, &QSocketNotifier::activated, &inApp, [main, input]() {
            // Disabled on the first activation. The unread line would otherwise make the notifier
            // fire again and again.
            input->setEnabled(false);
            Print(QStringLiteral("close: main"));
            // Closed through close(), as the title-bar button would close it, so the application's
            // own close handling runs.
            main->close();
        });
    });
    watch->start();
}

// Saves the console information box and any popped-up File or Window menu. Hidden parts are
// skipped. A menu titled "&File" is saved as Menu_File.png.
void GrabMainWindowParts(CMainWindow* inMain, const QString& inDir)
{
    QDir().mkpath(inDir);
    if (QWidget* box = inMain->GetMixerInfoBoxWidget()) {
        const QString path = inDir + QStringLiteral("/MixerInfoBox.png");
        if (box->isVisible() && box->grab().save(path))
            Print(QStringLiteral("grab: ") + path);
    }
    if (CMenu* menu = inMain->GetMenu()) {
        for (QMenu* part : {menu->GetFileMenu(), menu->GetWindowMenu()}) {
            const QString path =
                inDir + QStringLiteral("/Menu_") + PlainMenuText(part->title()) + QStringLiteral(".png");
            if (part->isVisible() && part->grab().save(path))
                Print(QStringLiteral("grab: ") + path);
        }
    }
}

// ---------------------------------------------------------------------------
void DriveMainWindow(CApplication& inApp, const stOptions& inOptions)
{
    // Runs right after the verdict. It replaces the main window's save-file dialog and preference
    // clock, prints the information box, and arms the timers for presses, menus, restores and
    // grabs.
    CMainWindow* main = inApp.GetMainWindow();
    const QString answer = inOptions.mScreenShotFile;
    // Replaces the save-file dialog with a function that prints the request and returns
    // --screenshot-file. An empty answer means cancel.
    main->SetSaveFileAsker([answer](const QString& inCaption, const QString& inFolder, const QString& inFilter) {
        Print(QStringLiteral("screenshot-dialog: caption=") + inCaption + QStringLiteral(" folder=") + inFolder +
              QStringLiteral(" filter=") + inFilter + QStringLiteral(" answer=") + answer);
        return answer;
    });
    if (!inOptions.mPrefClock.isEmpty()) {
        // Parsed as an ISO date. The preference window then sees that fixed time on every call.
        const QDateTime clock = QDateTime::fromString(inOptions.mPrefClock, Qt::ISODate);
        main->GetPreferenceWindow()->SetClock([clock]() { return clock; });
    }
    if (CMixerInfoBox* box = main->GetMixerInfoBox())
        Print(QStringLiteral("info-box: ") + box->GetLabel()->text());
    if (!inOptions.mHoldPlaced.isEmpty())
        HoldPlaced(inApp, inOptions.mHoldPlaced);
    // Each --press gets its own timer. The name and the --mtc-menu index are copied into the
    // lambda.
    for (const auto& press : inOptions.mPress) {
        const QString name = press.first;
        const int mtcMenu = inOptions.mMTCMenu;
        QTimer::singleShot(press.second, &inApp, [main, name, mtcMenu]() {
            Print(QStringLiteral("press: ") + name);
            // For "Preferences" with --mtc-menu, the timecode list is printed and the entry
            // selected before the window opens.
            if (name == QStringLiteral("Preferences") && mtcMenu >= 0) {
                QComboBox* list = main->GetPreferenceWindow()->GetMTCList();
                QStringList entries;
                for (int i = 0; i < list->count(); ++i)
                    entries << list->itemText(i);
                Print(QStringLiteral("mtc-list: ") + entries.join(QStringLiteral(" | ")));
                main->GetPreferenceWindow()->SetMTCInMenu(static_cast<unsigned>(mtcMenu));
            }
            // A button in the main window's button column, matched by object name, is tried before
            // a menu command. If neither is found, "press-missing" is printed and nothing else is
            // reported.
            if (QPushButton* button = main->GetButtonColumn()->findChild<QPushButton*>(name)) {
                button->click();
            } else if (QAction* action = FindMenuCommand(main, name)) {
                action->trigger();
            } else {
                Print(QStringLiteral("press-missing: ") + name);
                return;
            }
            if (CMixerInfoBox* box = main->GetMixerInfoBox())
                Print(QStringLiteral("info-box: ") + box->GetLabel()->text());
            // After the press, the title of every visible top-level window is printed. An empty
            // title prints as an empty line after the prefix.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible())
                    Print(QStringLiteral("visible: ") + widget->windowTitle());
            }
        });
    }
    for (const auto& open : inOptions.mOpenMenu) {
        const QString name = open.first;
        QTimer::singleShot(open.second, &inApp, [main, name]() {
            CMenu* menu = main->GetMenu();
            if (menu == nullptr)
                return;
            // Only menu-bar entries that have a submenu are matched. The submenu pops up at the
            // bottom-left corner of its entry.
            for (QAction* action : menu->actions()) {
                if (PlainMenuText(action->text()) == name && action->menu() != nullptr) {
                    Print(QStringLiteral("open-menu: ") + name);
                    action->menu()->popup(main->mapToGlobal(menu->actionGeometry(action).bottomLeft()));
                }
            }
        });
    }
    for (const auto& restore : inOptions.mRestore) {
        const QString path = restore.first;
        // The restore is printed even when no console is connected, but it is only started on the
        // first console.
        QTimer::singleShot(restore.second, &inApp, [path]() {
            const std::vector<tToken> tokens = CConnectionManager::Instance().GetMixerTokens();
            Print(QStringLiteral("restore: ") + path);
            if (!tokens.empty())
                CProjectManager::Instance().RestoreProjects(tokens.front(), {path});
        });
    }
    for (int afterMs : inOptions.mGrabAfter) {
        const QString dir = inOptions.mGrabDir;
        QTimer::singleShot(afterMs, &inApp, [main, dir]() {
            // With no --grab folder, a --grab-after does nothing.
            if (dir.isEmpty())
                return;
            Grab(dir);
            GrabMainWindowParts(main, dir);
        });
    }
}

// ---- end of main window driving ----

void AfterVerdict(CApplication& inApp, CConsoleSimulator& inSim, const stOptions& inOptions, int inFound)
{
    // Starts before the verdict is printed, so its polling is already armed when the rest of this
    // function schedules its timers.
    if (!inOptions.mQuitDuringBackupDir.isEmpty())
        QuitDuringBackup(inApp, inSim, inOptions.mQuitDuringBackupDir);
    Print(QStringLiteral("verdict: consoles=") + QString::number(inFound));
    ReportConsoles();
    CMidiManager* midi = CMidiManager::Instance();
    // An input counts as open when the MIDI manager reports it opened. An output counts as open
    // when it has a producer.
    Print(QStringLiteral("ports: inputs-open=") +
          PortList(midi->GetInputDeviceNum(), [midi](uint32_t i) { return midi->GetInDeviceOpened(i); }) +
          QStringLiteral(" outputs-open=") + PortList(midi->GetOutputDeviceNum(), [midi](uint32_t i) {
              return midi->GetProducer(static_cast<int>(i)) != nullptr;
          }));
    // A fake kernel exists only with --alsa. Each open output prints as a "first:second" pair.
    if (const NKDATest::CFakeSequencerKernel* kernel = inSim.GetFakeKernel()) {
        // Which devices' outputs the sequencer keeps open, away from other
        // programs.
        QStringList open;
        for (const std::pair<int, int>& port : kernel->GetOpenOutputs())
            open << QString::number(port.first) + QLatin1Char(':') + QString::number(port.second);
        Print(QStringLiteral("alsa: outputs-open=") + open.join(QLatin1Char(' ')));
    }
    Print(QStringLiteral("firmware-window-file: ") + inApp.GetMainWindow()->GetKUPFileOnFirmwareWidget());
    ReportWindows(inApp);

    CMainWindow* main = inApp.GetMainWindow();
    for (const QString& path : inOptions.mOpenAfter) {
        // sendEvent delivers the event synchronously, so an event on the stack is enough. The
        // effect is printed 50 ms later.
        QFileOpenEvent open(path);
        QCoreApplication::sendEvent(&inApp, &open);
        QTimer::singleShot(50, &inApp, [&inApp, main]() {
            Print(QStringLiteral("pending-file: ") + inApp.GetPendingFirmwareFile());
            Print(QStringLiteral("firmware-window-file: ") + main->GetKUPFileOnFirmwareWidget());
        });
    }
    for (const stTimed& unplug : inOptions.mUnplug) {
        // Unplugs the console with this index. The index is not checked against the number of
        // consoles.
        QTimer::singleShot(unplug.mAfterMs, &inApp, [&inSim, unplug]() {
            Print(QStringLiteral("unplug: console=") + QString::number(unplug.mWhat));
            inSim.GetConsole(static_cast<size_t>(unplug.mWhat)).Disconnect();
        });
    }
    for (const stTimed& post : inOptions.mPostKind) {
        QTimer::singleShot(post.mAfterMs, &inApp, [&inApp, post]() {
            const std::vector<tToken> tokens = CConnectionManager::Instance().GetMixerTokens();
            // Sent to the first console, or to kNoToken when none is connected. The text "posted"
            // is what CProjectEventPrinter counts.
            const tToken token = tokens.empty() ? kNoToken : tokens.front();
            Print(QStringLiteral("post: kind=") + QString::number(post.mWhat));
            CProjectEvent::Post(&inApp, QStringLiteral("posted"), post.mWhat, 0, token);
        });
    }
    if (inOptions.mClickQuitMs >= 0) {
        QTimer::singleShot(inOptions.mClickQuitMs, &inApp, [&inApp]() {
            Print(QStringLiteral("click: Quit"));
            // The first QPushButton found in the start-up window is pressed as its Quit button.
            if (QPushButton* quit = inApp.GetStartupWindow()->findChild<QPushButton*>())
                quit->click();
        });
    }
    if (inOptions.mCloseMainMs >= 0) {
        QTimer::singleShot(inOptions.mCloseMainMs, &inApp, [main]() {
            Print(QStringLiteral("close: main"));
            main->close();
        });
    }
    // The feature groups below arm their own timers. All delays count from this point.
    FirmwareAfterVerdict(inApp, inOptions.mFirmware, inFound);
    AfterVerdictMeters(inApp, inOptions.mGrabDir);
    AfterVerdictBrowsers(inApp);
    if (inOptions.mScreenShotMs >= 0)
        QTimer::singleShot(inOptions.mScreenShotMs, &inApp,
                           [&inApp, &inOptions]() { TakeScreenShot(inApp, inOptions); });
    if (inOptions.mSetClockMs >= 0)
        QTimer::singleShot(inOptions.mSetClockMs, &inApp, []() {
            Print(QStringLiteral("set-clock"));
            CDateTimeSetup::sendTimeUpdateToMixer();
        });
    if (inOptions.mTimeRequestMs >= 0)
        QTimer::singleShot(inOptions.mTimeRequestMs, &inApp, [&inSim]() {
            Print(QStringLiteral("time-request: console=0"));
            inSim.GetConsole(0).Send(NKDATest::CSimulatedClock::TimeRequest());
        });
    // With --edit-memo, EditMemo grabs by itself. With --screen-shot, TakeScreenShot grabs at the
    // shot's end. So the default grab 300 ms after the verdict happens only when neither option is
    // given.
    if (inOptions.mEditMemoMs >= 0)
        QTimer::singleShot(inOptions.mEditMemoMs, &inApp,
                           [&inApp, &inSim, &inOptions]() { EditMemo(inApp, inSim, inOptions); });
    else if (!inOptions.mGrabDir.isEmpty() && inOptions.mScreenShotMs < 0)
        QTimer::singleShot(300, &inApp, [&inOptions]() { Grab(inOptions.mGrabDir); });
    StartTimecodeOptions(inApp, inSim, inOptions.mGrabDir);
    DriveMainWindow(inApp, inOptions);
    // A plain timed quit with code 0, independent of any other quit condition. Whichever quit
    // fires first ends the run.
    if (inOptions.mQuitAfterMs >= 0)
        QTimer::singleShot(inOptions.mQuitAfterMs, &inApp, []() {
            Print(QStringLiteral("quit: requested"));
            QCoreApplication::exit(0);
        });
}

} // namespace

int main(int argc, char** argv)
{
    // Called first, before any Qt object or thread exists.
    NKDATest::ShowQtHandOffsToThreadSanitizer();
    // Parsed before anything is started, so a command-line error or --help exits without side
    // effects.
    stOptions options = ParseOptions(argc, argv);

    CConsoleSimulator sim;
    // Chosen before any console is started, so every console is plugged in as a fake USB-MIDI
    // device.
    if (options.mAlsaNames >= 0)
        sim.UseFakeAlsa(static_cast<NKDATest::CFakeUsbMidiBridge::tPortNames>(options.mAlsaNames));
    for (size_t i = 0; i < options.mConsoles.size(); ++i) {
        CSimulatedConsole& console = sim.Start(options.mConsoles[i]);
        // A muted console's replies are dropped. -1 is passed as DropReplies' count.
        if (options.mMute[i])
            console.DropReplies(-1);
        // Each console's display shows a test picture built from i+1, so the consoles' screen
        // shots differ from each other.
        console.AddService<NKDATest::CSimulatedDisplay>().SetPicture(
            NKDATest::CSimulatedDisplay::PatternPicture(static_cast<uint32_t>(i + 1)));
        console.AddService<NKDATest::CSimulatedClock>();
        // A silent card means no card service at all, so card requests to this console go
        // unanswered.
        if (!options.mCards[i].mSilent)
            console.AddService<NKDATest::CSimulatedCard>(
                CardModel(options.mCards[i], i == 0 ? options.mMemo : QString()));
        console.AddService<NKDATest::CSimulatedTransport>();
        console.AddService<NKDATest::CSimulatedFirmware>(); // firmware updater
        // Only console 0 loses its data-packet handler, so only its download stalls in the boot
        // loader.
        if (i == 0 && options.mFirmware.mCancel)
            console.SetHandler(CSimulatedConsole::VersionGroupKey(0x05), nullptr); // data packets
    }
    // Called after every console has been started, since it walks all of them.
    AddMeterStreams(sim);
    if (NKDATest::CFakeSequencerKernel* kernel = sim.GetFakeKernel()) {
        // Cards after the consoles'.
        int card = static_cast<int>(options.mConsoles.size()) + 1;
        for (const std::string& name : options.mAlsaDevices)
            kernel->PlugDevice(card++, name, {name + " MIDI 1"}, NKDATest::CFakeSequencerKernel::tDeviceSink());
        for (int console : options.mAlsaHeld) {
            // Opens the console's first raw MIDI port directly, as another program would. A
            // failure exits through Usage with status 2.
            if (!kernel->OpenRawMidi(sim.GetDeviceClient(static_cast<size_t>(console)), 0))
                Usage("--alsa-held: no such console port");
        }
    }
    for (const std::string& name : options.mForeignIn)
        sim.AddForeignSource(name);
    for (const std::string& name : options.mForeignOut)
        sim.AddForeignDestination(name);
    // Called even without --refuse-ports, so the platform's refusal setting is always set
    // explicitly.
    sim.GetPlatform().RefusePorts(options.mRefusePorts);
    // With --host-midi, the simulator is not installed, and the application uses the host's own
    // MIDI service.
    if (!options.mHostMidi)
        sim.Install();

    // Printed prompts replace the real boxes before the application exists, so even its first
    // boxes are printed.
    if (!options.mRealPrompts)
        CKDAPrompts::Install(std::make_unique<CPrintedPrompts>(options.mPromptWaitMs, options.mAnswerQuit));

    // Must run before KDAMain, since the setting has to be in place before the main window reads
    // it.
    SetHostFolder();
    // The count leaves out the nullptr pushed next. The terminator keeps the C convention that
    // argv[argc] is null.
    int appArgc = static_cast<int>(options.mAppArgs.size());
    options.mAppArgs.push_back(nullptr);
    // Declared outside the callback, so the event filter outlives it and lasts until after KDAMain
    // returns.
    std::unique_ptr<CProjectEventPrinter> printer;
    // The callback gets the application object. In it, the printer is created, the firmware boxes
    // are redirected, and the verdict and quit signals are connected.
    const int result = KDAMain(appArgc, options.mAppArgs.data(), [&](CApplication& inApp) {
        printer.reset(new CProjectEventPrinter(inApp, options));
        if (!options.mRealPrompts)
            FirmwareWindow(inApp); // firmware updater: its boxes printed
        // From here on, every project event addressed to the application is printed.
        inApp.installEventFilter(printer.get());
        // The .kup file the application holds at this point. It is printed again at quit, and
        // after each --open-after.
        Print(QStringLiteral("pending-file: ") + inApp.GetPendingFirmwareFile());
        Print(QStringLiteral("window: splash visible=") +
              QString::number(inApp.GetMainWindow()->IsSplashScreenVisible()));
        if (options.mGrabAtMs >= 0 && !options.mGrabDir.isEmpty())
            QTimer::singleShot(options.mGrabAtMs, &inApp, [&options]() { Grab(options.mGrabDir); });
        // These files reach the application before the console search has produced its verdict.
        for (const QString& path : options.mOpenBefore) {
            QFileOpenEvent open(path);
            QCoreApplication::sendEvent(&inApp, &open);
        }
        // AfterVerdict runs each time consoleSearchDone is emitted, with the number of consoles
        // found.
        QObject::connect(&inApp, &CApplication::consoleSearchDone, &inApp,
                         [&](int inFound) { AfterVerdict(inApp, sim, options, inFound); });
        // Prints the pending file, the consoles and the main window's visibility as the
        // application begins to quit.
        QObject::connect(&inApp, &QCoreApplication::aboutToQuit, &inApp, [&]() {
            Print(QStringLiteral("pending-file: ") + inApp.GetPendingFirmwareFile());
            ReportConsoles();
            Print(QStringLiteral("quit: main visible=") + QString::number(inApp.GetMainWindow()->isVisible()));
        });
    });

    // What the application sent on its way out has reached the consoles.
    sim.WaitIdle();
    // Runs after the wait, so every request the application sent on its way out has reached the
    // consoles. Each request is printed in hex, in the order the console received it.
    for (size_t i = 0; i < sim.GetCount(); ++i) {
        for (const NKDATest::tBytes& request : sim.GetConsole(i).GetRequests()) {
            QString hex;
            for (uint8_t byte : request)
                hex += QString::asprintf("%02X ", byte);
            Print(QStringLiteral("request: console=") + QString::number(i) + QStringLiteral(" ") + hex.trimmed());
        }
    }
    // Printed after the requests, so the clock frames are the last console output before the exit
    // line.
    PrintClocks(sim);
    // Both prompt handlers are removed before the simulator is uninstalled.
    CKDAPrompts::Install(nullptr);
    CProjectPrompts::Install(nullptr);
    if (!options.mHostMidi)
        sim.Uninstall();
    // The application's own exit code is printed and also returned, so the log and the process
    // status agree.
    Print(QStringLiteral("exit: ") + QString::number(result));
    return result;
}
