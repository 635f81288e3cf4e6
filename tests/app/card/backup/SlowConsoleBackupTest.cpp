#include "BackupFixture.h"
#include "SlowConsoleRun.h"

namespace NKDATest {
namespace {

const char* const kCommunicationsError = "Communications error.  Check connection with mixer.";
const char* const kCompleted = "Backup Project completed.";

// How slow the console is once the file transfer starts; the packet deadline
// is 100 ms.
struct stSpeed {
    const char* mName;
    int mLatencyMs;
    // One reply at a time: the time-out NAKs queue up behind the packets, so
    // the console's resends (and repeated ends) keep arriving between the new
    // packets; the queue grows with every NAK, so that such a console much
    // slower than the deadline never catches up.
    bool mOneAtATime;
    // Empty: the backup must complete.
    const char* mMessage;
};

std::ostream& operator<<(std::ostream& ioStream, const stSpeed& inSpeed)
{
    return ioStream << inSpeed.mName;
}

const stSpeed kSpeeds[] = {
    {"JustOverTheDeadline", 110, true, nullptr},
    {"TwiceTheDeadline", 200, false, nullptr},
    {"ThreeTimesTheDeadline", 300, false, nullptr},
    {"FourTimesTheDeadline", 400, false, nullptr},
    // Five deadlines pass before anything comes back.
    {"SixTimesTheDeadline", 600, false, kCommunicationsError},
};

CSimulatedCardModel SmallCard()
{
    CSimulatedCardModel card;
    stCardProject& song = card.AddProject("Song");
    song.AddFile("Song.prj", CSimulatedCardModel::PatternBytes(700, 1));
    song.AddFolder("Audio");
    song.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(1500, 2));
    return card;
}

class SlowConsoleBackupTest : public CBackupFixture, public ::testing::WithParamInterface<stSpeed>
{
public:
    void TearDown() override
    {
        if (mConsole != nullptr) {
            mConsole->SetReplyFilter(nullptr);
            mConsole->SetVirtualLatency(0, false);
        }
        CBackupFixture::TearDown();
    }
};

TEST_P(SlowConsoleBackupTest, EveryPacketArrivingKeepsTheTransferGoing)
{
    const stSpeed& speed = GetParam();
    Start(SmallCard());
    mCard->SetPacketDataSize(448);
    WriteFile(ArchivePath("Song"), "the only copy");
    const tBytes older = ReadFile(ArchivePath("Song"));
    mHost.StopTicks();
    // Slow from the first data packet on (that one too).
    CSimulatedConsole* console = mConsole;
    const stSpeed slow = speed;
    mConsole->SetReplyFilter([console, slow](tBytes& ioFrame) {
        if (ioFrame.size() > 5 && ioFrame[5] == 'T')
            console->SetVirtualLatency(slow.mLatencyMs, slow.mOneAtATime);
    });

    const int before = mEvents.Count(QStringLiteral("Backupdone"));
    Manager().BackupProjects(mToken, {QStringLiteral("Song")}, Folder());
    CSlowConsoleRun run(mHost, *mConsole, mToken);
    ASSERT_TRUE(run.RunUntil([this, before]() { return mEvents.Count(QStringLiteral("Backupdone")) > before; }))
        << "at " << run.Now() << " ms";
    // The console was slow enough for the deadline to pass.
    EXPECT_GT(run.DeadlinesPassed(), 0);

    if (speed.mMessage == nullptr) {
        EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
        EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
    } else {
        EXPECT_EQ(ProgressText(), QString::fromLatin1(speed.mMessage));
        EXPECT_TRUE(ReadFile(ArchivePath("Song")) == older);
    }
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("Song.kob")});
    mConsole->SetReplyFilter(nullptr);
    mConsole->SetVirtualLatency(0, false);
    ASSERT_TRUE(mHost.RunUntil([this]() { return !mCard->HoldsExclusiveAccess(); }));
    EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SlowConsoleBackupTest, ::testing::ValuesIn(kSpeeds),
                         [](const ::testing::TestParamInfo<stSpeed>& inInfo) {
                             return std::string(inInfo.param.mName);
                         });

} // namespace
} // namespace NKDATest
