// Backups against consoles that answer in ways the protocol allows but the
// happy path never shows: wrapped listings, their own packet numbering,
// members that do not match their headers, replies that arrive unasked.
#include "BackupFixture.h"

#include "KXCommunicator.h"
#include "MIDIUtils.h"
#include "TestFrames.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace NKDATest {
namespace {

const char* const kCompleted = "Backup Project completed.";
const char* const kCommunicationsError = "Communications error.  Check connection with mixer.";
const char* const kCanceled = "Canceled Project Backup";

// Replies: F0 7D dev 21 00 letter token counter/packet ...
constexpr size_t kLetter = 5;
constexpr size_t kToken = 6;
constexpr size_t kNumber = 7;
constexpr size_t kText = 8;
// 'T': the packed data length (5 bytes) and the 7-bit data from here.
constexpr size_t kPackedLength = 8;
constexpr size_t kPackedData = 13;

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

bool IsReply(const tBytes& inFrame, char inLetter)
{
    return inFrame.size() > kText && inFrame[kLetter] == static_cast<uint8_t>(inLetter);
}

// A storage reply as the console frames it, its checksum set.
tBytes Reply(char inLetter, const tBytes& inBody)
{
    return StorageFrame(static_cast<uint8_t>(inLetter), inBody);
}

// The text of a listing fragment ('P'), edited in place.
void EditFragmentText(tBytes& ioFrame, const std::function<void(std::string&)>& inEdit)
{
    std::string text(ioFrame.begin() + kText, ioFrame.end() - 2);
    inEdit(text);
    // The body: what stands before the text, then the text.
    tBytes body(kText - kLetter - 1 + text.size());
    std::copy(ioFrame.begin() + kLetter + 1, ioFrame.begin() + kText, body.begin());
    std::copy(text.begin(), text.end(), body.begin() + (kText - kLetter - 1));
    ioFrame = StorageFrame(ioFrame[kLetter], body, ioFrame[2], ioFrame[4]);
}

// The member bytes a data packet ('T') carries, edited in place and packed
// again with their new length.
void EditPacketData(tBytes& ioFrame, const std::function<void(tBytes&)>& inEdit)
{
    const int packed = static_cast<int>(CMIDIUtils::UnpackUint32(ioFrame.data() + kPackedLength));
    tBytes data(static_cast<size_t>(CMIDIUtils::BytesNeededToUnpack7BitData(packed)));
    data.resize(static_cast<size_t>(CMIDIUtils::Convert7BitTo8Bit(ioFrame.data() + kPackedData, data.data(), packed)));
    inEdit(data);
    tBytes repacked(static_cast<size_t>(CMIDIUtils::BytesNeededToPack8BitData(static_cast<int>(data.size()))));
    repacked.resize(static_cast<size_t>(
        CMIDIUtils::Convert8BitTo7Bit(data.data(), repacked.data(), static_cast<int>(data.size()))));
    tBytes frame(ioFrame.begin(), ioFrame.begin() + kPackedLength);
    uint8_t length[5];
    CMIDIUtils::PackUint32(static_cast<uint32_t>(repacked.size()), length);
    frame.insert(frame.end(), length, length + 5);
    frame.insert(frame.end(), repacked.begin(), repacked.end());
    frame.push_back(0);
    frame.push_back(0xF7);
    CSimulatedConsole::SetChecksum(frame);
    ioFrame = frame;
}

class BackupRobustnessTest : public CBackupFixture
{
protected:
    std::vector<stCardRequest> Requests(uint8_t inCommand) const
    {
        std::vector<stCardRequest> found;
        for (const stCardRequest& request : mCard->GetLog()) {
            if (request.mCommand == inCommand)
                found.push_back(request);
        }
        return found;
    }

    bool Sent(int inCode, const std::string& inText) const
    {
        for (const stCardRequest& request : Requests(0x53)) {
            if (request.mValue == inCode && request.mText == inText)
                return true;
        }
        return false;
    }

