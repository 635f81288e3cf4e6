#include "RIFFFile.h"

#include "StorageFile.h"

#include <algorithm>
#include <cstring>

CRIFFFile::CRIFFFile(CStorageFile& inFile, uint32_t inFormType, bool inWriting, bool inBigEndian)
    : CRIFFBase(inFormType, inWriting, inBigEndian)
    , mFile(inFile)
{
    begin();
}

CRIFFFile::~CRIFFFile()
{
    end();
}

int64_t CRIFFFile::read(void* outBuffer, uint64_t inLength)
{
    auto* bytes = static_cast<uint8_t*>(outBuffer);
    const uint64_t held = std::min<uint64_t>(inLength, mAheadLength - mAheadAt);
    std::memcpy(bytes, mAhead + mAheadAt, held);
    mAheadAt += static_cast<uint32_t>(held);
    const uint64_t rest = inLength - held;
    if (rest == 0)
        return static_cast<int64_t>(held);

    // The read-ahead is used up here: the file stands where the reading does.
    bool large = rest >= kAheadBytes || mFileAt < 0;
    int64_t count = large ? mFile.Read(bytes + held, rest) : mFile.Read(mAhead, kAheadBytes);
    if (count < 0 && !large) {
        // The medium failed somewhere in the read-ahead, perhaps beyond what
        // was asked for: ask for just that, so that a fault further on is met
        // where a reader without a read-ahead would meet it.
        const int64_t readingAt = mFileAt;
        mAheadLength = mAheadAt = 0;
        mFileAt = mFile.Seek(readingAt, CStorageFile::kSeekFromStart);
        large = true;
        count = mFileAt == readingAt ? mFile.Read(bytes + held, rest) : -1;
    }
    if (count < 0) {
        // A failed read may have moved the file by some amount.
        mFileAt = -1;
        mAheadLength = mAheadAt = 0;
        return held > 0 ? static_cast<int64_t>(held) : -1;
    }
    if (mFileAt >= 0)
        mFileAt += count;
    if (large) {
        mAheadLength = mAheadAt = 0;
        return static_cast<int64_t>(held) + count;
    }
    mAheadLength = static_cast<uint32_t>(count);
    mAheadAt = static_cast<uint32_t>(std::min<uint64_t>(rest, mAheadLength));
    std::memcpy(bytes + held, mAhead, mAheadAt);
    return static_cast<int64_t>(held + mAheadAt);
}

int64_t CRIFFFile::write(const void* inBuffer, uint64_t inLength)
{
    dropAhead();
    const int64_t count = mFile.Write(inBuffer, inLength);
    mFileAt = count >= 0 && mFileAt >= 0 ? mFileAt + count : -1;
    return count;
}

int64_t CRIFFFile::writeByte(uint8_t inByte, uint64_t inCount)
{
    dropAhead();
    mFileAt = -1;
    return mFile.WriteByte(inByte, inCount);
}

int64_t CRIFFFile::seek(int64_t inOffset, uint32_t inOrigin)
{
    // Forward only: going back (a load that starts again) reads the file
    // afresh.
    if (inOrigin == CStorageFile::kSeekFromStart && mFileAt >= 0) {
        const int64_t readingAt = mFileAt - (mAheadLength - mAheadAt);
        if (inOffset >= readingAt && inOffset <= mFileAt) {
            mAheadAt += static_cast<uint32_t>(inOffset - readingAt);
            return inOffset;
        }
    }
    // A move from the current position counts from where the reading stands.
    if (inOrigin == CStorageFile::kSeekFromCurrent)
        dropAhead();
    const uint32_t unread = mAheadLength - mAheadAt;
    mAheadLength = mAheadAt = 0;
    const int64_t movedTo = mFile.Seek(inOffset, inOrigin);
    if (movedTo < 0 && unread > 0 && mFileAt >= 0) {
        // The file stays at the read-ahead's end: a failed seek must leave
        // the next read where the reading stood.
        const int64_t readingAt = mFileAt - unread;
        mFileAt = mFile.Seek(readingAt, CStorageFile::kSeekFromStart) == readingAt ? readingAt : -1;
        return movedTo;
    }
    mFileAt = movedTo;
    return movedTo;
}

int CRIFFFile::getSize(int64_t& outSize)
{
    return mFile.GetSize(outSize);
}

int CRIFFFile::setSize(int64_t inSize)
{
    dropAhead();
    return mFile.SetSize(inSize);
}

void CRIFFFile::dropAhead()
{
    const uint32_t unread = mAheadLength - mAheadAt;
    mAheadLength = mAheadAt = 0;
    if (unread > 0 && mFileAt >= 0)
        mFileAt = mFile.Seek(mFileAt - unread, CStorageFile::kSeekFromStart);
}
