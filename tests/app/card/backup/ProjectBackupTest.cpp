#include "BackupFixture.h"
#include "ChildStacks.h"
#include "FileSizeLimit.h"

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace NKDATest {
namespace {

const char* const kCommunicationsError = "Communications error.  Check connection with mixer.";
const char* const kCounterError = "Directory reply counter unmatched error";
const char* const kCanceled = "Canceled Project Backup";
const char* const kCompleted = "Backup Project completed.";

// A project with every shape a backup must get right: empty files, sizes
// around a block, sub-folders (one named like a file with a short
// extension), project files at the top and deeper down, and a large file.
CSimulatedCardModel DetailedCard(size_t inLargeSize)
{
    CSimulatedCardModel card;
    stCardProject& song = card.AddProject("Song");
    song.AddFile("Song.prj", CSimulatedCardModel::PatternBytes(1234, 1));
    song.AddTextFile("memo.txt", "A memo\n");
    song.AddFile("empty.dat", tBytes());
    song.AddFile("b511.dat", CSimulatedCardModel::PatternBytes(511, 2));
    song.AddFile("b512.dat", CSimulatedCardModel::PatternBytes(512, 3));
    song.AddFile("b513.dat", CSimulatedCardModel::PatternBytes(513, 4));
    song.AddFile("b488.dat", CSimulatedCardModel::PatternBytes(488, 5));
    song.AddFolder("Audio");
    song.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(inLargeSize, 6));
    song.AddFile("Audio/Mix.prj", CSimulatedCardModel::PatternBytes(77, 7));
    song.AddFolder("Audio/Take.1");
    song.AddFile("Audio/Take.1/part.wav", CSimulatedCardModel::PatternBytes(3000, 8));
    song.AddFolder("Empty");
    song.AddFile("Old.PRJ", CSimulatedCardModel::PatternBytes(10, 9));
    card.AddTypicalProject("Other");
    return card;
}

// A small project for the fault cases: a few files, two folder levels.
CSimulatedCardModel SmallCard()
{
    CSimulatedCardModel card;
    stCardProject& song = card.AddProject("Song");
    song.AddFile("Song.prj", CSimulatedCardModel::PatternBytes(700, 1));
    song.AddTextFile("memo.txt", "A memo\n");
    song.AddFolder("Audio");
    song.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(2500, 2));
    song.AddFolder("Audio/Take.1");
    song.AddFile("Audio/Take.1/part.wav", CSimulatedCardModel::PatternBytes(900, 3));
    return card;
}

class ProjectBackupTest : public CBackupFixture
{
};

TEST_F(ProjectBackupTest, ArchiveHoldsEveryMemberByteForByteAndGnuTarReadsIt)
{
    CSimulatedCardModel card = DetailedCard(150000);
    // Many short fragments: the counter wraps after 127.
    Start(card);
    mCard->SetFragmentSize(5);
    mCard->SetPacketDataSize(448);

    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    const tBytes expected = mCard->BuildArchive("Song");
    const tBytes archive = ReadFile(ArchivePath("Song"));
    ASSERT_EQ(archive.size(), expected.size());
    EXPECT_TRUE(archive == expected);
    // Two zero blocks end it.
    ASSERT_GE(archive.size(), 1024u);
    EXPECT_TRUE(std::all_of(archive.end() - 1024, archive.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("Song.kob")});

    // The top-level project files were asked for last, in listing order.
    std::vector<std::string> files;
    for (const stCardRequest& request : mCard->GetLog()) {
        if (request.mCommand == 0x11)
            files.push_back(request.mText);
    }
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ(files[files.size() - 2], mCard->CardPath("Song", "Song.prj"));
    EXPECT_EQ(files.back(), mCard->CardPath("Song", "Old.PRJ"));

    QTemporaryDir extracted;
    QProcess tar;
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-xf"), ArchivePath("Song"), QStringLiteral("-C"), extracted.path()});
    const std::string hung = NKDATest::WaitOrKillWithStacks(tar, 30000);
    ASSERT_TRUE(hung.empty()) << hung;
    ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    const QString root = extracted.path() + QStringLiteral("/") + QString::fromStdString(mCard->ConsoleFolder()) +
                         QStringLiteral("/bank001/Song/");
    for (const stCardItem& item : card.FindProject("Song")->mItems) {
        const QString path = root + QString::fromStdString(item.mPath);
        if (item.mFolder)
            EXPECT_TRUE(QDir(path).exists()) << item.mPath;
        else
            EXPECT_TRUE(ReadFile(path) == item.mData) << item.mPath;
    }

    EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
    EXPECT_EQ(ProgressValue(), 100);
    EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
    ASSERT_TRUE(mHost.Settle());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    EXPECT_EQ(mEvents.Count(QStringLiteral("Backupdone")), 1);
    EXPECT_EQ(mEvents.Count(QStringLiteral("RestartMTCInput")), 1);
    EXPECT_EQ(mEvents.Count(QStringLiteral("StopMTCInput")), 1);
}

