// Quitting the real application while a backup runs: the backup ends as
// its Cancel would before the console link goes.
#include "ChildStacks.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The first line from inFrom on that the pattern matches; -1 when none.
int Find(const QStringList& inLines, const QRegularExpression& inPattern, int inFrom = 0)
{
    for (int i = std::max(inFrom, 0); i < inLines.size(); ++i) {
        if (inPattern.match(inLines[i]).hasMatch())
            return i;
    }
    return -1;
}

TEST(QuitDuringBackup, TheConsoleIsToldAndItsCardReleased)
{
    QTemporaryDir config;
    QTemporaryDir folder;
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(folder.isValid());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KDA_SIM_PATH), {QStringLiteral("--console"), QStringLiteral("model=1600,projects=2"),
                                                 QStringLiteral("--quit-during-backup"), folder.path()});
    const std::string hung = NKDATest::WaitOrKillWithStacks(process, 60000);
    ASSERT_TRUE(hung.empty()) << hung;
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_TRUE(lines.contains(QStringLiteral("quit: requested during backup"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("exit: 0")));

    // The card requests in order: exclusive access taken (refused as busy),
    // then the code 11 "Abort" and the release.
    const QRegularExpression take(QStringLiteral("^request: console=0 F0 7D 7F 21 00 14 01 "));
    const QRegularExpression abort(
        QStringLiteral("^request: console=0 F0 7D 7F 21 00 53 [0-9A-F]{2} 00 0B 05 41 62 6F 72 74 00 "));
    const QRegularExpression release(QStringLiteral("^request: console=0 F0 7D 7F 21 00 14 00 "));
    const int taken = Find(lines, take);
    ASSERT_GE(taken, 0);
    const int aborted = Find(lines, abort, taken);
    EXPECT_GT(aborted, taken);
    EXPECT_GT(Find(lines, release, taken), aborted);
    // No archive, finished or not.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
