/*
 * Serves the storage manager interface with host files. OpenFile hands out a new CPosixStorageFile
 * and CloseFile deletes it. Deleting, checking and renaming files pass paths, converted from wide
 * text, to POSIX calls.
 */
#pragma once

#include "StorageManager.h"

// The storage manager over the host's POSIX files. Only files are supported.
class CPosixStorageManager : public CStorageManager
{
public:
    int CreateDirectory(const CStoragePath& inPath) override;
    CStorageDirectory* OpenDirectory(const CStoragePath& inPath) override;
    int CloseDirectory(CStorageDirectory* inDirectory) override;
    int RenameDirectory(const CStoragePath& inFrom, const CStoragePath& inTo) override;
    int RemoveDirectory(const CStoragePath& inPath) override;
    // A file that failed to open still comes back as an object whose calls fail; each one is
    // released with CloseFile.
    CStorageFile* OpenFile(const CStoragePath& inPath, uint32_t inMode) override;
    CStorageFile* CreateAudioFile(const CStoragePath& inPath, uint32_t inMode) override;
    CStorageFile* OpenAudioFile(const CStoragePath& inPath, uint32_t inMode) override;
    void CloseFile(CStorageFile* inFile) override;
    int DeleteFile(const CStoragePath& inPath) override;
    bool FileExists(const CStoragePath& inPath) override;
    int RenameFile(const CStoragePath& inFrom, const CStoragePath& inTo) override;
};
