#pragma once

#include "PortingSemaphore.h"
#include "PortingThread.h"

#include <atomic>
#include <cstdint>

class CEventQueue;

// The dispatch thread of a blocking queue: delivers one event per turn and
// adds a tick event when a period has passed.
class CEventQueueThread : public CPortingThread
{
public:
    explicit CEventQueueThread(CEventQueue* inQueue);

    CPortingSemaphore& Semaphore() { return mSemaphore; }
    void SetTickPeriod(uint64_t inPeriodUs);
    uint64_t GetTickPeriod() const { return mTickPeriod.load(); }

protected:
    int Run() override;

private:
    void AddTick(bool inWithUnit);

    CPortingSemaphore mSemaphore;
    CEventQueue* mQueue;
    std::atomic<uint64_t> mTickPeriod;
    std::atomic<uint64_t> mLastTick;
};
