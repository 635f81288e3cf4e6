#include "KUPBufferChunk.h"

#include "KUPByteSum.h"
#include "KUPMemoryBlock.h"
#include "KUPTags.h"
#include "RIFFBase.h"
#include "RIFFVisitor.h"

#include <algorithm>

CKUPBufferChunk::CKUPBufferChunk(uint32_t inTag, CKUPMemoryBlock& ioBlock) : CRIFFChunk(inTag), mBlock(ioBlock)
{
}

void CKUPBufferChunk::ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize)
{
    uint8_t* buffer = mBlock.BufferAddress();
    const uint32_t length = buffer == nullptr ? 0 : std::min(inSize, mBlock.mFileBufferSize);
    uint32_t sum = 0;
    // A read that comes back short ends the data; the rest of the buffer
    // stays zero.
    CKUPByteSum::ForEachRun(length, [&](uint64_t inStart, uint64_t inRun) {
        const uint32_t run = static_cast<uint32_t>(inRun);
        const uint32_t count = inVisitor.GetRIFF().ReadChunkData(run, buffer + inStart);
        sum += CKUPByteSum::UnmaskAndSum(buffer + inStart, count, kKUPDataMask);
        return count == run;
    });
    mBlock.NoteLoadedByteSum(sum);
}
