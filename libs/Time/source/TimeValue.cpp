#include "TimeValue.h"

#include "RateUtils.h"

#include <cmath>
#include <cstdint>

namespace {

// Seconds of one day of labels at the type's real rate.
double DayLength(int8_t inFRVal)
{
    switch (inFRVal) {
    case 1:
        return 86313.6; // 2,589,408 drop-frame labels at 30 per second
    case 4:
        return 86400.0 * 30.0 / 29.97;
    case 5:
        // The drop-frame day at 29.97 is 86,400 s; a hair more keeps its last
        // label inside the day.
        return std::nextafter(86400.0, 1.0e6);
    default:
        return 86400.0;
    }
}

} // namespace

CTimeValue& CTimeValue::operator+=(const CTimeValue& inRHS)
{
    mSeconds += inRHS.mSeconds;
    return *this;
}

CTimeValue& CTimeValue::operator-=(const CTimeValue& inRHS)
{
    mSeconds -= inRHS.mSeconds;
    return *this;
}

void CTimeValue::Canonify(int8_t inFRVal, bool inNonNegative)
{
    if (!std::isfinite(mSeconds)) {
        mSeconds = 0.0;
        return;
    }
    const double day = DayLength(inFRVal);
    // A remainder rather than a day per loop, so a huge value costs nothing;
    // it keeps the sign, which is what the signed form wants.
    if (mSeconds >= day || mSeconds <= -day)
        mSeconds = std::fmod(mSeconds, day);
    if (inNonNegative && mSeconds < 0.0) {
        mSeconds += day;
        if (mSeconds >= day) // a tiny negative value rounds up to a whole day
            mSeconds = 0.0;
    }
}

CTimeCodeTimeUnit CTimeValue::ToTimeCodeTimeUnit(int8_t inFRVal) const
{
    CTimeValue value(*this);
    value.Canonify(inFRVal, false);

    const bool negative = value.mSeconds < 0.0;
    const int rate = CRateUtils::GetSMPTETypeInteger(inFRVal);
    const double frames = std::fabs(value.mSeconds) * double(CRateUtils::GetFrameRateFloat(inFRVal)) + 0.005;
    const int64_t wholeFrames = static_cast<int64_t>(frames);
    const int64_t wholeSeconds = static_cast<int64_t>(frames / rate);

    const auto frm = static_cast<int16_t>(wholeFrames % rate);
    const auto subFrm = static_cast<int16_t>((frames - double(wholeFrames)) * 100.0);
    const auto hrs = static_cast<int16_t>(wholeSeconds / 3600);
    const auto min = static_cast<int16_t>(wholeSeconds % 3600 / 60);
    const auto sec = static_cast<int16_t>(wholeSeconds % 60);

    CTimeCodeTimeUnit result(inFRVal);
    if (!CRateUtils::IsDropFrame(inFRVal)) {
        result.Set(hrs, min, sec, frm, subFrm, negative, inFRVal);
        return result;
    }
    // A frame count at 30 labels first: the drop-frame rule of Set must not
    // touch it before it is renumbered.
    result.Set(hrs, min, sec, frm, subFrm, negative, 0);
    result.NdfToDf();
    int8_t countType;
    bool neg;
    int16_t h, m, s, f, sf;
    result.Get(h, m, s, f, sf, neg, countType);
    result.Set(h, m, s, f, sf, neg, inFRVal);
    return result;
}
