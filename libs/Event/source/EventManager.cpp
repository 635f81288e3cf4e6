/*
 * Keeps one process-wide list of attached queues and forwards each posted event to every one of
 * them. Subscription calls are routed to the queue with the given ID.
 */
#include "EventManager.h"

#include "EventQueue.h"

#include <algorithm>

CEventManager& CEventManager::Instance()
{
    static CEventManager sInstance;
    return sInstance;
}

void CEventManager::Attach(CEventQueue* inQueue)
{
    CPortingLocker lock(mLock);
    mQueues.push_back(inQueue);
}

void CEventManager::Detach(CEventQueue* inQueue)
{
    CPortingLocker lock(mLock);
    auto it = std::find(mQueues.begin(), mQueues.end(), inQueue);
    if (it != mQueues.end())
        mQueues.erase(it);
}

// AddEvent runs under mLock, so once Detach has returned, no post is still adding to the detached
// queue.
void CEventManager::PostEvent(const CHandle<CEvent>& inEvent)
{
    CPortingLocker lock(mLock);
    for (CEventQueue* queue : mQueues)
        queue->AddEvent(inEvent);
}

// Returns the first attached queue with that ID, or null.
CEventQueue* CEventManager::Find(int inQueueID)
{
    CPortingLocker lock(mLock);
    for (CEventQueue* queue : mQueues) {
        if (queue->GetID() == inQueueID)
            return queue;
    }
    return nullptr;
}

int CEventManager::Subscribe(int inQueueID, CEventReceiver* inReceiver, tEventType inType)
{
    CEventQueue* queue = Find(inQueueID);
    // An unknown queue ID gives -1.
    return queue ? queue->Subscribe(inReceiver, inType) : -1;
}

int CEventManager::Unsubscribe(int inQueueID, CEventReceiver* inReceiver, tEventType inType)
{
    CEventQueue* queue = Find(inQueueID);
    return queue ? queue->Unsubscribe(inReceiver, inType) : -1;
}
