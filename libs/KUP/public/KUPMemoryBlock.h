#pragma once

#include <cstdint>
#include <memory>

// One block of console memory: mDataSize bytes at mDestAddress, of which the
// first mFileBufferSize are stored in the file and the rest are zero.
class CKUPMemoryBlock
{
public:
    // Frees any old buffer and gives mFileBufferSize (above 0) zeroed bytes.
    void AllocateBuffer();
    uint8_t* BufferAddress() const { return mBuffer.get(); }

    // The block's checksum: dadr + dtsz + fbsz + every stored byte taken as a
    // signed value, modulo 2^32.
    uint32_t CalculateCheckSum() const;
    // Every byte taken as a signed value, summed modulo 2^32.
    static uint32_t SumOfSignedBytes(const uint8_t* inBytes, uint64_t inLength);

    uint32_t mDestAddress = 0;    // "dadr"
    uint32_t mDataSize = 0;       // "dtsz"
    uint32_t mFileBufferSize = 0; // "fbsz"
    uint32_t mCheckSum = 0;       // "chsm"

private:
    std::unique_ptr<uint8_t[]> mBuffer;
};
