/*
 * Tests CMidiManager's bookkeeping between inputs and consumers. It covers connect, disconnect and
 * delete rules, dispatch of ProcessDataIn and ProcessSysexIn to handlers by status byte, and the
 * order in which an input's consumers are called. It also covers opening and closing ports,
 * including when the host refuses clients or ports. Endpoint removal must reach the consumers of
 * the removed index as DeviceClose, and only after a delivery already under way has finished.
 * Threaded tests delete or replace consumers while a feeder keeps sending, and check that no
 * handler starts on a deleted consumer and that Destroy leaves nothing listening.
 */
#include "MIDIInDevice.h"
#include "MidiProducer.h"
#include "MidiTestSupport.h"
#include "TestWait.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

using namespace NMidiTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Knows when it was deleted, so that a test can check that no handler
// starts afterwards.
class CWatchedConsumer : public CRecordingConsumer
{
public:
    // Both atomics live in the test, so they can still be read after the manager has deleted this
    // consumer.
    CWatchedConsumer(std::atomic<bool>* inDeleted, std::atomic<int>* inLateCalls)
        : mDeleted(inDeleted)
        , mLateCalls(inLateCalls)
    {
    }
    // Marks the deletion in the test's flag before the base part is destroyed.
    ~CWatchedConsumer() override { mDeleted->store(true); }

    void NoteOn(uint32_t d, uint8_t c, uint8_t a, uint8_t b, uint64_t t) override
    {
        // A note-on that starts after the destructor has run is counted as a late call; the test
        // requires that count to stay 0.
        if (mDeleted->load())
            mLateCalls->fetch_add(1);
        // Long enough for deletions to meet a delivery under way.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        CRecordingConsumer::NoteOn(d, c, a, b, t);
    }

private:
    std::atomic<bool>* mDeleted;
    std::atomic<int>* mLateCalls;
};

} // namespace

// Connecting the same consumer to the same input twice fails with -1, and the input still calls it
// once per message; input 5 receives nothing here.
TEST_F(CMidiFixture, AnInputIsConnectedToAConsumerOnlyOnce)
{
    CRecordingConsumer* consumer = new CRecordingConsumer();
    EXPECT_EQ(0, Manager().ConnectConsumer(3, consumer));
    EXPECT_EQ(0, Manager().ConnectConsumer(5, consumer));
    EXPECT_EQ(-1, Manager().ConnectConsumer(3, consumer));
    Manager().ProcessDataIn(3, 0x90, 0x40, 0x7F, 7);
    EXPECT_THAT(consumer->Calls(), ElementsAre("NoteOn 3 ch0 40 7F @7"));
    EXPECT_EQ(0, Manager().DeleteConsumer(consumer));
}

// 300 and 44 share their low byte (0x2C), as does 556 (0x22C). If input indexes were stored as
// bytes, the data for 556 would reach the consumer too.
TEST_F(CMidiFixture, InputIndexesAreNotCutToAByte)
{
    CRecordingConsumer* consumer = new CRecordingConsumer();
    EXPECT_EQ(0, Manager().ConnectConsumer(300, consumer));
    EXPECT_EQ(0, Manager().ConnectConsumer(44, consumer));
    Manager().ProcessDataIn(300, 0xF8, 0, 0, 1);
    Manager().ProcessDataIn(556, 0xF8, 0, 0, 2);
    EXPECT_THAT(consumer->Calls(), ElementsAre("SystemRealTime 300 F8 @1"));
    EXPECT_EQ(0, Manager().DeleteConsumer(consumer));
}

