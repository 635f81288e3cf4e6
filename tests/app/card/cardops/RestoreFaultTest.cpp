// A restore against a console that loses, damages, delays or refuses its
// replies, stops answering, has a full card, or is cancelled at each stage.
// Every run ends complete or with its message, and the card keeps every
// project the restore did not replace.

#include "CaseName.h"
#include "RestoreFixture.h"

#include <mutex>

namespace NKDATest {
namespace {

const char* const kTimedOut = "Aborted restore: timed out.";
const char* const kCanceled = "Canceled Project Backup";
// Ended after Over's delete was asked for: the message says what became of
// it and where it still is.
const char* const kTimedOutOverGone =
    "Aborted restore: timed out.\n\"Over\" was deleted from the mixer; Over.kob still holds it.";
const char* const kTimedOutOverMaybeGone =
    "Aborted restore: timed out.\n\"Over\" may have been deleted from the mixer; Over.kob still holds it.";
const char* const kCanceledOverGone =
    "Canceled Project Backup\n\"Over\" was deleted from the mixer; Over.kob still holds it.";
const char* const kCanceledOverMaybeGone =
    "Canceled Project Backup\n\"Over\" may have been deleted from the mixer; Over.kob still holds it.";

enum tFault { kNone, kLost, kCorrupted, kLate, kRefused, kCancel, kSilent, kFullCard };
// Where a reply fault strikes, counted per letter from the restore's start.
enum tStage {
    kAnyStage,
    kAccessReply,   // 'S' to the exclusive access
    kFirstSendAck,  // 'R' for New
    kNewData,       // 'S' to New's third data packet
    kNewEndOfFile,  // 'S' to New's end of file
    kNewAdded,      // 'A' 1 after New
    kDeleteReply,   // 'S' to the delete of Over
    kSecondSendAck, // 'R' for Over
    kOverData,      // 'S' to Over's second data packet
    kOverEndOfFile  // 'S' to Over's end of file
};
// What becomes of Over: kept as it was, replaced, gone, or any of these.
enum tOver { kOverOld, kOverNew, kOverGone, kOverAny };

struct stFaultCase {
    const char* mName;
    tFault mFault;
    tStage mStage;
    const char* mEnd;
    tOver mOver;
    uint8_t mCommand = 0; // refused: the request and its code
    uint8_t mCode = 0;
};

const stFaultCase kCases[] = {
    {"none", kNone, kAnyStage, kCompleted, kOverNew},
    {"lost access reply", kLost, kAccessReply, kTimedOut, kOverOld},
    {"lost file send ack", kLost, kFirstSendAck, kTimedOut, kOverOld},
    {"lost packet status", kLost, kNewData, kTimedOut, kOverOld},
    {"lost end-of-file status", kLost, kNewEndOfFile, kTimedOut, kOverOld},
    {"lost project-added notice", kLost, kNewAdded, kTimedOut, kOverOld},
    {"lost delete status", kLost, kDeleteReply, kTimedOutOverMaybeGone, kOverGone},
    {"lost second file send ack", kLost, kSecondSendAck, kTimedOutOverGone, kOverGone},
    {"lost last end-of-file status", kLost, kOverEndOfFile, kTimedOutOverGone, kOverGone},
    {"corrupted access reply", kCorrupted, kAccessReply, kTimedOut, kOverOld},
    {"corrupted file send ack", kCorrupted, kFirstSendAck, kTimedOut, kOverOld},
    {"corrupted packet status", kCorrupted, kNewData, kTimedOut, kOverOld},
    {"corrupted end-of-file status", kCorrupted, kNewEndOfFile, kTimedOut, kOverOld},
    {"corrupted delete status", kCorrupted, kDeleteReply, kTimedOutOverMaybeGone, kOverGone},
    {"corrupted last end-of-file status", kCorrupted, kOverEndOfFile, kTimedOutOverGone, kOverGone},
    {"late access reply", kLate, kAccessReply, kTimedOut, kOverOld},
    {"late packet status", kLate, kNewData, kTimedOut, kOverOld},
    {"late end-of-file status", kLate, kNewEndOfFile, kTimedOut, kOverOld},
    {"late project-added notice", kLate, kNewAdded, kTimedOut, kOverOld},
    {"late delete status", kLate, kDeleteReply, kTimedOutOverMaybeGone, kOverGone},
    {"late last end-of-file status", kLate, kOverEndOfFile, kTimedOutOverGone, kOverGone},
    {"packet refused", kRefused, kAnyStage, "Restore error: General error", kOverOld, 0x54, 7},
    {"packet to be sent again", kRefused, kAnyStage, kCompleted, kOverNew, 0x54, 1},
    {"packet with an unknown code", kRefused, kAnyStage, "Unknown error occured.", kOverOld, 0x54, 40},
    {"packet: game over", kRefused, kAnyStage, "Restore error: Game over!!", kOverOld, 0x54, 127},
    {"end of file refused", kRefused, kAnyStage, "Restore error: Failed", kOverOld, 0x55, 12},
    {"delete refused", kRefused, kAnyStage, "Failed to delete project in mixer", kOverOld, 0x16, 12},
    {"delete of an unknown project", kRefused, kAnyStage, "Can not delete project in mixer", kOverOld, 0x16, 3},
    {"cancel while access is refused", kCancel, kAnyStage, kCanceled, kOverOld, 0x14, 2},
    {"cancel waiting for access", kCancel, kAccessReply, kCanceled, kOverOld},
    {"cancel waiting for the file send ack", kCancel, kFirstSendAck, kCanceled, kOverOld},
    {"cancel while sending", kCancel, kNewData, kCanceled, kOverOld},
    {"cancel waiting for the end of file", kCancel, kNewEndOfFile, kCanceled, kOverOld},
    {"cancel waiting for the project-added notice", kCancel, kNewAdded, kCanceled, kOverOld},
    {"cancel while deleting", kCancel, kDeleteReply, kCanceledOverMaybeGone, kOverGone},
    // (At the last end of file the bar stands at 100 %, where Cancel only
    // hides the window: the deadline ends that wait.)
    {"cancel while sending the second", kCancel, kOverData, kCanceledOverGone, kOverGone},
    {"silent console", kSilent, kAnyStage, kTimedOut, kOverOld},
    {"full card", kFullCard, kAnyStage, "Restore error: Media full!", kOverOld},
};

void PrintTo(const stFaultCase& inCase, std::ostream* outStream)
{
    *outStream << inCase.mName;
}

class RestoreFaultTest : public CRestoreFixture, public ::testing::WithParamInterface<stFaultCase>
{
};

TEST_P(RestoreFaultTest, EndsCompleteOrWithItsMessageAndKeepsWhatItDidNotReplace)
{
    const stFaultCase& c = GetParam();
    CSimulatedCardModel card;
    card.mProjects.push_back(SmallProject("Keep", 10));
    card.mProjects.push_back(SmallProject("Over", 20));
    card.mCurrentProject = "Keep";
    if (c.mFault == kFullCard)
        card.mFreeSize = 2000;
    Start(card);

    const stCardProject newProject = SmallProject("New", 30, 2500);
    const stCardProject newOver = SmallProject("Over", 40, 1500);
    const tBytes newArchive = ArchiveOf(newProject);
    const QStringList paths = {WriteArchive("New.kob", newArchive), WriteArchive("Over.kob", ArchiveOf(newOver))};
    const int newPieces = static_cast<int>((newArchive.size() + 255) / 256);
    const int overPieces = static_cast<int>((ArchiveOf(newOver).size() + 255) / 256);

    uint8_t letter = 0;
    int nth = 0;
    switch (c.mStage) {
    case kAccessReply:
        letter = 'S';
        nth = 1;
        break;
    case kFirstSendAck:
        letter = 'R';
        nth = 1;
        break;
    case kNewData:
        letter = 'S';
        nth = 4;
        break;
    case kNewEndOfFile:
        letter = 'S';
        nth = 2 + newPieces;
        break;
    case kNewAdded:
        letter = 'A';
        nth = 1;
        break;
    case kDeleteReply:
        letter = 'S';
        nth = 3 + newPieces;
        break;
    case kSecondSendAck:
        letter = 'R';
        nth = 2;
        break;
    case kOverData:
        letter = 'S';
        nth = 5 + newPieces;
        break;
    case kOverEndOfFile:
        letter = 'S';
        nth = 4 + newPieces + overPieces;
        break;
    case kAnyStage:
        break;
    }

    std::mutex heldLock;
    tBytes held;
    if (letter != 0) {
        FaultReply(letter, nth, [&c, &held, &heldLock](tBytes& ioReply) {
            if (c.mFault == kCorrupted) {
                ioReply[ioReply.size() - 2] ^= 0x01;
                return;
            }
            if (c.mFault == kLate) {
                std::lock_guard<std::mutex> guard(heldLock);
                held = ioReply;
            }
            ioReply.clear();
        });
    }
    if (c.mCommand != 0)
        mCard->FailRequests(c.mCommand, c.mCode, 1);
    if (c.mFault == kSilent)
        mConsole->DropReplies(-1);

    ASSERT_TRUE(StartRestore(paths));
    if (c.mFault == kCancel) {
        // Stuck at the stage: the user gives up.
        ASSERT_TRUE(mHost.Settle());
        ASSERT_EQ(kProjMgrStatus_Restore, Manager().GetStatus(mToken));
        mRestoreWindow->cancelPressed();
        ASSERT_TRUE(WaitUntil([&] { return Manager().GetStatus(mToken) != kProjMgrStatus_Restore; }, 10000));
    }
    ASSERT_TRUE(FinishRestore());
    if (c.mFault == kLate) {
        std::lock_guard<std::mutex> guard(heldLock);
        ASSERT_FALSE(held.empty());
        mConsole->Send(held);
    }
    mConsole->SetReplyFilter(nullptr);
    mConsole->DropReplies(0);
    ASSERT_TRUE(mHost.Settle());
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(c.mEnd, mProgress.LastText());
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(mToken));
    EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    EXPECT_EQ((QStringList{"New.kob", "Over.kob"}), FolderContents());

