#pragma once

#include <cstdint>
#include <vector>

// One open chunk of the reader.
struct tRIFFState {
    uint64_t mEnd;        // just after the chunk's data and pad byte
    uint64_t mSavedLimit; // the enclosing list's limit, restored on leaving
};

// Reading position, the bounds of every open chunk and the checks that turn a
// malformed file into a CStorageBadRIFF. Positions are 64-bit so that no sum
// of a position and a 32-bit size can wrap.
class CRIFFBase
{
public:
    // A RIFF size field is 32 bits: a file of 4 GiB or more cannot be one.
    static constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

    CRIFFBase(uint32_t inFormType, bool inWriting, bool inBigEndian);
    virtual ~CRIFFBase();

    CRIFFBase(const CRIFFBase&) = delete;
    CRIFFBase& operator=(const CRIFFBase&) = delete;

    // The byte I/O the reader is built on.
    virtual int64_t read(void* outBuffer, uint64_t inLength) = 0;
    virtual int64_t write(const void* inBuffer, uint64_t inLength) = 0;
    virtual int64_t writeByte(uint8_t inByte, uint64_t inCount) = 0;
    virtual int64_t seek(int64_t inOffset, uint32_t inOrigin) = 0;
    virtual int getSize(int64_t& outSize) = 0;
    virtual int setSize(int64_t inSize) = 0;

    // Enters the outer RIFF chunk and checks the form type; throws
    // CStorageBadRIFF or CStorageBadFormType.
    void begin();
    void end();

    // Enters the next chunk of the open list; false when the list has no more.
    bool StartReadingChunk(uint32_t& outTag, uint32_t& outSize);
    // Leaves the innermost chunk, skipping what was not read of it.
    void StopReadingChunk();
    // Reads at most inLength bytes of the open chunk's data.
    uint32_t ReadChunkData(uint32_t inLength, void* outBuffer);

    uint64_t GetPosition() const { return mPosition; }
    uint64_t GetLimit() const { return mLimit; }
    uint32_t GetFormType() const { return mFormType; }

private:
    std::vector<tRIFFState> mStack;
    uint64_t mPosition;
    uint64_t mLimit;
    uint32_t mFormType;
    bool mWriting;
    bool mBigEndian;
};
