#pragma once

#include "Event.h"
#include "EventTypes.h"
#include "PortingLock.h"

#include <deque>
#include <vector>

class CEventReceiver;

// A first-in-first-out list of events and, per event type, the receivers
// called with them in subscription order.
class CEventQueue
{
public:
    explicit CEventQueue(int inID);
    virtual ~CEventQueue();

    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;

    virtual void AddEvent(const CHandle<CEvent>& inEvent);

    // -1 when the receiver already held (Subscribe) or did not hold
    // (Unsubscribe) the type, or any of them for kEventAllTypes.
    int Subscribe(CEventReceiver* inReceiver, tEventType inType);
    int Unsubscribe(CEventReceiver* inReceiver, tEventType inType);

    // Takes the first event and hands it to its receivers: 1, or 0 when empty.
    int CheckQueueForOneEvent();
    void DistributeEvent(const CHandle<CEvent>& inEvent);

    int GetID() const { return mID; }
    size_t GetEventCount();

protected:
    // For a derived queue that must finish its own set-up before posters can
    // reach it: it attaches itself at the end of its constructor.
    CEventQueue(int inID, bool inAttach);

private:
    int AddReceiver(CEventReceiver* inReceiver, int inType);
    int RemoveReceiver(CEventReceiver* inReceiver, int inType);

    std::deque<CHandle<CEvent>> mEvents;
    std::vector<CEventReceiver*> mReceivers[kNumEventTypes];
    // The receiver being called and the end of the delivery, per type.
    // Removals during a delivery move them so that nobody is skipped or is
    // called after removal, and late subscribers wait for the next event.
    struct stDelivery {
        long mIndex = -1;
        long mEnd = -1;
    };
    stDelivery mDelivery[kNumEventTypes];
    CPortingLock mEventLock;
    CPortingLock mReceiverLock;
    int mID;
};