    // The card: Keep as it was; New whole or not there; Over as the case
    // says. Only Over (agreed to) and New (unfinished) are ever deleted.
    const CSimulatedCardModel after = mCard->GetModel();
    EXPECT_TRUE(SameProject(card.mProjects[0], after.FindProject("Keep")));
    EXPECT_LE(after.mProjects.size(), 3u);
    if (after.FindProject("New") != nullptr) {
        EXPECT_TRUE(SameProject(newProject, after.FindProject("New")));
    }
    for (const std::string& name : DeleteRequests())
        EXPECT_TRUE(name == "Over" || name == "New") << name;
    const stCardProject* over = after.FindProject("Over");
    switch (c.mOver) {
    case kOverOld:
        EXPECT_TRUE(SameProject(card.mProjects[1], over));
        break;
    case kOverNew:
        EXPECT_TRUE(SameProject(newOver, over));
        break;
    case kOverGone:
        EXPECT_EQ(nullptr, over);
        break;
    case kOverAny:
        break;
    }
    if (std::string(c.mEnd) == kCompleted) {
        EXPECT_TRUE(SameProject(newProject, after.FindProject("New")));
    }
    // Cut short while New's transfer ran: New is not left half-way.
    if (c.mStage == kNewData || c.mStage == kFirstSendAck || c.mStage == kAccessReply) {
        EXPECT_EQ(nullptr, after.FindProject("New"));
    }

    // The list read again shows the card as it is.
    ASSERT_TRUE(Scan());
    QStringList names;
    for (const stCardProject& project : after.mProjects)
        names << QString::fromStdString(project.mName);
    EXPECT_EQ(names, ListedNames());
}

INSTANTIATE_TEST_SUITE_P(Faults, RestoreFaultTest, ::testing::ValuesIn(kCases), CaseName<stFaultCase>);

} // namespace
} // namespace NKDATest
