/*
 * Tests that CMIDIEventConsumer turns each MIDI handler call into a kEventMIDI event on a
 * CBlockingEventQueue, which the fixture's collector receives. The event carries a kind field and
 * a record copied as raw bytes. Expected records are built by zero-filling the record struct and
 * setting its fields, so a byte-for-byte compare also checks padding. The last test sends traffic
 * through the manager instead: host input reaches two connected consumers, and each consumer posts
 * its own event.
 */
#include "MIDIEventConsumer.h"
#include "MidiTestSupport.h"

#include "BlockingEventQueue.h"
#include "EventReceiver.h"
#include "TestWait.h"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>

using namespace NMidiTest;

namespace {

// Identifier handed to the queue the fixture creates; nothing here reads it back.
constexpr int kQueueID = 0x3D1;

// Receives events on the delivering thread while the test thread polls WaitFor, so every access to
// mEvents happens under mLock.
class CEventCollector : public CEventReceiver
{
public:
    // Drops any subscription the base still holds before the collector's members go away.
    ~CEventCollector() override { UnsubscribeAll(); }

    void EventReceived(const CHandle<CEvent>& inEvent) override
    {
        std::lock_guard<std::mutex> guard(mLock);
        mEvents.push_back(inEvent);
    }

    // Polls until at least inCount events have arrived, then returns a copy taken under the lock,
    // so events that arrive later do not change it. If WaitUntil gives up first, the copy is
    // shorter, and the callers' size assertions report that.
    std::vector<CHandle<CEvent>> WaitFor(size_t inCount)
    {
        NKDATest::WaitUntil([&]() {
            std::lock_guard<std::mutex> guard(mLock);
            return mEvents.size() >= inCount;
        });
        std::lock_guard<std::mutex> guard(mLock);
        return mEvents;
    }

private:
    std::mutex mLock;
    std::vector<CHandle<CEvent>> mEvents;
};

// A record as a deterministic event holds it: zero wherever no field is.
template <class T>
std::vector<uint8_t> Bytes(const std::function<void(T&)>& inFill)
{
    // The struct is copied out whole through sizeof, so padding must be zeroed too, or the
    // comparison with the event's bytes would depend on leftover stack contents.
    T record;
    std::memset(&record, 0, sizeof(record));
    inFill(record);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(bytes, bytes + sizeof(record));
}

// The time stamp is the second argument here but the last argument of the handlers: NoteOn(1, 3,
// 0x3C, 0x64, 77) is expected as Channel(1, 77, 3, 0x3C, 0x64).
std::vector<uint8_t> Channel(uint32_t inDevice, uint64_t inTime, uint8_t inChannel, uint8_t inData1, uint8_t inData2)
{
    return Bytes<tMIDIChannelData>([&](tMIDIChannelData& r) {
        r.mDeviceIndex = inDevice;
        r.mTimeStamp = inTime;
        r.mChannel = inChannel;
        r.mData1 = inData1;
        r.mData2 = inData2;
    });
}

// Same layout idea as Channel, with the status byte in place of the channel; SystemRealTime passes
// no data, so both data fields stay zero.
std::vector<uint8_t> System(uint32_t inDevice, uint64_t inTime, uint8_t inStatus, uint8_t inData1, uint8_t inData2)
{
    return Bytes<tMIDISystemData>([&](tMIDISystemData& r) {
        r.mDeviceIndex = inDevice;
        r.mTimeStamp = inTime;
        r.mStatus = inStatus;
        r.mData1 = inData1;
        r.mData2 = inData2;
    });
}

// Device records always carry time stamp 0, since DeviceOpen and DeviceClose take no time.
std::vector<uint8_t> Device(uint32_t inDevice, tMIDIDeviceType inType)
{
    return Bytes<tMIDIDeviceData>([&](tMIDIDeviceData& r) {
        r.mDeviceIndex = inDevice;
        r.mTimeStamp = 0;
        r.mDeviceType = inType;
    });
}

// Returns -1 whenever FindData does not overwrite the initial value.
int32_t KindOf(const CHandle<CEvent>& inEvent)
{
    int32_t kind = -1;
    inEvent->FindData(kEventFieldMIDIEventType, kind);
    return kind;
}

// A failed lookup yields an empty vector, which can never equal a record built by Bytes, so a
// missing field fails the comparison instead of crashing.
std::vector<uint8_t> RecordOf(const CHandle<CEvent>& inEvent)
{
    const unsigned char* bytes = nullptr;
    uint32_t length = 0;
    if (inEvent->FindBytes(kEventFieldMIDIData, bytes, &length) != 0)
        return {};
    return std::vector<uint8_t>(bytes, bytes + length);
}

// Builds the queue after the base setup and tears it down before the base teardown, unsubscribing
// the collector first.
class CEventConsumerFixture : public CMidiFixture
{
protected:
    void SetUp() override
    {
        CMidiFixture::SetUp();
        mQueue.reset(new CBlockingEventQueue(kQueueID));
        ASSERT_EQ(0, mQueue->Subscribe(&mCollector, kEventMIDI));
    }
    void TearDown() override
    {
        mQueue->Unsubscribe(&mCollector, kEventMIDI);
        mQueue.reset();
        CMidiFixture::TearDown();
    }

