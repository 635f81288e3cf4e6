#pragma once

#include "TimeCodeTimeUnit.h"

#include <cstdint>

// A time in seconds (may be negative) that converts to a timecode of any
// frame-rate type.
class CTimeValue
{
public:
    explicit CTimeValue(double inSeconds = 0.0) : mSeconds(inSeconds) {}
    virtual ~CTimeValue() = default;

    virtual CTimeValue& operator+=(const CTimeValue& inRHS);
    virtual CTimeValue& operator-=(const CTimeValue& inRHS);

    double Seconds() const { return mSeconds; }

    // Brings the seconds within one day of the type: into [0, day) when
    // inNonNegative, else into (-day, day). A value that is not finite has no
    // time of day and becomes 0.
    void Canonify(int8_t inFRVal, bool inNonNegative);

    CTimeCodeTimeUnit ToTimeCodeTimeUnit(int8_t inFRVal) const;

private:
    double mSeconds;
};
