#pragma once

#include "RIFFChunk.h"

// A leaf of exactly 1 byte; true only when the byte is 1.
class CBoolChunk : public CRIFFChunk
{
public:
    CBoolChunk(uint32_t inTag, bool& outValue) : CRIFFChunk(inTag), mValue(outValue) {}

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_Leaf; }

    void ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize) override
    {
        uint8_t byte = 0;
        ReadFixedSizeLeaf(inVisitor, inSize, &byte, 1);
        mValue = byte == 1;
    }

private:
    bool& mValue;
};
