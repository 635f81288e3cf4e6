/*
 * Implements a storage file over one POSIX descriptor that is opened at construction and closed at
 * destruction. Reads and writes go through Transfer, which loops over large or partial transfers
 * and repeats interrupted calls. Seeking, size, truncation, flushing and time map to lseek, fstat,
 * ftruncate and fsync. When the open fails, the descriptor stays -1, so every later call reports
 * failure.
 */
#include "PosixStorageFile.h"

#include "PortingString.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One call moves at most this much; larger requests loop.
constexpr uint64_t kMaxTransfer = 1u << 30;

// Calls read or write until the whole length has moved, the end of the file is
// met or the call fails; interrupted calls are repeated. -1 on failure.
template <class TCall, class TByte>
int64_t Transfer(TCall inCall, int inFileDescriptor, TByte* inBytes, uint64_t inLength)
{
    uint64_t total = 0;
    while (total < inLength) {
        // Each call moves at most 1 GiB, so a 3 GiB request takes at least three calls.
        const size_t length = static_cast<size_t>(std::min(inLength - total, kMaxTransfer));
        const ssize_t count = inCall(inFileDescriptor, inBytes + total, length);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Any failure returns -1, even when earlier pieces already moved.
            return -1;
        }
        // A read returning 0 bytes is the end of the file, so the caller gets a count shorter than
        // asked.
        if (count == 0)
            break;
        total += static_cast<uint64_t>(count);
    }
    return static_cast<int64_t>(total);
}

} // namespace

CPosixStorageFile::CPosixStorageFile(const CStoragePath& inPath, uint32_t inMode) : mFileDescriptor(-1), mMode(inMode)
{
    const std::string path = CPortingString::WToU8(inPath.GetPath());
    // Close-on-exec: nothing the process starts inherits the image file.
    do {
        mFileDescriptor = ::open(path.c_str(), static_cast<int>(inMode) | O_CLOEXEC, 0);
    } while (mFileDescriptor < 0 && errno == EINTR);
}

CPosixStorageFile::~CPosixStorageFile()
{
    // Not retried on EINTR: Linux releases the descriptor in any case.
    if (mFileDescriptor >= 0)
        ::close(mFileDescriptor);
}

int64_t CPosixStorageFile::Read(void* outBuffer, uint64_t inLength)
{
    return Transfer(::read, mFileDescriptor, static_cast<uint8_t*>(outBuffer), inLength);
}

int64_t CPosixStorageFile::Write(const void* inBuffer, uint64_t inLength)
{
    return Transfer(::write, mFileDescriptor, static_cast<const uint8_t*>(inBuffer), inLength);
}

int64_t CPosixStorageFile::Seek(int64_t inOffset, uint32_t inOrigin)
{
    int whence = SEEK_SET;
    switch (inOrigin) {
    case kSeekFromStart:
        whence = SEEK_SET;
        break;
    case kSeekFromCurrent:
        whence = SEEK_CUR;
        break;
    case kSeekFromEnd:
        whence = SEEK_END;
        break;
    default:
        // An unknown origin fails without touching the descriptor.
        return -1;
    }
    return ::lseek(mFileDescriptor, static_cast<off_t>(inOffset), whence);
}

int64_t CPosixStorageFile::GetPosition()
{
    // A seek of 0 from the current position reports that position without moving it.
    return Seek(0, kSeekFromCurrent);
}

int CPosixStorageFile::GetSize(int64_t& outSize)
{
    struct stat status;
    if (::fstat(mFileDescriptor, &status) != 0) {
        // The size is set to 0 on failure, as the interface requires.
        outSize = 0;
        return -1;
    }
    outSize = status.st_size;
    return 0;
}

int CPosixStorageFile::SetSize(int64_t inSize)
{
    int result;
    do {
        // The call is repeated on EINTR, as open, fsync and Transfer's calls are.
        result = ::ftruncate(mFileDescriptor, static_cast<off_t>(inSize));
    } while (result != 0 && errno == EINTR);
    return result;
}

bool CPosixStorageFile::IsReadable()
{
    // O_RDONLY is 0, so the access mode is compared whole rather than tested bit by bit. For
    // example, O_RDWR|O_CREAT counts as both readable and writable.
    const uint32_t access = mMode & O_ACCMODE;
    return mFileDescriptor >= 0 && (access == O_RDONLY || access == O_RDWR);
}

bool CPosixStorageFile::IsWritable()
{
    const uint32_t access = mMode & O_ACCMODE;
    return mFileDescriptor >= 0 && (access == O_WRONLY || access == O_RDWR);
}

int64_t CPosixStorageFile::GetModificationTime()
{
    struct stat status;
    if (::fstat(mFileDescriptor, &status) != 0)
        return -1;
    return status.st_mtime;
}

int CPosixStorageFile::Flush()
{
    int result;
    do {
        // fsync pushes the data to the device; this class keeps no buffer of its own.
        result = ::fsync(mFileDescriptor);
    } while (result != 0 && errno == EINTR);
    return result;
}
