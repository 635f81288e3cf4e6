// A firmware update over the ALSA backend, with the console as a USB-MIDI
// device on a stand-in for the kernel's sequencer: both reboots keep the
// device's client and port numbers.
#include "FirmwareFixture.h"

#include "MidiManager.h"
#include "MidiProducer.h"

using namespace NKDATest;

namespace {

class FirmwareOverAlsaTest : public CFirmwareFixture
{
protected:
    void StartOverAlsa()
    {
        mHost.GetSimulator().UseFakeAlsa();
        Start();
    }
    CFakeSequencerKernel& Kernel() { return *mHost.GetSimulator().GetFakeKernel(); }
    int Device() { return mHost.GetSimulator().GetDeviceClient(0); }
};

} // namespace

// Into the boot loader and back: each time the host re-attaches to the same
// client:port and subscribes again, and the console's largest packets (the
// most the project allows) are cut down to what the port's output holds.
TEST_F(FirmwareOverAlsaTest, AFullUpdateThroughBothRebootsWithTheLongestPackets)
{
    StartOverAlsa();
    const int device = Device();
    ASSERT_GE(device, 0);
    mFirmware->SetReady(0x100000, 0xFFFF);
    stTestFirmware image = StandardImage();
    image.mImages[0].mBlocks.push_back(MakeBlock(0x12000, std::vector<uint8_t>(9000, 0x5A)));
    CFirmwareManager& manager = Manager();
    ASSERT_TRUE(manager.SetKUPFile(WriteImage(image)));
    ASSERT_TRUE(manager.StartUpgrade(mProgress, false));

    CFirmwareReceiver& receiver = *manager.GetReceiver();
    ASSERT_TRUE(WaitForState(receiver, kFirmwareState_Succeeded, 60000)) << mProgress.LastText();
    ASSERT_TRUE(WaitUntil([this]() { return mFirmware->GetRebootCount() == 2 && mConsole->IsConnected(); }));
    EXPECT_EQ(device, Device()) << "the same card, the same client";
    EXPECT_EQ(static_cast<uint32_t>(CAlsaMidiPlatform::kLongestWrite), receiver.GetMaxPacketLength());

    uint32_t start = 0;
    EXPECT_EQ(ExpectedRange(image, false, &start), mFirmware->GetFlashedImage());
    EXPECT_EQ(start, mFirmware->GetFlashedStart());
    EXPECT_GT(mFirmware->GetPacketsAccepted(), 5u);
    EXPECT_EQ(0u, Kernel().GetOverrunLogLines());
    EXPECT_EQ(0u, Kernel().GetDroppedOutput(device, 0));

    // The running firmware answers the host again on the same indexes.
    CConnectionManager& connections = mHost.Connections();
    const uint32_t input = static_cast<uint32_t>(connections.GetCurrentMidiInPort(mToken));
    const uint32_t output = static_cast<uint32_t>(connections.GetCurrentMidiOutPort(mToken));
    ASSERT_TRUE(WaitUntil([&]() {
        return CMidiManager::Instance()->ReattachInputDevice(input) >= 0 &&
               CMidiManager::Instance()->ReattachOutputDevice(output) >= 0;
    }));
    ASSERT_TRUE(mHost.Search());
    EXPECT_TRUE(connections.IsRunningMixerOS(mToken));
    EXPECT_EQ(L"1.60", connections.GetKX1600Version(mToken));
    EXPECT_TRUE(Kernel().IsOutputOpen(device, 0));
}
