/*
 * Tests CTimeCodeTimeUnit and CRateUtils. They cover the rate table for each type code, the
 * normalisation done by Set, how type codes survive copies, arithmetic modulo 24 hours and its
 * death cases, text output and parsing, field comparison, and balanced locking by each public
 * operation. Values are built with Make and read back with Read, so every check compares all seven
 * fields at once.
 */
#include "TimeCodeTimeUnit.h"
#include "RateUtils.h"
#include "TimeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using NTimeTest::Make;
using NTimeTest::Read;
using NTimeTest::stTc;

// Codes 0 to 5 and 9 have a rate of their own; every other int8_t value must fall back to 30
// labels at 30 fps without drop. Floats are compared exactly against the float constants, so
// 29.97f must match bit for bit.
TEST(RateUtils, AnswersForEveryCode)
{
    struct stCase {
        int code;
        int labels;
        float rate;
        bool drop;
    };
    const std::vector<stCase> cases = {
        {0, 30, 30.0f, false},
        {1, 30, 30.0f, true},
        {2, 25, 25.0f, false},
        {3, 24, 24.0f, false},
        {4, 30, 29.97f, false},
        {5, 30, 29.97f, true},
        {9, 75, 75.0f, false},
        // No rate of their own: plain 30, and never an assertion.
        {6, 30, 30.0f, false},
        {7, 30, 30.0f, false},
        {8, 30, 30.0f, false},
        {10, 30, 30.0f, false},
        {127, 30, 30.0f, false},
        {-1, 30, 30.0f, false},
        {-128, 30, 30.0f, false},
    };
    for (const stCase& c : cases) {
        const auto code = static_cast<int8_t>(c.code);
        EXPECT_EQ(CRateUtils::GetSMPTETypeInteger(code), c.labels) << "code " << c.code;
        EXPECT_EQ(CRateUtils::GetFrameRateFloat(code), c.rate) << "code " << c.code;
        EXPECT_EQ(CRateUtils::IsDropFrame(code), c.drop) << "code " << c.code;
    }
}

TEST(TimeCodeTimeUnit, SetNormalises)
{
    struct stCase {
        stTc in;
        stTc out;
    };
    // The extreme row traced: 32767 subframes give 327 frames and 67 left over; 32767 + 327 =
    // 33094 frames give 1103 s and 4 left over; 32767 + 1103 = 33870 s give 564 min and 30 left
    // over; 32767 + 564 = 33331 min give 555 h and 31 left over; and (32767 + 555) % 24 = 10.
    // Negative fields are taken as magnitudes, and the sign comes only from neg.
    const std::vector<stCase> cases = {
        {{0, 0, 59, 30, 0, false, 0}, {0, 1, 0, 0, 0, false, 0}},
        {{0, 0, 0, -5, 0, false, 0}, {0, 0, 0, 5, 0, false, 0}},
        {{-1, -2, -3, -4, -5, true, 0}, {1, 2, 3, 4, 5, true, 0}},
        {{0, 0, 0, 0, 150, false, 0}, {0, 0, 0, 1, 50, false, 0}},
        {{23, 59, 59, 29, 100, false, 0}, {0, 0, 0, 0, 0, false, 0}},
        {{25, 0, 0, 0, 0, false, 0}, {1, 0, 0, 0, 0, false, 0}},
        {{0, 0, 0, 25, 0, false, 2}, {0, 0, 1, 0, 0, false, 2}},
        {{0, 0, 0, 24, 0, false, 3}, {0, 0, 1, 0, 0, false, 3}},
        {{0, 0, 0, 29, 0, false, 4}, {0, 0, 0, 29, 0, false, 4}},
        {{0, 0, 0, 74, 0, false, 9}, {0, 0, 0, 74, 0, false, 9}},
        {{0, 0, 0, 75, 0, false, 9}, {0, 0, 1, 0, 0, false, 9}},
        // Drop frame: no labels 0 and 1 at second 0, except every tenth minute.
        {{0, 1, 0, 0, 0, false, 1}, {0, 1, 0, 2, 0, false, 1}},
        {{0, 1, 0, 1, 40, false, 5}, {0, 1, 0, 2, 40, false, 5}},
        {{0, 10, 0, 0, 0, false, 1}, {0, 10, 0, 0, 0, false, 1}},
        {{0, 0, 0, 0, 0, false, 5}, {0, 0, 0, 0, 0, false, 5}},
        {{0, 1, 1, 0, 0, false, 1}, {0, 1, 1, 0, 0, false, 1}},
        {{0, 0, 59, 30, 0, false, 1}, {0, 1, 0, 2, 0, false, 1}},
        {{0, 1, 0, 0, 0, false, 0}, {0, 1, 0, 0, 0, false, 0}},
        // The extremes of every field: carried by remainders, nothing lost.
        {{32767, 32767, 32767, 32767, 32767, false, 0}, {10, 31, 30, 4, 67, false, 0}},
        {{-32768, -32768, -32768, -32768, -32768, true, 0}, {11, 32, 31, 5, 68, true, 0}},
    };
    // Make passes each case through Set, so Read shows exactly what Set stored.
    for (const stCase& c : cases)
        EXPECT_EQ(Read(Make(c.in)), c.out) << "from " << c.in;
}

