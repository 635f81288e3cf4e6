// Storing, offsets, positions and texts of one parameter.
#include "Parameter.h"
#include "ParmClientIndex.h"
#include "ParmTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace {

using NParmTest::CRecordingGenerator;

// Fixture whose helpers build parameters with id 100 that all report to one recording generator,
// so each test can inspect every write that a parameter reported.
class ParameterTest : public testing::Test
{
protected:
    // Extents default to a single dimension of four elements, and flags default to none. The tests
    // index up to CIndex(3) and use CIndex(4) only to hit the range check.
    CHandle<CParameter> Make(const CParmVal& inMin, const CParmVal& inMax, const CParmVal& inDef,
                             const CParmLabel& inLabel = CParmLabel::sNoLabel, const CIndex& inExtents = CIndex(4),
                             uint64_t inFlags = 0)
    {
        return CHandle<CParameter>(
            new CParameter(CParmInfo(100, "Test", inMin, inMax, inDef, inExtents, inLabel, inFlags), mGenerator));
    }
    // Disc, Cont and Bool all start at their minimum, so a first write of the minimum counts as
    // unchanged.
    CHandle<CParameter> Disc(tDisc inMin, tDisc inMax, const CParmLabel& inLabel = CParmLabel::sNoLabel)
    {
        return Make(CParmVal(inMin), CParmVal(inMax), CParmVal(inMin), inLabel);
    }
    CHandle<CParameter> Cont(tCont inMin, tCont inMax, const CParmLabel& inLabel = CParmLabel::sNoLabel)
    {
        return Make(CParmVal(inMin), CParmVal(inMax), CParmVal(inMin), inLabel);
    }
    CHandle<CParameter> Bool(const CParmLabel& inLabel = CParmLabel::sNoLabel)
    {
        return Make(CParmVal(false), CParmVal(true), CParmVal(false), inLabel);
    }
    // The one text serves as minimum, maximum and default. The parameter holds that same object,
    // as StartsAtTheDefaultEverywhere checks by identity.
    CHandle<CParameter> Text(const CText& inDefault)
    {
        return Make(CParmVal(inDefault), CParmVal(inDefault), CParmVal(inDefault));
    }
    // GetString returns a handle to a text, so this unwraps it into a std::wstring that EXPECT_EQ
    // can compare.
    static std::wstring String(const CHandle<CParameter>& inParm, const CIndex& inIndex = CIndex(0))
    {
        return inParm->GetString(inIndex)->GetString();
    }

    CHandle<CRecordingGenerator> mGenerator{new CRecordingGenerator};
};

// Construction fills every element with the default and reports nothing. A 3 by 5 extent gives 3 ×
// 5 = 15 elements, checked here at both corners.
TEST_F(ParameterTest, StartsAtTheDefaultEverywhere)
{
    const CText text = CRefWString::Make(L"abc");
    const auto cont = Make(CParmVal(0.0), CParmVal(1.0), CParmVal(0.25), CParmLabel::sNoLabel, CIndex(3, 5));
    const auto textParm = Text(text);
    EXPECT_EQ(cont->GetElementCount(), 15);
    EXPECT_EQ(cont->Get<tCont>(CIndex(0, 0)), 0.25);
    EXPECT_EQ(cont->Get<tCont>(CIndex(2, 4)), 0.25);
    EXPECT_EQ(textParm->Get(CIndex(3)).GetText(), text); // shared, not copied
    EXPECT_TRUE(mGenerator->Reports().empty());
}

