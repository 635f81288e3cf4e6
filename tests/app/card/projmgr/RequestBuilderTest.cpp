// The card storage requests, byte for byte, as a console receives them.
#include "ConnectionManager.h"
#include "ConsoleSimulatorHost.h"
#include "KXCommunicator.h"
#include "MIDIUtils.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using NKDATest::CConsoleSimulatorHost;
using NKDATest::CSimulatedConsole;
using NKDATest::stConsoleConfig;
using NKDATest::tBytes;

// The tokens the host assigns to the two consoles in the order they are added; SetUp checks them.
const tToken kKX1600 = 55;
const tToken kKX2400 = 58;

// F0 7D 7F 21 00, the command and body, the checksum worked out on the
// simulator's side, F7.
tBytes Frame(uint8_t inCommand, const tBytes& inBody)
{
    return NKDATest::StorageFrame(inCommand, inBody);
}

// The string's bytes followed by a terminating zero, e.g. "/a/b" gives 5 bytes.
tBytes Text(const std::string& inText)
{
    tBytes bytes(inText.begin(), inText.end());
    bytes.push_back(0);
    return bytes;
}

// Appends the parts in the order given.
tBytes Concat(std::initializer_list<tBytes> inParts)
{
    tBytes all;
    for (const tBytes& part : inParts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The five bytes CMIDIUtils::PackUint32 writes; the frame sizes checked below rely on exactly 5.
tBytes Packed(uint32_t inValue)
{
    tBytes packed(5);
    CMIDIUtils::PackUint32(inValue, packed.data());
    return packed;
}

class RequestBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stConsoleConfig kx2400;
        // The second console differs in model code 7; its requests then carry 0x01 instead of 0x00
        // as the first body byte.
        kx2400.mModelCode = 7;
        m1600 = &mHost.AddConsole();
        m2400 = &mHost.AddConsole(kx2400);
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        // Search must connect both consoles in this order, or every token below is wrong.
        ASSERT_EQ((std::vector<tToken>{kKX1600, kKX2400}), mHost.Connections().GetMixerTokens());
        // The logs are cleared so that search traffic is not counted as a request.
        m1600->ClearLog();
        m2400->ClearLog();
    }

    CKXCommunicator& Communicator() { return mHost.Connections().GetKXCommunicator(); }

    // Sends one request and returns what the console received for it.
    std::vector<tBytes> Received(CSimulatedConsole& inConsole, const std::function<int()>& inSend, int inResult = 0)
    {
        inConsole.ClearLog();
        EXPECT_EQ(inResult, inSend());
        EXPECT_TRUE(mHost.Settle());
        return inConsole.GetRequests();
    }

    // Copies the last frame the communicator built for the token; the token must be one the
    // communicator knows.
    tBytes LastFrame(tToken inToken)
    {
        const CKXCommunicator::CPerMixerData* data = Communicator().PerMixerData(inToken);
        return tBytes(data->GetLastFrame(), data->GetLastFrame() + data->GetLastFrameLength());
    }

    CConsoleSimulatorHost mHost;
    CSimulatedConsole* m1600 = nullptr;
    CSimulatedConsole* m2400 = nullptr;
};

