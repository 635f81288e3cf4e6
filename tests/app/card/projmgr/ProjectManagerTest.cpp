// The project manager's reply checks, notifications, deadlines and events,
// against simulated cards.
#include "ProjectManagerFixture.h"

#include "MIDIUtils.h"

namespace {

using namespace NKDATest;

// Command bytes that filter the card log through Requests() and are compared with Commands(); a
// give-up ends with kAckNak followed by kExclusiveAccess.
const uint8_t kCFInfo = 0x02;
const uint8_t kProjectEntry = 0x04;
const uint8_t kAckNak = 0x53;
const uint8_t kExclusiveAccess = 0x14;

// Projects are named P0, P1, ... in order, and P0 is the current one; with zero projects the
// current name stays empty.
CSimulatedCardModel Card(int inProjects)
{
    CSimulatedCardModel card;
    for (int i = 0; i < inProjects; ++i)
        card.AddProject("P" + std::to_string(i));
    card.mCurrentProject = inProjects > 0 ? "P0" : "";
    return card;
}

class ProjectManagerTest : public CProjectManagerFixture
{
protected:
    // Only kind-0 card information requests are counted, and each one marks a scan start: one
    // corrupted reply gives 2 (the first start plus a restart), and a give-up after two restarts
    // gives 3.
    size_t PresenceRequests(size_t inConsole = 0) const
    {
        size_t count = 0;
        for (const stCardRequest& request : Requests(inConsole, kCFInfo))
            count += request.mValue == 0 ? 1 : 0;
        return count;
    }

    // The give-up: code 8 with the text, then exclusive access released.
    void ExpectGivenUp(const std::string& inText, size_t inConsole = 0)
    {
        // Exactly one status message is expected: packet 0, code 8 and the reason text given by
        // the caller.
        const std::vector<stCardRequest> acks = Requests(inConsole, kAckNak);
        ASSERT_EQ(1u, acks.size());
        EXPECT_EQ(0, acks[0].mPacket);
        EXPECT_EQ(8, acks[0].mValue);
        EXPECT_EQ(inText, acks[0].mText);
        const std::vector<stCardRequest> access = Requests(inConsole, kExclusiveAccess);
        ASSERT_EQ(1u, access.size());
        EXPECT_EQ(0, access[0].mValue);
        const std::vector<int> commands = Commands(inConsole);
        // The give-up must be the last two commands sent, the status message first and then the
        // release, so only the tail of the command list is compared.
        EXPECT_EQ((std::vector<int>{kAckNak, kExclusiveAccess}), std::vector<int>(commands.end() - 2, commands.end()));
        // Once the scan is given up, the record is idle again and can be asked for something new.
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(TokenOf(inConsole)));
    }

    // A console that answers nothing, its card scan waiting for a reply
    // (status 1) for a while.
    void StartWaitingScan()
    {
        Start({Card(1)});
        // Pending timers run out first so that no earlier deadline fires while the test is
        // waiting.
        DriveTime(); // no deadline falls due
        // -1 drops every reply from here on, so the scan started next never gets past its first
        // request.
        mConsoles[0]->DropReplies(-1);
        ASSERT_TRUE(Manager().RequestCFInfo(TokenOf(0), 0));
    }

    // Counts the update requests the application has received from any console, not per token.
    size_t UpdateRequests() const { return mApplication.Count(CProjectEvent::kProjectEvent_ProjectUpdateRequest); }
};

