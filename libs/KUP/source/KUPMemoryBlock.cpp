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
    uint32_t sum = mDestAddress + mDataSize + mFileBufferSize;
    const uint8_t* bytes = mBuffer.get();
    if (bytes == nullptr)
        return sum;
    // In runs of 64 KiB a 32-bit sum cannot overflow, and the compiler can
    // vectorise it; images run to megabytes.
    constexpr uint32_t kRun = 64 * 1024;
    for (uint32_t start = 0; start < mFileBufferSize; start += kRun) {
        const uint32_t end = mFileBufferSize - start < kRun ? mFileBufferSize : start + kRun;
        int32_t run = 0;
        for (uint32_t i = start; i < end; ++i)
            run += static_cast<int8_t>(bytes[i]);
        sum += static_cast<uint32_t>(run);
    }
    return sum;
}
