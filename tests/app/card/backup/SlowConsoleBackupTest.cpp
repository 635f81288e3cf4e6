#include "BackupFixture.h"
#include "SlowConsoleRun.h"

#include <sstream>

namespace NKDATest {
namespace {

const char* const kCommunicationsError = "Communications error.  Check connection with mixer.";
const char* const kCompleted = "Backup Project completed.";

// The packet deadline while files arrive; five missed in a row end the
// backup.
const int kPacketDeadlineMs = 100;
const int kMissesToEnd = 5;

// How slow the console is.
struct stSpeed {
    int mLatencyMs;
    // One reply at a time: each reply, resends for NAKs included, waits
    // for the one before it, so that every NAK sent delays every packet
    // behind it. Else each reply is delayed on its own.
    bool mOneAtATime;
    // Slow from the backup's start (exclusive access, listing), or only
    // from the first data packet on (that one too).
    bool mFromTheStart;
};

std::string SpeedName(const stSpeed& inSpeed)
{
    std::ostringstream name;
    name << (inSpeed.mOneAtATime ? "OneAtATime" : "EachDelayed") << inSpeed.mLatencyMs << "ms"
         << (inSpeed.mFromTheStart ? "FromTheStart" : "FromTheFirstPacket");
    return name.str();
}

std::ostream& operator<<(std::ostream& ioStream, const stSpeed& inSpeed)
{
    return ioStream << SpeedName(inSpeed);
}

std::vector<stSpeed> AllSpeeds()
{
    std::vector<stSpeed> speeds;
    for (bool fromTheStart : {false, true}) {
        for (bool oneAtATime : {true, false}) {
            for (int latency : {110, 130, 200, 300, 400, 450, 600, 1000})
                speeds.push_back(stSpeed{latency, oneAtATime, fromTheStart});
        }
    }
    return speeds;
}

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

    int BackupsDone() const { return mEvents.Count(QStringLiteral("Backupdone")); }
};

// A slow console either completes the backup, byte for byte, or ends it with
// the communications error and the older archive kept, within a bound: each
// reply a prompt console sends may cost two of the slow console's replies (a
// resend asked for and the packet) and a deadline more, and the error comes
// within five deadlines of 500 ms of the last reply that brought new data.
TEST_P(SlowConsoleBackupTest, CompletesOrEndsWithTheCommunicationsErrorInBoundedTime)
{
    const stSpeed& speed = GetParam();
    Start(SmallCard());
    mCard->SetPacketDataSize(448);

    // What a prompt console sends for this backup.
    const int firstDone = BackupsDone();
    Manager().BackupProjects(mToken, {QStringLiteral("Song")}, Folder());
    ASSERT_TRUE(mHost.RunUntil([this, firstDone]() { return BackupsDone() > firstDone; }));
    ASSERT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
    ASSERT_TRUE(mHost.Settle());
    const uint64_t promptReplies = mConsole->GetReplies().size();
    ASSERT_TRUE(mHost.RunUntil([this]() { return !mCard->HoldsExclusiveAccess(); }));
    mConsole->ClearLog();

    WriteFile(ArchivePath("Song"), "the only copy");
    const tBytes older = ReadFile(ArchivePath("Song"));
    mHost.StopTicks();
    if (speed.mFromTheStart) {
        mConsole->SetVirtualLatency(speed.mLatencyMs, speed.mOneAtATime);
    } else {
        CSimulatedConsole* console = mConsole;
        const stSpeed slow = speed;
        mConsole->SetReplyFilter([console, slow](tBytes& ioFrame) {
            if (ioFrame.size() > 5 && ioFrame[5] == 'T')
                console->SetVirtualLatency(slow.mLatencyMs, slow.mOneAtATime);
        });
    }

    const uint64_t bound = promptReplies * 2 * static_cast<uint64_t>(speed.mLatencyMs + kPacketDeadlineMs) +
                           static_cast<uint64_t>(kMissesToEnd * 500);
    const int before = BackupsDone();
    Manager().BackupProjects(mToken, {QStringLiteral("Song")}, Folder());
    CSlowConsoleRun run(mHost, *mConsole, mToken);
    const uint64_t started = run.Now();
    // Run on to the bound and no further: a backup that never ends fails here.
    ASSERT_TRUE(run.RunUntil([&]() { return BackupsDone() > before || run.Now() - started > bound; }, 20000));
    ASSERT_GT(BackupsDone(), before) << "still running after " << run.Now() - started << " ms, bound " << bound
                                     << " ms, at " << ProgressText().toStdString();
    // The console was slow enough for the deadline to pass.
    EXPECT_GT(run.DeadlinesPassed(), 0);

    // A console that delays each reply on its own by less than five
    // deadlines brings new data before the fifth miss: it completes. One
    // that answers one message at a time falls behind the resends its
    // misses ask for, and may end either way.
    const bool mustComplete = !speed.mOneAtATime && speed.mLatencyMs < kMissesToEnd * kPacketDeadlineMs;
    const bool completed = ProgressText() == QString::fromLatin1(kCompleted);
    EXPECT_TRUE(completed || !mustComplete) << ProgressText().toStdString();
    if (completed) {
        EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
    } else {
        EXPECT_EQ(ProgressText(), QString::fromLatin1(kCommunicationsError));
        EXPECT_TRUE(ReadFile(ArchivePath("Song")) == older);
    }
    EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("Song.kob")});
    mConsole->SetReplyFilter(nullptr);
    mConsole->SetVirtualLatency(0, false);
    ASSERT_TRUE(mHost.RunUntil([this]() { return !mCard->HoldsExclusiveAccess(); }));
    EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SlowConsoleBackupTest, ::testing::ValuesIn(AllSpeeds()),
                         [](const ::testing::TestParamInfo<stSpeed>& inInfo) { return SpeedName(inInfo.param); });

} // namespace
} // namespace NKDATest
