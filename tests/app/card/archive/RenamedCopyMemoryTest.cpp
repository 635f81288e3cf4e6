// The restore's renamed copy of an archive with a member of 256 MiB: the copy
// streams the data through a few blocks of memory, and when memory runs out
// it fails with a reason and leaves no copy behind. Each copy is made in a
// forked child, where the peak is measured and the limits set; the parent
// judges the copy afterwards with GNU tar.

#include "GnuTar.h"
#include "HoleArchive.h"
#include "MemoryInChild.h"
#include "ProjectRestore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NKDATest::CGnuTar;
using NKDATest::stHoleMember;

namespace {

const std::string kBank = "KORVID_KX-1600/bank001/";

class RenamedCopyMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        if (!CGnuTar::IsThere())
            GTEST_SKIP() << "no " << CGnuTar::kPath << " to compare with";
        ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("archives")));
        mArchive = mDir.filePath(QStringLiteral("archives/Song.kob"));
        mCopy = mDir.filePath(QStringLiteral("archives/_t_e_m_p_KOB_a.kob"));
        mMembers = Members("Song");
        ASSERT_TRUE(NKDATest::WriteHoleArchive(mArchive, mMembers));
        std::vector<CGnuTar::stListed> listed;
        QByteArray errors;
        ASSERT_TRUE(CGnuTar::List(mDir.path(), mArchive, listed, &errors)) << errors.toStdString();
        ASSERT_EQ(NKDATest::SortedByPath(listed), NKDATest::ListedAs(mMembers));
    }

    // The project's members in the folder of that name.
    static std::vector<stHoleMember> Members(const std::string& inProject)
    {
        return NKDATest::HugeProject(kBank + inProject + "/", "the memo");
    }

    // The copy holds every member renamed under "Other", each with its data.
    void ExpectCopied()
    {
        const std::vector<stHoleMember> expected = Members("Other");
        std::vector<CGnuTar::stListed> listed;
        QByteArray errors;
        EXPECT_TRUE(CGnuTar::List(mDir.path(), mCopy, listed, &errors)) << errors.toStdString();
        EXPECT_EQ(NKDATest::SortedByPath(listed), NKDATest::ListedAs(expected));
        std::string why;
        EXPECT_TRUE(NKDATest::TarExtracts(mDir.filePath(QStringLiteral("out")), mCopy, expected, why)) << why;
    }

    QStringList ArchiveFolder() const { return NKDATest::FolderEntries(mDir.filePath(QStringLiteral("archives"))); }

    QTemporaryDir mDir;
    QString mArchive;
    QString mCopy;
    std::vector<stHoleMember> mMembers;
};

TEST_F(RenamedCopyMemoryTest, TheCopyStreamsAHugeMember)
{
    const QString archive = mArchive;
    const QString copy = mCopy;
    const NKDATest::stChildEnd end = NKDATest::RunInChild([&](std::string& ioSaid) {
        std::string why;
        bool made = false;
        const int64_t rise = NKDATest::PeakRise(
            [&] { made = CProjectRestore::WriteRenamedCopy(archive, QStringLiteral("Other"), copy, why); });
        ioSaid =
            (made ? std::string("made") : "failed: " + why) + "; peak rise " + std::to_string(rise / 1024) + " KiB";
        return made && rise >= 0 && rise < NKDATest::kMaxMemoryRise;
    });
    RecordProperty("child", end.mSaid);
    EXPECT_TRUE(end.Succeeded()) << "the copy (peak rise below " << NKDATest::kMaxMemoryRise / 1024
                                 << " KiB): " << end.Describe();
    if (end.mSaid.rfind("made;", 0) != 0)
        return;
    ExpectCopied();
    EXPECT_EQ(ArchiveFolder(), QStringList({QStringLiteral("Song.kob"), QStringLiteral("_t_e_m_p_KOB_a.kob")}));
}

// A member of 4 GiB or more does not fit the size the copy's header writes:
// the archive is refused as it is checked, before anything is copied. At
// exactly 4 GiB the header's 32-bit size would wrap to 0.
TEST_F(RenamedCopyMemoryTest, AMemberTooLargeForTheCopysHeaderIsRefusedByTheCheck)
{
    const std::string project = kBank + "Song/";
    const QString archive = mDir.filePath(QStringLiteral("archives/Other.kob"));
    for (const uint64_t size : {uint64_t(4) << 30, (uint64_t(4) << 30) + 1}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(NKDATest::WriteHoleArchive(
            archive, {{project, 0, {}, {}}, {project + "Audio/Long.wav", size, "RIFF", "end"}}));
        std::string why;
        EXPECT_FALSE(CProjectRestore::CheckArchive(archive, why));
        EXPECT_EQ("a member too large for a header: " + kBank + "Other/Audio/Long.wav", why);
        why.clear();
        EXPECT_FALSE(CProjectRestore::WriteRenamedCopy(archive, QStringLiteral("Other"), mCopy, why));
        EXPECT_EQ("a member too large for a header: " + kBank + "Other/Audio/Long.wav", why);
        EXPECT_FALSE(QFileInfo::exists(mCopy));
        EXPECT_EQ(ArchiveFolder(), QStringList({QStringLiteral("Other.kob"), QStringLiteral("Song.kob")}));
    }
}

// With too little address space to hold the huge member, a copy that reads
// members whole fails to allocate; it must fail with a reason then, not die,
// and leave no copy. A streaming copy fits and is made.
TEST_F(RenamedCopyMemoryTest, UnderATightAddressSpaceTheCopyIsMadeOrFailsWithoutDyingAndLeavesNoFile)
{
    // AddressSanitizer and ThreadSanitizer reserve terabytes of address
    // space for their shadow: any limit fails them before the copy does.
    if (NKDATest::kAddressSpaceReserved)
        GTEST_SKIP() << "the sanitizer's reserved address space leaves no room for a limit";
    const QString archive = mArchive;
    const QString copy = mCopy;
    const NKDATest::stChildEnd end = NKDATest::RunInChild([&](std::string& ioSaid) {
        // Room for a stream, far too little for 256 MiB at once.
        if (!NKDATest::LimitAddressSpace(uint64_t(64) << 20)) {
            ioSaid = "no limit";
            return false;
        }
        std::string why;
        const bool made = CProjectRestore::WriteRenamedCopy(archive, QStringLiteral("Other"), copy, why);
        ioSaid = made ? std::string("made") : "failed: " + why;
        return made || !why.empty();
    });
    RecordProperty("child", end.mSaid);
    ASSERT_TRUE(end.Succeeded()) << "the copy under the limit: " << end.Describe();
    if (end.mSaid == "made") {
        ExpectCopied();
        EXPECT_EQ(ArchiveFolder(), QStringList({QStringLiteral("Song.kob"), QStringLiteral("_t_e_m_p_KOB_a.kob")}));
    } else {
        EXPECT_FALSE(QFileInfo::exists(mCopy));
        EXPECT_EQ(ArchiveFolder(), QStringList{QStringLiteral("Song.kob")});
    }
}

} // namespace