// Set returns 0 when the stored value changed and 1 when it was already equal, yet both writes are
// reported. A CParmClientIndex reaches the report as its index plus its client id, while a plain
// CIndex reports client id 0.
TEST_F(ParameterTest, EveryWriteIsReportedChangedOrNot)
{
    const auto parm = Disc(0, 10);
    EXPECT_EQ(parm->Set(CParmClientIndex(7, 2), CParmVal(5)), 0);
    EXPECT_EQ(parm->Set(CIndex(2), CParmVal(5)), 1);
    EXPECT_EQ(parm->Get<tDisc>(CIndex(2)), 5);
    EXPECT_EQ(parm->Get<tDisc>(CIndex(1)), 0);

    const auto reports = mGenerator->Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].mParmID, 100);
    EXPECT_TRUE(reports[0].mIndex == CIndex(2));
    EXPECT_EQ(reports[0].mClientID, 7); // the caller's index, client id kept
    EXPECT_EQ(reports[0].mValue.GetDisc(), 5);
    EXPECT_EQ(reports[1].mClientID, 0);
}

// Limits describe the scale only: 25 is stored on 0..10 and -250.0 on -100..0, and each returns 0
// as a change.
TEST_F(ParameterTest, WritesAreNeverClamped)
{
    const auto disc = Disc(0, 10);
    EXPECT_EQ(disc->Set(CIndex(0), CParmVal(25)), 0);
    EXPECT_EQ(disc->Get<tDisc>(CIndex(0)), 25);
    const auto cont = Cont(-100.0, 0.0);
    EXPECT_EQ(cont->Set(CIndex(0), CParmVal(-250.0)), 0);
    EXPECT_EQ(cont->Get<tCont>(CIndex(0)), -250.0);
}

// Equality follows operator== on the stored type, so 0.0 and -0.0 compare equal and the last
// double Set returns 1, while a NaN makes every comparison false.
TEST_F(ParameterTest, EqualityRules)
{
    // A NaN never equals anything, itself included.
    const auto cont = Cont(0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(cont->Set(CIndex(0), CParmVal(nan)), 0);
    EXPECT_EQ(cont->Set(CIndex(0), CParmVal(nan)), 0);
    EXPECT_TRUE(std::isnan(cont->Get<tCont>(CIndex(0))));
    // The element still holds NaN here, so even writing 0.0 counts as a change.
    EXPECT_EQ(cont->Set(CIndex(0), CParmVal(0.0)), 0);
    EXPECT_EQ(cont->Set(CIndex(0), CParmVal(-0.0)), 1);

    // Texts are equal only as the same object.
    const CText first = CRefWString::Make(L"same");
    const auto text = Text(first);
    EXPECT_EQ(text->Set(CIndex(0), CParmVal(first)), 1);
    EXPECT_EQ(text->Set(CIndex(0), CParmVal(CRefWString::Make(L"same"))), 0);

    // Bool starts false, so writing false is unchanged (1) and writing true is a change (0).
    const auto flag = Bool();
    EXPECT_EQ(flag->Set(CIndex(0), CParmVal(false)), 1);
    EXPECT_EQ(flag->Set(CIndex(0), CParmVal(true)), 0);
}

// held counts every reference to the text, including the parameter's own. After the replacement
// the count falls by exactly one, so the parameter let go of its reference.
TEST_F(ParameterTest, ReplacedTextIsReleased)
{
    const CText first = CRefWString::Make(L"first");
    const auto parm = Text(first);
    const int32_t held = first->GetCount();
    parm->Set(CIndex(0), CParmVal(CRefWString::Make(L"second")));
    EXPECT_EQ(first->GetCount(), held - 1);
    EXPECT_EQ(String(parm), L"second");
}

// Offset saturates at INT_MIN and INT_MAX instead of wrapping: 2147483640 + 10 stops at INT_MAX.
// INT_MAX + INT_MIN is the in-range -1 and is stored as is.
TEST_F(ParameterTest, DiscreteOffsetSaturates)
{
    struct {
        tDisc stored;
        tDisc delta;
        tDisc result;
    } cases[] = {
        {2147483640, 10, INT_MAX},    {INT_MAX, 1, INT_MAX},  {-2147483640, -10, INT_MIN},
        {INT_MIN, -1, INT_MIN},       {INT_MAX, INT_MIN, -1}, {5, -3, 2},
        {-5, 2147483647, 2147483642},
    };
    const auto parm = Disc(0, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " + " << c.delta);
        parm->Set(CIndex(0), CParmVal(c.stored));
        parm->Offset(CIndex(0), CParmVal(c.delta));
        EXPECT_EQ(parm->Get<tDisc>(CIndex(0)), c.result);
    }
}

