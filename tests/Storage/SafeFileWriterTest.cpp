#include "SafeFileWriter.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using NKDATest::CFileSizeLimit;

namespace {

class SafeFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    std::string PathOf(const char* inName) const { return QFile::encodeName(mDir.filePath(inName)).toStdString(); }

    static std::string Pattern(size_t inSize)
    {
        std::string bytes(inSize, '\0');
        for (size_t i = 0; i < inSize; ++i)
            bytes[i] = static_cast<char>('a' + (i * 7) % 26);
        return bytes;
    }

    static void Put(const std::string& inPath, const std::string& inBytes)
    {
        QFile file(QFile::decodeName(inPath.c_str()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(inBytes.data(), static_cast<qint64>(inBytes.size())), static_cast<qint64>(inBytes.size()));
    }

    static std::string Get(const std::string& inPath)
    {
        QFile file(QFile::decodeName(inPath.c_str()));
        if (!file.open(QIODevice::ReadOnly))
            return "(missing)";
        return file.readAll().toStdString();
    }

    // Everything in the folder, hidden files included.
    QStringList Entries() const
    {
        return QDir(mDir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir mDir;
};

TEST_F(SafeFileWriterTest, WritesANewFileAndReplacesAnOlderOne)
{
    const std::string path = PathOf("take.kob");
    for (const size_t size : {size_t(0), size_t(1), CSafeFileWriter::kBufferSize - 1, CSafeFileWriter::kBufferSize,
                              3 * CSafeFileWriter::kBufferSize + 5}) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size);
        CSafeFileWriter file(path);
        ASSERT_TRUE(file.Open());
        // In pieces of every length, small and large.
        size_t at = 0;
        for (size_t piece = 1; at < bytes.size(); piece = piece * 3 + 1) {
            const size_t length = std::min(piece, bytes.size() - at);
            ASSERT_TRUE(file.Write(bytes.data() + at, length));
            at += length;
        }
        // Nothing replaces the target before the commit.
        EXPECT_EQ(Entries().size(), size == 0 ? 1 : 2);
        EXPECT_EQ(file.GetBytesWritten(), size);
        ASSERT_TRUE(file.Commit()) << file.GetError();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetError(), "");
        EXPECT_EQ(Get(path), bytes);
        EXPECT_EQ(Entries(), QStringList{QStringLiteral("take.kob")});
    }
}

TEST_F(SafeFileWriterTest, KeepsPermissionsAndLinks)
{
    const std::string real = PathOf("real.png");
    Put(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string link = PathOf("link.png");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);

    std::string error;
    ASSERT_TRUE(CSafeFileWriter::WriteWhole(link, "new", 3, error)) << error;
    EXPECT_EQ(Get(real), "new");
    EXPECT_TRUE(QFileInfo(QFile::decodeName(link.c_str())).isSymLink());
    struct stat info {
    };
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("link.png"), QStringLiteral("real.png")}));
}

// The disk fills up: before the first byte, inside the buffer (the failure
// shows only when the commit flushes it) and past it (a write fails).
TEST_F(SafeFileWriterTest, AFullDiskKeepsTheOlderFileAndLeavesNoTemporaryFile)
{
    const struct {
        const char* what;
        size_t size;
        uint64_t limit;
    } cases[] = {
        {"nothing fits", 100, 0},
        {"smaller than the buffer", 8192, 4096},
        {"one byte short", CSafeFileWriter::kBufferSize - 1, CSafeFileWriter::kBufferSize - 2},
        {"larger than the buffer", 5 * CSafeFileWriter::kBufferSize, 2 * CSafeFileWriter::kBufferSize + 100},
    };
    const std::string path = PathOf("take.kob");
    const std::string older = Pattern(300) + "older";
    for (const bool replacing : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (replacing ? ", replacing" : ", new"));
            ::unlink(path.c_str());
            if (replacing)
                Put(path, older);
            const std::string bytes = Pattern(c.size);
            CSafeFileWriter file(path);
            bool written = false;
            {
                CFileSizeLimit full(c.limit);
                ASSERT_TRUE(full.IsSet());
                written = file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
            }
            EXPECT_FALSE(written);
            EXPECT_EQ(file.GetError(), "File too large");
            EXPECT_FALSE(file.IsOpen());
            EXPECT_EQ(Get(path), replacing ? older : "(missing)");
            EXPECT_EQ(Entries(), replacing ? QStringList{QStringLiteral("take.kob")} : QStringList());
            // Nothing more goes anywhere, and the first reason stays.
            EXPECT_FALSE(file.Write("x", 1));
            EXPECT_FALSE(file.Commit());
            EXPECT_EQ(file.GetError(), "File too large");
        }
    }
}

TEST_F(SafeFileWriterTest, ASizeOnDiskOtherThanWrittenIsNotCommitted)
{
    const std::string path = PathOf("take.kob");
    Put(path, "older");
    CSafeFileWriter file(path);
    ASSERT_TRUE(file.Open());
    const std::string bytes = Pattern(2 * CSafeFileWriter::kBufferSize);
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    // Something cut the file after it was written.
    ASSERT_EQ(::truncate(file.GetTemporaryPath().c_str(), 10), 0);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.GetError(), "only 10 of 32768 bytes reached the disk");
    EXPECT_EQ(Get(path), "older");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("take.kob")});
}

TEST_F(SafeFileWriterTest, UnfinishedWritesLeaveNothing)
{
    const std::string path = PathOf("take.kob");
    Put(path, "older");
    {
        CSafeFileWriter dropped(path);
        ASSERT_TRUE(dropped.Open());
        ASSERT_TRUE(dropped.Write(Pattern(3 * CSafeFileWriter::kBufferSize)));
    }
    CSafeFileWriter discarded(path);
    ASSERT_TRUE(discarded.Open());
    ASSERT_TRUE(discarded.WriteZeros(100));
    discarded.Discard();
    EXPECT_FALSE(discarded.Commit());
    // Opened again, it starts over.
    ASSERT_TRUE(discarded.Open());
    ASSERT_TRUE(discarded.Write("abc", 3));
    ASSERT_TRUE(discarded.WriteZeros(2));
    ASSERT_TRUE(discarded.Commit());
    EXPECT_EQ(Get(path), std::string("abc\0\0", 5));
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("take.kob")});
}

TEST_F(SafeFileWriterTest, TargetsThatCannotBeWrittenSayWhy)
{
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("folder")));
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {PathOf("missing/take.kob"), "No such file or directory"},
        {PathOf("folder"), "Is a directory"},
        {std::string(), "the file has no name"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(CSafeFileWriter::WriteWhole(c.path, "x", 1, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("folder")});
}

} // namespace
