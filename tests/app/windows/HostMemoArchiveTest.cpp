// The host memo edit against archives made by GNU tar in its three formats,
// by Python's tarfile, and crafted by hand. For each: the edit reads the memo
// that tar extracts for "<project>/memo.txt", writes the new one there, and
// afterwards tar lists the same members plus the memo and exits 0; or the
// edit is refused and the file stays byte for byte. The restore's check
// takes the archive as the same project before and after.

#include "CaseName.h"
#include "GnuTar.h"
#include "HostListView.h"
#include "KOBHeader.h"
#include "KOBTestMember.h"
#include "ProjectRestore.h"
#include "StorageKOBFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using NKDATest::KOBMember;

// Tar's block size; kZeroBlock is one all-zero block, and the crafted archives end with two of
// them as tar's end marker.
constexpr int kBlock = 512;
const QString kProject = QStringLiteral("KORVID_KX-1600/bank001/Song");
const QString kMemoPath = kProject + QStringLiteral("/memo.txt");
const QByteArray kZeroBlock(kBlock, '\0');

// The trailing slash and '5', the ustar type flag for a directory, make this a folder entry with
// no data.
QByteArray Folder(const std::string& inPath)
{
    return KOBMember(inPath + "/", QByteArray(), '5');
}

// For example, InSong("memo.txt") gives "KORVID_KX-1600/bank001/Song/memo.txt", the same text as
// kMemoPath.
std::string InSong(const char* inItem)
{
    return kProject.toStdString() + "/" + inItem;
}

// Chooses which branch of Make builds the case's archive.
enum tMaker { kGnuTar, kPython, kCrafted };

struct stMemoCase {
    // Printed by PrintTo when a case fails.
    const char* mName;
    tMaker mMaker;
    // tar: its format; Python: tarfile's format name.
    const char* mFormat;
    // Made by a tool: a path over 100 bytes below the project; what is
    // packed, from the source folder.
    bool mLongPath;
    // A folder below "src" for tar's -C or for tarfile's add; "KORVID_KX-1600" packs the console
    // folder above the project, which the edit must refuse.
    const char* mPacked;
    // Crafted: the archive's bytes.
    std::function<QByteArray()> mBytes;
    // Accepted: the memo read; null: refused.
    const char* mMemo;
};

// The project path as plain characters, for the table's fields and for Folder and KOBMember, which
// take std::string.
const char* const kSongFolder = "KORVID_KX-1600/bank001/Song";