TEST_F(ProjectBackupTest, SeveralProjectsShareTheBarAndReplaceOlderArchives)
{
    CSimulatedCardModel card;
    card.AddTypicalProject("First");
    // No project file: nothing of the first project's may turn up in it.
    stCardProject& second = card.AddProject("Second");
    second.AddTextFile("memo.txt", "second");
    second.AddFolder("Audio");
    second.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(5000, 3));
    Start(card);
    WriteFile(ArchivePath("First"), "an older archive");

    ASSERT_TRUE(Backup({QStringLiteral("First"), QStringLiteral("Second")}));
    for (const char* name : {"First", "Second"})
        EXPECT_TRUE(ReadFile(ArchivePath(name)) == mCard->BuildArchive(name)) << name;
    EXPECT_EQ(FolderContents(), (QStringList{QStringLiteral("First.kob"), QStringLiteral("Second.kob")}));

    // 0 at the start, 10 to 55 for the first, 55 to 100 for the second.
    std::vector<float>& percents = mPercents.mPercents;
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100.0f);
    EXPECT_NE(std::find(percents.begin(), percents.end(), 10.0f), percents.end());
    EXPECT_NE(std::find(percents.begin(), percents.end(), 55.0f), percents.end());
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](float p) { return p > 10.0f && p < 55.0f; }));
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](float p) { return p > 55.0f && p < 100.0f; }));
    EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
}

TEST_F(ProjectBackupTest, BackslashesAndLineFeedsInTheListingAreMended)
{
    CSimulatedCardModel card;
    stCardProject& song = card.AddProject("Song");
    song.AddTextFile("a_b.txt", "under");
    song.AddTextFile("memo.txt", "memo");
    Start(card);
    // The console lists "a\b.txt" and breaks a name with a line feed.
    mConsole->SetReplyFilter([](tBytes& ioFrame) {
        if (ioFrame.size() < 6 || ioFrame[5] != 'P')
            return;
        std::string text(ioFrame.begin(), ioFrame.end());
        size_t at = text.find("a_b");
        if (at != std::string::npos)
            text[at + 1] = '\\';
        at = text.find("memo.txt");
        if (at != std::string::npos)
            text.insert(at + 2, "\n");
        ioFrame.assign(text.begin(), text.end());
        CSimulatedConsole::SetChecksum(ioFrame);
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
}

TEST_F(ProjectBackupTest, AKX2400CardIsReadFromItsOwnFolder)
{
    CSimulatedCardModel card;
    card.AddTypicalProject("Song");
    stConsoleConfig config;
    config.mModelCode = 7;
    Start(card, config);
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    EXPECT_EQ(mCard->ConsoleFolder(), "KORVID_KX-2400");
    EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
}

TEST_F(ProjectBackupTest, CancelDuringTheListingEndsAtTheNextPoll)
{
    Start(SmallCard());
    WriteFile(ArchivePath("Song"), "the only copy");
    // A listing of many slow fragments, well inside each deadline.
    mCard->SetFragmentSize(8);
    mConsole->SetReplyLatency(40);
    auto fragments = std::make_shared<std::atomic<int>>(0);
    mConsole->SetReplyFilter([fragments](tBytes& ioFrame) {
        if (ioFrame.size() > 5 && ioFrame[5] == 'P')
            ++*fragments;
    });
    const int before = mEvents.Count(QStringLiteral("Backupdone"));
    Manager().BackupProjects(mToken, {QStringLiteral("Song")}, Folder());
    ASSERT_TRUE(WaitUntil([fragments]() { return fragments->load() >= 3; }, 20000));
    Progress()->cancelPressed();
    ASSERT_TRUE(WaitUntil([this, before]() { return mEvents.Count(QStringLiteral("Backupdone")) > before; }, 5000));
    EXPECT_EQ(ProgressText(), QString::fromLatin1(kCanceled));
    EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
    for (const stCardRequest& request : mCard->GetLog())
        EXPECT_NE(request.mCommand, 0x11) << "a file was asked for";
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("Song.kob")});
    mConsole->SetReplyLatency(0);
    ASSERT_TRUE(WaitUntil([this]() { return !mCard->HoldsExclusiveAccess(); }, 30000));
}

