#pragma once

#include <cstdint>
#include <string>

// A timecode (hours, minutes, seconds, frames, hundredths of a frame and a
// sign) with its frame-rate type (see CRateUtils). Every Set normalises the
// value; arithmetic is modulo 24 hours.
//
// lock/unlock do nothing here. Every access runs between them, so a subclass
// with a real lock (CMTCTimeUnit) makes each access atomic.
class CTimeCodeTimeUnit
{
public:
    // Passed to Set as the type: keep the current frame-rate type.
    static constexpr int8_t kKeepFrameRate = 8;

    static const CTimeCodeTimeUnit cZeroTc;
    // Labels skipped by drop-frame counting in h hours: minutes, seconds,
    // frames at 30 labels per second.
    static const int16_t cDfHrsTbl[24][3];
    // Labels skipped in m minutes: seconds, frames at 30 labels per second.
    static const int16_t cDfMinTbl[60][2];

    // The types a timecode can hold: those with a rate of their own, 0 to 5
    // and 9 (see CRateUtils).
    static constexpr bool HasRate(int8_t inFRVal) { return (inFRVal >= 0 && inFRVal <= 5) || inFRVal == 9; }

    constexpr CTimeCodeTimeUnit() = default;
    // A code without a rate (8 among them, which Set reads as "keep") gives
    // type 0.
    constexpr explicit CTimeCodeTimeUnit(int8_t inFRVal) : mFRVal(HasRate(inFRVal) ? inFRVal : int8_t(0)) {}
    // Copies go through Get and Set, so they take the locks of both sides.
    CTimeCodeTimeUnit(const CTimeCodeTimeUnit& inOther);
    CTimeCodeTimeUnit& operator=(const CTimeCodeTimeUnit& inOther);
    virtual ~CTimeCodeTimeUnit() = default;

    // A type without a rate (kKeepFrameRate among them) keeps the current
    // type.
    virtual void Set(int16_t inHrs, int16_t inMin, int16_t inSec, int16_t inFrm, int16_t inSubFrm, bool inNeg,
                     int8_t inFRVal);
    // Reads "HH:MM:SS:FF" or "HH:MM:SS:FF.ss", with an optional leading "-";
    // the type stays. False (value unchanged) for text shorter than 8
    // characters or without ":".
    virtual bool Set(const std::wstring& inText);
    virtual void Get(int16_t& outHrs, int16_t& outMin, int16_t& outSec, int16_t& outFrm, int16_t& outSubFrm,
                     bool& outNeg, int8_t& outFRVal) const;
    // Sets outOther (through its Set) from this value.
    virtual void Get(CTimeCodeTimeUnit& outOther) const;
    virtual void lock() const;
    virtual void unlock() const;

    std::wstring ToString(bool inWithSubFrames) const;
    // Hours, minutes, seconds, frames and sign; subframes and type are not
    // compared.
    bool SameHrsMinSecFrm(const CTimeCodeTimeUnit& inOther) const;

    // This value must not be negative and both must share the type. The
    // drop-frame labels are not renumbered.
    CTimeCodeTimeUnit& operator+=(const CTimeCodeTimeUnit& inRHS);
    CTimeCodeTimeUnit& operator-=(const CTimeCodeTimeUnit& inRHS);

    // Turns a frame count, held as a timecode at 30 labels per second, into
    // its drop-frame label.
    void NdfToDf();

private:
    friend class CMTCTimeUnit; // assembles a timecode field by field

    struct stFields;
    stFields Fields() const;
    void Store(const stFields& inFields);
    void AddModuloDay(const CTimeCodeTimeUnit& inRHS, bool inSubtract);

    int16_t mHrs = 0;
    int16_t mMin = 0;
    int16_t mSec = 0;
    int16_t mFrm = 0;
    int16_t mSubFrm = 0;
    bool mNeg = false;
    int8_t mFRVal = 0;
};
