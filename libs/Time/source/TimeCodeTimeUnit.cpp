#include "TimeCodeTimeUnit.h"

#include "PortingAssert.h"
#include "PortingString.h"
#include "RateUtils.h"

#include <cstdlib>

// Fields widened to int, so that sums and absolute values never overflow
// before the carries bring them back into range.
struct CTimeCodeTimeUnit::stFields {
    int mHrs;
    int mMin;
    int mSec;
    int mFrm;
    int mSubFrm;
};

namespace {

// Holds a unit's (virtual) lock for a scope.
class CUnitLocker
{
public:
    explicit CUnitLocker(const CTimeCodeTimeUnit& inUnit) : mUnit(inUnit) { mUnit.lock(); }
    ~CUnitLocker() { mUnit.unlock(); }
    CUnitLocker(const CUnitLocker&) = delete;
    CUnitLocker& operator=(const CUnitLocker&) = delete;

private:
    const CTimeCodeTimeUnit& mUnit;
};

// Brings ioValue into [0, inRadix) and returns what it carries (negative for
// a borrow). A remainder rather than a loop: any size costs the same.
int Carry(int& ioValue, int inRadix)
{
    if (ioValue >= 0 && ioValue < inRadix)
        return 0;
    int carry = ioValue / inRadix;
    ioValue %= inRadix;
    if (ioValue < 0) {
        ioValue += inRadix;
        --carry;
    }
    return carry;
}

// Carries from the subframes up; nothing carries beyond the hours, which wrap
// modulo 24. (Templates, so that they take the private field record.)
template <typename tFields>
void Normalise(tFields& ioF, int inRate)
{
    ioF.mFrm += Carry(ioF.mSubFrm, 100);
    ioF.mSec += Carry(ioF.mFrm, inRate);
    ioF.mMin += Carry(ioF.mSec, 60);
    ioF.mHrs += Carry(ioF.mMin, 60);
    Carry(ioF.mHrs, 24);
}

// 24:00:00:00.00 minus the value, digit by digit with borrows.
template <typename tFields>
void Invert(tFields& ioF, int inRate)
{
    int borrow = 0;
    auto invert = [&borrow](int& ioDigit, int inRadix) {
        if (ioDigit == 0 && borrow == 0)
            return;
        ioDigit = inRadix - ioDigit - borrow;
        borrow = 1;
    };
    invert(ioF.mSubFrm, 100);
    invert(ioF.mFrm, inRate);
    invert(ioF.mSec, 60);
    invert(ioF.mMin, 60);
    invert(ioF.mHrs, 24);
}

// Two decimal digits (tens and units).
void AppendTwoDigits(std::wstring& ioText, int inValue)
{
    const int value = std::abs(inValue);
    ioText += static_cast<wchar_t>(L'0' + (value / 10) % 10);
    ioText += static_cast<wchar_t>(L'0' + value % 10);
}

} // namespace

const CTimeCodeTimeUnit CTimeCodeTimeUnit::cZeroTc{};

// 108 labels skipped per hour.
const int16_t CTimeCodeTimeUnit::cDfHrsTbl[24][3] = {
    {0, 0, 0},   {0, 3, 18},  {0, 7, 6},  {0, 10, 24}, {0, 14, 12}, {0, 18, 0},  {0, 21, 18}, {0, 25, 6},
    {0, 28, 24}, {0, 32, 12}, {0, 36, 0}, {0, 39, 18}, {0, 43, 6},  {0, 46, 24}, {0, 50, 12}, {0, 54, 0},
    {0, 57, 18}, {1, 1, 6},   {1, 4, 24}, {1, 8, 12},  {1, 12, 0},  {1, 15, 18}, {1, 19, 6},  {1, 22, 24},
};

// Two labels skipped in every minute that is not a multiple of ten.
const int16_t CTimeCodeTimeUnit::cDfMinTbl[60][2] = {
    {0, 0},  {0, 2},  {0, 4},  {0, 6},  {0, 8},  {0, 10}, {0, 12}, {0, 14}, {0, 16}, {0, 18}, {0, 18}, {0, 20},
    {0, 22}, {0, 24}, {0, 26}, {0, 28}, {1, 0},  {1, 2},  {1, 4},  {1, 6},  {1, 6},  {1, 8},  {1, 10}, {1, 12},
    {1, 14}, {1, 16}, {1, 18}, {1, 20}, {1, 22}, {1, 24}, {1, 24}, {1, 26}, {1, 28}, {2, 0},  {2, 2},  {2, 4},
    {2, 6},  {2, 8},  {2, 10}, {2, 12}, {2, 12}, {2, 14}, {2, 16}, {2, 18}, {2, 20}, {2, 22}, {2, 24}, {2, 26},
    {2, 28}, {3, 0},  {3, 0},  {3, 2},  {3, 4},  {3, 6},  {3, 8},  {3, 10}, {3, 12}, {3, 14}, {3, 16}, {3, 18},
};

