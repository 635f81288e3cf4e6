#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// One block of console memory: mDataSize bytes at mDestAddress, of which the
// first mFileBufferSize are stored in the file and the rest are zero.
class CKUPMemoryBlock
{
public:
    // Frees any old buffer and gives mFileBufferSize (above 0) bytes, not
    // zeroed: whoever allocates fills all of them (the reader zeroes what the
    // file does not give).
    void AllocateBuffer();
    uint8_t* BufferAddress() const { return mBuffer.get(); }

    // The block's checksum: dadr + dtsz + fbsz + every stored byte taken as a
    // signed value, modulo 2^32.
    uint32_t CalculateCheckSum() const;
    // The checksum from the byte sum noted while the buffer was read, so that
    // verifying a load walks the data no more; computed when none was noted.
    // The load verifies before anyone else may change the buffer.
    uint32_t LoadedCheckSum() const;
    void NoteLoadedByteSum(uint32_t inSum);

    uint32_t mDestAddress = 0;    // "dadr"
    uint32_t mDataSize = 0;       // "dtsz"
    uint32_t mFileBufferSize = 0; // "fbsz"
    uint32_t mCheckSum = 0;       // "chsm"

private:
    struct stFree {
        void operator()(uint8_t* inBytes) const { std::free(inBytes); }
    };

    std::unique_ptr<uint8_t[], stFree> mBuffer;
    uint32_t mLoadedByteSum = 0;
    bool mLoadedByteSumNoted = false;
};
