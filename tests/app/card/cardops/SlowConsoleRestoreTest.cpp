// A restore over an existing project against a console that takes its time
// over every message, one message after another: after the delete it sends
// its status and its notice before it answers the file send request.

#include "RestoreFixture.h"
#include "SlowConsoleRun.h"

namespace NKDATest {
namespace {

const char* const kTimedOut = "Aborted restore: timed out.";

struct stSlowCase {
    const char* mName;
    int mLatencyMs;
    // A request the console refuses (0: none), with this code.
    uint8_t mRefused;
    uint8_t mCode;
    const char* mEnd;
    bool mNewOver; // Over replaced; else as the end says
    bool mOldOver; // Over as it was
};

std::ostream& operator<<(std::ostream& ioStream, const stSlowCase& inCase)
{
    return ioStream << inCase.mName;
}

const stSlowCase kCases[] = {
    // Every message within the 500 ms deadline: the restore completes.
    {"EveryMessageIn300ms", 300, 0, 0, kCompleted, true, false},
    {"EveryMessageIn450ms", 450, 0, 0, kCompleted, true, false},
    // Slower than the deadline: the first wait ends it, nothing is deleted.
    {"EveryMessageIn600ms", 600, 0, 0, kTimedOut, false, true},
    // Refused after the delete: the message says where the project still is.
    {"FileSendRefusedAfterTheDelete", 300, 0x12, 7,
     "Restore error: General error\n\"Over\" was deleted from the mixer; Over.kob still holds it.", false, false},
};

class SlowConsoleRestoreTest : public CRestoreFixture, public ::testing::WithParamInterface<stSlowCase>
{
protected:
    void TearDown() override
    {
        if (mConsole != nullptr)
            mConsole->SetVirtualLatency(0, false);
        CRestoreFixture::TearDown();
    }
};

TEST_P(SlowConsoleRestoreTest, MessagesOfTheRestoreSetItsDeadlineAgain)
{
    const stSlowCase& c = GetParam();
    CSimulatedCardModel card;
    card.mProjects.push_back(SmallProject("Keep", 10));
    card.mProjects.push_back(SmallProject("Over", 20));
    card.mCurrentProject = "Keep";
    Start(card);
    const stCardProject newOver = SmallProject("Over", 40, 1500);
    const QString path = WriteArchive("Over.kob", ArchiveOf(newOver));
    if (c.mRefused != 0)
        mCard->FailRequests(c.mRefused, c.mCode, 1);
    mConsole->SetVirtualLatency(c.mLatencyMs, true);

    ASSERT_TRUE(StartRestore({path}));
    CSlowConsoleRun run(mHost, *mConsole, mToken);
    ASSERT_TRUE(run.RunUntil([this]() { return Manager().GetStatus(mToken) != kProjMgrStatus_Restore; }))
        << "at " << run.Now() << " ms";
    mConsole->SetVirtualLatency(0, false);
    ASSERT_TRUE(mHost.Settle());
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(c.mEnd, mProgress.LastText());
    const CSimulatedCardModel after = mCard->GetModel();
    EXPECT_TRUE(SameProject(card.mProjects[0], after.FindProject("Keep")));
    if (c.mNewOver)
        EXPECT_TRUE(SameProject(newOver, after.FindProject("Over")));
    else if (c.mOldOver)
        EXPECT_TRUE(SameProject(card.mProjects[1], after.FindProject("Over")));
    else
        EXPECT_EQ(nullptr, after.FindProject("Over"));
    EXPECT_EQ(QStringList{QStringLiteral("Over.kob")}, FolderContents());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
}

// A console that answers every data packet with a NAK keeps answering but
// never lets the restore on: each packet is sent again a few times at most,
// and no NAK sets the deadline again, so the restore ends with its time-out
// within the packet deadline of the first data packet. The unfinished
// project is removed: the card's list is as it was.
TEST_F(SlowConsoleRestoreTest, EveryPacketRefusedEndsWithTheTimeOut)
{
    CSimulatedCardModel card;
    card.mProjects.push_back(SmallProject("Keep", 10));
    card.mCurrentProject = "Keep";
    Start(card);
    const QString path = WriteArchive("New.kob", ArchiveOf(SmallProject("New", 30, 2500)));
    mCard->FailRequests(0x54, 1, -1);
    // Every reply a little later, so that each is a step of the run below.
    const int latencyMs = 10;
    mConsole->SetVirtualLatency(latencyMs, true);

    ASSERT_TRUE(StartRestore({path}));
    CSlowConsoleRun run(mHost, *mConsole, mToken);
    const uint64_t started = run.Now();
    ASSERT_TRUE(run.RunUntil([this]() { return Manager().GetStatus(mToken) != kProjMgrStatus_Restore; }))
        << "at " << run.Now() - started << " ms";
    // The access and file send answers, then the first packet's deadline.
    EXPECT_LE(run.Now() - started, static_cast<uint64_t>(2 * latencyMs + CProjectRestore::kPacketDeadlineMs));
    const std::vector<stCardRequest> packets = Requests(0x54);
    EXPECT_EQ(static_cast<size_t>(1 + CProjectRestore::kMaxResends), packets.size());
    for (const stCardRequest& packet : packets)
        EXPECT_EQ(0, packet.mPacket);
    mConsole->SetVirtualLatency(0, false);
    mCard->FailRequests(0x54, 1, 0);
    ASSERT_TRUE(mHost.Settle());
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(kTimedOut, mProgress.LastText());
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    EXPECT_EQ(std::vector<std::string>{"Keep"}, CardNames());
    ASSERT_TRUE(Scan());
    EXPECT_EQ(QStringList{QStringLiteral("Keep")}, ListedNames());
}

INSTANTIATE_TEST_SUITE_P(Speeds, SlowConsoleRestoreTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<stSlowCase>& inInfo) {
                             return std::string(inInfo.param.mName);
                         });

} // namespace
} // namespace NKDATest
