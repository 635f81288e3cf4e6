#pragma once

// What the benchmark programs share: their main, percentiles, and a clock of
// the host's handling of the console's messages.

#include "BlockingEventQueue.h"
#include "EventReceiver.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace NKDABench {

// The benchmark program's main: a QApplication (offscreen unless the run
// draws with OpenGL, or QT_QPA_PLATFORM says otherwise) whose settings live in
// a temporary folder, so that no run reads or writes the user's own.
int RunBenchmarks(int argc, char** argv, bool inOnScreen = false);

// CPU time (user + system) of one thread of this process, in seconds; 0 when
// it cannot be read.
double ThreadCPUSeconds(long inTid);
// The id of this process's first thread whose name begins with the prefix,
// -1 for none.
long FindThread(const QString& inNamePrefix);

// The value below which inFraction of the values lie; 0 for none.
double Percentile(std::vector<double> inValues, double inFraction);

// For each system-exclusive message the filter picks, the microseconds from
// its arrival at the host's MIDI input to its delivery here. Subscribed after
// the host's own receivers, so the time includes the host's handling.
class CHostClock : public CEventReceiver
{
public:
    typedef std::function<bool(const uint8_t* inBytes, uint32_t inLength)> tFilter;

    CHostClock(CBlockingEventQueue& inQueue, tFilter inFilter);
    ~CHostClock() override;

    void EventReceived(const CHandle<CEvent>& inEvent) override;
    // The times since the last call.
    std::vector<double> Take();

private:
    tFilter mFilter;
    std::mutex mLock;
    std::vector<double> mMicroseconds;
};

} // namespace NKDABench