// A continuous offset adds without clamping, 0.5 + 0.75 = 1.25 on 0..1, and a zero delta returns 1
// as unchanged.
TEST_F(ParameterTest, ContinuousAndBooleanOffsets)
{
    const auto cont = Cont(0.0, 1.0);
    cont->Set(CIndex(1), CParmVal(0.5));
    EXPECT_EQ(cont->Offset(CIndex(1), CParmVal(0.75)), 0);
    EXPECT_EQ(cont->Get<tCont>(CIndex(1)), 1.25);
    EXPECT_EQ(cont->Offset(CIndex(1), CParmVal(0.0)), 1);

    // A boolean takes the delta's value: no toggling.
    const auto flag = Bool();
    EXPECT_EQ(flag->Offset(CIndex(0), CParmVal(true)), 0);
    EXPECT_EQ(flag->Offset(CIndex(0), CParmVal(true)), 1);
    EXPECT_TRUE(flag->Get<bool>(CIndex(0)));
    // One Set, two continuous offsets and two boolean offsets make five reports, so offsets are
    // reported even when nothing changed.
    EXPECT_EQ(mGenerator->Reports().size(), 5u);
}

// Positions start at -1,000,000 for the minimum. Setting a position and reading one back need not
// agree: value 1 reads back at -333,333, yet setting -500,000 gives 0 and -499,900 gives 1.
TEST_F(ParameterTest, DiscretePositions)
{
    const auto parm = Disc(0, 3);
    const struct {
        int pos;
        tDisc value;
    } toValue[] = {{-1000000, 0}, {-500000, 0}, {-499900, 1}, {0, 1}, {500000, 2}, {1000000, 3}};
    for (const auto& c : toValue) {
        SCOPED_TRACE(c.pos);
        parm->SetPos(CIndex(0), c.pos);
        EXPECT_EQ(parm->Get<tDisc>(CIndex(0)), c.value);
    }
    // On 0..3 the maximum reads back one past +1,000,000, at +1,000,001, and the inner values sit
    // at -333,333 and 333,334.
    const struct {
        tDisc value;
        int pos;
    } toPos[] = {{0, -1000000}, {1, -333333}, {2, 333334}, {3, 1000001}};
    for (const auto& c : toPos) {
        SCOPED_TRACE(c.value);
        parm->Set(CIndex(0), CParmVal(c.value));
        EXPECT_EQ(parm->GetPos(CIndex(0)), c.pos);
    }
}

// On -100..10 the two end positions give the limits, and position 0 gives the midpoint (-100 + 10)
// / 2 = -45.
TEST_F(ParameterTest, ContinuousPositions)
{
    const auto parm = Cont(-100.0, 10.0);
    parm->SetPos(CIndex(0), -1000000);
    EXPECT_EQ(parm->Get<tCont>(CIndex(0)), -100.0);
    parm->SetPos(CIndex(0), 1000000);
    EXPECT_EQ(parm->Get<tCont>(CIndex(0)), 10.0);
    parm->SetPos(CIndex(0), 0);
    EXPECT_EQ(parm->Get<tCont>(CIndex(0)), -45.0);

    // Values far outside the limits saturate at INT_MIN and INT_MAX instead of overflowing the int
    // position.
    const struct {
        tCont value;
        int pos;
    } toPos[] = {{10.0, 1000001}, {-100.0, -1000000}, {-45.0, 0}, {-1.0e300, INT_MIN}, {1.0e300, INT_MAX}};
    for (const auto& c : toPos) {
        SCOPED_TRACE(c.value);
        parm->Set(CIndex(0), CParmVal(c.value));
        EXPECT_EQ(parm->GetPos(CIndex(0)), c.pos);
    }
    // A NaN value has no place on the scale and reads as the bottom position.
    parm->Set(CIndex(0), CParmVal(std::nan("")));
    EXPECT_EQ(parm->GetPos(CIndex(0)), -1000000);
}