TEST_F(ProjectManagerTest, AnyDeviceByteIsAcceptedAndAFlippedChecksumBitIsNot)
{
    stConsoleConfig config;
    // The scan still completes with 0x10 as the console's device byte, and both entries are read.
    config.mDeviceByte = 0x10;
    Start({Card(2)}, {config});
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    EXPECT_EQ((QStringList{QStringLiteral("P0"), QStringLiteral("P1")}), Manager().GetProjectEntryList(TokenOf(0)));

    // While idle, the list-changed notification asks for the project list;
    // with one checksum bit flipped, or cut short, it is dropped unanswered.
    const tBytes good = Reply('A', {1, 0});
    tBytes flipped = good;
    // The checksum is the byte just before the closing F7, so flipping bit 0 changes it by one.
    flipped[flipped.size() - 2] ^= 0x01;
    const tBytes shortMessage = {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x41, 0xF7};
    // After this, the card's log must stay empty, because none of the three notifications below is
    // answered with a request to the card.
    mCards[0]->ClearLog();
    ASSERT_EQ(0, mConsoles[0]->Send(flipped));
    ASSERT_EQ(0, mConsoles[0]->Send(shortMessage));
    ASSERT_TRUE(mHost.Settle());
    // The predicate never holds, so this is a fixed 100 ms wait that gives a wrongly accepted
    // frame time to show.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(0u, UpdateRequests());
    ASSERT_EQ(0, mConsoles[0]->Send(good));
    ASSERT_TRUE(WaitUntil([&] { return UpdateRequests() == 1; }));
    // The newest event is the update request triggered by the good frame.
    const stSeenEvent& update = mApplication.mEvents.back();
    EXPECT_EQ(QStringLiteral("Project Update Request"), update.mText);
    EXPECT_EQ(0, update.mValue);
    EXPECT_EQ(TokenOf(0), update.mToken);
    EXPECT_TRUE(mCards[0]->GetLog().empty()) << "bad replies get no answer";
}

TEST_F(ProjectManagerTest, BadChecksumsRestartTheScanTwiceThenGiveUp)
{
    Start({Card(1), Card(1)});
    // One bad reply: the scan starts again and completes.
    mConsoles[0]->CorruptChecksums(1);
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), Scan(0));
    EXPECT_EQ(2u, PresenceRequests(0));
    // A scan that recovers sends no status message.
    EXPECT_TRUE(Requests(0, kAckNak).empty());
    EXPECT_EQ(QStringList{QStringLiteral("P0")}, Manager().GetProjectEntryList(TokenOf(0)));

    // Three in a row: two refreshes, then the scan is given up.
    mCards[1]->ClearLog();
    // Three damaged replies in a row: the first start plus two restarts make 3 kind-0 requests,
    // and the third failure gives up with "Checksum".
    mConsoles[1]->CorruptChecksums(3);
    EXPECT_EQ(QStringLiteral("Error out"), Scan(1));
    EXPECT_EQ(3u, PresenceRequests(1));
    ExpectGivenUp("Checksum", 1);
    // The give-up reports the end of the scan once, not once per failure.
    EXPECT_EQ(1u, CountScanEnds(TokenOf(1)));
}

TEST_F(ProjectManagerTest, BadRepliesLaterInTheScanAreCountedUntilTheScanEnds)
{
    Start({Card(3)});
    // Every project entry comes back damaged: the scan restarts twice from
    // the beginning and is then given up, not restarted for ever.
    mConsoles[0]->SetReplyFilter([](tBytes& ioReply) {
        // Byte 5 is the command byte after the five header bytes; only project entry replies are
        // hit, and their checksum bit is flipped.
        if (ioReply.size() > 6 && ioReply[5] == 'D')
            ioReply[ioReply.size() - 2] ^= 0x01;
    });
    EXPECT_EQ(QStringLiteral("Error out"), Scan());
    // Damaged entries count toward the same limit as damaged presence replies: the count is not
    // reset when the presence reply arrives.
    EXPECT_EQ(3u, PresenceRequests());
    ExpectGivenUp("Checksum");
}

TEST_F(ProjectManagerTest, ASilentConsoleIsAskedThreeTimesThenGivenUp)
{
    Start({Card(2)});
    // Timers run out first so the scan's own deadlines are the only ones running.
    DriveTime();
    mConsoles[0]->DropReplies(-1);
    EXPECT_EQ(QStringLiteral("Error out"), Scan());
    EXPECT_EQ(3u, PresenceRequests());
    // The full command list: three kind-0 requests, one per attempt, then the give-up pair, and
    // nothing in between.
    EXPECT_EQ((std::vector<int>{kCFInfo, kCFInfo, kCFInfo, kAckNak, kExclusiveAccess}), Commands());
    ExpectGivenUp("Timeout");
    // Nothing more afterwards.
    EXPECT_TRUE(mHost.StaysQuiet());
    // Five entries in the log after the quiet period means there were no retries or timers after
    // the give-up.
    EXPECT_EQ(5u, mCards[0]->GetLog().size());
    EXPECT_EQ(1u, CountScanEnds(TokenOf(0)));
}

