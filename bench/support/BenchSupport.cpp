/*
 * Sets up each benchmark program's process and reads per-thread figures from /proc/self/task.
 * RunBenchmarks prepares the environment and a QApplication before handing control to Google
 * Benchmark. ThreadCPUSeconds and FindThread read a task's stat and comm files. Percentile picks
 * one order statistic, and CHostClock collects latencies on the dispatch thread for another thread
 * to take.
 */
#include "BenchSupport.h"

#include "EventTypes.h"
#include "MIDIEventConsumer.h"
#include "PortingTime.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace NKDABench {

int RunBenchmarks(int argc, char** argv, bool inOnScreen)
{
    // Both variables must be set before the QApplication is built, since it reads them then. The
    // temporary folder lives until this function returns, so it spans every run.
    if (!inOnScreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configDir;
    if (!configDir.isValid())
        return 2;
    const QByteArray config = configDir.path().toUtf8();
    setenv("XDG_CONFIG_HOME", config.constData(), 1);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir.path());
    // This runs after QApplication, which removes the arguments it knows from argc and argv, so
    // only the rest reach the benchmark parser.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

double ThreadCPUSeconds(long inTid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(inTid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0.0;
    const QString text = QString::fromLatin1(stat.readAll());
    // The name field is in parentheses and may hold spaces, so splitting starts after the last
    // ')'. Index 0 is the state, so 11 and 12 are utime and stime in clock ticks: 300 ticks at 100
    // per second give 3.0.
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    if (fields.size() < 13)
        return 0.0;
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long FindThread(const QString& inNamePrefix)
{
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/") + tid + QStringLiteral("/comm"));
        // comm holds at most 15 characters of the name, so a prefix is matched.
        if (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll()).startsWith(inNamePrefix))
            return tid.toLong();
    }
    return -1;
}

double Percentile(std::vector<double> inValues, double inFraction)
{
    if (inValues.empty())
        return 0.0;
    // For 10 values and 0.99 the index is 9, the largest; for 0.5 it is 5. A fraction of 1 gives
    // 10, which is clamped to 9.
    const size_t at =
        std::min(inValues.size() - 1, static_cast<size_t>(inFraction * static_cast<double>(inValues.size())));
    // Only the chosen element is put in place. The vector is the caller's copy, so reordering it
    // touches nothing outside.
    std::nth_element(inValues.begin(), inValues.begin() + static_cast<std::ptrdiff_t>(at), inValues.end());
    return inValues[at];
}

CHostClock::CHostClock(CBlockingEventQueue& inQueue, tFilter inFilter) : mFilter(std::move(inFilter))
{
    inQueue.Subscribe(this, kEventMIDI);
}

CHostClock::~CHostClock()
{
    UnsubscribeAll();
}

void CHostClock::EventReceived(const CHandle<CEvent>& inEvent)
{
    tMIDISysExData record;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // The filter runs on the dispatch thread, outside the lock.
    if (!CMIDIEventConsumer::SysExOf(*inEvent, record, bytes, length) || !mFilter(bytes, length))
        return;
    const uint64_t arrived = record.mTimeStamp;
    const uint64_t now = CPortingTime::MonotonicMicroseconds();
    std::lock_guard<std::mutex> guard(mLock);
    // A zero stamp is dropped. A stamp later than now is dropped as well, since the unsigned
    // difference would wrap.
    if (arrived != 0 && now >= arrived)
        mMicroseconds.push_back(static_cast<double>(now - arrived));
}

std::vector<double> CHostClock::Take()
{
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<double> taken;
    // Swapping hands over the collected times and leaves the member empty for the next interval,
    // under the same lock that EventReceived takes.
    taken.swap(mMicroseconds);
    return taken;
}

} // namespace NKDABench
