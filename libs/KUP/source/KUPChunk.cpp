/*
 * The root chunk of a KUP file. It names a header sub-chunk and, unless only the header is wanted,
 * a body sub-chunk. It builds each one's reader over the shared data and budget.
 */
#include "KUPChunk.h"

#include "KUPBodyChunk.h"
#include "KUPData.h"
#include "KUPHeaderChunk.h"
#include "KUPTags.h"
#include "PortingAssert.h"

CKUPChunk::CKUPChunk(CKUPData& ioData, bool inHeaderOnly, uint64_t& ioBufferBudget)
    : CRIFFChunk(TAG_KUP_ROOT)
    , mData(ioData)
    , mHeaderOnly(inHeaderOnly)
    , mBufferBudget(ioBufferBudget)
{
}

int CKUPChunk::GetNumSubChunks() const
{
    return mHeaderOnly ? 1 : 2;
}

uint32_t CKUPChunk::GetNthSubChunkTag(int inIndex) const
{
    PORTING_ASSERT(inIndex >= 0 && inIndex < GetNumSubChunks());
    return inIndex == 0 ? TAG_HEADER : TAG_BODY;
}

CRIFFChunk* CKUPChunk::MakeNthSubChunkObject(uint32_t inTag, int32_t, bool)
{
    if (inTag == TAG_HEADER)
        return new CKUPHeaderChunk(mData.mHeader);
    // In header-only mode a body chunk in the file gets no reader object.
    if (inTag == TAG_BODY && !mHeaderOnly)
        return new CKUPBodyChunk(mData, mBufferBudget);
    return nullptr;
}
