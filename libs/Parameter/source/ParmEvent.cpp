/*
 * Converts indices and values to fixed-size byte records for the three items of a parameter-change
 * event, and back. Make builds the records and hands them to the event factory, and Post sends the
 * result on. The readers check the event type, copy an item out and rebuild the object, rejecting
 * records no poster could produce. GetIndex reuses GetClientIndex and keeps only the indices.
 */
#include "ParmEvent.h"

#include "EventFactory.h"
#include "EventManager.h"
#include "ParmClientIndex.h"
#include "ParmVal.h"
#include "PortingAssert.h"

#include <cstring>

namespace {

stParmIndexRecord ToRecord(const CIndex& inIndex)
{
    // Zero-filled so unused index slots and the reserved field carry zeros in the posted bytes.
    stParmIndexRecord record{};
    record.mNumIndices = inIndex.GetNumIndices();
    for (uint8_t x = 0; x < record.mNumIndices; ++x)
        record.mData[x] = inIndex.GetIndex(x);
    // A virtual call: a client index gives its id, a plain index 0.
    record.mClientID = inIndex.GetParmClientID();
    return record;
}

stParmValRecord ToRecord(const CParmVal& inValue)
{
    stParmValRecord record{};
    record.mDataType = inValue.GetParmDataType();
    switch (record.mDataType) {
    case kPDT_Cont: {
        const tCont value = inValue.GetCont();
        // Copied bytewise since the record's byte array need not be aligned for the number's type.
        std::memcpy(record.mValue, &value, sizeof value);
        break;
    }
    case kPDT_Disc: {
        const tDisc value = inValue.GetDisc();
        std::memcpy(record.mValue, &value, sizeof value);
        break;
    }
    case kPDT_Bool:
        record.mValue[0] = inValue.GetBool() ? 1 : 0;
        break;
    // Other types record only their type, with zero value bytes.
    default:
        break;
    }
    return record;
}

// Only what a poster can have written is accepted.
bool FromRecord(const stParmIndexRecord& inRecord, CIndex& outIndex)
{
    // More than three indices cannot come from ToRecord and are rejected.
    switch (inRecord.mNumIndices) {
    case 0:
        outIndex = CIndex();
        return true;
    case 1:
        outIndex = CIndex(inRecord.mData[0]);
        return true;
    case 2:
        outIndex = CIndex(inRecord.mData[0], inRecord.mData[1]);
        return true;
    case 3:
        outIndex = CIndex(inRecord.mData[0], inRecord.mData[1], inRecord.mData[2]);
        return true;
    default:
        return false;
    }
}

bool FromRecord(const stParmValRecord& inRecord, CParmVal& outValue)
{
    switch (inRecord.mDataType) {
    // An empty value is accepted; a text type, which Make never posts, is rejected like any
    // unknown type.
    case kPDT_None:
        outValue = CParmVal();
        return true;
    case kPDT_Cont: {
        tCont value;
        std::memcpy(&value, inRecord.mValue, sizeof value);
        outValue = CParmVal(value);
        return true;
    }
    case kPDT_Disc: {
        tDisc value;
        std::memcpy(&value, inRecord.mValue, sizeof value);
        outValue = CParmVal(value);
        return true;
    }
    case kPDT_Bool:
        // Any nonzero byte reads as true.
        outValue = CParmVal(inRecord.mValue[0] != 0);
        return true;
    default:
        return false;
    }
}

template <class T>
bool FindItem(const CEvent& inEvent, tEventField inField, T& outRecord)
{
    // The type is checked first, so items of other events are never looked up.
    return inEvent.GetType() == kEventParmChanged && inEvent.FindData(inField, outRecord) == 0;
}

} // namespace

CHandle<CEvent> CParmEvent::Make(int inParmID, const CIndex& inIndex, const CParmVal& inValue)
{
    PORTING_ASSERT(inValue.GetParmDataType() != kPDT_Text);
    // Fixed at 32 bits so item 100 has the same size whatever the width of int.
    const int32_t parmID = inParmID;
    const stParmIndexRecord index = ToRecord(inIndex);
    const stParmValRecord value = ToRecord(inValue);
    return CEventFactory::MakeEvent(kEventParmChanged, 0, CEventData(kEventFieldParmID, sizeof parmID, &parmID),
                                    CEventData(kEventFieldIndex, sizeof index, &index),
                                    CEventData(kEventFieldParmVal, sizeof value, &value));
}

void CParmEvent::Post(int inParmID, const CIndex& inIndex, const CParmVal& inValue)
{
    CEventManager::Instance().PostEvent(Make(inParmID, inIndex, inValue));
}

int CParmEvent::GetParmID(const CEvent& inEvent, int& outParmID)
{
    int32_t parmID;
    if (!FindItem(inEvent, kEventFieldParmID, parmID))
        return -1;
    outParmID = parmID;
    return 0;
}

int CParmEvent::GetIndex(const CEvent& inEvent, CIndex& outIndex)
{
    // Going through GetClientIndex makes both readers accept and reject the same events.
    CParmClientIndex index;
    if (GetClientIndex(inEvent, index) != 0)
        return -1;
    outIndex = index; // the indices only: a plain index reports client 0
    return 0;
}

int CParmEvent::GetClientIndex(const CEvent& inEvent, CParmClientIndex& outIndex)
{
    stParmIndexRecord record;
    CIndex index;
    if (!FindItem(inEvent, kEventFieldIndex, record) || !FromRecord(record, index))
        return -1;
    // The client id comes from the record itself, since FromRecord builds only a plain index.
    outIndex = CParmClientIndex(record.mClientID, index);
    return 0;
}

int CParmEvent::GetParmVal(const CEvent& inEvent, CParmVal& outValue)
{
    stParmValRecord record;
    CParmVal value;
    if (!FindItem(inEvent, kEventFieldParmVal, record) || !FromRecord(record, value))
        return -1;
    outValue = value;
    return 0;
}
