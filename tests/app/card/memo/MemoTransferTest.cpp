// The project manager's memo transfers against a simulated card: a card
// file read into a local file, a local file written over a card file.
#include "MemoFixture.h"

#include "KOBHeader.h"
#include "MIDIUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using namespace NKDATest;

const char* const kProject = "Song";

std::string MemoText(size_t inLength)
{
    std::string text;
    for (size_t i = 0; i < inLength; ++i)
        text += static_cast<char>(i % 60 == 59 ? '\n' : 'a' + static_cast<int>(i % 26));
    return text;
}

CSimulatedCardModel CardWithMemo(size_t inLength, bool inMemo = true)
{
    CSimulatedCardModel card;
    stCardProject& project = card.AddProject(kProject);
    project.AddFile("Song.prj", CSimulatedCardModel::PatternBytes(40, 1));
    if (inMemo)
        project.AddTextFile("memo.txt", MemoText(inLength));
    card.mCurrentProject = kProject;
    return card;
}

class MemoTransferTest : public CMemoFixture
{
protected:
    QString CardPath() const { return QString::fromStdString(mCards[0]->CardPath(kProject, "memo.txt")); }
    QString Local() const { return mDir.filePath(QStringLiteral("memo.txt")); }

    // The packet numbers and codes of the host's 0x53 messages.
    std::vector<std::pair<int, int>> Acks() const
    {
        std::vector<std::pair<int, int>> acks;
        for (const stCardRequest& request : Requests(0, 0x53))
            acks.push_back({request.mPacket, request.mValue});
        return acks;
    }
    std::vector<int> DataPackets() const
    {
        std::vector<int> numbers;
        for (const stCardRequest& request : Requests(0, 0x54))
            numbers.push_back(request.mPacket);
        return numbers;
    }

    // Writes inBytes as the local file and sends it; the transfer's error.
    bool Send(const QByteArray& inBytes, int* outId = nullptr)
    {
        EXPECT_TRUE(WriteAll(Local(), inBytes));
        const int id = Manager().SendFileToMixer(Token(), CardPath(), Local());
        EXPECT_GE(id, 0);
        if (outId != nullptr)
            *outId = id;
        return WaitFinished(id);
    }
};

// The console sends the member (header block, then the memo unpadded) in
// packets of 256 bytes; every packet is acknowledged with its number.
TEST_F(MemoTransferTest, ReadsMemosOfEachLength)
{
    struct stCase {
        size_t mLength;
        int mPackets; // data packets before the end of file
    };
    const stCase cases[] = {{0, 2}, {255, 3}, {256, 3}, {257, 4}, {511, 4}};
    StartWith(CardWithMemo(0));
    int lastId = -1;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mLength);
        mCards[0]->EditModel([&](CSimulatedCardModel& card) {
            card.FindProject(kProject)->AddTextFile("memo.txt", MemoText(c.mLength));
        });
        mCards[0]->ClearLog();
        const int id = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
        ASSERT_GE(id, 0);
        if (lastId >= 0) {
            EXPECT_EQ(lastId + 1, id) << "one transfer after the other: ids differ by one";
        }
        lastId = id;
        EXPECT_FALSE(WaitFinished(id));
        EXPECT_EQ(Bytes(mCards[0]->BuildMember(kProject, "memo.txt")), ReadAll(Local()));
        ASSERT_TRUE(mHost.Settle());
        std::vector<std::pair<int, int>> expected;
        for (int packet = 0; packet <= c.mPackets; ++packet)
            expected.push_back({packet, 0});
        EXPECT_EQ(expected, Acks()) << "each data packet and the end of file, acknowledged";
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
        EXPECT_EQ(CProjectMemoTransfer::kResult_Done, Manager().GetMemoTransferResult(Token(), id));
    }
}

// A longer file left from before is emptied, not overwritten from the start.
TEST_F(MemoTransferTest, ReadReplacesAnOlderLongerFile)
{
    StartWith(CardWithMemo(20));
    ASSERT_TRUE(WriteAll(Local(), QByteArray(3000, 'x')));
    const int id = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
    EXPECT_FALSE(WaitFinished(id));
    EXPECT_EQ(Bytes(mCards[0]->BuildMember(kProject, "memo.txt")), ReadAll(Local()));
}

