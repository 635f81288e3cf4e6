// The application object, end to end: the real program runs as a child
// process with simulated consoles (KDAssistantSim) and settings of its own,
// and reports what a person would see.
#include "Application.h"
#include "ChildStacks.h"
#include "KDASettings.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The result of one child run: the exit code, which is -1 until it is set and also when the child
// did not end normally; standard output split into non-empty lines; and standard error kept whole.
// The tests match the program's report lines against these helpers.
struct stRun {
    int mExitCode = -1;
    QStringList mLines;
    QString mErrors;

    // Returns every line that starts with the prefix, in output order, or an empty list. First
    // builds on it, and the tests count and index its result.
    QStringList With(const QString& inPrefix) const
    {
        QStringList found;
        for (const QString& line : mLines) {
            if (line.startsWith(inPrefix))
                found << line;
        }
        return found;
    }
    // The first line with the prefix, without the prefix.
    QString First(const QString& inPrefix) const
    {
        const QStringList found = With(inPrefix);
        return found.isEmpty() ? QStringLiteral("<none>") : found.first().mid(inPrefix.size());
    }
    // An exact whole-line match, unlike the prefix helpers.
    bool Has(const QString& inLine) const { return mLines.contains(inLine); }
    // The first line with the prefix after the line given, or "<none>".
    QString After(const QString& inLine, const QString& inPrefix) const
    {
        // The search starts just past the given line. If that line is missing, indexOf gives -1,
        // so i starts at 0, the i > 0 test ends the loop at once, and the search never starts from
        // the top. A match is returned whole, prefix included, unlike First.
        for (int i = mLines.indexOf(inLine) + 1; i > 0 && i < mLines.size(); ++i) {
            if (mLines[i].startsWith(inPrefix))
                return mLines[i];
        }
        return QStringLiteral("<none>");
    }
};

// Each test gets its own temporary configuration folder, which is removed when the test ends.
// Settings written there stay across every Run within one test, so loops over cases clear them
// first.
class ApplicationTest : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp skips the test body.
    void SetUp() override { ASSERT_TRUE(mConfig.isValid()); }

    // The program's settings file in the child's configuration folder.
    QSettings Settings() const
    {
        // Builds the same path the child uses under XDG_CONFIG_HOME: the folder, the company name,
        // then the app name with ".conf", in INI format. Each call opens a fresh object, so it
        // reads what the child wrote last. Settings().clear() on a temporary takes effect because
        // QSettings writes pending changes when it is destroyed.
        return QSettings(mConfig.path() + QLatin1Char('/') + QString::fromLatin1(CKDASettings::kCompanyNameWithCom) +
                             QLatin1Char('/') + QString::fromLatin1(CKDASettings::kAppName) + QStringLiteral(".conf"),
                         QSettings::IniFormat);
    }

    // Starts the simulator with the given arguments and collects its output. Its environment is
    // read at the time of the call, so a PATH change made before Run reaches the child.
    stRun Run(const QStringList& inArgs)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the configuration home is replaced, pointing the child's settings at this test's
        // folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mConfig.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KDA_SIM_PATH), inArgs);
        stRun run;
        // Waits up to 60000 ms. A non-empty result means the child hung and was killed, and it
        // carries the stack dump. The output is still collected after that, so later expectations
        // show what was printed.
        const std::string hung = NKDATest::WaitOrKillWithStacks(process, 60000);
        EXPECT_TRUE(hung.empty()) << hung;
        // A crash or a kill gives -1, so every expectation of exit code 0 fails for it.
        run.mExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // SkipEmptyParts drops blank lines and the empty piece after the final newline, so indices
        // count only printed lines.
        run.mLines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        run.mErrors = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QTemporaryDir mConfig;
};

