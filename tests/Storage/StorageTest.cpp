/*
 * Checks the storage layer through CStorageManagerFactory::Make. OpenFile takes a wide path and
 * gives a CStorageFile, and CloseFile gives it back. Read, Seek, GetSize and the readable and
 * writable flags are tested against regular files, a non-ASCII name, a FIFO and the process's open
 * descriptors. A small CStorageFile subclass records each Write call to check how the base class's
 * WriteByte splits its output and stops.
 */
#include "PosixStorageFile.h"
#include "StorageManager.h"
#include "StorageManagerFactory.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct stManagerDeleter {
    void operator()(CStorageManager* inManager) const { delete inManager; }
};

class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    std::string PathOf(const std::string& inName) const { return mDir.path().toStdString() + "/" + inName; }

    std::wstring WidePathOf(const std::wstring& inName) const { return mDir.path().toStdWString() + L"/" + inName; }

    static void WriteText(const std::string& inPath, const std::string& inText)
    {
        std::ofstream(inPath, std::ios::binary) << inText;
    }

    QTemporaryDir mDir;
    // One manager per test, made with the fixture before each test body and deleted with it.
    std::unique_ptr<CStorageManager, stManagerDeleter> mManager{CStorageManagerFactory::Make()};
};

TEST_F(StorageTest, MissingFileGivesAnObjectThatFailsEveryCall)
{
    // A missing file still gives an object, not null; each call on that object then fails.
    CStorageFile* file = mManager->OpenFile(WidePathOf(L"absent.kup"), CStorageManager::kOpenReadOnly);
    ASSERT_NE(file, nullptr);
    uint8_t byte = 0;
    EXPECT_EQ(file->Read(&byte, 1), -1);
    int64_t size = 99;
    EXPECT_EQ(file->GetSize(size), -1);
    // A failed GetSize also sets the size to 0, overwriting the 99.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(file->Seek(0, CStorageFile::kSeekFromStart), -1);
    EXPECT_FALSE(file->IsReadable());
    mManager->CloseFile(file);
    // CloseFile accepts null.
    mManager->CloseFile(nullptr);
}