    // An error end: its message, the older archive kept, nothing else left
    // in the folder, the console idle and its card released.
    void ExpectErrorEnd(const QString& inMessage, const tBytes& inOlder)
    {
        EXPECT_EQ(ProgressText(), inMessage);
        EXPECT_TRUE(ReadFile(ArchivePath("Song")) == inOlder);
        EXPECT_EQ(FolderContents(), QStringList{QStringLiteral("Song.kob")});
        EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
        mConsole->SetReplyFilter(nullptr);
        ASSERT_TRUE(mHost.Settle());
        EXPECT_FALSE(mCard->HoldsExclusiveAccess());
    }

    tBytes KeepOlderArchive()
    {
        WriteFile(ArchivePath("Song"), "the only copy");
        return ReadFile(ArchivePath("Song"));
    }
};

TEST_F(BackupRobustnessTest, ListingsWithADeclarationCommentsOrATrailingNodeAreRead)
{
    Start(SmallCard());
    // Each listing starts with a declaration and a comment and ends with a
    // comment after its close.
    mCard->SetFragmentSize(4000);
    mConsole->SetReplyFilter([](tBytes& ioFrame) {
        if (!IsReply(ioFrame, 'P'))
            return;
        EditFragmentText(ioFrame, [](std::string& ioText) {
            ioText = "<?xml version=\"1.0\"?>\n<!-- card -->" + ioText + "<!-- end -->";
        });
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}, 20000));
    EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
    EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
    // One request per folder: none was taken as cut short.
    EXPECT_EQ(Requests(0x10).size(), 3u);
}

TEST_F(BackupRobustnessTest, AnIncompleteListingIsAskedAgainAtItsDeadlineAndTheFifthEndsTheBackup)
{
    Start(SmallCard());
    mCard->SetFragmentSize(4000);
    const tBytes older = KeepOlderArchive();
    // The project's listing never closes its element.
    mConsole->SetReplyFilter([](tBytes& ioFrame) {
        if (!IsReply(ioFrame, 'P'))
            return;
        EditFragmentText(ioFrame, [](std::string& ioText) {
            const size_t at = ioText.find("</dirlist>");
            if (at != std::string::npos)
                ioText.erase(at);
        });
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}, 30000));
    ExpectErrorEnd(QString::fromLatin1(kCommunicationsError), older);
    // The first request and four resends, each after a deadline.
    EXPECT_EQ(Requests(0x10).size(), 5u);
    for (const stCardRequest& request : Requests(0x10))
        EXPECT_EQ(request.mText, mCard->CardPath("Song"));
}