// Both consumers on input 1 get each message, in the order they were connected, before the next
// message starts. elsewhere sits on input 2 and logs nothing.
TEST_F(CMidiFixture, ConsumersOfAnInputAreCalledInCreationOrder)
{
    std::vector<std::string> log;
    std::mutex lock;
    CRecordingConsumer* first = new CRecordingConsumer("first", &log, &lock);
    CRecordingConsumer* second = new CRecordingConsumer("second", &log, &lock);
    CRecordingConsumer* elsewhere = new CRecordingConsumer("elsewhere", &log, &lock);
    ASSERT_EQ(0, Manager().ConnectConsumer(1, first));
    ASSERT_EQ(0, Manager().ConnectConsumer(2, elsewhere));
    ASSERT_EQ(0, Manager().ConnectConsumer(1, second));
    const uint8_t message[] = {0xF0, 0x7D, 0xF7};
    Manager().ProcessSysexIn(1, message, sizeof(message), 4);
    Manager().ProcessDataIn(1, 0xB0, 1, 2, 5);
    EXPECT_THAT(log, ElementsAre("first: SysEx 1 len=3 @4", "second: SysEx 1 len=3 @4",
                                 "first: ControlChange 1 ch0 01 02 @5", "second: ControlChange 1 ch0 01 02 @5"));
    for (CRecordingConsumer* consumer : {first, second, elsewhere})
        EXPECT_EQ(0, Manager().DeleteConsumer(consumer));
}

// The high nibble chooses the channel handler and the low nibble the channel (0x8F is NoteOff on
// ch15). F1 to F6 are system common and F8 to FF are real time, which logs no data. F0, F7 and any
// byte below 0x80 call nothing.
TEST_F(CMidiFixture, TheStatusByteChoosesTheHandler)
{
    const struct {
        uint8_t mStatus;
        const char* mCall; // null: no handler
    } cases[] = {
        {0x80, "NoteOff 0 ch0 40 00 @9"},
        {0x8F, "NoteOff 0 ch15 40 00 @9"},
        {0x92, "NoteOn 0 ch2 40 00 @9"},
        {0xA1, "KeyPressure 0 ch1 40 00 @9"},
        {0xB0, "ControlChange 0 ch0 40 00 @9"},
        {0xC4, "ProgramChange 0 ch4 40 00 @9"},
        {0xD5, "ChannelPressure 0 ch5 40 00 @9"},
        {0xE6, "PitchBend 0 ch6 40 00 @9"},
        {0xF1, "SystemCommon 0 F1 40 00 @9"},
        {0xF6, "SystemCommon 0 F6 40 00 @9"},
        {0xF8, "SystemRealTime 0 F8 @9"},
        {0xFF, "SystemRealTime 0 FF @9"},
        {0xF0, nullptr},
        {0xF7, nullptr},
        {0x00, nullptr},
        {0x7F, nullptr},
    };
    CRecordingConsumer* consumer = new CRecordingConsumer();
    ASSERT_EQ(0, Manager().ConnectConsumer(0, consumer));
    for (const auto& c : cases) {
        const size_t before = consumer->CallCount();
        Manager().ProcessDataIn(0, c.mStatus, 0x40, 0x00, 9);
        if (c.mCall) {
            ASSERT_EQ(before + 1, consumer->CallCount()) << int(c.mStatus);
            EXPECT_EQ(c.mCall, consumer->Calls().back());
        } else {
            EXPECT_EQ(before, consumer->CallCount()) << int(c.mStatus);
        }
    }
    EXPECT_EQ(0, Manager().DeleteConsumer(consumer));
}

// stranger lives on the stack and is never connected, so every call naming it must fail without
// touching it.
TEST_F(CMidiFixture, DisconnectingAndDeletingConsumers)
{
    CRecordingConsumer* consumer = new CRecordingConsumer();
    CRecordingConsumer stranger;
    ASSERT_EQ(0, Manager().ConnectConsumer(0, consumer));
    ASSERT_EQ(0, Manager().ConnectConsumer(1, consumer));
    // Disconnecting needs an existing pair; the same pair fails the second time.
    EXPECT_EQ(-1, Manager().DisconnectConsumer(2, consumer));
    EXPECT_EQ(-1, Manager().DisconnectConsumer(0, &stranger));
    EXPECT_EQ(0, Manager().DisconnectConsumer(0, consumer));
    EXPECT_EQ(-1, Manager().DisconnectConsumer(0, consumer));

    // Not open, yet the index leaves every consumer.
    EXPECT_EQ(-1, Manager().CloseInputDevice(1));
    Manager().ProcessDataIn(1, 0xF8, 0, 0, 0);
    EXPECT_THAT(consumer->Calls(), IsEmpty());
    EXPECT_EQ(-1, Manager().DisconnectConsumer(1, consumer));

    // Never connected: not deleted either (it lives on the stack).
    EXPECT_EQ(-1, Manager().DeleteConsumer(&stranger));
    EXPECT_EQ(0, Manager().DeleteConsumer(consumer));
    // After deletion the consumer is unknown to the manager, so a second delete fails instead of
    // freeing it twice.
    EXPECT_EQ(-1, Manager().DeleteConsumer(consumer));
}

