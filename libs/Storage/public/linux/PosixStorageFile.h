#pragma once

#include "StorageFile.h"
#include "StoragePath.h"

// A file of the host opened with the POSIX open call. A file that could not
// be opened keeps an invalid descriptor, so every operation on it fails.
class CPosixStorageFile : public CStorageFile
{
public:
    CPosixStorageFile(const CStoragePath& inPath, uint32_t inMode);
    ~CPosixStorageFile() override;

    CPosixStorageFile(const CPosixStorageFile&) = delete;
    CPosixStorageFile& operator=(const CPosixStorageFile&) = delete;

    int64_t Read(void* outBuffer, uint64_t inLength) override;
    int64_t Write(const void* inBuffer, uint64_t inLength) override;
    int64_t Seek(int64_t inOffset, uint32_t inOrigin) override;
    int64_t GetPosition() override;
    int GetSize(int64_t& outSize) override;
    int SetSize(int64_t inSize) override;
    bool IsReadable() override;
    bool IsWritable() override;
    int64_t GetModificationTime() override;
    int Flush() override;

private:
    int mFileDescriptor;
    uint32_t mMode;
};
