// The ALSA backend over a stand-in for the kernel's sequencer that keeps the
// kernel's rules for USB-MIDI ports (see FakeSequencerKernel.h).
#include "AlsaMidiPlatform.h"
#include "FakeSequencerKernel.h"
#include "MidiProducer.h"
#include "MidiTestSupport.h"
#include "TestWait.h"

#include <gmock/gmock.h>

#include <QtGlobal>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace NMidiTest;
using NKDATest::CFakeSequencerKernel;
using NKDATest::WaitUntil;

namespace {

constexpr int kCard = 1;
constexpr int kDevice = 16 + 4 * kCard;

std::vector<std::string> NumberedNames()
{
    return {"KX-1600 MIDI 1", "KX-1600 MIDI 2", "KX-1600 MIDI 3"};
}

// Bytes inFrom up to inTo of a message.
std::vector<uint8_t> Piece(const std::vector<uint8_t>& inMessage, size_t inFrom, size_t inTo)
{
    return std::vector<uint8_t>(inMessage.begin() + static_cast<long>(inFrom),
                                inMessage.begin() + static_cast<long>(inTo));
}

bool Contains(const std::vector<std::string>& inLines, const std::string& inLine)
{
    return std::find(inLines.begin(), inLines.end(), inLine) != inLines.end();
}

// Written by whichever thread warns (the read thread), read by the test.
std::mutex sWarningsLock;
std::vector<std::string> sWarnings;

void KeepWarnings(QtMsgType inType, const QMessageLogContext&, const QString& inText)
{
    if (inType != QtWarningMsg)
        return;
    std::lock_guard<std::mutex> guard(sWarningsLock);
    sWarnings.push_back(inText.toStdString());
}

std::vector<std::string> Warnings()
{
    std::lock_guard<std::mutex> guard(sWarningsLock);
    return sWarnings;
}

class AlsaSequencerRulesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (mManager) {
            for (CRecordingConsumer* consumer : mConsumers)
                mManager->DeleteConsumer(consumer);
            CMidiManager::Destroy();
            CMidiManager::SetPlatform(nullptr);
        }
        mPlatform.reset();
    }

    // A console's USB-MIDI device with three ports; what its outputs take
    // is kept per port.
    int Plug(const std::vector<std::string>& inNames = NumberedNames())
    {
        return mKernel.PlugDevice(kCard, "KX-1600", inNames, [this](int inPort, const std::vector<uint8_t>& inBytes) {
            std::lock_guard<std::mutex> guard(mLock);
            std::vector<uint8_t>& seen = mReceived[inPort];
            seen.insert(seen.end(), inBytes.begin(), inBytes.end());
        });
    }

    std::vector<uint8_t> Received(int inPort)
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mReceived[inPort];
    }

    CAlsaMidiPlatform& Platform()
    {
        if (!mPlatform)
            mPlatform.reset(new CAlsaMidiPlatform(mKernel.NewClient()));
        return *mPlatform;
    }

    CMidiManager& Manager()
    {
        if (!mManager) {
            CMidiManager::SetPlatform(&Platform());
            mManager = CMidiManager::Instance();
        }
        return *mManager;
    }

    int OurClient()
    {
        const std::vector<int> clients = mKernel.GetUserClients();
        return clients.empty() ? -1 : clients.front();
    }

    // The manager's input and output of a device port.
    uint32_t Input(int inPort)
    {
        uint32_t number = 0;
        for (uint32_t i = 0; i < Manager().GetInputDeviceNum(); ++i) {
            if (Manager().GetInParentDeviceID(i) == kDevice && number++ == static_cast<uint32_t>(inPort))
                return i;
        }
        ADD_FAILURE() << "no input for port " << inPort;
        return 0xFFFF;
    }
    uint32_t Output(int inPort)
    {
        Manager();
        uint32_t number = 0;
        for (uint32_t i = 0; i < Platform().GetNumberOfDestinations(); ++i) {
            stMidiObjectInfo info;
            if (Platform().GetEndpointInfo(Platform().GetDestination(i), info) == 0 && info.mDeviceID == kDevice &&
                number++ == static_cast<uint32_t>(inPort))
                return i;
        }
        ADD_FAILURE() << "no output for port " << inPort;
        return 0xFFFF;
    }

    CRecordingConsumer& Listen(uint32_t inInput)
    {
        mConsumers.push_back(new CRecordingConsumer());
        EXPECT_EQ(0, Manager().ConnectConsumer(inInput, mConsumers.back()));
        return *mConsumers.back();
    }

    // Everything sent has reached the device and everything received has
    // been handed on.
    bool Idle()
    {
        return WaitUntil([this]() { return mKernel.IsIdle(); });
    }

    void DeviceSends(int inPort, const std::vector<uint8_t>& inBytes)
    {
        mKernel.DeviceInput(kDevice, inPort, inBytes.data(), inBytes.size());
    }

    // A request reaches the device's port 0 and its reply comes back.
    void ExpectRequestAndReplyPass(uint32_t inOutput, CRecordingConsumer& inConsumer)
    {
        const std::vector<uint8_t> request = SysEx(8);
        ASSERT_EQ(0, Manager().GetProducer(static_cast<int>(inOutput))->SpraySystemExclusive(request.data(), 8));
        const std::vector<uint8_t> reply = SysEx(20);
        DeviceSends(0, reply);
        ASSERT_TRUE(Idle());
        EXPECT_EQ(request, Received(0));
        EXPECT_THAT(inConsumer.Messages(), ::testing::ElementsAre(reply));
    }

    CFakeSequencerKernel mKernel;
    std::unique_ptr<CAlsaMidiPlatform> mPlatform;
    CMidiManager* mManager = nullptr;
    std::vector<CRecordingConsumer*> mConsumers;
    std::mutex mLock;
    std::map<int, std::vector<uint8_t>> mReceived;
};

} // namespace