TEST_F(MemoTransferTest, MissingMemoEndsWithErrorAndNotFound)
{
    StartWith(CardWithMemo(0, false));
    const int id = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
    EXPECT_TRUE(WaitFinished(id));
    EXPECT_EQ(CProjectMemoTransfer::kResult_NotFound, Manager().GetMemoTransferResult(Token(), id));
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
}

// Any other error code to the file request ends the read with that code.
TEST_F(MemoTransferTest, ErrorCodeEndsTheRead)
{
    StartWith(CardWithMemo(100));
    mCards[0]->FailRequests(0x11, 7);
    const int id = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
    EXPECT_TRUE(WaitFinished(id));
    int code = -1;
    EXPECT_EQ(CProjectMemoTransfer::kResult_ConsoleError, Manager().GetMemoTransferResult(Token(), id, &code));
    EXPECT_EQ(7, code);
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
}

// A local file that cannot be written answers code 5 and ends the read
// with an error instead of a truncated memo reported as read.
TEST_F(MemoTransferTest, UnwritableLocalFileEndsTheRead)
{
    StartWith(CardWithMemo(100));
    const int id = Manager().RequestFileFromMixer(Token(), CardPath(), mDir.filePath(QStringLiteral("none/memo.txt")));
    EXPECT_TRUE(WaitFinished(id));
    EXPECT_EQ(CProjectMemoTransfer::kResult_LocalFile, Manager().GetMemoTransferResult(Token(), id));
    ASSERT_TRUE(mHost.Settle());
    ASSERT_FALSE(Requests(0, 0x53).empty());
    EXPECT_EQ(5, Requests(0, 0x53).front().mValue);
    EXPECT_EQ("Can't write data", Requests(0, 0x53).front().mText);
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
}

// Packet numbers are echoed, never used to drop data: a console that numbers
// every packet alike has each one stored. The file must end as big as its
// header says; a file cut short, or grown by a packet that came twice
// unasked, ends the read with an error instead of a memo that would then
// replace the card's.
TEST_F(MemoTransferTest, ReadIsDoneOnlyWithTheSizeTheHeaderGives)
{
    struct stCase {
        const char* mName;
        std::function<void(CSimulatedConsole&, CSimulatedCard&)> mFault;
        CProjectMemoTransfer::tResult mResult;
    };
    const stCase cases[] = {
        {"PacketsNumberedAlike", [](CSimulatedConsole&, CSimulatedCard& k) { k.SetPacketsNumberedAlike(true); },
         CProjectMemoTransfer::kResult_Done},
        {"EveryPacketTwice", [](CSimulatedConsole& c, CSimulatedCard&) { c.DuplicateReplies(-1); },
         CProjectMemoTransfer::kResult_SizeMismatch},
        {"EndsAfterThreePackets",
         [](CSimulatedConsole& c, CSimulatedCard&) {
             // The fourth data packet becomes the end of file.
             auto seen = std::make_shared<int>(0);
             c.SetReplyFilter([seen](tBytes& ioReply) {
                 if (ioReply.size() > 15 && ioReply[5] == 0x54 && ++*seen == 4) {
                     ioReply = tBytes(ioReply.begin(), ioReply.begin() + 8);
                     ioReply[5] = 0x55;
                     ioReply.push_back(0);
                     ioReply.push_back(0xF7);
                     CSimulatedConsole::SetChecksum(ioReply);
                 }
             });
         },
         CProjectMemoTransfer::kResult_SizeMismatch},
    };
    // 512 header bytes and 912 of memo: six packets of 256 bytes.
    StartWith(CardWithMemo(912));
    const QByteArray member = Bytes(mCards[0]->BuildMember(kProject, "memo.txt"));
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mName);
        c.mFault(*mConsoles[0], *mCards[0]);
        const int id = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
        ASSERT_GE(id, 0);
        EXPECT_EQ(c.mResult != CProjectMemoTransfer::kResult_Done, WaitFinished(id));
        EXPECT_EQ(c.mResult, Manager().GetMemoTransferResult(Token(), id));
        if (c.mResult == CProjectMemoTransfer::kResult_Done) {
            EXPECT_EQ(member, ReadAll(Local()));
        }
        ASSERT_TRUE(mHost.Settle());
        EXPECT_EQ(1u, FinishedCount(id));
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
        mConsoles[0]->DuplicateReplies(0);
        mConsoles[0]->SetReplyFilter(nullptr);
        mCards[0]->SetPacketsNumberedAlike(false);
    }
}

