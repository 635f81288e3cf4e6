/*
 * Drives CKXCommunicator against two simulated consoles found by a real search, checking the
 * frames it writes and refuses, its per-mixer data and its reply watch. CFrameSender fills the
 * frame buffer under mFrameLock and calls outputBuf. outputBuf sets the checksum, keeps the frame
 * as that mixer's last frame and sends it. Each test settles the host and reads what a console
 * received through GetRequests. SetUp clears the consoles' logs, so the search's own traffic is
 * never counted.
 */
#include "KXCommunicator.h"
#include "ConnectionManager.h"
#include "ConsoleSimulatorHost.h"
#include "MidiPortEvent.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <set>
#include <tuple>
#include <vector>

namespace {

using NKDATest::CConsoleSimulatorHost;
using NKDATest::CSimulatedConsole;
using NKDATest::stConsoleConfig;
using NKDATest::tBytes;

// A communicator whose frame buffer the test fills, as a request builder does.
class CFrameSender : public CKXCommunicator
{
public:
    // Built on the connection manager singleton, so tokens 55 and 58 from the fixture's search are
    // known to it.
    CFrameSender() : CKXCommunicator(CConnectionManager::Instance()) {}

    int Send(tToken inToken, const tBytes& inFrame, uint8_t inAwaitedReply = 0)
    {
        CPortingLocker locker(mFrameLock);
        // Copies at most kFrameBufferSize bytes but keeps the full length in mFrameLen. An
        // oversized frame therefore reaches outputBuf with its real size and is refused there.
        std::copy(inFrame.begin(), inFrame.begin() + std::min<size_t>(inFrame.size(), kFrameBufferSize), mFrameBuf);
        mFrameLen = static_cast<uint32_t>(inFrame.size());
        // A reply byte such as 'D' arms the reply watch for inToken. With the default 0, the tests
        // see no resends.
        return outputBuf(inToken, inAwaitedReply);
    }
};

// F0 7D 7F 21 00 04 model 00 index(5) cs F7, the checksum left 0.
tBytes EntryRequest(uint8_t index)
{
    return tBytes{0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, index, 0x00, 0xF7};
}

tBytes WithChecksum(tBytes frame)
{
    // Comparisons need this because outputBuf fills byte 13 before a frame goes out.
    CSimulatedConsole::SetChecksum(frame);
    return frame;
}

size_t CountOf(CSimulatedConsole& console, const tBytes& frame)
{
    const std::vector<tBytes> requests = console.GetRequests();
    // Counts exact byte-for-byte matches, so a frame with another index or checksum is not
    // counted.
    return static_cast<size_t>(std::count(requests.begin(), requests.end(), frame));
}

// A console that answers project-entry requests with 'D' while told to.
void AnswerEntries(CSimulatedConsole& console, std::atomic<bool>& answer)
{
    // Handler for storage command 0x04. While answer is false, a request is still logged but gets
    // no reply.
    console.SetHandler(CSimulatedConsole::StorageKey(0x04), [&answer](CSimulatedConsole& c, const tBytes& request) {
        if (!answer.load())
            return;
        // The reply command 0x44 is the request's 0x04 with bit 0x40 set. It is followed by the
        // request's five index bytes, copied from bytes 8 to 12.
        tBytes reply = {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x44};
        reply.insert(reply.end(), request.begin() + 8, request.begin() + 13);
        reply.insert(reply.end(), {7, 3, 5, 9, 7, 0, 0, 'P', 0, 0x00, 0xF7});
        c.Reply(reply, true);
    });
}

class KXCommunicatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFirst = &mHost.AddConsole();
        mSecond = &mHost.AddConsole(stConsoleConfig());
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        // The two consoles get tokens 55 and 58. The tests also use 56 and 57, which are not mixer
        // tokens.
        ASSERT_EQ((std::vector<tToken>{55, 58}), mHost.Connections().GetMixerTokens());
        mFirst->ClearLog();
        mSecond->ClearLog();
    }

    CConsoleSimulatorHost mHost;
    CSimulatedConsole* mFirst = nullptr;
    CSimulatedConsole* mSecond = nullptr;
};

TEST_F(KXCommunicatorTest, MeterControlFrames)
{
    CKXCommunicator& communicator = mHost.Connections().GetKXCommunicator();
    EXPECT_EQ(0, communicator.SendMeterControl(55, true));
    EXPECT_EQ(0, communicator.SendMeterControl(55, false));
    EXPECT_EQ(-1, communicator.SendMeterControl(56, true)) << "a console's second port has no token of its own";
    ASSERT_TRUE(mHost.Settle());
    // Meter control is a 9-byte misc frame with the flag at byte 6 and the XOR checksum at byte 7:
    // 0x3A for on and 0x3B for off. It goes only to the console whose token was used.
    EXPECT_EQ((std::vector<tBytes>{{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x19, 0x01, 0x3A, 0xF7},
                                   {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x19, 0x00, 0x3B, 0xF7}}),
              mFirst->GetRequests());
    EXPECT_TRUE(mSecond->GetRequests().empty());
}

