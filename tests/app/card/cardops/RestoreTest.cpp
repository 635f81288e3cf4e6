// Restoring archives onto a simulated console's card.

#include "FileSizeLimit.h"
#include "KOBHeader.h"
#include "RestoreFixture.h"

#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

namespace NKDATest {
namespace {

// Adds the starting card that every test below uses, and a filter over the simulated card's
// request log that keeps chosen commands in the order they were sent.
class RestoreTest : public CRestoreFixture
{
protected:
    // The card: "Keep" and "Over", with "Keep" loaded.
    CSimulatedCardModel Card()
    {
        // A new model on each call, so tests can compare what is on the card after a restore with
        // an untouched Card().mProjects[0] or [1].
        CSimulatedCardModel card;
        card.mProjects.push_back(SmallProject("Keep", 10));
        card.mProjects.push_back(SmallProject("Over", 20));
        // "Keep" is the loaded project, which is why restoring an archive named Keep is refused
        // later as the mixer's current project.
        card.mCurrentProject = "Keep";
        return card;
    }

    // Goes through the log once and keeps each request whose command is in inCommands, in log
    // order; a command listed twice in inCommands would be kept twice per request.
    std::vector<int> CommandsOf(std::initializer_list<uint8_t> inCommands) const
    {
        std::vector<int> commands;
        for (const stCardRequest& request : mCard->GetLog()) {
            for (uint8_t command : inCommands) {
                if (request.mCommand == command)
                    commands.push_back(request.mCommand);
            }
        }
        return commands;
    }
};

// The archive's name, Song.kob, matches the project inside it, so its bytes are sent as they are
// and no temporary copy or rewrite is made.
TEST_F(RestoreTest, SendsAnArchiveNamedAsItsProjectUnchanged)
{
    Start(Card());
    const stCardProject song = SmallProject("Song", 30, 40000);
    const tBytes archive = ArchiveOf(song);
    ASSERT_TRUE(Restore({WriteArchive("Song.kob", archive)}));

    EXPECT_EQ(kCompleted, mProgress.LastText());
    EXPECT_NEAR(100.0f, mProgress.Percents().back(), 0.001f);
    // Access, the file, its packets in order (wrapping after 127), the end,
    // the release.
    const size_t pieces = (archive.size() + 255) / 256;
    // More than 128 pieces makes sure the packet counter wraps at least once, which the loop below
    // checks.
    ASSERT_GT(pieces, 128u);
    // Only these four commands are kept, so queries and answers in between do not affect the
    // comparison of the sequence.
    std::vector<int> expected = {0x14, 0x12};
    expected.insert(expected.end(), pieces, 0x54);
    expected.push_back(0x55);
    expected.push_back(0x14);
    EXPECT_EQ(expected, CommandsOf({0x12, 0x14, 0x54, 0x55}));
    const std::vector<stCardRequest> packets = Requests(0x54);
    // Packet numbers run 0 to 127 and then start again at 0: piece 128 carries 0, and piece 129
    // carries 1.
    for (size_t i = 0; i < packets.size(); ++i)
        ASSERT_EQ(static_cast<int>(i % 128), packets[i].mPacket) << i;
    // The end request carries the number that would come after the last packet; with 129 pieces,
    // the last packet is numbered 0 and the end carries 1.
    EXPECT_EQ(static_cast<int>(pieces % 128), Requests(0x55)[0].mPacket);
    // The first access request carries value 1 and the final release carries value 2.
    EXPECT_EQ(1, Requests(0x14).front().mValue);
    EXPECT_EQ(2, Requests(0x14).back().mValue);
    // A new project name means nothing on the card is deleted first.
    EXPECT_TRUE(DeleteRequests().empty());

    ASSERT_EQ(1u, mCard->GetUploads().size());
    // The upload is byte-for-byte the archive file, which shows that a matching name passes
    // through unchanged.
    EXPECT_TRUE(archive == mCard->GetUploads()[0]);
    EXPECT_TRUE(SameProject(song, mCard->GetModel().FindProject("Song")));
    // The restore must leave the card's two existing projects exactly as Card() built them.
    EXPECT_TRUE(SameProject(Card().mProjects[0], mCard->GetModel().FindProject("Keep")));
    EXPECT_TRUE(SameProject(Card().mProjects[1], mCard->GetModel().FindProject("Over")));
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    // The MTC-input stop event is posted exactly once for the whole restore.
    EXPECT_EQ(1u, mMainWindow.Count(CProjectEvent::kProjectEvent_StopMTCInput, 0));
    ASSERT_TRUE(Scan());
    EXPECT_EQ((QStringList{"Keep", "Over", "Song"}), ListedNames());
}

TEST_F(RestoreTest, RestoresSeveralArchivesOverwritingOneAfterItsDelete)
{
    Start(Card());
    const stCardProject one = SmallProject("One", 40);
    const stCardProject over = SmallProject("Over", 50, 5000);
    // "Over" already exists on the card, so this archive replaces it; its 5000-byte take makes the
    // new "Over" differ from the old one.
    const stCardProject two = SmallProject("Two", 60);
    ASSERT_TRUE(Restore({WriteArchive("One.kob", ArchiveOf(one)), WriteArchive("Over.kob", ArchiveOf(over)),
                         WriteArchive("Two.kob", ArchiveOf(two))}));

    EXPECT_EQ(kCompleted, mProgress.LastText());
    const std::vector<std::string> texts = mProgress.Texts();
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "Removing Over"));
    EXPECT_EQ(std::vector<std::string>{"Over"}, DeleteRequests());
    // The delete comes after One's end and before Over's file.
    const std::vector<int> order = CommandsOf({0x12, 0x16});
    // One's file, then the delete of Over, then Over's file, then Two's file; the delete comes
    // only after One has finished.
    EXPECT_EQ((std::vector<int>{0x12, 0x16, 0x12, 0x12}), order);
    // Percents only grow.
    const std::vector<float> percents = mProgress.Percents();
    // is_sorted allows equal neighbours, so the percentages may hold steady but may never go back
    // down.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    const CSimulatedCardModel card = mCard->GetModel();
    EXPECT_TRUE(SameProject(Card().mProjects[0], card.FindProject("Keep")));
    EXPECT_TRUE(SameProject(one, card.FindProject("One")));
    EXPECT_TRUE(SameProject(over, card.FindProject("Over")));
    EXPECT_TRUE(SameProject(two, card.FindProject("Two")));
    // Keep, One, the new Over and Two: the old Over was replaced, not kept alongside the new one.
    EXPECT_EQ(4u, card.mProjects.size());
}