// A null mMemo means the edit, the read and the restore's check must all refuse; an empty mMemo
// means the archive is accepted but holds no project memo.
const stMemoCase kCases[] = {
    {"gnu tar ustar", kGnuTar, "ustar", false, kSongFolder, nullptr, "the memo"},
    {"gnu tar ustar, a long path", kGnuTar, "ustar", true, kSongFolder, nullptr, "the memo"},
    {"gnu tar gnu", kGnuTar, "gnu", false, kSongFolder, nullptr, "the memo"},
    {"gnu tar gnu, a long path", kGnuTar, "gnu", true, kSongFolder, nullptr, "the memo"},
    {"gnu tar posix", kGnuTar, "posix", false, kSongFolder, nullptr, "the memo"},
    {"gnu tar posix, a long path", kGnuTar, "posix", true, kSongFolder, nullptr, "the memo"},
    {"gnu tar, from the console folder", kGnuTar, "gnu", false, "KORVID_KX-1600", nullptr, nullptr},
    {"python pax, a long path", kPython, "PAX_FORMAT", true, kSongFolder, nullptr, "the memo"},
    {"python gnu, a long path", kPython, "GNU_FORMAT", true, kSongFolder, nullptr, "the memo"},
    {"python ustar", kPython, "USTAR_FORMAT", false, kSongFolder, nullptr, "the memo"},
    {"no memo", kCrafted, nullptr, false, nullptr,
     [] { return Folder(kSongFolder) + KOBMember(InSong("Song.prj"), "p") + kZeroBlock + kZeroBlock; }, ""},
    {"a damaged header", kCrafted, nullptr, false, nullptr,
     [] {
         // 600 bytes of data take two blocks after the header.
         QByteArray bad = KOBMember(InSong("Audio.wav"), QByteArray(600, 'w'));
         // Byte 20 lies in the header's 100-byte name field, so flipping one bit leaves the stored
         // header checksum wrong for this header.
         bad[20] = bad[20] ^ 1;
         return Folder(kSongFolder) + bad + KOBMember(InSong("memo.txt"), "the memo") + kZeroBlock + kZeroBlock;
     },
     nullptr},
    {"data after the end", kCrafted, nullptr, false, nullptr,
     [] {
         // A newer, shorter archive written over an older one.
         return Folder(kSongFolder) + KOBMember(InSong("memo.txt"), "the memo") + kZeroBlock + kZeroBlock +
                KOBMember(InSong("Old.prj"), QByteArray(700, 'o')) + KOBMember(InSong("memo.txt"), "stale memo") +
                kZeroBlock + kZeroBlock;
     },
     "the memo"},
    // GNU tar stops at the lone zero block; a reader that passes over it
    // finds the memo. (An earlier writer's spare one, after a member that
    // fills its blocks, is read.)
    {"a zero block after a member that does not fill its block", kCrafted, nullptr, false, nullptr,
     [] {
         // 500 bytes fit in one data block with 12 bytes of padding, so the zero block that
         // follows is a separate block rather than padding.
         return Folder(kSongFolder) + KOBMember(InSong("Song.prj"), QByteArray(500, 'p')) + kZeroBlock +
                KOBMember(InSong("memo.txt"), "the memo") + kZeroBlock + kZeroBlock;
     },
     nullptr},
    {"the memo alone", kCrafted, nullptr, false, nullptr,
     [] { return KOBMember(InSong("memo.txt"), "the memo") + kZeroBlock + kZeroBlock; }, "the memo"},
    {"a file first", kCrafted, nullptr, false, nullptr,
     [] {
         // No folder entry comes before the project's files, and the case is still accepted.
         return KOBMember(InSong("Song.prj"), "p") + KOBMember(InSong("memo.txt"), "the memo") + kZeroBlock +
                kZeroBlock;
     },
     "the memo"},
    {"a file in the bank folder first", kCrafted, nullptr, false, nullptr,
     [] {
         // A member outside the project folder comes first, so the archive holds more than one
         // project and is refused.
         return KOBMember("KORVID_KX-1600/bank001/loose.bin", "x") + Folder(kSongFolder) +
                KOBMember(InSong("memo.txt"), "the memo") + kZeroBlock + kZeroBlock;
     },
     nullptr},
    {"a memo of a sub-folder only", kCrafted, nullptr, false, nullptr,
     [] { return Folder(kSongFolder) + KOBMember(InSong("Notes/memo.txt"), "notes") + kZeroBlock + kZeroBlock; }, ""},
};

// Googletest finds this overload through argument-dependent lookup and uses it to print the
// parameter in failure messages.
void PrintTo(const stMemoCase& inCase, std::ostream* outStream)
{
    *outStream << inCase.mName;
}

