#include "KUPMemoryBlock.h"

#include "PortingAssert.h"

void CKUPMemoryBlock::AllocateBuffer()
{
    PORTING_ASSERT(mFileBufferSize > 0);
    mBuffer.reset();
    // Zeroed: a "buff" chunk shorter than fbsz must not leave stale bytes for
    // the checksum and the download.
    mBuffer.reset(new uint8_t[mFileBufferSize]());
}

uint32_t CKUPMemoryBlock::CalculateCheckSum() const
{
    const uint32_t sum = mDestAddress + mDataSize + mFileBufferSize;
    const uint8_t* bytes = mBuffer.get();
    if (bytes == nullptr)
        return sum;
    return sum + SumOfSignedBytes(bytes, mFileBufferSize);
}

uint32_t CKUPMemoryBlock::SumOfSignedBytes(const uint8_t* inBytes, uint64_t inLength)
{
    // In runs of 64 KiB a 32-bit sum cannot overflow, and the compiler can
    // vectorise it; images run to megabytes. Positions count in 64 bits: a
    // 32-bit one would wrap before the last run of a buffer near 4 GiB.
    constexpr uint64_t kRun = 64 * 1024;
    uint32_t sum = 0;
    for (uint64_t start = 0; start < inLength; start += kRun) {
        const uint64_t end = inLength - start < kRun ? inLength : start + kRun;
        int32_t run = 0;
        for (uint64_t i = start; i < end; ++i)
            run += static_cast<int8_t>(inBytes[i]);
        sum += static_cast<uint32_t>(run);
    }
    return sum;
}
