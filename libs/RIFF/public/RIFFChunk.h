#pragma once

#include <cstdint>

class CRIFFVisitor;

enum tRIFFChunkType : int { kRIFFChunk_Leaf = 0, kRIFFChunk_List = 1 };

// The description of one kind of chunk: a leaf fills a variable from its
// data, a list makes the descriptions of its sub-chunks as they are met.
class CRIFFChunk
{
public:
    explicit CRIFFChunk(uint32_t inTag);
    virtual ~CRIFFChunk();

    CRIFFChunk(const CRIFFChunk&) = delete;
    CRIFFChunk& operator=(const CRIFFChunk&) = delete;

    uint32_t GetTag() const { return mTag; }

    virtual tRIFFChunkType GetChunkType() const = 0;

    // Lists: the sub-chunks in the order a writer would emit them.
    virtual int GetNumSubChunks() const;
    virtual uint32_t GetNthSubChunkTag(int inIndex) const;
    // Lists: a new description of the sub-chunk met at position inNth, or null
    // to skip it.
    virtual CRIFFChunk* MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool inReading);
    virtual void DestroySubChunkObject(CRIFFChunk* inChunk);

    // Leaves: fill the variable from the open chunk's data of inSize bytes.
    virtual void ReadChunkLeafData(CRIFFVisitor& inVisitor, uint32_t inSize);
    virtual void WriteChunkLeafData(CRIFFVisitor& inVisitor);

protected:
    // Reads a leaf of exactly inExpected bytes; any other size, or data cut
    // short, is a malformed file (CStorageBadRIFF).
    static void ReadFixedSizeLeaf(CRIFFVisitor& inVisitor, uint32_t inSize, void* outBytes, uint32_t inExpected);

    uint32_t mTag;
};