TEST_F(ProjectBackupTest, FailedBackupsLeaveTheOlderArchiveAndNoTemporaryFile)
{
    Start(SmallCard());
    WriteFile(ArchivePath("Song"), "the only copy");
    mCard->SetMissingFile(mCard->CardPath("Song", "Audio/Take.1/part.wav"));

    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    EXPECT_EQ(ProgressText(), QStringLiteral("Backup error: File not found"));
    EXPECT_TRUE(ReadFile(ArchivePath("Song")) ==
                tBytes({'t', 'h', 'e', ' ', 'o', 'n', 'l', 'y', ' ', 'c', 'o', 'p', 'y'}));
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("Song.kob")});
    ASSERT_TRUE(mHost.Settle());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());

    // Dismissing the message returns the console to idle at the next poll.
    Progress()->cancelPressed();
    EXPECT_TRUE(WaitUntil([this]() { return Manager().GetStatus(mToken) == kProjMgrStatus_Idle; }, 5000));

    // A project the card does not have ends at once, as does a folder that
    // cannot be written.
    ASSERT_TRUE(Backup({QStringLiteral("Ghost")}));
    EXPECT_EQ(ProgressText(), QStringLiteral("Backup error: File not found"));
    Progress()->cancelPressed();
    EXPECT_TRUE(WaitUntil([this]() { return Manager().GetStatus(mToken) == kProjMgrStatus_Idle; }, 5000));

    mCard->SetMissingFile(mCard->CardPath("Song", "Audio/Take.1/part.wav"), false);
    const int before = mEvents.Count(QStringLiteral("Backupdone"));
    Manager().BackupProjects(mToken, {QStringLiteral("Song")}, Folder() + QStringLiteral("/missing/folder"));
    ASSERT_TRUE(WaitUntil([this, before]() { return mEvents.Count(QStringLiteral("Backupdone")) > before; }, 30000));
    EXPECT_EQ(ProgressText(), QStringLiteral("Invalid file ") + Folder() +
                                  QStringLiteral("/missing/folder/Song.kob: No such file or directory"));
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("Song.kob")});
}

// Root may write anywhere: for a while every thread of the process acts as an
// unprivileged user, so that permissions count. Nothing to do when not root.
class CUnprivilegedScope
{
public:
    CUnprivilegedScope() : mWasRoot(::geteuid() == 0), mSet(!mWasRoot || ::seteuid(65534) == 0) {}
    ~CUnprivilegedScope()
    {
        if (mWasRoot && mSet && ::seteuid(0) != 0)
            std::abort();
    }
    CUnprivilegedScope(const CUnprivilegedScope&) = delete;
    CUnprivilegedScope& operator=(const CUnprivilegedScope&) = delete;

    bool IsSet() const { return mSet; }

private:
    const bool mWasRoot;
    const bool mSet;
};