// A USB-MIDI port's output opens only for a subscriber: a direct event to it
// fails otherwise. A producer subscribes when it opens and the subscription
// ends with it.
TEST_F(AlsaSequencerRulesTest, AProducerSubscribesToItsDeviceSoFramesArrive)
{
    Plug();
    const uint32_t control = Output(0);
    EXPECT_FALSE(mKernel.IsOutputOpen(kDevice, 0));
    ASSERT_EQ(0, Manager().OpenOutputDevice(control));
    EXPECT_TRUE(mKernel.IsOutputOpen(kDevice, 0));
    EXPECT_FALSE(mKernel.IsOutputOpen(kDevice, 1));

    const std::vector<uint8_t> frame = SysEx(12);
    ASSERT_EQ(0, Manager().GetProducer(static_cast<int>(control))->SpraySystemExclusive(frame.data(), 12));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(frame, Received(0));

    CMidiManager::Destroy();
    CMidiManager::SetPlatform(nullptr);
    mManager = nullptr;
    EXPECT_FALSE(mKernel.IsOutputOpen(kDevice, 0));
}

// The kernel keeps a device's raw output open while any subscriber writes to
// it, and other programs then cannot open it. Closing an output ends the
// subscription; opening it again subscribes again.
TEST_F(AlsaSequencerRulesTest, ClosingAnOutputLetsTheDeviceOutputGoAndReopeningTakesItAgain)
{
    Plug();
    for (uint32_t i = 0; i < Manager().GetOutputDeviceNum(); ++i)
        ASSERT_EQ(0, Manager().OpenOutputDevice(i));
    const uint32_t control = Output(0);
    const uint32_t timecode = Output(2);
    EXPECT_EQ((std::vector<std::pair<int, int>>{
                  {CFakeSequencerKernel::kMidiThroughClient, 0}, {kDevice, 0}, {kDevice, 1}, {kDevice, 2}}),
              mKernel.GetOpenOutputs());
    for (uint32_t i = 0; i < Manager().GetOutputDeviceNum(); ++i) {
        if (i != control) {
            EXPECT_EQ(0, Manager().CloseOutputDevice(i)) << i;
        }
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{kDevice, 0}}), mKernel.GetOpenOutputs());
    EXPECT_TRUE(mKernel.OpenRawMidi(kDevice, 2)) << "another program can have the port now";
    EXPECT_EQ(-1, Manager().OpenOutputDevice(timecode)) << "while that program holds it";
    mKernel.CloseRawMidi(kDevice, 2);

    ASSERT_EQ(0, Manager().OpenOutputDevice(timecode));
    EXPECT_TRUE(mKernel.IsOutputOpen(kDevice, 2));
    const std::vector<uint8_t> frame = SysEx(10);
    ASSERT_EQ(0, Manager().GetProducer(static_cast<int>(timecode))->SpraySystemExclusive(frame.data(), 10));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(frame, Received(2));
}

