#pragma once

#include "Event.h"
#include "Handle.h"

#include <cstdint>

class CIndex;
class CParmClientIndex;
class CParmVal;

// Plain forms of an index and a numeric value as a parameter-change event
// carries them (items 101 and 102). Events copy items as bytes, so neither
// may hold a handle.
struct stParmIndexRecord {
    uint16_t mData[3];
    uint8_t mNumIndices;
    uint8_t mClientID;
    uint32_t mReserved;
};
struct stParmValRecord {
    unsigned char mValue[8];
    uint8_t mDataType;
    unsigned char mReserved[7];
};
static_assert(sizeof(stParmIndexRecord) == 12, "item 101 is 12 bytes");
static_assert(sizeof(stParmValRecord) == 16, "item 102 is 16 bytes");

// Makes, posts and reads parameter-change events (type 1: items 100 id,
// 101 index with client id, 102 value).
class CParmEvent
{
public:
    // Text values are never posted: doing so is a programming error.
    static CHandle<CEvent> Make(int inParmID, const CIndex& inIndex, const CParmVal& inValue);
    // Makes the event and adds it to every event queue.
    static void Post(int inParmID, const CIndex& inIndex, const CParmVal& inValue);

    // 0 with the output filled; -1, output untouched, when the event is not a
    // parameter change or its item is missing or malformed.
    static int GetParmID(const CEvent& inEvent, int& outParmID);
    static int GetIndex(const CEvent& inEvent, CIndex& outIndex);
    static int GetClientIndex(const CEvent& inEvent, CParmClientIndex& outIndex);
    static int GetParmVal(const CEvent& inEvent, CParmVal& outValue);
};