// A boolean reads -1,000,000 for false and +1,000,000 for true, not +1,000,001. Any position from
// 0 up sets true, and negative positions set false.
TEST_F(ParameterTest, BooleanAndTextPositions)
{
    const auto flag = Bool();
    EXPECT_EQ(flag->GetPos(CIndex(0)), -1000000);
    flag->SetPos(CIndex(0), 0);
    EXPECT_TRUE(flag->Get<bool>(CIndex(0)));
    EXPECT_EQ(flag->GetPos(CIndex(0)), 1000000);
    flag->SetPos(CIndex(0), -1);
    EXPECT_FALSE(flag->Get<bool>(CIndex(0)));

    // A text has no scale: GetPos gives 0, and SetPos returns 0 without storing or reporting
    // anything.
    const CText original = CRefWString::Make(L"keep");
    const auto text = Text(original);
    EXPECT_EQ(text->GetPos(CIndex(0)), 0);
    EXPECT_EQ(text->SetPos(CIndex(0), 500), 0);
    EXPECT_EQ(text->Get(CIndex(0)).GetText(), original);
    EXPECT_EQ(mGenerator->Reports().size(), 2u); // the text's SetPos stored and reported nothing
}

// With the minimum equal to the maximum, every position reads -1,000,000 and SetPos leaves the
// value alone. Even a stored 9.0 outside the one-point range still reads -1,000,000.
TEST_F(ParameterTest, EqualLimitsHaveNoPosition)
{
    const auto cont = Cont(5.0, 5.0);
    const auto disc = Disc(-7, -7);
    for (const auto& parm : {cont, disc}) {
        for (int pos : {-1000000, 0, 1000000, INT_MAX}) {
            SCOPED_TRACE(pos);
            parm->SetPos(CIndex(1), pos);
            EXPECT_EQ(parm->GetPos(CIndex(1)), -1000000);
        }
    }
    EXPECT_EQ(cont->Get<tCont>(CIndex(1)), 5.0);
    EXPECT_EQ(disc->Get<tDisc>(CIndex(1)), -7);
    cont->Set(CIndex(1), CParmVal(9.0));
    EXPECT_EQ(cont->GetPos(CIndex(1)), -1000000);
}

// The full int32 range spans 2^32 - 1 steps, and the scale maps both ends exactly. A position past
// +1,000,000 still lands on INT_MAX, whose position reads +1,000,001.
TEST_F(ParameterTest, ExtremeIntegerRangesStayDefined)
{
    const auto parm = Disc(INT_MIN, INT_MAX);
    parm->SetPos(CIndex(0), 1000000);
    EXPECT_EQ(parm->Get<tDisc>(CIndex(0)), INT_MAX);
    parm->SetPos(CIndex(0), -1000000);
    EXPECT_EQ(parm->Get<tDisc>(CIndex(0)), INT_MIN);
    parm->SetPos(CIndex(0), INT_MAX);
    EXPECT_EQ(parm->Get<tDisc>(CIndex(0)), INT_MAX);
    EXPECT_EQ(parm->GetPos(CIndex(0)), 1000001);
}