// A USB device keeps its client and port numbers when it comes back (a
// console rebooting into its boot loader), and the kernel dropped the
// subscriptions with the old ports: the ports that come back are new
// endpoints, and re-attaching subscribes again both ways.
TEST_F(AlsaSequencerRulesTest, APortBackUnderTheSameNumbersIsANewEndpointSubscribedAgain)
{
    Plug();
    const uint32_t input = Input(0);
    const uint32_t output = Output(0);
    ASSERT_EQ(0, Manager().OpenInputDevice(input));
    ASSERT_EQ(0, Manager().OpenOutputDevice(output));
    CRecordingConsumer& consumer = Listen(input);
    const tMidiRef before = Platform().GetDestination(output);
    EXPECT_EQ(1, Manager().ReattachInputDevice(input));

    mKernel.UnplugDevice(kDevice);
    ASSERT_TRUE(WaitUntil([&]() { return Contains(consumer.Calls(), "DeviceClose " + std::to_string(input) + " 0"); }));
    EXPECT_EQ(-1, Manager().ReattachInputDevice(input)) << "not back yet";
    EXPECT_EQ(-1, Manager().ReattachOutputDevice(output));

    ASSERT_EQ(kDevice, Plug());
    EXPECT_EQ(0, Manager().ReattachInputDevice(input));
    EXPECT_EQ(0, Manager().ReattachOutputDevice(output));
    EXPECT_NE(before, Manager().GetProducer(static_cast<int>(output))->GetDestination());
    EXPECT_TRUE(mKernel.IsOutputOpen(kDevice, 0));

    ExpectRequestAndReplyPass(output, consumer);
}

// The kernel drops, without telling the writer, an event that does not fit
// the port's output buffer. No frame is written that the buffer could not
// hold while the device takes nothing: a longer one is refused whole.
TEST_F(AlsaSequencerRulesTest, AFrameTheDeviceBufferCannotHoldIsRefusedNotCut)
{
    Plug();
    const uint32_t output = Output(0);
    ASSERT_EQ(0, Manager().OpenOutputDevice(output));
    CMidiProducer& producer = *Manager().GetProducer(static_cast<int>(output));
    EXPECT_EQ(static_cast<uint32_t>(CAlsaMidiPlatform::kLongestWrite), producer.GetMaxFrameLength());

    struct stCase {
        size_t mLength;
        int mResult;
    };
    const stCase cases[] = {{16, 0}, {2048, 0}, {2049, -1}, {4096, -1}, {5000, -1}, {65535, -1}};
    for (const stCase& test : cases) {
        mKernel.HoldOutput(kDevice, 0, true);
        const std::vector<uint8_t> frame = SysEx(test.mLength);
        EXPECT_EQ(test.mResult, producer.SpraySystemExclusive(frame.data(), static_cast<uint32_t>(frame.size())))
            << test.mLength;
        EXPECT_EQ(test.mResult == 0 ? test.mLength : 0u, mKernel.GetBufferedOutput(kDevice, 0)) << test.mLength;
        mKernel.HoldOutput(kDevice, 0, false);
        ASSERT_TRUE(Idle());
    }
    EXPECT_EQ(0u, mKernel.GetDroppedOutput(kDevice, 0));
    EXPECT_EQ(0u, mKernel.GetOverrunLogLines());
    // Two frames of the longest kind fit at once.
    mKernel.HoldOutput(kDevice, 0, true);
    const std::vector<uint8_t> longest = SysEx(CAlsaMidiPlatform::kLongestWrite);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(0, producer.SpraySystemExclusive(longest.data(), static_cast<uint32_t>(longest.size())));
    mKernel.HoldOutput(kDevice, 0, false);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0u, mKernel.GetDroppedOutput(kDevice, 0));
}

// When the client's input queue overflows the kernel drops what it held and
// the next read fails with -ENOSPC. A message that lost a piece must not be
// delivered as a whole one; the next message is.
TEST_F(AlsaSequencerRulesTest, AnInputOverrunDropsTheMessageThatLostAPiece)
{
    Plug();
    ASSERT_EQ(0, Manager().OpenAllInOutPort());
    CRecordingConsumer& consumer = Listen(Input(0));
    const std::vector<uint8_t> cut = SysEx(1000);

    DeviceSends(0, Piece(cut, 0, 256));
    ASSERT_TRUE(Idle());
    mKernel.HoldInput(OurClient(), true);
    // More than the largest queue holds, on another port, then the message's
    // second piece: all lost.
    DeviceSends(1, SysEx(CFakeSequencerKernel::kMaxPoolCells * CFakeSequencerKernel::kCellBytes));
    DeviceSends(0, Piece(cut, 256, 512));
    EXPECT_GT(mKernel.GetInputOverflows(OurClient()), 0u);
    mKernel.HoldInput(OurClient(), false);
    ASSERT_TRUE(Idle());

    DeviceSends(0, Piece(cut, 512, 1000));
    const std::vector<uint8_t> next = SysEx(300);
    DeviceSends(0, next);
    ASSERT_TRUE(Idle());
    EXPECT_THAT(consumer.Messages(), ::testing::ElementsAre(next));
}