TEST(TimeCodeTimeUnit, TypeCodesSurviveSetAndCopies)
{
    // Seventy-four frames are legal only at type 9, which makes any fallback to a 30-label type
    // visible.
    CTimeCodeTimeUnit unit(9);
    unit.Set(0, 0, 0, 74, 0, false, 9);

    // Copies go through Set, which must take every type a timecode can hold:
    // a 75 fps value copied at 30 would carry 74 frames into seconds.
    const stTc expected{0, 0, 0, 74, 0, false, 9};
    CTimeCodeTimeUnit copied(unit);
    CTimeCodeTimeUnit assigned;
    assigned = unit;
    // fetched starts at type 3, so the check also shows that Get overwrites the type and not just
    // the fields.
    CTimeCodeTimeUnit fetched(3);
    unit.Get(fetched);
    EXPECT_EQ(Read(copied), expected);
    EXPECT_EQ(Read(assigned), expected);
    EXPECT_EQ(Read(fetched), expected);

    // 8 keeps the current type.
    unit.Set(0, 0, 1, 0, 0, false, CTimeCodeTimeUnit::kKeepFrameRate);
    EXPECT_EQ(Read(unit), (stTc{0, 0, 1, 0, 0, false, 9}));

    // Codes without a rate keep the current type, and its rate: 30 frames
    // stay frames at 75.
    for (int code : {6, 7, -1, 10, 100, -128}) {
        // At a 30-label rate, 30 frames would carry into a second; an unchanged 30 therefore shows
        // that type 9's rate was kept.
        unit.Set(0, 0, 0, 30, 0, false, static_cast<int8_t>(code));
        EXPECT_EQ(Read(unit), (stTc{0, 0, 0, 30, 0, false, 9})) << "code " << code;
    }
    // Every code with a rate is taken.
    for (int code : {0, 1, 2, 3, 4, 5, 9}) {
        // Setting one whole second is valid at every rate, so only the stored type is checked.
        unit.Set(0, 0, 1, 0, 0, false, static_cast<int8_t>(code));
        EXPECT_EQ(Read(unit).type, code);
    }
    // An out-of-range code given to the constructor yields type 0.
    EXPECT_EQ(Read(CTimeCodeTimeUnit(100)).type, 0);

    // 8 can never be held, or a copy of it would keep the target's type.
    EXPECT_EQ(Read(CTimeCodeTimeUnit(CTimeCodeTimeUnit::kKeepFrameRate)).type, 0);
    EXPECT_EQ(Read(CTimeCodeTimeUnit::cZeroTc), (stTc{}));
}