TEST_F(RequestBuilderTest, EveryRequestByteForByte)
{
    CKXCommunicator& c = Communicator();
    std::string path30 = "/KORVID_KX-1600/bank001/Live12";
    ASSERT_EQ(30u, path30.size());
    // The bytes 0 to 127 repeat, all below 0x80, so the packet is accepted.
    tBytes packed293(293);
    for (size_t i = 0; i < packed293.size(); ++i)
        packed293[i] = static_cast<uint8_t>(i & 0x7F);

    // One request: its label, the console that should receive it, the call and the exact frame
    // expected.
    struct stCase {
        const char* mWhat;
        CSimulatedConsole* mConsole;
        std::function<int()> mSend;
        tBytes mFrame;
    };
    // In order: the request token runs 0 (never advanced), then 1 and 2 for
    // the directory requests, 3 for the file-send request.
    const std::vector<stCase> cases = {
        {"card information, kind 0",
         m1600,
         [&] { return c.RequestCFInfo(kKX1600, 0); },
         {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x02, 0x00, 0x21, 0xF7}},
        {"card information, kind 2", m1600, [&] { return c.RequestCFInfo(kKX1600, 2); }, Frame(0x02, {0x02})},
        {"number of projects", m1600, [&] { return c.RequestNumOfProject(kKX1600); }, Frame(0x03, {0x00, 0x00})},
        {"number of projects, KX-2400", m2400, [&] { return c.RequestNumOfProject(kKX2400); },
         Frame(0x03, {0x01, 0x00})},
        {"project entry 300", m1600, [&] { return c.RequestProjectEntry(kKX1600, 300); },
         Frame(0x04, Concat({{0x00, 0x00}, Packed(300)}))},
        {"project entry, KX-2400", m2400, [&] { return c.RequestProjectEntry(kKX2400, 0); },
         Frame(0x04, Concat({{0x01, 0x00}, Packed(0)}))},
        {"current project",
         m1600,
         [&] { return c.RequestCurrentProject(kKX1600); },
         {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x05, 0x26, 0xF7}},
        {"exclusive access, take",
         m1600,
         [&] { return c.RequestExclusiveAccess(kKX1600, 1); },
         {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x14, 0x01, 0x36, 0xF7}},
        {"exclusive access, release after a change", m1600, [&] { return c.RequestExclusiveAccess(kKX1600, 2); },
         Frame(0x14, {0x02})},
        {"file, current token 0", m1600, [&] { return c.RequestFile(kKX1600, "/a/b"); },
         Frame(0x11, Concat({{0x00, 0x41}, Text("/a/b")}))},
        {"directory, 30-byte path, new token 1", m1600, [&] { return c.RequestDirectory(kKX1600, path30); },
         Frame(0x10, Concat({{0x01, 0x41}, Text(path30)}))},
        {"directory again, new token 2", m1600, [&] { return c.ResendDirectoryRequest(kKX1600); },
         Frame(0x10, Concat({{0x02, 0x41}, Text(path30)}))},
        {"file-send request, new token 3", m1600, [&] { return c.SendFileRequest(kKX1600); },
         Frame(0x12, {0x03, 0x41})},
        {"delete file, flags 1 and 0", m1600, [&] { return c.RequestDeleteFile(kKX1600, "/p/memo.txt", true, false); },
         Frame(0x13, Concat({{0x03, 0x41, 0x01, 0x00}, Text("/p/memo.txt")}))},
        {"rename 10 to 12 bytes", m1600, [&] { return c.RequestRenameProject(kKX1600, "Old name10", "New name 012"); },
         Frame(0x15, Concat({{0x00, 0x00}, Text("Old name10"), Text("New name 012")}))},
        {"rename, KX-2400", m2400, [&] { return c.RequestRenameProject(kKX2400, "a", "b"); },
         Frame(0x15, Concat({{0x01, 0x00}, Text("a"), Text("b")}))},
        {"delete project, flags not sent", m1600, [&] { return c.RequestDeleteProject(kKX1600, "Gig", true, true); },
         Frame(0x16, Concat({{0x00, 0x00}, Text("Gig")}))},
        {"delete project, KX-2400", m2400, [&] { return c.RequestDeleteProject(kKX2400, "Gig"); },
         Frame(0x16, Concat({{0x01, 0x00}, Text("Gig")}))},
        {"status message", m1600, [&] { return c.SendAckNak(kKX1600, 0x22, 8, "Timeout"); },
         Frame(0x53, Concat({{0x03, 0x22, 0x08, 0x07}, Text("Timeout")}))},
        {"data packet of 293 packed bytes", m1600,
         [&] { return c.SendFilePacket(kKX1600, packed293.data(), 293, 0x05); },
         Frame(0x54, Concat({{0x03, 0x05}, Packed(293), packed293}))},
        {"empty data packet", m1600, [&] { return c.SendFilePacket(kKX1600, nullptr, 0, 0x00); },
         Frame(0x54, Concat({{0x03, 0x00}, Packed(0)}))},
        {"end of file",
         m1600,
         [&] { return c.SendEoFilePacket(kKX1600, 0x10); },
         {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x55, 0x03, 0x10, 0x65, 0xF7}},
    };
    for (const stCase& test : cases) {
        SCOPED_TRACE(test.mWhat);
        // A project entry request arms a reply watch that resends it, so both watches are disarmed
        // to keep a resend from adding a second frame to the next case.
        c.DisarmReplyWatch(kKX1600);
        c.DisarmReplyWatch(kKX2400);
        const std::vector<tBytes> received = Received(*test.mConsole, test.mSend);
        ASSERT_EQ(1u, received.size());
        EXPECT_EQ(test.mFrame, received[0]);
        // The communicator must remember exactly the frame that was sent.
        EXPECT_EQ(test.mFrame, LastFrame(test.mConsole == m1600 ? kKX1600 : kKX2400));
    }
    // Worked sizes: five header bytes, the command, the body, the checksum and F7. 1+1+31 body
    // bytes give 41; 2+5+293 give 308; 2+11+13 give 34.
    EXPECT_EQ(41u, Frame(0x10, Concat({{0x01, 0x41}, Text(path30)})).size());
    EXPECT_EQ(308u, Frame(0x54, Concat({{0x03, 0x05}, Packed(293), packed293})).size());
    EXPECT_EQ(34u, Frame(0x15, Concat({{0x00, 0x00}, Text("Old name10"), Text("New name 012")})).size());
    // Disarmed again so that no resend runs after the test.
    c.DisarmReplyWatch(kKX1600);
    c.DisarmReplyWatch(kKX2400);
}