// Sizes of the local file and how they go out: 256 bytes are one packet of
// 293 packed bytes numbered 0, the end of file numbered 1; nothing at all is
// the end of file numbered 0; the 129th packet is numbered 0 again. These
// files are no archives, so the card refuses them at the end (code 9), and
// only code 0 counts as written.
TEST_F(MemoTransferTest, PacketsOfAWrite)
{
    struct stCase {
        int mSize;
        std::vector<int> mPackets;
        int mEndNumber;
    };
    std::vector<int> long129;
    for (int i = 0; i < 129; ++i)
        long129.push_back(i & 0x7F);
    const stCase cases[] = {{256, {0}, 1}, {0, {}, 0}, {257, {0, 1}, 2}, {129 * 256, long129, 1}};
    StartWith(CardWithMemo(10));
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mSize);
        mCards[0]->ClearLog();
        int id = -1;
        EXPECT_TRUE(Send(QByteArray(c.mSize, 'q'), &id));
        EXPECT_EQ(CProjectMemoTransfer::kResult_ConsoleError, Manager().GetMemoTransferResult(Token(), id));
        ASSERT_TRUE(mHost.Settle());
        const std::vector<int> commands = Commands(0);
        ASSERT_GE(commands.size(), 3u);
        EXPECT_EQ(0x13, commands[0]) << "the old memo is deleted first";
        EXPECT_EQ(0x12, commands[1]);
        EXPECT_EQ(c.mPackets, DataPackets());
        ASSERT_EQ(1u, Requests(0, 0x55).size());
        EXPECT_EQ(c.mEndNumber, Requests(0, 0x55)[0].mPacket);
        if (c.mSize == 256) {
            EXPECT_EQ(293u + 15u, Requests(0, 0x54)[0].mFrame.size());
        }
    }
}

// The memo file as the editor makes it replaces the card's memo; each
// length 0, 255, 256, 257 and 511 is stored exactly.
TEST_F(MemoTransferTest, WritesMemosOfEachLength)
{
    StartWith(CardWithMemo(5));
    for (size_t length : {0u, 255u, 256u, 257u, 511u}) {
        SCOPED_TRACE(length);
        const std::string text = MemoText(length);
        CKOBHeader header;
        header.WriteFilePath(CardPath().mid(1).toStdString());
        header.WriteFileSize(static_cast<unsigned>(length));
        header.WriteAttribute(0xA4);
        header.WriteMTime(1173103629);
        header.WriteCheckSum();
        QByteArray file(header.GetRawData(), 512);
        file += QByteArray::fromStdString(text);
        file.resize(static_cast<int>(512 + CKOBHeader::DataBlocks(length) * 512), '\0');
        int id = -1;
        EXPECT_FALSE(Send(file, &id));
        const CSimulatedCardModel card = mCards[0]->GetModel();
        const stCardItem* memo = card.FindProject(kProject)->Find("memo.txt");
        ASSERT_NE(nullptr, memo);
        EXPECT_EQ(text, std::string(memo->mData.begin(), memo->mData.end()));
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
    }
}

