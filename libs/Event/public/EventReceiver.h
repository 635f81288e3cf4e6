#pragma once

#include "Event.h"

#include <atomic>

class CEventQueue;

// Base of everything that receives events. A concrete receiver unsubscribes
// every type in its own destructor: the base must not be left to do it, since
// the dispatch thread could then call a half-destroyed object.
class CEventReceiver
{
public:
    CEventReceiver();
    virtual ~CEventReceiver();

    CEventReceiver(const CEventReceiver&) = delete;
    CEventReceiver& operator=(const CEventReceiver&) = delete;

    virtual void EventReceived(const CHandle<CEvent>& inEvent) = 0;

    // The queue this receiver is subscribed to, null when it has no
    // subscription left.
    CEventQueue* GetQueue() const { return mQueue.load(); }
    int GetSubscriptionCount() const { return mSubscriptions.load(); }

protected:
    // Removes every subscription this receiver holds; for the destructor of a
    // concrete receiver. Waits while the queue delivers an event.
    void UnsubscribeAll();

private:
    friend class CEventQueue;
    std::atomic<CEventQueue*> mQueue;
    std::atomic<int> mSubscriptions;
};
