#include "KUPMemoryBlock.h"

#include "KUPByteSum.h"
#include "PortingAssert.h"

#include <new>

void CKUPMemoryBlock::AllocateBuffer()
{
    PORTING_ASSERT(mFileBufferSize > 0);
    mBuffer.reset();
    mLoadedByteSumNoted = false;
    // Zeroed: a "buff" chunk shorter than fbsz must not leave stale bytes for
    // the checksum and the download. Fresh pages come zeroed, so this costs no
    // walk over a large buffer.
    void* bytes = std::calloc(mFileBufferSize, 1);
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
