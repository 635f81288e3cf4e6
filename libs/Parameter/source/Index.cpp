/*
 * Implements the plain index: each constructor records how many dimensions it uses and zeroes the
 * rest, and FlatIndex folds the indices into one row-major position.
 */
#include "Index.h"

#include "PortingAssert.h"

CIndex::CIndex() : mData{0, 0, 0}, mNumIndices(0)
{
}

CIndex::CIndex(uint16_t inIndex0) : mData{inIndex0, 0, 0}, mNumIndices(1)
{
}

CIndex::CIndex(uint16_t inIndex0, uint16_t inIndex1) : mData{inIndex0, inIndex1, 0}, mNumIndices(2)
{
}

CIndex::CIndex(uint16_t inIndex0, uint16_t inIndex1, uint16_t inIndex2)
    : mData{inIndex0, inIndex1, inIndex2}
    , mNumIndices(3)
{
}

CIndex::~CIndex() = default;

uint8_t CIndex::GetParmClientID() const
{
    return 0;
}

uint16_t CIndex::GetIndex(uint8_t inDimension) const
{
    PORTING_ASSERT(inDimension < mNumIndices);
    return mData[inDimension];
}

int CIndex::FlatIndex(const CIndex& inExtents) const
{
    PORTING_ASSERT(mNumIndices > 0);
    PORTING_ASSERT(mNumIndices == inExtents.mNumIndices);
    // Kept in 64 bits so the stride products of 16-bit extents cannot overflow inside the loop.
    int64_t position = 0;
    int64_t stride = 1;
    // Indices (1,2) against extents (3,4): the last adds 2*1, the stride becomes 4, the first adds
    // 1*4, giving 6.
    for (int x = mNumIndices - 1; x >= 0; --x) {
        PORTING_ASSERT(mData[x] < inExtents.mData[x]);
        position += mData[x] * stride;
        stride *= inExtents.mData[x];
    }
    return static_cast<int>(position);
}

bool CIndex::operator==(const CIndex& inOther) const
{
    if (mNumIndices != inOther.mNumIndices)
        return false;
    // Slots past mNumIndices are not compared.
    for (int x = 0; x < mNumIndices; ++x) {
        if (mData[x] != inOther.mData[x])
            return false;
    }
    return true;
}
