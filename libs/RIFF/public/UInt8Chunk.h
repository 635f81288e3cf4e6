/*
 * Reads a one-byte leaf chunk straight into a caller's variable.
 */
#pragma once

#include "RIFFChunk.h"

// A leaf of exactly 1 byte.
class CUInt8Chunk : public CRIFFChunk
{
public:
    CUInt8Chunk(uint32_t inTag, uint8_t& outValue) : CRIFFChunk(inTag), mValue(outValue) {}

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_Leaf; }

    void ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize) override
    {
        // A size other than 1 in the chunk header throws CStorageBadRIFF.
        ReadFixedSizeLeaf(inVisitor, inSize, &mValue, 1);
    }

private:
    uint8_t& mValue;
};
