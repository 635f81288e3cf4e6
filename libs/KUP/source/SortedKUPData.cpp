/*
 * Builds the sorted block view of an image and a CRC-16 over its whole range. Blocks are gathered
 * and sorted, and the range runs from the first start to the last end. The CRC covers each block's
 * stored bytes, zeros for the rest of its data size, and zeros for every gap.
 */
#include "SortedKUPData.h"

#include "CRC16.h"
#include "KUPData.h"

#include <algorithm>

namespace {

constexpr uint64_t kAddressSpace = 0x100000000ull;

} // namespace

void CSortedKUPData::BuildMemBlockEntryVec(CKUPData& inData, bool inIncludeBootLoader)
{
    // Everything is reset first, so any early return leaves an empty or CRC-less result.
    mStart = 0;
    mEnd = 0;
    mLength = 0;
    mCRC = 0;
    mCRCValid = false;
    mEntries.clear();

    for (const auto& image : inData.mImages) {
        if (!inIncludeBootLoader && image->mPobs)
            continue;
        for (const auto& block : image->mMemoryBlocks)
            mEntries.emplace_back(block.get());
    }
    std::sort(mEntries.begin(), mEntries.end());
    if (mEntries.empty())
        return;

    // Addresses are summed in 64 bits: a block may claim to run past the top
    // of the 32-bit space, and that must not wrap into a small range.
    const CMemBlockEntry& last = mEntries.back();
    const uint64_t start = mEntries.front().GetAddress();
    // Example: a single block at 0xFFFFFF00 with data size 0x200 ends at 0x100000100, past the
    // space. The end is clamped to 0xFFFFFFFF, the length is 0x200, and no CRC is made.
    const uint64_t rangeEnd = static_cast<uint64_t>(last.GetAddress()) + last.GetDataSize();
    const uint64_t length = rangeEnd - start;
    const bool fitsAddressSpace = rangeEnd <= kAddressSpace;
    mStart = static_cast<uint32_t>(start);
    mEnd = static_cast<uint32_t>(std::min<uint64_t>(start + length - 1, kAddressSpace - 1));
    mLength = static_cast<uint32_t>(std::min<uint64_t>(length, kAddressSpace - 1));
    if (!fitsAddressSpace || length >= kAddressSpace)
        return;

    CCRC16 crc;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const CMemBlockEntry& entry = mEntries[i];
        const uint32_t stored = entry.GetStoredSize();
        if (entry.GetData() != nullptr)
            crc.Update(entry.GetData(), stored);
        else
            crc.UpdateZeros(stored);
        crc.UpdateZeros(entry.GetDataSize() - stored);

        if (i + 1 < mEntries.size()) {
            const uint64_t blockEnd = static_cast<uint64_t>(entry.GetAddress()) + entry.GetDataSize();
            const uint64_t nextStart = mEntries[i + 1].GetAddress();
            // Overlapping blocks return here with mCRCValid still false.
            if (blockEnd > nextStart)
                return;
            crc.UpdateZeros(nextStart - blockEnd);
        }
    }
    mCRC = crc.GetCRC();
    mCRCValid = true;
}
