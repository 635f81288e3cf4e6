// A console whose archive headers give a folder type '5', or type '0' as a
// file's with the path ending in '/': the program's backup keeps the form,
// a restore sends it back in that form, and a host memo edit of the backup
// leaves every other member as it was.

#include "CaseName.h"
#include "GnuTar.h"
#include "HostListView.h"
#include "RestoreFixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace NKDATest {
namespace {

// Each case pairs the name printed for the test, the console setting that makes folders file
// headers, and the type byte every folder header must then carry.
struct stFolderForm {
    const char* mName;
    bool mFoldersAsFiles;
    char mType;
};

// Each test below runs once per entry: folders as type '5', and folders as type '0' whose path
// ends in '/'.
const stFolderForm kForms[] = {{"type 5", false, '5'}, {"type 0 with a slash", true, '0'}};

// Lets GoogleTest print a parameter as its name alone in failure messages.
void PrintTo(const stFolderForm& inForm, std::ostream* outStream)
{
    *outStream << inForm.mName;
}

// The trailing '/' limits the rename to the project folder and what lies below it, so a sibling
// such as ".../TourX/" is left alone.
const char* const kTourFolder = "KORVID_KX-1600/bank001/Tour/";
const char* const kOtherFolder = "KORVID_KX-1600/bank001/Other/";
const char* const kTourMemo = "KORVID_KX-1600/bank001/Tour/memo.txt";
// The project folder and three below it, one inside another, one empty.
const size_t kTourFolders = 4;

// Built in a throwaway model and returned by value, so each call gives a fresh equal project; the
// tests compare the card against it more than once.
stCardProject Tour()
{
    CSimulatedCardModel model;
    stCardProject& tour = model.AddProject("Tour", stCardDate(2010, 4, 5, 6, 7, 8));
    tour.AddFile("Tour.prj", CSimulatedCardModel::PatternBytes(900, 1), stCardDate(2010, 4, 5, 6, 7, 9));
    tour.AddTextFile("memo.txt", "memo of Tour\n");
    tour.AddFolder("Audio");
    tour.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(5000, 2));
    // Seven items in all; with the project folder's own member the archive holds eight members,
    // four of them folders.
    tour.AddFolder("Audio/Loops", stCardDate(2010, 4, 5, 6, 7, 10));
    tour.AddFile("Audio/Loops/Beat.wav", CSimulatedCardModel::PatternBytes(512, 3));
    tour.AddFolder("Empty");
    return tour;
}

// One member as its header block says: the path (prefix and name), the
// size, the header, and the data with its padding.
struct stRawMember {
    // Prefix and name joined with '/' when the prefix is not empty.
    std::string mPath;
    // Parsed from the octal size field; a field with no octal digits gives 0.
    uint64_t mSize = 0;
    // The whole 512-byte header, compared byte for byte after the memo edit.
    tBytes mHeader;
    // The data padded to whole blocks, so padding changes are caught too.
    tBytes mData;
};

// Stops at the first NUL, or takes all inWidth bytes when the field fills its width.
std::string TextField(const uint8_t* inField, size_t inWidth)
{
    return std::string(reinterpret_cast<const char*>(inField),
                       strnlen(reinterpret_cast<const char*>(inField), inWidth));
}

