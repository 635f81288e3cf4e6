#pragma once

#include "KUPImage.h"
#include "KUPMemoryBlockChunk.h"
#include "KUPVectorChunk.h"

// "mbpv": one "mblk" per memory block of the image.
class CKUPMemoryBlockPtrVecChunk : public CKUPVectorChunk<CKUPMemoryBlock, CKUPMemoryBlockChunk>
{
public:
    CKUPMemoryBlockPtrVecChunk(CKUPImage& ioImage, uint64_t& ioBufferBudget);
};
