// Runs the real application with simulated consoles on the virtual MIDI
// service, so that every window can be seen and driven without a console.
//
//   KDAssistantSim [options] [firmware.kup]
//     --console SPEC       a console: comma-separated items out of model=1600|2400|<code>, boot,
//                          version=TEXT, name=TEXT, user=TEXT, tag=valid|invalid, mute, and for its
//                          card: projects=N (default 2), nocard (no card in it), silentcard (card
//                          requests go unanswered)
//     --foreign-in NAME    a MIDI input that is no console's (also --foreign-out NAME)
//     --refuse-ports       every MIDI port fails to open
//     --host-midi          no simulator: the host's own MIDI service, as the program uses
//     --real-prompts       show the real message boxes (default: print and answer them)
//     --prompt-wait MS     keep each printed prompt open for MS, events running
//     --answer-quit yes|no the answer to the quit question (default yes)
//     --open PATH          hand PATH to the application as the desktop does, before the search
//     --open-after PATH    the same, after the verdict
//     --unplug I@MS        unplug console I, MS after the verdict
//     --post-kind K@MS     post a project event of kind K for the first console, MS after the verdict
//     --click-quit MS      press the start-up window's "Quit" button MS after the verdict
//     --close-main MS      close the main window MS after the verdict
//     --quit-after MS      quit MS after the verdict
//     --quit-after-scans MS  quit MS after the card scan of every console in its firmware has ended
//     --quit-after-posted MS quit MS after every event of --post-kind has been handled
//     --grab DIR           save every visible window as DIR/<name>.png after the verdict
//     --grab-at MS         ... and MS after the start as well (a box that is open then, too)
//
// It prints what a person would see, one line each ("verdict:", "prompt:", "window:", ...), each
// project event that reaches the application ("project-event:", followed by the windows once it is
// handled), and ends with the application's exit code.
#include "Application.h"
#include "ConnectionManager.h"
#include "ConsoleSimulator.h"
#include "KDAMain.h"
#include "KDAPrompts.h"
#include "MainWindow.h"
#include "MidiManager.h"
#include "ProjectEvent.h"
#include "SimulatedCard.h"
#include "StartupWindow.h"

#include <QDir>
#include <QEventLoop>
#include <QFileOpenEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using NKDATest::CConsoleSimulator;
using NKDATest::CSimulatedConsole;
using NKDATest::stConsoleConfig;

namespace {

struct stTimed {
    int mWhat;
    int mAfterMs;
};

// What a console's card service answers.
struct stCardOptions {
    int mProjects = 2;
    bool mPresent = true;
    bool mSilent = false;
};

struct stOptions {
    std::vector<stConsoleConfig> mConsoles;
    std::vector<bool> mMute;
    std::vector<stCardOptions> mCards;
    std::vector<std::string> mForeignIn;
    std::vector<std::string> mForeignOut;
    bool mRefusePorts = false;
    bool mHostMidi = false;
    bool mRealPrompts = false;
    int mPromptWaitMs = 0;
    bool mAnswerQuit = true;
    std::vector<QString> mOpenBefore;
    std::vector<QString> mOpenAfter;
    std::vector<stTimed> mUnplug;
    std::vector<stTimed> mPostKind;
    int mClickQuitMs = -1;
    int mCloseMainMs = -1;
    int mQuitAfterMs = -1;
    int mQuitAfterScansMs = -1;
    int mQuitAfterPostedMs = -1;
    QString mGrabDir;
    int mGrabAtMs = -1;
    std::vector<char*> mAppArgs;
};

void Print(const QString& inLine)
{
    QString line = inLine;
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

[[noreturn]] void Usage(const char* inWhy)
{
    std::fprintf(stderr, "KDAssistantSim: %s (see the source's head for the options)\n", inWhy);
    std::exit(2);
}

stTimed ParseTimed(const char* inText)
{
    const char* at = std::strchr(inText, '@');
    if (at == nullptr)
        Usage("expected N@MS");
    return stTimed{std::atoi(inText), std::atoi(at + 1)};
}

void ParseConsole(const QString& inSpec, stOptions& ioOptions)
{
    stConsoleConfig config;
    bool mute = false;
    stCardOptions card;
    for (const QString& item : inSpec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        const std::string value = item.section(QLatin1Char('='), 1).toStdString();
        if (key == QLatin1String("model"))
            config.mModelCode = value == "1600" ? 6 : value == "2400" ? 7 : static_cast<uint8_t>(std::atoi(value.c_str()));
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
        else
            Usage("unknown console item");
    }
    ioOptions.mConsoles.push_back(config);
    ioOptions.mMute.push_back(mute);
    ioOptions.mCards.push_back(card);
}

stOptions ParseOptions(int inArgc, char** inArgv)
{
    stOptions options;
    options.mAppArgs.push_back(inArgv[0]);
    for (int i = 1; i < inArgc; ++i) {
        const std::string arg = inArgv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= inArgc)
                Usage("missing value");
            return inArgv[++i];
        };
        if (arg == "--console")
            ParseConsole(QString::fromUtf8(next()), options);
        else if (arg == "--foreign-in")
            options.mForeignIn.push_back(next());
        else if (arg == "--foreign-out")
            options.mForeignOut.push_back(next());
        else if (arg == "--refuse-ports")
            options.mRefusePorts = true;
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
        else if (arg == "--grab")
            options.mGrabDir = QString::fromUtf8(next());
        else if (arg == "--grab-at")
            options.mGrabAtMs = std::atoi(next());
        else if (arg.rfind("--", 0) == 0)
            Usage("unknown option");
        else
            options.mAppArgs.push_back(inArgv[i]); // the program's own command line
    }
    return options;
}

