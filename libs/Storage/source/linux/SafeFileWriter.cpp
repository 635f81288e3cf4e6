#include "SafeFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Leaves room in a file name for the dot and the longest suffix.
constexpr size_t kMaxBaseInTempName = 200;
constexpr int kNameTries = 100;
// As many links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;
// After the target's name: ".tmp-" host "-" pid "-" start "-" random.
constexpr char kTempMark[] = ".tmp-";

// The bits that tie a temporary file to the process writing it.
struct stWriterId {
    uint32_t mHost = 0;
    long long mPid = 0;
    unsigned long long mStart = 0;
};

uint32_t HostHash()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return 0;
    uint32_t hash = 2166136261u;
    for (const char* c = name; *c != '\0'; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash;
}

// When the process started, in clock ticks after boot; with the pid it names
// one process even after the pid is used again. False when it cannot be read.
bool ProcessStart(long long inPid, unsigned long long& outStart)
{
    const std::string path = "/proc/" + std::to_string(inPid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        return false;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    // The command name may hold spaces and parentheses: count after its end.
    const char* field = std::strrchr(text, ')');
    if (field == nullptr)
        return false;
    // The start time is field 22; the text after ')' begins with field 3.
    for (int number = 2; number < 22 && field != nullptr; ++number)
        field = std::strchr(field + 1, ' ');
    if (field == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    outStart = std::strtoull(field + 1, &end, 10);
    return errno == 0 && end != field + 1;
}

// Asked afresh each time: a forked child is another writer.
stWriterId ThisWriter()
{
    stWriterId id;
    id.mHost = HostHash();
    id.mPid = ::getpid();
    ProcessStart(id.mPid, id.mStart);
    return id;
}

std::string TempSuffix(const stWriterId& inWriter)
{
    static std::atomic<unsigned> sCounter{0};
    std::random_device random;
    char text[80];
    std::snprintf(text, sizeof text, "%s%08x-%lld-%llu-%04x%04x", kTempMark, static_cast<unsigned>(inWriter.mHost),
                  inWriter.mPid, inWriter.mStart, static_cast<unsigned>(random()) & 0xFFFFu, sCounter++ & 0xFFFFu);
    return text;
}

bool TakeNumber(const char*& ioText, int inBase, size_t inMaxDigits, unsigned long long& outValue)
{
    outValue = 0;
    size_t digits = 0;
    for (; digits <= inMaxDigits; ++digits, ++ioText) {
        const char c = *ioText;
        const int value = c >= '0' && c <= '9' ? c - '0' : inBase == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (value < 0)
            break;
        outValue = outValue * static_cast<unsigned>(inBase) + static_cast<unsigned>(value);
    }
    return digits > 0 && digits <= inMaxDigits;
}

// Reads a suffix that TempSuffix made; anything else is no temporary file
// of this writer.
bool ParseTempSuffix(const char* inSuffix, stWriterId& outId)
{
    const size_t markLength = sizeof kTempMark - 1;
    if (std::strncmp(inSuffix, kTempMark, markLength) != 0)
        return false;
    const char* text = inSuffix + markLength;
    const char* const hostAt = text;
    unsigned long long host = 0;
    unsigned long long pid = 0;
    unsigned long long random = 0;
    if (!TakeNumber(text, 16, 8, host) || text - hostAt != 8 || *text++ != '-')
        return false;
    if (!TakeNumber(text, 10, 10, pid) || *text++ != '-' || !TakeNumber(text, 10, 20, outId.mStart))
        return false;
    const char* const randomAt = text + 1;
    if (*text++ != '-' || !TakeNumber(text, 16, 8, random) || text - randomAt != 8 || *text != '\0')
        return false;
    outId.mHost = static_cast<uint32_t>(host);
    outId.mPid = static_cast<long long>(pid);
    return pid > 0;
}

// Only a writer of this host can be asked about: another host's files stay.
// A pid that is gone, or now names a process that started at another time,
// wrote its last byte long ago.
bool WriterIsGone(const stWriterId& inId, uint32_t inHost)
{
    if (inId.mHost != inHost || inId.mPid > INT_MAX)
        return false;
    // EPERM: alive, another user's.
    if (::kill(static_cast<pid_t>(inId.mPid), 0) != 0 && errno != EPERM)
        return errno == ESRCH;
    // A start of 0: the writer could not read its own, so nothing to compare.
    unsigned long long start = 0;
    return inId.mStart != 0 && ProcessStart(inId.mPid, start) && start != inId.mStart;
}

// Temporary files that a killed or cut-off writer left for the same target.
void RemoveLeftovers(const std::string& inFolder, const std::string& inPrefix, uint32_t inHost)
{
    DIR* folder = ::opendir(inFolder.c_str());
    if (folder == nullptr)
        return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(folder)) {
        stWriterId id;
        if (std::strncmp(entry->d_name, inPrefix.c_str(), inPrefix.size()) == 0 &&
            ParseTempSuffix(entry->d_name + inPrefix.size(), id) && WriterIsGone(id, inHost))
            leftovers.push_back(inFolder + "/" + entry->d_name);
    }
    ::closedir(folder);
    for (const std::string& path : leftovers) {
        struct stat info {
        };
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
}

// A link is written where it points, so that it stays a link; a link to a
// file not yet there makes that file. False (errno set) for a loop.
bool ResolveLinks(const std::string& inPath, std::string& outTarget)
{
    outTarget = inPath;
    for (int hop = 0;; ++hop) {
        struct stat info {
        };
        if (::lstat(outTarget.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        if (hop == kMaxLinkHops) {
            errno = ELOOP;
            return false;
        }
        std::vector<char> text(PATH_MAX + 1);
        const ssize_t length = ::readlink(outTarget.c_str(), text.data(), text.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) >= text.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string points(text.data(), static_cast<size_t>(length));
        const std::string::size_type slash = outTarget.rfind('/');
        outTarget = points.empty() || points[0] == '/' || slash == std::string::npos
                        ? points
                        : outTarget.substr(0, slash + 1) + points;
    }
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
    if (!ResolveLinks(mPath, mTarget))
        return FailWithErrno();

    struct stat existing {
    };
    const bool replacing = ::stat(mTarget.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return FailWithErrno();
    }
    // The rename needs only the folder's permission: a file the user
    // protected must refuse as a plain open would.
    if (replacing && ::faccessat(AT_FDCWD, mTarget.c_str(), W_OK, AT_EACCESS) != 0)
        return FailWithErrno();

    const std::string::size_type slash = mTarget.rfind('/');
    mFolder = slash == std::string::npos ? std::string(".") : mTarget.substr(0, std::max<size_t>(slash, 1));
    const std::string base = slash == std::string::npos ? mTarget : mTarget.substr(slash + 1);
    const std::string hidden = "." + base.substr(0, kMaxBaseInTempName);
    const stWriterId writer = ThisWriter();
    RemoveLeftovers(mFolder, hidden, writer.mHost);
    const std::string stem = mFolder + "/" + hidden;
    for (int i = 0; i < kNameTries && mFile < 0; ++i) {
        mTempPath = stem + TempSuffix(writer);
        // Created new, with the umask's mode: never another file.
        mFile = ::open(mTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (mFile < 0 && errno != EEXIST)
            break;
    }
    if (mFile < 0) {
        mTempPath.clear();
        return FailWithErrno();
    }
    // The replacement keeps the owner, group and permissions of the file it
    // replaces. Only root may give a file away: otherwise it stays ours. The
    // owner goes first, as a change of owner clears the set-id bits.
    if (replacing && S_ISREG(existing.st_mode)) {
        if (::fchown(mFile, existing.st_uid, existing.st_gid) != 0) {
            // Refused: the file is the writer's.
        }
        ::fchmod(mFile, existing.st_mode & 07777);
    }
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
