#pragma once

#include "EventData.h"
#include "EventTypes.h"
#include "Handle.h"
#include "RefCount.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

class CEventFactory;

// Reference-counted, immutable record with a type and one to three items,
// allocated with its descriptors and payloads in one block.
class CEvent : public CRefCount
{
public:
    ~CEvent() override;

    tEventType GetType() const { return mType; }
    tEventSource GetSource() const { return mSource; }
    int GetItemCount() const { return mCount; }

    // Overwrites an item in place; its length and handle flag must not change.
    // 0, or -1 when no item has that id.
    virtual int SetData(const CEventData& pData);
    // Finds the first item with the query's id. 0 and the query filled; or -1
    // with the query set to id -1, length 0, no data.
    virtual int FindData(CEventData& ioQuery) const;

    // Copying look-up of a plain record: on success the payload is copied
    // into outValue (the item must have exactly its size); on -1 outValue is
    // left as it was.
    template <class T>
    int FindData(tEventField inField, T& outValue) const
    {
        static_assert(std::is_trivially_copyable<T>::value, "plain records only");
        CEventData query(inField, 0, nullptr);
        if (FindData(query) != 0 || query.mLength != sizeof(T))
            return -1;
        std::memcpy(&outValue, query.mData, sizeof(T));
        return 0;
    }

    // Pointer look-up of the bytes of an item (the system-exclusive message of
    // item 402); null on -1. outLength receives the item's length.
    int FindBytes(tEventField inField, const unsigned char*& outBytes, uint32_t* outLength = nullptr) const;

    // Class allocation: header, descriptors and payloads in one block.
    static void* operator new(std::size_t inHeaderSize, int inItemCount, std::size_t inPayloadSize);
    static void operator delete(void* inBlock);
    static void operator delete(void* inBlock, int, std::size_t);

private:
    friend class CEventFactory;

    CEvent(tEventType inType, tEventSource inSource, int inCount);
    void AddData(int inItem, const CEventData& inData);
    unsigned char* PayloadBase() const;
    static uint32_t Rounded(uint32_t inLength) { return (inLength + 3u) & ~3u; }

    CEventData* mArray;
    int mCount;
    tEventType mType;
    tEventSource mSource;
};

typedef CHandle<CEvent> tEventHandle;