TEST_F(ProjectManagerTest, AConsoleThatStopsAnsweringEntriesIsGivenUpAndTheReplyWatchStops)
{
    Start({Card(3)});
    DriveTime();
    // Entry 1 never comes: the communicator asks for it again every 500 ms
    // until the scan's deadline starts the scan again.
    mConsoles[0]->SetReplyFilter([](tBytes& ioReply) {
        // size > 10 ensures that bytes 6 to 10 hold the packed index before UnpackUint32 reads it;
        // an emptied reply is never sent.
        if (ioReply.size() > 10 && ioReply[5] == 'D' && CMIDIUtils::UnpackUint32(&ioReply[6]) == 1)
            ioReply.clear();
    });
    EXPECT_EQ(QStringLiteral("Error out"), Scan());
    EXPECT_EQ(3u, PresenceRequests());
    size_t resent = 0;
    for (const stCardRequest& request : Requests(0, kProjectEntry))
        resent += request.mValue == 1 ? 1 : 0;
    // This is only a lower bound, since the number of 500 ms resends that fit before each deadline
    // depends on timing.
    EXPECT_GE(resent, 4u);
    ExpectGivenUp("Timeout");
    // The reply watch must be disarmed by the give-up; the log check below confirms that no resend
    // goes out after it.
    EXPECT_FALSE(mHost.Connections().GetKXCommunicator().PerMixerData(TokenOf(0))->IsReplyWatchArmed());
    const size_t logged = mCards[0]->GetLog().size();
    EXPECT_TRUE(mHost.StaysQuiet());
    EXPECT_EQ(logged, mCards[0]->GetLog().size());
}

TEST_F(ProjectManagerTest, ACompletedScanLeavesNoDeadlineBehind)
{
    Start({Card(2), Card(2)});
    DriveTime();
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), Scan(0));
    // The second card is removed before its scan, and a scan that finds no card still ends with
    // GotAllCFInfo.
    mCards[1]->EditModel([](CSimulatedCardModel& ioCard) { ioCard.mPresent = false; });
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), Scan(1));
    // Log sizes are taken after both scans; unchanged sizes after the quiet period show that no
    // deadline was left to start anything.
    const size_t first = mCards[0]->GetLog().size();
    const size_t second = mCards[1]->GetLog().size();
    EXPECT_TRUE(mHost.StaysQuiet());
    EXPECT_EQ(first, mCards[0]->GetLog().size());
    EXPECT_EQ(second, mCards[1]->GetLog().size());
    EXPECT_EQ(1u, CountScanEnds(TokenOf(0)));
    EXPECT_EQ(1u, CountScanEnds(TokenOf(1)));
}

TEST_F(ProjectManagerTest, CardChangedStartsAScan)
{
    Start({Card(1)});
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    mCards[0]->EditModel([](CSimulatedCardModel& ioCard) {
        ioCard.AddProject("Added");
        ioCard.mCurrentProject = "Added";
    });
    // The change notification alone starts a scan, so the test waits for the token's second scan
    // end.
    mCards[0]->NotifyCardChanged();
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), WaitForScanEnd(TokenOf(0), 2));
    EXPECT_EQ((QStringList{QStringLiteral("P0"), QStringLiteral("Added")}), Manager().GetProjectEntryList(TokenOf(0)));
    // The current project is read again in the new scan, not kept from the first one.
    EXPECT_EQ("Added", Manager().GetCurrentProjectName(TokenOf(0)));
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(TokenOf(0)));
}

TEST_F(ProjectManagerTest, ListChangesWaitForAPendingRefresh)
{
    Start({Card(1)});
    const tToken token = TokenOf(0);
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());

    // Idle: the project list is asked for, and a refresh is pending.
    mCards[0]->NotifyListChanged();
    ASSERT_TRUE(WaitUntil([&] { return UpdateRequests() == 1; }));
    // While it is pending, kinds 2 and 3 do nothing and kind 1 waits.
    mCards[0]->Notify(2);
    mCards[0]->Notify(3);
    mCards[0]->NotifyListChanged();
    ASSERT_TRUE(mHost.Settle());
    // A fixed 200 ms wait in which a wrongly sent second request would show.
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(1u, UpdateRequests());

    // The application reads the list; when that ends, the next re-check
    // asks once more.
    mCards[0]->EditModel([](CSimulatedCardModel& ioCard) { ioCard.AddProject("New"); });
    // The application's read of the list ends the pending refresh.
    ASSERT_TRUE(Manager().RequestNumOfProject(token));
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), WaitForScanEnd(token, 2));
    EXPECT_EQ((QStringList{QStringLiteral("P0"), QStringLiteral("New")}), Manager().GetProjectEntryList(token));
    // Just after the read the held-back change has not yet been asked for; a later re-check,
    // within 4 s, asks for it.
    EXPECT_EQ(1u, UpdateRequests());
    EXPECT_TRUE(WaitUntil([&] { return UpdateRequests() == 2; }, 4000));
    // And the timer stops once it has asked.
    ASSERT_TRUE(Manager().RequestNumOfProject(token));
    EXPECT_EQ(QStringLiteral("GotAllCFInfo"), WaitForScanEnd(token, 3));
    // After a second read, 2.5 s pass with no third request, so the re-check timer stopped once it
    // had asked.
    WaitUntil([] { return false; }, 2500);
    EXPECT_EQ(2u, UpdateRequests());
}

