#pragma once

#include "RIFFBase.h"

class CStorageFile;

// A RIFF file read from a storage file, which the caller opens and closes.
// Construction enters the outer chunk and may throw CStorageBadRIFF or
// CStorageBadFormType.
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
};
