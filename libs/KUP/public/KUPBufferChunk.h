#pragma once

#include "RIFFChunk.h"

class CKUPMemoryBlock;

// "buff": the block's stored bytes, read into its buffer (at most fbsz of
// them) and unmasked in runs while each run is still in the cache, noting the
// byte sum on the way, so that verifying the checksum needs no walk of its own.
class CKUPBufferChunk : public CRIFFChunk
{
public:
    CKUPBufferChunk(uint32_t inTag, CKUPMemoryBlock& ioBlock);

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_Leaf; }
    void ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize) override;

private:
    CKUPMemoryBlock& mBlock;
};