namespace {

// Holds the host's input while more than its largest queue holds arrives on
// the device's second port and inDuring runs, then lets it read: the read
// fails with -ENOSPC and everything queued, notices included, is gone.
void OverrunWhile(CFakeSequencerKernel& ioKernel, int inHost, const std::function<void()>& inDuring)
{
    ioKernel.HoldInput(inHost, true);
    const std::vector<uint8_t> burst = SysEx(CFakeSequencerKernel::kMaxPoolCells * CFakeSequencerKernel::kCellBytes);
    ioKernel.DeviceInput(kDevice, 1, burst.data(), burst.size());
    inDuring();
    EXPECT_GT(ioKernel.GetInputOverflows(inHost), 0u);
    ioKernel.HoldInput(inHost, false);
}

} // namespace

// A device unplugged during an overrun sends its exit notices into a queue
// that is emptied: the ports are looked at again, and those gone are
// reported lost; those still there are not.
TEST_F(AlsaSequencerRulesTest, APortThatLeavesDuringAnInputOverrunIsReportedLost)
{
    Plug();
    ASSERT_EQ(0, Manager().OpenAllInOutPort());
    const uint32_t input = Input(0);
    CRecordingConsumer& consumer = Listen(input);
    CMidiProducer* producer = Manager().GetProducer(static_cast<int>(Output(0)));
    ASSERT_NE(nullptr, producer);
    stMidiObjectInfo info;
    ASSERT_EQ(0, Platform().GetEndpointInfo(Platform().GetSource(0), info));
    ASSERT_EQ(CFakeSequencerKernel::kMidiThroughClient, info.mDeviceID);
    CRecordingConsumer& through = Listen(0);
    CMidiProducer* throughOut = Manager().GetProducer(0);
    ASSERT_NE(nullptr, throughOut);

    OverrunWhile(mKernel, OurClient(), [this]() { mKernel.UnplugDevice(kDevice); });
    ASSERT_TRUE(WaitUntil([&]() { return Contains(consumer.Calls(), "DeviceClose " + std::to_string(input) + " 0"); }));
    EXPECT_FALSE(producer->IsDestinationPresent());
    EXPECT_EQ(1u, Platform().GetNumberOfSources()) << "only Midi Through";
    EXPECT_TRUE(throughOut->IsDestinationPresent());
    EXPECT_TRUE(through.Calls().empty());
}

// A console that reboots during an overrun is back under the same numbers,
// without our subscriptions: it counts as gone and back, so that it is
// re-attached and a send reaches it.
TEST_F(AlsaSequencerRulesTest, APortThatLeavesAndComesBackDuringAnInputOverrunIsReattached)
{
    Plug();
    ASSERT_EQ(0, Manager().OpenAllInOutPort());
    const uint32_t input = Input(0);
    const uint32_t output = Output(0);
    CRecordingConsumer& consumer = Listen(input);

    OverrunWhile(mKernel, OurClient(), [this]() {
        mKernel.UnplugDevice(kDevice);
        ASSERT_EQ(kDevice, Plug());
    });
    ASSERT_TRUE(WaitUntil([&]() { return Contains(consumer.Calls(), "DeviceClose " + std::to_string(input) + " 0"); }));
    EXPECT_FALSE(Manager().GetProducer(static_cast<int>(output))->IsDestinationPresent());
    EXPECT_EQ(0, Manager().ReattachInputDevice(input));
    EXPECT_EQ(0, Manager().ReattachOutputDevice(output));

    ExpectRequestAndReplyPass(output, consumer);
}

