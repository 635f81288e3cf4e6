// The host memo edit of an archive with a member of 256 MiB: the save streams
// the members through a few blocks of memory, and when memory runs out it
// refuses with a reason and leaves the archive as it was. Each save runs in a
// forked child, where the peak is measured and the limits set; the parent
// judges the archive afterwards with GNU tar.

#include "GnuTar.h"
#include "HoleArchive.h"
#include "HostListView.h"
#include "MemoryInChild.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NKDATest::CGnuTar;
using NKDATest::stHoleMember;

namespace {

const std::string kProject = "KORVID_KX-1600/bank001/Song/";
const QString kMemoPath = QString::fromStdString(kProject) + QStringLiteral("memo.txt");

class HostMemoMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        if (!CGnuTar::IsThere())
            GTEST_SKIP() << "no " << CGnuTar::kPath << " to compare with";
        // The archive alone in its folder: a save must leave nothing beside it.
        ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("archives")));
        mArchive = mDir.filePath(QStringLiteral("archives/Song.kob"));
        mMembers = NKDATest::HugeProject(kProject, "old memo");
        ASSERT_TRUE(NKDATest::WriteHoleArchive(mArchive, mMembers));
        // Tar reads the archive as made.
        std::vector<CGnuTar::stListed> listed;
        QByteArray errors;
        ASSERT_TRUE(CGnuTar::List(mDir.path(), mArchive, listed, &errors)) << errors.toStdString();
        ASSERT_EQ(NKDATest::SortedByPath(listed), NKDATest::ListedAs(mMembers));
    }

    static QByteArray Digest(const QString& inPath)
    {
        QFile file(inPath);
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return QByteArray();
        return hash.result();
    }

    // The archive after a save of "new memo": tar lists the same members,
    // the memo now the new one, and extracts each with its data; the memo
    // reads back.
    void ExpectSaved()
    {
        std::vector<stHoleMember> expected = mMembers;
        for (stHoleMember& member : expected) {
            if (member.mPath == kMemoPath.toStdString())
                member = {member.mPath, 8, "new memo", {}};
        }
        std::vector<CGnuTar::stListed> listed;
        QByteArray errors;
        EXPECT_TRUE(CGnuTar::List(mDir.path(), mArchive, listed, &errors)) << errors.toStdString();
        EXPECT_EQ(NKDATest::SortedByPath(listed), NKDATest::ListedAs(expected));

        QByteArray memo;
        EXPECT_TRUE(CGnuTar::Run(mDir.path(), {QStringLiteral("-xOf"), mArchive, kMemoPath}, &memo, &errors))
            << errors.toStdString();
        EXPECT_EQ(memo, QByteArray("new memo"));
        std::string why;
        EXPECT_TRUE(NKDATest::TarExtracts(mDir.filePath(QStringLiteral("out")), mArchive, expected, why)) << why;

        QString read;
        EXPECT_TRUE(CHostListView::ReadArchiveMemo(mArchive, read));
        EXPECT_EQ(read, QStringLiteral("new memo"));
    }

    QStringList ArchiveFolder() const { return NKDATest::FolderEntries(mDir.filePath(QStringLiteral("archives"))); }

    QTemporaryDir mDir;
    QString mArchive;
    std::vector<stHoleMember> mMembers;
};

TEST_F(HostMemoMemoryTest, SavingTheMemoStreamsAHugeMember)
{
    const QString archive = mArchive;
    const NKDATest::stChildEnd end = NKDATest::RunInChild([&](std::string& ioSaid) {
        QString reason;
        bool saved = false;
        const int64_t rise = NKDATest::PeakRise(
            [&] { saved = CHostListView::WriteArchiveMemo(archive, QStringLiteral("new memo"), &reason); });
        ioSaid = (saved ? std::string("saved") : "refused: " + reason.toStdString()) + "; peak rise " +
                 std::to_string(rise / 1024) + " KiB";
        return saved && rise >= 0 && rise < NKDATest::kMaxMemoryRise;
    });
    RecordProperty("child", end.mSaid);
    EXPECT_TRUE(end.Succeeded()) << "the save (peak rise below " << NKDATest::kMaxMemoryRise / 1024
                                 << " KiB): " << end.Describe();
    if (end.mSaid.rfind("saved;", 0) != 0)
        return;
    ExpectSaved();
    EXPECT_EQ(ArchiveFolder(), QStringList{QStringLiteral("Song.kob")});
}

// With too little address space to hold the huge member, a save that reads
// members whole fails to allocate; it must refuse then, not die. A streaming
// save fits and saves.
TEST_F(HostMemoMemoryTest, UnderATightAddressSpaceTheSaveSavesOrRefusesWithoutDying)
{
    // AddressSanitizer and ThreadSanitizer reserve terabytes of address
    // space for their shadow: any limit fails them before the save does.
    if (NKDATest::kAddressSpaceReserved)
        GTEST_SKIP() << "the sanitizer's reserved address space leaves no room for a limit";
    const QByteArray before = Digest(mArchive);
    ASSERT_FALSE(before.isEmpty());
    const QString archive = mArchive;
    const NKDATest::stChildEnd end = NKDATest::RunInChild([&](std::string& ioSaid) {
        // Room for a stream, far too little for 256 MiB at once.
        if (!NKDATest::LimitAddressSpace(uint64_t(64) << 20)) {
            ioSaid = "no limit";
            return false;
        }
        QString reason;
        const bool saved = CHostListView::WriteArchiveMemo(archive, QStringLiteral("new memo"), &reason);
        ioSaid = saved ? std::string("saved") : "refused: " + reason.toStdString();
        return saved || !reason.isEmpty();
    });
    RecordProperty("child", end.mSaid);
    ASSERT_TRUE(end.Succeeded()) << "the save under the limit: " << end.Describe();
    if (end.mSaid == "saved") {
        ExpectSaved();
    } else {
        EXPECT_EQ(Digest(mArchive), before) << "refused, and still the archive changed";
    }
    EXPECT_EQ(ArchiveFolder(), QStringList{QStringLiteral("Song.kob")});
}

} // namespace