TEST(TimeCodeTimeUnit, ArithmeticIsModulo24Hours)
{
    enum { kAdd, kSub };
    struct stCase {
        stTc a;
        int op;
        stTc b;
        stTc out;
    };
    // Wrap examples: 0 minus 1 frame at type 0 gives 23:59:59:29, and at type 9, 0 minus 25
    // subframes gives 23:59:59:74.75. In the last row, 00:00:59;29 + 1 frame gives 00:01:00;00, a
    // label that Set would have moved to ;02.
    const std::vector<stCase> cases = {
        {{23, 59, 59, 29, 0, false, 0}, kAdd, {0, 0, 0, 1, 0, false, 0}, {0, 0, 0, 0, 0, false, 0}},
        {{0, 0, 0, 0, 0, false, 0}, kSub, {0, 0, 0, 1, 0, false, 0}, {23, 59, 59, 29, 0, false, 0}},
        {{0, 0, 0, 0, 0, false, 0}, kSub, {0, 0, 0, 0, 0, false, 0}, {0, 0, 0, 0, 0, false, 0}},
        {{0, 0, 0, 0, 50, false, 0}, kAdd, {0, 0, 0, 0, 75, false, 0}, {0, 0, 0, 1, 25, false, 0}},
        {{0, 0, 0, 1, 25, false, 0}, kSub, {0, 0, 0, 0, 50, false, 0}, {0, 0, 0, 0, 75, false, 0}},
        {{12, 0, 0, 0, 0, false, 0}, kAdd, {12, 0, 0, 0, 0, false, 0}, {0, 0, 0, 0, 0, false, 0}},
        {{1, 0, 0, 0, 0, false, 0}, kSub, {2, 0, 0, 0, 0, false, 0}, {23, 0, 0, 0, 0, false, 0}},
        {{10, 20, 30, 10, 10, false, 0}, kSub, {10, 20, 30, 10, 10, false, 0}, {0, 0, 0, 0, 0, false, 0}},
        // A negative operand turns the operation round.
        {{1, 0, 0, 0, 0, false, 0}, kAdd, {0, 0, 0, 1, 0, true, 0}, {0, 59, 59, 29, 0, false, 0}},
        {{1, 0, 0, 0, 0, false, 0}, kSub, {0, 0, 0, 1, 0, true, 0}, {1, 0, 0, 1, 0, false, 0}},
        // At each type's own rate.
        {{0, 0, 0, 24, 0, false, 2}, kAdd, {0, 0, 0, 1, 0, false, 2}, {0, 0, 1, 0, 0, false, 2}},
        {{0, 0, 1, 0, 0, false, 3}, kSub, {0, 0, 0, 1, 0, false, 3}, {0, 0, 0, 23, 0, false, 3}},
        {{0, 0, 0, 74, 0, false, 9}, kAdd, {0, 0, 0, 1, 0, false, 9}, {0, 0, 1, 0, 0, false, 9}},
        {{0, 0, 0, 0, 0, false, 9}, kSub, {0, 0, 0, 0, 25, false, 9}, {23, 59, 59, 74, 75, false, 9}},
        // Drop-frame labels are not renumbered by arithmetic.
        {{0, 0, 59, 29, 0, false, 1}, kAdd, {0, 0, 0, 1, 0, false, 1}, {0, 1, 0, 0, 0, false, 1}},
    };
    for (const stCase& c : cases) {
        // a is not const because += and -= change it in place.
        CTimeCodeTimeUnit a = Make(c.a);
        const CTimeCodeTimeUnit b = Make(c.b);
        if (c.op == kAdd)
            a += b;
        else
            a -= b;
        EXPECT_EQ(Read(a), c.out) << c.a << (c.op == kAdd ? " + " : " - ") << c.b;
    }
}

