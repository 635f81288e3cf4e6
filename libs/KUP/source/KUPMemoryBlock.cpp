#include "KUPMemoryBlock.h"

#include "KUPByteSum.h"
#include "PortingAssert.h"

#include <new>

void CKUPMemoryBlock::AllocateBuffer()
{
    PORTING_ASSERT(mFileBufferSize > 0);
    mBuffer.reset();
    mLoadedByteSumNoted = false;
    // Not zeroed here: the file's bytes are read over it straight away, and
    // memory the allocator hands out again would be cleared only to be
    // overwritten.
    void* bytes = std::malloc(mFileBufferSize);
    if (bytes == nullptr)
        throw std::bad_alloc();
    mBuffer.reset(static_cast<uint8_t*>(bytes));
}

uint32_t CKUPMemoryBlock::CalculateCheckSum() const
{
    const uint32_t sum = mDestAddress + mDataSize + mFileBufferSize;
    const uint8_t* bytes = mBuffer.get();
    if (bytes == nullptr)
        return sum;
    return sum + CKUPByteSum::Sum(bytes, mFileBufferSize);
}

uint32_t CKUPMemoryBlock::LoadedCheckSum() const
{
    if (!mLoadedByteSumNoted || mBuffer == nullptr)
        return CalculateCheckSum();
    return mDestAddress + mDataSize + mFileBufferSize + mLoadedByteSum;
}

void CKUPMemoryBlock::NoteLoadedByteSum(uint32_t inSum)
{
    mLoadedByteSum = inSum;
    mLoadedByteSumNoted = true;
}