// An archive that cannot be made names itself and the system's reason: in a
// folder that cannot be written, and over an older archive the user
// protected, which stays as it was.
TEST_F(ProjectBackupTest, AnArchiveThatCannotBeMadeIsNamedWithTheReason)
{
    Start(SmallCard());
    const QString locked = Folder() + QStringLiteral("/locked");
    const QString open = Folder() + QStringLiteral("/open");
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("locked")));
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("open")));
    const QString older = open + QStringLiteral("/Song.kob");
    WriteFile(older, "the only copy");
    ASSERT_EQ(::chmod(QFile::encodeName(Folder()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(older).constData(), 0444), 0);

    for (const QString& folder : {locked, open}) {
        SCOPED_TRACE(folder.toStdString());
        const int before = mEvents.Count(QStringLiteral("Backupdone"));
        {
            CUnprivilegedScope user;
            ASSERT_TRUE(user.IsSet());
            Manager().BackupProjects(mToken, {QStringLiteral("Song")}, folder);
            ASSERT_TRUE(
                WaitUntil([this, before]() { return mEvents.Count(QStringLiteral("Backupdone")) > before; }, 30000));
        }
        EXPECT_EQ(ProgressText(),
                  QStringLiteral("Invalid file ") + folder + QStringLiteral("/Song.kob: Permission denied"));
        Progress()->cancelPressed();
        ASSERT_TRUE(WaitUntil([this]() { return Manager().GetStatus(mToken) == kProjMgrStatus_Idle; }, 10000));
    }
    EXPECT_TRUE(ReadFile(older) == tBytes({'t', 'h', 'e', ' ', 'o', 'n', 'l', 'y', ' ', 'c', 'o', 'p', 'y'}));
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(locked).entryList(everything), QStringList());
    EXPECT_EQ(QDir(open).entryList(everything), QStringList{QStringLiteral("Song.kob")});
}

// A disk that fills up during a backup over an older archive: the older
// archive stays byte for byte, nothing is left beside it, and the message
// names the archive and the reason. "Song" fits in one write buffer (the
// failure shows only when the archive is flushed), "Large" does not.
TEST_F(ProjectBackupTest, AFullDiskKeepsTheOlderArchive)
{
    CSimulatedCardModel card = SmallCard();
    card.AddProject("Large").AddFile("Large.prj", CSimulatedCardModel::PatternBytes(40000, 9));
    Start(card);
    for (const char* name : {"Song", "Large"}) {
        SCOPED_TRACE(name);
        const std::string older = std::string("the only copy of ") + name;
        WriteFile(ArchivePath(name), older);
        {
            CFileSizeLimit full(4096);
            ASSERT_TRUE(full.IsSet());
            ASSERT_TRUE(Backup({QString::fromLatin1(name)}));
        }
        EXPECT_EQ(ProgressText(), QStringLiteral("Can not write data into file! ") + ArchivePath(name) +
                                      QStringLiteral(": File too large"));
        EXPECT_TRUE(ReadFile(ArchivePath(name)) == tBytes(older.begin(), older.end()));
        EXPECT_EQ(FolderContents().size(), std::string(name) == "Song" ? 1 : 2);
        EXPECT_TRUE(FolderContents().contains(QString::fromLatin1(name) + QStringLiteral(".kob")));
        Progress()->cancelPressed();
        ASSERT_TRUE(WaitUntil([this]() { return Manager().GetStatus(mToken) == kProjMgrStatus_Idle; }, 10000));
    }
    // With room again the archive is written whole.
    ASSERT_TRUE(Backup({QStringLiteral("Large")}));
    EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
    EXPECT_TRUE(ReadFile(ArchivePath("Large")) == mCard->BuildArchive("Large"));
    EXPECT_GT(ReadFile(ArchivePath("Large")).size(), 16384u);
}

