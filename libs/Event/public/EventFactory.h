#pragma once

#include "Event.h"

// The only maker of events: one allocation per event, with one to three items
// stored in the order given.
class CEventFactory
{
public:
    static CHandle<CEvent> MakeEvent(tEventType inType, tEventSource inSource, const CEventData& inFirst);
    static CHandle<CEvent> MakeEvent(tEventType inType, tEventSource inSource, const CEventData& inFirst,
                                     const CEventData& inSecond);
    static CHandle<CEvent> MakeEvent(tEventType inType, tEventSource inSource, const CEventData& inFirst,
                                     const CEventData& inSecond, const CEventData& inThird);

private:
    static CHandle<CEvent> Make(tEventType inType, tEventSource inSource, const CEventData* inItems, int inCount);
};
