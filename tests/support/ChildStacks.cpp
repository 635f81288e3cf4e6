/*
 * Waits for a child process and, if it is still running when the wait runs out, attaches gdb to it
 * to record every thread's backtrace, then kills it and returns a report naming the program, its
 * pid and the wait. An empty string means the child ended in time. Stacks runs gdb in batch mode
 * with a bounded wait and turns each failure into a one-line reason, taking gdb's complaint from
 * its last line of stderr.
 */
#include "ChildStacks.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace NKDATest {

namespace {

// Reading the symbols of a big program built for debugging takes gdb
// seconds, more on a loaded machine; the test's own time is 120 s.
const int kGdbWaitMs = 20000;

// gdb's last line of complaint, such as "ptrace: Operation not permitted.".
std::string LastLine(const QByteArray& inText)
{
    // Trimming first drops trailing newlines, so the last element is gdb's final line of text.
    const QList<QByteArray> lines = inText.trimmed().split('\n');
    return lines.isEmpty() || lines.last().isEmpty() ? std::string("it said nothing")
                                                     : lines.last().trimmed().toStdString();
}

std::string Stacks(qint64 inPid)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return "no stacks: gdb is not installed";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Never ask the network for symbols.
    environment.remove(QStringLiteral("DEBUGINFOD_URLS"));
    process.setProcessEnvironment(environment);
    // -batch quits after the two commands and -nx skips gdb's init files; with pagination off,
    // long output is not held waiting for a key.
    process.start(gdb, {QStringLiteral("-p"), QString::number(inPid), QStringLiteral("-batch"), QStringLiteral("-nx"),
                        QStringLiteral("-ex"), QStringLiteral("set pagination off"), QStringLiteral("-ex"),
                        QStringLiteral("thread apply all bt")});
    if (!process.waitForStarted(kGdbWaitMs))
        return "no stacks: gdb did not start";
    if (!process.waitForFinished(kGdbWaitMs)) {
        // On a timeout gdb is killed and reaped, and whatever it printed so far goes into the
        // report.
        process.kill();
        process.waitForFinished();
        return "gdb gave no answer in " + std::to_string(kGdbWaitMs) + " ms; it had said:\n" +
               process.readAllStandardOutput().toStdString();
    }
    const QByteArray said = process.readAllStandardOutput();
    // A "Thread " heading, at the start or on any line, is taken to mean gdb attached.
    if (!said.contains("\nThread ") && !said.startsWith("Thread "))
        return "no stacks: gdb could not attach: " + LastLine(process.readAllStandardError());
    return "the stacks of its threads:\n" + said.toStdString();
}

} // namespace

std::string WaitOrKillWithStacks(QProcess& ioChild, int inWaitMs)
{
    // waitForFinished also returns false for a child that is not running, so the state check keeps
    // a child that has already ended from being reported.
    if (ioChild.waitForFinished(inWaitMs) || ioChild.state() == QProcess::NotRunning)
        return std::string();
    const qint64 pid = ioChild.processId();
    std::string report = QFileInfo(ioChild.program()).fileName().toStdString() + " (pid " + std::to_string(pid) +
                         ") did not end in " + std::to_string(inWaitMs) + " ms and was killed; ";
    report += pid > 0 ? Stacks(pid) : std::string("no stacks: it has no process yet");
    // The stacks are taken before the kill, since gdb cannot attach to a dead process.
    ioChild.kill();
    ioChild.waitForFinished();
    return report;
}

} // namespace NKDATest
