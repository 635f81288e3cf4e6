#include "MidiProducer.h"
#include "MidiTestSupport.h"
#include "TestWait.h"

#include <gmock/gmock.h>

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <vector>

using namespace NMidiTest;
using ::testing::ElementsAre;

namespace {

// Remembers what reached a destination.
struct stSink {
    std::mutex mLock;
    std::vector<std::vector<uint8_t>> mSeen;
    CVirtualMidiPlatform::tReceiver Receiver()
    {
        return [this](const stMidiPacketList& inList) {
            std::lock_guard<std::mutex> guard(mLock);
            for (uint32_t i = 0; i < inList.mNumPackets; ++i)
                mSeen.emplace_back(inList.mPackets[i].mData, inList.mPackets[i].mData + inList.mPackets[i].mLength);
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mSeen.size();
    }
};

} // namespace

// A console that reboots takes its ports away and brings them back under new
// references; the manager points the same indexes at them.
TEST_F(CMidiFixture, ReattachPointsAnIndexAtTheEndpointThatCameBack)
{
    stSink oldSink, newSink, otherSink;
    const tMidiRef otherSource = AddSource("Keyboard", "Keyboard");
    const tMidiRef source = AddSource("KX-1600");
    mPlatform->CreateDestination("Synth", "Synth", mNextID++, 2000, otherSink.Receiver());
    const tMidiRef destination =
        mPlatform->CreateDestination("KX-1600", "KX-1600", mNextID++, 1000, oldSink.Receiver());
    ASSERT_EQ(0, Manager().OpenAllInOutPort());
    CRecordingConsumer* consumer = new CRecordingConsumer();
    ASSERT_EQ(0, Manager().ConnectConsumer(1, consumer));
    CMidiProducer* before = Manager().GetProducer(1);
    ASSERT_NE(before, nullptr);

    // Still there: nothing to do. Gone and not back: not found.
    EXPECT_EQ(1, Manager().ReattachInputDevice(1));
    EXPECT_EQ(1, Manager().ReattachOutputDevice(1));
    ASSERT_EQ(0, mPlatform->RemoveEndpoint(source));
    ASSERT_EQ(0, mPlatform->RemoveEndpoint(destination));
    EXPECT_EQ(-1, Manager().ReattachInputDevice(1));
    EXPECT_EQ(-1, Manager().ReattachOutputDevice(1));
    EXPECT_EQ(-1, Manager().ReattachInputDevice(7));

    // Back, under new ids; an endpoint of another name is never taken.
    AddSource("Port 2");
    const tMidiRef newSource = mPlatform->CreateSource("KX-1600", "KX-1600", mNextID++, 3000);
    mPlatform->CreateDestination("KX-1600", "KX-1600", mNextID++, 3000, newSink.Receiver());
    EXPECT_EQ(0, Manager().ReattachInputDevice(1));
    EXPECT_EQ(0, Manager().ReattachOutputDevice(1));
    EXPECT_EQ(3000, Manager().GetInParentDeviceID(1));
    EXPECT_TRUE(Manager().GetInDeviceOpened(1));

    // The consumer hears the new source on the same index; the old producer
    // is closed, the new one reaches the new destination.
    Feed(newSource, {{0x90, 0x40, 0x7F}});
    Feed(otherSource, {{0x90, 0x41, 0x7F}});
    EXPECT_THAT(consumer->Calls(), ElementsAre("NoteOn 1 ch0 40 7F @0"));
    CMidiProducer* after = Manager().GetProducer(1);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_FALSE(before->IsOpen());
    EXPECT_FALSE(before->IsDestinationPresent());
    EXPECT_TRUE(after->IsDestinationPresent());
    const uint8_t message[] = {0xF0, 0x01, 0xF7};
    EXPECT_EQ(-1, before->SpraySystemExclusive(message, sizeof(message)));
    EXPECT_EQ(0, after->SpraySystemExclusive(message, sizeof(message)));
    mPlatform->Flush();
    EXPECT_EQ(1u, newSink.Count());
    EXPECT_EQ(0u, oldSink.Count());
    EXPECT_EQ(0u, otherSink.Count());

    // Closing and opening the output again keeps the new endpoint.
    EXPECT_EQ(0, Manager().CloseOutputDevice(1));
    EXPECT_EQ(0, Manager().OpenOutputDevice(1));
    EXPECT_EQ(after, Manager().GetProducer(1));
    EXPECT_EQ(0, Manager().DeleteConsumer(consumer));
}
