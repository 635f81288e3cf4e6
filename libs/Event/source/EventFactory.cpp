/*
 * Builds events of one to three items, copying all of them into a single block sized to fit them.
 */
#include "EventFactory.h"

CHandle<CEvent> CEventFactory::Make(tEventType inType, tEventSource inSource, const CEventData* inItems, int inCount)
{
    std::size_t payload = 0;
    for (int i = 0; i < inCount; ++i)
        payload += CEvent::Rounded(inItems[i].mLength);
    // The block holds the sum of the items' rounded lengths. AddData runs in index order because
    // each item's offset depends on the lengths of the items before it.
    CEvent* event = new (inCount, payload) CEvent(inType, inSource, inCount);
    for (int i = 0; i < inCount; ++i)
        event->AddData(i, inItems[i]);
    // The handle takes the event's first reference, so the event is deleted with its last handle.
    return CHandle<CEvent>(event);
}

CHandle<CEvent> CEventFactory::MakeEvent(tEventType inType, tEventSource inSource, const CEventData& inFirst)
{
    return Make(inType, inSource, &inFirst, 1);
}

CHandle<CEvent> CEventFactory::MakeEvent(tEventType inType, tEventSource inSource, const CEventData& inFirst,
                                         const CEventData& inSecond)
{
    const CEventData items[2] = {inFirst, inSecond};
    return Make(inType, inSource, items, 2);
}

CHandle<CEvent> CEventFactory::MakeEvent(tEventType inType, tEventSource inSource, const CEventData& inFirst,
                                         const CEventData& inSecond, const CEventData& inThird)
{
    const CEventData items[3] = {inFirst, inSecond, inThird};
    return Make(inType, inSource, items, 3);
}
