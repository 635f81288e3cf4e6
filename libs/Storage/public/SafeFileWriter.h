#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes a file whole or not at all. The bytes go to a fresh hidden file
// beside the target; Commit moves it over the target only when every write
// and the final flush succeeded and the size on disk equals the bytes
// written. Any failure, and destruction without a commit, removes the
// temporary file: an older file of the target's name stays byte for byte.
//
// A target the process may not write is refused as a plain open would
// refuse it ("Permission denied"), though the folder allows the rename. A
// target that is a symbolic link is written where the link points, also
// when nothing is there yet; the link stays. The replacement keeps the
// older file's permissions, and its owner and group where the process may
// give them (as root); otherwise it belongs to the process. It is a new
// file: other hard links of the older file keep the older bytes.
//
// The temporary file is named "." target ".tmp-" host "-" pid "-" start
// "-" random: a hash of the host name, the writing process's id and its
// start time after boot. A writer killed part-way leaves it behind; the next
// Open for the same target removes those whose process is gone (or whose pid
// now names a process started at another time), never a live writer's nor
// one of another host.
//
//   CSafeFileWriter file(path);
//   if (!file.Open() || !file.Write(data, size) || !file.Commit())
//       report(file.GetPath(), file.GetError());
class CSafeFileWriter
{
public:
    // Bytes held back before they are written; a larger write goes through.
    static constexpr size_t kBufferSize = 16384;

    // inPath: the target, as the file system spells it (8-bit).
    explicit CSafeFileWriter(const std::string& inPath);
    ~CSafeFileWriter();
    CSafeFileWriter(const CSafeFileWriter&) = delete;
    CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;

    // Makes the temporary file; a writer that is open is discarded first.
    bool Open();
    bool Write(const void* inData, size_t inLength);
    bool Write(const std::string& inData) { return Write(inData.data(), inData.size()); }
    // Writes inCount zero bytes.
    bool WriteZeros(size_t inCount);
    // Flushes, syncs, checks the size on disk and moves the file over the
    // target. The writer is closed afterwards, whatever the result.
    bool Commit();
    // Drops what was written; the target is not touched.
    void Discard();

    // Open() followed by one Write and Commit.
    static bool WriteWhole(const std::string& inPath, const void* inData, size_t inLength, std::string& outError);

    bool IsOpen() const { return mFile >= 0; }
    const std::string& GetPath() const { return mPath; }
    // The hidden file being written, empty while closed.
    const std::string& GetTemporaryPath() const { return mTempPath; }
    uint64_t GetBytesWritten() const { return mWritten; }
    // Why the last failing call failed, as the system words it (e.g. "No
    // space left on device"); empty while nothing failed.
    const std::string& GetError() const { return mError; }

private:
    bool Fail(const std::string& inReason);
    bool FailWithErrno();
    bool WriteOut(const char* inData, size_t inLength);
    bool FlushBuffer();
    void Close();

    std::string mPath;
    // Where the file goes (mPath with a link resolved) and its folder.
    std::string mTarget;
    std::string mFolder;
    std::string mTempPath;
    std::string mError;
    int mFile;
    std::vector<char> mBuffer;
    uint64_t mWritten;
};