// The kernel hands a system-exclusive event to the device's output buffer in
// pieces of 32 bytes and stops at the first that does not fit; a short
// message goes in whole or not at all. The writer hears of neither.
TEST_F(AlsaSequencerRulesTest, TheStandInCutsALongEventWhereTheDeviceBufferIsFull)
{
    Plug();
    const uint32_t output = Output(0);
    ASSERT_EQ(0, Manager().OpenOutputDevice(output));
    CMidiProducer& producer = *Manager().GetProducer(static_cast<int>(output));
    mKernel.HoldOutput(kDevice, 0, true);
    const std::vector<uint8_t> first = SysEx(2048);
    const std::vector<uint8_t> second = SysEx(1948);
    ASSERT_EQ(0, producer.SpraySystemExclusive(first.data(), 2048));
    ASSERT_EQ(0, producer.SpraySystemExclusive(second.data(), 1948));
    ASSERT_EQ(3996u, mKernel.GetBufferedOutput(kDevice, 0));

    const std::vector<uint8_t> cut = SysEx(200);
    EXPECT_EQ(0, producer.SpraySystemExclusive(cut.data(), 200));
    EXPECT_EQ(3996u + 3 * 32, mKernel.GetBufferedOutput(kDevice, 0));
    EXPECT_EQ(200u - 3 * 32, mKernel.GetDroppedOutput(kDevice, 0));
    EXPECT_EQ(1u, mKernel.GetOverrunLogLines());
    // Four bytes of room: one note-on fits, the next does not.
    const std::vector<uint8_t> noteOn = {0x90, 0x40, 0x7F};
    EXPECT_EQ(0, producer.SpraySystemExclusive(noteOn.data(), 3));
    EXPECT_EQ(0, producer.SpraySystemExclusive(noteOn.data(), 3));
    EXPECT_EQ(4095u, mKernel.GetBufferedOutput(kDevice, 0));
    EXPECT_EQ(200u - 3 * 32 + 3, mKernel.GetDroppedOutput(kDevice, 0));
    EXPECT_EQ(2u, mKernel.GetOverrunLogLines());

    mKernel.HoldOutput(kDevice, 0, false);
    ASSERT_TRUE(Idle());
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), cut.begin(), cut.begin() + 3 * 32);
    expected.insert(expected.end(), noteOn.begin(), noteOn.end());
    EXPECT_EQ(expected, Received(0));
}

// A device port that another program opened directly cannot be subscribed
// either way (EBUSY) until that program lets go; nor can that program open
// a port the sequencer holds for a subscriber.
TEST_F(AlsaSequencerRulesTest, AStandInPortHeldByAnotherProgramRefusesSubscribersAsBusy)
{
    Plug();
    ASSERT_TRUE(mKernel.OpenRawMidi(kDevice, 0));
    std::unique_ptr<CAlsaSequencer> other = mKernel.NewClient();
    ASSERT_GE(other->Open(), 0);
    const int port = other->CreatePort("other", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE, 0);
    ASSERT_GE(port, 0);
    EXPECT_EQ(-EBUSY, other->ConnectTo(port, kDevice, 0));
    EXPECT_EQ(-EBUSY, other->ConnectFrom(port, kDevice, 0));
    EXPECT_EQ(0, other->ConnectTo(port, kDevice, 1)) << "the device's other ports are free";

    EXPECT_EQ(-1, Manager().OpenOutputDevice(Output(0)));
    EXPECT_EQ(-1, Manager().OpenInputDevice(Input(0)));
    EXPECT_FALSE(mKernel.IsOutputOpen(kDevice, 0));

    mKernel.CloseRawMidi(kDevice, 0);
    EXPECT_EQ(0, Manager().OpenOutputDevice(Output(0)));
    EXPECT_EQ(0, Manager().OpenInputDevice(Input(0)));
    EXPECT_FALSE(mKernel.OpenRawMidi(kDevice, 0)) << "the sequencer holds it now";
    EXPECT_FALSE(mKernel.OpenRawMidi(kDevice, 1)) << "so it does for the other client";
    EXPECT_TRUE(mKernel.OpenRawMidi(kDevice, 2));
}

// The kernel's default queue (200 cells) holds under 5 KB of system-exclusive
// data; the backend asks for the largest, so that a stalled read thread does
// not cost a message.
TEST_F(AlsaSequencerRulesTest, ABurstTheDefaultInputQueueCouldNotHoldArrivesWhole)
{
    Plug();
    ASSERT_EQ(0, Manager().OpenAllInOutPort());
    CRecordingConsumer& consumer = Listen(Input(0));
    EXPECT_EQ(static_cast<size_t>(CFakeSequencerKernel::kMaxPoolCells), mKernel.GetInputPool(OurClient()));

    mKernel.HoldInput(OurClient(), true);
    const std::vector<uint8_t> burst = SysEx(16000);
    DeviceSends(0, burst);
    mKernel.HoldInput(OurClient(), false);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0u, mKernel.GetInputOverflows(OurClient()));
    EXPECT_THAT(consumer.Messages(), ::testing::ElementsAre(burst));
}