TEST_F(RestoreTest, ArchivesNamedOtherwiseGoAsATemporaryCopyUnderTheFilesName)
{
    struct stCase {
        const char* mName;
        std::function<std::string(const std::string&)> mEdit;
    };
    // Each edit keeps the project's own paths after an optional cascade folder: unchanged, under
    // "Master/", or under "/Slave/" with a leading slash.
    const std::vector<stCase> cases = {
        {"renamed file", [](const std::string& inPath) { return inPath; }},
        {"Master cascade", [](const std::string& inPath) { return "Master/" + inPath; }},
        {"Slave cascade", [](const std::string& inPath) { return "/Slave/" + inPath; }},
    };
    Start(Card());
    const stCardProject alpha = SmallProject("Alpha", 70);
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // The card is reset and rescanned on every case; otherwise the Zulu from the case before
        // would turn this restore into an overwrite with a delete.
        mCard->SetModel(Card());
        ASSERT_TRUE(Scan());
        // The file will be called Zulu.kob while its members still name Alpha, so the restore has
        // to rename them through a temporary copy.
        const tBytes archive = RewrittenArchive(ArchiveOf(alpha), c.mEdit);
        ASSERT_FALSE(archive.empty());
        ASSERT_TRUE(Restore({WriteArchive("Zulu.kob", archive)}));

        EXPECT_EQ(kCompleted, mProgress.LastText());
        // Expected result: Alpha's items, with the same paths, data and dates, under the name
        // Zulu.
        stCardProject zulu = alpha;
        zulu.mName = "Zulu";
        EXPECT_TRUE(SameProject(zulu, mCard->GetModel().FindProject("Zulu")));
        EXPECT_EQ(nullptr, mCard->GetModel().FindProject("Alpha"));
        // The copy was made beside the archive and is gone again.
        EXPECT_EQ(QStringList{"Zulu.kob"}, FolderContents());
        // The archive the user chose is left unchanged; only the copy carried the rewritten paths.
        EXPECT_TRUE(ReadFile(mFolder.path() + "/Zulu.kob") == archive);
        // Removed so that the next case's FolderContents() check sees only its own archive.
        QFile::remove(mFolder.path() + "/Zulu.kob");
    }
}

