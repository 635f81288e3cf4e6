#pragma once

#include "RIFFChunk.h"

class CKUPData;

// The contents of a firmware image file after its form type: "head" and
// "body". In header-only mode the body is skipped unread.
class CKUPChunk : public CRIFFChunk
{
public:
    // ioBufferBudget: the data bytes the blocks may still claim all together,
    // at first what the file can hold; each buffer is taken from it before it
    // is allocated, so no file makes the reader allocate more than its size.
    CKUPChunk(CKUPData& ioData, bool inHeaderOnly, uint64_t& ioBufferBudget);

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_List; }
    int GetNumSubChunks() const override;
    uint32_t GetNthSubChunkTag(int inIndex) const override;
    CRIFFChunk* MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool inReading) override;

private:
    CKUPData& mData;
    bool mHeaderOnly;
    uint64_t& mBufferBudget;
};
