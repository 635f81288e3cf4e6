// The application's metering switch around a backup, in the real program
// with simulated consoles (KDAssistantSim).
#include "ChildStacks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kMeterOn = QStringLiteral("F0 7D 7F 21 01 19 01 3A F7");
const QString kMeterOff = QStringLiteral("F0 7D 7F 21 01 19 00 3B F7");

// The requests console inConsole received, in order, as the program prints
// them at its end.
QStringList Requests(const QStringList& inLines, int inConsole)
{
    const QString prefix = QStringLiteral("request: console=") + QString::number(inConsole) + QLatin1Char(' ');
    QStringList requests;
    for (const QString& line : inLines) {
        if (line.startsWith(prefix))
            requests << line.mid(prefix.size());
    }
    return requests;
}

TEST(MeteringAroundBackupTest, BackupSwitchesAShownBridgesConsoleOffAndOnAgain)
{
    QTemporaryDir config;
    QTemporaryDir folder;
    ASSERT_TRUE(config.isValid() && folder.isValid());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // This run checks the frames the consoles receive. Its OpenGL driver's
    // threads can still run when the program ends, and the leak checker's
    // tracer then crashes now and then and turns exit code 0 into 1; leaks
    // are checked by the in-process bridge tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(env);
    // Console 0's bridge is shown, console 1's is not.
    process.start(QStringLiteral(KDA_SIM_PATH),
                  {QStringLiteral("--console"), QStringLiteral("model=1600"), QStringLiteral("--console"),
                   QStringLiteral("model=2400"), QStringLiteral("--meters"), QStringLiteral("30"),
                   QStringLiteral("--show-bridge"), QStringLiteral("0@0"), QStringLiteral("--backup-to"),
                   folder.path() + QStringLiteral("@300")});
    const std::string hung = NKDATest::WaitOrKillWithStacks(process, 60000);
    EXPECT_TRUE(hung.empty()) << hung;
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const std::string dump = (lines.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr ---\n") +
                              QString::fromUtf8(process.readAllStandardError()))
                                 .toStdString();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << dump;
    ASSERT_EQ(process.exitCode(), 0) << dump;
    ASSERT_TRUE(lines.contains(QStringLiteral("backup: done"))) << dump;
    EXPECT_TRUE(QFileInfo::exists(folder.path() + QStringLiteral("/Live Show.kob"))) << dump;

    // Console 0: on with its bridge, off for the backup (before its first
    // storage request), on again after the last, off when the bridge hides
    // at quit.
    const QStringList first = Requests(lines, 0);
    QStringList metering;
    int firstStorage = -1, lastTransfer = -1;
    const int off = first.indexOf(kMeterOff);
    for (int i = 0; i < first.size(); ++i) {
        if (first[i] == kMeterOn || first[i] == kMeterOff)
            metering << first[i];
        if (first[i].startsWith(QStringLiteral("F0 7D 7F 21 00 ")) && firstStorage < 0 && off >= 0 && i > off)
            firstStorage = i;
        // File requests and their acknowledgements.
        if (first[i].startsWith(QStringLiteral("F0 7D 7F 21 00 11 ")) ||
            first[i].startsWith(QStringLiteral("F0 7D 7F 21 00 53 ")))
            lastTransfer = i;
    }
    EXPECT_EQ(metering, (QStringList{kMeterOn, kMeterOff, kMeterOn, kMeterOff})) << dump;
    ASSERT_GE(off, 0) << dump;
    EXPECT_EQ(firstStorage, off + 1) << dump; // the exclusive-access request follows at once
    EXPECT_GT(first.indexOf(kMeterOn, off), lastTransfer) << dump;
    // Console 1 has no bridge shown: the backup leaves its metering alone.
    EXPECT_EQ(Requests(lines, 1).filter(QStringLiteral(" 21 01 19 ")), (QStringList{kMeterOn, kMeterOff})) << dump;
}

} // namespace