// Builds each case's archive in a fresh temporary folder and runs GNU tar there to check what the
// edit did.
class HostMemoArchiveTest : public ::testing::TestWithParam<stMemoCase>
{
protected:
    // Every case checks its result against GNU tar, so a test without it is skipped; a skip in
    // SetUp also skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        if (!NKDATest::CGnuTar::IsThere())
            GTEST_SKIP() << "no " << NKDATest::CGnuTar::kPath << " to compare with";
    }

    QString Path(const QString& inName) const { return mDir.filePath(inName); }

    // The project's files, with a memo, in "src".
    void MakeSource(bool inLongPath)
    {
        // The project's folder under "src", so that tar's -C src and tarfile's working folder
        // store names that start at "KORVID_KX-1600".
        const QString song = QStringLiteral("src/") + kProject + QLatin1Char('/');
        const auto put = [&](const QString& inItem, const QByteArray& inData) {
            const QString path = Path(song + inItem);
            // Creates the parent folders first, such as "Audio" for "Audio/take.wav".
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(inData);
        };
        put(QStringLiteral("Song.prj"), QByteArray(1024, 'p'));
        put(QStringLiteral("memo.txt"), "the memo");
        put(QStringLiteral("Audio/take.wav"), QByteArray(700, 'w'));
        if (inLongPath) {
            // The stored name is 27 + 1 + 6 + 90 + 6 = 130 characters, more than a tar header's
            // 100-byte name field.
            const QString item = QStringLiteral("Audio/") + QString(90, QLatin1Char('L')) + QStringLiteral("/x.wav");
            ASSERT_GT((kProject + QLatin1Char('/') + item).size(), 100);
            put(item, "long");
        }
    }

    // Tar's run in the folder; false with its messages when it failed.
    ::testing::AssertionResult Tar(const QStringList& inArguments, QByteArray* outOutput = nullptr)
    {
        // Any output on tar's error stream also fails, even when the run itself succeeded, so
        // warnings about the archive are not ignored.
        QByteArray errors;
        if (!NKDATest::CGnuTar::Run(mDir.path(), inArguments, outOutput, &errors))
            return ::testing::AssertionFailure()
                   << "tar " << inArguments.join(' ').toStdString() << ": " << errors.toStdString();
        if (!errors.isEmpty())
            return ::testing::AssertionFailure() << "tar said " << errors.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Tar's member names, sorted so that the comparison after the edit does not depend on where
    // members sit in the archive.
    QStringList Listing(const QString& inArchive)
    {
        const QStringList arguments = {QStringLiteral("-tf"), inArchive};
        QByteArray output;
        // EXPECT rather than ASSERT, since googletest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(Tar(arguments, &output));
        QStringList names = QString::fromLatin1(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        names.sort();
        return names;
    }

    static QByteArray ReadAll(const QString& inPath)
    {
        QFile file(inPath);
        // An unreadable file gives an empty array, which the test's isEmpty check turns into a
        // failure.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The case's archive as "Song.kob"; empty when it could not be made.
    QString Make(const stMemoCase& inCase)
    {
        // Every case uses the same name at the top of the temporary folder; the refused branch
        // relies on it being the only file there.
        const QString archive = Path(QStringLiteral("Song.kob"));
        switch (inCase.mMaker) {
        case kGnuTar:
            MakeSource(inCase.mLongPath);
            // Sorting by name makes member order the same on every run; -C src keeps "src" out of
            // the stored names.
            EXPECT_TRUE(Tar({QStringLiteral("--format=") + QLatin1String(inCase.mFormat), QStringLiteral("--sort=name"),
                             QStringLiteral("-cf"), archive, QStringLiteral("-C"), QStringLiteral("src"),
                             QLatin1String(inCase.mPacked)}));
            break;
        case kPython: {
            // Without python3 the empty path tells the test to skip.
            const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
            if (python.isEmpty())
                return QString();
            MakeSource(inCase.mLongPath);
            QProcess process;
            // tarfile stores names relative to the working folder, while the archive path points
            // into the temporary folder beside "src".
            process.setWorkingDirectory(Path(QStringLiteral("src")));
            // The script takes the archive path, the name of a tarfile format constant looked up
            // with getattr, and the folder to add; add recurses into folders.
            process.start(python, {QStringLiteral("-c"),
                                   QStringLiteral("import sys, tarfile\n"
                                                  "with tarfile.open(sys.argv[1], 'w', format=getattr(tarfile, "
                                                  "sys.argv[2])) as t:\n"
                                                  "    t.add(sys.argv[3])\n"),
                                   archive, QLatin1String(inCase.mFormat), QLatin1String(inCase.mPacked)});
            // -1 waits with no time limit.
            EXPECT_TRUE(process.waitForFinished(-1));
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            break;
        }
        case kCrafted: {
            QFile file(archive);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // Only crafted cases set mBytes.
            file.write(inCase.mBytes());
            break;
        }
        }
        return archive;
    }

    QTemporaryDir mDir;
};

TEST_P(HostMemoArchiveTest, ReadsAndWritesTheMemoTarSeesOrRefusesAndKeepsTheFile)
{
    const stMemoCase& c = GetParam();
    const QString archive = Make(c);
    if (archive.isEmpty())
        GTEST_SKIP() << "no python3 to make the archive";
    // Kept so a refused edit can be checked to leave the file unchanged byte for byte.
    const QByteArray before = ReadAll(archive);
    ASSERT_FALSE(before.isEmpty());

    QString memo;
    if (c.mMemo == nullptr) {
        EXPECT_FALSE(CHostListView::ReadArchiveMemo(archive, memo));
        QString reason;
        EXPECT_FALSE(CHostListView::WriteArchiveMemo(archive, QStringLiteral("edited"), &reason));
        EXPECT_EQ(ReadAll(archive), before);
        // Hidden files are listed too, so any temporary copy left behind by the refused write
        // would fail this check.
        EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Song.kob"});
        // The restore refuses it too.
        std::string why;
        EXPECT_FALSE(CProjectRestore::CheckArchive(archive, why));
        return;
    }

    // What tar extracts for the project's memo, where it finds one.
    QByteArray extracted;
    // -O writes the extracted member to standard output instead of to a file.
    const QStringList xArguments = {QStringLiteral("-xOf"), archive, kMemoPath};
    // Tar fails when the archive has no member of that name; the cleared buffer then equals the
    // empty mMemo of the cases without a memo.
    if (!NKDATest::CGnuTar::Run(mDir.path(), xArguments, &extracted))
        extracted.clear();
    EXPECT_EQ(extracted, QByteArray(c.mMemo));
    ASSERT_TRUE(CHostListView::ReadArchiveMemo(archive, memo));
    EXPECT_EQ(memo, QLatin1String(c.mMemo));

    // After the write the listing must be exactly the one from before, with the memo added if it
    // was missing.
    QStringList expected = Listing(archive);
    if (!expected.contains(kMemoPath))
        expected << kMemoPath;
    expected.sort();
    std::string why;
    EXPECT_TRUE(CProjectRestore::CheckArchive(archive, why)) << why;

    QString reason;
    ASSERT_TRUE(CHostListView::WriteArchiveMemo(archive, QStringLiteral("edited memo"), &reason))
        << reason.toStdString();
    EXPECT_EQ(Listing(archive), expected);
    QByteArray after;
    // Unlike the extraction before the edit, this one must succeed with no messages, since the
    // memo must now be there.
    EXPECT_TRUE(Tar(xArguments, &after));
    EXPECT_EQ(after, QByteArray("edited memo"));
    ASSERT_TRUE(CHostListView::ReadArchiveMemo(archive, memo));
    EXPECT_EQ(memo, QStringLiteral("edited memo"));
    EXPECT_TRUE(CProjectRestore::CheckArchive(archive, why)) << why;

    // Emptied: the memo is gone, the project stays the same project.
    ASSERT_TRUE(CHostListView::WriteArchiveMemo(archive, QString(), &reason)) << reason.toStdString();
    ASSERT_TRUE(CHostListView::ReadArchiveMemo(archive, memo));
    EXPECT_EQ(memo, QString());
    // Writing an empty memo removes the member rather than storing an empty file.
    EXPECT_FALSE(Listing(archive).contains(kMemoPath));
    EXPECT_TRUE(CProjectRestore::CheckArchive(archive, why)) << why;
    // Opens the archive again through the storage class to check that it still names the same
    // project folder.
    CStorageKOBFile reread(archive);
    ASSERT_TRUE(reread.OpenReadOnly());
    EXPECT_EQ(reread.ProjectFolder(), kProject);
}

// One test instance for each entry of kCases.
INSTANTIATE_TEST_SUITE_P(Archives, HostMemoArchiveTest, ::testing::ValuesIn(kCases), NKDATest::CaseName<stMemoCase>);

} // namespace