// Prints each box and answers it as a person would, after an optional wait
// during which events go on being handled (as in a modal box).
class CPrintedPrompts : public CKDAPrompts
{
public:
    CPrintedPrompts(int inWaitMs, bool inAnswerQuit)
        : mWaitMs(inWaitMs)
        , mAnswerQuit(inAnswerQuit)
    {
    }

    void Inform(QWidget* inParent, const QString& inTitle, const QString& inText, bool inRichText) override
    {
        Show(QStringLiteral("information"), inParent, inTitle, inText, inRichText);
    }
    int CriticalQuit(QWidget* inParent, const QString& inTitle, const QString& inText) override
    {
        Show(QStringLiteral("critical"), inParent, inTitle, inText, true);
        return 0;
    }
    bool AskYesNo(QWidget* inParent, const QString& inTitle, const QString& inText) override
    {
        Show(QStringLiteral("question"), inParent, inTitle, inText, false);
        return mAnswerQuit;
    }

private:
    void Show(const QString& inKind, QWidget* inParent, const QString& inTitle, const QString& inText, bool inRich)
    {
        Print(QStringLiteral("prompt: ") + inKind + QStringLiteral(" parent=") +
              (inParent != nullptr ? QStringLiteral("main") : QStringLiteral("none")) + QStringLiteral(" title=") +
              inTitle + QStringLiteral(" format=") + (inRich ? QStringLiteral("rich") : QStringLiteral("plain")) +
              QStringLiteral(" text=") + inText);
        if (mWaitMs > 0) {
            QEventLoop loop;
            QTimer::singleShot(mWaitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        Print(QStringLiteral("prompt-closed: ") + inTitle);
    }

    int mWaitMs;
    bool mAnswerQuit;
};

QString PortList(uint32_t inCount, const std::function<bool(uint32_t)>& inOpen)
{
    QStringList open;
    for (uint32_t i = 0; i < inCount; ++i) {
        if (inOpen(i))
            open << QString::number(i);
    }
    return open.join(QLatin1Char(' '));
}

void ReportWindows(CApplication& inApp)
{
    CMainWindow* main = inApp.GetMainWindow();
    Print(QStringLiteral("window: main visible=") + QString::number(main->isVisible()) +
          QStringLiteral(" current=") + QString::number(static_cast<qint64>(main->GetCurrentMixerToken())));
    CStartupWindow* startup = inApp.GetStartupWindow();
    Print(QStringLiteral("window: startup visible=") + QString::number(startup->isVisible()) +
          QStringLiteral(" advice=") + startup->GetAdvice());
    Print(QStringLiteral("window: splash visible=") + QString::number(main->IsSplashScreenVisible()));
}

void Grab(const QString& inDir)
{
    QDir().mkpath(inDir);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        QString name = widget->objectName();
        if (name.isEmpty())
            name = widget->windowTitle();
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        const QString path = inDir + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("window") : name) +
                             QStringLiteral(".png");
        if (widget->grab().save(path))
            Print(QStringLiteral("grab: ") + path);
    }
}

