#pragma once

#include "Event.h"
#include "EventTypes.h"
#include "PortingLock.h"

#include <vector>

class CEventQueue;
class CEventReceiver;

// Knows every queue: posts an event to all of them and subscribes receivers
// by queue id.
class CEventManager
{
public:
    static CEventManager& Instance();

    void Attach(CEventQueue* inQueue);
    void Detach(CEventQueue* inQueue);

    void PostEvent(const CHandle<CEvent>& inEvent);

    // The queue's result, or -1 when no queue has the id.
    int Subscribe(int inQueueID, CEventReceiver* inReceiver, tEventType inType);
    int Unsubscribe(int inQueueID, CEventReceiver* inReceiver, tEventType inType);

private:
    CEventManager() = default;
    CEventQueue* Find(int inQueueID);

    std::vector<CEventQueue*> mQueues;
    CPortingLock mLock;
};
