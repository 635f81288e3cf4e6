#pragma once

#include "RIFFChunk.h"

// A leaf read into a caller's buffer: the first min(data size, capacity)
// bytes, each combined by exclusive-or with the mask when it is not 0.
class CRawDataChunk : public CRIFFChunk
{
public:
    CRawDataChunk(uint32_t inTag, void* outBuffer, uint32_t inCapacity, uint32_t* outCount = nullptr,
                  uint8_t inMask = 0);

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_Leaf; }
    void ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize) override;

private:
    uint8_t* mBuffer;
    uint32_t mCapacity;
    uint32_t* mCount;
    uint8_t mMask;
};