// The members up to the first zero block; a member cut short ends the list.
std::vector<stRawMember> RawMembers(const tBytes& inArchive)
{
    std::vector<stRawMember> members;
    // Needs a whole header block; a shorter tail is ignored.
    for (size_t at = 0; at + 512 <= inArchive.size();) {
        const uint8_t* block = inArchive.data() + at;
        if (std::all_of(block, block + 512, [](uint8_t b) { return b == 0; }))
            break;
        stRawMember member;
        // Offsets of the ustar prefix (155 bytes), name (100) and size (12) fields.
        const std::string prefix = TextField(block + 345, 155);
        member.mPath = (prefix.empty() ? std::string() : prefix + "/") + TextField(block, 100);
        // Base 8: "00000001604" gives 900.
        member.mSize = std::strtoull(TextField(block + 124, 12).c_str(), nullptr, 8);
        // Rounds up to whole blocks: 900 gives 1024, 512 stays 512, 0 gives 0.
        const size_t padded = static_cast<size_t>((member.mSize + 511) / 512 * 512);
        // The loop condition keeps the subtraction from going below zero; data longer than what
        // remains ends the list.
        if (inArchive.size() - at - 512 < padded)
            break;
        member.mHeader.assign(block, block + 512);
        member.mData.assign(block + 512, block + 512 + padded);
        members.push_back(member);
        // Header plus padded data, so the next header is found.
        at += 512 + padded;
    }
    return members;
}

// ".../bank001/Tour/memo.txt" becomes ".../bank001/Other/memo.txt"; any other path is returned
// unchanged.
std::string Renamed(const std::string& inPath)
{
    const std::string from = kTourFolder;
    return inPath.compare(0, from.size(), from) == 0 ? kOtherFolder + inPath.substr(from.size()) : inPath;
}

// What "tar -tv" lists for the members, folders as 'd'.
std::vector<CGnuTar::stListed> Listed(const std::vector<stRawMember>& inMembers)
{
    std::vector<CGnuTar::stListed> listed;
    for (const stRawMember& member : inMembers) {
        // Judged by the trailing '/', not the type byte, so one expected listing serves both
        // forms.
        const bool folder = member.mPath.back() == '/';
        listed.push_back({folder ? 'd' : '-', member.mSize, QString::fromStdString(member.mPath)});
    }
    return listed;
}

// Sorted copies, for comparisons where the memo edit may move members.
std::vector<CGnuTar::stListed> ByPath(std::vector<CGnuTar::stListed> inListed)
{
    std::sort(inListed.begin(), inListed.end(),
              [](const CGnuTar::stListed& inA, const CGnuTar::stListed& inB) { return inA.mPath < inB.mPath; });
    return inListed;
}

class FolderFormRoundTripTest : public CRestoreFixture, public ::testing::WithParamInterface<stFolderForm>
{
protected:
    void SetUp() override
    {
        CRestoreFixture::SetUp();
        // Every test compares with GNU tar's listing, so without it the test is skipped before the
        // body runs.
        if (!CGnuTar::IsThere())
            GTEST_SKIP() << "no " << CGnuTar::kPath << " to compare with";
        // TarLists writes into this folder.
        ASSERT_TRUE(mScratch.isValid());
    }

    // "Keep" (loaded) and "Tour", on a console writing folders in the form.
    void StartConsole()
    {
        CSimulatedCardModel card;
        card.mProjects.push_back(SmallProject("Keep", 10));
        card.mProjects.push_back(Tour());
        card.mCurrentProject = "Keep";
        stConsoleConfig config;
        // Makes the simulated console write its folder headers in the form under test.
        config.mFoldersAsFiles = GetParam().mFoldersAsFiles;
        Start(card, config);
    }

    // The program's backup of "Tour" into the folder, as the main window
    // starts one; its bytes.
    tBytes BackupTour()
    {
        // Counted first, so the wait needs a new list change and not one left from earlier.
        const size_t before = mMainWindow.Count(CProjectEvent::kProjectEvent_HostListChanged, 0);
        Manager().BackupProjects(mToken, {"Tour"}, mFolder.path());
        // Each wait runs only once the one before it has succeeded: the host list change (up to 60
        // s), then the manager idle, then the host settled.
        const bool ended =
            WaitUntil([&] { return mMainWindow.Count(CProjectEvent::kProjectEvent_HostListChanged, 0) > before; },
                      60000) &&
            WaitUntil([&] { return Manager().GetStatus(mToken) == kProjMgrStatus_Idle; }, 10000) && mHost.Settle();
        EXPECT_TRUE(ended) << "the backup did not end";
        // Empty bytes on failure, which each caller asserts against.
        return ended ? ReadFile(TourArchive()) : tBytes();
    }

