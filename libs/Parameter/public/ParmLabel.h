#pragma once

#include "RefWString.h"

#include <cstdint>
#include <string>
#include <vector>

// What turns a parameter value into text: nothing, a name per value, or a
// unit (one for every value, or singular and plural).
class CParmLabel
{
public:
    enum tLabelType : int32_t { kParmLabelNone = 0, kParmLabelValueNames = 1, kParmLabelUnits = 2 };

    CParmLabel();
    explicit CParmLabel(const std::wstring& inUnit);
    CParmLabel(const std::wstring& inSingular, const std::wstring& inPlural);
    // Entry n names the value n.
    static CParmLabel MakeValueNames(const std::vector<std::wstring>& inNames);

    static const CParmLabel sNoLabel;

    tLabelType GetLabelType() const { return mKind; }
    uint32_t GetArraySize() const { return mArraySize; }
    uint32_t GetOffset() const { return mOffset; }

    // Entry offset + n, which must exist.
    CText Get(uint32_t inEntry) const;
    // Whether Get(inEntry) may be asked; negative entries never exist.
    bool HasEntry(int64_t inEntry) const;

private:
    tLabelType mKind;
    uint32_t mArraySize;
    uint32_t mOffset;
    std::vector<CText> mEntries;
};