TEST_F(ProjectBackupTest, ProjectNamesThatWouldLeaveTheFolderAreRefused)
{
    QTemporaryDir outer;
    ASSERT_TRUE(outer.isValid());
    CSimulatedCardModel card;
    for (const char* name : {"..", ".", "../Escape", "a/../../Escape"})
        card.AddTypicalProject(name);
    card.AddTypicalProject("Fine");
    Start(card);
    ASSERT_EQ(Manager().GetProjectEntryList(mToken).size(), 5);

    for (const QString& name : Manager().GetProjectEntryList(mToken)) {
        if (name == QStringLiteral("Fine"))
            continue;
        mMessages.clear();
        Manager().BackupProjects(mToken, {name}, Folder());
        ASSERT_TRUE(mHost.Settle());
        EXPECT_EQ(mMessages.size(), 1) << name.toStdString();
        EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
    }
    // Not even exclusive access was asked for, and nothing was written.
    for (uint8_t command : mCard->GetCommands())
        EXPECT_NE(command, 0x14);
    EXPECT_TRUE(FolderContents().isEmpty());
    QDir parent(Folder());
    ASSERT_TRUE(parent.cdUp());
    EXPECT_FALSE(parent.exists(QStringLiteral("Escape.kob")));

    // The same folder still takes a proper project.
    ASSERT_TRUE(Backup({QStringLiteral("Fine")}));
    EXPECT_TRUE(ReadFile(ArchivePath("Fine")) == mCard->BuildArchive("Fine"));
}

// ---------------------------------------------------------------------------
// Faults: every case ends in the complete archive or in its message, with
// the older archive untouched, no temporary file left and the card released.

// Acts on the replies with one letter: from the inFirst-th (1-based) on,
// inCount of them (-1: all).
std::function<void(tBytes&)> OnReplies(char inLetter, int inFirst, int inCount, std::function<void(tBytes&)> inAction)
{
    auto seen = std::make_shared<int>(0);
    return [=](tBytes& ioFrame) {
        if (ioFrame.size() < 8 || ioFrame[5] != static_cast<uint8_t>(inLetter))
            return;
        const int index = ++*seen;
        if (index >= inFirst && (inCount < 0 || index < inFirst + inCount))
            inAction(ioFrame);
    };
}

void Drop(tBytes& ioFrame)
{
    ioFrame.clear();
}

void Corrupt(tBytes& ioFrame)
{
    ioFrame[ioFrame.size() - 2] ^= 0x01;
}

void Duplicate(CSimulatedConsole& ioConsole)
{
    ioConsole.DuplicateReplies(1);
}

// One data byte less than announced, with a right checksum.
void Shorten(tBytes& ioFrame)
{
    ioFrame.erase(ioFrame.end() - 3);
    CSimulatedConsole::SetChecksum(ioFrame);
}

void WrongToken(tBytes& ioFrame)
{
    ioFrame[6] = static_cast<uint8_t>((ioFrame[6] + 1) & 0x7F);
    CSimulatedConsole::SetChecksum(ioFrame);
}

enum tClock {
    kDriven,  // the test passes every deadline once the link has settled
    kRealTime // the queue's own ticks: for consoles that hold a reply a while
};

struct stFault {
    const char* mName;
    // Set before the backup starts.
    std::function<void(CSimulatedConsole&, CSimulatedCard&)> mBefore;
    // Done by the test once a few data packets have arrived.
    std::function<void(CBackupFixture&)> mMidway;
    // Empty: the backup must complete.
    const char* mMessage;
    bool mReleases;
    // The status messages (code, text) the host must have sent.
    std::vector<std::pair<int, std::string>> mSent;
    tClock mClock = kDriven;
};

std::ostream& operator<<(std::ostream& ioStream, const stFault& inFault)
{
    return ioStream << inFault.mName;
}

void Filter(CSimulatedConsole& ioConsole, char inLetter, int inFirst, int inCount, void (*inAction)(tBytes&))
{
    ioConsole.SetReplyFilter(OnReplies(inLetter, inFirst, inCount, inAction));
}

// Duplicates the inFirst-th reply of the letter: the filter arms the
// console's duplicate knob for the reply it is looking at.
void DuplicateNth(CSimulatedConsole& ioConsole, char inLetter, int inFirst)
{
    CSimulatedConsole* console = &ioConsole;
    ioConsole.SetReplyFilter(OnReplies(inLetter, inFirst, 1, [console](tBytes&) { Duplicate(*console); }));
}

