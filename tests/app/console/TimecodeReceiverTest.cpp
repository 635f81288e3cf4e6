// The timecode and transport receivers, alone and against simulated consoles.
#include "ConsoleSimulatorHost.h"
#include "EventFactory.h"
#include "EventManager.h"
#include "KDAParms.h"
#include "MTCReceiver.h"
#include "MTCTimeUnit.h"
#include "MidiProducer.h"
#include "Parameter.h"
#include "ParmEvent.h"
#include "ParmManager.h"
#include "SimulatedTransport.h"
#include "TransportReceiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

using NKDATest::CConsoleSimulatorHost;
using NKDATest::CSimulatedConsole;
using NKDATest::CSimulatedTransport;
using NKDATest::stSimTimecode;
using NKDATest::stSimTimecodeRun;
using NKDATest::tBytes;

CHandle<CEvent> SystemCommonEvent(uint8_t inStatus, uint8_t inData1, uint32_t inDevice = 0)
{
    // The record is zeroed first, so every field not set below, such as a second data byte, reads
    // as zero and not as leftover memory.
    tMIDISystemData record;
    std::memset(&record, 0, sizeof(record));
    record.mDeviceIndex = inDevice;
    record.mStatus = inStatus;
    record.mData1 = inData1;
    const int32_t kind = kMIDIEvent_SystemCommon;
    // The event carries two fields: its MIDI kind, tagged as system common, and the record. F1
    // quarter frames and other system-common bytes such as F2 or F3 are all built this way.
    return CEventFactory::MakeEvent(kEventMIDI, 0, CEventData(kEventFieldMIDIEventType, sizeof(kind), &kind),
                                    CEventData(kEventFieldMIDIData, sizeof(record), &record));
}

CHandle<CEvent> SysExEvent(const tBytes& inBytes, uint32_t inDevice = 0)
{
    tMIDISysExData record;
    std::memset(&record, 0, sizeof(record));
    record.mDeviceIndex = inDevice;
    // The length in the record must match the byte count given to the separate SysEx data field
    // below, since both are taken from the same vector.
    record.mLength = static_cast<uint32_t>(inBytes.size());
    const int32_t kind = kMIDIEvent_SystemExclusive;
    return CEventFactory::MakeEvent(
        kEventMIDI, 0, CEventData(kEventFieldMIDIEventType, sizeof(kind), &kind),
        CEventData(kEventFieldMIDIData, sizeof(record), &record),
        CEventData(kEventFieldSysExData, static_cast<uint32_t>(inBytes.size()), inBytes.data()));
}

// Formats the unit as sign, hh:mm:ss:ff, sub-frames and type, for example 10:00:00:03.75/2. Tests
// compare these strings exactly, so the two-digit padding matters.
std::string Shown(const CMTCTimeUnit& inUnit)
{
    int16_t h, m, s, f, sub;
    bool negative;
    int8_t type;
    inUnit.Get(h, m, s, f, sub, negative, type);
    char text[64];
    std::snprintf(text, sizeof(text), "%s%02d:%02d:%02d:%02d.%02d/%d", negative ? "-" : "", h, m, s, f, sub, type);
    return text;
}

// Builds the same text as Shown from a simulator time, with the sub-frames and type supplied by
// the caller, so an expected value compares with Shown as plain strings.
std::string Label(const stSimTimecode& inTime, int inSubFrames, int inType)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d:%02d.%02d/%d", inTime.mHours, inTime.mMinutes, inTime.mSeconds,
                  inTime.mFrames, inSubFrames, inType);
    return text;
}

// The receivers are subscribed to a queue that no test runs here: the
// algorithms are fed events directly.
class CReceiverFixture : public ::testing::Test
{
protected:
    CReceiverFixture() : mQueue(kKDAEventQueueID) { mQueue.EnablePolling(0); }
    CBlockingEventQueue mQueue;
};

