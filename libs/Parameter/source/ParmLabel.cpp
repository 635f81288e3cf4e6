/*
 * Holds the labels of a parameter's values: none, a unit in singular and plural form, or one name
 * per value. Entries are looked up at an offset into the array, and the constructors here set that
 * offset to 0.
 */
#include "ParmLabel.h"

#include "PortingAssert.h"

const CParmLabel CParmLabel::sNoLabel;

CParmLabel::CParmLabel() : mKind(kParmLabelNone), mArraySize(0), mOffset(0)
{
}

CParmLabel::CParmLabel(const std::wstring& inUnit)
    : mKind(kParmLabelUnits)
    , mArraySize(1)
    , mOffset(0)
    , mEntries{CRefWString::Make(inUnit)}
{
}

CParmLabel::CParmLabel(const std::wstring& inSingular, const std::wstring& inPlural)
    : mKind(kParmLabelUnits)
    , mArraySize(2)
    , mOffset(0)
    , mEntries{CRefWString::Make(inSingular), CRefWString::Make(inPlural)}
{
}

// mArraySize matches the number of names; an empty list gives a value-name label with no entries.
CParmLabel CParmLabel::MakeValueNames(const std::vector<std::wstring>& inNames)
{
    CParmLabel label;
    label.mKind = kParmLabelValueNames;
    for (const std::wstring& name : inNames)
        label.mEntries.push_back(CRefWString::Make(name));
    label.mArraySize = static_cast<uint32_t>(label.mEntries.size());
    return label;
}

CText CParmLabel::Get(uint32_t inEntry) const
{
    // The sum is taken in 64 bits so that offset plus entry cannot wrap before the bound check.
    const uint64_t arrayIndex = uint64_t(mOffset) + inEntry;
    PORTING_ASSERT(arrayIndex < mArraySize);
    return mEntries[arrayIndex];
}

bool CParmLabel::HasEntry(int64_t inEntry) const
{
    // Negative entries are rejected first; for example, with offset 0 and size 2, entries 0 and 1
    // pass and entry 2 fails.
    return inEntry >= 0 && inEntry + int64_t(mOffset) < int64_t(mArraySize);
}