// One row a line.
// clang-format off
const stFault kFaults[] = {
    {"LostAccessReply", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'S', 1, 1, Drop); }, nullptr, nullptr, true, {}},
    {"CorruptAccessReply", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'S', 1, 1, Corrupt); }, nullptr, nullptr, true, {}},
    // The project's listing comes in two fragments: losing the last leaves
    // no gap in the counters.
    {"LostLastFragment", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'P', 2, 1, Drop); }, nullptr, nullptr, true, {}},
    {"LostMiddleFragment", [](CSimulatedConsole& c, CSimulatedCard& k) { k.SetFragmentSize(40); Filter(c, 'P', 2, 1, Drop); }, nullptr, kCounterError, true, {}},
    {"CorruptFragment", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'P', 2, 1, Corrupt); }, nullptr, nullptr, true, {}},
    {"DuplicatedFragment", [](CSimulatedConsole& c, CSimulatedCard&) { DuplicateNth(c, 'P', 2); }, nullptr, kCounterError, true, {{4, "Dir counter unmatched"}}},
    {"LostListingEnd", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'Q', 1, 1, Drop); }, nullptr, nullptr, true, {}},
    {"DuplicatedListingEnd", [](CSimulatedConsole& c, CSimulatedCard&) { DuplicateNth(c, 'Q', 1); }, nullptr, nullptr, true, {}},
    {"LostDataPacket", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'T', 3, 1, Drop); }, nullptr, nullptr, true, {}},
    {"CorruptDataPacket", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'T', 3, 1, Corrupt); }, nullptr, nullptr, true, {}},
    // Unasked for, a repeat is data: the member outgrows its header.
    {"DuplicatedDataPacket", [](CSimulatedConsole& c, CSimulatedCard&) { DuplicateNth(c, 'T', 3); }, nullptr, "Backup error: \"/KORVID_KX-1600/bank001/Song\" arrived longer than its header says.", true, {{11, "Abort"}}},
    {"ShortDataPacket", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'T', 3, 1, Shorten); }, nullptr, nullptr, true, {{1, "short packet"}}},
    {"FourLostPacketsInARow", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'T', 3, 4, Drop); }, nullptr, nullptr, true, {{1, "no error"}}},
    {"FiveLostPacketsInARow", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'T', 3, 5, Drop); }, nullptr, kCommunicationsError, true, {{8, "Timeout"}, {11, "Abort"}}},
    {"OnlyShortPackets", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'T', 3, -1, Shorten); }, nullptr, kCommunicationsError, true, {}},
    {"OnlyWrongTokens", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'T', 3, -1, WrongToken); }, nullptr, kCommunicationsError, true, {}},
    {"LostFileEnd", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'U', 2, 1, Drop); }, nullptr, nullptr, true, {}},
    {"CorruptFileEnd", [](CSimulatedConsole& c, CSimulatedCard&) { Filter(c, 'U', 1, 1, Corrupt); }, nullptr, nullptr, true, {}},
    {"DuplicatedFileEnd", [](CSimulatedConsole& c, CSimulatedCard&) { DuplicateNth(c, 'U', 1); }, nullptr, nullptr, true, {}},
    // The acknowledgement is held until the resend request follows it: the
    // console then sends the next packet twice.
    {"ResendCrossesThePacket", [](CSimulatedConsole&, CSimulatedCard& k) { k.SetSlowCommand(0x53, 350, 1); }, nullptr, nullptr, true, {{1, "no error"}}, kRealTime},
    {"SlowBelowTheDeadline", [](CSimulatedConsole& c, CSimulatedCard&) { c.SetReplyLatency(30); }, nullptr, nullptr, true, {}},
    {"SlowAboveTheDeadline", [](CSimulatedConsole& c, CSimulatedCard&) { c.SetReplyLatency(1500); }, nullptr, kCommunicationsError, true, {}, kRealTime},
    {"RepliesStop", nullptr, [](CBackupFixture& f) { f.mConsole->DropReplies(-1); }, kCommunicationsError, true, {}},
    {"Disconnect", nullptr, [](CBackupFixture& f) { f.mConsole->Disconnect(); }, kCommunicationsError, false, {}},
    {"UserCancel", nullptr, [](CBackupFixture&) { CBackupFixture::Progress()->cancelPressed(); }, kCanceled, true, {{11, "Abort"}}},
    {"ConsoleCancel", nullptr, [](CBackupFixture& f) { f.mCard->NotifyCancelled(); }, kCanceled, true, {}},
    {"AccessRefused", [](CSimulatedConsole&, CSimulatedCard& k) { k.FailRequests(0x14, 7); }, nullptr, "Backup error: General error", true, {}},
};
// clang-format on

