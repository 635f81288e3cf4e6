/*
 * Carries out the storage manager's file requests with POSIX and C calls, converting each wide
 * path to 8-bit text first. Only file requests are carried out; the directory and audio-file
 * requests assert and return failure.
 */
#include "PosixStorageManager.h"

#include "PortingAssert.h"
#include "PortingString.h"
#include "PosixStorageFile.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ToU8(const CStoragePath& inPath)
{
    return CPortingString::WToU8(inPath.GetPath());
}

} // namespace

int CPosixStorageManager::CreateDirectory(const CStoragePath&)
{
    PORTING_ASSERT(false);
    return -1;
}

CStorageDirectory* CPosixStorageManager::OpenDirectory(const CStoragePath&)
{
    PORTING_ASSERT(false);
    return nullptr;
}

int CPosixStorageManager::CloseDirectory(CStorageDirectory*)
{
    PORTING_ASSERT(false);
    return -1;
}

int CPosixStorageManager::RenameDirectory(const CStoragePath&, const CStoragePath&)
{
    PORTING_ASSERT(false);
    return -1;
}

int CPosixStorageManager::RemoveDirectory(const CStoragePath&)
{
    PORTING_ASSERT(false);
    return -1;
}

CStorageFile* CPosixStorageManager::OpenFile(const CStoragePath& inPath, uint32_t inMode)
{
    // The result is never null: a failed open yields an object whose every call fails.
    return new CPosixStorageFile(inPath, inMode);
}

CStorageFile* CPosixStorageManager::CreateAudioFile(const CStoragePath&, uint32_t)
{
    PORTING_ASSERT(false);
    return nullptr;
}

CStorageFile* CPosixStorageManager::OpenAudioFile(const CStoragePath&, uint32_t)
{
    PORTING_ASSERT(false);
    return nullptr;
}

void CPosixStorageManager::CloseFile(CStorageFile* inFile)
{
    // Deleting the object closes its descriptor; deleting null does nothing.
    delete inFile;
}

int CPosixStorageManager::DeleteFile(const CStoragePath& inPath)
{
    // Returns 0 on success, or -1 with errno set.
    return ::unlink(ToU8(inPath).c_str());
}

bool CPosixStorageManager::FileExists(const CStoragePath& inPath)
{
    struct stat status;
    // stat follows links, so a link that points at nothing counts as absent.
    return ::stat(ToU8(inPath).c_str(), &status) == 0;
}

int CPosixStorageManager::RenameFile(const CStoragePath& inFrom, const CStoragePath& inTo)
{
    // As with POSIX rename, an existing file with the new name is replaced.
    return std::rename(ToU8(inFrom).c_str(), ToU8(inTo).c_str());
}