TEST_F(RestoreTest, WithEveryTemporaryNameTakenNothingIsSent)
{
    Start(Card());
    // Takes every temporary name from _t_e_m_p_KOB_a.kob to _t_e_m_p_KOB_z.kob with a one-byte
    // file, so there is no free name left for the copy.
    for (char letter = 'a'; letter <= 'z'; ++letter)
        WriteArchive(QStringLiteral("_t_e_m_p_KOB_%1.kob").arg(QLatin1Char(letter)), tBytes{1});
    ASSERT_TRUE(Restore({WriteArchive("Zulu.kob", ArchiveOf(SmallProject("Alpha", 1)))}));
    EXPECT_EQ("Can't make temporary file", mProgress.LastText());
    EXPECT_TRUE(Requests(0x12).empty());
    // 26 blockers plus Zulu.kob: no file was created, and none of the blockers was overwritten or
    // removed.
    EXPECT_EQ(27, FolderContents().size());
    EXPECT_EQ(2u, mCard->GetModel().mProjects.size());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
}

// Renamed paths longer than a header's name field go with the ustar prefix,
// as the console's own archives carry them; a path no header holds refuses
// the archive before anything is asked of the console.
TEST_F(RestoreTest, RenamedPathsGoWithThePrefixOrRefuseTheArchive)
{
    Start(Card());
    // Paths of 80 characters' names pass the 100 of the name field.
    const std::string longName(80, 'n');
    ASSERT_TRUE(Restore({WriteArchive(QString::fromStdString(longName) + ".kob", ArchiveOf(SmallProject("A", 2)))}));
    EXPECT_EQ(kCompleted, mProgress.LastText());
    stCardProject expected = SmallProject("A", 2);
    expected.mName = longName;
    EXPECT_TRUE(SameProject(expected, mCard->GetModel().FindProject(longName)));
    // Only the archive remains; the temporary copy was removed after a successful send.
    EXPECT_EQ(1, FolderContents().size());

    // A name of 160 characters fits neither field.
    mCard->SetModel(Card());
    ASSERT_TRUE(Scan());
    // Clears the scan's requests, so the empty-log check below covers only the refused restore.
    mCard->ClearLog();
    // A single 160-character component is longer than both the 100-character name field and the
    // 155-character prefix, so no split at a '/' can hold it.
    const std::string tooLong(160, 'n');
    ASSERT_TRUE(Restore({WriteArchive(QString::fromStdString(tooLong) + ".kob", ArchiveOf(SmallProject("A", 2)))}));
    EXPECT_NE(std::string::npos, mProgress.LastText().find(" is not a valid archive: a path too long for a header: "))
        << mProgress.LastText();
    EXPECT_TRUE(mCard->GetLog().empty());
    EXPECT_EQ(2u, mCard->GetModel().mProjects.size());
    // The 80-character archive from the first part, plus this one; no temporary copy was left
    // behind.
    EXPECT_EQ(2, FolderContents().size());
}

