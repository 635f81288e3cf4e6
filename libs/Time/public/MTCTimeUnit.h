#pragma once

#include "PortingLock.h"
#include "TimeCodeTimeUnit.h"

#include <cstdint>

// The timecode shown while MIDI timecode arrives. One thread feeds it quarter
// frames and full frames; any thread reads it. Every access of the shown value
// (the base part) runs under the unit's own recursive lock.
class CMTCTimeUnit : public CTimeCodeTimeUnit
{
public:
    CMTCTimeUnit() = default;
    ~CMTCTimeUnit() override = default;

    CMTCTimeUnit(const CMTCTimeUnit&) = delete;
    CMTCTimeUnit& operator=(const CMTCTimeUnit&) = delete;

    // 1 and the shown value set when the bytes are exactly the full-frame
    // message F0 7F 7F 01 01 hh mm ss ff F7; else 0 and nothing changes.
    int MTCFullMessage(const uint8_t* inBytes, unsigned inLength);
    // One quarter-frame data byte; returns its piece number (0 to 7).
    int MTCByte(uint8_t inByte);

    void lock() const override;
    void unlock() const override;

private:
    static constexpr uint8_t kNoPiece = 255;

    void Resynchronise(int16_t inFrm, int16_t inSubFrm, bool inSubtract);
    void StepQuarterFrame(bool inBackward);

    CTimeCodeTimeUnit mAssembling;
    CTimeCodeTimeUnit mScratch;
    uint8_t mLastPiece = kNoPiece;
    int32_t mDirection = 0;
    uint8_t mExpectedPiece = kNoPiece;
    uint32_t mRunCount = 0;
    mutable CPortingLock mLock;
};
