/*
 * Reads the body chunk's image sub-chunks into the data's image list, under the shared buffer
 * budget.
 */
#include "KUPBodyChunk.h"

#include "KUPTags.h"

CKUPBodyChunk::CKUPBodyChunk(CKUPData& ioData, uint64_t& ioBufferBudget)
    : CKUPVectorChunk(TAG_BODY, TAG_IMAGE, ioData.mImages, ioBufferBudget)
{
}