CTimeCodeTimeUnit::CTimeCodeTimeUnit(const CTimeCodeTimeUnit& inOther)
{
    inOther.Get(*this);
}

CTimeCodeTimeUnit& CTimeCodeTimeUnit::operator=(const CTimeCodeTimeUnit& inOther)
{
    inOther.Get(*this);
    return *this;
}

CTimeCodeTimeUnit::stFields CTimeCodeTimeUnit::Fields() const
{
    return {mHrs, mMin, mSec, mFrm, mSubFrm};
}

void CTimeCodeTimeUnit::Store(const stFields& inFields)
{
    mHrs = static_cast<int16_t>(inFields.mHrs);
    mMin = static_cast<int16_t>(inFields.mMin);
    mSec = static_cast<int16_t>(inFields.mSec);
    mFrm = static_cast<int16_t>(inFields.mFrm);
    mSubFrm = static_cast<int16_t>(inFields.mSubFrm);
}

void CTimeCodeTimeUnit::Set(int16_t inHrs, int16_t inMin, int16_t inSec, int16_t inFrm, int16_t inSubFrm, bool inNeg,
                            int8_t inFRVal)
{
    CUnitLocker locker(*this);
    if (HasRate(inFRVal))
        mFRVal = inFRVal;
    mNeg = inNeg;

    stFields f{std::abs(int(inHrs)), std::abs(int(inMin)), std::abs(int(inSec)), std::abs(int(inFrm)),
               std::abs(int(inSubFrm))};
    Normalise(f, CRateUtils::GetSMPTETypeInteger(mFRVal));
    // Drop-frame counting has no labels 0 and 1 at the start of such a minute.
    if (CRateUtils::IsDropFrame(mFRVal) && f.mSec == 0 && f.mFrm < 2 && f.mMin % 10 != 0)
        f.mFrm = 2;
    Store(f);
}

bool CTimeCodeTimeUnit::Set(const std::wstring& inText)
{
    if (inText.size() < 8 || inText.find(L':') == std::wstring::npos)
        return false;

    std::string text = CPortingString::WToA8(inText);
    text.resize(15, '0');
    const bool negative = text[0] == '-';
    const size_t shift = negative ? 1 : 0;
    // Fixed positions; whatever is not a digit counts as 0.
    auto field = [&text, shift](size_t inPos) {
        int value = 0;
        for (size_t i = inPos; i < inPos + 2; ++i) {
            const char c = text[i + shift];
            value = value * 10 + ((c >= '0' && c <= '9') ? c - '0' : 0);
        }
        return static_cast<int16_t>(value);
    };
    Set(field(0), field(3), field(6), field(9), field(12), negative, kKeepFrameRate);
    return true;
}

void CTimeCodeTimeUnit::Get(int16_t& outHrs, int16_t& outMin, int16_t& outSec, int16_t& outFrm, int16_t& outSubFrm,
                            bool& outNeg, int8_t& outFRVal) const
{
    CUnitLocker locker(*this);
    outHrs = mHrs;
    outMin = mMin;
    outSec = mSec;
    outFrm = mFrm;
    outSubFrm = mSubFrm;
    outNeg = mNeg;
    outFRVal = mFRVal;
}

void CTimeCodeTimeUnit::Get(CTimeCodeTimeUnit& outOther) const
{
    // Read under this lock only, then set under the other's: never both held.
    int16_t hrs, min, sec, frm, subFrm;
    bool neg;
    int8_t frVal;
    Get(hrs, min, sec, frm, subFrm, neg, frVal);
    outOther.Set(hrs, min, sec, frm, subFrm, neg, frVal);
}

void CTimeCodeTimeUnit::lock() const
{
}

void CTimeCodeTimeUnit::unlock() const
{
}