TEST_F(BackupRobustnessTest, AnErrorEndAtAFullBarLeavesTheConsoleIdleForTheNextBackup)
{
    CSimulatedCardModel card;
    card.AddProject("Song").AddFile("Song.prj", CSimulatedCardModel::PatternBytes(700, 1));
    Start(card);
    const tBytes older = KeepOlderArchive();
    // Every byte has come when the console reports an error in place of the
    // last file's end.
    auto ends = std::make_shared<int>(0);
    mConsole->SetReplyFilter([ends](tBytes& ioFrame) {
        if (IsReply(ioFrame, 'U') && ++*ends == 2)
            ioFrame = Reply('S', {ioFrame[kToken], 0, 7});
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    EXPECT_EQ(ProgressValue(), 100);
    ExpectErrorEnd(QStringLiteral("Backup error: General error"), older);

    // The user's OK at 100 % requests no abort; the next backup runs.
    Progress()->cancelPressed();
    mMessages.clear();
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    EXPECT_TRUE(mMessages.isEmpty()) << mMessages.join(QStringLiteral("|")).toStdString();
    EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
    EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
}

TEST_F(BackupRobustnessTest, AStrayCurrentProjectReplyDoesNotEndTheBackup)
{
    Start(SmallCard());
    mCard->SetPacketDataSize(100);
    const std::string current = Manager().GetCurrentProjectName(mToken);
    // The third data packet is lost and a current-project reply comes in
    // its place; the packet is asked for again.
    auto packets = std::make_shared<int>(0);
    mConsole->SetReplyFilter([packets](tBytes& ioFrame) {
        if (IsReply(ioFrame, 'T') && ++*packets == 3)
            ioFrame = Reply('E', {'O', 't', 'h', 'e', 'r', 0});
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
    EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
    EXPECT_EQ(Manager().GetCurrentProjectName(mToken), current);
    EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
}

TEST_F(BackupRobustnessTest, PacketsOfAConsoleThatNumbersThemAllAlikeAreAllWritten)
{
    Start(SmallCard());
    mCard->SetPacketDataSize(100);
    // No deadline: a resend would be this console's packet 0 again, which
    // is the one case where a repeat is dropped.
    mHost.GetQueue().EnablePolling(0);
    // The host sees every data packet numbered 0; its acknowledgements are
    // turned back into the numbers the card keeps.
    auto last = std::make_shared<std::atomic<int>>(0);
    mConsole->SetReplyFilter([last](tBytes& ioFrame) {
        if (!IsReply(ioFrame, 'T'))
            return;
        last->store(ioFrame[kNumber]);
        ioFrame[kNumber] = 0;
        CSimulatedConsole::SetChecksum(ioFrame);
    });
    const tBytes ackKey = CSimulatedConsole::StorageKey(0x53);
    const CSimulatedConsole::tHandler acknowledge = mConsole->GetHandler(ackKey);
    ASSERT_TRUE(static_cast<bool>(acknowledge));
    mConsole->SetHandler(ackKey, [acknowledge, last](CSimulatedConsole& ioConsole, const tBytes& inRequest) {
        tBytes request = inRequest;
        // F0 7D dev 21 00 53 token packet code ...
        if (request.size() > 9 && request[7] == 0 && request[8] == 0) {
            request[7] = static_cast<uint8_t>(last->load());
            CSimulatedConsole::SetChecksum(request);
        }
        acknowledge(ioConsole, request);
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    EXPECT_EQ(ProgressText(), QString::fromLatin1(kCompleted));
    EXPECT_TRUE(ReadFile(ArchivePath("Song")) == mCard->BuildArchive("Song"));
}

TEST_F(BackupRobustnessTest, AFileNoRequestCanCarryEndsTheBackupAtOnceNamingIt)
{
    Start(SmallCard());
    mCard->SetFragmentSize(4000);
    const tBytes older = KeepOlderArchive();
    // The console lists a name with a NUL in it.
    mConsole->SetReplyFilter([](tBytes& ioFrame) {
        if (!IsReply(ioFrame, 'P'))
            return;
        EditFragmentText(ioFrame, [](std::string& ioText) {
            const size_t at = ioText.find("memo.txt");
            if (at != std::string::npos)
                ioText[at + 2] = '\0';
        });
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    ExpectErrorEnd(QString::fromStdString("Backup error: can not ask for \"" + mCard->CardPath("Song") +
                                          "/me?o.txt\": its name holds characters that can not be sent to the "
                                          "mixer."),
                   older);
}

struct stMemberFault {
    const char* mName;
    // The size the member's header names in place of 2500 (octal 4704).
    const char* mOctalSize;
    const char* mEnd;
};

std::ostream& operator<<(std::ostream& ioStream, const stMemberFault& inFault)
{
    return ioStream << inFault.mName;
}

class MemberSizeTest : public BackupRobustnessTest, public ::testing::WithParamInterface<stMemberFault>
{
};

TEST_P(MemberSizeTest, AMemberThatDoesNotMatchItsHeaderEndsTheBackup)
{
    Start(SmallCard());
    mCard->SetPacketDataSize(448);
    const tBytes older = KeepOlderArchive();
    // The header of "Take 1.wav" (the first packet of its member) names
    // another size, so that the data that follow are too short or too long.
    const std::string size = GetParam().mOctalSize;
    mConsole->SetReplyFilter([size](tBytes& ioFrame) {
        if (!IsReply(ioFrame, 'T') || ioFrame[kNumber] != 0)
            return;
        EditPacketData(ioFrame, [&size](tBytes& ioData) {
            const std::string name(ioData.begin(), ioData.begin() + 100);
            if (name.find("Take 1.wav") == std::string::npos)
                return;
            std::fill(ioData.begin() + 124, ioData.begin() + 134, ' ');
            std::copy(size.begin(), size.end(), ioData.begin() + 134 - size.size());
        });
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    ExpectErrorEnd(QString::fromStdString("Backup error: \"" + mCard->CardPath("Song", "Audio/Take 1.wav") +
                                          "\" arrived " + GetParam().mEnd + " than its header says."),
                   older);
}

const stMemberFault kMemberFaults[] = {
    {"Short", "4705", "shorter"},
    {"Long", "4703", "longer"},
    {"FarTooShort", "77777", "shorter"},
    {"Empty", "0", "longer"},
};

INSTANTIATE_TEST_SUITE_P(Members, MemberSizeTest, ::testing::ValuesIn(kMemberFaults),
                         [](const ::testing::TestParamInfo<stMemberFault>& inInfo) {
                             return std::string(inInfo.param.mName);
                         });

TEST_F(BackupRobustnessTest, AListedPathLongerThanARequestCanCarryEndsTheBackup)
{
    Start(SmallCard());
    mCard->SetFragmentSize(4000);
    const tBytes older = KeepOlderArchive();
    mConsole->SetReplyFilter([](tBytes& ioFrame) {
        if (!IsReply(ioFrame, 'P'))
            return;
        EditFragmentText(ioFrame, [](std::string& ioText) {
            const size_t at = ioText.find("memo.txt");
            if (at != std::string::npos)
                ioText.insert(at, std::string(300, 'm'));
        });
    });
    ASSERT_TRUE(Backup({QStringLiteral("Song")}));
    ExpectErrorEnd(QStringLiteral("Backup error: the mixer's listing of Song can not be read: a path on the card "
                                  "is longer than 255 bytes."),
                   older);
    EXPECT_TRUE(Requests(0x11).empty());
}

TEST_F(BackupRobustnessTest, QuittingDuringATransferEndsItAsCancelDoes)
{
    Start(SmallCard());
    mCard->SetPacketDataSize(100);
    const tBytes older = KeepOlderArchive();
    // No deadline can end the backup while the test holds the fourth
    // packet back.
    mHost.GetQueue().EnablePolling(0);
    auto packets = std::make_shared<std::atomic<int>>(0);
    mConsole->SetReplyFilter([packets](tBytes& ioFrame) {
        if (IsReply(ioFrame, 'T') && ++*packets > 3)
            ioFrame.clear();
    });
    const int before = mEvents.Count(QStringLiteral("Backupdone"));
    Manager().BackupProjects(mToken, {QStringLiteral("Song")}, Folder());
    ASSERT_TRUE(WaitUntil([this]() { return Requests(0x53).size() >= 3; }, 20000));
    ASSERT_TRUE(mHost.DrainQueue());
    EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Backup);

    Manager().CancelAllTransfers();
    EXPECT_EQ(Manager().GetStatus(mToken), kProjMgrStatus_Idle);
    ASSERT_TRUE(WaitUntil([this, before]() { return mEvents.Count(QStringLiteral("Backupdone")) > before; }, 5000));
    ExpectErrorEnd(QString::fromLatin1(kCanceled), older);
    EXPECT_TRUE(Sent(11, "Abort"));
    EXPECT_EQ(mEvents.Count(QStringLiteral("RestartMTCInput")), 1);
}

} // namespace
} // namespace NKDATest