TEST_F(CReceiverFixture, FullFramesOnlyInTheirExactForm)
{
    // Ten bytes: real-time universal (7F) to all devices (7F), sub-IDs 01 01, four time bytes,
    // then F7. Each rejected case below changes exactly one of these.
    const tBytes good = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7};
    const struct {
        const char* what;
        tBytes bytes;
    } rejected[] = {
        {"one device", {0xF0, 0x7F, 0x05, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}},
        {"eleven bytes", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0x00, 0xF7}},
        {"user bits", {0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x61, 0x02, 0x03, 0x04, 0xF7}},
        {"non-real-time", {0xF0, 0x7E, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7}},
        {"no end", {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0x00}},
    };
    CMTCTimeUnit unit;
    CMTCReceiver receiver(kKDAEventQueueID, unit);
    // The constructor leaves exactly one subscription on the queue.
    EXPECT_EQ(1, receiver.GetSubscriptionCount());
    for (const auto& c : rejected) {
        receiver.EventReceived(SysExEvent(c.bytes));
        // The unit must still read all zero after every rejection, so nothing from a rejected
        // message is partly applied.
        EXPECT_EQ("00:00:00:00.00/0", Shown(unit)) << c.what;
    }
    // Another system-common message is no quarter frame.
    receiver.EventReceived(SystemCommonEvent(0xF2, 0x01));
    receiver.EventReceived(SystemCommonEvent(0xF3, 0x01));
    EXPECT_EQ("00:00:00:00.00/0", Shown(unit));

    receiver.EventReceived(SysExEvent(good));
    // A full frame sets hours to frames at once, with sub-frames 00.
    EXPECT_EQ("01:02:03:04.00/0", Shown(unit));
}

TEST_F(CReceiverFixture, NothingIsKeptWhileDisabled)
{
    CMTCTimeUnit unit;
    CMTCReceiver receiver(kKDAEventQueueID, unit);
    EXPECT_TRUE(receiver.IsEnabled());
    const stSimTimecode start{10, 0, 0, 0};
    // A full run forward sets the unit from the pieces.
    auto Sequence = [&](const stSimTimecode& time) {
        // Sends pieces 0 to 7 of one time, in order; element [1] of each built message is the
        // quarter-frame data byte.
        for (int piece = 0; piece < 8; ++piece)
            receiver.EventReceived(
                SystemCommonEvent(0xF1, CSimulatedTransport::QuarterFrame(piece, time, NKDATest::kSimRate25)[1]));
    };
    Sequence(start);
    Sequence(stSimTimecode{10, 0, 0, 2});
    // The second sequence at frame 02 is shown as 02 plus 1.75, which is 03.75; type 2 is the
    // unit's type for 25 fps, as in the run cases below.
    EXPECT_EQ("10:00:00:03.75/2", Shown(unit));

    receiver.SetEnabled(false);
    EXPECT_FALSE(receiver.IsEnabled());
    Sequence(stSimTimecode{11, 0, 0, 0});
    receiver.EventReceived(
        SysExEvent(CSimulatedTransport::FullFrame(stSimTimecode{12, 0, 0, 0}, NKDATest::kSimRate25)));
    // Neither the quarter frames for 11:00 nor the full frame for 12:00 reach the unit while it is
    // disabled.
    EXPECT_EQ("10:00:00:03.75/2", Shown(unit));

    // Assembly goes on from where it was: the run it saw last was unbroken.
    receiver.SetEnabled(true);
    Sequence(stSimTimecode{10, 0, 0, 4});
    // No warm-up sequence is needed after re-enabling: 04 plus 1.75 gives 05.75 directly.
    EXPECT_EQ("10:00:00:05.75/2", Shown(unit));
}