std::wstring CTimeCodeTimeUnit::ToString(bool inWithSubFrames) const
{
    int16_t hrs, min, sec, frm, subFrm;
    bool neg;
    int8_t frVal;
    Get(hrs, min, sec, frm, subFrm, neg, frVal);

    std::wstring text;
    if (neg)
        text += L'-';
    AppendTwoDigits(text, hrs);
    text += L':';
    AppendTwoDigits(text, min);
    text += L':';
    AppendTwoDigits(text, sec);
    text += L':';
    AppendTwoDigits(text, frm);
    if (inWithSubFrames) {
        text += L'.';
        AppendTwoDigits(text, subFrm);
    }
    return text;
}

bool CTimeCodeTimeUnit::SameHrsMinSecFrm(const CTimeCodeTimeUnit& inOther) const
{
    int16_t hrs, min, sec, frm, subFrm;
    bool neg;
    int8_t frVal;
    Get(hrs, min, sec, frm, subFrm, neg, frVal);
    int16_t oHrs, oMin, oSec, oFrm, oSubFrm;
    bool oNeg;
    int8_t oFRVal;
    inOther.Get(oHrs, oMin, oSec, oFrm, oSubFrm, oNeg, oFRVal);
    return hrs == oHrs && min == oMin && sec == oSec && frm == oFrm && neg == oNeg;
}

CTimeCodeTimeUnit& CTimeCodeTimeUnit::operator+=(const CTimeCodeTimeUnit& inRHS)
{
    AddModuloDay(inRHS, false);
    return *this;
}

CTimeCodeTimeUnit& CTimeCodeTimeUnit::operator-=(const CTimeCodeTimeUnit& inRHS)
{
    AddModuloDay(inRHS, true);
    return *this;
}

void CTimeCodeTimeUnit::AddModuloDay(const CTimeCodeTimeUnit& inRHS, bool inSubtract)
{
    int16_t hrs, min, sec, frm, subFrm;
    bool rhsNeg;
    int8_t rhsFRVal;
    inRHS.Get(hrs, min, sec, frm, subFrm, rhsNeg, rhsFRVal);

    CUnitLocker locker(*this);
    PORTING_ASSERT(mNeg == false);
    PORTING_ASSERT(mFRVal == rhsFRVal);

    const int rate = CRateUtils::GetSMPTETypeInteger(mFRVal);
    stFields rhs{hrs, min, sec, frm, subFrm};
    // Subtracting adds the complement: modulo 24 hours.
    if (inSubtract != rhsNeg)
        Invert(rhs, rate);
    stFields sum = Fields();
    sum.mHrs += rhs.mHrs;
    sum.mMin += rhs.mMin;
    sum.mSec += rhs.mSec;
    sum.mFrm += rhs.mFrm;
    sum.mSubFrm += rhs.mSubFrm;
    Normalise(sum, rate);
    Store(sum);
}

void CTimeCodeTimeUnit::NdfToDf()
{
    CUnitLocker locker(*this);
    constexpr int kLabels = 30;
    stFields v = Fields();
    // Values are normalised; the remainders only keep the table lookups safe.
    const int hrs = ((v.mHrs % 24) + 24) % 24;
    const int firstMin = ((v.mMin % 60) + 60) % 60;

    // Skip the labels dropped before this hour and minute...
    v.mMin += cDfHrsTbl[hrs][0];
    v.mSec += cDfHrsTbl[hrs][1] + cDfMinTbl[firstMin][0];
    v.mFrm += cDfHrsTbl[hrs][2] + cDfMinTbl[firstMin][1];
    Normalise(v, kLabels);

    // ...then those of the minute boundaries that skipping moved us across.
    int crossed = v.mMin - firstMin;
    if (crossed < 0)
        crossed += 60;
    int extra = 0;
    if (crossed == 1)
        extra = (v.mMin % 10 == 0) ? 0 : 1;
    else if (crossed == 2)
        extra = (v.mMin % 10 >= 2) ? 2 : 1;
    else if (crossed >= 3)
        extra = crossed;

    if (extra != 0) {
        const int minBefore = v.mMin;
        v.mFrm += 2 * extra;
        Normalise(v, kLabels);
        if (v.mMin != minBefore && v.mMin % 10 != 0) {
            v.mFrm += 2;
            Normalise(v, kLabels);
        }
    }
    Store(v);
}