    QString TourArchive() const { return mFolder.path() + "/Tour.kob"; }

    // What GNU tar lists of the bytes, with nothing on its error output.
    ::testing::AssertionResult TarLists(const tBytes& inBytes, std::vector<CGnuTar::stListed>& outListed)
    {
        // Overwritten on each call; tar reads a file, not memory.
        const QString path = mScratch.filePath("listed.tar");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(inBytes.data()), static_cast<qint64>(inBytes.size())) !=
                static_cast<qint64>(inBytes.size()))
            return ::testing::AssertionFailure() << "could not write " << path.toStdString();
        file.close();
        QByteArray errors;
        // tar's error output goes into the failure message.
        if (!CGnuTar::List(mScratch.path(), path, outListed, &errors))
            return ::testing::AssertionFailure() << "tar -tvf: " << errors.toStdString();
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir mScratch;
};

TEST_P(FolderFormRoundTripTest, BackupRestoreUnderAnotherNameAndMemoEditKeepTheFolderForm)
{
    const stFolderForm& form = GetParam();
    StartConsole();
    const stCardProject tour = Tour();
    const stCardProject keep = SmallProject("Keep", 10);

    // The backup: the console's members as they came, folders in its form.
    const tBytes backup = BackupTour();
    ASSERT_FALSE(backup.empty());
    // The backup is the console's archive byte for byte, folder form included.
    EXPECT_TRUE(backup == mCard->BuildArchive("Tour"));
    const std::vector<stRawMember> backupMembers = RawMembers(backup);
    // The project folder's own member is not among the items, hence the one more.
    ASSERT_EQ(tour.mItems.size() + 1, backupMembers.size());
    EXPECT_TRUE(FoldersAs(backup, form.mType, kTourFolders));
    std::vector<CGnuTar::stListed> listed;
    ASSERT_TRUE(TarLists(backup, listed));
    EXPECT_EQ(Listed(backupMembers), listed) << "tar reads each folder as one";

    // Restored as "Other": the copy renames every member and keeps each
    // folder's form.
    ASSERT_TRUE(Scan());
    mCard->ClearLog();
    // Restored from a file named "Other.kob", so the project goes to the card as "Other".
    ASSERT_TRUE(Restore({WriteArchive("Other.kob", backup)}));
    EXPECT_EQ(kCompleted, mProgress.LastText());
    // Nothing is deleted, since no "Other" was on the card.
    EXPECT_TRUE(DeleteRequests().empty());
    EXPECT_EQ((QStringList{"Other.kob", "Tour.kob"}), FolderContents()) << "the copy is gone";
    stCardProject other = tour;
    other.mName = "Other";
    const CSimulatedCardModel card = mCard->GetModel();
    EXPECT_TRUE(SameProject(other, card.FindProject("Other")));
    EXPECT_TRUE(SameProject(tour, card.FindProject("Tour")));
    EXPECT_TRUE(SameProject(keep, card.FindProject("Keep")));
    EXPECT_EQ(3u, card.mProjects.size());

    ASSERT_EQ(1u, mCard->GetUploads().size());
    const tBytes sent = mCard->GetUploads().back();
    const std::vector<stRawMember> sentMembers = RawMembers(sent);
    EXPECT_TRUE(FoldersAs(sent, form.mType, kTourFolders));
    ASSERT_EQ(backupMembers.size(), sentMembers.size());
    std::vector<stRawMember> renamed = backupMembers;
    // Same order and padded data as the backup; only the paths differ, by Renamed.
    for (size_t i = 0; i < renamed.size(); ++i) {
        renamed[i].mPath = Renamed(renamed[i].mPath);
        EXPECT_EQ(renamed[i].mPath, sentMembers[i].mPath);
        EXPECT_TRUE(renamed[i].mData == sentMembers[i].mData) << sentMembers[i].mPath;
    }
    ASSERT_TRUE(TarLists(sent, listed));
    EXPECT_EQ(Listed(renamed), listed);

    // The host memo edit of the backup: only the memo changes.
    QString memo;
    ASSERT_TRUE(CHostListView::ReadArchiveMemo(TourArchive(), memo));
    EXPECT_EQ(QStringLiteral("memo of Tour\n"), memo);
    const QString newMemo = QStringLiteral("Set list:\nencore last");
    QString reason;
    ASSERT_TRUE(CHostListView::WriteArchiveMemo(TourArchive(), newMemo, &reason)) << reason.toStdString();

    const tBytes edited = ReadFile(TourArchive());
    ASSERT_TRUE(TarLists(edited, listed));
    std::vector<CGnuTar::stListed> expected = Listed(backupMembers);
    // Only the memo's size changes, to the UTF-8 length of the new text: 21 bytes here.
    for (CGnuTar::stListed& member : expected) {
        if (member.mPath == kTourMemo)
            member.mSize = static_cast<uint64_t>(newMemo.toUtf8().size());
    }
    // Compared by path, since the rewrite may place the memo elsewhere.
    EXPECT_EQ(ByPath(expected), ByPath(listed));
    QByteArray extracted;
    // "-xO" writes the memo's bytes to standard output, so the data itself is checked.
    EXPECT_TRUE(CGnuTar::Run(mFolder.path(), {"-xOf", TourArchive(), kTourMemo}, &extracted));
    EXPECT_EQ(newMemo.toUtf8(), extracted);

    const std::vector<stRawMember> editedMembers = RawMembers(edited);
    ASSERT_EQ(backupMembers.size(), editedMembers.size());
    EXPECT_TRUE(FoldersAs(edited, form.mType, kTourFolders));
    // Each member but the memo is found by path and must keep its header and padded data
    // unchanged.
    for (const stRawMember& before : backupMembers) {
        if (before.mPath == kTourMemo)
            continue;
        const auto after = std::find_if(editedMembers.begin(), editedMembers.end(),
                                        [&](const stRawMember& inMember) { return inMember.mPath == before.mPath; });
        ASSERT_NE(editedMembers.end(), after) << before.mPath;
        EXPECT_TRUE(before.mHeader == after->mHeader) << before.mPath;
        EXPECT_TRUE(before.mData == after->mData) << before.mPath;
    }
}

