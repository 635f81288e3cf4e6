#include "MTCTimeUnit.h"

namespace {

// Frame-rate type from bits 1 and 2 of piece 7.
constexpr int8_t kPieceRateType[4] = {3, 2, 5, 0}; // 24, 25, 29.97 drop, 30

// High bits of frames, seconds, minutes and hours.
constexpr int kHighBits[4] = {0x01, 0x03, 0x03, 0x01};

constexpr unsigned kFullFrameLength = 10;

} // namespace

void CMTCTimeUnit::lock() const
{
    mLock.Lock();
}

void CMTCTimeUnit::unlock() const
{
    mLock.Unlock();
}

int CMTCTimeUnit::MTCFullMessage(const uint8_t* inBytes, unsigned inLength)
{
    static constexpr uint8_t kHead[5] = {0xF0, 0x7F, 0x7F, 0x01, 0x01};
    if (inBytes == nullptr || inLength != kFullFrameLength || inBytes[9] != 0xF7)
        return 0;
    for (unsigned i = 0; i < sizeof kHead; ++i) {
        if (inBytes[i] != kHead[i])
            return 0;
    }

    CPortingLocker locker(mLock);
    // The rate bits of the hours byte are ignored: the type stays.
    Set(static_cast<int16_t>(inBytes[5] & 0x1F), inBytes[6], inBytes[7], inBytes[8], 0, false, kKeepFrameRate);
    mDirection = 0;
    mRunCount = 0;
    return 1;
}

int CMTCTimeUnit::MTCByte(uint8_t inByte)
{
    const uint8_t piece = (inByte & 0x70) >> 4;

    CPortingLocker locker(mLock);
    // Even pieces carry a field's low nibble, odd ones its high bits.
    CTimeCodeTimeUnit& a = mAssembling;
    int16_t* const fields[4] = {&a.mFrm, &a.mSec, &a.mMin, &a.mHrs};
    int16_t& field = *fields[piece >> 1];
    if ((piece & 1) == 0)
        field = static_cast<int16_t>((field & ~0x0F) | (inByte & 0x0F));
    else
        field = static_cast<int16_t>((field & 0x0F) | ((inByte & kHighBits[piece >> 1]) << 4));
    if (piece == 0)
        a.mSubFrm = 0;
    if (piece == 7) {
        a.mNeg = false;
        a.mFRVal = kPieceRateType[(inByte >> 1) & 0x03];
    }

    if (mLastPiece == kNoPiece) {
        mLastPiece = piece;
        return piece;
    }
    if (piece == ((mLastPiece + 1) & 7)) {
        if (mDirection != 1) {
            mDirection = 1;
            mExpectedPiece = 0;
            mRunCount = 0;
        }
    } else if (piece == ((mLastPiece - 1) & 7)) {
        if (mDirection != -1) {
            mDirection = -1;
            mExpectedPiece = 7;
            mRunCount = 0;
        }
    } else {
        // Out of order: wait for a new run; the shown value stays.
        mDirection = 0;
        mRunCount = 0;
        mLastPiece = piece;
        return piece;
    }

    bool quarterFrame = true;
    if (piece == mExpectedPiece) {
        if (mRunCount < 7) {
            ++mRunCount;
        } else if (mDirection == 1 && piece == 7) {
            // Eight pieces in order: piece 0's time plus the seven quarter
            // frames that have passed since.
            Resynchronise(1, 75, false);
            quarterFrame = false;
        } else if (mDirection == -1 && piece == 0) {
            Resynchronise(0, 25, true);
            quarterFrame = false;
        }
        mExpectedPiece = static_cast<uint8_t>((mExpectedPiece + mDirection) & 7);
    }
    if (quarterFrame)
        StepQuarterFrame(mDirection < 0);
    mLastPiece = piece;
    return piece;
}

void CMTCTimeUnit::Resynchronise(int16_t inFrm, int16_t inSubFrm, bool inSubtract)
{
    mScratch.Set(0, 0, 0, inFrm, inSubFrm, false, mAssembling.mFRVal);
    if (inSubtract)
        mAssembling -= mScratch;
    else
        mAssembling += mScratch;
    mAssembling.Get(*this);
}

void CMTCTimeUnit::StepQuarterFrame(bool inBackward)
{
    mScratch.Set(0, 0, 0, 0, 25, false, mFRVal);
    if (inBackward)
        *this -= mScratch;
    else
        *this += mScratch;
}
