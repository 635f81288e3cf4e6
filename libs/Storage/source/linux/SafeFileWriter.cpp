#include "SafeFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Leaves room in a file name for the dot and the suffix.
constexpr size_t kMaxBaseInTempName = 200;
constexpr int kNameTries = 100;

std::string TempSuffix()
{
    static std::atomic<unsigned> sCounter{0};
    std::random_device random;
    char text[32];
    std::snprintf(text, sizeof text, ".%08x%04x", static_cast<unsigned>(random()), sCounter++ & 0xFFFFu);
    return text;
}

// A link is written where it points, so that it stays a link.
std::string ResolvedTarget(const std::string& inPath)
{
    struct stat info {
    };
    if (::lstat(inPath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return inPath;
    char* real = ::realpath(inPath.c_str(), nullptr);
    if (real == nullptr)
        return inPath;
    const std::string resolved(real);
    std::free(real);
    return resolved;
}

void SyncFolder(const std::string& inFolder)
{
    // Makes the rename itself durable; a folder that cannot be synced still
    // holds the whole file.
    const int folder = ::open(inFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

CSafeFileWriter::CSafeFileWriter(const std::string& inPath) : mPath(inPath), mFile(-1), mWritten(0)
{
}

CSafeFileWriter::~CSafeFileWriter()
{
    Discard();
}

bool CSafeFileWriter::Open()
{
    Discard();
    mError.clear();
    mWritten = 0;
    if (mPath.empty())
        return Fail("the file has no name");
    mTarget = ResolvedTarget(mPath);

    struct stat existing {
    };
    const bool replacing = ::stat(mTarget.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return FailWithErrno();
    }

    const std::string::size_type slash = mTarget.rfind('/');
    mFolder = slash == std::string::npos ? std::string(".") : mTarget.substr(0, std::max<size_t>(slash, 1));
    const std::string base = slash == std::string::npos ? mTarget : mTarget.substr(slash + 1);
    const std::string stem = mFolder + "/." + base.substr(0, kMaxBaseInTempName);
    for (int i = 0; i < kNameTries && mFile < 0; ++i) {
        mTempPath = stem + TempSuffix();
        // Created new, with the umask's mode: never another file.
        mFile = ::open(mTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (mFile < 0 && errno != EEXIST)
            break;
    }
    if (mFile < 0) {
        mTempPath.clear();
        return FailWithErrno();
    }
    // The replacement keeps the permissions of the file it replaces.
    if (replacing && S_ISREG(existing.st_mode))
        ::fchmod(mFile, existing.st_mode & 07777);
    mBuffer.reserve(kBufferSize);
    return true;
}

bool CSafeFileWriter::Write(const void* inData, size_t inLength)
{
    if (!IsOpen()) {
        if (mError.empty())
            mError = "the file is not open";
        return false;
    }
    const char* data = static_cast<const char*>(inData);
    if (mBuffer.size() + inLength > kBufferSize) {
        if (!FlushBuffer())
            return false;
    }
    if (inLength >= kBufferSize) {
        if (!WriteOut(data, inLength))
            return false;
    } else {
        mBuffer.insert(mBuffer.end(), data, data + inLength);
    }
    mWritten += inLength;
    return true;
}

bool CSafeFileWriter::WriteZeros(size_t inCount)
{
    static const char kZeros[4096] = {};
    while (inCount > 0) {
        const size_t part = std::min(inCount, sizeof kZeros);
        if (!Write(kZeros, part))
            return false;
        inCount -= part;
    }
    return true;
}

bool CSafeFileWriter::Commit()
{
    if (!IsOpen()) {
        if (mError.empty())
            mError = "the file is not open";
        return false;
    }
    if (!FlushBuffer())
        return false;
    // Errors of the write-back show here; a file that cannot be synced at
    // all (EINVAL) is taken as written.
    if (::fsync(mFile) != 0 && errno != EINVAL)
        return FailWithErrno();
    struct stat written {
    };
    if (::fstat(mFile, &written) != 0)
        return FailWithErrno();
    if (static_cast<uint64_t>(written.st_size) != mWritten) {
        return Fail("only " + std::to_string(written.st_size) + " of " + std::to_string(mWritten) +
                    " bytes reached the disk");
    }
    const int file = mFile;
    mFile = -1;
    // Linux closes the file even when close reports EINTR.
    if (::close(file) != 0 && errno != EINTR)
        return FailWithErrno();
    if (::rename(mTempPath.c_str(), mTarget.c_str()) != 0)
        return FailWithErrno();
    mTempPath.clear();
    mBuffer.clear();
    SyncFolder(mFolder);
    return true;
}

void CSafeFileWriter::Discard()
{
    Close();
    if (!mTempPath.empty()) {
        ::unlink(mTempPath.c_str());
        mTempPath.clear();
    }
    mBuffer.clear();
}

bool CSafeFileWriter::WriteWhole(const std::string& inPath, const void* inData, size_t inLength, std::string& outError)
{
    CSafeFileWriter file(inPath);
    const bool ok = file.Open() && file.Write(inData, inLength) && file.Commit();
    outError = file.GetError();
    return ok;
}

bool CSafeFileWriter::Fail(const std::string& inReason)
{
    mError = inReason;
    Discard();
    return false;
}

bool CSafeFileWriter::FailWithErrno()
{
    return Fail(std::generic_category().message(errno));
}

bool CSafeFileWriter::WriteOut(const char* inData, size_t inLength)
{
    while (inLength > 0) {
        const ssize_t done = ::write(mFile, inData, std::min<size_t>(inLength, SSIZE_MAX));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return FailWithErrno();
        }
        if (done == 0)
            return Fail("the disk took no more bytes");
        inData += done;
        inLength -= static_cast<size_t>(done);
    }
    return true;
}

bool CSafeFileWriter::FlushBuffer()
{
    if (mBuffer.empty())
        return true;
    if (!WriteOut(mBuffer.data(), mBuffer.size()))
        return false;
    mBuffer.clear();
    return true;
}

void CSafeFileWriter::Close()
{
    if (mFile >= 0) {
        ::close(mFile);
        mFile = -1;
    }
}
