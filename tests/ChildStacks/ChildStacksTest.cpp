// A child program that does not end in its time is killed, and the test is
// told where each of its threads stood; one that ends in time is left alone.
#include "ChildStacks.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kStuckChild = QStringLiteral(KDA_STUCK_CHILD_PATH);

// Started, and waited for until every thread of it waits for ever.
bool StartStuck(QProcess& ioChild)
{
    ioChild.start(kStuckChild, QStringList());
    QByteArray said;
    // The limit only stops a child that never says it.
    while (!said.contains("ready\n") && ioChild.waitForReadyRead(60000))
        said += ioChild.readAllStandardOutput();
    return said.contains("ready\n");
}

int Matches(const std::string& inText, const QString& inPattern)
{
    const QRegularExpression pattern(inPattern, QRegularExpression::MultilineOption);
    int count = 0;
    for (auto match = pattern.globalMatch(QString::fromStdString(inText)); match.hasNext(); match.next())
        ++count;
    return count;
}

std::string Head(qint64 inPid)
{
    return "StuckChild (pid " + std::to_string(inPid) + ") did not end in 100 ms and was killed; ";
}

TEST(ChildStacks, AChildThatDoesNotEndInItsTimeIsKilledWithEveryThreadsStackTold)
{
    QProcess child;
    ASSERT_TRUE(StartStuck(child));
    const qint64 pid = child.processId();
    const int threads =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    ASSERT_GE(threads, 3);

    const std::string report = NKDATest::WaitOrKillWithStacks(child, 100);
    EXPECT_EQ(QProcess::NotRunning, child.state());
    EXPECT_EQ(QProcess::CrashExit, child.exitStatus());
    ASSERT_EQ(0u, report.rfind(Head(pid) + "the stacks of its threads:\n", 0)) << report;
    // A header line for each thread, and each of the three stands in the
    // function it waits in.
    EXPECT_EQ(threads, Matches(report, QStringLiteral("^Thread \\d+ \\(.*\\):$"))) << report;
    EXPECT_EQ(3, Matches(report, QStringLiteral("^#\\d+ +(0x[0-9a-f]+ in )?StuckChildWaitsForever ?\\("))) << report;
}

TEST(ChildStacks, WithoutGdbTheChildIsKilledAndOneLineSaysWhy)
{
    QProcess child;
    ASSERT_TRUE(StartStuck(child));
    const qint64 pid = child.processId();
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    const std::string report = NKDATest::WaitOrKillWithStacks(child, 100);
    qputenv("PATH", path);
    EXPECT_EQ(Head(pid) + "no stacks: gdb is not installed", report);
    EXPECT_EQ(QProcess::NotRunning, child.state());
    EXPECT_EQ(QProcess::CrashExit, child.exitStatus());
}

TEST(ChildStacks, AChildThatEndsInItsTimeGivesNoReport)
{
    QProcess child;
    child.start(kStuckChild, {QStringLiteral("end")});
    // Long: the child ends by itself, however loaded the machine.
    EXPECT_EQ("", NKDATest::WaitOrKillWithStacks(child, 60000));
    EXPECT_EQ(QProcess::NormalExit, child.exitStatus());
    EXPECT_EQ(0, child.exitCode());
}

} // namespace
