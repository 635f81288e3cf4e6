// The simulated console's transport and timecode: its own bytes, checked
// against hand-written tables.
#include "SimulatedTransport.h"
#include "RawHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace NKDATest;

TEST(SimulatedTransportTest, QuarterFramesAndFullFrames)
{
    // 23:59:58:29 at 30 drop and 17:05:42:24 at 25.
    const stSimTimecode late{23, 59, 58, 29};
    // There is one expected frame for each piece, 0 to 7. Each piece is checked on its own and
    // streamed with its number, so a failure names it.
    const std::vector<std::string> drop = {"F1 0D", "F1 11", "F1 2A", "F1 33", "F1 4B", "F1 53", "F1 67", "F1 75"};
    for (int piece = 0; piece < 8; ++piece)
        EXPECT_EQ(drop[piece], HexOf(CSimulatedTransport::QuarterFrame(piece, late, kSimRate2997Drop))) << piece;
    const stSimTimecode day{17, 5, 42, 24};
    const std::vector<std::string> pal = {"F1 08", "F1 11", "F1 2A", "F1 32", "F1 45", "F1 50", "F1 61", "F1 73"};
    for (int piece = 0; piece < 8; ++piece)
        EXPECT_EQ(pal[piece], HexOf(CSimulatedTransport::QuarterFrame(piece, day, kSimRate25))) << piece;
    EXPECT_EQ("F0 7F 7F 01 01 57 3B 3A 1D F7", HexOf(CSimulatedTransport::FullFrame(late, kSimRate2997Drop)));
    EXPECT_EQ("F0 7F 7F 01 01 31 05 2A 18 F7", HexOf(CSimulatedTransport::FullFrame(day, kSimRate25)));
    // A default stSimTimecode gives all-zero fields at 24 fps.
    EXPECT_EQ("F0 7F 7F 01 01 00 00 00 00 F7", HexOf(CSimulatedTransport::FullFrame(stSimTimecode(), kSimRate24)));
}

TEST(SimulatedTransportTest, DropFrameLabels)
{
    // In drop-frame counting, frames 0 and 1 are skipped at each minute not divisible by ten. The
    // first minute holds 1,800 frames, so count 1,800 is 00:01:00;02. Ten minutes hold 9 × 1,798 +
    // 1,800 = 17,982 frames, and an hour holds 6 × 17,982 = 107,892. A count of -1 wraps to the
    // day's last frame.
    const struct {
        int64_t count;
        stSimTimecode label;
    } cases[] = {
        {0, {0, 0, 0, 0}},      {1799, {0, 0, 59, 29}},        {1800, {0, 1, 0, 2}},          {17981, {0, 9, 59, 29}},
        {17982, {0, 10, 0, 0}}, {17982 + 1800, {0, 11, 0, 2}}, {107892 - 1, {0, 59, 59, 29}}, {107892, {1, 0, 0, 0}},
        {-1, {23, 59, 59, 29}},
    };
    for (const auto& c : cases) {
        const stSimTimecode label = CSimulatedTransport::FromFrameCount(c.count, kSimRate2997Drop);
        EXPECT_EQ(c.label, label) << c.count;
        const int64_t day = CSimulatedTransport::FramesPerDay(kSimRate2997Drop);
        // The round trip compares against the count folded into one day: for -1, (-1 % day + day)
        // % day is day - 1.
        EXPECT_EQ((c.count % day + day) % day, CSimulatedTransport::ToFrameCount(label, kSimRate2997Drop)) << c.count;
    }
    // At 25 fps the last frame of a second is 24, and 24 frames at 24 fps make exactly one second.
    EXPECT_EQ((stSimTimecode{23, 59, 59, 24}), CSimulatedTransport::FromFrameCount(-1, kSimRate25));
    EXPECT_EQ((stSimTimecode{0, 0, 1, 0}), CSimulatedTransport::FromFrameCount(24, kSimRate24));
}

class CTransportServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mConsole.reset(new CSimulatedConsole(mPlatform, stConsoleConfig()));
        mTransport = &mConsole->AddService<CSimulatedTransport>();
        mHost.reset(new CRawHost(mPlatform, *mConsole));
    }
    void TearDown() override
    {
        mHost.reset();
        mConsole.reset();
    }

    // Byte 7 is the checksum, filled in by SetChecksum; the test below flips it to make a broken
    // frame.
    static tBytes Command(uint8_t inCommand)
    {
        tBytes frame = {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x1A, inCommand, 0x00, 0xF7};
        CSimulatedConsole::SetChecksum(frame);
        return frame;
    }

    CVirtualMidiPlatform mPlatform;
    std::unique_ptr<CSimulatedConsole> mConsole;
    CSimulatedTransport* mTransport = nullptr;
    std::unique_ptr<CRawHost> mHost;
};

TEST_F(CTransportServiceTest, CommandsAreAnsweredWithTheStatus)
{
    const struct {
        uint8_t command;
        const char* reply;
    } cases[] = {
        {0x1F, "F0 7D 7F 21 01 1B 04 3D F7"}, // stopped at start
        {0x24, "F0 7D 7F 21 01 1B 03 3A F7"}, // record with play
        {0x23, "F0 7D 7F 21 01 1B 02 3B F7"}, {0x21, "F0 7D 7F 21 01 1B 08 31 F7"},
        {0x20, "F0 7D 7F 21 01 1B 10 29 F7"}, {0x68, "F0 7D 7F 21 01 1B 04 3D F7"},
        {0x22, "F0 7D 7F 21 01 1B 04 3D F7"},
    };
    // Each command must get exactly one reply frame, compared as hex text.
    for (const auto& c : cases)
        EXPECT_EQ(std::vector<std::string>{c.reply}, HexOf(mHost->Exchange(Command(c.command)))) << int(c.command);
    // A wrong checksum or an unknown command gets no answer.
    tBytes broken = Command(0x23);
    broken[7] ^= 0x01;
    EXPECT_TRUE(mHost->Exchange(broken).empty());
    EXPECT_TRUE(mHost->Exchange(Command(0x30)).empty());
    // The list holds the unknown 0x30 but only one 0x23, so a frame with a bad checksum is not
    // recorded while an unknown command is.
    EXPECT_EQ((std::vector<uint8_t>{0x1F, 0x24, 0x23, 0x21, 0x20, 0x68, 0x22, 0x30}), mTransport->GetCommands());

    // Its own change is sent once.
    mTransport->SetStatus(0x02);
    // Setting the same status twice sends a single frame; Settle then finding nothing shows the
    // repeat was not sent.
    mTransport->SetStatus(0x02);
    EXPECT_EQ("F0 7D 7F 21 01 1B 02 3B F7", HexOf(mHost->Next()));
    EXPECT_TRUE(mHost->Settle().empty());
}

} // namespace