// Records, on the queue's thread right after the timecode receiver, what the
// unit shows at the end of every sequence of quarter frames.
class CSequenceEndProbe : public CEventReceiver
{
public:
    // Subscribing to MIDI events on the same queue as the receiver lets the probe read the unit on
    // the queue's thread. The destructor unsubscribes, so a probe local to one run stops recording
    // when that run returns.
    CSequenceEndProbe(CMTCTimeUnit& inUnit, int inEndPiece) : mUnit(inUnit), mEndPiece(inEndPiece)
    {
        CEventManager::Instance().Subscribe(kKDAEventQueueID, this, kEventMIDI);
    }
    ~CSequenceEndProbe() override { CEventManager::Instance().Unsubscribe(kKDAEventQueueID, this, kEventMIDI); }

    void EventReceived(const CHandle<CEvent>& inEvent) override
    {
        int32_t kind = -1;
        tMIDISystemData record;
        // Only system-common events with status F1 pass; a FindData result other than zero means
        // the field is missing, and such an event is ignored.
        if (inEvent->FindData(kEventFieldMIDIEventType, kind) != 0 || kind != kMIDIEvent_SystemCommon ||
            inEvent->FindData(kEventFieldMIDIData, record) != 0 || record.mStatus != 0xF1)
            return;
        // Every quarter frame is counted, including those at pieces that record nothing. The
        // counter is atomic because the test thread reads it while the queue thread increments it.
        ++mQuarterFrames;
        // The piece number sits in bits 4 to 6 of the data byte, so a data byte of 0x73 is piece
        // 7.
        if (((record.mData1 >> 4) & 0x07) != mEndPiece)
            return;
        std::lock_guard<std::mutex> guard(mLock);
        mShown.push_back(Shown(mUnit));
    }

    // Returns a copy taken under the lock, so the queue thread may keep appending while the caller
    // reads.
    std::vector<std::string> GetShown()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mShown;
    }
    std::atomic<int> mQuarterFrames{0};

private:
    CMTCTimeUnit& mUnit;
    int mEndPiece;
    std::mutex mLock;
    std::vector<std::string> mShown;
};

struct stRunCase {
    const char* what;
    uint8_t rate;
    stSimTimecode start;
    // Eight quarter frames, two frames of time, make one sequence. For example, 750 sequences at
    // 25 fps are 1,500 frames, one minute.
    uint32_t sequences; // each way
    int type;           // the unit's type for the rate
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const stRunCase& inCase, std::ostream* outStream)
{
    *outStream << inCase.what;
}

class CTimecodeRunTest : public ::testing::TestWithParam<stRunCase>
{
protected:
    void SetUp() override
    {
        mConsole = &mHost.AddConsole();
        mTransport = &mConsole->AddService<CSimulatedTransport>();
        mHost.Start();
        mReceiver.reset(new CMTCReceiver(kKDAEventQueueID, mUnit));
    }
    void TearDown() override { mReceiver.reset(); }