TEST_F(KXCommunicatorTest, LastFrameIsSentAgainByteForByte)
{
    CFrameSender sender;
    // No frame has been recorded for 55, so there is nothing to resend.
    EXPECT_EQ(-1, sender.OutputPrevBuf(55)) << "nothing sent yet";
    ASSERT_EQ(0, sender.Send(55, EntryRequest(3)));
    CKXCommunicator::CPerMixerData* data = sender.PerMixerData(55);
    ASSERT_NE(nullptr, data);
    const tBytes sent = WithChecksum(EntryRequest(3));
    // The stored last frame holds the bytes as sent, with the checksum already set.
    EXPECT_EQ(sent, tBytes(data->GetLastFrame(), data->GetLastFrame() + data->GetLastFrameLength()));
    // OutputPrevBuf resends the stored bytes unchanged, so the console logs the same frame twice.
    EXPECT_EQ(0, sender.OutputPrevBuf(55));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ((std::vector<tBytes>{sent, sent}), mFirst->GetRequests());
    EXPECT_EQ(15u, sent.size());
}

TEST_F(KXCommunicatorTest, MalformedFramesAreNotSent)
{
    CFrameSender sender;
    // At 8 bytes this is the shortest frame accepted here; the 7-byte case below is refused.
    const tBytes kept = {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x05, 0x00, 0xF7};
    ASSERT_EQ(0, sender.Send(55, kept));
    // 0x26 is 7D ^ 7F ^ 21 ^ 00 ^ 05, the XOR of bytes 1 to 5, written in by outputBuf.
    const tBytes keptSent = {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x05, 0x26, 0xF7};

    // 0xE9 has its top bit set, which no byte between F0 and F7 may have.
    tBytes highText = {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x10, 0x01, 0x41, 'C', 0xE9, 0x00, 0x00, 0xF7};
    // Filled with 0x20, so length alone decides. 513 bytes is one more than the 512-byte frame
    // that is sent.
    tBytes tooLong(513, 0x20);
    tooLong.front() = 0xF0;
    tooLong.back() = 0xF7;
    tBytes longest = tooLong;
    longest.erase(longest.begin() + 1);
    const std::vector<std::tuple<const char*, tToken, tBytes>> refused = {
        {"a text byte of 0xE9", 55, highText},
        {"513 bytes", 55, tooLong},
        {"7 bytes", 55, {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x00, 0xF7}},
        {"no F7", 55, {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x05, 0x00, 0x00}},
        {"no F0", 55, {0x00, 0x7D, 0x7F, 0x21, 0x00, 0x05, 0x00, 0xF7}},
        {"an unknown token", 57, kept},
    };
    for (const auto& c : refused)
        EXPECT_EQ(-1, sender.Send(std::get<1>(c), std::get<2>(c))) << std::get<0>(c);
    // A refused send to an unknown token creates no per-mixer data for it.
    EXPECT_EQ(nullptr, sender.PerMixerData(57));

    // The last frame is still the one sent; the longest frame goes out.
    EXPECT_EQ(0, sender.OutputPrevBuf(55));
    EXPECT_EQ(0, sender.Send(55, longest));
    ASSERT_TRUE(mHost.Settle());
    const std::vector<tBytes> requests = mFirst->GetRequests();
    // Three frames arrive: the kept frame, its resend and the 512-byte frame. None of the refused
    // frames is sent, and none replaced the last frame.
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(keptSent, requests[0]);
    EXPECT_EQ(keptSent, requests[1]);
    EXPECT_EQ(512u, requests[2].size());
}

TEST_F(KXCommunicatorTest, StorageRequestTokens)
{
    CKXCommunicator& communicator = mHost.Connections().GetKXCommunicator();
    // Before any request the token is 0. For 56 it is also 0, and no data is made for it.
    EXPECT_EQ(0, communicator.GetStorageReqToken(55));
    EXPECT_EQ(0, communicator.GetStorageReqToken(56));
    EXPECT_EQ(nullptr, communicator.PerMixerData(56));
    CKXCommunicator::CPerMixerData* data = communicator.PerMixerData(58);
    ASSERT_NE(nullptr, data);
    // PerMixerData creates 58's data once and returns the same object after that.
    EXPECT_EQ(data, communicator.PerMixerData(58));
    EXPECT_EQ(1, data->NextStorageReqToken());
    EXPECT_EQ(2, data->NextStorageReqToken());
    // 124 more calls, so the last one returned 126.
    for (int i = 3; i <= 126; ++i)
        data->NextStorageReqToken();
    EXPECT_EQ(126, communicator.GetStorageReqToken(58));
    // After 126 the counter wraps to 0, so tokens run from 0 to 126.
    EXPECT_EQ(0, data->NextStorageReqToken());
    EXPECT_EQ(1, data->NextStorageReqToken());
}

