#pragma once

#include "StorageDirectory.h"
#include "StorageFile.h"
#include "StoragePath.h"

#include <cstdint>
#include <fcntl.h>

// The medium the firmware image reader works through, so that the readers do
// not depend on the host's file system. Open modes are POSIX open flags.
class CStorageManager
{
public:
    static constexpr uint32_t kOpenReadOnly = O_RDONLY;

    virtual ~CStorageManager() = default;

    virtual int CreateDirectory(const CStoragePath& inPath) = 0;
    virtual CStorageDirectory* OpenDirectory(const CStoragePath& inPath) = 0;
    virtual int CloseDirectory(CStorageDirectory* inDirectory) = 0;
    virtual int RenameDirectory(const CStoragePath& inFrom, const CStoragePath& inTo) = 0;
    virtual int RemoveDirectory(const CStoragePath& inPath) = 0;
    // Always gives a file object; one that could not be opened fails every
    // operation. Release it with CloseFile.
    virtual CStorageFile* OpenFile(const CStoragePath& inPath, uint32_t inMode) = 0;
    virtual CStorageFile* CreateAudioFile(const CStoragePath& inPath, uint32_t inMode) = 0;
    virtual CStorageFile* OpenAudioFile(const CStoragePath& inPath, uint32_t inMode) = 0;
    // Closes and deletes the file; null is ignored.
    virtual void CloseFile(CStorageFile* inFile) = 0;
    virtual int DeleteFile(const CStoragePath& inPath) = 0;
    virtual bool FileExists(const CStoragePath& inPath) = 0;
    virtual int RenameFile(const CStoragePath& inFrom, const CStoragePath& inTo) = 0;
};
