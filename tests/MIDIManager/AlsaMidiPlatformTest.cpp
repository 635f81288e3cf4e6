#include "AlsaMidiPlatform.h"
#include "MidiManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void ExpectNoPorts(CMidiPlatform& inPlatform)
{
    EXPECT_EQ(0u, inPlatform.GetNumberOfSources());
    EXPECT_EQ(0u, inPlatform.GetNumberOfDestinations());
    EXPECT_EQ(0u, inPlatform.GetSource(0));
    tMidiRef client = 123;
    EXPECT_EQ(-1, inPlatform.ClientCreate("KDA MIDI Manager", nullptr, nullptr, client));
    EXPECT_EQ(0u, client);
}

} // namespace

// What a host without a sequencer (no /dev/snd) gives: no client, no ports,
// and not a word on stderr.
TEST(AlsaMidiPlatformTest, WithoutASequencerTheHostHasNoPortsSilently)
{
    ::testing::internal::CaptureStderr();
    {
        CAlsaMidiPlatform platform("kda_no_such_sequencer");
        EXPECT_FALSE(platform.IsOpen());
        ExpectNoPorts(platform);

        CMidiManager::SetPlatform(&platform);
        CMidiManager* manager = CMidiManager::Instance();
        EXPECT_EQ(0u, manager->GetClient());
        EXPECT_EQ(0u, manager->GetInputDeviceNum());
        EXPECT_EQ(0u, manager->GetOutputDeviceNum());
        EXPECT_EQ(0, manager->OpenAllInOutPort());
        EXPECT_EQ(-1, manager->OpenInputDevice(0));
        EXPECT_EQ(nullptr, manager->GetProducer(0));
        CMidiManager::Destroy();
        CMidiManager::SetPlatform(nullptr);
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

// The application's own path: no backend set, so the manager opens the
// default sequencer.
TEST(AlsaMidiPlatformTest, TheDefaultManagerOnAHostWithoutSequencer)
{
    if (access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "this host has a sequencer";
    ::testing::internal::CaptureStderr();
    CMidiManager* manager = CMidiManager::Instance();
    EXPECT_EQ(0u, manager->GetClient());
    EXPECT_EQ(0u, manager->GetInputDeviceNum());
    EXPECT_EQ(0u, manager->GetOutputDeviceNum());
    EXPECT_EQ(0, manager->OpenAllInOutPort());
    CMidiManager::Destroy();
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}
