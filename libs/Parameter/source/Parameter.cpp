/*
 * Keeps one typed array of element values, each starting at the default, and reaches an element
 * through the flat index that Locate derives from the extents. Set stores under the lock and then
 * reports the write to the generator, while Get copies the element out under it. Offset and
 * OffsetPos call Set while already holding the lock, so they rely on the lock letting one thread
 * take it twice, and the generator then runs under that outer lock. Positions map values onto a
 * fixed scale with float steps, and GetString renders a value with its label.
 */
#include "Parameter.h"

#include "PortingAssert.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace {

// Width of the position scale, kMaxPos minus kMinPos.
constexpr int64_t kPosSpan = 2000000;

// Truncates toward zero. Values past the int range saturate and a NaN gives
// inNaN: converting either directly would be undefined.
int TruncToInt(double inValue, int inNaN)
{
    if (std::isnan(inValue))
        return inNaN;
    // Both bounds lie just outside the int range, so anything that truncates into range still
    // converts: -2147483648.9 gives INT_MIN.
    if (inValue >= 2147483648.0)
        return INT_MAX;
    if (inValue <= -2147483649.0)
        return INT_MIN;
    return static_cast<int>(inValue);
}

int SaturateToInt(int64_t inValue)
{
    if (inValue > INT_MAX)
        return INT_MAX;
    if (inValue < INT_MIN)
        return INT_MIN;
    return static_cast<int>(inValue);
}

} // namespace

CParameter::CParameter(const CParmInfo& inInfo, const CHandle<CEventGenerator>& inGenerator)
    : mParmInfo(inInfo)
    , mGenerator(inGenerator)
    , mElementCount(inInfo.GetElementCount())
{
    const size_t count = static_cast<size_t>(mElementCount);
    const CParmVal& def = mParmInfo.mDefault;
    // Only the array matching the description's type is sized; every element, and each per-element
    // limit or default when flagged, starts as a copy of the shared value.
    switch (mParmInfo.mDataType) {
    case kPDT_Cont:
        mCont.assign(count, def.GetCont());
        break;
    case kPDT_Disc:
        mDisc.assign(count, def.GetDisc());
        break;
    case kPDT_Bool:
        mBool.assign(count, def.GetBool() ? 1 : 0);
        break;
    default:
        mText.assign(count, def.GetText());
        break;
    }
    if (mParmInfo.mFlags & kParmFlagLimitsPerElement) {
        mMins.assign(count, mParmInfo.mMin);
        mMaxs.assign(count, mParmInfo.mMax);
    }
    if (mParmInfo.mFlags & kParmFlagDefaultPerElement)
        mDefs.assign(count, def);
}

CParameter::~CParameter() = default;

int CParameter::Locate(const CIndex& inIndex) const
{
    return inIndex.FlatIndex(mParmInfo.mExtents);
}

int CParameter::StoreAt(int inFlat, const CParmVal& inValue)
{
    const size_t flat = static_cast<size_t>(inFlat);
    switch (mParmInfo.mDataType) {
    case kPDT_Cont: {
        const tCont value = inValue.GetCont();
        // A NaN equals nothing, so writing one always counts as a change
        // and is stored.
        if (mCont[flat] == value)
            return 1;
        mCont[flat] = value;
        return 0;
    }
    case kPDT_Disc: {
        const tDisc value = inValue.GetDisc();
        if (mDisc[flat] == value)
            return 1;
        mDisc[flat] = value;
        return 0;
    }
    case kPDT_Bool: {
        const unsigned char value = inValue.GetBool() ? 1 : 0;
        if (mBool[flat] == value)
            return 1;
        mBool[flat] = value;
        return 0;
    }
    default:
        // Texts are the same only when they are the same object.
        if (mText[flat] == inValue.GetText())
            return 1;
        mText[flat] = inValue.GetText();
        return 0;
    }
}

CParmVal CParameter::LoadAt(int inFlat) const
{
    const size_t flat = static_cast<size_t>(inFlat);
    switch (mParmInfo.mDataType) {
    case kPDT_Cont:
        return CParmVal(mCont[flat]);
    case kPDT_Disc:
        return CParmVal(mDisc[flat]);
    case kPDT_Bool:
        return CParmVal(mBool[flat] != 0);
    default:
        return CParmVal(mText[flat]);
    }
}

int CParameter::Set(const CIndex& inIndex, const CParmVal& inValue)
{
    PORTING_ASSERT(inValue.GetParmDataType() == mParmInfo.mDataType);
    // Locate needs no lock: it reads only the extents, which are fixed at construction.
    const int flat = Locate(inIndex);
    int result;
    {
        CPortingLocker locker(mLock);
        result = StoreAt(flat, inValue);
    }
    // The generator gets the caller's own index object, so a client index's id reaches it; an
    // invalid generator handle skips reporting.
    if (mGenerator.IsValid())
        mGenerator->GenerateEvent(mParmInfo.mID, inIndex, inValue);
    return result;
}

