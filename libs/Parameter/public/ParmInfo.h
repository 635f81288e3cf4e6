#pragma once

#include "Index.h"
#include "ParmLabel.h"
#include "ParmVal.h"

#include <cstdint>
#include <string>

enum : uint64_t { kParmFlagDefaultPerElement = 1u << 0, kParmFlagLimitsPerElement = 1u << 1 };

// The description from which a parameter is made. Its data type is that of
// the default; broken preconditions are programming errors.
class CParmInfo
{
public:
    CParmInfo(int inID, const char* inName, const CParmVal& inMin, const CParmVal& inMax, const CParmVal& inDefault,
              const CIndex& inExtents, const CParmLabel& inLabel, uint64_t inFlags = 0);

    // Product of the extents.
    int GetElementCount() const;

    int mID;
    std::wstring mName;
    CParmVal mMin;
    CParmVal mMax;
    CParmVal mDefault;
    CIndex mExtents;
    CParmLabel mLabel;
    uint64_t mFlags;
    tParmDataType mDataType;
};
