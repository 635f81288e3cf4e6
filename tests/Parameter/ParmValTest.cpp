// Values, indices, labels and descriptions.
#include "ParmVal.h"
#include "Index.h"
#include "ParmClientIndex.h"
#include "ParmInfo.h"
#include "ParmLabel.h"
#include "ParmTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Sends the value through its wide stream operator, so a test can compare the printed text.
std::wstring Written(const CParmVal& inValue)
{
    std::wostringstream text;
    text << inValue;
    return text.str();
}

TEST(ParmValTest, KeepsTypeAndValueAndWritesThem)
{
    const CText text = CRefWString::Make(L"Input");
    // Each case pairs a value with the type tag its constructor picks and its printed form. A
    // default value has no type and prints "Illegal value", 1/3 prints with six significant digits
    // as 0.333333, and bools print as words.
    struct {
        CParmVal value;
        tParmDataType type;
        std::wstring written;
    } cases[] = {
        {CParmVal(), kPDT_None, L"Illegal value"},     {CParmVal(-2.5), kPDT_Cont, L"-2.5"},
        {CParmVal(1.0 / 3.0), kPDT_Cont, L"0.333333"}, {CParmVal(-7), kPDT_Disc, L"-7"},
        {CParmVal(true), kPDT_Bool, L"true"},          {CParmVal(false), kPDT_Bool, L"false"},
        {CParmVal(text), kPDT_Text, L"Input"},
    };
    for (const auto& c : cases) {
        // The trace needs narrow text; these expected strings are ASCII, so narrowing them one
        // character at a time loses nothing.
        SCOPED_TRACE(testing::Message() << "written " << std::string(c.written.begin(), c.written.end()));
        EXPECT_EQ(c.value.GetParmDataType(), c.type);
        EXPECT_EQ(Written(c.value), c.written);
    }
    EXPECT_EQ(CParmVal(-2.5).GetCont(), -2.5);
    EXPECT_EQ(CParmVal(-7).GetDisc(), -7);
    // The template getter returns the same value as the typed getter for tDisc.
    EXPECT_EQ(CParmVal(-7).Get<tDisc>(), -7);
    EXPECT_TRUE(CParmVal(true).GetBool());
    // The text getter returns the very handle stored, not a new string.
    EXPECT_EQ(CParmVal(text).GetText(), text);
}

TEST(ParmValTest, CopyOfTextSharesTheString)
{
    const CText text = CRefWString::Make(L"dB");
    const CParmVal value(text);
    // Copying a text value adds one reference to the shared string and doesn't duplicate it; the
    // count goes back down when the copy leaves scope.
    const int32_t before = text->GetCount();
    {
        const CParmVal copy = value;
        EXPECT_EQ(copy.GetText().GetPointer(), text.GetPointer());
        EXPECT_EQ(text->GetCount(), before + 1);
    }
    EXPECT_EQ(text->GetCount(), before);
}

TEST(ParmValTest, MismatchedGetIsAProgrammingError)
{
    NParmTest::UseThreadsafeDeathTests();
    // An int builds a discrete value and a double a continuous one, so asking for the other type
    // asserts; a default value has no type, so a bool get fails too.
    EXPECT_DEATH(CParmVal(1).GetCont(), "mParmDataType == kPDT_Cont");
    EXPECT_DEATH(CParmVal(1.0).GetDisc(), "mParmDataType == kPDT_Disc");
    EXPECT_DEATH(CParmVal().GetBool(), "mParmDataType == kPDT_Bool");
}