// Failure text: the stdout lines, a separator, then stderr.
std::string Dump(const stRun& inRun)
{
    return (inRun.mLines.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr ---\n") + inRun.mErrors).toStdString();
}

const QString kAdviceCheck = QStringLiteral("Please check USB connection with mixer.");
// The expected text holds a backslash followed by n, not a line break, so the whole advice matches
// within one output line.
const QString kAdvicePorts =
    QStringLiteral("There are MIDI ports already in use on this system.\\nPlease check that the first USB-MIDI port "
                   "for the mixer is not being held by another app.");

TEST_F(ApplicationTest, WithoutConsolesTheStartupWindowExplainsAndQuitEndsTheProgram)
{
    struct stCase {
        const char* mWhat;
        QStringList mArgs;
        QString mAdvice;
        QString mPorts;
    };
    // Each case runs without consoles and differs only in which other MIDI ports exist or whether
    // they open. That decides the advice text and the "ports:" line.
    const stCase cases[] = {
        {"no MIDI ports at all", {}, kAdviceCheck, QStringLiteral("inputs-open= outputs-open=")},
        // Inputs are closed; the output producers stay open.
        {"other ports only",
         {QStringLiteral("--foreign-in"), QStringLiteral("Keys"), QStringLiteral("--foreign-out"),
          QStringLiteral("Synth")},
         kAdviceCheck,
         QStringLiteral("inputs-open= outputs-open=0")},
        {"ports that fail to open",
         {QStringLiteral("--foreign-in"), QStringLiteral("Keys"), QStringLiteral("--refuse-ports")},
         kAdvicePorts,
         QStringLiteral("inputs-open= outputs-open=")},
    };
    for (const stCase& c : cases) {
        // Clearing first makes the splash and version checks see only what this run wrote.
        Settings().clear();
        const stRun run = Run(c.mArgs + QStringList{QStringLiteral("--click-quit"), QStringLiteral("200")});
        // The trace is declared after the run, so it labels only the expectations that follow.
        SCOPED_TRACE(c.mWhat);
        EXPECT_EQ(0, run.mExitCode) << Dump(run);
        EXPECT_TRUE(run.Has(QStringLiteral("verdict: consoles=0"))) << Dump(run);
        // First drops the prefix, so "1 advice=…" means the start-up window was shown with that
        // advice.
        EXPECT_EQ(QStringLiteral("1 advice=") + c.mAdvice, run.First(QStringLiteral("window: startup visible=")));
        EXPECT_EQ(QStringLiteral("0 current=4294967295"), run.First(QStringLiteral("window: main visible=")));
        // The last splash line is the final state, whatever was shown during the search.
        EXPECT_EQ(QStringLiteral("window: splash visible=0"),
                  run.With(QStringLiteral("window: splash visible=")).last());
        EXPECT_EQ(c.mPorts, run.First(QStringLiteral("ports: ")));
        EXPECT_TRUE(run.With(QStringLiteral("prompt:")).isEmpty()) << Dump(run);
        EXPECT_TRUE(run.Has(QStringLiteral("click: Quit"))) << Dump(run);

        // "Quit" ends the program through the shutdown, without the window
        // settings; the splash setting and the version are written.
        QSettings settings = Settings();
        // The splash setting is read back with no value set beforehand, so true here was written
        // by the program itself.
        EXPECT_EQ(true, settings.value(QStringLiteral("window/splash")).toBool());
        EXPECT_DOUBLE_EQ(150.0, settings.value(QStringLiteral("app/version")).toDouble());
        // The window position is absent because "Quit" skips saving the window settings. The
        // lost-console and close tests expect the opposite.
        EXPECT_FALSE(settings.contains(QStringLiteral("window/posx")));
    }
}

TEST_F(ApplicationTest, ConsolesKeepOnlyTheirControlPortsAndTheFirstCardShowsTheMainWindow)
{
    // Two consoles with other ports placed between them. The expected port numbers show the
    // consoles' ports counted first and the other ports after.
    const stRun run = Run({QStringLiteral("--console"), QStringLiteral("model=1600"), QStringLiteral("--foreign-in"),
                           QStringLiteral("Keys"), QStringLiteral("--console"), QStringLiteral("model=2400"),
                           QStringLiteral("--foreign-out"), QStringLiteral("Synth"),
                           QStringLiteral("--quit-after-scans"), QStringLiteral("100")});
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    EXPECT_TRUE(run.Has(QStringLiteral("verdict: consoles=2"))) << Dump(run);
    // Each console has three ports each way, its control port first; the
    // other ports come after the consoles'.
    EXPECT_TRUE(run.Has(QStringLiteral("console: token=55 in=0 out=0 firmware=1"))) << Dump(run);
    // The second console's ports start at 3 because the first console's three ports occupy 0 to 2.
    EXPECT_TRUE(run.Has(QStringLiteral("console: token=58 in=3 out=3 firmware=1"))) << Dump(run);
    // Only each console's first port, 0 and 3, stays open in each direction. The other ports,
    // numbered after the consoles', are closed.
    EXPECT_EQ(QStringLiteral("inputs-open=0 3 outputs-open=0 3"), run.First(QStringLiteral("ports: ")));
    // Consoles in their firmware: hidden until the first console's card is
    // read, then shown with that console as the current one.
    EXPECT_EQ(QStringLiteral("0 current=4294967295"), run.First(QStringLiteral("window: main visible=")));
    // The main window must report visible with console 55 as current somewhere after console 55's
    // card event. The earlier hidden line is checked just above.
    EXPECT_EQ(QStringLiteral("window: main visible=1 current=55"),
              run.After(QStringLiteral("project-event: kind=11 token=55 text=GotAllCFInfo"),
                        QStringLiteral("window: main visible=")))
        << Dump(run);
    EXPECT_TRUE(run.Has(QStringLiteral("project-event: kind=11 token=58 text=GotAllCFInfo"))) << Dump(run);
    EXPECT_EQ(QStringLiteral("0 advice=") + kAdviceCheck, run.First(QStringLiteral("window: startup visible=")));
    EXPECT_TRUE(run.With(QStringLiteral("prompt:")).isEmpty()) << Dump(run);
    // Both searches reached both consoles' control ports, and so did the
    // card scan, once.
    for (const QString& console : {QStringLiteral("0"), QStringLiteral("1")}) {
        // The prefix has no trailing space, so "console=1" would also match a console 10. With two
        // consoles that cannot happen.
        int searches = 0;
        int presence = 0;
        for (const QString& line : run.With(QStringLiteral("request: console=") + console)) {
            // One count is taken per pattern: requests containing the search pattern, and requests
            // ending with the card-scan request.
            searches += line.contains(QStringLiteral(" F0 7D 7F 20 00 7F ")) ? 1 : 0;
            presence += line.endsWith(QStringLiteral(" F0 7D 7F 21 00 02 00 21 F7")) ? 1 : 0;
        }
        EXPECT_EQ(2, searches) << "console " << console.toStdString();
        EXPECT_EQ(1, presence) << "console " << console.toStdString();
    }
}

// Over ALSA a subscription for writing keeps a device's output open against
// every other program: after the search only the consoles' control ports
// keep theirs. A console's port that another program holds fails to open,
// and the start-up window says so.
TEST_F(ApplicationTest, OverAlsaOnlyControlPortsStayOpenForWritingAndAHeldPortIsExplained)
{
    // A single console plus one other device, over ALSA with numbered ports.
    const stRun found = Run({QStringLiteral("--alsa"), QStringLiteral("numbered"), QStringLiteral("--console"),
                             QStringLiteral("model=1600"), QStringLiteral("--alsa-device"), QStringLiteral("Synth"),
                             QStringLiteral("--quit-after-scans"), QStringLiteral("100")});
    EXPECT_EQ(0, found.mExitCode) << Dump(found);
    EXPECT_TRUE(found.Has(QStringLiteral("verdict: consoles=1"))) << Dump(found);
    // Midi Through, the console's three ports, the synthesizer.
    EXPECT_EQ(QStringLiteral("inputs-open=1 outputs-open=1"), found.First(QStringLiteral("ports: ")));
    // At the ALSA level, exactly one output subscription is left open.
    EXPECT_EQ(QStringLiteral("20:0"), found.First(QStringLiteral("alsa: outputs-open="))) << Dump(found);

    // Here a port is held by another program. The console then is not counted, and the start-up
    // window gives the port advice instead of the connection advice.
    const stRun held = Run({QStringLiteral("--alsa"), QStringLiteral("numbered"), QStringLiteral("--console"),
                            QStringLiteral("model=1600"), QStringLiteral("--alsa-held"), QStringLiteral("0"),
                            QStringLiteral("--click-quit"), QStringLiteral("200")});
    EXPECT_EQ(0, held.mExitCode) << Dump(held);
    EXPECT_TRUE(held.Has(QStringLiteral("verdict: consoles=0"))) << Dump(held);
    EXPECT_EQ(QStringLiteral("1 advice=") + kAdvicePorts, held.First(QStringLiteral("window: startup visible=")))
        << Dump(held);
}

// The program gets a session bus address that fails at once (TestMain).
// Without one the D-Bus library forks a launcher as the main window is
// built; under AddressSanitizer that fork now and then left its child stuck
// before exec and the program waiting for it, silent, for ever. A stand-in
// launcher first in the search path tells whether it was asked.
TEST_F(ApplicationTest, AsksNoSessionBusLauncher)
{
    if (QFileInfo::exists(QStringLiteral("/usr/bin/dbus-launch")))
        GTEST_SKIP() << "the installed launcher would be asked before the stand-in";
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString asked = bin.filePath(QStringLiteral("asked"));
    QFile launcher(bin.filePath(QStringLiteral("dbus-launch")));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\necho \"$@\" >> '" + asked.toUtf8() + "'\nexit 1\n");
    launcher.close();
    ASSERT_TRUE(launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    const stRun run = Run({QStringLiteral("--click-quit"), QStringLiteral("200")});
    // Restored right after Run. Run contains only EXPECT checks, so this line is always reached,
    // and later tests in this process see the old PATH.
    qputenv("PATH", path);
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    QFile said(asked);
    // If the file exists, the message shows the arguments the launcher was given.
    EXPECT_FALSE(said.exists()) << "asked: " << (said.open(QIODevice::ReadOnly) ? said.readAll().toStdString() : "");
}

// Anyone can find how to drive it without reading its source; an unknown
// option points there.
TEST_F(ApplicationTest, HelpListsTheOptionsAndAnUnknownOneIsRefused)
{
    const stRun help = Run({QStringLiteral("--help")});
    EXPECT_EQ(0, help.mExitCode) << Dump(help);
    // value(0) gives an empty string rather than failing when there is no output.
    EXPECT_EQ(QStringLiteral("usage:"), help.mLines.value(0)) << Dump(help);
    // Each option must appear exactly once, indented four spaces, as the help text prints it.
    for (const char* option : {"--console SPEC", "--grab DIR", "--restore PATH@MS", "--host-memo NAME@MS"})
        EXPECT_EQ(1, help.With(QStringLiteral("    ") + QLatin1String(option)).size()) << option;
    // No "verdict:" line means the program did not go on to search for consoles.
    EXPECT_TRUE(help.With(QStringLiteral("verdict:")).isEmpty()) << "the program ran";

    const stRun unknown = Run({QStringLiteral("--no-such-option")});
    // An unknown option ends with exit code 2 and a pointer to --help on stderr.
    EXPECT_EQ(2, unknown.mExitCode) << Dump(unknown);
    EXPECT_TRUE(unknown.mErrors.contains(QStringLiteral("--help lists the options"))) << Dump(unknown);
}

TEST_F(ApplicationTest, ConsoleInItsBootLoaderShowsTheMainWindowAtOnceAndBecomesCurrentOnlyByChoice)
{
    const stRun run = Run({QStringLiteral("--console"), QStringLiteral("boot"), QStringLiteral("--console"),
                           QStringLiteral("model=2400"), QStringLiteral("--quit-after-scans"), QStringLiteral("100")});
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    EXPECT_TRUE(run.Has(QStringLiteral("console: token=55 in=0 out=0 firmware=0"))) << Dump(run);
    const QStringList main = run.With(QStringLiteral("window: main visible="));
    // Exactly two main-window reports are expected: one at the verdict, and one after the second
    // console's card.
    ASSERT_EQ(2, main.size()) << Dump(run);
    // This is the same "current" value the no-console test sees at start. The boot-loader console
    // shows the window without becoming current.
    EXPECT_EQ(QStringLiteral("window: main visible=1 current=4294967295"), main[0]);
    // The second console's card is not the first console's.
    EXPECT_TRUE(run.Has(QStringLiteral("project-event: kind=11 token=58 text=GotAllCFInfo"))) << Dump(run);
    // The second console's card does not make it current either, because only the first console's
    // card does that.
    EXPECT_EQ(QStringLiteral("window: main visible=1 current=4294967295"), main[1]);
    // The boot loader's card is not read.
    EXPECT_TRUE(run.With(QStringLiteral("project-event: kind=11 token=55")).isEmpty()) << Dump(run);
}

TEST_F(ApplicationTest, ACardThatIsMissingOrSilentStillShowsTheMainWindow)
{
    struct stCase {
        const char* mWhat;
        QString mConsole;
        QString mText;
    };
    // A missing card still ends the scan with GotAllCFInfo. A silent one ends it with "Error out"
    // after three unanswered requests.
    const stCase cases[] = {
        {"no card in the console", QStringLiteral("model=1600,nocard"), QStringLiteral("GotAllCFInfo")},
        // Asked three times, each with its deadline, then given up.
        {"a console that never answers card requests", QStringLiteral("model=1600,silentcard"),
         QStringLiteral("Error out")},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const stRun run =
            Run({QStringLiteral("--console"), c.mConsole, QStringLiteral("--quit-after-scans"), QStringLiteral("100")});
        EXPECT_EQ(0, run.mExitCode) << Dump(run);
        const QString scanEnd = QStringLiteral("project-event: kind=11 token=55 text=") + c.mText;
        EXPECT_TRUE(run.Has(scanEnd)) << Dump(run);
        EXPECT_EQ(QStringLiteral("window: main visible=1 current=55"),
                  run.After(scanEnd, QStringLiteral("window: main visible=")))
            << Dump(run);
        int presence = 0;
        for (const QString& line : run.With(QStringLiteral("request: console=0")))
            presence += line.endsWith(QStringLiteral(" F0 7D 7F 21 00 02 00 21 F7")) ? 1 : 0;
        // Example: the silent card gives three card requests from the three tries. The missing
        // card gives one.
        EXPECT_EQ(c.mText == QStringLiteral("Error out") ? 3 : 1, presence) << Dump(run);
    }
}

TEST_F(ApplicationTest, WarningsComeOncePerConsoleInTokenOrderWithNamesAsPlainText)
{
    const stRun run =
        Run({QStringLiteral("--console"), QStringLiteral("model=1600,version=1.49,tag=invalid,user=<b>Left</b>"),
             QStringLiteral("--console"), QStringLiteral("model=2400,version=1.x5,tag=invalid,user=Right & Co"),
             QStringLiteral("--console"), QStringLiteral("model=2400,version=1.501,user=Fine"),
             QStringLiteral("--quit-after"), QStringLiteral("200")});
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    const QStringList prompts = run.With(QStringLiteral("prompt: "));
    // Four prompts: the firmware warning, then the tag warning, for console 0 and then for console
    // 1. The third console has version 1.501 and no bad tag, so it gives none.
    ASSERT_EQ(4, prompts.size()) << Dump(run);
    const QString link = QStringLiteral("<p>Visit <a href=\"https://www.korvid.example/support/downloads\">the "
                                        "KORVID support site</a> to download the latest firmware.");
    // Rich-text prompts escape the user name, so "<b>" becomes "&lt;b&gt;". Plain-text prompts,
    // such as the next one, keep it raw.
    EXPECT_EQ(QStringLiteral("prompt: information parent=none title=Warning format=rich text=<p>Please update "
                             "KX-1600: &lt;b&gt;Left&lt;/b&gt;'s firmware to take advantage of KDAssistant's latest "
                             "features.<p>Current version: 1.49") +
                  link,
              prompts[0]);
    EXPECT_EQ(QStringLiteral("prompt: information parent=none title=Warning format=plain text=KX-1600: <b>Left</b> "
                             "has an incomplete ID tag.\\nPlease contact KORVID support."),
              prompts[1]);
    // "1.x5" warns because its leading number is 1, which counts as 100, below the 150 that "1.50"
    // stands for.
    EXPECT_EQ(QStringLiteral("prompt: information parent=none title=Warning format=rich text=<p>Please update "
                             "KX-2400: Right &amp; Co's firmware to take advantage of KDAssistant's latest "
                             "features.<p>Current version: 1.x5") +
                  link,
              prompts[2]);
    EXPECT_EQ(QStringLiteral("prompt: information parent=none title=Warning format=plain text=KX-2400: Right & Co "
                             "has an incomplete ID tag.\\nPlease contact KORVID support."),
              prompts[3]);
    EXPECT_TRUE(run.Has(QStringLiteral("verdict: consoles=3"))) << Dump(run);
}

// Checks the static version test without running a child process.
TEST(ApplicationVersion, FirmwareOlderThanRequiredIsTheNumberLeadingTheFirstFourCharacters)
{
    struct stCase {
        const char* mVersion;
        int mModel;
        bool mWarn;
    };
    // Both models need at least 150: "1.49" warns for either model here and in the warning test
    // above. Example: "1.4b" keeps its first four characters, "1.4b", and reads the leading number
    // 1.4, so 140 is below 150 and it warns. With kMixerModel_Undefined nothing is required, so
    // nothing ever warns.
    const stCase cases[] = {
        {"1.50", kMixerModel_KX1600, false},  // equal texts
        {"1.5", kMixerModel_KX1600, false},   // 150 against 150
        {"1.501", kMixerModel_KX2400, false}, // "1.50"
        {"1.49", kMixerModel_KX2400, true},      {"2.00", kMixerModel_KX1600, false},
        {"1.x5", kMixerModel_KX1600, true},  // 1 and then no number: 100
        {"2.0b", kMixerModel_KX1600, false}, // the leading number: 200
        {"1.5 beta", kMixerModel_KX2400, false}, {"1.4b", kMixerModel_KX2400, true},
        {" 1.6", kMixerModel_KX1600, false},                                             // leading blanks skipped: 160
        {"v1.6", kMixerModel_KX1600, true},                                              // no leading number: 0
        {"N/A", kMixerModel_KX2400, true},                                               // no firmware part answered
        {"", kMixerModel_KX1600, true},          {"1.49", kMixerModel_Undefined, false}, // nothing required
        {"0.10", kMixerModel_Undefined, false},
    };
    for (const stCase& c : cases) {
        EXPECT_EQ(c.mWarn, CApplication::IsKXVersionOlderThanRequired(QString::fromLatin1(c.mVersion), c.mModel))
            << c.mVersion << " model " << c.mModel;
    }
}

// Hundredths without an exact binary form are rounded, not cut down a step.
TEST(ApplicationVersion, FirmwareVersionNumberIsRoundedToHundredths)
{
    struct stCase {
        const char* mVersion;
        int mNumber;
    };
    // The number is hundredths of the leading number. Example: 1.15 as a double is slightly below
    // 1.15, so cutting 115 hundredths down would give 114, and rounding gives 115. In the same way
    // 0.29 gives 29, not 28. "1.155" keeps "1.15", which gives 115.
    const stCase cases[] = {
        {"1.15", 115}, {"2.01", 201}, {"1.14", 114}, {"0.29", 29},   {"1.13", 113}, {"0.57", 57},
        {"1.5", 150},  {"1.50", 150}, {"1.28", 128}, {"1.29", 129},  {"2", 200},    {".07", 7},
        {"1.x5", 100}, {"v1.6", 0},   {"", 0},       {"1.155", 115}, // the first four characters only
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.mNumber, CApplication::FirmwareVersionNumber(QString::fromLatin1(c.mVersion))) << c.mVersion;
    // Neighbours stay apart.
    EXPECT_LT(CApplication::FirmwareVersionNumber(QStringLiteral("1.14")),
              CApplication::FirmwareVersionNumber(QStringLiteral("1.15")));
}

TEST(ApplicationFirmwareFile, NameMustBeLongerThanItsKupEnding)
{
    struct stCase {
        const char* mName;
        bool mValid;
    };
    // The ".kup" ending matches in any letter case and needs at least one character before it.
    // ".kup" alone, a ".bak" after it, and names without the dot fail. Spaces in the path are
    // allowed.
    const stCase cases[] = {
        {"fw1.kup", true}, {"fw2.KUP", true}, {"x.KuP", true},       {".kup", false},
        {"kup", false},    {"a.txt", false},  {"fw.kup.bak", false}, {"/path with space/v1.kup", true},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.mValid, CApplication::IsValidKUPFileName(QString::fromLatin1(c.mName))) << c.mName;
}

TEST_F(ApplicationTest, FirstFirmwareImageOfTheCommandLineIsHandedToTheFirmwareWindow)
{
    // Among the plain arguments, "a.txt" and ".kup" fail the name check, so "fw1.kup" is the first
    // image taken and "fw2.KUP" is not used.
    const stRun run = Run({QStringLiteral("--console"), QStringLiteral("model=1600"), QStringLiteral("--quit-after"),
                           QStringLiteral("100"), QStringLiteral("a.txt"), QStringLiteral(".kup"),
                           QStringLiteral("fw1.kup"), QStringLiteral("fw2.KUP")});
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    EXPECT_EQ(QStringLiteral("fw1.kup"), run.First(QStringLiteral("pending-file: ")));
    EXPECT_EQ(QStringLiteral("fw1.kup"), run.First(QStringLiteral("firmware-window-file: ")));
}

// Opened files replace the pending image. Only those opened before the verdict are handed to the
// firmware window.
TEST_F(ApplicationTest, OpenedDocumentsReplaceThePendingImageAndOnlyThoseBeforeTheVerdictReachTheWindow)
{
    const stRun run =
        Run({QStringLiteral("--console"), QStringLiteral("model=1600"), QStringLiteral("--open"),
             QStringLiteral("/a/a.kup"), QStringLiteral("--open"), QStringLiteral("/a/b.txt"), QStringLiteral("--open"),
             QStringLiteral("/a/c.kup"), QStringLiteral("--open-after"), QStringLiteral("/a/d.KUP"),
             QStringLiteral("--quit-after"), QStringLiteral("300"), QStringLiteral("fw1.kup")});
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    const QStringList handed = run.With(QStringLiteral("firmware-window-file: "));
    ASSERT_EQ(2, handed.size()) << Dump(run);
    // "/a/b.txt" is skipped, and "/a/c.kup" replaces "/a/a.kup". So both handovers carry c.kup,
    // and none carries d.KUP, which is opened after the verdict.
    EXPECT_EQ(QStringLiteral("firmware-window-file: /a/c.kup"), handed[0]);
    EXPECT_EQ(QStringLiteral("firmware-window-file: /a/c.kup"), handed[1]);
    const QStringList pending = run.With(QStringLiteral("pending-file: "));
    // "/a/d.KUP" becomes pending twice without reaching the window, which makes three pending
    // lines with fw1.kup first.
    ASSERT_EQ(3, pending.size()) << Dump(run);
    EXPECT_EQ(QStringLiteral("pending-file: fw1.kup"), pending[0]); // the command line, at construction
    EXPECT_EQ(QStringLiteral("pending-file: /a/d.KUP"), pending[1]);
    EXPECT_EQ(QStringLiteral("pending-file: /a/d.KUP"), pending[2]);
}

TEST_F(ApplicationTest, LostConsoleShowsOneBoxThenSavesTheWindowSettingsAndQuits)
{
    // The box stays open a while, events running, as a modal box does; the
    // second console goes too in that time. Quitting after the box asks
    // nothing, whatever the quit preference.
    Settings().setValue(QStringLiteral("window/quitcong"), false);
    // Console 0 goes at 200 ms and console 1 at 500 ms, inside the 1500 ms the box stays open.
    // Only one box appears, and the program quits long before the 10000 ms clock.
    const stRun run = Run({QStringLiteral("--console"), QStringLiteral("boot"), QStringLiteral("--console"),
                           QStringLiteral("boot"), QStringLiteral("--prompt-wait"), QStringLiteral("1500"),
                           QStringLiteral("--unplug"), QStringLiteral("0@200"), QStringLiteral("--unplug"),
                           QStringLiteral("1@500"), QStringLiteral("--quit-after"), QStringLiteral("10000")});
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    const QStringList prompts = run.With(QStringLiteral("prompt: "));
    ASSERT_EQ(1, prompts.size()) << Dump(run);
    EXPECT_TRUE(prompts[0].startsWith(QStringLiteral("prompt: critical parent=main title=KDAssistant format=rich")));
    // One paragraph, white space kept (as non-breaking spaces).
    QString text = prompts[0].section(QStringLiteral(" text="), 1);
    // Non-breaking spaces are turned back into plain spaces so the text compares as one ordinary
    // paragraph.
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    EXPECT_EQ(QStringLiteral("<p>KDAssistant lost communication with mixer.</p>"), text);
    EXPECT_TRUE(run.Has(QStringLiteral("unplug: console=1"))) << Dump(run);
    // No "quit: requested" line shows that the 10000 ms clock did not end the run.
    EXPECT_FALSE(run.Has(QStringLiteral("quit: requested"))) << "the program quit by itself";
    EXPECT_TRUE(run.Has(QStringLiteral("quit: main visible=0"))) << Dump(run);
    QSettings settings = Settings();
    // Both the window position and the splash setting are written, unlike a quit from the start-up
    // window.
    EXPECT_TRUE(settings.contains(QStringLiteral("window/posx")));
    EXPECT_TRUE(settings.contains(QStringLiteral("window/splash")));
}

TEST_F(ApplicationTest, CompletedFirmwareUpdateQuitsAndIgnoresTheRebootingConsole)
{
    Settings().setValue(QStringLiteral("window/quitcong"), false);
    // Kind 7 is posted at 100 ms and brings the completion box. The unplug at 400 ms falls while
    // that box waits 800 ms, and no lost-communication box follows.
    const stRun run =
        Run({QStringLiteral("--console"), QStringLiteral("boot"), QStringLiteral("--prompt-wait"),
             QStringLiteral("800"), QStringLiteral("--post-kind"), QStringLiteral("7@100"), QStringLiteral("--unplug"),
             QStringLiteral("0@400"), QStringLiteral("--quit-after"), QStringLiteral("10000")});
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    const QStringList prompts = run.With(QStringLiteral("prompt: "));
    ASSERT_EQ(1, prompts.size()) << Dump(run);
    // The only prompt must be the completion box. A second prompt would fail the size check above.
    EXPECT_EQ(QStringLiteral("prompt: information parent=main title=Firmware Update Completed format=plain "
                             "text=Completed Firmware update. Please restart KDA"),
              prompts[0]);
    EXPECT_TRUE(run.Has(QStringLiteral("unplug: console=0"))) << Dump(run);
    EXPECT_FALSE(run.Has(QStringLiteral("quit: requested")));
    EXPECT_TRUE(Settings().contains(QStringLiteral("window/posx")));
}

TEST_F(ApplicationTest, ClosingTheMainWindowAsksUnlessQuittingDirectly)
{
    struct stCase {
        const char* mWhat;
        bool mDirectQuit;
        const char* mAnswer;
        bool mQuitsByClose;
    };
    // Case by case: with direct quit set there is no prompt and the close ends the program.
    // Answering yes also ends it. Answering no keeps it running until the 1000 ms clock.
    const stCase cases[] = {
        {"direct quit", true, "no", true},
        {"asked, yes", false, "yes", true},
        {"asked, no", false, "no", false},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Settings().clear();
        Settings().setValue(QStringLiteral("window/quitcong"), c.mDirectQuit);
        QStringList args{QStringLiteral("--console"),     QStringLiteral("boot"),
                         QStringLiteral("--answer-quit"), QString::fromLatin1(c.mAnswer),
                         QStringLiteral("--close-main"),  QStringLiteral("100")};
        // Only a program that stays is ended by the clock: after a stall of
        // the event loop a quit due by then runs in the same pass as the
        // close, which has ended the loop but not that pass.
        if (!c.mQuitsByClose)
            args << QStringLiteral("--quit-after") << QStringLiteral("1000");
        // Every case exits with 0, whether the program ended by the close or by the clock.
        const stRun run = Run(args);
        EXPECT_EQ(0, run.mExitCode) << Dump(run);
        const QStringList prompts = run.With(QStringLiteral("prompt: "));
        if (c.mDirectQuit) {
            EXPECT_TRUE(prompts.isEmpty()) << Dump(run);
        } else {
            ASSERT_EQ(1, prompts.size()) << Dump(run);
            EXPECT_EQ(QStringLiteral("prompt: question parent=main title=KDAssistant format=plain text=Do you want "
                                     "to quit KDAssistant?"),
                      prompts[0]);
        }
        // "quit: requested" appears only when the program stayed and the clock ended it.
        EXPECT_EQ(!c.mQuitsByClose, run.Has(QStringLiteral("quit: requested"))) << Dump(run);
        // Written even when quitting is then refused.
        EXPECT_TRUE(Settings().contains(QStringLiteral("window/posx")));
    }
}

TEST_F(ApplicationTest, SplashFollowsItsSettingAndTheSettingIsKept)
{
    // The "on" case sets nothing after clearing, so it checks the default.
    for (const bool splash : {true, false}) {
        SCOPED_TRACE(splash ? "splash on" : "splash off");
        Settings().clear();
        // Only the "off" case writes the setting before the run.
        if (!splash)
            Settings().setValue(QStringLiteral("window/splash"), false);
        const stRun run = Run({QStringLiteral("--quit-after"), QStringLiteral("100")});
        EXPECT_EQ(0, run.mExitCode) << Dump(run);
        // Exactly two reports are expected: one while searching and one after.
        const QStringList shown = run.With(QStringLiteral("window: splash visible="));
        ASSERT_EQ(2, shown.size()) << Dump(run);
        // QString::number(true) gives "1", so this line matches "visible=1" or "visible=0".
        EXPECT_EQ(QStringLiteral("window: splash visible=") + QString::number(splash), shown[0]); // during the search
        EXPECT_EQ(QStringLiteral("window: splash visible=0"), shown[1]);                          // after it
        EXPECT_EQ(splash, Settings().value(QStringLiteral("window/splash")).toBool());
    }
}

// The console is first reported in its firmware and then, after the kind-16 event at 50 ms,
// reported again with firmware=0, still on ports 0.
TEST_F(ApplicationTest, ConsoleThatLeftItsFirmwareCountsAsInItsBootLoader)
{
    // Kind 16: the console left its firmware for its boot loader.
    const stRun run = Run({QStringLiteral("--console"), QStringLiteral("model=1600"), QStringLiteral("--post-kind"),
                           QStringLiteral("16@50"), QStringLiteral("--quit-after-posted"), QStringLiteral("0")});
    // "--quit-after-posted 0" ends the run after the posted event.
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    const QStringList consoles = run.With(QStringLiteral("console: token=55 "));
    // The same token must be reported exactly twice: once in firmware, once after leaving it.
    ASSERT_EQ(2, consoles.size()) << Dump(run);
    EXPECT_EQ(QStringLiteral("console: token=55 in=0 out=0 firmware=1"), consoles[0]);
    EXPECT_EQ(QStringLiteral("console: token=55 in=0 out=0 firmware=0"), consoles[1]);
}

TEST_F(ApplicationTest, OnTheHostsOwnMidiServiceWithoutPortsTheStartupWindowExplains)
{
    // Skipped where a real sequencer device exists, because its ports rather than the empty
    // service would decide the verdict.
    if (QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "this host has a MIDI sequencer; its ports decide the verdict";
    // The host's own MIDI service with no ports must give the same no-console verdict and
    // connection advice as the simulated case with no ports.
    const stRun run = Run({QStringLiteral("--host-midi"), QStringLiteral("--click-quit"), QStringLiteral("100")});
    EXPECT_EQ(0, run.mExitCode) << Dump(run);
    EXPECT_TRUE(run.Has(QStringLiteral("verdict: consoles=0"))) << Dump(run);
    EXPECT_EQ(QStringLiteral("1 advice=") + kAdviceCheck, run.First(QStringLiteral("window: startup visible=")));
}

} // namespace