TEST_F(RestoreTest, DamagedArchivesAreRefusedBeforeAccessIsTaken)
{
    Start(Card());
    const tBytes good = ArchiveOf(SmallProject("Song", 3));
    tBytes badChecksum = good;
    // Flipping one bit in the first header's name field leaves the stored checksum wrong.
    badChecksum[10] ^= 0x01;
    // The take's header (at block 3) announces more than the file holds.
    const tBytes pastTheEnd(good.begin(), good.begin() + 2048 + 100);
    // Only an end marker, with no member at all.
    const tBytes empty(1024, 0);
    // The trace shows the size, which tells the cases apart: the checksum case has the size of the
    // good archive, the empty case has 1024 bytes, and the cut case has 2148 bytes.
    for (const tBytes& bytes : {badChecksum, empty, pastTheEnd}) {
        SCOPED_TRACE(bytes.size());
        mCard->ClearLog();
        mProgress.mSteps.clear();
        // Ended before anything was asked of the console.
        ASSERT_TRUE(Restore({WriteArchive("Good.kob", good), WriteArchive("Song.kob", bytes)}));
        EXPECT_NE(std::string::npos, mProgress.LastText().find("Song.kob is not a valid archive"))
            << mProgress.LastText();
        EXPECT_TRUE(mCard->GetLog().empty());
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(mToken));
    }
    // A picture of the longest message, for a person to look at.
    const QString grabDir = qEnvironmentVariable("KDA_GRAB_DIR");
    if (!grabDir.isEmpty()) {
        ASSERT_TRUE(WaitUntil([&] { return mRestoreWindow->isVisible(); }, 5000));
        QApplication::processEvents();
        EXPECT_TRUE(mRestoreWindow->grab().save(QDir(grabDir).filePath(QStringLiteral("RestoreDamaged.png"))));
    }
    EXPECT_EQ(2u, mCard->GetModel().mProjects.size());
}

// An archive whose members leave the first member's project would change a
// project the confirmation never named: refused before anything is sent.
TEST_F(RestoreTest, ArchivesReachingBeyondTheirProjectAreRefused)
{
    struct stCase {
        const char* mName;
        std::string mFrom; // the end of the member path to change
        std::string mTo;   // its whole new path
    };
    const std::string song = "KORVID_KX-1600/bank001/Song";
    const std::vector<stCase> cases = {
        {"up and into another project", "/memo.txt", song + "/../Keep/memo.txt"},
        {"another project", "/Song.prj", "KORVID_KX-1600/bank001/Keep/Keep.prj"},
        {"a project whose name starts alike", "/memo.txt", "KORVID_KX-1600/bank001/Songs/memo.txt"},
        {"the other console's folder", "/memo.txt", "KORVID_KX-2400/bank001/Song/memo.txt"},
        {"a dot", "/memo.txt", song + "/./memo.txt"},
        {"an empty part", "/memo.txt", song + "//memo.txt"},
        {"an absolute path elsewhere", "/memo.txt", "/etc/memo.txt"},
        {"two leading slashes", "/memo.txt", "//" + song + "/memo.txt"},
        {"a first member of no project", "Song", "KORVID_KX-1600/bank001"},
    };
    Start(Card());
    const tBytes original = ArchiveOf(SmallProject("Song", 3));
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mName);
        const tBytes archive = RewrittenArchive(original, [&c](const std::string& inPath) {
            // Only paths that end with mFrom are replaced, so each case moves exactly one member,
            // or the project folder in the last case.
            const bool match = inPath.size() >= c.mFrom.size() &&
                               inPath.compare(inPath.size() - c.mFrom.size(), c.mFrom.size(), c.mFrom) == 0;
            return match ? c.mTo : inPath;
        });
        ASSERT_FALSE(archive.empty());
        mCard->ClearLog();
        ASSERT_TRUE(Restore({WriteArchive("Song.kob", archive)}));
        // A position of 0 means the message must begin with this text, not just contain it.
        EXPECT_EQ(0u, mProgress.LastText().find("Restore error: Song.kob is not a valid archive: "))
            << mProgress.LastText();
        // Nothing at all was requested, not even access; the refusal happens before the console is
        // involved.
        EXPECT_TRUE(mCard->GetLog().empty());
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(mToken));
        EXPECT_TRUE(SameProject(Card().mProjects[0], mCard->GetModel().FindProject("Keep")));
        EXPECT_EQ(2u, mCard->GetModel().mProjects.size());
    }

    // The console's own form, one leading '/' before every path, is fine.
    ASSERT_TRUE(Restore({WriteArchive(
        "Song.kob", RewrittenArchive(original, [](const std::string& inPath) { return "/" + inPath; }))}));
    EXPECT_EQ(kCompleted, mProgress.LastText());
    EXPECT_TRUE(SameProject(SmallProject("Song", 3), mCard->GetModel().FindProject("Song")));
}