// Codes from the console while sending: 1 sends the packet again, 2 only
// waits longer, any other ends the write with that code.
TEST_F(MemoTransferTest, StatusCodesDuringTheWrite)
{
    StartWith(CardWithMemo(5));

    mCards[0]->FailRequests(0x54, 1, 1);
    EXPECT_TRUE(Send(QByteArray(300, 'r')));
    EXPECT_EQ((std::vector<int>{0, 0, 1}), DataPackets()) << "packet 0 sent again";

    mCards[0]->ClearLog();
    mCards[0]->FailRequests(0x54, 7, 1);
    int id = -1;
    EXPECT_TRUE(Send(QByteArray(300, 'r'), &id));
    int code = -1;
    EXPECT_EQ(CProjectMemoTransfer::kResult_ConsoleError, Manager().GetMemoTransferResult(Token(), id, &code));
    EXPECT_EQ(7, code);
    EXPECT_EQ(std::vector<int>{0}, DataPackets());

    // Busy: nothing but a longer deadline.
    mCards[0]->ClearLog();
    mCards[0]->FailRequests(0x54, 2, 1);
    ASSERT_TRUE(WriteAll(Local(), QByteArray(300, 'r')));
    id = Manager().SendFileToMixer(Token(), CardPath(), Local());
    ASSERT_TRUE(WaitUntil([&] { return !Requests(0, 0x54).empty(); }));
    ASSERT_TRUE(mHost.Settle());
    TickAfter(CProjectMemoTransfer::kReplyDeadlineMs + 500);
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(0u, FinishedCount(id));
    EXPECT_EQ(kProjMgrStatus_SendFile, Manager().GetStatus(Token()));
    TickAfter(CProjectMemoTransfer::kBusyDeadlineMs + 500);
    EXPECT_TRUE(WaitFinished(id));
    EXPECT_EQ(CProjectMemoTransfer::kResult_NoAnswer, Manager().GetMemoTransferResult(Token(), id));
}

// The end of file's status: only code 0 with its number is success.
TEST_F(MemoTransferTest, EndOfFileRefusedIsAnError)
{
    StartWith(CardWithMemo(5));
    mCards[0]->FailRequests(0x55, 12, 1);
    int id = -1;
    EXPECT_TRUE(Send(QByteArray(100, 's'), &id));
    int code = -1;
    EXPECT_EQ(CProjectMemoTransfer::kResult_ConsoleError, Manager().GetMemoTransferResult(Token(), id, &code));
    EXPECT_EQ(12, code);
}

// An acknowledgement of another packet ends the write: code 4 to the console.
TEST_F(MemoTransferTest, PacketNumberMismatchEndsTheWrite)
{
    StartWith(CardWithMemo(5));
    mConsoles[0]->SetReplyFilter([](tBytes& ioReply) {
        if (ioReply.size() == 11 && ioReply[5] == 0x53 && ioReply[7] == 1) {
            ioReply[7] = 5;
            CSimulatedConsole::SetChecksum(ioReply);
        }
    });
    int id = -1;
    EXPECT_TRUE(Send(QByteArray(600, 't'), &id));
    EXPECT_EQ(CProjectMemoTransfer::kResult_PacketOrder, Manager().GetMemoTransferResult(Token(), id));
    ASSERT_TRUE(mHost.Settle());
    const std::vector<stCardRequest> acks = Requests(0, 0x53);
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(4, acks.back().mValue);
    EXPECT_EQ("Packet num unmatched", acks.back().mText);
    EXPECT_EQ(1, acks.back().mPacket);
}