// The kernel cuts long messages into events of 256 bytes, and the events of
// several ports come interleaved; each input gets its own messages whole.
TEST_F(AlsaSequencerRulesTest, MessagesOfSeveralPortsInterleavedInSmallEventsArriveWholeOnTheirInputs)
{
    Plug();
    ASSERT_EQ(0, Manager().OpenAllInOutPort());
    std::vector<CRecordingConsumer*> consumers;
    std::vector<std::vector<uint8_t>> messages;
    for (int port = 0; port < 3; ++port) {
        consumers.push_back(&Listen(Input(port)));
        std::vector<uint8_t> message = SysEx(700 + 100 * static_cast<size_t>(port));
        for (size_t i = 1; i + 1 < message.size(); ++i)
            message[i] = static_cast<uint8_t>((i + static_cast<size_t>(port) * 31) & 0x7F);
        messages.push_back(message);
    }
    for (size_t at = 0; at < 1000; at += 100) {
        for (int port = 0; port < 3; ++port) {
            const std::vector<uint8_t>& message = messages[static_cast<size_t>(port)];
            if (at < message.size())
                DeviceSends(port, Piece(message, at, std::min(at + 100, message.size())));
        }
    }
    // A quarter frame on the timecode port between them.
    DeviceSends(2, {0xF1, 0x23});
    ASSERT_TRUE(Idle());
    for (int port = 0; port < 3; ++port)
        EXPECT_THAT(consumers[static_cast<size_t>(port)]->Messages(),
                    ::testing::ElementsAre(messages[static_cast<size_t>(port)]))
            << port;
    EXPECT_EQ(1u, consumers[2]->CallCount() - consumers[2]->Messages().size());
}

// The listing runs outside the lock; a port that went away while it ran must
// stay gone, not be brought back by what the listing saw.
TEST_F(AlsaSequencerRulesTest, AListingDoesNotBringBackAPortRemovedWhileItRan)
{
    Plug();
    ASSERT_EQ(6u, Platform().GetNumberOfSources() + Platform().GetNumberOfDestinations() - 2)
        << "three duplex ports beside Midi Through";
    const tMidiRef source = Platform().GetSource(1);
    stMidiObjectInfo info;
    ASSERT_EQ(0, Platform().GetEndpointInfo(source, info));
    ASSERT_EQ(kDevice, info.mDeviceID);

    bool unplugged = false;
    mKernel.SetListHook([&]() {
        if (unplugged)
            return;
        unplugged = true;
        mKernel.UnplugDevice(kDevice);
        // The exit notice is handled before the listing goes on.
        ASSERT_TRUE(Idle());
    });
    EXPECT_EQ(1u, Platform().GetNumberOfSources());
    EXPECT_TRUE(unplugged);
    mKernel.SetListHook(std::function<void()>());
    EXPECT_EQ(-1, Platform().GetEndpointInfo(source, info));
    EXPECT_EQ(1u, Platform().GetNumberOfSources()) << "only Midi Through";
}

// A sequencer whose descriptor hangs up ends the read thread: that is said,
// and every open port is reported lost, as an unplugged console is.
TEST_F(AlsaSequencerRulesTest, ASequencerThatStopsAnsweringIsSaidAndReportedAsLostPorts)
{
    Plug();
    ASSERT_EQ(0, Manager().OpenAllInOutPort());
    CRecordingConsumer& consumer = Listen(Input(0));
    CMidiProducer* producer = Manager().GetProducer(static_cast<int>(Output(0)));
    ASSERT_NE(nullptr, producer);
    {
        std::lock_guard<std::mutex> guard(sWarningsLock);
        sWarnings.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(KeepWarnings);
    mKernel.BreakClient(OurClient());
    const std::string closed = "DeviceClose " + std::to_string(Input(0)) + " 0";
    const bool told = WaitUntil([&]() { return Contains(consumer.Calls(), closed); });
    qInstallMessageHandler(previous);
    ASSERT_TRUE(told);
    const std::vector<std::string> warnings = Warnings();
    ASSERT_EQ(1u, warnings.size());
    EXPECT_THAT(warnings[0], ::testing::HasSubstr("every MIDI port is taken as lost"));
    EXPECT_FALSE(producer->IsDestinationPresent());
}
