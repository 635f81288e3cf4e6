#pragma once

#include "RIFFChunk.h"

#include <string>

// A leaf of UTF-16LE text, up to the first zero unit or the end of the data.
// Each unit becomes one character; surrogate pairs are not combined.
class CWStringChunk : public CRIFFChunk
{
public:
    // inLength only matters to a writer.
    CWStringChunk(uint32_t inTag, std::wstring& outText, int inLength = 0);

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_Leaf; }
    void ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize) override;

private:
    std::wstring& mText;
    int mLength;
};
