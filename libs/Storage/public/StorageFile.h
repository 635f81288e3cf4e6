#pragma once

#include <cstdint>

// An open file of a storage medium. Failures show as the medium's own return
// codes (negative counts, -1 statuses); nothing is thrown.
class CStorageFile
{
public:
    enum tSeekOrigin : uint32_t { kSeekFromStart = 0, kSeekFromCurrent = 1, kSeekFromEnd = 2 };

    virtual ~CStorageFile() = default;

    // Bytes read, fewer than asked only at the end of the file; -1 on failure.
    virtual int64_t Read(void* outBuffer, uint64_t inLength) = 0;
    // Bytes written; -1 on failure.
    virtual int64_t Write(const void* inBuffer, uint64_t inLength) = 0;
    // Writes inCount copies of inByte through Write; returns the total written.
    virtual int64_t WriteByte(uint8_t inByte, uint64_t inCount);
    // The new position, or -1.
    virtual int64_t Seek(int64_t inOffset, uint32_t inOrigin) = 0;
    virtual int64_t GetPosition() = 0;
    // 0 with the size, or -1 with the size 0.
    virtual int GetSize(int64_t& outSize) = 0;
    virtual int SetSize(int64_t inSize) = 0;
    virtual bool IsReadable() = 0;
    virtual bool IsWritable() = 0;
    // Seconds since 1970, or -1.
    virtual int64_t GetModificationTime() = 0;
    virtual int Flush() = 0;
};