TEST_F(CMidiFixture, OpeningAllPortsOfAHostWithoutPorts)
{
    EXPECT_EQ(0u, Manager().GetInputDeviceNum());
    EXPECT_EQ(0u, Manager().GetOutputDeviceNum());
    // With no ports, opening everything succeeds and can be repeated.
    EXPECT_EQ(0, Manager().OpenAllInOutPort());
    EXPECT_EQ(0, Manager().OpenAllInOutPort());
    EXPECT_EQ(0, Manager().CloseAllInOutPort());
}

TEST_F(CMidiFixture, OpeningAndClosingPorts)
{
    AddSource("Port 1");
    AddSource("Port 2");
    AddSource("Port 3 (MTC)");
    AddDestination("Port 1");
    AddDestination("Port 2");
    ASSERT_EQ(3u, Manager().GetInputDeviceNum());
    ASSERT_EQ(2u, Manager().GetOutputDeviceNum());
    // Input names get the device name in front, as the naming test shows.
    EXPECT_EQ(L"KX-1600 Port 3 (MTC)", Manager().GetInputDeviceName(2));
    EXPECT_EQ(1000, Manager().GetInParentDeviceID(2));

    // A second open of the same input fails, and so does an index past the last input (3 of 3).
    EXPECT_EQ(0, Manager().OpenInputDevice(2));
    EXPECT_EQ(-1, Manager().OpenInputDevice(2));
    EXPECT_EQ(-1, Manager().OpenInputDevice(3));
    // Already open ones count as failures.
    EXPECT_EQ(-1, Manager().OpenAllInOutPort());
    EXPECT_EQ(-1, Manager().OpenAllInOutPort());
    // The opened-input list keeps the order of opening: 2 first, then 0 and 1 from
    // OpenAllInOutPort. An index past its end returns 0xFFFFFFFF.
    EXPECT_EQ(3u, Manager().GetOpenedInputDeviceNum());
    EXPECT_EQ(2u, Manager().GetOpenedInputDeviceID(0));
    EXPECT_EQ(0u, Manager().GetOpenedInputDeviceID(1));
    EXPECT_EQ(1u, Manager().GetOpenedInputDeviceID(2));
    EXPECT_EQ(0xFFFFFFFFu, Manager().GetOpenedInputDeviceID(3));
    EXPECT_TRUE(Manager().GetInDeviceOpened(1));
    EXPECT_FALSE(Manager().GetInDeviceOpened(7));
    // OpenAllInOutPort also opened the outputs, so a second OpenOutputDevice(1) fails.
    ASSERT_NE(nullptr, Manager().GetProducer(1));
    EXPECT_EQ(nullptr, Manager().GetProducer(-1));
    EXPECT_EQ(-1, Manager().OpenOutputDevice(1));

    EXPECT_EQ(0, Manager().CloseInputDevice(0));
    EXPECT_FALSE(Manager().GetInDeviceOpened(0));
    EXPECT_EQ(0, Manager().CloseAllInOutPort());
    EXPECT_EQ(0u, Manager().GetOpenedInputDeviceNum());
    // Producers stay open.
    EXPECT_NE(nullptr, Manager().GetProducer(0));
    EXPECT_EQ(0, Manager().CloseOutputDevice(0));
    EXPECT_EQ(-1, Manager().CloseOutputDevice(0));
    EXPECT_EQ(nullptr, Manager().GetProducer(0));
}

TEST_F(CMidiFixture, WithoutAClientTheListsAreMadeButEveryOpenFails)
{
    mPlatform->RefuseClients(true);
    AddSource("Port 1");
    AddDestination("Port 1");
    // Endpoint lists are still built without a client, so names can be read, but every open
    // returns -1 and leaves no producer behind.
    EXPECT_EQ(0u, Manager().GetClient());
    EXPECT_EQ(L"KX-1600 Port 1", Manager().GetInputDeviceName(0));
    EXPECT_EQ(-1, Manager().OpenInputDevice(0));
    EXPECT_EQ(-1, Manager().OpenOutputDevice(0));
    EXPECT_EQ(-1, Manager().OpenAllInOutPort());
    EXPECT_FALSE(Manager().GetInDeviceOpened(0));
    EXPECT_EQ(nullptr, Manager().GetProducer(0));
}