CParmVal CParameter::Get(const CIndex& inIndex) const
{
    const int flat = Locate(inIndex);
    CPortingLocker locker(mLock);
    return LoadAt(flat);
}

int CParameter::Offset(const CIndex& inIndex, const CParmVal& inDelta)
{
    PORTING_ASSERT(inDelta.GetParmDataType() == mParmInfo.mDataType);
    PORTING_ASSERT(mParmInfo.mDataType != kPDT_Text);
    const size_t flat = static_cast<size_t>(Locate(inIndex));
    // The lock covers both the read of the current value and the write in Set, so no other
    // thread's write falls between them. Example: a discrete value of INT_MAX - 1 offset by 5
    // saturates to INT_MAX instead of wrapping.
    CPortingLocker locker(mLock);
    switch (mParmInfo.mDataType) {
    case kPDT_Disc:
        return Set(inIndex, CParmVal(SaturateToInt(int64_t(mDisc[flat]) + inDelta.GetDisc())));
    case kPDT_Cont:
        return Set(inIndex, CParmVal(mCont[flat] + inDelta.GetCont()));
    default:
        // A boolean takes the delta's value; it does not toggle.
        return Set(inIndex, inDelta);
    }
}

bool CParameter::HasNoRange() const
{
    // Equal limits leave a zero-width range: the position functions then pin to the minimum
    // instead of scaling, which in ValueToPos would divide by zero. Booleans and texts never
    // count.
    switch (mParmInfo.mDataType) {
    case kPDT_Cont:
        return mParmInfo.mMin.GetCont() == mParmInfo.mMax.GetCont();
    case kPDT_Disc:
        return mParmInfo.mMin.GetDisc() == mParmInfo.mMax.GetDisc();
    default:
        return false;
    }
}

// The float steps are part of the scale's definition: controls and stored
// settings depend on the exact positions they give.
CParmVal CParameter::PosToValue(int inPos) const
{
    // Positions on the scale give 0..kPosSpan, integers a float holds exactly.
    const float shifted = static_cast<float>(int64_t(inPos) - kMinPos);
    switch (mParmInfo.mDataType) {
    case kPDT_Cont: {
        if (HasNoRange())
            return mParmInfo.mMin;
        const double min = mParmInfo.mMin.GetCont();
        const double max = mParmInfo.mMax.GetCont();
        // With limits 0 and 10, position 0 gives t = 0.5 and the value 5.0.
        const float t = shifted / static_cast<float>(kPosSpan);
        return CParmVal(min + (max - min) * static_cast<double>(t));
    }
    case kPDT_Disc: {
        if (HasNoRange())
            return mParmInfo.mMin;
        const tDisc min = mParmInfo.mMin.GetDisc();
        const tDisc max = mParmInfo.mMax.GetDisc();
        // The extra 0.9999 gives the top value a share of the scale like the others: with limits 0
        // and 4, kMaxPos gives 4.9999 and truncates to 4, while position 0 gives 2.49995 and so 2.
        const float range = static_cast<float>(int64_t(max) - min) + 0.9999f;
        const float value = (shifted / static_cast<float>(kPosSpan)) * range + static_cast<float>(min);
        return CParmVal(TruncToInt(value, min));
    }
    default:
        return CParmVal(inPos >= 0);
    }
}

int CParameter::ValueToPos(const CParmVal& inValue) const
{
    switch (mParmInfo.mDataType) {
    case kPDT_Cont: {
        if (HasNoRange())
            return kMinPos;
        const double min = mParmInfo.mMin.GetCont();
        const double range = static_cast<float>(mParmInfo.mMax.GetCont() - min);
        const double pos = (inValue.GetCont() - min) / range * double(kPosSpan + 1) + kMinPos;
        return TruncToInt(pos, kMinPos);
    }
    case kPDT_Disc: {
        if (HasNoRange())
            return kMinPos;
        const tDisc min = mParmInfo.mMin.GetDisc();
        const float range = static_cast<float>(int64_t(mParmInfo.mMax.GetDisc()) - min);
        // With limits 0 and 4, the value 2 gives 2/4 * 2000001 - 1000000 = 0.5, truncated to
        // position 0, which PosToValue maps back to 2.
        const float pos = static_cast<float>(int64_t(inValue.GetDisc()) - min) / range * float(kPosSpan + 1) +
                          static_cast<float>(kMinPos);
        return TruncToInt(pos, kMinPos);
    }
    case kPDT_Bool:
        return inValue.GetBool() ? kMaxPos : kMinPos;
    default:
        return 0;
    }
}