// Adding to a negative left operand, and subtracting a value of another type (25 against 30), must
// both end in the porting assert, whose output contains PortingAssertFail.
TEST(TimeCodeTimeUnitDeathTest, ArithmeticRejectsMisuse)
{
    // The threadsafe style runs each death statement in a freshly started copy of the test program
    // instead of a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTimeCodeTimeUnit negative = Make({0, 0, 1, 0, 0, true, 0});
    EXPECT_DEATH(negative += Make({0, 0, 1, 0, 0, false, 0}), "PortingAssertFail");
    CTimeCodeTimeUnit at25 = Make({0, 0, 1, 0, 0, false, 2});
    EXPECT_DEATH(at25 -= Make({0, 0, 1, 0, 0, false, 0}), "PortingAssertFail");
}

// true appends two-digit subframes after a dot; a negative value gets a leading minus; at type 9
// frames print up to 74.
TEST(TimeCodeTimeUnit, ToString)
{
    const CTimeCodeTimeUnit negative = Make({1, 2, 3, 4, 5, true, 0});
    EXPECT_EQ(negative.ToString(false), L"-01:02:03:04");
    EXPECT_EQ(negative.ToString(true), L"-01:02:03:04.05");
    EXPECT_EQ(CTimeCodeTimeUnit::cZeroTc.ToString(true), L"00:00:00:00.00");
    EXPECT_EQ(Make({23, 59, 59, 74, 99, false, 9}).ToString(true), L"23:59:59:74.99");
}

TEST(TimeCodeTimeUnit, SetFromText)
{
    struct stCase {
        std::wstring text;
        stTc out;
    };
    // Parsing is positional: in "1:2:3:4:5" the hours come from characters 0 and 1 ('1', ':'),
    // giving 10; the minutes from 3 and 4 (':', '3'), giving 03; the seconds from 6 and 7 ('4',
    // ':'), giving 40. "99:99:99:99.99" at 25 fps carries 99 f to 3 s 24 f, 102 s to 1 min 42 s,
    // 100 min to 1 h 40 min, and 100 h to 4.
    const std::vector<stCase> cases = {
        {L"01:02:03:04", {1, 2, 3, 4, 0, false, 2}},
        {L"01:02:03:04.50", {1, 2, 3, 4, 50, false, 2}},
        {L"-00:00:10:00", {0, 0, 10, 0, 0, true, 2}},
        {L"-01:02:03:04.05", {1, 2, 3, 4, 5, true, 2}},
        // Read position by position: the 1 is the tens digit of the hours.
        {L"1:2:3:4:5", {10, 3, 40, 0, 0, false, 2}},
        // Normalised at the unit's rate (25 here).
        {L"00:00:00:30", {0, 0, 1, 5, 0, false, 2}},
        {L"99:99:99:99.99", {4, 40, 42, 24, 99, false, 2}},
        // What is not a digit counts as 0; beyond 15 characters is cut.
        {L"0x:1\u00e9:2?:3z", {0, 10, 21, 5, 0, false, 2}},
        {L"01:02:03:04.05678", {1, 2, 3, 4, 5, false, 2}},
        {L"ab:cd:ef", {0, 0, 0, 0, 0, false, 2}},
    };
    for (const stCase& c : cases) {
        // The unit is first filled with 5s, so any field that parsing failed to write would show
        // up.
        CTimeCodeTimeUnit unit(2);
        unit.Set(5, 5, 5, 5, 5, false, 2);
        EXPECT_TRUE(unit.Set(c.text));
        EXPECT_EQ(Read(unit), c.out) << "text " << std::string(c.text.begin(), c.text.end());
    }

    // None of these has the full two-digit layout; Set must return false and leave every field,
    // sign and type as they were.
    for (const std::wstring& bad :
         {std::wstring(L"1:2:3:4"), std::wstring(L"01020304"), std::wstring(L""), std::wstring(L"-0:0:0:")}) {
        CTimeCodeTimeUnit unit = Make({5, 6, 7, 8, 9, true, 3});
        EXPECT_FALSE(unit.Set(bad));
        EXPECT_EQ(Read(unit), (stTc{5, 6, 7, 8, 9, true, 3}));
    }

    // The text form round-trips.
    CTimeCodeTimeUnit unit(1);
    // 56;28 is not a dropped position, so this drop-frame label is stored as written.
    unit.Set(L"-12:34:56:28.75");
    CTimeCodeTimeUnit back(1);
    // ToString(true) includes subframes, so the round trip compares all seven fields.
    ASSERT_TRUE(back.Set(unit.ToString(true)));
    EXPECT_EQ(Read(back), Read(unit));
}