// The temporary copy of an archive on a disk that fills up: nothing of it
// is sent, the archive and the card stay as they were, no file is left, and
// the message names the file and the reason. Over a project on the card, that
// project is not deleted: the copy is made first. The small archive fits in
// one write buffer (the failure shows only when the copy is flushed), the
// large one does not.
TEST_F(RestoreTest, ACopyThatDoesNotFitIsNotSent)
{
    Start(Card());
    // 3000-byte and 60000-byte takes; the assert below places one archive under 16384 bytes and
    // the other over it.
    const struct {
        const char* mName;
        size_t mTakeBytes;
    } sizes[] = {{"small", 3000}, {"large", 60000}};
    for (const auto& size : sizes) {
        for (const char* file : {"Zulu.kob", "Over.kob"}) {
            SCOPED_TRACE(std::string(size.mName) + " " + file);
            // Over.kob names a project on the card, so this case checks that "Over" is not deleted
            // when the copy fails.
            const bool over = std::string(file) == "Over.kob";
            const stCardProject alpha = SmallProject("Alpha", 7, size.mTakeBytes);
            const tBytes archive = ArchiveOf(alpha);
            ASSERT_EQ(size.mTakeBytes > 16384, archive.size() > 16384);
            const QString path = WriteArchive(file, archive);
            mCard->ClearLog();
            {
                // While full exists, writes over 4096 bytes fail, which is why the message below
                // ends in "File too large"; it ends with the block, before the retry.
                CFileSizeLimit full(4096);
                ASSERT_TRUE(full.IsSet());
                ASSERT_TRUE(Restore({path}));
            }
            // The copy is attempted under the first temporary name, ending in _a, and the message
            // gives both that name and the reason.
            EXPECT_EQ("Can't make temporary file _t_e_m_p_KOB_a.kob: File too large", mProgress.LastText());
            EXPECT_TRUE(Requests(0x12).empty());
            EXPECT_TRUE(Requests(0x54).empty());
            EXPECT_TRUE(DeleteRequests().empty());
            EXPECT_FALSE(mCard->HoldsExclusiveAccess());
            // The archive is still whole even though a write near it failed.
            EXPECT_TRUE(ReadFile(path) == archive);
            EXPECT_EQ(QStringList{file}, FolderContents());
            EXPECT_EQ(2u, mCard->GetModel().mProjects.size());
            // The existing "Over" keeps its content, because no delete was sent before the copy
            // was complete.
            EXPECT_TRUE(SameProject(Card().mProjects[1], mCard->GetModel().FindProject("Over")));

            // With room again it goes through, over the project when asked.
            mCard->ClearLog();
            ASSERT_TRUE(Restore({path}));
            EXPECT_EQ(kCompleted, mProgress.LastText());
            // A delete of "Over" only when the file's name selects that project.
            EXPECT_EQ(over ? std::vector<std::string>{"Over"} : std::vector<std::string>{}, DeleteRequests());
            stCardProject expected = alpha;
            expected.mName = over ? "Over" : "Zulu";
            EXPECT_TRUE(SameProject(expected, mCard->GetModel().FindProject(expected.mName)));
            EXPECT_EQ(QStringList{file}, FolderContents());
            QFile::remove(path);
            // The successful retry changed the card (Zulu added or Over replaced), so it is reset
            // before the next size or file name.
            mCard->SetModel(Card());
            ASSERT_TRUE(Scan());
        }
    }
}

// The error of an archive refused at once reaches the window after the
// window's reset, so that its button and Return dismiss it.
TEST_F(RestoreTest, TheErrorOfADamagedArchiveCanBeDismissed)
{
    Start(Card());
    tBytes damaged = ArchiveOf(SmallProject("Song", 3));
    // A bit flipped in the first header's name field, so the checksum fails and the archive is
    // refused at once.
    damaged[10] ^= 0x01;
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "its button");
        ASSERT_TRUE(Restore({WriteArchive("Song.kob", damaged)}));
        // Restore() has already returned; the window must still be showing the error so that it
        // can be dismissed.
        ASSERT_TRUE(mRestoreWindow->isVisible());
        EXPECT_NE(std::string::npos, mProgress.LastText().find("is not a valid archive"));
        QPushButton* button = mRestoreWindow->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(QStringLiteral("OK"), button->text());
        if (byReturn) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(mRestoreWindow, &press);
        } else {
            button->click();
        }
        EXPECT_FALSE(mRestoreWindow->isVisible());
        // Closing the error window must not be read as a request to cancel.
        EXPECT_FALSE(mRestoreWindow->AbortRequested());
    }
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(mToken));
}

