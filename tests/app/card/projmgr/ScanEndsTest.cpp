// How a card scan ends and what it takes from a console that counts its
// entries its own way; the manager's entry points with tokens it does not
// know.
#include "ProjectManagerFixture.h"

#include "MIDIUtils.h"
#include "TestWait.h"

#include <QTemporaryDir>

namespace {

using namespace NKDATest;

const uint8_t kProjectEntry = 0x04;

CSimulatedCardModel CardWith(int inProjects)
{
    CSimulatedCardModel card;
    for (int i = 0; i < inProjects; ++i)
        card.AddProject("Project " + std::to_string(i));
    // "Project 0" is the current project; the tests here use at least one project.
    card.mCurrentProject = "Project 0";
    return card;
}

// A project entry reply ('D') for the index, named "Late".
tBytes LateEntry(uint32_t inIndex)
{
    // Only the body: the index packed into five bytes, then fixed fields and the zero-terminated
    // name.
    tBytes body(5);
    CMIDIUtils::PackUint32(inIndex, body.data());
    body.insert(body.end(), {7, 3, 5, 9, 7, 0, 0, 'L', 'a', 't', 'e', 0});
    return body;
}

class ScanEndsTest : public CProjectManagerFixture
{
protected:
    // The token must be one the communicator knows.
    bool WatchArmed(tToken inToken)
    {
        return mHost.Connections().GetKXCommunicator().PerMixerData(inToken)->IsReplyWatchArmed();
    }
};

TEST_F(ScanEndsTest, ALockedNotificationEndsTheScanAndItsReplyWatch)
{
    Start({CardWith(3)});
    const tToken token = TokenOf(0);
    // No entry is ever answered: the scan waits on its reply watch.
    mConsoles[0]->SetReplyFilter([](tBytes& ioReply) {
        // Every entry reply is dropped, so the scan waits on its reply watch.
        if (ioReply.size() > 6 && ioReply[5] == 'D')
            ioReply.clear();
    });
    ASSERT_TRUE(Manager().RequestCFInfo(token, 0));
    ASSERT_TRUE(WaitUntil([&] { return !Requests(0, kProjectEntry).empty(); }));
    // The queue is drained so the watch state is read after all queued work.
    ASSERT_TRUE(mHost.DrainQueue());
    EXPECT_TRUE(WatchArmed(token));

    mCards[0]->NotifyLocked();
    ASSERT_TRUE(WaitUntil([&] { return Manager().GetStatus(token) == kProjMgrStatus_Idle; }));
    EXPECT_FALSE(WatchArmed(token));

    // A late answer resumes nothing.
    mConsoles[0]->SetReplyFilter(nullptr);
    ASSERT_TRUE(mHost.Settle());
    const size_t asked = Requests(0, kProjectEntry).size();
    // A reply for index 0 after the scan ended must not add an entry or send another request.
    ASSERT_EQ(0, mConsoles[0]->Send(Reply('D', LateEntry(0))));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(asked, Requests(0, kProjectEntry).size());
    EXPECT_TRUE(Manager().GetProjectEntryList(token).isEmpty());
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(token));
    EXPECT_FALSE(WatchArmed(token));
}

TEST_F(ScanEndsTest, EntriesAreTakenWithTheIndexTheConsoleReportsAndARepeatOnlyOnce)
{
    Start({CardWith(3)});
    const tToken token = TokenOf(0);
    // This console counts its entries from 1, and sends its second answer
    // twice.
    CSimulatedConsole* console = mConsoles[0];
    auto answers = std::make_shared<int>(0);
    // The filter adds 1 to each entry's index and resets the checksum, so the reply stays valid;
    // on the second answer it makes the console send the next reply twice.
    console->SetReplyFilter([console, answers](tBytes& ioReply) {
        // size > 11 ensures the packed index at bytes 6 to 10 is there before it is read.
        if (ioReply.size() <= 11 || ioReply[5] != 'D')
            return;
        CMIDIUtils::PackUint32(CMIDIUtils::UnpackUint32(&ioReply[6]) + 1, &ioReply[6]);
        CSimulatedConsole::SetChecksum(ioReply);
        if (++*answers == 2)
            console->DuplicateReplies(1);
    });
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    // The list still holds three names in arrival order: the duplicate is taken only once.
    EXPECT_EQ((QStringList{QStringLiteral("Project 0"), QStringLiteral("Project 1"), QStringLiteral("Project 2")}),
              Manager().GetProjectEntryList(token));
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(i + 1, Manager().GetProjectEntryInfo(token, i).mIndex);
    EXPECT_EQ("Project 0", Manager().GetCurrentProjectName(token));
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(token));
}

TEST_F(ScanEndsTest, EveryEntryPointIsSafeForATokenItDoesNotKnow)
{
    Start({CardWith(1)});
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    mCards[0]->ClearLog();
    QTemporaryDir folder;
    // No console was given this token.
    const tToken unknown = 9999;
    CProjectManager& manager = Manager();
    EXPECT_EQ(kCFStatus_None, manager.GetCFStatus(unknown));
    EXPECT_FALSE(manager.HasValidCF(unknown));
    EXPECT_EQ(0, manager.GetCFInfo(unknown).mPresence);
    EXPECT_TRUE(manager.GetProjectEntryInfo(unknown, 0).mName.empty());
    EXPECT_TRUE(manager.GetCurrentProjectName(unknown).empty());
    EXPECT_TRUE(manager.GetProjectEntryList(unknown).isEmpty());
    EXPECT_TRUE(manager.HasProtectedProjects(unknown, {QStringLiteral("Project 0")}).isEmpty());
    EXPECT_EQ(kProjMgrStatus_Idle, manager.GetStatus(unknown));
    EXPECT_FALSE(manager.RequestCFInfo(unknown, 0));
    EXPECT_FALSE(manager.RequestNumOfProject(unknown));
    manager.refreshCFData(unknown);
    manager.CompleteDeleteProject(unknown);
    manager.SetProjectManagerIdle(unknown);
    manager.CancelTransfer(unknown);
    manager.StartTimer(unknown, 10);
    manager.StopTimer(unknown);
    manager.BackupProjects(unknown, {QStringLiteral("Project 0")}, folder.path());
    manager.RestoreProjects(unknown, {folder.path() + QStringLiteral("/Project 0.kob")});
    EXPECT_EQ(-1, manager.RequestFileFromMixer(unknown, QStringLiteral("/KORVID_KX-1600/bank001/Project 0/memo.txt"),
                                               folder.path() + QStringLiteral("/memo.txt")));
    EXPECT_EQ(-1, manager.SendFileToMixer(unknown, QStringLiteral("/KORVID_KX-1600/bank001/Project 0/memo.txt"),
                                          folder.path() + QStringLiteral("/memo.txt")));
    manager.CancelAllTransfers();
    ASSERT_TRUE(mHost.Settle());
    // None of the calls sent anything to the card.
    EXPECT_TRUE(mCards[0]->GetLog().empty());
    // Any prompt shown by these calls fails the test, with its text.
    for (const CScriptedPrompts::stPrompt& prompt : mPrompts->mShown)
        ADD_FAILURE() << prompt.mText.toStdString();
    // The known console's record is still idle after all of this.
    EXPECT_EQ(kProjMgrStatus_Idle, manager.GetStatus(TokenOf(0)));
}

} // namespace
