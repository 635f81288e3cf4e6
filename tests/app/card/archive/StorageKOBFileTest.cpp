/*
 * Tests CStorageKOBFile against tar archives built here byte for byte. MemberBytes lays one header
 * block and its zero-filled data, ArchiveBytes joins members and adds the two zero end blocks, and
 * WriteArchive stores the result in the fixture's temporary folder. Each test then opens the file
 * and checks RootPath, FindFile, FindExactly, ProjectFolder or WriteFile. WriteFile rewrites the
 * whole archive, and on any failure the tests demand identical bytes and no extra entry in the
 * folder. The derived GnuTarTest also runs GNU tar both ways and is skipped where tar is absent.
 */
#include "StorageKOBFile.h"
#include "FileSizeLimit.h"
#include "GnuTar.h"
#include "KOBHeader.h"
#include "StorageKOBFileException.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// Size of a header and the unit that each member's data is padded to.
constexpr int kBlock = 512;
// The project folder that Path puts member names under; the tests expect RootPath and
// ProjectFolder to give it back.
const char* const kRoot = "KORVID_KX-1600/bank001/Song";
// Two of these in a row end an archive; a single one is tested as a damaged or spare block.
const QByteArray kZeroBlock(kBlock, '\0');

// A member to lay out: a path ending in '/' is written as a folder, and the data follows its
// header.
struct stMember {
    std::string path;
    QByteArray data;
};

// Header, then the data, then zeros up to the next block boundary, so each member fills a whole
// number of blocks.
QByteArray MemberBytes(const stMember& inMember)
{
    CKOBHeader header;
    header.WriteFilePath(inMember.path);
    header.WriteFileSize(unsigned(inMember.data.size()));
    // Fixed attribute and time, so that two archives built from the same members compare equal
    // byte for byte.
    header.WriteAttribute(0xA4);
    header.WriteMTime(1234567);
    if (!inMember.path.empty() && inMember.path.back() == '/')
        header.WriteTypeFlag('5');
    // Written after every other field, so the checksum covers their final values.
    header.WriteCheckSum();
    // The header is taken as exactly one block of raw bytes.
    QByteArray bytes(header.GetRawData(), kBlock);
    bytes += inMember.data;
    // The outer modulo keeps an exact fit at zero fill: 700 bytes gives (512 - 188) % 512 = 324
    // zeros, and 512 or 0 bytes give none.
    const int fill = (kBlock - inMember.data.size() % kBlock) % kBlock;
    bytes += QByteArray(fill, '\0');
    return bytes;
}

// With no members this gives only the two end blocks, 1024 bytes.
QByteArray ArchiveBytes(const std::vector<stMember>& inMembers)
{
    QByteArray bytes;
    for (const auto& member : inMembers)
        bytes += MemberBytes(member);
    return bytes + kZeroBlock + kZeroBlock;
}

std::string Path(const char* inFile)
{
    return std::string(kRoot) + "/" + inFile;
}

// The members of a typical project: data sizes on and off block boundaries.
std::vector<stMember> SongMembers()
{
    // Sizes 0, 1024, 10, 700 and 512 take 0, 2, 1, 2 and 1 data blocks. With the five headers and
    // the two end blocks that is 13 blocks, and the memo member starts at block 3.
    return {
        {std::string(kRoot) + "/", QByteArray()},     {Path("Song.prj"), QByteArray(1024, 'p')},
        {Path("memo.txt"), QByteArray("first memo")}, {Path("Audio/track01.wav"), QByteArray(700, 'w')},
        {Path("settings.bin"), QByteArray(512, 's')},
    };
}

class StorageKOBFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    // The default name lets loops overwrite one file each pass. The QFile closes when it goes out
    // of scope, so the bytes are on disk before the path is returned.
    QString WriteArchive(const QByteArray& inBytes, const QString& inName = QStringLiteral("Song.kob"))
    {
        const QString path = mDir.filePath(inName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(inBytes);
        return path;
    }

    static QByteArray ReadAll(const QString& inPath)
    {
        QFile file(inPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The memo as the host browser reads it: from the start, then size bytes.
    static bool ReadMemo(const QString& inPath, QByteArray& outMemo)
    {
        CStorageKOBFile archive(inPath);
        EXPECT_TRUE(archive.OpenReadOnly());
        unsigned long size = 0;
        if (!archive.FindFile(QStringLiteral("memo.txt"), &size))
            return false;
        outMemo.resize(qsizetype(size));
        EXPECT_EQ(archive.ReadBlock(outMemo.data(), unsigned(size)), int(size));
        return true;
    }

    QStringList FolderEntries() const
    {
        // Hidden entries are listed too, so a temporary copy left by a failed rewrite still shows
        // up.
        return QDir(mDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir mDir;
};

} // namespace

TEST_F(StorageKOBFileTest, RootPathIsTheFirstMemberPath)
{
    // FindFile below leaves the position past the settings.bin header, so RootPath must seek back
    // to read the first member.
    CStorageKOBFile archive(WriteArchive(ArchiveBytes(SongMembers())));
    ASSERT_TRUE(archive.OpenReadOnly());
    unsigned long size = 0;
    ASSERT_TRUE(archive.FindFile(QStringLiteral("settings.bin"), &size));
    // RootPath goes back to the start, wherever the file stands.
    EXPECT_EQ(archive.RootPath(), QString::fromLatin1(kRoot) + "/");
}

TEST_F(StorageKOBFileTest, RootPathOfNoArchiveThrows)
{
    // The cases are an empty file, only end blocks, a block of 'x' that is no header, and a real
    // header cut to 300 bytes. RootPath must throw for each one.
    const QByteArray junk = QByteArray(kBlock, 'x');
    const QByteArray shortHeader = MemberBytes({Path("memo.txt"), "abc"}).left(300);
    for (const QByteArray& bytes : {QByteArray(), kZeroBlock + kZeroBlock, junk, shortHeader}) {
        CStorageKOBFile archive(WriteArchive(bytes));
        ASSERT_TRUE(archive.OpenReadOnly());
        EXPECT_THROW(archive.RootPath(), CStorageKOBFileException) << bytes.size();
    }
    // A path that does not exist is not valid and throws as well, rather than giving an empty
    // root.
    CStorageKOBFile missing(mDir.filePath(QStringLiteral("missing.kob")));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_THROW(missing.RootPath(), CStorageKOBFileException);
}

TEST_F(StorageKOBFileTest, ExceptionSaysWhatFailed)
{
    // The default message, used when no reason is given.
    EXPECT_STREQ(CStorageKOBFileException().what(), "CStorageKOBFile had an error.");
}

TEST_F(StorageKOBFileTest, FindFileSkipsEmptyMembersAndWholeBlocks)
{
    // An empty memo first, then a 1024-byte member (exactly two blocks), a
    // 512-byte one (one block), and the memo with data.
    const std::vector<stMember> members = {
        {Path("memo.txt"), QByteArray()},
        {Path("Song.prj"), QByteArray(1024, 'p')},
        {Path("one.bin"), QByteArray(512, 'o')},
        {Path("memo.txt"), QByteArray("the memo")},
    };
    // The empty memo comes first, so the search passes it over and goes on to the memo with data.
    CStorageKOBFile archive(WriteArchive(ArchiveBytes(members)));
    ASSERT_TRUE(archive.OpenReadOnly());
    unsigned long size = 0;
    ASSERT_TRUE(archive.FindFile(QStringLiteral("memo.txt"), &size));
    EXPECT_EQ(size, 8u);
    // Header, 2 blocks, header, 1 block, header.
    EXPECT_EQ(archive.pos(), 6 * kBlock + kBlock);
    char text[8];
    ASSERT_EQ(archive.ReadBlock(text, 8), 8);
    EXPECT_EQ(std::string(text, 8), "the memo");
}

TEST_F(StorageKOBFileTest, FindFileMatchesTheEndOfThePath)
{
    // FindFile matches only the end of the string, not a whole path component: "oldmemo.txt"
    // matches while "MEMO.TXT" and a ".bak" suffix do not. A name with a folder part works too.
    const struct {
        const char* member;
        const char* name;
        bool found;
    } cases[] = {
        {"KORVID_KX-1600/bank001/Song/memo.txt", "memo.txt", true},
        {"KORVID_KX-1600/bank001/Song/oldmemo.txt", "memo.txt", true},
        {"memo.txt", "memo.txt", true},
        {"KORVID_KX-1600/bank001/Song/MEMO.TXT", "memo.txt", false},
        {"KORVID_KX-1600/bank001/Song/memo.txt.bak", "memo.txt", false},
        {"KORVID_KX-1600/bank001/Song/Song.prj", "Song/Song.prj", true},
    };
    for (const auto& c : cases) {
        CStorageKOBFile archive(WriteArchive(ArchiveBytes({{c.member, "data"}})));
        ASSERT_TRUE(archive.OpenReadOnly());
        unsigned long size = 0;
        EXPECT_EQ(archive.FindFile(QString::fromLatin1(c.name), &size), c.found) << c.member;
        // No size pointer is needed.
        ASSERT_TRUE(archive.seek(0));
        EXPECT_EQ(archive.FindFile(QString::fromLatin1(c.name), nullptr), c.found) << c.member;
    }
}

// The walk ends at two zero blocks; a single one before more members, where
// tar readers stop and others read on, and a damaged block before the end
// are errors, not the end. Only an earlier writer's spare zero block after a
// member that fills its blocks is passed over.
TEST_F(StorageKOBFileTest, FindFileStopsAtTheEndAndReportsDamage)
{
    const QByteArray memo = MemberBytes({Path("memo.txt"), "memo"});
    const QByteArray prj = MemberBytes({Path("Song.prj"), QByteArray(512, 'p')});
    // A case either finds the memo, ends without it, or throws.
    enum tResult { kFound, kNotFound, kThrows };
    const struct {
        const char* what;
        QByteArray bytes;
        tResult result;
    } cases[] = {
        {"no memo", prj + kZeroBlock + kZeroBlock, kNotFound},
        {"no end blocks", prj, kNotFound},
        {"part block at the end", prj + QByteArray(100, 'x'), kThrows},
        {"junk before the memo", prj + QByteArray(kBlock, 'x') + memo, kThrows},
        {"junk after a zero block", prj + kZeroBlock + QByteArray(kBlock, 'x') + memo, kThrows},
        // An earlier writer's extra zero block after a whole-block member.
        {"spare zero block", prj + kZeroBlock + memo + kZeroBlock + kZeroBlock, kFound},
        {"zero block after a member that does not fill its block", memo + kZeroBlock + prj + kZeroBlock + kZeroBlock,
         kThrows},
        {"after the end", prj + kZeroBlock + kZeroBlock + memo + kZeroBlock + kZeroBlock, kNotFound},
        {"behind GNU tar's record padding", prj + QByteArray(20 * kBlock, '\0') + memo, kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStorageKOBFile archive(WriteArchive(c.bytes));
        ASSERT_TRUE(archive.OpenReadOnly());
        unsigned long size = 0;
        if (c.result == kThrows) {
            EXPECT_THROW(archive.FindFile(QStringLiteral("memo.txt"), &size), CStorageKOBFileException);
        } else {
            EXPECT_EQ(archive.FindFile(QStringLiteral("memo.txt"), &size), c.result == kFound);
        }
    }
}

TEST_F(StorageKOBFileTest, FindFileRefusesAMemberCutShort)
{
    // The 600-byte memo needs a header and two data blocks, 1536 bytes. Cutting it to 612 bytes
    // stops its data inside the first data block.
    const QByteArray memo = MemberBytes({Path("memo.txt"), QByteArray(600, 'm')});
    CStorageKOBFile archive(WriteArchive(memo.left(kBlock + 100)));
    ASSERT_TRUE(archive.OpenReadOnly());
    unsigned long size = 0;
    EXPECT_THROW(archive.FindFile(QStringLiteral("memo.txt"), &size), CStorageKOBFileException);

    CStorageKOBFile writing(WriteArchive(memo, QStringLiteral("writing.kob")));
    // Opened for writing only, the archive cannot be searched, and FindFile throws instead of
    // returning false.
    ASSERT_TRUE(writing.open(QIODevice::WriteOnly | QIODevice::Append));
    EXPECT_THROW(writing.FindFile(QStringLiteral("memo.txt"), &size), CStorageKOBFileException);
}

TEST_F(StorageKOBFileTest, WriteFileWithEmptyTextRemovesTheMemberOnly)
{
    std::vector<stMember> members = SongMembers();
    const QString path = WriteArchive(ArchiveBytes(members));
    CStorageKOBFile archive(path);
    ASSERT_TRUE(archive.OpenReadOnly());
    // An empty text means removal; WriteFile closes the archive it rewrote.
    archive.WriteFile(QString::fromStdString(Path("memo.txt")), QString());
    EXPECT_FALSE(archive.isOpen());

    // Index 2 is memo.txt in SongMembers; the rest must come back unchanged, end blocks included.
    members.erase(members.begin() + 2);
    EXPECT_EQ(ReadAll(path), ArchiveBytes(members));
    QByteArray memo;
    EXPECT_FALSE(ReadMemo(path, memo));
}

TEST_F(StorageKOBFileTest, WriteFileReplacesTheMemoAtTheEnd)
{
    std::vector<stMember> members = SongMembers();
    // Differs only in case: kept.
    members.push_back({Path("MEMO.TXT"), "upper"});
    const QString path = WriteArchive(ArchiveBytes(members));

    CStorageKOBFile archive(path);
    ASSERT_TRUE(archive.OpenReadOnly());
    const QString root = archive.RootPath();
    // U+00E9 is one Latin-1 byte, so these 10 characters give a size of 10.
    archive.WriteFile(QString::fromStdString(Path("memo.txt")), QStringLiteral("new memo \u00e9"));

    members.erase(members.begin() + 2);
    QByteArray kept;
    for (const auto& member : members)
        kept += MemberBytes(member);
    const QByteArray written = ReadAll(path);
    // The kept members, then the memo as a header and one data block, then the two end blocks:
    // four blocks more than the kept bytes.
    ASSERT_EQ(written.size(), kept.size() + 2 * kBlock + 2 * kBlock);
    EXPECT_EQ(written.left(kept.size()), kept);

    const CKOBHeader header(reinterpret_cast<const unsigned char*>(written.constData() + kept.size()));
    EXPECT_TRUE(header.IsLegal());
    EXPECT_EQ(header.GetFilePath(), Path("memo.txt"));
    EXPECT_EQ(header.GetFileSize(), 10u);
    // The eight bytes at offset 100 hold the mode field of the tar header, octal 666 in the layout
    // shown.
    EXPECT_EQ(std::string(header.GetRawData() + 100, 8), std::string("   666 \0", 8));
    // One byte per character; zero fill, then the two end blocks.
    EXPECT_EQ(written.mid(kept.size() + kBlock, kBlock), QByteArray("new memo \xe9") + QByteArray(502, '\0'));
    EXPECT_EQ(written.right(2 * kBlock), kZeroBlock + kZeroBlock);

    QByteArray memo;
    ASSERT_TRUE(ReadMemo(path, memo));
    EXPECT_EQ(memo, QByteArray("new memo \xe9"));
    // The root read before the rewrite still matches, so the first member was not moved.
    EXPECT_EQ(root, QString::fromLatin1(kRoot) + "/");
}

TEST_F(StorageKOBFileTest, WriteFileFillsToWholeBlocks)
{
    const struct {
        int length;
        int dataBlocks;
    } cases[] = {{1, 1}, {511, 1}, {512, 1}, {513, 2}, {1024, 2}};
    for (const auto& c : cases) {
        const QString path = WriteArchive(ArchiveBytes({{Path("Song.prj"), "prj"}}));
        // WriteFile is called without opening the archive first.
        CStorageKOBFile archive(path);
        archive.WriteFile(QString::fromStdString(Path("memo.txt")), QString(c.length, QLatin1Char('m')));

        const QByteArray written = ReadAll(path);
        // Song.prj takes a header and one data block, so the memo header starts at byte 1024.
        const int memoStart = 2 * kBlock;
        // For 513, for example: 1024 + 512 + 1024 + 1024 = 3584 bytes.
        ASSERT_EQ(written.size(), memoStart + kBlock + c.dataBlocks * kBlock + 2 * kBlock) << c.length;
        EXPECT_EQ(written.mid(memoStart + kBlock, c.length), QByteArray(c.length, 'm'));
        EXPECT_EQ(written.mid(memoStart + kBlock + c.length),
                  QByteArray(written.size() - memoStart - kBlock - c.length, '\0'));
        QByteArray memo;
        ASSERT_TRUE(ReadMemo(path, memo));
        EXPECT_EQ(memo.size(), c.length);
    }
}

// The copy holds the members up to the end: whatever follows the end
// marker stays behind, and so does an earlier writer's spare zero block. A
// damaged block, or any other zero block before more members, is never
// dropped: the archive is not rewritten at all.
TEST_F(StorageKOBFileTest, WriteFileCopiesUpToTheEndAndRefusesDamage)
{
    const QByteArray prj = MemberBytes({Path("Song.prj"), QByteArray(512, 'p')});
    const QByteArray memo = MemberBytes({Path("memo.txt"), "old"});
    const QByteArray stale = MemberBytes({Path("stale.bin"), "stale"});
    const QString after =
        WriteArchive(prj + memo + kZeroBlock + kZeroBlock + stale + kZeroBlock, QStringLiteral("after.kob"));
    CStorageKOBFile archive(after);
    archive.WriteFile(QString::fromStdString(Path("memo.txt")), QString());
    // The stale member and its zero block after the end marker are gone, and so is the removed
    // memo.
    EXPECT_EQ(ReadAll(after), prj + kZeroBlock + kZeroBlock);

    const QString spare =
        WriteArchive(prj + kZeroBlock + stale + memo + kZeroBlock + kZeroBlock, QStringLiteral("spare.kob"));
    CStorageKOBFile spared(spare);
    spared.WriteFile(QString::fromStdString(Path("memo.txt")), QString());
    // The spare zero block after the full-block prj is dropped, and stale is kept as a real
    // member.
    EXPECT_EQ(ReadAll(spare), prj + stale + kZeroBlock + kZeroBlock);

    const struct {
        const char* what;
        QByteArray bytes;
        const char* reason;
    } refused[] = {
        {"damaged", prj + QByteArray(kBlock, 'x') + memo + kZeroBlock + kZeroBlock, "a damaged block at byte 1024"},
        {"zero block after a member that does not fill its block",
         prj + memo + kZeroBlock + stale + kZeroBlock + kZeroBlock,
         "tar readers differ at byte 2048: a zero block before the end"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const QString path = WriteArchive(c.bytes);
        const QStringList entriesBefore = FolderEntries();
        CStorageKOBFile again(path);
        try {
            again.WriteFile(QString::fromStdString(Path("memo.txt")), QStringLiteral("new"));
            ADD_FAILURE() << "rewritten";
        } catch (const CStorageKOBFileException& e) {
            EXPECT_EQ(e.Reason(), c.reason);
        }
        // A refused rewrite leaves the bytes unchanged and adds no entry to the folder.
        EXPECT_EQ(ReadAll(path), c.bytes);
        EXPECT_EQ(FolderEntries(), entriesBefore);
    }
}

// Removing the only member keeps its folder, so that the archive still
// names its project.
TEST_F(StorageKOBFileTest, RemovingTheOnlyMemberKeepsItsFolder)
{
    const QString path = WriteArchive(ArchiveBytes({{Path("memo.txt"), "memo"}}));
    CStorageKOBFile archive(path);
    archive.WriteFile(QString::fromStdString(Path("memo.txt")), QString());
    const QByteArray written = ReadAll(path);
    // One folder header and the two end blocks.
    ASSERT_EQ(written.size(), 3 * kBlock);
    const CKOBHeader header(reinterpret_cast<const unsigned char*>(written.constData()));
    EXPECT_TRUE(header.IsLegal());
    EXPECT_EQ(header.GetFilePath(), std::string(kRoot) + "/");
    EXPECT_TRUE(header.IsFolder());
    EXPECT_EQ(header.GetFileSize(), 0u);
    CStorageKOBFile reread(path);
    ASSERT_TRUE(reread.OpenReadOnly());
    // ProjectFolder drops the folder's trailing slash.
    EXPECT_EQ(reread.ProjectFolder(), QString::fromLatin1(kRoot));
}

TEST_F(StorageKOBFileTest, FailedRewriteLeavesTheArchiveAsItWas)
{
    // The last member's data is cut short: copying it fails half-way.
    const QByteArray original = ArchiveBytes(SongMembers()).left(7 * kBlock + 10);
    const QString path = WriteArchive(original);
    const QStringList entriesBefore = FolderEntries();

    // One character over the 100-character path that GNU tar is shown to accept below.
    const QString tooLong = QString(101, QLatin1Char('n'));
    // The cut archive, a path too long, and an empty path all throw, whatever path is given.
    for (const QString& memberPath : {QString::fromStdString(Path("memo.txt")), tooLong, QString()}) {
        CStorageKOBFile archive(path);
        EXPECT_THROW(archive.WriteFile(memberPath, QStringLiteral("edited")), CStorageKOBFileException);
        EXPECT_EQ(ReadAll(path), original);
        // No temporary copy is left behind.
        EXPECT_EQ(FolderEntries(), entriesBefore);
    }

    // A missing archive throws and must not be created by the attempt.
    CStorageKOBFile missing(mDir.filePath(QStringLiteral("missing.kob")));
    EXPECT_THROW(missing.WriteFile(QString::fromStdString(Path("memo.txt")), QStringLiteral("x")),
                 CStorageKOBFileException);
    EXPECT_EQ(FolderEntries(), entriesBefore);
}

// The disk fills up while the archive is rewritten: an archive smaller than
// one write buffer fails only when the copy is flushed, a larger one at a
// write. Either way the archive stays byte for byte, no copy is left, and
// the exception carries the system's reason.
TEST_F(StorageKOBFileTest, AFullDiskKeepsTheArchive)
{
    const struct {
        const char* what;
        int prjBytes;
        uint64_t limit;
    } cases[] = {
        {"8 KiB, 4 KiB left", 6000, 4096},
        {"8 KiB, nothing left", 6000, 0},
        {"200 KiB, 64 KiB left", 200000, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray original =
            ArchiveBytes({{std::string(kRoot) + "/", QByteArray()}, {Path("Song.prj"), QByteArray(c.prjBytes, 'p')}});
        const QString path = WriteArchive(original);
        const QStringList entriesBefore = FolderEntries();
        std::string reason;
        {
            // The limit holds only inside this block; it is lifted before the archive is read
            // back.
            NKDATest::CFileSizeLimit full(c.limit);
            ASSERT_TRUE(full.IsSet());
            CStorageKOBFile archive(path);
            try {
                archive.WriteFile(QString::fromStdString(Path("memo.txt")), QStringLiteral("a new memo"));
                ADD_FAILURE() << "written";
            } catch (const CStorageKOBFileException& e) {
                reason = e.Reason();
            }
        }
        EXPECT_EQ(reason, "File too large");
        EXPECT_EQ(ReadAll(path), original);
        EXPECT_EQ(FolderEntries(), entriesBefore);
    }
}

// The folder of the project by the card's layout: console folder, bank
// folder, project; every member must lie in it.
TEST_F(StorageKOBFileTest, ProjectFolderIsTheProjectOfEveryMember)
{
    const struct {
        const char* what;
        std::vector<stMember> members;
        const char* folder; // null: no folder, throws
    } cases[] = {
        {"the folder first", SongMembers(), kRoot},
        {"a file first", {{Path("Song.prj"), "p"}, {Path("Audio/take.wav"), "w"}, {Path("memo.txt"), "m"}}, kRoot},
        {"one file", {{Path("Song.prj"), "p"}}, kRoot},
        {"an empty file first", {{Path("empty.bin"), ""}, {Path("Song.prj"), "p"}}, kRoot},
        {"one leading slash",
         {{"/" + Path("Song.prj"), "p"}, {"/" + Path("memo.txt"), "m"}},
         "/KORVID_KX-1600/bank001/Song"},
        {"a cascade folder", {{"Master/" + Path("Song.prj"), "p"}}, "Master/KORVID_KX-1600/bank001/Song"},
        {"the console folder first", {{"KORVID_KX-1600/", ""}, {Path("Song.prj"), "p"}}, nullptr},
        {"a file in the bank folder", {{"KORVID_KX-1600/bank001/x.bin", "x"}, {Path("Song.prj"), "p"}}, nullptr},
        {"two projects", {{Path("Song.prj"), "p"}, {"KORVID_KX-1600/bank001/Keep/Keep.prj", "k"}}, nullptr},
        {"a bank look-alike", {{"KORVID_KX-1600/bankrupt/Song/Song.prj", "p"}}, nullptr},
        {"no console folder", {{"bank001/Song/Song.prj", "p"}}, nullptr},
        {"nothing shared", {{"a/x.bin", "x"}, {"b/y.bin", "y"}}, nullptr},
        {"a file at the top", {{"memo.txt", "m"}}, nullptr},
        {"slashes apart", {{"/a/x.bin", "x"}, {"a/y.bin", "y"}}, nullptr},
        {"no member", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStorageKOBFile archive(WriteArchive(ArchiveBytes(c.members)));
        ASSERT_TRUE(archive.OpenReadOnly());
        if (c.folder == nullptr) {
            EXPECT_THROW(archive.ProjectFolder(), CStorageKOBFileException);
        } else {
            EXPECT_EQ(archive.ProjectFolder(), QString::fromLatin1(c.folder));
        }
    }
}

// The project's memo is the one member of exactly that path, searched from
// the start: not a memo of a sub-folder, not one inside another file's data.
TEST_F(StorageKOBFileTest, FindExactlyTakesTheWholePathFromTheStart)
{
    // The first file holds an archive of its own, memo and all.
    const QByteArray inner = ArchiveBytes({{"memo.txt", "inner memo"}});
    const std::vector<stMember> members = {
        {Path("old.kob"), inner},
        {Path("Notes/memo.txt"), "notes"},
        {Path("oldmemo.txt"), "old"},
        {Path("memo.txt"), "the memo"},
    };
    CStorageKOBFile archive(WriteArchive(ArchiveBytes(members)));
    ASSERT_TRUE(archive.OpenReadOnly());
    // Wherever the file stands.
    ASSERT_EQ(archive.RootPath(), QString::fromStdString(Path("old.kob")));
    unsigned long size = 0;
    // Neither Notes/memo.txt, oldmemo.txt nor the memo inside old.kob is taken; only the full path
    // matches.
    ASSERT_TRUE(archive.FindExactly(QString::fromStdString(Path("memo.txt")), &size));
    QByteArray memo(qsizetype(size), '\0');
    ASSERT_EQ(archive.ReadBlock(memo.data(), unsigned(size)), int(size));
    EXPECT_EQ(memo, QByteArray("the memo"));

    CStorageKOBFile notesOnly(
        WriteArchive(ArchiveBytes({{Path("Notes/memo.txt"), "notes"}}), QStringLiteral("notes.kob")));
    ASSERT_TRUE(notesOnly.OpenReadOnly());
    // A memo in a sub-folder is not the project's memo, so nothing is found.
    EXPECT_FALSE(notesOnly.FindExactly(QString::fromStdString(Path("memo.txt")), &size));
}

// A member path inside a file member could not be extracted by any tool.
TEST_F(StorageKOBFileTest, WriteFileNeverPutsAMemberInsideAFile)
{
    const QByteArray original = ArchiveBytes(SongMembers());
    const QString path = WriteArchive(original);
    const QStringList entriesBefore = FolderEntries();
    CStorageKOBFile archive(path);
    // Song.prj is a file member, so nothing may be placed under it; the archive and folder stay as
    // they were.
    EXPECT_THROW(archive.WriteFile(QString::fromStdString(Path("Song.prj/memo.txt")), QStringLiteral("x")),
                 CStorageKOBFileException);
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_EQ(FolderEntries(), entriesBefore);
    // Inside a folder member it is fine.
    CStorageKOBFile again(path);
    again.WriteFile(QString::fromStdString(Path("Audio/memo.txt")), QStringLiteral("x"));
    // Audio/memo.txt is a new path and the old memo.txt stays, so one header and one data block
    // are added.
    EXPECT_EQ(ReadAll(path).size(), original.size() + 2 * kBlock);
}

TEST_F(StorageKOBFileTest, WriteFileKeepsThePermissions)
{
    const QString path = WriteArchive(ArchiveBytes(SongMembers()));
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    // Owner read and write plus group read, a set differing from the defaults, so that keeping it
    // can be seen.
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
    CStorageKOBFile archive(path);
    archive.WriteFile(QString::fromStdString(Path("memo.txt")), QStringLiteral("kept"));
    // QFileInfo also reports Qt's per-user flags, so only the nine owner, group and other bits are
    // compared.
    const auto ugo = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(path).permissions() & ugo, permissions);
}

TEST_F(StorageKOBFileTest, BlockAccessors)
{
    const QString path = mDir.filePath(QStringLiteral("blocks.kob"));
    // Without a name set, IsValid is false until the file exists on disk.
    CStorageKOBFile archive;
    archive.SetName(path);
    EXPECT_FALSE(archive.IsValid());
    ASSERT_TRUE(archive.OpenWriteOnly());
    // WriteBlock writes at most the given count and never past the string: 4 of "abcdef" and 2 of
    // "xy", then 3 bytes, 9 in all.
    EXPECT_EQ(archive.WriteBlock(std::string("abcdef"), 4), 4);
    EXPECT_EQ(archive.WriteBlock(std::string("xy"), 10), 2);
    EXPECT_EQ(archive.WriteBlock("123", 3), 3);
    archive.Flush();
    EXPECT_TRUE(archive.IsValid());

    // Renaming closes the file.
    archive.SetName(path);
    EXPECT_FALSE(archive.isOpen());
    ASSERT_TRUE(archive.OpenReadOnly());
    char buffer[16];
    // The first read returns all 9 bytes, a read at the end returns 0, and a read after Close
    // returns -1.
    EXPECT_EQ(archive.ReadBlock(buffer, sizeof buffer), 9);
    EXPECT_EQ(std::string(buffer, 9), "abcdxy123");
    EXPECT_EQ(archive.ReadBlock(buffer, sizeof buffer), 0);
    archive.Close();
    EXPECT_EQ(archive.ReadBlock(buffer, sizeof buffer), -1);

    // Opening for writing truncates.
    ASSERT_TRUE(archive.OpenWriteOnly());
    archive.Close();
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // Delete removes the file, after which the name is no longer valid.
    EXPECT_TRUE(archive.Delete());
    EXPECT_FALSE(archive.IsValid());
}

// GNU tar must take the archives this system writes, and this system must
// read ustar archives that GNU tar writes.
class GnuTarTest : public StorageKOBFileTest
{
protected:
    void SetUp() override
    {
        StorageKOBFileTest::SetUp();
        // Without tar at the expected path no comparison can be made, so the test is skipped, not
        // failed.
        if (!NKDATest::CGnuTar::IsThere())
            GTEST_SKIP() << "no " << NKDATest::CGnuTar::kPath;
    }

    // Runs tar in the temporary folder; returns its standard output.
    QByteArray Tar(const QStringList& inArguments)
    {
        QByteArray output;
        QByteArray errors;
        EXPECT_TRUE(NKDATest::CGnuTar::Run(mDir.path(), inArguments, &output, &errors)) << errors.toStdString();
        // Warnings such as "A lone zero block" would show a layout fault.
        EXPECT_EQ(errors, QByteArray());
        return output;
    }
};

TEST_F(GnuTarTest, ListsAndExtractsWhatThisSystemWrites)
{
    // 23 characters of prefix, 71 letters and "/a.bin" make exactly 100, a full name field with no
    // room for a terminator.
    const std::string hundred = "KORVID_KX-1600/bank001/" + std::string(71, 'L') + "/a.bin";
    ASSERT_EQ(hundred.size(), 100u);
    std::vector<stMember> members = SongMembers();
    members.push_back({hundred, QByteArray(3, 'h')});
    members.push_back({Path("empty.bin"), QByteArray()});
    const QString path = WriteArchive(ArchiveBytes(members));

    // Rewritten once, so that the memo comes from WriteFile.
    CStorageKOBFile archive(path);
    // The memo is removed from its place and written last, which is the order the listing must
    // show.
    archive.WriteFile(QString::fromStdString(Path("memo.txt")), QStringLiteral("edited memo"));

    const QByteArray listing = Tar({QStringLiteral("-tvf"), path});
    const QList<QByteArray> lines = listing.trimmed().split('\n');
    QStringList names;
    for (const QByteArray& line : lines)
        names << QString::fromLatin1(line.mid(line.indexOf("KORVID_KX")));
    EXPECT_EQ(names,
              QStringList({QString::fromLatin1(kRoot) + "/", QString::fromStdString(Path("Song.prj")),
                           QString::fromStdString(Path("Audio/track01.wav")),
                           QString::fromStdString(Path("settings.bin")), QString::fromStdString(hundred),
                           QString::fromStdString(Path("empty.bin")), QString::fromStdString(Path("memo.txt"))}));
    ASSERT_GE(lines.size(), 2);
    // The second line is Song.prj, written with mode 666 by MemberBytes' header.
    EXPECT_TRUE(lines[1].startsWith("-rw-rw-rw-")) << lines[1].toStdString();

    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("out")));
    Tar({QStringLiteral("-xf"), path, QStringLiteral("-C"), QStringLiteral("out")});
    const QString out = mDir.filePath(QStringLiteral("out/"));
    EXPECT_EQ(ReadAll(out + QString::fromStdString(Path("memo.txt"))), QByteArray("edited memo"));
    EXPECT_EQ(ReadAll(out + QString::fromStdString(Path("Song.prj"))), QByteArray(1024, 'p'));
    EXPECT_EQ(ReadAll(out + QString::fromStdString(Path("Audio/track01.wav"))), QByteArray(700, 'w'));
    EXPECT_EQ(ReadAll(out + QString::fromStdString(hundred)), QByteArray(3, 'h'));
    // An empty member extracts as a file of size zero.
    EXPECT_EQ(QFileInfo(out + QString::fromStdString(Path("empty.bin"))).size(), 0);
}

TEST_F(GnuTarTest, ReadsAndRewritesUstarArchivesOfGnuTar)
{
    // A folder deep enough that GNU tar splits the path into prefix and name.
    const QString deep = QString::fromLatin1(kRoot) + "/" + QString(90, QLatin1Char('D'));
    QDir dir(mDir.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("src/") + deep));
    const auto put = [&](const QString& inPath, const QByteArray& inData) {
        QFile file(mDir.filePath(QStringLiteral("src/") + inPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(inData);
    };
    put(QString::fromStdString(Path("Song.prj")), QByteArray(1024, 'p'));
    put(QString::fromStdString(Path("memo.txt")), "gnu memo");
    put(deep + "/deep.txt", "deep data");

    const QString path = mDir.filePath(QStringLiteral("gnu.kob"));
    // Sorted by name, so tar writes the console folder first and RootPath has a fixed answer.
    Tar({QStringLiteral("--format=ustar"), QStringLiteral("--sort=name"), QStringLiteral("-cf"), path,
         QStringLiteral("-C"), QStringLiteral("src"), QStringLiteral("KORVID_KX-1600")});

    CStorageKOBFile archive(path);
    ASSERT_TRUE(archive.OpenReadOnly());
    EXPECT_EQ(archive.RootPath(), QStringLiteral("KORVID_KX-1600/"));
    unsigned long size = 0;
    // Each search starts again from the front, since RootPath and the search before it moved the
    // position.
    ASSERT_TRUE(archive.seek(0));
    ASSERT_TRUE(archive.FindFile(QStringLiteral("deep.txt"), &size));
    EXPECT_EQ(size, 9u);
    ASSERT_TRUE(archive.seek(0));
    ASSERT_TRUE(archive.FindFile(QStringLiteral("memo.txt"), &size));
    QByteArray memo(qsizetype(size), '\0');
    ASSERT_EQ(archive.ReadBlock(memo.data(), unsigned(size)), 8);
    EXPECT_EQ(memo, QByteArray("gnu memo"));

    // The rewrite copies tar's own members, and the extraction below proves the split deep path
    // survives the copy.
    archive.WriteFile(QString::fromStdString(Path("memo.txt")), QStringLiteral("rewritten"));
    QByteArray reread;
    ASSERT_TRUE(ReadMemo(path, reread));
    EXPECT_EQ(reread, QByteArray("rewritten"));

    ASSERT_TRUE(dir.mkdir(QStringLiteral("out")));
    Tar({QStringLiteral("-xf"), path, QStringLiteral("-C"), QStringLiteral("out")});
    EXPECT_EQ(ReadAll(mDir.filePath(QStringLiteral("out/") + deep + "/deep.txt")), QByteArray("deep data"));
    EXPECT_EQ(ReadAll(mDir.filePath(QStringLiteral("out/") + QString::fromStdString(Path("memo.txt")))),
              QByteArray("rewritten"));
    EXPECT_EQ(ReadAll(mDir.filePath(QStringLiteral("out/") + QString::fromStdString(Path("Song.prj")))),
              QByteArray(1024, 'p'));
}