void ReportConsoles()
{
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
    CProjectEventPrinter(CApplication& inApp, const stOptions& inOptions)
        : mApp(inApp)
        , mQuitAfterScansMs(inOptions.mQuitAfterScansMs)
        , mQuitAfterPostedMs(inOptions.mQuitAfterPostedMs)
        , mPostsLeft(inOptions.mPostKind.size())
    {
    }

    bool eventFilter(QObject* inObject, QEvent* inEvent) override
    {
        if (inObject != &mApp)
            return false;
        if (const CProjectEvent* event = dynamic_cast<const CProjectEvent*>(inEvent)) {
            Print(QStringLiteral("project-event: kind=") + QString::number(event->GetKind()) +
                  QStringLiteral(" token=") + QString::number(static_cast<qint64>(event->GetToken())) +
                  QStringLiteral(" text=") + event->GetText());
            CApplication& app = mApp;
            QTimer::singleShot(0, &mApp, [&app]() { ReportWindows(app); });
            if (event->GetKind() == CProjectEvent::kProjectEvent_GotAllCFInfo)
                ScanEnded(event->GetToken());
            if (event->GetText() == QStringLiteral("posted") && mPostsLeft > 0 && --mPostsLeft == 0)
                PostsHandled();
        }
        return false;
    }

private:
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

    CApplication& mApp;
    int mQuitAfterScansMs;
    int mQuitAfterPostedMs;
    size_t mPostsLeft;
    std::set<tToken> mScanned;
};

// The card a simulated console holds.
NKDATest::CSimulatedCardModel CardModel(const stCardOptions& inOptions)
{
    NKDATest::CSimulatedCardModel card;
    card.mPresent = inOptions.mPresent;
    for (int i = 0; i < inOptions.mProjects; ++i) {
        if (i == 0)
            card.AddTypicalProject("Live Show");
        else
            card.AddProject("Project " + std::to_string(i + 1));
    }
    if (inOptions.mProjects > 0)
        card.mCurrentProject = "Live Show";
    return card;
}

