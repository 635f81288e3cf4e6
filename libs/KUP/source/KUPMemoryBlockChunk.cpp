/*
 * Reads one memory block's destination address, data size, file buffer size (fbsz), buffer and
 * stored checksum into a CKUPMemoryBlock. Only the buffer chunk allocates. fbsz must already be
 * read and nonzero, no buffer may exist yet, and the size is taken from the budget shared by the
 * whole load.
 */
#include "KUPMemoryBlockChunk.h"

#include "KUPBufferChunk.h"
#include "KUPError.h"
#include "KUPMemoryBlock.h"
#include "KUPTags.h"
#include "PortingAssert.h"
#include "UInt32Chunk.h"

namespace {

// fbsz comes before the buffer, whose allocation is sized by it.
constexpr uint32_t kBlockTags[] = {TAG_DEST_ADDRESS, TAG_DATA_SIZE, TAG_FILE_BUFFER_SIZE, TAG_BUFFER, TAG_CHECKSUM};

constexpr int kMaxSubChunks = static_cast<int>(sizeof(kBlockTags) / sizeof(kBlockTags[0]));

} // namespace

CKUPMemoryBlockChunk::CKUPMemoryBlockChunk(CKUPMemoryBlock& ioBlock, uint64_t& ioBufferBudget)
    : CRIFFChunk(TAG_MEMORY_BLOCK)
    , mBlock(ioBlock)
    , mBufferBudget(ioBufferBudget)
{
}

int CKUPMemoryBlockChunk::GetNumSubChunks() const
{
    return kMaxSubChunks;
}

uint32_t CKUPMemoryBlockChunk::GetNthSubChunkTag(int inIndex) const
{
    PORTING_ASSERT(inIndex >= 0 && inIndex < kMaxSubChunks);
    return kBlockTags[inIndex];
}

CRIFFChunk* CKUPMemoryBlockChunk::MakeNthSubChunkObject(uint32_t inTag, int32_t inNth, bool)
{
    if (inNth >= kMaxSubChunks)
        throw CKUPError();
    switch (inTag) {
    case TAG_DEST_ADDRESS:
        return new CUInt32Chunk(inTag, mBlock.mDestAddress);
    case TAG_DATA_SIZE:
        return new CUInt32Chunk(inTag, mBlock.mDataSize);
    case TAG_FILE_BUFFER_SIZE:
        // The buffer is sized by fbsz: a later fbsz would no longer match it.
        if (mBlock.BufferAddress() != nullptr)
            throw CKUPError();
        return new CUInt32Chunk(inTag, mBlock.mFileBufferSize);
    case TAG_CHECKSUM:
        return new CUInt32Chunk(inTag, mBlock.mCheckSum);
    // A size chunk inside a block makes the file invalid.
    case TAG_SIZE:
        throw CKUPError();
    case TAG_BUFFER:
        // A second buffer chunk, or one with no fbsz read before it, is refused.
        if (mBlock.BufferAddress() != nullptr || mBlock.mFileBufferSize == 0)
            throw CKUPError();
        // Refused before allocating: the blocks of a file cannot hold more data
        // than the file itself.
        if (mBlock.mFileBufferSize > mBufferBudget)
            throw CKUPError();
        // Example: with a budget of 1000, blocks of 600 and 500 bytes leave 400 after the first,
        // so the second is refused.
        mBufferBudget -= mBlock.mFileBufferSize;
        mBlock.AllocateBuffer();
        return new CKUPBufferChunk(inTag, mBlock);
    default:
        return nullptr;
    }
}
