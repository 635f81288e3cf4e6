#pragma once

#include "RIFFChunk.h"

class CKUPHeader;

// "head": the header's leaves; tags of no header field are skipped.
class CKUPHeaderChunk : public CRIFFChunk
{
public:
    explicit CKUPHeaderChunk(CKUPHeader& ioHeader);

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_List; }
    int GetNumSubChunks() const override;
    uint32_t GetNthSubChunkTag(int inIndex) const override;
    CRIFFChunk* MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool inReading) override;

private:
    CKUPHeader& mHeader;
};
