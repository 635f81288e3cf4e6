#include "EventReceiver.h"

#include "EventQueue.h"
#include "PortingAssert.h"

CEventReceiver::CEventReceiver() : mQueue(nullptr), mSubscriptions(0)
{
}

CEventReceiver::~CEventReceiver()
{
    // A receiver still subscribed here could be called half destroyed.
    PORTING_ASSERT(mSubscriptions.load() == 0);
}

void CEventReceiver::UnsubscribeAll()
{
    if (CEventQueue* queue = mQueue.load())
        queue->Unsubscribe(this, kEventAllTypes);
}