void AfterVerdict(CApplication& inApp, CConsoleSimulator& inSim, const stOptions& inOptions, int inFound)
{
    Print(QStringLiteral("verdict: consoles=") + QString::number(inFound));
    ReportConsoles();
    CMidiManager* midi = CMidiManager::Instance();
    Print(QStringLiteral("ports: inputs-open=") +
          PortList(midi->GetInputDeviceNum(), [midi](uint32_t i) { return midi->GetInDeviceOpened(i); }) +
          QStringLiteral(" outputs-open=") +
          PortList(midi->GetOutputDeviceNum(),
                   [midi](uint32_t i) { return midi->GetProducer(static_cast<int>(i)) != nullptr; }));
    Print(QStringLiteral("firmware-window-file: ") + inApp.GetMainWindow()->GetKUPFileOnFirmwareWidget());
    ReportWindows(inApp);

    CMainWindow* main = inApp.GetMainWindow();
    for (const QString& path : inOptions.mOpenAfter) {
        QFileOpenEvent open(path);
        QCoreApplication::sendEvent(&inApp, &open);
        QTimer::singleShot(50, &inApp, [&inApp, main]() {
            Print(QStringLiteral("pending-file: ") + inApp.GetPendingFirmwareFile());
            Print(QStringLiteral("firmware-window-file: ") + main->GetKUPFileOnFirmwareWidget());
        });
    }
    for (const stTimed& unplug : inOptions.mUnplug) {
        QTimer::singleShot(unplug.mAfterMs, &inApp, [&inSim, unplug]() {
            Print(QStringLiteral("unplug: console=") + QString::number(unplug.mWhat));
            inSim.GetConsole(static_cast<size_t>(unplug.mWhat)).Disconnect();
        });
    }
    for (const stTimed& post : inOptions.mPostKind) {
        QTimer::singleShot(post.mAfterMs, &inApp, [&inApp, post]() {
            const std::vector<tToken> tokens = CConnectionManager::Instance().GetMixerTokens();
            const tToken token = tokens.empty() ? kNoToken : tokens.front();
            Print(QStringLiteral("post: kind=") + QString::number(post.mWhat));
            CProjectEvent::Post(&inApp, QStringLiteral("posted"), post.mWhat, 0, token);
        });
    }
    if (inOptions.mClickQuitMs >= 0) {
        QTimer::singleShot(inOptions.mClickQuitMs, &inApp, [&inApp]() {
            Print(QStringLiteral("click: Quit"));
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
    if (!inOptions.mGrabDir.isEmpty())
        QTimer::singleShot(300, &inApp, [&inOptions]() { Grab(inOptions.mGrabDir); });
    if (inOptions.mQuitAfterMs >= 0)
        QTimer::singleShot(inOptions.mQuitAfterMs, &inApp, []() {
            Print(QStringLiteral("quit: requested"));
            QCoreApplication::exit(0);
        });
}

} // namespace

int main(int argc, char** argv)
{
    stOptions options = ParseOptions(argc, argv);

    CConsoleSimulator sim;
    for (size_t i = 0; i < options.mConsoles.size(); ++i) {
        CSimulatedConsole& console = sim.Start(options.mConsoles[i]);
        if (options.mMute[i])
            console.DropReplies(-1);
        if (!options.mCards[i].mSilent)
            console.AddService<NKDATest::CSimulatedCard>(CardModel(options.mCards[i]));
    }
    for (const std::string& name : options.mForeignIn)
        sim.AddForeignSource(name);
    for (const std::string& name : options.mForeignOut)
        sim.AddForeignDestination(name);
    sim.GetPlatform().RefusePorts(options.mRefusePorts);
    if (!options.mHostMidi)
        sim.Install();

    if (!options.mRealPrompts)
        CKDAPrompts::Install(std::make_unique<CPrintedPrompts>(options.mPromptWaitMs, options.mAnswerQuit));

    int appArgc = static_cast<int>(options.mAppArgs.size());
    options.mAppArgs.push_back(nullptr);
    std::unique_ptr<CProjectEventPrinter> printer;
    const int result = KDAMain(appArgc, options.mAppArgs.data(), [&](CApplication& inApp) {
        printer.reset(new CProjectEventPrinter(inApp, options));
        inApp.installEventFilter(printer.get());
        Print(QStringLiteral("pending-file: ") + inApp.GetPendingFirmwareFile());
        Print(QStringLiteral("window: splash visible=") + QString::number(inApp.GetMainWindow()->IsSplashScreenVisible()));
        if (options.mGrabAtMs >= 0 && !options.mGrabDir.isEmpty())
            QTimer::singleShot(options.mGrabAtMs, &inApp, [&options]() { Grab(options.mGrabDir); });
        for (const QString& path : options.mOpenBefore) {
            QFileOpenEvent open(path);
            QCoreApplication::sendEvent(&inApp, &open);
        }
        QObject::connect(&inApp, &CApplication::consoleSearchDone, &inApp,
                         [&](int inFound) { AfterVerdict(inApp, sim, options, inFound); });
        QObject::connect(&inApp, &QCoreApplication::aboutToQuit, &inApp, [&]() {
            Print(QStringLiteral("pending-file: ") + inApp.GetPendingFirmwareFile());
            ReportConsoles();
            Print(QStringLiteral("quit: main visible=") + QString::number(inApp.GetMainWindow()->isVisible()));
        });
    });

    for (size_t i = 0; i < sim.GetCount(); ++i) {
        for (const NKDATest::tBytes& request : sim.GetConsole(i).GetRequests()) {
            QString hex;
            for (uint8_t byte : request)
                hex += QString::asprintf("%02X ", byte);
            Print(QStringLiteral("request: console=") + QString::number(i) + QStringLiteral(" ") + hex.trimmed());
        }
    }
    CKDAPrompts::Install(nullptr);
    if (!options.mHostMidi)
        sim.Uninstall();
    Print(QStringLiteral("exit: ") + QString::number(result));
    return result;
}
