#pragma once

#include "KUPError.h"
#include "PortingAssert.h"
#include "RIFFChunk.h"

#include <memory>
#include <vector>

// A list of one repeated sub-chunk kind: each sub-chunk appends a new item to
// the vector and is read by a TItemChunk on it; any other tag is a CKUPError.
template <class TItem, class TItemChunk>
class CKUPVectorChunk : public CRIFFChunk
{
public:
    CKUPVectorChunk(uint32_t inTag, uint32_t inItemTag, std::vector<std::unique_ptr<TItem>>& ioItems,
                    uint64_t& ioBufferBudget)
        : CRIFFChunk(inTag)
        , mItemTag(inItemTag)
        , mItems(ioItems)
        , mBufferBudget(ioBufferBudget)
    {
    }

    tRIFFChunkType GetChunkType() const override { return kRIFFChunk_List; }

    int GetNumSubChunks() const override { return static_cast<int>(mItems.size()); }

    uint32_t GetNthSubChunkTag(int inIndex) const override
    {
        PORTING_ASSERT(inIndex >= 0 && inIndex < GetNumSubChunks());
        return mItemTag;
    }

    CRIFFChunk* MakeNthSubChunkObject(uint32_t inTag, int32_t, bool) override
    {
        if (inTag != mItemTag)
            throw CKUPError();
        mItems.push_back(std::make_unique<TItem>());
        return new TItemChunk(*mItems.back(), mBufferBudget);
    }

private:
    uint32_t mItemTag;
    std::vector<std::unique_ptr<TItem>>& mItems;
    uint64_t& mBufferBudget;
};
