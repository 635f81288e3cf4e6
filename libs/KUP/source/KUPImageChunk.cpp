/*
 * Reads one image: a boot-loader flag into mPobs, then the image's memory block list. The shared
 * buffer budget is passed down to the block readers.
 */
#include "KUPImageChunk.h"

#include "BoolChunk.h"
#include "KUPError.h"
#include "KUPImage.h"
#include "KUPMemoryBlockPtrVecChunk.h"
#include "KUPTags.h"
#include "PortingAssert.h"

namespace {

constexpr int kMaxSubChunks = 2;

} // namespace

CKUPImageChunk::CKUPImageChunk(CKUPImage& ioImage, uint64_t& ioBufferBudget)
    : CRIFFChunk(TAG_IMAGE)
    , mImage(ioImage)
    , mBufferBudget(ioBufferBudget)
{
}

int CKUPImageChunk::GetNumSubChunks() const
{
    return kMaxSubChunks;
}

uint32_t CKUPImageChunk::GetNthSubChunkTag(int inIndex) const
{
    PORTING_ASSERT(inIndex >= 0 && inIndex < kMaxSubChunks);
    // Index 0 is the boot-loader flag and index 1 the block list.
    return inIndex == 0 ? TAG_BOOT_LOADER_IMAGE : TAG_MEMORY_BLOCK_PTR_VEC;
}

CRIFFChunk* CKUPImageChunk::MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool)
{
    // A sub-chunk position of 2 or more makes the file invalid.
    if (inNth >= kMaxSubChunks)
        throw CKUPError();
    if (inTag == TAG_BOOT_LOADER_IMAGE)
        return new CBoolChunk(inTag, mImage.mPobs);
    if (inTag == TAG_MEMORY_BLOCK_PTR_VEC)
        return new CKUPMemoryBlockPtrVecChunk(mImage, mBufferBudget);
    return nullptr;
}