// The comparison covers hours, minutes, seconds, frames and sign only: subframes 5 against 99 and
// types 0 against 3 still match, but the negative twin does not.
TEST(TimeCodeTimeUnit, SameHrsMinSecFrmIgnoresSubframesAndType)
{
    const CTimeCodeTimeUnit base = Make({1, 2, 3, 4, 5, false, 0});
    EXPECT_TRUE(base.SameHrsMinSecFrm(Make({1, 2, 3, 4, 99, false, 3})));
    EXPECT_TRUE(base.SameHrsMinSecFrm(base));
    const std::vector<stTc> different = {
        {2, 2, 3, 4, 5, false, 0}, {1, 3, 3, 4, 5, false, 0}, {1, 2, 4, 4, 5, false, 0},
        {1, 2, 3, 5, 5, false, 0}, {1, 2, 3, 4, 5, true, 0},
    };
    for (const stTc& other : different)
        EXPECT_FALSE(base.SameHrsMinSecFrm(Make(other))) << other;
}

namespace {

// Records how the base calls lock and unlock.
class CCountingTimeUnit : public CTimeCodeTimeUnit
{
public:
    // The overrides are const because the base calls them from const methods as well, which is why
    // the counters are mutable.
    void lock() const override
    {
        ++mDepth;
        ++mLocks;
    }
    void unlock() const override
    {
        --mDepth;
        // A negative depth means an unlock came before its lock.
        if (mDepth < 0)
            mUnbalanced = true;
    }
    mutable int mDepth = 0;
    mutable int mLocks = 0;
    mutable bool mUnbalanced = false;
};

} // namespace

TEST(TimeCodeTimeUnit, EveryAccessRunsUnderTheLock)
{
    CCountingTimeUnit unit;
    CTimeCodeTimeUnit other = Make({0, 0, 1, 0, 0, false, 0});
    int16_t h, m, s, f, sf;
    bool neg;
    int8_t type;
    struct stOp {
        const char* name;
        std::function<void()> run;
    };
    // "assign to" goes through a base reference so that the base copy assignment is the one
    // measured.
    const std::vector<stOp> ops = {
        {"Set", [&] { unit.Set(1, 2, 3, 4, 5, false, 0); }},
        {"Set text", [&] { unit.Set(std::wstring(L"01:02:03:04")); }},
        {"Get", [&] { unit.Get(h, m, s, f, sf, neg, type); }},
        {"Get other", [&] { unit.Get(other); }},
        {"assign to", [&] { static_cast<CTimeCodeTimeUnit&>(unit) = other; }},
        {"ToString", [&] { (void)unit.ToString(true); }},
        {"SameHrsMinSecFrm", [&] { (void)unit.SameHrsMinSecFrm(other); }},
        {"+=", [&] { unit += other; }},
        {"-=", [&] { unit -= other; }},
        {"NdfToDf", [&] { unit.NdfToDf(); }},
    };
    // Each operation resets the count, then must lock at least once and end with every lock
    // released; nested locking is allowed.
    for (const stOp& op : ops) {
        unit.mLocks = 0;
        op.run();
        EXPECT_GT(unit.mLocks, 0) << op.name;
        EXPECT_EQ(unit.mDepth, 0) << op.name;
        EXPECT_FALSE(unit.mUnbalanced) << op.name;
    }
}
