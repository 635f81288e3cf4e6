/*
 * Checks drop-frame timecode labels against an independent reference formula, SmpteDropFrameLabel,
 * which maps a plain frame count to its expected label. The first test checks that the per-hour
 * and per-minute skipped-label tables of CTimeCodeTimeUnit match that formula. The parameterised
 * test walks every frame of a drop-frame day through one of three paths and compares each result
 * with the reference: renumbering a non-drop count with NdfToDf, or converting seconds at type 1
 * or at type 5.
 */
#include "RateUtils.h"
#include "TimeCodeTimeUnit.h"
#include "TimeTestSupport.h"
#include "TimeValue.h"

#include <gtest/gtest.h>

using NTimeTest::Read;
using NTimeTest::stTc;

namespace {

constexpr int kDropFrameDay = 2589408; // frames in 24 hours at 29.97 drop

// The usual drop-frame formula: frame number to its label.
stTc SmpteDropFrameLabel(int inFrame, int inType)
{
    // Worked trace: frame 1800 gives tenMinutes 0 and rest 1800, so label = 1800 + 2 * (1798 /
    // 1798) = 1802, read as 00:01:00;02. Frame 17982 gives tenMinutes 1 and rest 0, so label =
    // 18000, read as 00:10:00;00 with nothing skipped.
    const int tenMinutes = inFrame / 17982;
    const int rest = inFrame % 17982;
    int label = inFrame + 18 * tenMinutes;
    if (rest >= 2)
        label += 2 * ((rest - 2) / 1798);
    // Subframes are 0 and the sign is positive; the type is passed through unchanged.
    return {label / 108000 % 24, label / 1800 % 60, label / 30 % 60, label % 30, 0, false, inType};
}

} // namespace

TEST(DropFrame, TablesHoldTheSkippedLabels)
{
    for (int h = 0; h < 24; ++h) {
        // Each hour adds 108 skipped labels (18 per ten minutes, six times). The table stores that
        // count split at 30 labels per second: hour 2 has 216, which gives 0 minutes, 7 seconds, 6
        // frames.
        const int skipped = 108 * h;
        EXPECT_EQ(CTimeCodeTimeUnit::cDfHrsTbl[h][0], skipped / 1800) << h;
        EXPECT_EQ(CTimeCodeTimeUnit::cDfHrsTbl[h][1], skipped / 30 % 60) << h;
        EXPECT_EQ(CTimeCodeTimeUnit::cDfHrsTbl[h][2], skipped % 30) << h;
    }
    for (int m = 0; m < 60; ++m) {
        // Minute m skips two labels for each minute before it that is not a tenth one: m = 25
        // gives 2 * (25 - 2) = 46, which is 1 second and 16 frames.
        const int skipped = 2 * (m - m / 10);
        EXPECT_EQ(CTimeCodeTimeUnit::cDfMinTbl[m][0], skipped / 30) << m;
        EXPECT_EQ(CTimeCodeTimeUnit::cDfMinTbl[m][1], skipped % 30) << m;
    }
}

// Every frame of a day, for the renumbering itself and for the conversion
// from seconds at both drop-frame types.
enum tDayCheck { kRenumber, kSecondsAt30Drop, kSecondsAt2997Drop };

class DropFrameDay : public ::testing::TestWithParam<tDayCheck>
{
};

TEST_P(DropFrameDay, EveryFrameGetsTheSmpteLabel)
{
    const tDayCheck check = GetParam();
    const double rate5 = double(CRateUtils::GetFrameRateFloat(5));
    // The renumbered count is expected to keep type 0, while each conversion yields the type it
    // was asked for.
    const int type = check == kRenumber ? 0 : check == kSecondsAt30Drop ? 1 : 5;
    int failures = 0;
    // Reporting stops after ten mismatches, so a systematic error does not produce millions of
    // failures.
    for (int n = 0; n < kDropFrameDay && failures < 10; ++n) {
        stTc label;
        if (check == kRenumber) {
            CTimeCodeTimeUnit count;
            // The frame number is written as a plain 30-label timecode, with hours from n /
            // 108000, for NdfToDf to relabel.
            count.Set(static_cast<int16_t>(n / 108000), static_cast<int16_t>(n / 1800 % 60),
                      static_cast<int16_t>(n / 30 % 60), static_cast<int16_t>(n % 30), 0, false, 0);
            count.NdfToDf();
            label = Read(count);
        } else if (check == kSecondsAt30Drop) {
            label = Read(CTimeValue(n / 30.0).ToTimeCodeTimeUnit(1));
        } else {
            // n / rate5 is the start time of frame n at the rate the table gives type 5, so
            // converting it back should land on frame n.
            label = Read(CTimeValue(n / rate5).ToTimeCodeTimeUnit(5));
        }
        const stTc expected = SmpteDropFrameLabel(n, type);
        if (!(label == expected)) {
            ++failures;
            ADD_FAILURE() << "frame " << n << ": " << label << ", want " << expected;
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Day, DropFrameDay, ::testing::Values(kRenumber, kSecondsAt30Drop, kSecondsAt2997Drop));