TEST_F(KXCommunicatorTest, ReplyWatchRepeatsItsOwnRequestUntilTheConsoleAnswers)
{
    std::atomic<bool> firstAnswers(false);
    std::atomic<bool> secondAnswers(true);
    AnswerEntries(*mFirst, firstAnswers);
    AnswerEntries(*mSecond, secondAnswers);
    mHost.StopTicks();

    CFrameSender sender;
    const tBytes entry = WithChecksum(EntryRequest(0));
    // Armed to wait for a 'D' from console 55, which stays silent for now.
    ASSERT_EQ(0, sender.Send(55, EntryRequest(0), 'D'));
    // Frames sent after the entry request are never repeated in its place.
    const tBytes meterOn = {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x19, 0x01, 0x3A, 0xF7};
    ASSERT_EQ(0, sender.SendMeterControl(55, true));
    // A 'D' from the other console leaves the watch armed.
    ASSERT_EQ(0, sender.Send(58, EntryRequest(0), 'D'));

    // The watch resends the entry request on its own, at least twice more, while no answer comes.
    ASSERT_TRUE(mHost.RunUntil([&]() { return CountOf(*mFirst, entry) >= 3; }));
    // The meter frame sent after the request went out once. The watch resends its own copy of the
    // request, while GetLastFrame below still holds the meter frame.
    EXPECT_EQ(1u, CountOf(*mFirst, meterOn));
    EXPECT_TRUE(sender.PerMixerData(55)->IsReplyWatchArmed());
    // The second console answered its single request, so 58's watch disarmed at once.
    EXPECT_FALSE(sender.PerMixerData(58)->IsReplyWatchArmed());
    EXPECT_EQ(1u, CountOf(*mSecond, entry));
    const CKXCommunicator::CPerMixerData* data = sender.PerMixerData(55);
    EXPECT_EQ(meterOn, tBytes(data->GetLastFrame(), data->GetLastFrame() + data->GetLastFrameLength()));

    // The next resend is answered; then the watch is quiet.
    firstAnswers.store(true);
    // The first console answers the next resend, and the watch disarms.
    ASSERT_TRUE(mHost.RunUntil([&]() { return !sender.PerMixerData(55)->IsReplyWatchArmed(); }));
    const size_t sent = CountOf(*mFirst, entry);
    EXPECT_TRUE(mHost.StaysQuiet());
    // No resend follows once the watch is disarmed.
    EXPECT_EQ(sent, CountOf(*mFirst, entry));
}

TEST_F(KXCommunicatorTest, DisarmedReplyWatchSendsNothingMore)
{
    mHost.StopTicks();
    CFrameSender sender;
    ASSERT_EQ(0, sender.Send(55, EntryRequest(1), 'D'));
    // Disarming before any resend leaves only the first request on the console.
    sender.DisarmReplyWatch(55);
    sender.DisarmReplyWatch(56); // unknown: nothing happens
    EXPECT_TRUE(mHost.StaysQuiet());
    EXPECT_EQ(std::vector<tBytes>{WithChecksum(EntryRequest(1))}, mFirst->GetRequests());
}

// Records the port events posted to the application object.
class CPortEventSpy : public QObject
{
public:
    bool eventFilter(QObject* inObject, QEvent* inEvent) override
    {
        // Only port events posted to the application object are recorded; all other events pass
        // untouched.
        if (inObject == QCoreApplication::instance() && inEvent->type() == kMidiPortEventType) {
            const CMidiPortEvent* event = static_cast<const CMidiPortEvent*>(inEvent);
            mSeen.insert(std::make_tuple(static_cast<int>(event->GetEventType()),
                                         static_cast<int>(event->GetPortType()), event->GetDeviceIndex()));
        }
        // Returning false lets each event still reach its target.
        return false;
    }

    std::set<std::tuple<int, int, uint32_t>> mSeen;
};

TEST_F(KXCommunicatorTest, LostPortsArePostedToTheApplication)
{
    CPortEventSpy spy;
    QCoreApplication::instance()->installEventFilter(&spy);
    // The second console's current MIDI input port index, which its lost-port event must carry.
    const uint32_t input = static_cast<uint32_t>(mHost.Connections().GetCurrentMidiInPort(58));
    mSecond->Disconnect();
    const auto lost = std::make_tuple(static_cast<int>(CMidiPortEvent::kDeviceClosed),
                                      static_cast<int>(CMidiPortEvent::kPortInput), input);
    // Waits up to 3000 ms for the close event of that input port.
    EXPECT_TRUE(NKDATest::WaitUntil([&]() { return spy.mSeen.count(lost) == 1; }, 3000));
    // Every lost port is told, and only the lost console's.
    for (const auto& seen : spy.mSeen)
        EXPECT_GE(std::get<2>(seen), 3u);
    QCoreApplication::instance()->removeEventFilter(&spy);
}

} // namespace