TEST_P(FolderFormRoundTripTest, ABackupRestoredUnderItsOwnNameGoesAsItIs)
{
    StartConsole();
    const tBytes backup = BackupTour();
    ASSERT_FALSE(backup.empty());
    EXPECT_TRUE(FoldersAs(backup, GetParam().mType, kTourFolders));

    ASSERT_TRUE(Scan());
    mCard->ClearLog();
    ASSERT_TRUE(Restore({TourArchive()}));
    EXPECT_EQ(kCompleted, mProgress.LastText());
    // Restored under its own name over the project on the card, so "Tour" is deleted first.
    EXPECT_EQ(std::vector<std::string>{"Tour"}, DeleteRequests());
    ASSERT_EQ(1u, mCard->GetUploads().size());
    EXPECT_TRUE(backup == mCard->GetUploads().back()) << "sent as it is, not as a copy";
    EXPECT_EQ(QStringList{"Tour.kob"}, FolderContents());
    EXPECT_TRUE(SameProject(Tour(), mCard->GetModel().FindProject("Tour")));
    EXPECT_TRUE(SameProject(SmallProject("Keep", 10), mCard->GetModel().FindProject("Keep")));
}

// Runs each test once for each form in kForms.
INSTANTIATE_TEST_SUITE_P(Forms, FolderFormRoundTripTest, ::testing::ValuesIn(kForms), CaseName<stFolderForm>);

} // namespace
} // namespace NKDATest
