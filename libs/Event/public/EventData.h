#pragma once

#include "EventTypes.h"

#include <cstdint>

// Describes one item of an event: the builder's input, the stored descriptor
// and the query of FindData. A handle item's payload is a CHandle<CRefCount>
// whose reference the event holds while it lives.
struct CEventData {
    CEventData() = default;
    CEventData(tEventField inFieldID, uint32_t inLength, const void* inData, bool inIsHandle = false)
        : mFieldID(inFieldID)
        , mLength(inLength)
        , mData(inData)
        , mIsHandle(inIsHandle)
    {
    }

    tEventField mFieldID = -1;
    uint32_t mLength = 0;
    const void* mData = nullptr;
    bool mIsHandle = false;
};