TEST_F(CMidiFixture, PortsTheHostRefusesAreDiscarded)
{
    AddSource("Port 1");
    AddDestination("Port 1");
    mPlatform->RefusePorts(true);
    EXPECT_EQ(-1, Manager().OpenInputDevice(0));
    EXPECT_EQ(-1, Manager().OpenOutputDevice(0));
    EXPECT_FALSE(Manager().GetInDeviceOpened(0));
    EXPECT_EQ(nullptr, Manager().GetProducer(0));
    // The refused attempts leave nothing half open, so the same ports open once the host accepts
    // them.
    mPlatform->RefusePorts(false);
    EXPECT_EQ(0, Manager().OpenInputDevice(0));
    EXPECT_EQ(0, Manager().OpenOutputDevice(0));
}

TEST_F(CMidiFixture, RemovedEndpointsAreReportedToTheConsumersOfTheirIndex)
{
    const tMidiRef source0 = AddSource("Port 1");
    const tMidiRef source1 = AddSource("Port 2");
    const tMidiRef source2 = AddSource("Port 3");
    AddDestination("Port 1");
    const tMidiRef destination1 = AddDestination("Port 2");
    // Inputs 0 and 2 and output 1 are open. first listens on inputs 0, 1 and 2, and second only on
    // input 0.
    ASSERT_EQ(0, Manager().OpenInputDevice(0));
    ASSERT_EQ(0, Manager().OpenInputDevice(2));
    ASSERT_EQ(0, Manager().OpenOutputDevice(1));
    std::vector<std::string> log;
    std::mutex lock;
    CRecordingConsumer* first = new CRecordingConsumer("first", &log, &lock);
    CRecordingConsumer* second = new CRecordingConsumer("second", &log, &lock);
    for (uint32_t input : {0u, 1u, 2u})
        ASSERT_EQ(0, Manager().ConnectConsumer(input, first));
    ASSERT_EQ(0, Manager().ConnectConsumer(0, second));

    // Input 1 is not open: nothing to tell.
    ASSERT_EQ(0, mPlatform->RemoveEndpoint(source1));
    ASSERT_EQ(0, mPlatform->RemoveEndpoint(source0));
    // An output's index is matched against the consumers' inputs.
    ASSERT_EQ(0, mPlatform->RemoveEndpoint(destination1));
    // Removal notices arrive asynchronously, so the test waits for the three expected entries.
    EXPECT_TRUE(NKDATest::WaitUntil([&]() {
        std::lock_guard<std::mutex> guard(lock);
        return log.size() >= 3;
    }));
    // The extra pause and event pass give any unexpected fourth notice time to arrive, so that
    // ElementsAre would catch it.
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_THAT(log, ElementsAre("first: DeviceClose 0 0", "second: DeviceClose 0 0", "first: DeviceClose 1 1"));

    // The device stays open until the application closes it.
    EXPECT_TRUE(Manager().GetInDeviceOpened(0));
    EXPECT_EQ(0, Manager().CloseInputDevice(0));
    // The removed source no longer accepts data, while source2, untouched, still reaches first on
    // input 2.
    EXPECT_EQ(-1, mPlatform->FeedSource(source0, "\xF8", 1));
    Feed(source2, {{0xF8}});
    EXPECT_EQ("first: SystemRealTime 2 F8 @0", log.back());
    EXPECT_EQ(0, Manager().DeleteConsumer(first));
    EXPECT_EQ(0, Manager().DeleteConsumer(second));
}

