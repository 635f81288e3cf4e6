/*
 * Reads an "imag" chunk into a CKUPImage, holding the caller's buffer budget by reference.
 */
#pragma once

#include "RIFFChunk.h"

class CKUPImage;

// "imag": "pobs" and "mbpv"; a third sub-chunk is a CKUPError.
class CKUPImageChunk : public CRIFFChunk
{
public:
    CKUPImageChunk(CKUPImage& ioImage, uint64_t& ioBufferBudget);

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_List; }
    int GetNumSubChunks() const override;
    uint32_t GetNthSubChunkTag(int inIndex) const override;
    CRIFFChunk* MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool inReading) override;

private:
    CKUPImage& mImage;
    // Shared by reference with the parent chunk, never copied.
    uint64_t& mBufferBudget;
};