TEST_F(RestoreTest, RefusalsBeforeTheRestoreAreToldAndSendNothing)
{
    CSimulatedCardModel card = Card();
    // Over is protected, so restoring over it must be refused.
    card.FindProject("Over")->mProtected = true;
    Start(card);
    const QString keep = WriteArchive("Keep.kob", ArchiveOf(SmallProject("Keep", 1)));
    const QString over = WriteArchive("Over.kob", ArchiveOf(SmallProject("Over", 2)));
    // Cleared so that Informed() below lists only the messages from these three attempts.
    mPrompts->mShown.clear();
    // False means no "Requesting Project Restore" step followed: Keep is the loaded project.
    EXPECT_FALSE(StartRestore({keep}));
    EXPECT_FALSE(StartRestore({over}));
    // The confirmation for the new project is answered no, which ends that attempt without any
    // informational message.
    mPrompts->mAnswer = false;
    EXPECT_FALSE(StartRestore({WriteArchive("New.kob", ArchiveOf(SmallProject("New", 3)))}));
    ASSERT_TRUE(mHost.Settle());
    // Two messages: one for the current project and one for the protected project. The declined
    // confirmation adds none.
    EXPECT_EQ((QStringList{"Can not restore mixer's current project.", "Can not overwrite protected project:\nOver\n"}),
              mPrompts->Informed());
    EXPECT_TRUE(mCard->GetLog().empty());
}

TEST_F(RestoreTest, BackupThenRestoreThenBackupGivesTheSameArchive)
{
    CSimulatedCardModel card = Card();
    // AddTypicalProject supplies a fuller project than SmallProject, so the round trip covers more
    // kinds of items.
    card.AddTypicalProject("Tour");
    Start(card);
    const stCardProject tour = *card.FindProject("Tour");
    const QString archive = mFolder.path() + "/Tour.kob";

    const auto backup = [&]() {
        // The backup counts as finished once the host list changes after this count, the manager
        // is idle again, and the host has settled.
        const size_t before = mMainWindow.Count(CProjectEvent::kProjectEvent_HostListChanged, 0);
        Manager().BackupProjects(mToken, {"Tour"}, mFolder.path());
        return WaitUntil([&] { return mMainWindow.Count(CProjectEvent::kProjectEvent_HostListChanged, 0) > before; },
                         60000) &&
               WaitUntil([&] { return Manager().GetStatus(mToken) == kProjMgrStatus_Idle; }, 10000) && mHost.Settle();
    };
    ASSERT_TRUE(backup());
    const tBytes first = ReadFile(archive);
    ASSERT_FALSE(first.empty());

    // Over the project itself: deleted, then written anew from the archive.
    ASSERT_TRUE(Scan());
    ASSERT_TRUE(Restore({archive}));
    EXPECT_EQ(kCompleted, mProgress.LastText());
    // Restoring over Tour deletes the existing Tour first.
    EXPECT_EQ(std::vector<std::string>{"Tour"}, DeleteRequests());
    EXPECT_TRUE(SameProject(tour, mCard->GetModel().FindProject("Tour")));

    ASSERT_TRUE(Scan());
    ASSERT_TRUE(backup());
    // The second backup produces exactly the same bytes, so the restore kept every path, date and
    // piece of data.
    EXPECT_TRUE(first == ReadFile(archive));
}

} // namespace
} // namespace NKDATest

namespace NKDATest {
namespace {

TEST_F(RestoreTest, QuittingEndsARestoreAsItsCancelDoes)
{
    Start(Card());
    // The third packet's answer is held back: the restore waits.
    FaultReply('S', 4, [](tBytes& ioReply) { ioReply.clear(); });
    ASSERT_TRUE(StartRestore({WriteArchive("Song.kob", ArchiveOf(SmallProject("Song", 5)))}));
    ASSERT_TRUE(mHost.Settle());
    // Settled but still restoring: without that reply the restore cannot go on by itself.
    ASSERT_EQ(kProjMgrStatus_Restore, Manager().GetStatus(mToken));

    // Called as quitting would call it, while the restore is still underway.
    Manager().CancelAllTransfers();
    // Idle, or already reading the card on the delete's answer.
    EXPECT_NE(kProjMgrStatus_Restore, Manager().GetStatus(mToken));
    ASSERT_TRUE(mHost.Settle());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ("Canceled Project Backup", mProgress.LastText());
    // At least one 0x53 request was sent on cancel, and the last one carries 11.
    const std::vector<stCardRequest> naks = Requests(0x53);
    ASSERT_FALSE(naks.empty());
    EXPECT_EQ(11, naks.back().mValue);
    // Only the unfinished project is named for deletion.
    EXPECT_EQ(std::vector<std::string>{"Song"}, DeleteRequests());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    EXPECT_EQ((std::vector<std::string>{"Keep", "Over"}), CardNames());
}

} // namespace
} // namespace NKDATest

