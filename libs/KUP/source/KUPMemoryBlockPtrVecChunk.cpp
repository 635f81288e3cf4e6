/*
 * Fills an image's memory block list from its memory block chunks.
 */
#include "KUPMemoryBlockPtrVecChunk.h"

#include "KUPTags.h"

CKUPMemoryBlockPtrVecChunk::CKUPMemoryBlockPtrVecChunk(CKUPImage& ioImage, uint64_t& ioBufferBudget)
    : CKUPVectorChunk(TAG_MEMORY_BLOCK_PTR_VEC, TAG_MEMORY_BLOCK, ioImage.mMemoryBlocks, ioBufferBudget)
{
}