    // One run from the simulator, followed by the unit: after every sequence
    // but the first, the unit shows the sequence's time plus 1.75 frames
    // (forward, at its piece 7) or minus a quarter frame (backward, at its
    // piece 0). The time of the run's last sequence.
    stSimTimecode Run(const stSimTimecode& inStart, bool inBackward)
    {
        const stRunCase& c = GetParam();
        const std::string what = std::string(c.what) + (inBackward ? " backward" : " forward");
        // The end piece is 7 forward and 0 backward, because a backward run sends each sequence's
        // pieces in reverse order.
        CSequenceEndProbe probe(mUnit, inBackward ? 0 : 7);
        stSimTimecodeRun run;
        run.mRate = c.rate;
        run.mStart = inStart;
        run.mBackward = inBackward;
        run.mSequences = c.sequences;
        mTransport->StartTimecode(run);
        EXPECT_TRUE(mTransport->WaitTimecodeDone(60000));
        // The platform is flushed and the queue drained before counting, so every quarter frame
        // has reached both the receiver and the probe.
        mHost.GetSimulator().GetPlatform().Flush();
        EXPECT_TRUE(mHost.DrainQueue(60000));
        // Eight quarter frames per sequence: with 60 sequences, 480 must have arrived.
        EXPECT_EQ(static_cast<int>(8 * c.sequences), probe.mQuarterFrames.load()) << what;

        const std::vector<stSimTimecode> sent = mTransport->GetSentSequences();
        const std::vector<std::string> shown = probe.GetShown();
        EXPECT_EQ(c.sequences, sent.size()) << what;
        EXPECT_EQ(sent.size(), shown.size()) << what;
        // Starts at k = 1, since nothing is expected of the first sequence. Going through frame
        // counts makes hour, midnight and drop-frame boundaries come out right. For example, sent
        // 10:00:00:02 expects 10:00:00:03.75 forward and 10:00:00:01.75 backward. After the first
        // mismatch the loop stops, so one fault does not flood the log.
        for (size_t k = 1; k < sent.size() && k < shown.size(); ++k) {
            const int64_t count = CSimulatedTransport::ToFrameCount(sent[k], c.rate);
            const stSimTimecode expected = CSimulatedTransport::FromFrameCount(count + (inBackward ? -1 : 1), c.rate);
            if (Label(expected, 75, c.type) != shown[k]) {
                ADD_FAILURE() << what << ", sequence " << k << ": sent " << Label(sent[k], 0, c.type) << ", shown "
                              << shown[k] << ", expected " << Label(expected, 75, c.type);
                break;
            }
        }
        // The backward run starts from this time, so it retraces the forward one.
        return sent.empty() ? inStart : sent.back();
    }

    CConsoleSimulatorHost mHost;
    CSimulatedConsole* mConsole = nullptr;
    CSimulatedTransport* mTransport = nullptr;
    CMTCTimeUnit mUnit;
    std::unique_ptr<CMTCReceiver> mReceiver;
};

// The transport runs forward, then back from where it stopped.
TEST_P(CTimecodeRunTest, EverySequenceIsFollowedToTheFrameForwardThenBackward)
{
    const stSimTimecode turn = Run(GetParam().start, false);
    Run(turn, true);
}

