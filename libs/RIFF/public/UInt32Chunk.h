/*
 * Reads a leaf chunk of exactly four bytes into a caller's variable; a header giving any other
 * size throws CStorageBadRIFF.
 */
#pragma once

#include "RIFFChunk.h"

// A leaf of exactly 4 bytes, little-endian.
class CUInt32Chunk : public CRIFFChunk
{
public:
    CUInt32Chunk(uint32_t inTag, uint32_t& outValue) : CRIFFChunk(inTag), mValue(outValue) {}

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_Leaf; }

    void ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize) override
    {
        uint8_t bytes[4];
        ReadFixedSizeLeaf(inVisitor, inSize, bytes, sizeof(bytes));
        // Bytes combine low first, so 01 02 03 04 in the file gives 0x04030201 on any host.
        mValue = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }

private:
    uint32_t& mValue;
};