TEST_F(ProjectManagerTest, ListChangesOutsideIdleAreNotAskedFor)
{
    CSimulatedCardModel card = Card(1);
    // No card present, so the scan ends without reaching idle.
    card.mPresent = false;
    Start({card});
    // A scan that found no card leaves the record in status 1.
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    ASSERT_EQ(kProjMgrStatus_CFInfo, Manager().GetStatus(TokenOf(0)));
    mCards[0]->NotifyListChanged();
    mCards[0]->Notify(2);
    ASSERT_TRUE(mHost.Settle());
    WaitUntil([] { return false; }, 200);
    // Neither notification is asked for while the record is not idle.
    EXPECT_EQ(0u, UpdateRequests());
}

TEST_F(ProjectManagerTest, DeniedRequestsReturnTheRecordToIdle)
{
    const tToken token = TokenOf(0);
    StartWaitingScan();
    // Other details change nothing.
    mCards[0]->Notify(4, 7);
    mCards[0]->Notify(9, 0);
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(kProjMgrStatus_CFInfo, Manager().GetStatus(token));
    // The locked notification returns the record to idle on its own, with no prompt and no
    // application event.
    mCards[0]->NotifyLocked();
    ASSERT_TRUE(WaitUntil([&] { return Manager().GetStatus(token) == kProjMgrStatus_Idle; }));
    EXPECT_TRUE(mPrompts->mShown.empty());
    EXPECT_TRUE(mApplication.mEvents.empty());
}

TEST_F(ProjectManagerTest, StatusChangesSetThePollInterval)
{
    Start({Card(1)});
    CPollingSpy spy;
    // The filter sees the events posted to the manager while the scan runs.
    Manager().installEventFilter(&spy);
    ASSERT_EQ(QStringLiteral("GotAllCFInfo"), Scan());
    WaitUntil([&] { return spy.mEvents.size() >= 2; });
    Manager().removeEventFilter(&spy);
    ASSERT_EQ(2u, spy.mEvents.size());
    EXPECT_EQ(CProjectEvent::kProjectEvent_PollingChange, spy.mEvents[0].mKind);
    EXPECT_EQ(QStringLiteral("PollingChangeEvent"), spy.mEvents[0].mText);
    // The poll interval is 200 while the scan is running and 1000 once it is idle.
    EXPECT_EQ(200, spy.mEvents[0].mValue);
    EXPECT_EQ(1000, spy.mEvents[1].mValue);
    EXPECT_EQ(TokenOf(0), spy.mEvents[1].mToken);
}

TEST_F(ProjectManagerTest, MemoTransfersWaitForAnIdleConsole)
{
    const tToken token = TokenOf(0);
    StartWaitingScan();
    ASSERT_TRUE(mHost.Settle());
    mCards[0]->ClearLog();
    // Both transfers are refused with -1 while a scan is waiting.
    EXPECT_EQ(-1, Manager().RequestFileFromMixer(token, QStringLiteral("/KORVID_KX-1600/bank001/P0/memo.txt"),
                                                 QStringLiteral("/tmp/memo.txt")));
    EXPECT_EQ(-1, Manager().SendFileToMixer(token, QStringLiteral("/KORVID_KX-1600/bank001/P0/memo.txt"),
                                            QStringLiteral("/tmp/memo.txt")));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(kProjMgrStatus_CFInfo, Manager().GetStatus(token));
    // A refused transfer sends nothing to the card and leaves the status unchanged.
    EXPECT_TRUE(mCards[0]->GetLog().empty());
}

} // namespace