// Scripts the position so that OffsetPos's own arithmetic shows.
class CScriptedParameter : public CParameter
{
public:
    // Fixed id 101 on 0..10 with one element. OffsetPos is not overridden, so the inherited one
    // runs against the scripted GetPos and SetPos.
    CScriptedParameter(const CHandle<CEventGenerator>& inGenerator)
        : CParameter(
              CParmInfo(101, "Scripted", CParmVal(0), CParmVal(10), CParmVal(0), CIndex(1), CParmLabel::sNoLabel),
              inGenerator)
    {
    }
    // Returns the scripted position whatever the index.
    int GetPos(const CIndex&) const override { return mPos; }
    // Records each requested target and returns mResult as the status. Only when mResult is 0 does
    // it move, to the target rounded toward zero to a multiple of mResolution: 2500 with
    // resolution 1000 lands on 2000.
    int SetPos(const CIndex&, int inPos) override
    {
        mTargets.push_back(inPos);
        if (mResult == 0)
            mPos = inPos - inPos % mResolution;
        return mResult;
    }

    int mPos = 0;
    int mResolution = 1;
    int mResult = 0;
    std::vector<int> mTargets;
};

// Each row gives the start, the delta, the scripted resolution and result, the target OffsetPos
// must request, and the delta left afterward. A small overshoot past ±1,000,000 is clamped to the
// end, and so are INT_MAX and INT_MIN deltas, but a 2,000,000 step from near 0 is requested
// unclamped. When SetPos succeeds, the delta becomes the part not reached, 2500 - 2000 = 500. On a
// failing result it stays 2500.
TEST_F(ParameterTest, OffsetPosTargets)
{
    const struct {
        int pos;
        int delta;
        int resolution;
        int result;
        int target;
        int deltaAfter;
    } cases[] = {
        {999990, 50, 1, 0, 1000000, 0},    {-10, 2000000, 1, 0, 1999990, 0}, {-999990, -50, 1, 0, -1000000, 0},
        {10, -2000000, 1, 0, -1999990, 0}, {5, INT_MAX, 1, 0, 1000000, 0},   {-5, INT_MIN, 1, 0, -1000000, 0},
        {0, 2500, 1000, 0, 2500, 500},     {0, 2500, 1000, 1, 2500, 2500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " + " << c.delta);
        CHandle<CScriptedParameter> parm(new CScriptedParameter(mGenerator));
        parm->mPos = c.pos;
        parm->mResolution = c.resolution;
        parm->mResult = c.result;
        int delta = c.delta;
        EXPECT_EQ(parm->OffsetPos(CIndex(0), delta), c.result);
        ASSERT_EQ(parm->mTargets.size(), 1u);
        EXPECT_EQ(parm->mTargets[0], c.target);
        EXPECT_EQ(delta, c.deltaAfter);
    }

    // A zero delta returns 0 without calling SetPos at all.
    CHandle<CScriptedParameter> parm(new CScriptedParameter(mGenerator));
    int zero = 0;
    EXPECT_EQ(parm->OffsetPos(CIndex(0), zero), 0);
    EXPECT_TRUE(parm->mTargets.empty());
}

// The same rules on a real Disc(0, 3): a step that stays within the current value returns 1 and
// keeps the delta untouched.
TEST_F(ParameterTest, OffsetPosOnARealScale)
{
    const auto parm = Disc(0, 3);
    parm->Set(CIndex(0), CParmVal(1)); // position -333333

    int small = 100000; // to -233333: still the value 1
    EXPECT_EQ(parm->OffsetPos(CIndex(0), small), 1);
    EXPECT_EQ(small, 100000);

    int step = 400000; // to 66667: the value 2, whose position is 333334
    EXPECT_EQ(parm->OffsetPos(CIndex(0), step), 0);
    EXPECT_EQ(parm->Get<tDisc>(CIndex(0)), 2);
    // The remainder is the target minus the position of the value reached, 66,667 - 333,334 =
    // -266,667. It is negative because that value's position lies past the target.
    EXPECT_EQ(step, 66667 - 333334);

    // Far past the top: stored beyond the maximum, unclamped.
    const auto cont = Cont(-100.0, 10.0);
    cont->SetPos(CIndex(0), -10);
    const int start = cont->GetPos(CIndex(0));
    int jump = 2000000;
    EXPECT_EQ(cont->OffsetPos(CIndex(0), jump), 0);
    EXPECT_GT(cont->Get<tCont>(CIndex(0)), 10.0);
    // The remainder is the start plus the jump minus the position of the stored, unclamped value.
    EXPECT_EQ(jump, start + 2000000 - cont->GetPos(CIndex(0)));
}