// Each case is traced through a row-major layout with the last dimension fastest. (2,5) in
// (10,102) gives 2*102+5 = 209, and (1,2,3) in (2,3,4) gives (1*3+2)*4+3 = 23.
TEST(IndexTest, FlatIndexIsRowMajor)
{
    struct {
        CIndex index;
        CIndex extents;
        int flat;
    } cases[] = {
        {CIndex(7), CIndex(10), 7},
        {CIndex(0, 0), CIndex(10, 102), 0},
        {CIndex(2, 5), CIndex(10, 102), 209},
        {CIndex(9, 101), CIndex(10, 102), 1019},
        {CIndex(1, 2, 3), CIndex(2, 3, 4), 23},
        {CIndex(0, 2, 0), CIndex(2, 3, 4), 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.index.FlatIndex(c.extents), c.flat);
}

TEST(IndexTest, DimensionsAndClientIDs)
{
    // A default index has no dimensions, and a plain index carries client id 0.
    const CIndex none;
    const CIndex three(4, 5, 6);
    EXPECT_EQ(none.GetNumIndices(), 0);
    EXPECT_EQ(three.GetNumIndices(), 3);
    EXPECT_EQ(three.GetIndex(0), 4);
    EXPECT_EQ(three.GetIndex(2), 6);
    EXPECT_EQ(three.GetParmClientID(), 0);

    // Client id 3 with position 9; seen through a CIndex reference, it keeps both the position and
    // the client id.
    const CParmClientIndex client(3, 9);
    const CIndex& asIndex = client;
    EXPECT_EQ(asIndex.GetNumIndices(), 1);
    EXPECT_EQ(asIndex.GetIndex(0), 9);
    EXPECT_EQ(asIndex.GetParmClientID(), 3);
    EXPECT_EQ(CParmClientIndex().GetNumIndices(), 0);
    EXPECT_EQ(CParmClientIndex().GetParmClientID(), 0);

    const CParmClientIndex wide(16, CIndex(2, 7));
    EXPECT_EQ(wide.GetParmClientID(), 16);
    EXPECT_TRUE(wide == CIndex(2, 7)); // the client id is not part of the position
    // Indices with different numbers of dimensions compare unequal even when their shared leading
    // coordinate matches.
    EXPECT_FALSE(CIndex(2, 7) == CIndex(2));
    EXPECT_FALSE(CIndex(2, 7) == CIndex(2, 8));
}

TEST(IndexTest, MisuseIsAProgrammingError)
{
    NParmTest::UseThreadsafeDeathTests();
    // The three coordinates of a two-dimensional index are out of range at dimension 2, the flat
    // index needs each coordinate below its extent (10 is not below 10), both sides need the same
    // number of dimensions, and a zero-dimension index has no flat position.
    EXPECT_DEATH(CIndex(1, 2).GetIndex(2), "inDimension < mNumIndices");
    EXPECT_DEATH(CIndex(10).FlatIndex(CIndex(10)), "mData\\[x\\] < inExtents.mData\\[x\\]");
    EXPECT_DEATH(CIndex(1).FlatIndex(CIndex(10, 10)), "mNumIndices == inExtents.mNumIndices");
    EXPECT_DEATH(CIndex().FlatIndex(CIndex()), "mNumIndices > 0");
}

TEST(ParmLabelTest, KindsAndEntries)
{
    // The shared empty label has no kind, no entries and offset 0.
    EXPECT_EQ(CParmLabel::sNoLabel.GetLabelType(), CParmLabel::kParmLabelNone);
    EXPECT_EQ(CParmLabel::sNoLabel.GetArraySize(), 0u);
    EXPECT_EQ(CParmLabel::sNoLabel.GetOffset(), 0u);

    // A single string makes a units label with exactly one entry, so entry 1 does not exist.
    const CParmLabel unit(L"dB");
    EXPECT_EQ(unit.GetLabelType(), CParmLabel::kParmLabelUnits);
    EXPECT_EQ(unit.GetArraySize(), 1u);
    EXPECT_EQ(unit.Get(0)->GetString(), L"dB");
    EXPECT_FALSE(unit.HasEntry(1));

    // The two-string form is also a units label, with the second text at entry 1.
    const CParmLabel units(L"second", L"seconds");
    EXPECT_EQ(units.GetLabelType(), CParmLabel::kParmLabelUnits);
    EXPECT_EQ(units.Get(1)->GetString(), L"seconds");

    // Value names give one entry per name, and a negative index is never an entry.
    const CParmLabel names = CParmLabel::MakeValueNames({L"Input", L"Post Fader"});
    EXPECT_EQ(names.GetLabelType(), CParmLabel::kParmLabelValueNames);
    EXPECT_EQ(names.GetArraySize(), 2u);
    EXPECT_FALSE(names.HasEntry(-1));

    // A copy shares the texts.
    const CParmLabel copy = units;
    // The copy points to the same text objects, compared by address.
    EXPECT_EQ(copy.Get(0).GetPointer(), units.Get(0).GetPointer());

    NParmTest::UseThreadsafeDeathTests();
    // Get past the last entry asserts; the empty label has no entry 0 at all.
    EXPECT_DEATH(unit.Get(1), "arrayIndex < mArraySize");
    EXPECT_DEATH(CParmLabel::sNoLabel.Get(0), "arrayIndex < mArraySize");
}

TEST(ParmInfoTest, TakesTheDefaultsTypeAndCopiesEverything)
{
    // The name arrives as UTF-8 bytes and is stored as a wide string; the data type is taken from
    // the default, which makes it continuous here.
    const CParmInfo info(42, "Pegel \xC3\xBC", CParmVal(-1.0), CParmVal(1.0), CParmVal(0.5), CIndex(3, 4),
                         CParmLabel(L"dB"), kParmFlagLimitsPerElement);
    EXPECT_EQ(info.mID, 42);
    EXPECT_EQ(info.mName, L"Pegel \u00FC");
    EXPECT_EQ(info.mDataType, kPDT_Cont);
    EXPECT_EQ(info.mMin.GetCont(), -1.0);
    EXPECT_EQ(info.mMax.GetCont(), 1.0);
    EXPECT_EQ(info.mDefault.GetCont(), 0.5);
    EXPECT_TRUE(info.mExtents == CIndex(3, 4));
    EXPECT_EQ(info.mLabel.Get(0)->GetString(), L"dB");
    EXPECT_EQ(info.mFlags, kParmFlagLimitsPerElement);
    // The element count is the product of the extents: 3 * 4 = 12.
    EXPECT_EQ(info.GetElementCount(), 12);

    // A text parameter's limits become empty texts, whatever was given.
    const CParmInfo text(43, "Name", CParmVal(CRefWString::Make(L"a")), CParmVal(CRefWString::Make(L"z")),
                         CParmVal(CRefWString::Make(L"m")), CIndex(1), CParmLabel::sNoLabel);
    EXPECT_EQ(text.mDataType, kPDT_Text);
    EXPECT_EQ(text.mMin.GetText()->GetString(), L"");
    EXPECT_EQ(text.mMax.GetText()->GetString(), L"");
}

TEST(ParmInfoTest, BrokenPreconditionsAreProgrammingErrors)
{
    NParmTest::UseThreadsafeDeathTests();
    const CParmLabel none;
    // Each case breaks one rule. The extents must have a dimension; min and max must match the
    // type taken from the default, so a double min against an int default fails; a bool min must
    // be false and a bool max true; a text parameter takes no label.
    EXPECT_DEATH(CParmInfo(50, "x", CParmVal(0), CParmVal(1), CParmVal(0), CIndex(), none),
                 "mExtents.GetNumIndices\\(\\) > 0");
    EXPECT_DEATH(CParmInfo(50, "x", CParmVal(0.0), CParmVal(1), CParmVal(0), CIndex(1), none),
                 "mDataType == mMin.GetParmDataType\\(\\)");
    EXPECT_DEATH(CParmInfo(50, "x", CParmVal(0), CParmVal(1.0), CParmVal(0), CIndex(1), none),
                 "mDataType == mMax.GetParmDataType\\(\\)");
    EXPECT_DEATH(CParmInfo(50, "x", CParmVal(true), CParmVal(true), CParmVal(true), CIndex(1), none),
                 "mMin.GetBool\\(\\) == false");
    EXPECT_DEATH(CParmInfo(50, "x", CParmVal(false), CParmVal(false), CParmVal(false), CIndex(1), none),
                 "mMax.GetBool\\(\\) == true");
    const CParmVal text(CRefWString::Make(L"t"));
    EXPECT_DEATH(CParmInfo(50, "x", text, text, text, CIndex(1), CParmLabel(L"unit")),
                 "mLabel.GetLabelType\\(\\) == CParmLabel::kParmLabelNone");
    // Values with no type fail an assert whose expression is not matched; only the prefix is
    // checked.
    EXPECT_DEATH(CParmInfo(50, "x", CParmVal(), CParmVal(), CParmVal(), CIndex(1), none), "PortingAssertFail");
}

} // namespace