// The removal notice waits for the delivery under way: the consumer sees the
// message finish before it hears of the removal, never both at once.
TEST_F(CMidiFixture, ARemovalWhileAPacketIsBeingDelivered)
{
    const tMidiRef source = AddSource("Port 1");
    ASSERT_EQ(0, Manager().OpenInputDevice(0));
    std::vector<std::string> log;
    std::mutex lock;
    CRecordingConsumer* consumer = new CRecordingConsumer("c", &log, &lock);
    std::atomic<bool> entered(false);
    std::atomic<bool> release(false);
    // Blocks the system exclusive handler until the test releases it, or for about two seconds at
    // most.
    consumer->mOnSysEx = [&]() {
        entered.store(true);
        for (int i = 0; i < 2000 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_EQ(0, Manager().ConnectConsumer(0, consumer));

    const uint8_t message[] = {0xF0, 0x7D, 0x01, 0xF7};
    ASSERT_EQ(0, mPlatform->FeedSource(source, message, sizeof(message)));
    // Waits until the delivery is under way, so the removal below happens during it.
    while (!entered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(0, mPlatform->RemoveEndpoint(source));
    // Releases the handler after 50 ms. If the notice did not wait for the delivery, DeviceClose
    // would be logged during that pause.
    std::thread releaser([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.store(true);
    });
    EXPECT_TRUE(NKDATest::WaitUntil([&]() {
        std::lock_guard<std::mutex> guard(lock);
        return log.size() >= 2;
    }));
    releaser.join();
    EXPECT_THAT(log, ElementsAre("c: SysEx 0 len=4 @0", "c: DeviceClose 0 0"));
    EXPECT_EQ(0, Manager().CloseInputDevice(0));
    EXPECT_EQ(0, Manager().DeleteConsumer(consumer));
}

TEST_F(CMidiFixture, AConsumerReplacedWhileInputsDeliverIsNeverCalledAfterItsDeletion)
{
    const tMidiRef source = AddSource("Port 1");
    ASSERT_EQ(0, Manager().OpenInputDevice(0));
    std::atomic<bool> deleted(false);
    std::atomic<int> lateCalls(0);
    CWatchedConsumer* old = new CWatchedConsumer(&deleted, &lateCalls);
    ASSERT_EQ(0, Manager().ConnectConsumer(0, old));

    std::atomic<bool> stop(false);
    // Sends a note-on about every 100 µs until stopped, so deliveries keep running while the
    // consumer is deleted and replaced.
    std::thread feeder([&]() {
        const uint8_t noteOn[] = {0x90, 0x40, 0x7F};
        while (!stop.load()) {
            mPlatform->FeedSource(source, noteOn, sizeof(noteOn));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Deletion happens only after more than 20 deliveries, so it meets a stream of note-ons in
    // progress.
    EXPECT_TRUE(NKDATest::WaitUntil([&]() { return old->CallCount() > 20; }));
    ASSERT_EQ(0, Manager().DeleteConsumer(old));
    CRecordingConsumer* replacement = new CRecordingConsumer();
    ASSERT_EQ(0, Manager().ConnectConsumer(0, replacement));
    EXPECT_TRUE(NKDATest::WaitUntil([&]() { return replacement->CallCount() > 20; }));
    stop.store(true);
    feeder.join();
    // Flushes what the feeder left pending before deleted and lateCalls are checked.
    mPlatform->Flush();
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(0, lateCalls.load());
    EXPECT_EQ(0, Manager().DeleteConsumer(replacement));
}

TEST_F(CMidiFixture, DestroyClosesEveryPortAndDeletesNoConsumer)
{
    const tMidiRef source = AddSource("Port 1");
    std::atomic<int> frames(0);
    // Counts every packet list sent to the destination, to show that nothing is sent after
    // Destroy.
    AddDestination("Port 1", [&frames](const stMidiPacketList&) { frames.fetch_add(1); });
    ASSERT_EQ(0, Manager().OpenAllInOutPort());
    // On the stack, so a Destroy that deleted its consumers would free memory it does not own.
    CRecordingConsumer consumer;
    ASSERT_EQ(0, Manager().ConnectConsumer(0, &consumer));
    CMidiManager::Destroy();
    // Nothing listens any more; a device left connected would be called
    // after its deletion.
    ASSERT_EQ(0, mPlatform->FeedSource(source, "\xF8", 1));
    mPlatform->Flush();
    EXPECT_THAT(consumer.Calls(), IsEmpty());
    EXPECT_EQ(0, frames.load());
}