// Units take the singular only for exactly 1 ("1 second", "1 frame", yet "-1 frames"), and a
// single unit label serves both. Continuous values show six significant digits. Value names
// replace numbers unless the name is empty or the value lies outside the names. A boolean with two
// labels shows the first for false and the second for true, while a single label is followed by
// "true" or "false".
TEST_F(ParameterTest, Strings)
{
    const auto seconds = Cont(0.0, 4.3, CParmLabel(L"second", L"seconds"));
    const auto rate = Disc(10, 200, CParmLabel(L"dB/sec"));
    const auto plain = Cont(0.0, 10.0);
    const auto count = Disc(0, 10, CParmLabel(L"frame", L"frames"));
    const auto points = Disc(0, 4, CParmLabel::MakeValueNames({L"Input", L"", L"Post Gate"}));
    const auto single = Bool(CParmLabel(L"Mute"));
    const auto overload = Bool(CParmLabel(L"No Overload", L"Overload"));
    const auto flag = Bool();
    const auto text = Text(CRefWString::Make(L"Studio A"));

    const struct {
        CHandle<CParameter> parm;
        CParmVal value;
        std::wstring text;
    } cases[] = {
        {seconds, CParmVal(1.0), L"1 second"},
        {seconds, CParmVal(2.5), L"2.5 seconds"},
        {seconds, CParmVal(0.0), L"0 seconds"},
        {rate, CParmVal(1), L"1 dB/sec"},
        {rate, CParmVal(90), L"90 dB/sec"},
        {plain, CParmVal(3.14159265), L"3.14159"},
        {count, CParmVal(1), L"1 frame"},
        {count, CParmVal(-1), L"-1 frames"},
        {points, CParmVal(0), L"Input"},
        {points, CParmVal(1), L"1"}, // an empty name shows the number
        {points, CParmVal(2), L"Post Gate"},
        {points, CParmVal(3), L"3"}, // beyond the names
        {points, CParmVal(-1), L"-1"},
        {single, CParmVal(true), L"Mute true"},
        {single, CParmVal(false), L"Mute false"},
        {overload, CParmVal(false), L"No Overload"},
        {overload, CParmVal(true), L"Overload"},
        {flag, CParmVal(true), L"true"},
        {text, CParmVal(CRefWString::Make(L"Studio B")), L"Studio B"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE takes narrow text, so the wide expectation is copied char by char, which
        // suits these ASCII cases.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        c.parm->Set(CIndex(0), c.value);
        EXPECT_EQ(String(c.parm), c.text);
    }
    // Each call makes a new text.
    EXPECT_NE(text->GetString(CIndex(0)).GetPointer(), text->GetString(CIndex(0)).GetPointer());
}

// GetUnits picks the singular or plural by its argument, falls back to a single label for both,
// and is empty without a label or with value names.
TEST_F(ParameterTest, UnitsLimitsAndDefaults)
{
    const auto seconds = Cont(0.0, 4.3, CParmLabel(L"second", L"seconds"));
    EXPECT_EQ(seconds->GetUnits(false), L"second");
    EXPECT_EQ(seconds->GetUnits(true), L"seconds");
    EXPECT_EQ(Disc(0, 1, CParmLabel(L"dB"))->GetUnits(true), L"dB");
    EXPECT_EQ(Disc(0, 1)->GetUnits(true), L"");
    EXPECT_EQ(Disc(0, 1, CParmLabel::MakeValueNames({L"Off", L"On"}))->GetUnits(false), L"");

    // With or without the per-element flags, limits and default built from single values read the
    // same at an inner index.
    for (uint64_t flags : {uint64_t(0), uint64_t(kParmFlagDefaultPerElement | kParmFlagLimitsPerElement)}) {
        SCOPED_TRACE(flags);
        const auto parm =
            Make(CParmVal(-100.0), CParmVal(0.0), CParmVal(-50.0), CParmLabel::sNoLabel, CIndex(2, 3), flags);
        EXPECT_EQ(parm->GetMin<tCont>(CIndex(1, 2)), -100.0);
        EXPECT_EQ(parm->GetMax<tCont>(CIndex(1, 2)), 0.0);
        EXPECT_EQ(parm->GetDef(CIndex(1, 2)), -50.0);
    }
    EXPECT_EQ(Disc(2, 50)->GetMax<tDisc>(CIndex(0)), 50);
    // The GetMax getters are typed: a Disc reads tDisc, and a Bool reads bool with true as its
    // maximum.
    EXPECT_TRUE(Bool()->GetMax<bool>(CIndex(0)));
}

// Each misuse stops the process with an assertion whose text names the broken rule. The rules are
// a wrong value type, an index at its extent, a wrong number of indices, a limit read as the wrong
// type, and an Offset on a text.
TEST_F(ParameterTest, MisuseIsAProgrammingError)
{
    NParmTest::UseThreadsafeDeathTests();
    const auto disc = Disc(0, 10);
    EXPECT_DEATH(disc->Set(CIndex(0), CParmVal(1.0)), "GetParmDataType\\(\\) == mParmInfo.mDataType");
    EXPECT_DEATH(disc->Set(CIndex(4), CParmVal(1)), "mData\\[x\\] < inExtents.mData\\[x\\]");
    EXPECT_DEATH(disc->Get(CIndex(0, 0)), "mNumIndices == inExtents.mNumIndices");
    EXPECT_DEATH(disc->GetMin<tCont>(CIndex(0)), "mParmDataType == kPDT_Cont");
    const auto text = Text(CRefWString::Make(L"t"));
    EXPECT_DEATH(text->Offset(CIndex(0), CParmVal(CRefWString::Make(L"u"))), "kPDT_Text");
}

// The generator is called after Set has let go of the lock: one that waits
// for another thread to read the same parameter must not deadlock.
class CCrossThreadReader : public CEventGenerator
{
public:
    // Reads the same parameter on another thread while Set is still inside this call. If Set still
    // held its lock, the read would block, the 5 second wait would time out, and mCompleted would
    // stay false.
    void GenerateEvent(int, const CIndex& inIndex, const CParmVal&) override
    {
        CParameter* parm = mParm;
        const CIndex index = inIndex;
        auto read = std::async(std::launch::async, [parm, index] { return parm->Get<tDisc>(index); });
        mCompleted = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // A future from std::async blocks in its destructor until its task ends. A timed-out read
        // is therefore handed to a detached thread so that this call does not hang.
        if (mCompleted)
            mSeen = read.get();
        else
            std::thread([r = std::move(read)]() mutable { r.wait(); }).detach();
    }
    // Filled in by the test once the parameter exists; the test's handle keeps the parameter
    // alive.
    CParameter* mParm = nullptr;
    bool mCompleted = false;
    tDisc mSeen = -1;
};

// The reader must finish and see 6, so Set stores the value before it reports and calls the
// generator outside the lock.
TEST(ParameterLockTest, SetReportsAfterReleasingTheLock)
{
    CHandle<CCrossThreadReader> generator(new CCrossThreadReader);
    CHandle<CParameter> parm(new CParameter(
        CParmInfo(102, "Locked", CParmVal(0), CParmVal(9), CParmVal(0), CIndex(1), CParmLabel::sNoLabel), generator));
    generator->mParm = parm.GetPointer();
    parm->Set(CIndex(0), CParmVal(6));
    EXPECT_TRUE(generator->mCompleted);
    EXPECT_EQ(generator->mSeen, 6);
}

} // namespace