namespace NKDATest {
namespace {

// The archive without its end marker.
tBytes WithoutEnd(const tBytes& inArchive)
{
    // Drops the last 1024 bytes, which is the two-zero-block end marker when the archive ends with
    // one.
    return tBytes(inArchive.begin(), inArchive.end() - 1024);
}

// Crafted restores: each either sends nothing and says why, or sends only
// members of the confirmed project, which then is on the card whole; the
// card's other projects stay as they were.
TEST_F(RestoreTest, SendsOnlyTheConfirmedProjectOrNothing)
{
    const stCardProject song = SmallProject("Song", 3);
    const stCardProject alpha = SmallProject("Alpha", 4);
    const tBytes original = ArchiveOf(song);
    const tBytes alphaArchive = ArchiveOf(alpha);
    // Returns the Song archive with each member path passed through inEdit; folder paths lose
    // their trailing '/' before the edit.
    const auto edited = [&original](std::function<std::string(const std::string&)> inEdit) {
        return RewrittenArchive(original, inEdit);
    };
    // Replaces only the first occurrence of inFrom in each path; paths that do not contain it stay
    // as they are.
    const auto replace = [](const std::string& inFrom, const std::string& inTo) {
        return [inFrom, inTo](const std::string& inPath) {
            std::string path = inPath;
            const std::string::size_type at = path.find(inFrom);
            if (at != std::string::npos)
                path.replace(at, inFrom.size(), inTo);
            return path;
        };
    };
    const tBytes zero(512, 0);
    const std::string keepMemo = std::string(kConsoleFolder) + "/bank001/Keep/memo.txt";
    // 23 + "Song" 4 + "/Audio/" 7 + 90 + ".wav" 4 = 128 characters, more than the 100-character
    // name field; it fits as prefix "KORVID_KX-1600/bank001/Song/Audio" plus a 94-character name.
    const std::string longTake = std::string(kConsoleFolder) + "/bank001/Song/Audio/" + std::string(90, 'L') + ".wav";
    // The song as the card files it from that long name.
    stCardProject withLongTake = song;
    for (stCardItem& item : withLongTake.mItems) {
        if (item.mPath == "Audio/Take 1.wav")
            item.mPath = "Audio/" + std::string(90, 'L') + ".wav";
    }

    struct stCase {
        const char* mName;
        QString mFile;
        tBytes mBytes;
        const char* mError; // null: restored as mProject
        stCardProject mProject;
    };
    // mError is matched as a substring of the last message; when it is null, the restore must end
    // with kCompleted and mProject under the file's name.
    const std::vector<stCase> cases = {
        {"later members with a cascade folder", "Song.kob", edited([](const std::string& inPath) {
             return inPath.find("memo.txt") != std::string::npos ? "Master/" + inPath : inPath;
         }),
         nullptr, song},
        {"all under another root folder", "Song.kob",
         edited([](const std::string& inPath) { return "Backups/" + inPath; }), "not a valid archive", song},
        {"a folder that only looks like a bank", "Song.kob", edited(replace("bank001", "bankrupt")),
         "not a valid archive", song},
        {"no console folder", "Song.kob", edited(replace(std::string(kConsoleFolder) + "/", "")), "not a valid archive",
         song},
        {"a character before the cascade folder", "Song.kob",
         edited([](const std::string& inPath) { return "xMaster/" + inPath; }), "not a valid archive", song},
        {"another project after a zero block", "Song.kob",
         Cat({WithoutEnd(original), zero, ArchiveOf(SmallProject("Keep", 99))}), "not a valid archive", song},
        {"another project after the end", "Song.kob", Cat({original, ArchiveOf(SmallProject("Keep", 99))}), nullptr,
         song},
        // An earlier writer's, after the project's folder: passed over, and
        // not sent.
        {"renamed, with a spare zero block", "Zulu.kob",
         Cat({tBytes(alphaArchive.begin(), alphaArchive.begin() + 512), zero,
              tBytes(alphaArchive.begin() + 512, alphaArchive.end())}),
         nullptr, alpha},
        {"under its own name, with a spare zero block", "Alpha.kob",
         Cat({tBytes(alphaArchive.begin(), alphaArchive.begin() + 512), zero,
              tBytes(alphaArchive.begin() + 512, alphaArchive.end())}),
         nullptr, alpha},
        {"an upper-case extension", "Song.KOB", original, nullptr, song},
        {"a dot for a name", "..kob", original, "not a valid archive", song},
        {"two dots for a name", "...kob", original, "not a valid archive", song},
        {"a pax path with another project in the header", "Song.kob",
         WithRecord(song, "/memo.txt", 'x', PaxPath(std::string(kConsoleFolder) + "/bank001/Song/memo.txt"), keepMemo),
         nullptr, song},
        {"a pax path into another project", "Song.kob",
         WithRecord(song, "/memo.txt", 'x', PaxPath(keepMemo), std::string(kConsoleFolder) + "/bank001/Song/memo.txt"),
         "not a valid archive", song},
        // Sent with the ustar prefix.
        {"a GNU long name over the name field", "Song.kob",
         WithRecord(song, "/Take 1.wav", 'L', longTake, std::string(kConsoleFolder) + "/bank001/Song/Audio/x.wav"),
         nullptr, withLongTake},
    };
    Start(Card());
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // Every case starts from the same two-project card, so a restore that succeeded in one
        // case cannot affect the next.
        mCard->SetModel(Card());
        ASSERT_TRUE(Scan());
        mCard->ClearLog();
        // The upload count from before this case, so the check below sees exactly one new upload.
        const size_t uploads = mCard->GetUploads().size();
        const QString path = WriteArchive(c.mFile, c.mBytes);
        ASSERT_TRUE(Restore({path}));
        const CSimulatedCardModel after = mCard->GetModel();
        // Keep and Over must stay the same in every case, whether it is refused or restored.
        EXPECT_TRUE(SameProject(Card().mProjects[0], after.FindProject("Keep")));
        EXPECT_TRUE(SameProject(Card().mProjects[1], after.FindProject("Over")));
        if (c.mError != nullptr) {
            EXPECT_NE(std::string::npos, mProgress.LastText().find(c.mError)) << mProgress.LastText();
            // Refused cases send neither a file request nor any packet.
            EXPECT_TRUE(Requests(0x12).empty());
            EXPECT_TRUE(Requests(0x54).empty());
            EXPECT_EQ(2u, after.mProjects.size());
        } else {
            EXPECT_EQ(kCompleted, mProgress.LastText());
            QString file = c.mFile;
            // Drops ".kob" in any case, so "Song.KOB" also gives the project name "Song".
            const std::string name = file.remove(QStringLiteral(".kob"), Qt::CaseInsensitive).toStdString();
            ASSERT_EQ(uploads + 1, mCard->GetUploads().size());
            // The bytes sent must contain only plain headers inside this project's folder and must
            // stop at the first end marker. This rules out trailing projects, spare zero blocks
            // and extended records.
            EXPECT_TRUE(AllInProject(mCard->GetUploads().back(), name));
            stCardProject expected = c.mProject;
            expected.mName = name;
            EXPECT_TRUE(SameProject(expected, after.FindProject(name)));
            // Keep, Over, plus the restored project.
            EXPECT_EQ(3u, after.mProjects.size());
        }
        // The chosen archive is not changed by any restore, including those that used a rewritten
        // temporary copy.
        EXPECT_TRUE(ReadFile(path) == c.mBytes);
        // Only the archive is in the folder, so no temporary copy is left after success or
        // refusal.
        EXPECT_EQ(QStringList{QFileInfo(path).fileName()}, FolderContents());
        QFile::remove(path);
    }
}

} // namespace
} // namespace NKDATest
