/*
 * Checks that the producer of console output 0 sends a system-exclusive frame whole in one packet,
 * refuses frames too long for a packet, reports failed sends, and survives its output being closed
 * and reopened, even while another thread sends. The fixture adds one destination whose receiver
 * records the packet count, the first timestamp and the bytes of each list under mLock. Frames
 * flushes the platform before copying that record, so a test reads it only after queued deliveries
 * have finished.
 */
#include "MidiProducer.h"
#include "MidiTestSupport.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

using namespace NMidiTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct stFrame {
    uint32_t mPackets;
    uint64_t mTimeStamp;
    std::vector<uint8_t> mBytes;
};

// One console output (index 0) whose frames are recorded.
class CProducerFixture : public CMidiFixture
{
protected:
    void SetUp() override
    {
        CMidiFixture::SetUp();
        // The destination is created before the manager is first asked for, because the manager
        // lists the endpoints only once.
        mDestination = AddDestination("Port 1", [this](const stMidiPacketList& inList) {
            std::lock_guard<std::mutex> guard(mLock);
            // Only the first packet is kept; the tests check that mPackets is 1, so no second
            // packet can go unseen.
            const stMidiPacket& first = inList.mPackets[0];
            mFrames.push_back(stFrame{inList.mNumPackets, first.mTimeStamp,
                                      std::vector<uint8_t>(first.mData, first.mData + first.mLength)});
        });
        ASSERT_EQ(0, Manager().OpenOutputDevice(0));
        mProducer = Manager().GetProducer(0);
        ASSERT_NE(nullptr, mProducer);
    }

    std::vector<stFrame> Frames()
    {
        mPlatform->Flush();
        std::lock_guard<std::mutex> guard(mLock);
        return mFrames;
    }

    tMidiRef mDestination = 0;
    CMidiProducer* mProducer = nullptr;
    std::mutex mLock;
    std::vector<stFrame> mFrames;
};

} // namespace

TEST_F(CProducerFixture, AFrameLeavesWholeInOnePacketStampedNow)
{
    const std::vector<uint8_t> frame = {0xF0, 0x7D, 0x7F, 0x20, 0x01, 0xF7};
    EXPECT_EQ(0, mProducer->SpraySystemExclusive(frame.data(), static_cast<uint32_t>(frame.size())));
    const std::vector<stFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(1u, frames[0].mPackets);
    // A stamp of 0 is what the test name calls being sent now.
    EXPECT_EQ(0u, frames[0].mTimeStamp);
    EXPECT_EQ(frame, frames[0].mBytes);
    EXPECT_EQ(0u, mProducer->GetDeviceID());
}

TEST_F(CProducerFixture, AFrameTooLongForOnePacketIsRefusedNotCut)
{
    const struct {
        uint32_t mLength;
        int mResult;
    } cases[] = {{65535, 0}, {65536, -1}, {70000, -1}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> frame = SysEx(c.mLength);
        EXPECT_EQ(c.mResult, mProducer->SpraySystemExclusive(frame.data(), c.mLength)) << c.mLength;
    }
    const std::vector<stFrame> frames = Frames();
    // Refused frames send nothing, so only the 65535-byte frame arrives, and it arrives whole.
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(SysEx(65535), frames[0].mBytes);
}

TEST_F(CProducerFixture, AFailedSendReturnsMinusOne)
{
    const uint8_t frame[] = {0xF0, 0x7D, 0xF7};
    // With the destination removed, the send has nowhere to go and must report -1.
    ASSERT_EQ(0, mPlatform->RemoveEndpoint(mDestination));
    EXPECT_EQ(-1, mProducer->SpraySystemExclusive(frame, sizeof(frame)));
    EXPECT_THAT(Frames(), IsEmpty());
}

TEST_F(CProducerFixture, AClosedProducerStaysValidRefusesSendsAndReopens)
{
    const uint8_t frame[] = {0xF0, 0x7D, 0xF7};
    ASSERT_EQ(0, Manager().CloseOutputDevice(0));
    EXPECT_EQ(nullptr, Manager().GetProducer(0));
    // A sender that took the pointer before the close.
    EXPECT_EQ(-1, mProducer->SpraySystemExclusive(frame, sizeof(frame)));
    ASSERT_EQ(0, Manager().OpenOutputDevice(0));
    // Reopening hands back the same producer object, so a pointer kept across the close still
    // works.
    EXPECT_EQ(mProducer, Manager().GetProducer(0));
    EXPECT_EQ(0, mProducer->SpraySystemExclusive(frame, sizeof(frame)));
    EXPECT_EQ(1u, Frames().size());
}

// The GUI thread closes and reopens the output while another thread looks
// the producer up and sends through it.
TEST_F(CProducerFixture, SendersMeetOutputsBeingClosed)
{
    std::atomic<bool> stop(false);
    std::atomic<int> sent(0);
    std::thread sender([&]() {
        const uint8_t frame[] = {0xF0, 0x7D, 0x01, 0xF7};
        while (!stop.load()) {
            if (CMidiProducer* producer = Manager().GetProducer(0)) {
                if (producer->SpraySystemExclusive(frame, sizeof(frame)) == 0)
                    sent.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(0, Manager().CloseOutputDevice(0));
        ASSERT_EQ(0, Manager().OpenOutputDevice(0));
    }
    stop.store(true);
    sender.join();
    const std::vector<stFrame> frames = Frames();
    // Every send that returned 0 arrived exactly once, and none of the failed sends delivered
    // anything.
    EXPECT_EQ(static_cast<size_t>(sent.load()), frames.size());
    for (const stFrame& frame : frames)
        EXPECT_THAT(frame.mBytes, ElementsAre(0xF0, 0x7D, 0x01, 0xF7));
}
