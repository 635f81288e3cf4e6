#pragma once

#include "EventQueue.h"

#include <atomic>
#include <cstdint>

class CEventQueueThread;

// The queue with its own dispatch thread ("Event Queue Thread") and an
// optional tick (type 2) every 1/rate seconds.
class CBlockingEventQueue : public CEventQueue
{
public:
    explicit CBlockingEventQueue(int inID);
    ~CBlockingEventQueue() override;

    void AddEvent(const CHandle<CEvent>& inEvent) override;

    // 0 turns ticks off; rates above 100 count as 100.
    void EnablePolling(unsigned inRate);
    unsigned GetPollingRate() const { return mRate; }
    uint64_t GetTickPeriod() const;

    // Stops the dispatch thread and joins it; nothing is delivered afterwards.
    // Safe to call more than once, and from any thread but the dispatch one
    // (asserted, as for the destructor).
    void Stop();
    bool IsStopped() const { return mStopped.load(); }

private:
    CEventQueueThread* mThread;
    unsigned mRate;
    std::atomic<bool> mStopped;
};