// The shorter runs still cross a boundary: 60 sequences are 120 frames, 5 seconds at 24 fps from
// 02:09:58, crossing 02:10:00.
INSTANTIATE_TEST_SUITE_P(Runs, CTimecodeRunTest,
                         ::testing::Values(
                             // One minute each way: across the hour at 29.97 drop frame, across
                             // midnight at 25; shorter runs at 24 and 30.
                             stRunCase{"29.97 drop", NKDATest::kSimRate2997Drop, {0, 59, 30, 0}, 899, 5},
                             stRunCase{"25", NKDATest::kSimRate25, {23, 59, 30, 0}, 750, 2},
                             stRunCase{"24", NKDATest::kSimRate24, {2, 9, 58, 0}, 60, 3},
                             stRunCase{"30", NKDATest::kSimRate30, {3, 10, 1, 10}, 60, 0}),
                         [](const ::testing::TestParamInfo<stRunCase>& inInfo) {
                             // Test names allow only letters, digits and underscores, so "29.97
                             // drop" becomes "29_97_drop".
                             std::string name = inInfo.param.what;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// Transport status through the simulator: two consoles, the receiver on the
// host's queue, a collector of parameter changes behind it.
class CTransportFixture : public ::testing::Test
{
protected:
    class CCollector : public CEventReceiver
    {
    public:
        // Each change is recorded as id[first index/index count]=value. For example, "20[1/1]=3"
        // is parameter 20 at index 1 of a one-index address, set to 3. Events missing any of the
        // three fields are skipped.
        CCollector() { CEventManager::Instance().Subscribe(kKDAEventQueueID, this, kEventParmChanged); }
        ~CCollector() override { CEventManager::Instance().Unsubscribe(kKDAEventQueueID, this, kEventParmChanged); }
        void EventReceived(const CHandle<CEvent>& inEvent) override
        {
            int id = -1;
            CIndex index;
            CParmVal value;
            if (CParmEvent::GetParmID(*inEvent, id) != 0 || CParmEvent::GetIndex(*inEvent, index) != 0 ||
                CParmEvent::GetParmVal(*inEvent, value) != 0)
                return;
            std::lock_guard<std::mutex> guard(mLock);
            mSeen.push_back(std::to_string(id) + "[" + std::to_string(index.GetIndex(0)) + "/" +
                            std::to_string(index.GetNumIndices()) + "]=" + std::to_string(value.GetDisc()));
        }
        // Swaps the list out under the lock, so each call returns only the changes since the
        // previous one.
        std::vector<std::string> Take()
        {
            std::lock_guard<std::mutex> guard(mLock);
            std::vector<std::string> seen;
            seen.swap(mSeen);
            return seen;
        }

    private:
        std::mutex mLock;
        std::vector<std::string> mSeen;
    };

    void SetUp() override
    {
        CKDAParms::RegisterAll();
        mStatus = CParmManager::Instance()->GetParmHandle(kParmID_TransportStatus);
        ASSERT_TRUE(mStatus.IsValid());
        // The parameter manager is shared across tests, so every console's status is reset to 0
        // before the expectations below read it.
        for (uint16_t i = 0; i < CKDAParms::kNumConsoles; ++i)
            mStatus->Set(CIndex(i), CParmVal(tDisc(0)));
        mFirst = &mHost.AddConsole();
        mSecond = &mHost.AddConsole();
        mFirst->AddService<CSimulatedTransport>();
        mSecond->AddService<CSimulatedTransport>();
        mForeign = mHost.GetSimulator().AddForeignSource("Timecode Box");
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        // Both simulated consoles must be found before the receiver is created; the foreign source
        // is not counted as a console.
        ASSERT_EQ(2, mHost.Connections().NumOfKX1600());
        mReceiver.reset(new CTransportReceiver(kKDAEventQueueID));
        mCollector.reset(new CCollector());
    }
    void TearDown() override
    {
        mReceiver.reset();
        mCollector.reset();
    }

    uint32_t InputOf(CSimulatedConsole& inConsole)
    {
        // Maps the first console to mixer token 0 and any other console to token 1, then returns
        // that mixer's current MIDI input port.
        return static_cast<uint32_t>(mHost.Connections().GetCurrentMidiInPort(
            mHost.Connections().GetMixerTokens().at(&inConsole == mFirst ? 0 : 1)));
    }
    int Status(uint16_t inIndex) { return mStatus->Get<tDisc>(CIndex(inIndex)); }
    std::vector<std::string> Changes()
    {
        // The first drain delivers the MIDI input to the receiver; the receiver then posts change
        // events, which the second drain delivers to the collector.
        mHost.GetSimulator().GetPlatform().Flush();
        EXPECT_TRUE(mHost.DrainQueue());
        EXPECT_TRUE(mHost.DrainQueue()); // the posted change events
        return mCollector->Take();
    }

    CConsoleSimulatorHost mHost;
    CSimulatedConsole* mFirst = nullptr;
    CSimulatedConsole* mSecond = nullptr;
    tMidiRef mForeign = 0;
    CHandle<CParameter> mStatus;
    std::unique_ptr<CTransportReceiver> mReceiver;
    std::unique_ptr<CCollector> mCollector;
};

TEST_F(CTransportFixture, TheSecondConsoleSetsIndexOne)
{
    mSecond->GetService<CSimulatedTransport>()->SetStatus(0x03);
    EXPECT_EQ((std::vector<std::string>{"20[1/1]=3"}), Changes());
    EXPECT_EQ(0, Status(0));
    EXPECT_EQ(3, Status(1));

    mFirst->GetService<CSimulatedTransport>()->SetStatus(0x10);
    // 0x10 arrives as 16 at index 0, while index 1 keeps the 3 set before.
    EXPECT_EQ((std::vector<std::string>{"20[0/1]=16"}), Changes());
    EXPECT_EQ(16, Status(0));
    EXPECT_EQ(3, Status(1));
}

TEST_F(CTransportFixture, EveryAcceptedStatusIsPostedEvenUnchanged)
{
    const tBytes status = CSimulatedTransport::StatusMessage(0x02, 0x7F);
    mFirst->Send(status);
    mFirst->Send(status);
    // Both identical messages are posted, so a change event does not mean the value differed.
    EXPECT_EQ((std::vector<std::string>{"20[0/1]=2", "20[0/1]=2"}), Changes());
}

TEST_F(CTransportFixture, MalformedStatusMessagesAreIgnored)
{
    const tBytes good = CSimulatedTransport::StatusMessage(0x04, 0x7F);
    auto Edited = [&good](const std::function<void(tBytes&)>& edit) {
        tBytes bytes = good;
        edit(bytes);
        return bytes;
    };
    // Each edited case is re-summed, so it fails only for its named reason. The checksum case
    // instead flips a bit of byte 7 and leaves the sum as it was.
    auto Resum = [](tBytes& b) { CSimulatedConsole::SetChecksum(b); };
    const struct {
        const char* what;
        tBytes bytes;
    } cases[] = {
        {"8 bytes", Edited([&](tBytes& b) {
             b.erase(b.begin() + 6);
             Resum(b);
         })},
        {"10 bytes", Edited([&](tBytes& b) {
             b.insert(b.begin() + 6, 0x00);
             Resum(b);
         })},
        {"checksum", Edited([](tBytes& b) { b[7] ^= 0x01; })},
        {"device byte", Edited([&](tBytes& b) {
             b[2] = 0x00;
             Resum(b);
         })},
        {"command", Edited([&](tBytes& b) {
             b[5] = 0x1A;
             Resum(b);
         })},
        {"manufacturer", Edited([&](tBytes& b) {
             b[1] = 0x7E;
             Resum(b);
         })},
    };
    for (const auto& c : cases) {
        mFirst->Send(c.bytes);
        EXPECT_TRUE(Changes().empty()) << c.what;
        EXPECT_EQ(0, Status(0)) << c.what;
    }
    // A status from an input that is no console's, such as a timecode box.
    mHost.GetSimulator().GetPlatform().FeedSource(mForeign, good.data(), static_cast<uint32_t>(good.size()));
    // The second console's timecode port is no control input either.
    mSecond->Send(good, CSimulatedConsole::kMTCPort);
    EXPECT_TRUE(Changes().empty());
    // Neither input changes any console's status.
    EXPECT_EQ(0, Status(0));
    EXPECT_EQ(0, Status(1));

    mFirst->Send(good);
    // The good message is still accepted after all the rejects, so the rejected ones left no state
    // behind.
    EXPECT_EQ((std::vector<std::string>{"20[0/1]=4"}), Changes());
}

TEST_F(CTransportFixture, ACommandIsAnsweredWithTheStatus)
{
    // A command message, 0x1A with data byte 0x24, checksummed like the status messages.
    tBytes record = {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x1A, 0x24, 0x00, 0xF7};
    CSimulatedConsole::SetChecksum(record);
    // Mixer token 1 is the second console, so the command goes out only on that console's output
    // port.
    const int output = mHost.Connections().GetCurrentMidiOutPort(mHost.Connections().GetMixerTokens().at(1));
    CMidiManager::Instance()
        ->GetProducer(static_cast<uint32_t>(output))
        ->SpraySystemExclusive(record.data(), static_cast<uint32_t>(record.size()));
    ASSERT_TRUE(mHost.Settle());
    // The simulated transport answers the command with status 3, which the receiver posts at index
    // 1; the console itself logs the 0x24 it received.
    EXPECT_EQ((std::vector<std::string>{"20[1/1]=3"}), Changes());
    EXPECT_EQ((std::vector<uint8_t>{0x24}), mSecond->GetService<CSimulatedTransport>()->GetCommands());
}

} // namespace
