#pragma once

#include "MemBlockEntry.h"

#include <cstdint>
#include <vector>

class CKUPData;

// The memory blocks of a loaded image as one contiguous address range, sorted
// by load address, with the CRC-16 of the range (bytes no block stores count
// as zero). Refers into the CKUPData, which must outlive it.
class CSortedKUPData
{
public:
    // Rebuilds everything from the image. Boot-loader images ("pobs") take
    // part only when inIncludeBootLoader is set.
    void BuildMemBlockEntryVec(CKUPData& inData, bool inIncludeBootLoader);

    const std::vector<CMemBlockEntry>& GetEntries() const { return mEntries; }
    uint32_t GetStartAddress() const { return mStart; }
    uint32_t GetEndAddress() const { return mEnd; }
    uint32_t GetLength() const { return mLength; }
    uint16_t GetCRC() const { return mCRC; }
    // False when there are no blocks, when blocks overlap or when the range
    // does not fit the 32-bit address space (its length is then cut to
    // 0xFFFFFFFF): the range has no CRC.
    bool IsCRCValid() const { return mCRCValid; }

private:
    std::vector<CMemBlockEntry> mEntries;
    uint32_t mStart = 0;
    uint32_t mEnd = 0;
    uint32_t mLength = 0;
    uint16_t mCRC = 0;
    bool mCRCValid = false;
};