TEST_F(StorageTest, ReadsSeeksAndSizesAFileByItsUtf8Name)
{
    // The file is made under its UTF-8 bytes and opened by its wide name, so OpenFile must turn é
    // and € into the same UTF-8 bytes.
    WriteText(PathOf("caf\xC3\xA9-\xE2\x82\xAC.kup"), "0123456789");
    CStorageFile* file = mManager->OpenFile(WidePathOf(L"caf\u00E9-\u20AC.kup"), CStorageManager::kOpenReadOnly);
    ASSERT_TRUE(file->IsReadable());
    EXPECT_FALSE(file->IsWritable());

    int64_t size = 0;
    EXPECT_EQ(file->GetSize(size), 0);
    EXPECT_EQ(size, 10);

    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->GetPosition(), 4);
    // Three before the end of a 10-byte file is offset 7.
    EXPECT_EQ(file->Seek(-3, CStorageFile::kSeekFromEnd), 7);
    // Fewer bytes than asked only at the end of the file.
    EXPECT_EQ(file->Read(buffer, sizeof(buffer)), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // At the end Read gives 0, not -1.
    EXPECT_EQ(file->Read(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(file->Seek(2, CStorageFile::kSeekFromStart), 2);
    EXPECT_EQ(file->Seek(1, CStorageFile::kSeekFromCurrent), 3);
    mManager->CloseFile(file);
}

TEST_F(StorageTest, DescriptorIsClosedOnExec)
{
    const std::string path = PathOf("image.kup");
    WriteText(path, "x");
    // Widening the path byte by byte works only while the folder's path is ASCII.
    CStorageFile* file = mManager->OpenFile(std::wstring(path.begin(), path.end()), CStorageManager::kOpenReadOnly);

    int flags = -1;
    DIR* fds = opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no ending zero, so only length bytes are compared.
        const ssize_t length = readlink(link.c_str(), target, sizeof(target));
        if (length > 0 && std::string(target, static_cast<size_t>(length)) == path)
            flags = fcntl(std::stoi(entry->d_name), F_GETFD);
    }
    closedir(fds);
    mManager->CloseFile(file);

    ASSERT_NE(flags, -1) << "the file's descriptor was not found";
    // The manager's descriptor must not pass into a program started by exec.
    EXPECT_TRUE(flags & FD_CLOEXEC);
}

// A pipe hands over what its writer has written so far: one read call gives
// a piece, and Read must go on until it has all it asked for.
TEST_F(StorageTest, ReadCollectsShortReadsUntilTheLengthOrTheEnd)
{
    const std::string path = PathOf("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening the FIFO for writing waits for the reader's open below; the pauses let each piece
    // arrive as its own short read.
    std::thread writer([path] {
        const int fd = open(path.c_str(), O_WRONLY);
        for (const char* piece : {"abc", "defg", "hij"}) {
            EXPECT_EQ(write(fd, piece, strlen(piece)), static_cast<ssize_t>(strlen(piece)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fd);
    });

    CStorageFile* file = mManager->OpenFile(std::wstring(path.begin(), path.end()), CStorageManager::kOpenReadOnly);
    char buffer[16] = {};
    // Eight bytes take abc, defg and the h of the last piece, so Read had to call the system read
    // more than once.
    EXPECT_EQ(file->Read(buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    // Only ij is left; the writer's close ends the FIFO, so Read stops at 2.
    EXPECT_EQ(file->Read(buffer, 8), 2);
    writer.join();
    mManager->CloseFile(file);
}

// Records what WriteByte hands to Write.
class CRecordingFile : public CStorageFile
{
public:
    int64_t Read(void*, uint64_t) override { return -1; }
    int64_t Write(const void* inBuffer, uint64_t inLength) override
    {
        const auto* bytes = static_cast<const uint8_t*>(inBuffer);
        mPieces.emplace_back(bytes, bytes + inLength);
        // The piece is recorded before the check, so a failing call still shows; with mFailAfter 1
        // the first call goes through and the second fails.
        if (mFailAfter >= 0 && static_cast<int>(mPieces.size()) > mFailAfter)
            return -1;
        return static_cast<int64_t>(inLength);
    }
    int64_t Seek(int64_t, uint32_t) override { return -1; }
    int64_t GetPosition() override { return -1; }
    int GetSize(int64_t& outSize) override
    {
        outSize = 0;
        return -1;
    }
    int SetSize(int64_t) override { return -1; }
    bool IsReadable() override { return false; }
    bool IsWritable() override { return true; }
    int64_t GetModificationTime() override { return -1; }
    int Flush() override { return 0; }

    std::vector<std::vector<uint8_t>> mPieces;
    // -1 means Write never fails.
    int mFailAfter = -1;
};

TEST(StorageFileTest, WriteByteWritesPiecesOfAtMost256Bytes)
{
    CRecordingFile file;
    // 600 bytes go out as 256 + 256 + 88.
    EXPECT_EQ(file.WriteByte(0xA5, 600), 600);
    ASSERT_EQ(file.mPieces.size(), 3u);
    EXPECT_EQ(file.mPieces[0].size(), 256u);
    EXPECT_EQ(file.mPieces[1].size(), 256u);
    EXPECT_EQ(file.mPieces[2].size(), 88u);
    for (const auto& piece : file.mPieces)
        EXPECT_EQ(piece, std::vector<uint8_t>(piece.size(), 0xA5));

    CRecordingFile empty;
    EXPECT_EQ(empty.WriteByte(0, 0), 0);
    EXPECT_TRUE(empty.mPieces.empty());
}

TEST(StorageFileTest, WriteByteStopsAtAFailedWrite)
{
    CRecordingFile file;
    file.mFailAfter = 1;
    // Only the first 256 bytes count; the failed second call ends WriteByte with no third call.
    EXPECT_EQ(file.WriteByte(1, 1000), 256);
    EXPECT_EQ(file.mPieces.size(), 2u);
}

} // namespace