// Holds one reply in the console's filter (on the console's thread) until
// the test has acted, so that the action always falls midway.
class CReplyGate
{
public:
    void Hold()
    {
        std::unique_lock<std::mutex> guard(mLock);
        mHeld = true;
        // Bounded, so that a test that stopped early cannot hang the console.
        mChanged.wait_for(guard, std::chrono::seconds(60), [this]() { return mOpen; });
    }
    bool IsHeld()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mHeld;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mOpen = true;
        }
        mChanged.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mHeld = false;
    bool mOpen = false;
};

class BackupFaultTest : public CBackupFixture, public ::testing::WithParamInterface<stFault>
{
public:
    void TearDown() override
    {
        mGate->Open();
        CBackupFixture::TearDown();
    }

    std::shared_ptr<CReplyGate> mGate = std::make_shared<CReplyGate>();
};

TEST_P(BackupFaultTest, EndsCompleteOrWithItsMessage)
{
    const stFault& fault = GetParam();
    Start(SmallCard());
    mCard->SetPacketDataSize(100);
    WriteFile(ArchivePath("Song"), "the only copy");
    const tBytes older = ReadFile(ArchivePath("Song"));

    if (fault.mClock == kDriven)
        mHost.StopTicks();
    if (fault.mBefore)
        fault.mBefore(*mConsole, *mCard);
    if (fault.mMidway) {
        // The fifth data packet waits in the console until the test has acted.
        std::shared_ptr<CReplyGate> gate = mGate;
        mConsole->SetReplyFilter(OnReplies('T', 5, 1, [gate](tBytes&) { gate->Hold(); }));
    }

    const int before = mEvents.Count(QStringLiteral("Backupdone"));
    const auto ended = [this, before]() { return mEvents.Count(QStringLiteral("Backupdone")) > before; };
    Manager().BackupProjects(mToken, {QStringLiteral("Song")}, Folder());
    if (fault.mMidway) {
        ASSERT_TRUE(WaitUntil([this]() { return mGate->IsHeld(); }, 30000));
        fault.mMidway(*this);
        mGate->Open();
    }
    if (fault.mClock == kDriven)
        ASSERT_TRUE(mHost.RunUntil(ended));
    else
        ASSERT_TRUE(WaitUntil(ended, 60000));

    if (fault.mMessage == nullptr) {
        EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
        EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
        EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
    } else {
        EXPECT_EQ(ProgressText(), QString::fromLatin1(fault.mMessage));
        EXPECT_TRUE(ReadFile(ArchivePath("Song")) == older);
        // The user's OK (or the cancel already given) returns the console
        // to idle.
        Progress()->cancelPressed();
        EXPECT_TRUE(WaitUntil([this]() { return Manager().GetStatus(mToken) == kProjMgrStatus_Idle; }, 30000));
    }
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("Song.kob")});
    EXPECT_EQ(mEvents.Count(QStringLiteral("RestartMTCInput")), 1);
    const std::vector<stCardRequest> log = mCard->GetLog();
    for (const std::pair<int, std::string>& sent : fault.mSent) {
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&sent](const stCardRequest& r) {
                                    return r.mCommand == 0x53 && r.mValue == sent.first && r.mText == sent.second;
                                }))
            << sent.first << " " << sent.second;
    }

    mConsole->SetReplyLatency(0);
    mConsole->SetReplyFilter(nullptr);
    mHost.StopTicks();
    if (fault.mReleases) {
        ASSERT_TRUE(mHost.RunUntil([this]() { return !mCard->HoldsExclusiveAccess(); }));
    }
    // Nothing more happens once the backup has ended: no deadline is left.
    EXPECT_TRUE(mHost.StaysQuiet());
}

INSTANTIATE_TEST_SUITE_P(Faults, BackupFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<stFault>& inInfo) {
                             return std::string(inInfo.param.mName);
                         });

} // namespace
} // namespace NKDATest
