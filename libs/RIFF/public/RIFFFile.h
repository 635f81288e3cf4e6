#pragma once

#include "RIFFBase.h"

class CStorageFile;

// A RIFF file read from a storage file, which the caller opens and closes.
// Construction enters the outer chunk and may throw CStorageBadRIFF or
// CStorageBadFormType.
//
// Small reads (chunk headers, numbers) are served from a read-ahead of the
// file, and a seek to where the reading already stands, or forward within what
// was read ahead, does not reach the file: a firmware image has a handful of
// such reads around every block, each otherwise a call into the system. Large
// reads go straight into the caller's buffer.
class CRIFFFile : public CRIFFBase
{
public:
    CRIFFFile(CStorageFile& inFile, uint32_t inFormType, bool inWriting = false, bool inBigEndian = false);
    ~CRIFFFile() override;

    int64_t read(void* outBuffer, uint64_t inLength) override;
    int64_t write(const void* inBuffer, uint64_t inLength) override;
    int64_t writeByte(uint8_t inByte, uint64_t inCount) override;
    int64_t seek(int64_t inOffset, uint32_t inOrigin) override;
    int getSize(int64_t& outSize) override;
    int setSize(int64_t inSize) override;

protected:
    CStorageFile& mFile;

private:
    static constexpr uint32_t kAheadBytes = 4096;

    // Forgets the read-ahead, moving the file back to where the reading
    // stands when bytes were read ahead of it.
    void dropAhead();

    uint8_t mAhead[kAheadBytes];
    uint32_t mAheadLength = 0; // bytes held, read from the file just before mFileAt
    uint32_t mAheadAt = 0;     // the next of them to hand out
    int64_t mFileAt = -1;      // where the file stands; -1 when unknown after a failure
};
