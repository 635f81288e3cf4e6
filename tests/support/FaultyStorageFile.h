#pragma once

// A storage file passed through to another, noting the calls the reader makes
// and able to fail the read that reaches a chosen byte of the file the way a
// failing medium does: the file has moved up to that byte, and the call
// returns -1. The fault is met once, or every time (a bad spot).
// Header-only: the test programs that use it link the storage layer, the
// support library does not.

#include "StorageFile.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace NKDATest {

class CFaultyStorageFile : public CStorageFile
{
public:
    explicit CFaultyStorageFile(CStorageFile& inFile) : mFile(inFile) {}

    int64_t Read(void* outBuffer, uint64_t inLength) override
    {
        ++mReads;
        mLargestRead = std::max(mLargestRead, inLength);
        if (mFailAt.has_value() && inLength > 0) {
            const int64_t at = mFile.GetPosition();
            const auto failAt = static_cast<int64_t>(*mFailAt);
            if (at >= 0 && at <= failAt && failAt < at + static_cast<int64_t>(inLength)) {
                if (mFailOnce)
                    mFailAt.reset();
                ++mFailures;
                const int64_t moved = failAt > at ? mFile.Read(outBuffer, static_cast<uint64_t>(failAt - at)) : 0;
                if (moved > 0)
                    mBytesRead += static_cast<uint64_t>(moved);
                return -1;
            }
        }
        const int64_t count = mFile.Read(outBuffer, inLength);
        if (count > 0)
            mBytesRead += static_cast<uint64_t>(count);
        return count;
    }
    int64_t Write(const void* inBuffer, uint64_t inLength) override { return mFile.Write(inBuffer, inLength); }
    int64_t Seek(int64_t inOffset, uint32_t inOrigin) override
    {
        ++mSeeks;
        return mFile.Seek(inOffset, inOrigin);
    }
    int64_t GetPosition() override { return mFile.GetPosition(); }
    int GetSize(int64_t& outSize) override { return mFile.GetSize(outSize); }
    int SetSize(int64_t inSize) override { return mFile.SetSize(inSize); }
    bool IsReadable() override { return mFile.IsReadable(); }
    bool IsWritable() override { return mFile.IsWritable(); }
    int64_t GetModificationTime() override { return mFile.GetModificationTime(); }
    int Flush() override { return mFile.Flush(); }

    // The next read that would reach this byte of the file fails there.
    std::optional<uint64_t> mFailAt;
    bool mFailOnce = true;
    uint64_t mFailures = 0;

    uint64_t mReads = 0;
    uint64_t mSeeks = 0;
    uint64_t mBytesRead = 0;
    uint64_t mLargestRead = 0;

private:
    CStorageFile& mFile;
};

} // namespace NKDATest
