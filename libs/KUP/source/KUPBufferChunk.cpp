#include "KUPBufferChunk.h"

#include "KUPByteSum.h"
#include "KUPMemoryBlock.h"
#include "KUPTags.h"
#include "RIFFBase.h"
#include "RIFFVisitor.h"

#include <algorithm>
#include <cstring>

CKUPBufferChunk::CKUPBufferChunk(uint32_t inTag, CKUPMemoryBlock& ioBlock) : CRIFFChunk(inTag), mBlock(ioBlock)
{
}

void CKUPBufferChunk::ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize)
{
    uint8_t* buffer = mBlock.BufferAddress();
    if (buffer == nullptr)
        return;
    const uint32_t length = std::min(inSize, mBlock.mFileBufferSize);
    uint32_t sum = 0;
    uint32_t filled = 0;
    // A read that comes back short ends the data.
    CKUPByteSum::ForEachRun(length, [&](uint64_t inStart, uint64_t inRun) {
        const uint32_t run = static_cast<uint32_t>(inRun);
        const uint32_t count = inVisitor.GetRIFF().ReadChunkData(run, buffer + inStart);
        sum += CKUPByteSum::UnmaskAndSum(buffer + inStart, count, kKUPDataMask);
        filled += count;
        return count == run;
    });
    // What the file did not give (a short chunk, a failed read) is zero, never
    // stale memory, for the checksum and the download alike.
    std::memset(buffer + filled, 0, mBlock.mFileBufferSize - filled);
    mBlock.NoteLoadedByteSum(sum);
}
