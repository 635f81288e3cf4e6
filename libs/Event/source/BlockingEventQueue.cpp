#include "BlockingEventQueue.h"

#include "EventManager.h"
#include "EventQueueThread.h"
#include "PortingAssert.h"

CBlockingEventQueue::CBlockingEventQueue(int inID)
    : CEventQueue(inID, false)
    , mThread(nullptr)
    , mRate(0)
    , mStopped(false)
{
    mThread = new CEventQueueThread(this);
    // Without its thread the queue would take every event and deliver none:
    // as fatal as a lock that cannot be made.
    const bool started = mThread->Start();
    PORTING_ASSERT(started);
    // Only now may posters reach AddEvent, which needs the thread.
    CEventManager::Instance().Attach(this);
}

CBlockingEventQueue::~CBlockingEventQueue()
{
    Stop();
    delete mThread;
}

void CBlockingEventQueue::Stop()
{
    // The thread object stays until the destructor: posters on other threads
    // may still release its semaphore.
    // The dispatch thread cannot wait for its own end.
    PORTING_ASSERT(!mThread->IsCurrentThread());
    if (mStopped.exchange(true))
        return;
    // After Detach returns no poster is inside AddEvent, and none will enter.
    CEventManager::Instance().Detach(this);
    mThread->RequestQuit();
    mThread->Semaphore().Release(1);
    mThread->WaitForThread();
}

void CBlockingEventQueue::AddEvent(const CHandle<CEvent>& inEvent)
{
    CEventQueue::AddEvent(inEvent);
    mThread->Semaphore().Release(1);
}

void CBlockingEventQueue::EnablePolling(unsigned inRate)
{
    if (inRate == 0) {
        mThread->SetTickPeriod(0);
        mRate = 0;
        return;
    }
    if (inRate > 100)
        inRate = 100;
    const float period = (1.0f / static_cast<float>(inRate)) * 1000000.0f + 0.5f;
    mThread->SetTickPeriod(static_cast<uint64_t>(period));
    mRate = inRate;
}

uint64_t CBlockingEventQueue::GetTickPeriod() const
{
    return mThread->GetTickPeriod();
}
