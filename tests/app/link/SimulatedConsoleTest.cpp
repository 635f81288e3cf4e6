// The simulator's own behaviour as the host sees it: routing by request, the
// order of replies and the fault knobs.
#include "ConsoleSimulatorHost.h"

#include "MidiProducer.h"
#include "PortingLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using NKDATest::CConsoleSimulatorHost;
using NKDATest::CSimulatedConsole;
using NKDATest::CSimulatedConsoleService;
using NKDATest::tBytes;

// Every system-exclusive message the host's inputs delivered, in order.
class CSysExLog : public CEventReceiver
{
public:
    // Subscribes to all MIDI events; EventReceived keeps only the system-exclusive ones.
    explicit CSysExLog(CEventQueue& inQueue) { inQueue.Subscribe(this, kEventMIDI); }
    // Unsubscribes so the queue cannot deliver to this log once it is gone.
    ~CSysExLog() override { UnsubscribeAll(); }

    void EventReceived(const CHandle<CEvent>& inEvent) override
    {
        int32_t kind = -1;
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        // Skips non-sysex events and any event whose type or sysex bytes cannot be read.
        if (inEvent->FindData(kEventFieldMIDIEventType, kind) != 0 || kind != kMIDIEvent_SystemExclusive ||
            inEvent->FindBytes(kEventFieldSysExData, bytes, &length) != 0)
            return;
        // mLock guards mMessages between EventReceived and Get, and Get hands back a copy.
        CPortingLocker locker(mLock);
        mMessages.emplace_back(bytes, bytes + length);
    }

    std::vector<tBytes> Get()
    {
        CPortingLocker locker(mLock);
        return mMessages;
    }

private:
    CPortingLock mLock;
    std::vector<tBytes> mMessages;
};

// Answers misc command 0x7A with its argument, as a test service would.
class CEchoService : public CSimulatedConsoleService
{
public:
    explicit CEchoService(CSimulatedConsole& inConsole) : mCalls(0)
    {
        // Handles misc command 0x7A and replies 0x7B with the request's argument byte at index 6.
        // The checksum byte is 0 here, yet the replies the tests see equal Echo's frames, which
        // carry SetChecksum's value.
        inConsole.SetHandler(CSimulatedConsole::MiscKey(0x7A), [this](CSimulatedConsole& c, const tBytes& request) {
            ++mCalls;
            c.Reply(tBytes{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x7B, request[6], 0x00, 0xF7}, true);
        });
    }
    // Counted in the handler and read by the test; std::atomic makes that read well defined.
    std::atomic<int> mCalls;
};

tBytes Request(uint8_t argument)
{
    tBytes frame = {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x7A, argument, 0x00, 0xF7};
    CSimulatedConsole::SetChecksum(frame);
    return frame;
}

tBytes Echo(uint8_t argument)
{
    tBytes frame = {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x7B, argument, 0x00, 0xF7};
    CSimulatedConsole::SetChecksum(frame);
    return frame;
}

class SimulatedConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mConsole = &mHost.AddConsole();
        mService = &mConsole->AddService<CEchoService>();
        mHost.Start();
        // Created after Start, so the log records only messages the test itself causes.
        mLog.reset(new CSysExLog(mHost.GetQueue()));
    }

    // The log is dropped first, so it unsubscribes before the host and its queue are torn down.
    void TearDown() override { mLog.reset(); }

    void SendToConsole(const tBytes& frame, unsigned port = CSimulatedConsole::kControlPort)
    {
        // The port number is used directly as the producer's index.
        CMidiProducer* producer = CMidiManager::Instance()->GetProducer(static_cast<int>(port));
        ASSERT_NE(nullptr, producer);
        ASSERT_EQ(0, producer->SpraySystemExclusive(frame.data(), static_cast<uint32_t>(frame.size())));
    }

    CConsoleSimulatorHost mHost;
    CSimulatedConsole* mConsole = nullptr;
    CEchoService* mService = nullptr;
    std::unique_ptr<CSysExLog> mLog;
};

TEST_F(SimulatedConsoleTest, AnswersInOrderOnlyOnItsControlPort)
{
    EXPECT_EQ(mService, mConsole->GetService<CEchoService>());
    // With 50 ms of latency, all three requests are in before any reply, and the replies still
    // come in request order.
    mConsole->SetReplyLatency(50);
    for (uint8_t i = 1; i <= 3; ++i)
        SendToConsole(Request(i));
    // Requests on the second and MTC ports are recorded but never answered.
    SendToConsole(Request(9), CSimulatedConsole::kPort2);
    SendToConsole(Request(10), CSimulatedConsole::kMTCPort);
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ((std::vector<tBytes>{Echo(1), Echo(2), Echo(3)}), mLog->Get());
    EXPECT_EQ(3, mService->mCalls);
    const std::vector<CSimulatedConsole::stReceived> received = mConsole->GetReceived();
    ASSERT_EQ(5u, received.size());
    // GetReceived keeps every port's messages with their port numbers: 1 for kPort2 and 2 for
    // kMTCPort.
    EXPECT_EQ(1u, received[3].mPort);
    EXPECT_EQ(Request(9), received[3].mBytes);
    EXPECT_EQ(2u, received[4].mPort);
    // GetRequestCount counts only the three requests on the control port.
    EXPECT_EQ(3u, mConsole->GetRequestCount());
}

TEST_F(SimulatedConsoleTest, FaultKnobs)
{
    // Each knob takes a count of replies; the expectation below shows which reply each one hit.
    mConsole->DropReplies(1);
    mConsole->CorruptChecksums(1);
    mConsole->DuplicateReplies(1);
    for (uint8_t i = 1; i <= 4; ++i)
        SendToConsole(Request(i));
    ASSERT_TRUE(mHost.Settle());
    tBytes corrupted = Echo(2);
    corrupted[7] ^= 0x01;
    // 1 dropped, 2 corrupted and sent twice, 3 and 4 as they are.
    EXPECT_EQ((std::vector<tBytes>{corrupted, corrupted, Echo(3), Echo(4)}), mLog->Get());
    // GetReplies records replies as they went out, faults included.
    EXPECT_EQ(mLog->Get(), mConsole->GetReplies());

    // A split reply arrives whole; an unknown request gets no answer.
    mConsole->SetSplitSize(2);
    SendToConsole(Request(5));
    // Command 0x7C has no handler.
    SendToConsole(tBytes{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x7C, 0x00, 0x5D, 0xF7});
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(Echo(5), mLog->Get().back());
    // The four replies from before plus Echo(5); the unknown request added nothing.
    EXPECT_EQ(5u, mLog->Get().size());
    EXPECT_TRUE(mConsole->IsIdle());
}

TEST_F(SimulatedConsoleTest, UnsolicitedMessagesAndDisconnect)
{
    // A message the console sends on its own reaches the log, even on the MTC port.
    EXPECT_EQ(0, mConsole->Send(Echo(7), CSimulatedConsole::kMTCPort));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(std::vector<tBytes>{Echo(7)}, mLog->Get());

    mConsole->Disconnect();
    EXPECT_FALSE(mConsole->IsConnected());
    // Once disconnected, Send returns -1.
    EXPECT_EQ(-1, mConsole->Send(Echo(8)));
    // A second Disconnect is allowed.
    mConsole->Disconnect();
}

} // namespace
