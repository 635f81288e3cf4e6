// The position scale's single-precision steps: on a wide range they give
// other positions and values than double precision would, one step off near
// the ends, and controls and stored settings rely on exactly these.
#include "Parameter.h"
#include "ParmTestSupport.h"

#include <gtest/gtest.h>

namespace {

using NParmTest::CRecordingGenerator;

class ParameterScaleTest : public testing::Test
{
protected:
    CHandle<CParameter> Make(const CParmVal& inMin, const CParmVal& inMax)
    {
        return CHandle<CParameter>(new CParameter(
            CParmInfo(100, "Scale", inMin, inMax, inMin, CIndex(1), CParmLabel::sNoLabel, 0), mGenerator));
    }

    CHandle<CRecordingGenerator> mGenerator{new CRecordingGenerator};
};

TEST_F(ParameterScaleTest, DiscreteStepsAreSinglePrecision)
{
    // Each row differs from the double-precision result by one.
    const struct {
        tDisc min;
        tDisc max;
        int pos;
        tDisc value;
    } toValue[] = {
        {0, 100000, 999000, 99951},                  // double: 99950
        {-1000000, 1000000, -999999, -999999},       // double: -999998
        {-1000000, 1000000, -999990, -999990},       // double: -999989
        {-100000000, 100000000, -999000, -99900000}, // double: -99899999
    };
    for (const auto& c : toValue) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " position " << c.pos);
        const auto parm = Make(CParmVal(c.min), CParmVal(c.max));
        parm->SetPos(CIndex(0), c.pos);
        EXPECT_EQ(parm->Get<tDisc>(CIndex(0)), c.value);
    }

    const struct {
        tDisc min;
        tDisc max;
        tDisc value;
        int pos;
    } toPos[] = {
        {0, 1000, 1, -998000},                      // double: -997999
        {0, 1000, 998, 996001},                     // double: 996000
        {-1000000, 1000000, 999998, 999999},        // double: 999998
        {-100000000, 100000000, 99999998, 1000001}, // double: 1000000
    };
    for (const auto& c : toPos) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " value " << c.value);
        const auto parm = Make(CParmVal(c.min), CParmVal(c.max));
        parm->Set(CIndex(0), CParmVal(c.value));
        EXPECT_EQ(parm->GetPos(CIndex(0)), c.pos);
    }
}

TEST_F(ParameterScaleTest, ContinuousStepsTakeTheFractionAndTheRangeInSinglePrecision)
{
    // The fraction 1 / 2,000,000 in single precision, on a range of 10^9.
    const auto wide = Make(CParmVal(0.0), CParmVal(1.0e9));
    wide->SetPos(CIndex(0), -999999);
    EXPECT_NEAR(wide->Get<tCont>(CIndex(0)), 499.9999987376, 1e-8); // double: 500
    // The range 0.1 in single precision is a little more than 0.1: its
    // maximum falls one position short of +1,000,001.
    const auto narrow = Make(CParmVal(0.0), CParmVal(0.1));
    narrow->Set(CIndex(0), CParmVal(0.1));
    EXPECT_EQ(narrow->GetPos(CIndex(0)), 1000000); // double: 1000001
}

} // namespace