    CEventCollector mCollector;
    std::unique_ptr<CBlockingEventQueue> mQueue;
};

} // namespace

// The case table also fixes the order: the events are checked index by index, so they must come
// back in the order of the calls.
TEST_F(CEventConsumerFixture, EachHandlerPostsItsKindWithAZeroFilledRecord)
{
    const struct {
        std::function<void(CMIDIEventConsumer&)> mCall;
        int32_t mKind;
        std::vector<uint8_t> mRecord;
    } cases[] = {
        {[](CMIDIEventConsumer& c) { c.NoteOn(1, 3, 0x3C, 0x64, 77); }, kMIDIEvent_NoteOn,
         Channel(1, 77, 3, 0x3C, 0x64)},
        {[](CMIDIEventConsumer& c) { c.NoteOff(2, 0, 0x3C, 0, 1); }, kMIDIEvent_NoteOff, Channel(2, 1, 0, 0x3C, 0)},
        {[](CMIDIEventConsumer& c) { c.KeyPressure(0, 15, 1, 2, 3); }, kMIDIEvent_KeyPressure, Channel(0, 3, 15, 1, 2)},
        {[](CMIDIEventConsumer& c) { c.ControlChange(4, 1, 7, 100, 5); }, kMIDIEvent_ControlChange,
         Channel(4, 5, 1, 7, 100)},
        {[](CMIDIEventConsumer& c) { c.ProgramChange(4, 2, 9, 6); }, kMIDIEvent_ProgramChange, Channel(4, 6, 2, 9, 0)},
        {[](CMIDIEventConsumer& c) { c.ChannelPressure(4, 2, 9, 6); }, kMIDIEvent_ChannelPressure,
         Channel(4, 6, 2, 9, 0)},
        {[](CMIDIEventConsumer& c) { c.PitchBend(4, 2, 0, 0x40, 6); }, kMIDIEvent_PitchBend, Channel(4, 6, 2, 0, 0x40)},
        {[](CMIDIEventConsumer& c) { c.SystemCommon(5, 0xF1, 0x25, 0, 8); }, kMIDIEvent_SystemCommon,
         System(5, 8, 0xF1, 0x25, 0)},
        {[](CMIDIEventConsumer& c) { c.SystemRealTime(5, 0xF8, 9); }, kMIDIEvent_SystemRealTime,
         System(5, 9, 0xF8, 0, 0)},
        {[](CMIDIEventConsumer& c) { c.DeviceOpen(6, kMIDIDeviceOutput); }, kMIDIEvent_DeviceOpen,
         Device(6, kMIDIDeviceOutput)},
        {[](CMIDIEventConsumer& c) { c.DeviceClose(6, kMIDIDeviceInput); }, kMIDIEvent_DeviceClose,
         Device(6, kMIDIDeviceInput)},
    };
    // ProgramChange and ChannelPressure take a single data byte, so their expected records carry 0
    // in mData2.
    CMIDIEventConsumer consumer;
    EXPECT_EQ(L"MIDIEventConsumer", consumer.GetName());
    for (const auto& c : cases)
        c.mCall(consumer);
    // Eleven cases, so the collector must see eleven events, each with exactly two items: the kind
    // and the record.
    const std::vector<CHandle<CEvent>> events = mCollector.WaitFor(sizeof(cases) / sizeof(cases[0]));
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kEventMIDI, events[i]->GetType());
        EXPECT_EQ(0, events[i]->GetSource());
        EXPECT_EQ(2, events[i]->GetItemCount());
        EXPECT_EQ(cases[i].mKind, KindOf(events[i]));
        EXPECT_EQ(cases[i].mRecord, RecordOf(events[i]));
    }
}

