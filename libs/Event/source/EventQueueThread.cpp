/*
 * Runs the dispatch loop of a queue. Each turn waits on the semaphore, adds a tick event when
 * polling is on and a period has passed, then delivers at most one event.
 */
#include "EventQueueThread.h"

#include "EventFactory.h"
#include "EventQueue.h"
#include "PortingTime.h"

CEventQueueThread::CEventQueueThread(CEventQueue* inQueue)
    : CPortingThread(kThreadPriorityNormal, "Event Queue Thread")
    , mSemaphore(0, "Event Queue Semaphore")
    , mQueue(inQueue)
    , mTickPeriod(0)
    , mLastTick(0)
{
}

void CEventQueueThread::SetTickPeriod(uint64_t inPeriodUs)
{
    // Restarting the tick clock first means the next tick comes a full period after polling
    // changes.
    mLastTick.store(CPortingTime::MonotonicMicroseconds());
    mTickPeriod.store(inPeriodUs);
}

void CEventQueueThread::AddTick(bool inWithUnit)
{
    // Ticks carry the monotonic clock, so deadlines survive a change of the
    // wall clock.
    const uint64_t now = CPortingTime::MonotonicMicroseconds();
    mLastTick.store(now);
    CHandle<CEvent> tick = CEventFactory::MakeEvent(kEventTick, 0, CEventData(kEventFieldTickTime, sizeof(now), &now));
    if (inWithUnit)
        mQueue->AddEvent(tick); // the blocking queue's: releases one unit
    else
        mQueue->CEventQueue::AddEvent(tick);
}

int CEventQueueThread::Run()
{
    for (;;) {
        const uint64_t period = mTickPeriod.load();
        if (period == 0) {
            mSemaphore.AcquireWithTimeout(1000000);
        } else if (mSemaphore.AcquireWithTimeout(period) == -3) {
            // AddTick(true) goes through the queue's overriding AddEvent, which also releases a
            // unit, so the next turn runs without waiting. AddTick(false) adds the tick without
            // one.
            AddTick(false);
        } else if (CPortingTime::MonotonicMicroseconds() - mLastTick.load() > period) {
            AddTick(true);
        }
        if (QuitRequested())
            return 0;
        mQueue->CheckQueueForOneEvent();
    }
}