// A repeated answer while sending (the delete's, or an acknowledgement of
// the packet just acknowledged) is ignored: the memo arrives whole.
TEST_F(MemoTransferTest, RepeatedAcknowledgementsDoNotEndTheWrite)
{
    struct stCase {
        const char* mName;
        std::function<void(CSimulatedConsole&)> mFault;
    };
    const stCase cases[] = {
        {"EveryReplyTwice", [](CSimulatedConsole& c) { c.DuplicateReplies(-1); }},
        {"FirstDataAcknowledgementTwice",
         [](CSimulatedConsole& c) {
             // The delete's answer is the first status reply, packet 0's
             // acknowledgement the second.
             auto seen = std::make_shared<int>(0);
             CSimulatedConsole* console = &c;
             c.SetReplyFilter([seen, console](tBytes& ioReply) {
                 if (ioReply.size() > 5 && ioReply[5] == 0x53 && ++*seen == 2)
                     console->DuplicateReplies(1);
             });
         }},
    };
    StartWith(CardWithMemo(5));
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string text = MemoText(700);
        CKOBHeader header;
        header.WriteFilePath(CardPath().mid(1).toStdString());
        header.WriteFileSize(static_cast<unsigned>(text.size()));
        header.WriteAttribute(0xA4);
        header.WriteMTime(1173103629);
        header.WriteCheckSum();
        QByteArray file(header.GetRawData(), 512);
        file += QByteArray::fromStdString(text);
        file.resize(static_cast<int>(512 + CKOBHeader::DataBlocks(text.size()) * 512), '\0');
        c.mFault(*mConsoles[0]);
        int id = -1;
        EXPECT_FALSE(Send(file, &id));
        EXPECT_EQ(CProjectMemoTransfer::kResult_Done, Manager().GetMemoTransferResult(Token(), id));
        ASSERT_TRUE(mHost.Settle());
        const CSimulatedCardModel card = mCards[0]->GetModel();
        const stCardItem* memo = card.FindProject(kProject)->Find("memo.txt");
        ASSERT_NE(nullptr, memo);
        EXPECT_EQ(text, std::string(memo->mData.begin(), memo->mData.end()));
        EXPECT_EQ(1u, FinishedCount(id));
        mConsoles[0]->DuplicateReplies(0);
        mConsoles[0]->SetReplyFilter(nullptr);
        mCards[0]->EditModel(
            [&](CSimulatedCardModel& model) { model.FindProject(kProject)->AddTextFile("memo.txt", "old"); });
    }
}

// Quitting ends a memo transfer either way as an error: the console is told
// (code 11 "Abort") and the record is idle.
TEST_F(MemoTransferTest, QuittingEndsATransferAsAnError)
{
    StartWith(CardWithMemo(900));
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        // Packet 1's acknowledgement (read) or the console's answer to it
        // (write) is held back, so that the quit comes midway.
        auto held = std::make_shared<std::atomic<bool>>(false);
        mConsoles[0]->SetReplyFilter([held, write](tBytes& ioReply) {
            const uint8_t letter = write ? 0x53 : 0x54;
            if (ioReply.size() > 7 && ioReply[5] == letter && ioReply[7] == 1 && !held->exchange(true))
                ioReply.clear();
        });
        int id = -1;
        if (write) {
            ASSERT_TRUE(WriteAll(Local(), QByteArray(1024, 'w')));
            id = Manager().SendFileToMixer(Token(), CardPath(), Local());
        } else {
            id = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
        }
        ASSERT_GE(id, 0);
        ASSERT_TRUE(WaitUntil([&] { return held->load(); }));
        ASSERT_TRUE(mHost.Settle());
        mCards[0]->ClearLog();

        Manager().CancelAllTransfers();
        EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
        EXPECT_TRUE(WaitFinished(id));
        EXPECT_EQ(CProjectMemoTransfer::kResult_Cancelled, Manager().GetMemoTransferResult(Token(), id));
        ASSERT_TRUE(mHost.Settle());
        const std::vector<stCardRequest> sent = Requests(0, 0x53);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(11, sent[0].mValue);
        EXPECT_EQ("Abort", sent[0].mText);
        EXPECT_FALSE(mCards[0]->IsSendingFile());
        EXPECT_FALSE(mCards[0]->IsReceivingFile());
        EXPECT_EQ(1u, FinishedCount(id));
        mConsoles[0]->SetReplyFilter(nullptr);
    }
}

// A console that stops answering: each step's deadline ends the transfer
// with an error, a status message with code 8 "Timeout" to the console.
TEST_F(MemoTransferTest, SilentConsoleEndsWithAnError)
{
    StartWith(CardWithMemo(100));
    mConsoles[0]->DropReplies(-1);
    const int read = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
    ASSERT_TRUE(mHost.Settle());
    TickAfter(CProjectMemoTransfer::kReplyDeadlineMs / 2);
    EXPECT_EQ(kProjMgrStatus_ReceiveFile, Manager().GetStatus(Token())) << "not before the deadline";
    TickAfter(CProjectMemoTransfer::kReplyDeadlineMs + 100);
    EXPECT_TRUE(WaitFinished(read));
    EXPECT_EQ(CProjectMemoTransfer::kResult_NoAnswer, Manager().GetMemoTransferResult(Token(), read));
    ASSERT_TRUE(mHost.Settle());
    ASSERT_FALSE(Requests(0, 0x53).empty());
    EXPECT_EQ(8, Requests(0, 0x53).back().mValue);
    EXPECT_EQ("Timeout", Requests(0, 0x53).back().mText);

    ASSERT_TRUE(WriteAll(Local(), QByteArray(10, 'u')));
    const int write = Manager().SendFileToMixer(Token(), CardPath(), Local());
    ASSERT_TRUE(mHost.Settle());
    TickAfter(CProjectMemoTransfer::kReplyDeadlineMs + 100);
    EXPECT_TRUE(WaitFinished(write));
    EXPECT_EQ(CProjectMemoTransfer::kResult_NoAnswer, Manager().GetMemoTransferResult(Token(), write));
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
}

