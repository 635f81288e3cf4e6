/*
 * Reads a list chunk's children in file order. Each child header is entered, and the list is asked
 * for a description by tag and index. A leaf description reads its own data, and a list
 * description is visited recursively. The child is then left; a child the list does not describe
 * is skipped unread.
 */
#include "RIFFReader.h"

#include "RIFFBase.h"
#include "RIFFChunk.h"

#include <memory>

namespace {

// Hands a sub-chunk description back to the list that made it, also when
// reading it throws.
struct stSubChunkReleaser {
    CRIFFChunk* mOwner;
    void operator()(CRIFFChunk* inChunk) const { mOwner->DestroySubChunkObject(inChunk); }
};

} // namespace

CRIFFReader::CRIFFReader(CRIFFBase& inRIFF) : CRIFFVisitor(inRIFF)
{
}

void CRIFFReader::Visit(CRIFFChunk& inList)
{
    int32_t nth = 0;
    uint32_t tag = 0;
    uint32_t size = 0;
    // The loop ends when the open chunk has no room left for another header.
    while (mRIFF.StartReadingChunk(tag, size)) {
        {
            // The description is handed back to the list before StopReadingChunk, and also when
            // reading it throws.
            std::unique_ptr<CRIFFChunk, stSubChunkReleaser> sub(inList.MakeNthSubChunkObject(tag, nth, true),
                                                                stSubChunkReleaser{&inList});
            if (sub) {
                if (sub->GetChunkType() == kRIFFChunk_Leaf)
                    sub->ReadChunkLeafData(*this, size);
                else
                    Visit(*sub);
            }
        }
        // Leaving the child seeks past its unread bytes and its pad byte.
        mRIFF.StopReadingChunk();
        ++nth;
    }
}
