/*
 * Tests CTimeValue, a time held as a double number of seconds. The tests cover its conversion to a
 * timecode of a given type, how Canonify folds it into one timecode day of that type, and plain
 * addition and subtraction. Every conversion case also checks that converting leaves the stored
 * seconds unchanged.
 */
#include "TimeValue.h"
#include "TimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using NTimeTest::Read;
using NTimeTest::stTc;

TEST(TimeValue, ToTimeCode)
{
    struct stCase {
        double seconds;
        int type;
        stTc out;
    };
    // 3661.5 s at 30 fps is 1:01:01 plus 15 frames; -86400.5 folds to half a second (15 frames)
    // and keeps neg. At type 1, 600 s is frame 18000, and the drop-frame formula gives 18000 + 18
    // = label 18018, which is 00:10:00;18. At type 4, 1 s is 29.97 frames, stored as 29 frames and
    // 97 subframes.
    const std::vector<stCase> cases = {
        {3661.5, 0, {1, 1, 1, 15, 0, false, 0}},
        {86400.0, 0, {0, 0, 0, 0, 0, false, 0}},
        {-1.0, 0, {0, 0, 1, 0, 0, true, 0}},
        {-86400.5, 0, {0, 0, 0, 15, 0, true, 0}},
        {60.0, 1, {0, 1, 0, 2, 0, false, 1}},
        {600.0, 1, {0, 10, 0, 18, 0, false, 1}},
        {-60.0, 1, {0, 1, 0, 2, 0, true, 1}},
        // 1798.2 frames at 29.97, none of them skipped yet.
        {60.0, 5, {0, 0, 59, 28, 20, false, 5}},
        {1.5, 2, {0, 0, 1, 12, 50, false, 2}},
        {1.0, 3, {0, 0, 1, 0, 0, false, 3}},
        {1.0, 4, {0, 0, 0, 29, 97, false, 4}},
        {0.5, 9, {0, 0, 0, 37, 50, false, 9}},
        // Codes without a rate are no type: 0.
        {3661.5, 6, {1, 1, 1, 15, 0, false, 0}},
        {3661.5, 8, {1, 1, 1, 15, 0, false, 0}},
        {3661.5, -1, {1, 1, 1, 15, 0, false, 0}},
        // No time of day at all.
        {std::numeric_limits<double>::infinity(), 0, {0, 0, 0, 0, 0, false, 0}},
        {-std::numeric_limits<double>::infinity(), 1, {0, 0, 0, 0, 0, false, 1}},
        {std::numeric_limits<double>::quiet_NaN(), 5, {0, 0, 0, 0, 0, false, 5}},
    };
    for (const stCase& c : cases) {
        const CTimeValue value(c.seconds);
        EXPECT_EQ(Read(value.ToTimeCodeTimeUnit(static_cast<int8_t>(c.type))), c.out)
            << c.seconds << " s at type " << c.type;
        if (!std::isnan(c.seconds)) {
            // The comparison is exact because converting must not touch the stored double; NaN is
            // skipped since it never equals itself.
            EXPECT_EQ(value.Seconds(), c.seconds) << "the value itself is left alone";
        }
    }
}

TEST(TimeValue, CanonifyKeepsOneDayOfTheType)
{
    struct stCase {
        int type;
        double day;
    };
    // day is one timecode day in seconds: 2589408 frames / 30 = 86313.6 for type 1, 86400 * 30 /
    // 29.97 for type 4, and for type 5 the next double above 86400, so that 86400 itself stays
    // inside the day.
    const std::vector<stCase> cases = {
        {0, 86400.0},
        {2, 86400.0},
        {3, 86400.0},
        {9, 86400.0},
        {6, 86400.0},
        {-1, 86400.0},
        {1, 86313.6},
        {4, 86400.0 * 30.0 / 29.97},
        {5, std::nextafter(86400.0, 1.0e6)},
    };
    for (const stCase& c : cases) {
        const auto type = static_cast<int8_t>(c.type);
        auto canon = [type](double inSeconds, bool inNonNegative) {
            CTimeValue v(inSeconds);
            v.Canonify(type, inNonNegative);
            return v.Seconds();
        };
        SCOPED_TRACE(c.type);
        // In non-negative mode, 3 days + 1 folds to 1 and -1 folds to day - 1. In signed mode the
        // sign is kept: plus or minus one day folds to 0, -day - 1 folds to -1, and -0.5 is left
        // alone.
        EXPECT_NEAR(canon(c.day + 1.0, false), 1.0, 1e-9);
        EXPECT_NEAR(canon(3 * c.day + 1.0, true), 1.0, 1e-9);
        EXPECT_EQ(canon(c.day, false), 0.0);
        EXPECT_EQ(canon(-c.day, false), 0.0);
        EXPECT_NEAR(canon(-c.day - 1.0, false), -1.0, 1e-9);
        EXPECT_NEAR(canon(-1.0, true), c.day - 1.0, 1e-9);
        EXPECT_EQ(canon(-0.5, false), -0.5);
        EXPECT_EQ(canon(0.0, true), 0.0);
    }
    // 86,400 s is still inside the 29.97 drop-frame day.
    CTimeValue lastLabel(86400.0);
    lastLabel.Canonify(5, true);
    EXPECT_EQ(lastLabel.Seconds(), 86400.0);
}

TEST(TimeValue, CanonifyCopesWithAnyDouble)
{
    const double day = 86400.0;
    // Values far beyond any count of whole days, plus a tiny negative and the smallest subnormal;
    // each must end inside the open day range in both modes.
    const double extremes[] = {1.0e300,
                               -1.0e300,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::lowest(),
                               -1.0e-20,
                               std::numeric_limits<double>::denorm_min()};
    for (double seconds : extremes) {
        // A day per loop would never finish these.
        CTimeValue nonNegative(seconds);
        nonNegative.Canonify(0, true);
        EXPECT_GE(nonNegative.Seconds(), 0.0) << seconds;
        EXPECT_LT(nonNegative.Seconds(), day) << seconds;

        CTimeValue signedValue(seconds);
        signedValue.Canonify(0, false);
        EXPECT_GT(signedValue.Seconds(), -day) << seconds;
        EXPECT_LT(signedValue.Seconds(), day) << seconds;

        // The type-5 timecode of each extreme must also stay within its field ranges.
        const stTc tc = Read(CTimeValue(seconds).ToTimeCodeTimeUnit(5));
        EXPECT_TRUE(tc.h >= 0 && tc.h < 24 && tc.m < 60 && tc.s < 60 && tc.f < 30 && tc.sf < 100)
            << seconds << ": " << tc;
    }
    // NaN and infinity have no place in a day, so Canonify must give 0.
    for (double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        CTimeValue v(seconds);
        v.Canonify(1, true);
        EXPECT_EQ(v.Seconds(), 0.0);
    }
}

TEST(TimeValue, AddsAndSubtractsSeconds)
{
    // 1.5, 2.25 and 5.0 and their sums are exact in binary, so EXPECT_EQ holds without tolerance.
    CTimeValue v(1.5);
    v += CTimeValue(2.25);
    EXPECT_EQ(v.Seconds(), 3.75);
    v -= CTimeValue(5.0);
    EXPECT_EQ(v.Seconds(), -1.25);
}
