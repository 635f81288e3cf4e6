/*
 * Validates a parameter's description as it is built and counts the elements its extents span. The
 * default value fixes the data type, and the minimum and maximum must match it. Text parameters
 * take no label and get empty bounds. Element counts are computed in 64 bits, so the constructor
 * can assert that they fit an int before GetElementCount narrows them.
 */
#include "ParmInfo.h"

#include "PortingAssert.h"
#include "PortingString.h"

#include <climits>

namespace {

// Product of every extent; for example, extents 3 and 4 give 12.
int64_t CountElements(const CIndex& inExtents)
{
    int64_t count = 1;
    for (uint8_t x = 0; x < inExtents.GetNumIndices(); ++x)
        count *= inExtents.GetIndex(x);
    return count;
}

} // namespace

// A null name becomes empty text.
CParmInfo::CParmInfo(int inID, const char* inName, const CParmVal& inMin, const CParmVal& inMax,
                     const CParmVal& inDefault, const CIndex& inExtents, const CParmLabel& inLabel, uint64_t inFlags)
    : mID(inID)
    , mName(CPortingString::U8ToW(inName ? inName : ""))
    , mMin(inMin)
    , mMax(inMax)
    , mDefault(inDefault)
    , mExtents(inExtents)
    , mLabel(inLabel)
    , mFlags(inFlags)
    , mDataType(inDefault.GetParmDataType())
{
    PORTING_ASSERT(mExtents.GetNumIndices() > 0);
    PORTING_ASSERT(mDataType >= kPDT_Cont && mDataType <= kPDT_Text);
    PORTING_ASSERT(mDataType == mMin.GetParmDataType());
    PORTING_ASSERT(mDataType == mMax.GetParmDataType());
    if (mDataType == kPDT_Bool) {
        PORTING_ASSERT(mMin.GetBool() == false);
        PORTING_ASSERT(mMax.GetBool() == true);
    }
    if (mDataType == kPDT_Text) {
        PORTING_ASSERT(mLabel.GetLabelType() == CParmLabel::kParmLabelNone);
        // Whatever bounds were passed, text parameters keep empty strings as their bounds.
        mMin = CParmVal(CRefWString::Make(L""));
        mMax = CParmVal(CRefWString::Make(L""));
    }
    // Elements are counted and located with plain ints.
    PORTING_ASSERT(CountElements(mExtents) <= INT_MAX);
}

// The constructor has already asserted that the count fits an int, so this cast keeps the value.
int CParmInfo::GetElementCount() const
{
    return static_cast<int>(CountElements(mExtents));
}
