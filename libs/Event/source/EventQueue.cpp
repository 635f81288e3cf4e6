/*
 * Keeps posted events in FIFO order and hands each one to the receivers subscribed to its type.
 * Posters append under mEventLock. A dispatcher calls CheckQueueForOneEvent, which removes one
 * event and calls that type's receivers in subscription order under mReceiverLock. mDelivery
 * tracks the loop so that a receiver can unsubscribe in the middle of it.
 */
#include "EventQueue.h"

#include "EventManager.h"
#include "EventReceiver.h"
#include "PortingAssert.h"

#include <algorithm>

CEventQueue::CEventQueue(int inID) : CEventQueue(inID, true)
{
}

// Derived queues pass false and attach only when they are ready to take events.
CEventQueue::CEventQueue(int inID, bool inAttach) : mID(inID)
{
    if (inAttach)
        CEventManager::Instance().Attach(this);
}

CEventQueue::~CEventQueue()
{
    // Detaching first stops new posts before the events are dropped. Receivers still listed then
    // lose their queue pointer and count, so they no longer reach this queue.
    CEventManager::Instance().Detach(this);
    {
        CPortingLocker lock(mEventLock);
        mEvents.clear();
    }
    CPortingLocker lock(mReceiverLock);
    for (auto& list : mReceivers) {
        for (CEventReceiver* receiver : list) {
            receiver->mQueue.store(nullptr);
            receiver->mSubscriptions.store(0);
        }
        list.clear();
    }
}

void CEventQueue::AddEvent(const CHandle<CEvent>& inEvent)
{
    CPortingLocker lock(mEventLock);
    mEvents.push_back(inEvent);
}

size_t CEventQueue::GetEventCount()
{
    CPortingLocker lock(mEventLock);
    return mEvents.size();
}

// Subscribe calls this with mReceiverLock already held, so the lock must be re-entrant. A receiver
// already listed for the type gives -1 and is not counted twice.
int CEventQueue::AddReceiver(CEventReceiver* inReceiver, int inType)
{
    CPortingLocker lock(mReceiverLock);
    auto& list = mReceivers[inType];
    if (std::find(list.begin(), list.end(), inReceiver) != list.end())
        return -1;
    list.push_back(inReceiver);
    inReceiver->mSubscriptions.fetch_add(1);
    return 0;
}

int CEventQueue::RemoveReceiver(CEventReceiver* inReceiver, int inType)
{
    CPortingLocker lock(mReceiverLock);
    auto& list = mReceivers[inType];
    auto it = std::find(list.begin(), list.end(), inReceiver);
    if (it == list.end())
        return -1;
    const long position = it - list.begin();
    list.erase(it);
    inReceiver->mSubscriptions.fetch_sub(1);
    stDelivery& delivery = mDelivery[inType];
    // Keeps an active delivery loop on course. With [A, B, C] delivering B at index 1 and end 3,
    // removing A makes index 0 and end 2, and the loop's increment then reaches C. Removing C
    // leaves index 1 and makes end 2, which ends the loop.
    if (delivery.mIndex >= 0) {
        if (position <= delivery.mIndex)
            --delivery.mIndex;
        if (position < delivery.mEnd)
            --delivery.mEnd;
    }
    return 0;
}

int CEventQueue::Subscribe(CEventReceiver* inReceiver, tEventType inType)
{
    PORTING_ASSERT(inReceiver != nullptr && inType >= 0 && inType <= kEventAllTypes);
    CPortingLocker lock(mReceiverLock);
    inReceiver->mQueue.store(this);
    if (inType != kEventAllTypes)
        return AddReceiver(inReceiver, inType);
    int result = 0;
    // Every type is tried even after one fails, so a partial earlier subscription is completed but
    // still reports -1.
    for (int type = 0; type < kNumEventTypes; ++type) {
        if (AddReceiver(inReceiver, type) != 0)
            result = -1;
    }
    return result;
}

int CEventQueue::Unsubscribe(CEventReceiver* inReceiver, tEventType inType)
{
    PORTING_ASSERT(inReceiver != nullptr && inType >= 0 && inType <= kEventAllTypes);
    CPortingLocker lock(mReceiverLock);
    int result = 0;
    if (inType != kEventAllTypes) {
        result = RemoveReceiver(inReceiver, inType);
    } else {
        for (int type = 0; type < kNumEventTypes; ++type) {
            if (RemoveReceiver(inReceiver, type) != 0)
                result = -1;
        }
    }
    // The queue is forgotten only with the last subscription, so that a
    // receiver can still find it to unsubscribe its other types.
    if (inReceiver->mSubscriptions.load() == 0)
        inReceiver->mQueue.store(nullptr);
    return result;
}

int CEventQueue::CheckQueueForOneEvent()
{
    CHandle<CEvent> event;
    {
        CPortingLocker lock(mEventLock);
        if (mEvents.empty())
            return 0;
        event = mEvents.front();
        mEvents.pop_front();
    }
    DistributeEvent(event);
    return 1;
}

void CEventQueue::DistributeEvent(const CHandle<CEvent>& inEvent)
{
    const int type = inEvent->GetType();
    if (type < 0 || type >= kNumEventTypes)
        return;
    CPortingLocker lock(mReceiverLock);
    auto& list = mReceivers[type];
    stDelivery& delivery = mDelivery[type];
    // One delivery per type at a time: a receiver must not dispatch its queue.
    PORTING_ASSERT(delivery.mIndex < 0);
    // The end is fixed before the loop, so receivers added during delivery miss this event.
    delivery.mEnd = static_cast<long>(list.size());
    for (delivery.mIndex = 0; delivery.mIndex < delivery.mEnd; ++delivery.mIndex)
        list[static_cast<size_t>(delivery.mIndex)]->EventReceived(inEvent);
    delivery = stDelivery();
}
