/*
 * Supplies the defaults for chunk descriptions. The list and leaf hooks assert when they are
 * called on a class that does not override them, and the default release deletes the object.
 * ReadFixedSizeLeaf lets a fixed-size leaf insist on its exact size.
 */
#include "RIFFChunk.h"

#include "PortingAssert.h"
#include "RIFFBase.h"
#include "RIFFVisitor.h"
#include "StorageBadRIFF.h"

CRIFFChunk::CRIFFChunk(uint32_t inTag) : mTag(inTag)
{
}

CRIFFChunk::~CRIFFChunk() = default;

int CRIFFChunk::GetNumSubChunks() const
{
    PORTING_ASSERT(false);
    return 0;
}

uint32_t CRIFFChunk::GetNthSubChunkTag(int) const
{
    PORTING_ASSERT(false);
    return 0;
}

CRIFFChunk* CRIFFChunk::MakeNthSubChunkObject(uint32_t, int32_t, bool)
{
    PORTING_ASSERT(false);
    return nullptr;
}

void CRIFFChunk::DestroySubChunkObject(CRIFFChunk* inChunk)
{
    delete inChunk;
}

void CRIFFChunk::ReadChunkLeafData(CRIFFVisitor&, uint32_t)
{
    PORTING_ASSERT(false);
}

void CRIFFChunk::WriteChunkLeafData(CRIFFVisitor&)
{
    PORTING_ASSERT(false);
}

void CRIFFChunk::ReadFixedSizeLeaf(CRIFFVisitor& inVisitor, uint32_t inSize, void* outBytes, uint32_t inExpected)
{
    // A header size that differs from the expected one, or a read that comes back short, throws
    // CStorageBadRIFF.
    if (inSize != inExpected)
        throw CStorageBadRIFF();
    if (inVisitor.GetRIFF().ReadChunkData(inExpected, outBytes) != inExpected)
        throw CStorageBadRIFF();
}
