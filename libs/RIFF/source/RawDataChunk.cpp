/*
 * Copies a leaf's bytes into a caller's buffer and removes a one-byte exclusive-or mask when one
 * is set. It reports how many bytes arrived.
 */
#include "RawDataChunk.h"

#include "RIFFBase.h"
#include "RIFFVisitor.h"

#include <algorithm>
#include <cstring>

CRawDataChunk::CRawDataChunk(uint32_t inTag, void* outBuffer, uint32_t inCapacity, uint32_t* outCount, uint8_t inMask)
    : CRIFFChunk(inTag)
    , mBuffer(static_cast<uint8_t*>(outBuffer))
    , mCapacity(inCapacity)
    , mCount(outCount)
    , mMask(inMask)
{
}

void CRawDataChunk::ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize)
{
    // Bytes beyond the capacity stay unread; leaving the chunk skips them.
    const uint32_t length = std::min(inSize, mCapacity);
    // count can be below length after a short read; only that many bytes are unmasked and
    // reported.
    const uint32_t count = length == 0 ? 0 : inVisitor.GetRIFF().ReadChunkData(length, mBuffer);
    if (mMask != 0) {
        // Eight bytes at a time: images run to megabytes. The position counts
        // in 64 bits, so that i + 8 cannot wrap near 4 GiB.
        const uint64_t wideMask = 0x0101010101010101ull * mMask;
        uint64_t i = 0;
        for (; i + 8 <= count; i += 8) {
            uint64_t word;
            std::memcpy(&word, mBuffer + i, sizeof(word));
            word ^= wideMask;
            std::memcpy(mBuffer + i, &word, sizeof(word));
        }
        for (; i < count; ++i)
            mBuffer[i] = static_cast<uint8_t>(mBuffer[i] ^ mMask);
    }
    if (mCount != nullptr)
        *mCount = count;
}