int CParameter::SetPos(const CIndex& inIndex, int inPos)
{
    // Texts have no position: nothing is written or reported, and 0 is returned.
    if (mParmInfo.mDataType == kPDT_Text)
        return 0;
    return Set(inIndex, PosToValue(inPos));
}

int CParameter::GetPos(const CIndex& inIndex) const
{
    if (mParmInfo.mDataType == kPDT_Text)
        return 0;
    return ValueToPos(Get(inIndex));
}

int CParameter::OffsetPos(const CIndex& inIndex, int& ioDelta)
{
    if (ioDelta == 0)
        return 0;
    // Held across GetPos and SetPos so the step applies to the value it was measured from.
    CPortingLocker locker(mLock);
    const int pos = GetPos(inIndex);
    const int64_t sum = int64_t(pos) + ioDelta;
    int target;
    // A step pushing past a scale end from a position on that side stops at the end: 999990 plus
    // 50 targets kMaxPos. Other sums only saturate to the int range.
    if (pos > 0 && ioDelta > 0 && sum > kMaxPos)
        target = kMaxPos;
    else if (pos < 0 && ioDelta < 0 && sum < kMinPos)
        target = kMinPos;
    else
        target = SaturateToInt(sum);
    const int result = SetPos(inIndex, target);
    // Measured after the write: a discrete 0..4 parameter at 2 (position 0) stepped by 300000
    // becomes 3, whose position is 500000, leaving -200000. An unchanged write leaves ioDelta
    // whole.
    if (result == 0)
        ioDelta = SaturateToInt(int64_t(target) - GetPos(inIndex));
    return result;
}

tCont CParameter::GetDef(const CIndex& inIndex) const
{
    const int flat = Locate(inIndex);
    // Reads the default as continuous, so only continuous parameters may ask; the per-element
    // default is used when the description flags it.
    return (mDefs.empty() ? mParmInfo.mDefault : mDefs[static_cast<size_t>(flat)]).GetCont();
}

const CParmVal& CParameter::MinAt(const CIndex& inIndex) const
{
    const int flat = Locate(inIndex);
    return mMins.empty() ? mParmInfo.mMin : mMins[static_cast<size_t>(flat)];
}

const CParmVal& CParameter::MaxAt(const CIndex& inIndex) const
{
    const int flat = Locate(inIndex);
    return mMaxs.empty() ? mParmInfo.mMax : mMaxs[static_cast<size_t>(flat)];
}

std::wstring CParameter::GetUnits(bool inPlural) const
{
    const CParmLabel& label = mParmInfo.mLabel;
    if (label.GetLabelType() != CParmLabel::kParmLabelUnits || !label.HasEntry(0))
        return std::wstring();
    const uint32_t entry = (inPlural && label.HasEntry(1)) ? 1 : 0;
    return label.Get(entry)->GetString();
}

CText CParameter::GetString(const CIndex& inIndex) const
{
    const CParmVal value = Get(inIndex);
    const CParmLabel& label = mParmInfo.mLabel;
    const bool labelled = label.GetLabelType() != CParmLabel::kParmLabelNone;
    std::wostringstream text;

    // Number, blank, unit: the singular for 1 or when there is no plural.
    auto numberWithUnit = [&](bool inSingular) {
        text << value;
        if (!labelled || !label.HasEntry(0))
            return;
        const uint32_t entry = (inSingular || !label.HasEntry(1)) ? 0 : 1;
        text << L' ' << label.Get(entry)->GetString();
    };

    switch (mParmInfo.mDataType) {
    case kPDT_Cont:
        // Only exactly 1 picks the singular: 2.5 with units second and seconds gives 2.5 seconds.
        numberWithUnit(value.GetCont() == 1.0);
        break;
    case kPDT_Disc: {
        const tDisc number = value.GetDisc();
        if (label.GetLabelType() != CParmLabel::kParmLabelValueNames) {
            numberWithUnit(number == 1);
            break;
        }
        // Values without a name of their own show as numbers.
        const std::wstring name =
            label.HasEntry(number) ? label.Get(static_cast<uint32_t>(number))->GetString() : std::wstring();
        if (name.empty())
            text << number;
        else
            text << name;
        break;
    }
    case kPDT_Bool: {
        const bool on = value.GetBool();
        if (labelled && label.HasEntry(1)) {
            // Two texts name the two states themselves.
            text << label.Get(on ? 1 : 0)->GetString();
        } else if (labelled && label.HasEntry(0)) {
            // A single text prefixes the state: a label Mute shows Mute true.
            text << label.Get(0)->GetString() << L' ' << value;
        } else {
            text << value;
        }
        break;
    }
    default:
        text << value;
        break;
    }
    return CRefWString::Make(text.str());
}
