/*
 * Moves a CTimeCodeTimeUnit's seven fields in and out of a plain stTc. Make builds a unit at the
 * stTc's type and passes every field through Set, so the result is already normalised; Read copies
 * the fields back out with Get. operator== and operator<< let gtest compare and print whole
 * timecodes.
 */
#pragma once

// All seven fields of a timecode as one comparable, printable value.

#include "TimeCodeTimeUnit.h"

#include <cstdint>
#include <ostream>

namespace NTimeTest {

struct stTc {
    int h = 0, m = 0, s = 0, f = 0, sf = 0;
    bool neg = false;
    int type = 0;

    bool operator==(const stTc& o) const
    {
        return h == o.h && m == o.m && s == o.s && f == o.f && sf == o.sf && neg == o.neg && type == o.type;
    }
};

inline std::ostream& operator<<(std::ostream& os, const stTc& t)
{
    return os << (t.neg ? "-" : "") << t.h << ":" << t.m << ":" << t.s << ":" << t.f << "." << t.sf << " type "
              << t.type;
}

inline stTc Read(const CTimeCodeTimeUnit& inUnit)
{
    int16_t h, m, s, f, sf;
    bool neg;
    int8_t type;
    inUnit.Get(h, m, s, f, sf, neg, type);
    // Each int16_t field and the int8_t type widen to int in the aggregate.
    return {h, m, s, f, sf, neg, type};
}

inline CTimeCodeTimeUnit Make(const stTc& inTc)
{
    CTimeCodeTimeUnit unit(static_cast<int8_t>(inTc.type));
    unit.Set(static_cast<int16_t>(inTc.h), static_cast<int16_t>(inTc.m), static_cast<int16_t>(inTc.s),
             static_cast<int16_t>(inTc.f), static_cast<int16_t>(inTc.sf), inTc.neg, static_cast<int8_t>(inTc.type));
    return unit;
}

} // namespace NTimeTest
