#pragma once

#include "RIFFChunk.h"

class CKUPMemoryBlock;

// "mblk": "dadr", "dtsz", "fbsz", "buff" and "chsm". The buffer is allocated
// when "buff" is met, so "fbsz" must come first.
class CKUPMemoryBlockChunk : public CRIFFChunk
{
public:
    CKUPMemoryBlockChunk(CKUPMemoryBlock& ioBlock, uint64_t& ioBufferBudget);

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_List; }
    int GetNumSubChunks() const override;
    uint32_t GetNthSubChunkTag(int inIndex) const override;
    CRIFFChunk* MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool inReading) override;

private:
    CKUPMemoryBlock& mBlock;
    uint64_t& mBufferBudget;
};