// A console that keeps answering without letting the transfer on: a write
// whose every packet is refused with a NAK, a read whose every packet
// arrives short. Each is asked for again a few times only; the NAKs do not
// set the deadline again, so it ends the transfer.
TEST_F(MemoTransferTest, ConsoleThatNeverLetsTheTransferOnEndsAtTheDeadline)
{
    StartWith(CardWithMemo(100));

    // Every data packet one byte short of the length it gives.
    mConsoles[0]->SetReplyFilter([](tBytes& ioReply) {
        if (ioReply.size() > 15 && ioReply[5] == 0x54) {
            ioReply.erase(ioReply.end() - 3);
            CSimulatedConsole::SetChecksum(ioReply);
        }
    });
    const int read = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
    ASSERT_GE(read, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Requests(0, 0x53).empty(); }));
    ASSERT_TRUE(mHost.Settle());
    const std::vector<stCardRequest> naks = Requests(0, 0x53);
    EXPECT_EQ(static_cast<size_t>(CProjectMemoTransfer::kMaxResends), naks.size());
    for (const stCardRequest& nak : naks)
        EXPECT_EQ(1, nak.mValue);
    EXPECT_EQ(0u, FinishedCount(read));
    TickAfter(CProjectMemoTransfer::kReplyDeadlineMs + 100);
    EXPECT_TRUE(WaitFinished(read));
    EXPECT_EQ(CProjectMemoTransfer::kResult_NoAnswer, Manager().GetMemoTransferResult(Token(), read));
    mConsoles[0]->SetReplyFilter(nullptr);
    ASSERT_TRUE(mHost.Settle());

    mCards[0]->ClearLog();
    mCards[0]->FailRequests(0x54, 1, -1);
    ASSERT_TRUE(WriteAll(Local(), QByteArray(300, 'w')));
    const int write = Manager().SendFileToMixer(Token(), CardPath(), Local());
    ASSERT_GE(write, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Requests(0, 0x54).empty(); }));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(std::vector<int>(1 + CProjectMemoTransfer::kMaxResends, 0), DataPackets());
    EXPECT_EQ(0u, FinishedCount(write));
    TickAfter(CProjectMemoTransfer::kReplyDeadlineMs + 100);
    EXPECT_TRUE(WaitFinished(write));
    EXPECT_EQ(CProjectMemoTransfer::kResult_NoAnswer, Manager().GetMemoTransferResult(Token(), write));
    mCards[0]->FailRequests(0x54, 1, 0);
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(kProjMgrStatus_Idle, Manager().GetStatus(Token()));
}

// Another operation taking the console over ends the transfer at once.
TEST_F(MemoTransferTest, CardScanInterruptsATransfer)
{
    StartWith(CardWithMemo(100));
    mConsoles[0]->DropReplies(-1);
    const int id = Manager().RequestFileFromMixer(Token(), CardPath(), Local());
    EXPECT_EQ(-1, Manager().SendFileToMixer(Token(), CardPath(), Local())) << "one transfer at a time";
    ASSERT_TRUE(Manager().RequestCFInfo(Token(), 0));
    EXPECT_TRUE(WaitFinished(id));
    EXPECT_EQ(CProjectMemoTransfer::kResult_Interrupted, Manager().GetMemoTransferResult(Token(), id));
    EXPECT_EQ(1u, FinishedCount(id));
}

} // namespace