// System exclusive events carry a third item, the message bytes, next to a tMIDISysExData record
// that stores the device, the time and the length.
TEST_F(CEventConsumerFixture, ASystemExclusiveEventCarriesTheMessage)
{
    const std::vector<uint8_t> message = SysEx(31);
    CMIDIEventConsumer consumer;
    consumer.SystemExclusive(2, message.data(), 31, 44);
    const std::vector<CHandle<CEvent>> events = mCollector.WaitFor(1);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(kMIDIEvent_SystemExclusive, KindOf(events[0]));
    EXPECT_EQ(3, events[0]->GetItemCount());
    tMIDISysExData record;
    ASSERT_EQ(0, events[0]->FindData(kEventFieldMIDIData, record));
    EXPECT_EQ(2u, record.mDeviceIndex);
    const uint64_t time = record.mTimeStamp; // packed: no reference to it
    EXPECT_EQ(44u, time);
    EXPECT_EQ(31u, record.mLength);
    const unsigned char* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(0, events[0]->FindBytes(kEventFieldSysExData, bytes, &length));
    EXPECT_EQ(message, std::vector<uint8_t>(bytes, bytes + length));
}

// From the host's input to the event queue: a quarter frame, then the
// removal of the source heard by both consumers of the input.
TEST_F(CEventConsumerFixture, InputTrafficAndRemovalsBecomeEvents)
{
    const tMidiRef source = AddSource("Port 3 (MTC)");
    ASSERT_EQ(0, Manager().OpenInputDevice(0));
    // Both consumers are allocated with new and handed to the manager, which deletes them in
    // DeleteConsumer at the end. Both post to the same queue, so every message and every notice
    // arrives twice.
    CMIDIEventConsumer* first = new CMIDIEventConsumer();
    CMIDIEventConsumer* second = new CMIDIEventConsumer();
    ASSERT_EQ(0, Manager().ConnectConsumer(0, first));
    ASSERT_EQ(0, Manager().ConnectConsumer(0, second));
    // A quarter frame with time stamp 12 on input 0, expected below as System(0, 12, 0xF1, 0x25,
    // 0).
    Feed(source, {{0xF1, 0x25}}, 12);
    // Removing the endpoint makes the manager tell both consumers of input 0 with DeviceClose.
    ASSERT_EQ(0, mPlatform->RemoveEndpoint(source));
    const std::vector<CHandle<CEvent>> events = mCollector.WaitFor(4);
    ASSERT_EQ(4u, events.size());
    // The quarter frames were fed before the removal, so they take the first two slots.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(kMIDIEvent_SystemCommon, KindOf(events[i]));
        EXPECT_EQ(System(0, 12, 0xF1, 0x25, 0), RecordOf(events[i]));
    }
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(kMIDIEvent_DeviceClose, KindOf(events[i]));
        EXPECT_EQ(Device(0, kMIDIDeviceInput), RecordOf(events[i]));
    }
    EXPECT_EQ(0, Manager().DeleteConsumer(first));
    EXPECT_EQ(0, Manager().DeleteConsumer(second));
}
