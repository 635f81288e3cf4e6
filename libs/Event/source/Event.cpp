/*
 * Stores an event in one allocation: the CEvent header, then mCount CEventData descriptors, then
 * the payload bytes they point into. AddData copies items in, SetData replaces them in place, and
 * FindData looks them up by field ID. A handle item keeps its payload as one pointer to a counted
 * object; it takes a reference when stored and drops it when replaced or when the event is
 * destroyed.
 */
#include "Event.h"

#include "PortingAssert.h"

#include <new>

namespace {

// A handle item's payload is one CHandle<CRefCount>: a single pointer.
CRefCount* HandleObject(const void* inPayload)
{
    CRefCount* object = nullptr;
    std::memcpy(&object, inPayload, sizeof(object));
    return object;
}

} // namespace

// Sizes the block for the header, inItemCount descriptors and inPayloadSize bytes. With 2 items
// and 16 payload bytes it asks for sizeof(CEvent) + 2 * sizeof(CEventData) + 16.
void* CEvent::operator new(std::size_t inHeaderSize, int inItemCount, std::size_t inPayloadSize)
{
    return ::operator new(inHeaderSize + sizeof(CEventData) * static_cast<std::size_t>(inItemCount) + inPayloadSize);
}

void CEvent::operator delete(void* inBlock)
{
    ::operator delete(inBlock);
}

// Matches the placement form of operator new, so the language frees the block through it when the
// constructor throws.
void CEvent::operator delete(void* inBlock, int, std::size_t)
{
    ::operator delete(inBlock);
}

CEvent::CEvent(tEventType inType, tEventSource inSource, int inCount)
    : mArray(nullptr)
    , mCount(inCount)
    , mType(inType)
    , mSource(inSource)
{
    static_assert(sizeof(CEvent) % alignof(CEventData) == 0, "descriptors follow the header");
    if (mCount > 0) {
        unsigned char* block = reinterpret_cast<unsigned char*>(this) + sizeof(CEvent);
        mArray = reinterpret_cast<CEventData*>(block);
        for (int i = 0; i < mCount; ++i)
            new (&mArray[i]) CEventData();
    }
}

CEvent::~CEvent()
{
    for (int i = 0; i < mCount; ++i) {
        if (mArray[i].mIsHandle) {
            if (CRefCount* object = HandleObject(mArray[i].mData))
                object->Decrement();
        }
    }
}

unsigned char* CEvent::PayloadBase() const
{
    return reinterpret_cast<unsigned char*>(mArray + mCount);
}

// Item inItem starts after the rounded lengths of all earlier items, so items must be added in
// index order. With earlier lengths 3 and 8 it sits at Rounded(3) + Rounded(8).
void CEvent::AddData(int inItem, const CEventData& inData)
{
    uint32_t offset = 0;
    for (int i = 0; i < inItem; ++i)
        offset += Rounded(mArray[i].mLength);
    unsigned char* payload = PayloadBase() + offset;
    if (inData.mLength > 0)
        std::memcpy(payload, inData.mData, inData.mLength);
    CEventData& item = mArray[inItem];
    item.mFieldID = inData.mFieldID;
    item.mLength = inData.mLength;
    item.mData = payload;
    item.mIsHandle = inData.mIsHandle;
    if (item.mIsHandle) {
        PORTING_ASSERT(item.mLength == sizeof(CHandle<CRefCount>));
        if (CRefCount* object = HandleObject(payload))
            object->Increment();
    }
}

int CEvent::SetData(const CEventData& pData)
{
    for (int x = 0; x < mCount; ++x) {
        if (mArray[x].mFieldID != pData.mFieldID)
            continue;
        PORTING_ASSERT(mArray[x].mLength == pData.mLength);
        PORTING_ASSERT(mArray[x].mIsHandle == pData.mIsHandle);
        void* payload = const_cast<void*>(mArray[x].mData);
        CRefCount* old = mArray[x].mIsHandle ? HandleObject(payload) : nullptr;
        // The new reference is taken before the copy and the old one dropped after it, so storing
        // the same object again never lets its count reach zero.
        if (mArray[x].mIsHandle) {
            if (CRefCount* object = HandleObject(pData.mData))
                object->Increment();
        }
        if (pData.mLength > 0)
            std::memcpy(payload, pData.mData, pData.mLength);
        if (old)
            old->Decrement();
        return 0;
    }
    return -1;
}

int CEvent::FindData(CEventData& ioQuery) const
{
    for (int i = 0; i < mCount; ++i) {
        if (mArray[i].mFieldID == ioQuery.mFieldID) {
            ioQuery.mLength = mArray[i].mLength;
            ioQuery.mData = mArray[i].mData;
            ioQuery.mIsHandle = mArray[i].mIsHandle;
            return 0;
        }
    }
    // A miss leaves the query empty, so a caller reading its data gets null.
    ioQuery.mFieldID = -1;
    ioQuery.mLength = 0;
    ioQuery.mData = nullptr;
    ioQuery.mIsHandle = false;
    return -1;
}

int CEvent::FindBytes(tEventField inField, const unsigned char*& outBytes, uint32_t* outLength) const
{
    CEventData query(inField, 0, nullptr);
    const int result = FindData(query);
    outBytes = static_cast<const unsigned char*>(query.mData);
    if (outLength)
        *outLength = query.mLength;
    return result;
}
