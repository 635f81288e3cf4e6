// The main window end to end: the program runs with simulated consoles
// (KDAssistantSim), its buttons and menu commands are pressed after the
// verdict, and what a person would see is checked.
#include "ChildStacks.h"
#include "KDASettings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh mConfig, so settings one run writes never reach another test, and the
// quit test can seed its own settings file before the program starts.
class MainWindowSimTest : public ::testing::Test
{
protected:
    // Runs KDA_SIM_PATH with XDG_CONFIG_HOME pointed at mConfig and waits up to 60 s; a non-empty
    // text from WaitOrKillWithStacks fails the test and shows that text. The exit code becomes -1
    // when the process did not end normally, so a crash or kill never counts as 0. Standard output
    // is split into lines, with empty lines dropped.
    QStringList Run(const QStringList& inArgs, int* outExitCode = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mConfig.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KDA_SIM_PATH), inArgs);
        const std::string hung = NKDATest::WaitOrKillWithStacks(process, 60000);
        EXPECT_TRUE(hung.empty()) << hung;
        if (outExitCode != nullptr)
            *outExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Keeps the lines that start with inPrefix, in their original order; the result is empty when
    // none match.
    static QStringList With(const QStringList& inLines, const QString& inPrefix)
    {
        QStringList found;
        for (const QString& line : inLines) {
            if (line.startsWith(inPrefix))
                found << line;
        }
        return found;
    }

    QTemporaryDir mConfig;
};

// The first console is model 1600 with user Stage, which is why the screen shot caption below
// names "KX-1600: Stage".
const QStringList kTwoConsoles{QStringLiteral("--console"), QStringLiteral("model=1600,user=Stage"),
                               QStringLiteral("--console"), QStringLiteral("model=2400,user=FOH")};

TEST_F(MainWindowSimTest, EveryButtonAndMenuCommandCanBePressed)
{
    const QStringList commands{
        "Backup",      "Restore",     "Backup All",         "Rename",         "Delete",         "Edit Project Memo",
        "About",       "Main Window", "Timecode/Transport", "Meter Bridge:0", "Meter Bridge:1", "Firmware Update",
        "Screen shot", "Preferences"};
    QStringList args = kTwoConsoles;
    // Presses are spaced 50 ms apart from 600 ms. With 14 commands the last press lands at 1250,
    // the loop leaves at at 1300, and the program quits at 1500.
    int at = 600;
    for (const QString& command : commands) {
        args << QStringLiteral("--press") << command + QLatin1Char('@') + QString::number(at);
        at += 50;
    }
    args << QStringLiteral("--quit-after") << QString::number(at + 200);
    int exitCode = -1;
    const QStringList lines = Run(args, &exitCode);
    const std::string dump = lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(0, exitCode) << dump;
    // Each command must log exactly one "press: " line, and none may log "press-missing: ".
    EXPECT_EQ(commands.size(), With(lines, QStringLiteral("press: ")).size()) << dump;
    EXPECT_TRUE(With(lines, QStringLiteral("press-missing: ")).isEmpty()) << dump;
    EXPECT_TRUE(lines.contains(QStringLiteral("visible: About KDA"))) << dump;
    EXPECT_TRUE(lines.contains(QStringLiteral("visible: KDA: Preferences"))) << dump;
    // The screen shot's dialog is asked, here answered with a cancel.
    const QStringList dialog = With(lines, QStringLiteral("screenshot-dialog: "));
    ASSERT_EQ(1, dialog.size()) << dump;
    EXPECT_TRUE(dialog.first().startsWith(QStringLiteral("screenshot-dialog: caption=Screen shot: KX-1600: Stage ")))
        << dump;
    EXPECT_TRUE(dialog.first().contains(QStringLiteral(" filter=PNG Files (*.png) "))) << dump;
}

TEST_F(MainWindowSimTest, QuitFromTheMenuAsksAndNoKeepsTheProgramRunning)
{
    // This is the same INI file the program reads through XDG_CONFIG_HOME,
    // <config>/<company>/<app>.conf. It is written and synced before the program starts, so the
    // program sees it at launch.
    QSettings settings(mConfig.path() + QLatin1Char('/') + QString::fromLatin1(CKDASettings::kCompanyNameWithCom) +
                           QLatin1Char('/') + QString::fromLatin1(CKDASettings::kAppName) + QStringLiteral(".conf"),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("window/quitcong"), false);
    settings.sync();
    QStringList args = kTwoConsoles;
    args << QStringLiteral("--press") << QStringLiteral("Quit@500") << QStringLiteral("--answer-quit")
         << QStringLiteral("no") << QStringLiteral("--quit-after") << QStringLiteral("900");
    const QStringList lines = Run(args);
    const std::string dump = lines.join(QLatin1Char('\n')).toStdString();
    const QStringList asked = With(lines, QStringLiteral("prompt: question"));
    ASSERT_EQ(1, asked.size()) << dump;
    EXPECT_EQ(QStringLiteral("prompt: question parent=main title=KDAssistant format=plain text=Do you want to quit "
                             "KDAssistant?"),
              asked.first());
    // "No": still running until the runner quits.
    const int question = lines.indexOf(asked.first());
    EXPECT_TRUE(lines.indexOf(QStringLiteral("quit: requested")) > question) << dump;
}

} // namespace