TEST_F(RequestBuilderTest, ProjectEntryArmsTheReplyWatchAndOthersDoNot)
{
    CKXCommunicator& c = Communicator();
    // Card information requests leave the watch unarmed.
    ASSERT_EQ(0, c.RequestCFInfo(kKX1600, 0));
    EXPECT_FALSE(c.PerMixerData(kKX1600)->IsReplyWatchArmed());
    ASSERT_EQ(0, c.RequestProjectEntry(kKX1600, 4));
    EXPECT_TRUE(c.PerMixerData(kKX1600)->IsReplyWatchArmed());
    // Unanswered, the request goes out again.
    const tBytes entry = Frame(0x04, Concat({{0x00, 0x00}, Packed(4)}));
    // Within 3 s the same entry frame must be logged at least twice: the original and at least one
    // resend.
    EXPECT_TRUE(NKDATest::WaitUntil(
        [&] {
            const std::vector<tBytes> requests = m1600->GetRequests();
            return std::count(requests.begin(), requests.end(), entry) >= 2;
        },
        3000));
    // Disarming stops the resends and clears the flag.
    c.DisarmReplyWatch(kKX1600);
    EXPECT_FALSE(c.PerMixerData(kKX1600)->IsReplyWatchArmed());
}

TEST_F(RequestBuilderTest, RequestsThatCannotBeSentChangeNothing)
{
    CKXCommunicator& c = Communicator();
    const std::string path = "/KORVID_KX-1600/bank001/Kept";
    // This sets the token to 1 and the last directory path; every refused request below must leave
    // both, and the last frame, as they are.
    ASSERT_EQ(0, c.RequestDirectory(kKX1600, path));
    ASSERT_TRUE(mHost.Settle());
    const tBytes kept = LastFrame(kKX1600);
    ASSERT_EQ(1, c.GetStorageReqToken(kKX1600));

    // 255 bytes is the longest text accepted and 256 the shortest refused.
    const std::string longest(255, 'n');
    const std::string tooLong(256, 'n');
    const std::string withNul = std::string("a\0b", 3);
    const std::string latin1 = "Caf\xE9";
    // 498 data bytes make a 513-byte frame (5+1+2+5+498+1+1) and 497 make exactly 512.
    std::vector<uint8_t> packet(498, 0x11);
    struct stCase {
        const char* mWhat;
        std::function<int()> mSend;
    };
    const std::vector<stCase> refused = {
        {"a 256-byte path", [&] { return c.RequestDirectory(kKX1600, tooLong); }},
        {"a path with a NUL", [&] { return c.RequestDirectory(kKX1600, withNul); }},
        {"a Latin-1 name", [&] { return c.RequestRenameProject(kKX1600, "Old", latin1); }},
        {"a 256-byte file path", [&] { return c.RequestFile(kKX1600, tooLong); }},
        {"a 256-byte delete path", [&] { return c.RequestDeleteFile(kKX1600, tooLong, true, false); }},
        {"a 256-byte project name", [&] { return c.RequestDeleteProject(kKX1600, tooLong); }},
        {"a 256-byte text", [&] { return c.SendAckNak(kKX1600, 0, 0, tooLong); }},
        // 12 + 255 + 255 bytes: over the 512-byte frame.
        {"two names over the frame", [&] { return c.RequestRenameProject(kKX1600, longest, longest); }},
        {"a data packet of 513 bytes", [&] { return c.SendFilePacket(kKX1600, packet.data(), 498, 0); }},
        {"a data byte of 0x80",
         [&] {
             // 0x80 has its high bit set.
             const uint8_t high[] = {0x01, 0x80};
             return c.SendFilePacket(kKX1600, high, 2, 0);
         }},
        {"an unknown console", [&] { return c.RequestCFInfo(56, 0); }},
        {"an unknown console's directory", [&] { return c.RequestDirectory(57, path); }},
    };
    for (const stCase& test : refused) {
        SCOPED_TRACE(test.mWhat);
        EXPECT_TRUE(Received(*m1600, test.mSend, -1).empty());
        EXPECT_EQ(kept, LastFrame(kKX1600));
        EXPECT_EQ(1, c.GetStorageReqToken(kKX1600));
        EXPECT_EQ(path, c.PerMixerData(kKX1600)->GetLastDirPath());
    }
    // Without an earlier directory request on this console there is no path to send again.
    EXPECT_EQ(-1, c.ResendDirectoryRequest(kKX2400)) << "no directory asked of that console yet";

    // At the limits the requests go out.
    EXPECT_EQ(1u, Received(*m1600, [&] { return c.RequestDirectory(kKX1600, longest); }).size());
    EXPECT_EQ(1u, Received(*m1600, [&] { return c.SendFilePacket(kKX1600, packet.data(), 497, 0); }).size());
    EXPECT_EQ(512u, LastFrame(kKX1600).size());
    const std::string name245(245, 'r');
    // 2 body bytes, 256 and 246 name bytes with their zeros, and 8 framing bytes make exactly 512.
    EXPECT_EQ(1u, Received(*m1600, [&] { return c.RequestRenameProject(kKX1600, longest, name245); }).size());
    EXPECT_EQ(512u, LastFrame(kKX1600).size());
}

TEST_F(RequestBuilderTest, DirectoryRequestTokensRunFrom1To126AndThen0)
{
    CKXCommunicator& c = Communicator();
    // Each directory request advances the token first, so 126 requests leave it at 126.
    for (int i = 1; i <= 126; ++i)
        ASSERT_EQ(0, c.RequestDirectory(kKX2400, "/d"));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(126, c.GetStorageReqToken(kKX2400));
    // The current-token requests carry it unchanged.
    const std::vector<tBytes> file = Received(*m2400, [&] { return c.RequestFile(kKX2400, "/f"); });
    ASSERT_EQ(1u, file.size());
    // Byte 6 is the first body byte, where the token goes.
    EXPECT_EQ(126, file[0][6]);
    const std::vector<tBytes> next = Received(*m2400, [&] { return c.ResendDirectoryRequest(kKX2400); });
    ASSERT_EQ(1u, next.size());
    // The next directory request wraps to 0, not 127, and sends the last path again.
    EXPECT_EQ(Frame(0x10, Concat({{0x00, 0x41}, Text("/d")})), next[0]);
    // The other console's token is still 0, as it was never advanced.
    EXPECT_EQ(0, c.GetStorageReqToken(kKX1600)) << "each console counts on its own";
}

} // namespace
