#include "AlsaMidiPlatform.h"
#include "MidiManager.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <vector>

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

// Quiet is for the probe alone: alsa-lib's messages to the rest of the
// process still reach stderr afterwards.
TEST(AlsaMidiPlatformTest, TheProbeQuietsAlsaLibForItselfOnly)
{
    ::testing::internal::CaptureStderr();
    {
        CAlsaMidiPlatform platform("kda_no_such_sequencer");
        EXPECT_FALSE(platform.IsOpen());
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());

    ::testing::internal::CaptureStderr();
    snd_seq_t* seq = nullptr;
    EXPECT_LT(snd_seq_open(&seq, "kda_no_such_sequencer", SND_SEQ_OPEN_DUPLEX, 0), 0);
    EXPECT_NE("", ::testing::internal::GetCapturedStderr());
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

// The sequencer turns a quarter frame it reads from a port into an event of
// its own; the input must see the message F1 dd again, whatever the decoder
// would make of it.
TEST(AlsaMidiPlatformTest, SequencerEventsBecomeMidiBytes)
{
    snd_midi_event_t* decoder = nullptr;
    ASSERT_EQ(0, snd_midi_event_new(16, &decoder));
    snd_midi_event_no_status(decoder, 1);
    unsigned char buffer[16];
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    auto Bytes = [&]() { return std::vector<unsigned char>(bytes, bytes + length); };

    snd_seq_event_t event;
    for (const int value : {0x00, 0x35, 0x7F, 0xC5}) {
        snd_seq_ev_clear(&event);
        event.type = SND_SEQ_EVENT_QFRAME;
        event.data.control.value = value;
        ASSERT_TRUE(CAlsaMidiPlatform::EventBytes(&event, decoder, buffer, bytes, length)) << value;
        EXPECT_EQ((std::vector<unsigned char>{0xF1, static_cast<unsigned char>(value & 0x7F)}), Bytes()) << value;
    }

    unsigned char full[] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x61, 0x02, 0x03, 0x04, 0xF7};
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_sysex(&event, sizeof(full), full);
    ASSERT_TRUE(CAlsaMidiPlatform::EventBytes(&event, decoder, buffer, bytes, length));
    EXPECT_EQ(std::vector<unsigned char>(full, full + sizeof(full)), Bytes());

    snd_seq_ev_clear(&event);
    snd_seq_ev_set_noteon(&event, 2, 0x40, 0x7F);
    ASSERT_TRUE(CAlsaMidiPlatform::EventBytes(&event, decoder, buffer, bytes, length));
    EXPECT_EQ((std::vector<unsigned char>{0x92, 0x40, 0x7F}), Bytes());

    // Sequencer bookkeeping carries no MIDI message.
    snd_seq_ev_clear(&event);
    event.type = SND_SEQ_EVENT_PORT_SUBSCRIBED;
    EXPECT_FALSE(CAlsaMidiPlatform::EventBytes(&event, decoder, buffer, bytes, length));
    snd_midi_event_free(decoder);
}
