#pragma once

#include "KUPMemoryBlock.h"

#include <algorithm>
#include <cstdint>

// One memory block of a loaded image in the memory map; not owned.
class CMemBlockEntry
{
public:
    explicit CMemBlockEntry(CKUPMemoryBlock* inBlock) : mBlock(inBlock) {}

    CKUPMemoryBlock* GetBlock() const { return mBlock; }
    uint32_t GetAddress() const { return mBlock->mDestAddress; }
    uint32_t GetDataSize() const { return mBlock->mDataSize; }
    // The bytes of the block that come from the file; the rest up to the
    // data size are zero. A file may store more than the data size: the
    // excess is not part of the block.
    uint32_t GetStoredSize() const { return std::min(mBlock->mFileBufferSize, mBlock->mDataSize); }
    const uint8_t* GetData() const { return mBlock->BufferAddress(); }

    bool operator<(const CMemBlockEntry& inOther) const { return GetAddress() < inOther.GetAddress(); }

private:
    CKUPMemoryBlock* mBlock;
};
