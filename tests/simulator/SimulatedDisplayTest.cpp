// The display's File Dump and the clock service, driven with raw frames.
#include "SimulatedDisplay.h"
#include "RawHost.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace NKDATest;

class SimulatedDisplayTest : public ::testing::Test
{
protected:
    // The host is made last, on the same platform, because it is given the console it talks to.
    void SetUp() override
    {
        mConsole.reset(new CSimulatedConsole(mPlatform, stConsoleConfig()));
        mDisplay = &mConsole->AddService<CSimulatedDisplay>();
        mClock = &mConsole->AddService<CSimulatedClock>();
        mHost.reset(new CRawHost(mPlatform, *mConsole));
    }
    void TearDown() override
    {
        // The host was given the console, so it is dropped first; otherwise it would outlive the
        // console it refers to.
        mHost.reset();
        mConsole.reset();
    }

    CVirtualMidiPlatform mPlatform;
    std::unique_ptr<CSimulatedConsole> mConsole;
    CSimulatedDisplay* mDisplay = nullptr;
    CSimulatedClock* mClock = nullptr;
    std::unique_ptr<CRawHost> mHost;
};

TEST_F(SimulatedDisplayTest, DumpAsTheFileDumpLaysItOut)
{
    // Only the first two bytes are set, so the packing can be checked against a short known prefix
    // while the rest stay zero.
    tBytes picture(CSimulatedDisplay::kPictureBytes, 0);
    picture[0] = 0x80;
    picture[1] = 0xFF;
    mDisplay->SetPicture(picture);
    const std::vector<tBytes> frames = mHost->Exchange(Hex("F0 7E 7F 07 03 7F 42 49 4E 20 6C 63 64 30 F7"));
    // 9,600 bytes in 112-byte packets make 85 full packets and a last one of 9,600 - 85 × 112 = 80
    // bytes.
    ASSERT_EQ(1u + 86u + 1u, frames.size()) << "header, 86 packets of 112 bytes (the last 80), end of file";
    // Length 9,600 = 0x2580: 00 4B 00 00 in 7-bit groups, least significant first.
    EXPECT_EQ("F0 7E 7F 07 01 7F 42 49 4E 20 00 4B 00 00 6C 63 64 30 F7", HexOf(frames[0]));
    const tBytes& first = frames[1];
    // This is seven header bytes, then 112 data bytes spread into 7-bit bytes (112 / 7 × 8 = 128),
    // then the checksum and F7.
    ASSERT_EQ(7u + 128u + 2u, first.size());
    EXPECT_EQ("F0 7E 7F 07 02 00 7F", HexOf(tBytes(first.begin(), first.begin() + 7)));
    // 0x80 and 0xFF packed: the high bits first (bit 6 and 5), then the low 7 bits.
    EXPECT_EQ("60 00 7F", HexOf(tBytes(first.begin() + 7, first.begin() + 10)));
    // The checksum is the XOR of every byte after F0, up to but not including the checksum byte.
    uint8_t sum = 0;
    for (size_t i = 1; i + 2 < first.size(); ++i)
        sum ^= first[i];
    EXPECT_EQ(sum, first[first.size() - 2]);
    // 80 bytes are 11 groups of 7, which encode to 88 bytes, plus 3 left over that encode to 4,
    // giving 92.
    EXPECT_EQ(7u + 92u + 2u, frames[86].size()) << "80 bytes are 92 encoded";
    // Byte 6 is the encoded length less one: 0x7F for 128 in the first packet, and 0x5B = 91 for
    // the last packet's 92.
    EXPECT_EQ(0x5B, frames[86][6]);
    EXPECT_EQ("F0 7E 7F 7B 56 F7", HexOf(frames.back())) << "numbered after the last packet (85)";

    // A request for another file gets nothing.
    EXPECT_TRUE(mHost->Exchange(Hex("F0 7E 7F 07 03 7F 42 49 4E 20 6C 63 64 31 F7")).empty());
    // The request for the other file left the count at one, so it was not counted.
    EXPECT_EQ(1u, mDisplay->GetRequestCount());
}

TEST_F(SimulatedDisplayTest, ClockFramesAreRecorded)
{
    mHost->Send(Hex("F0 7D 7F 21 01 00 07 03 05 0E 07 09 50 53 54 00 00 74 F7"));
    mHost->Send(Hex("F0 7D 7F 21 01 04 07 03 05 0E 07 09 45 00 F7"));
    mHost->Send(Hex("F0 7D 7F 21 01 31 02 11 22 00 F7"));
    // The service handles the frames asynchronously, so the test waits for its one echo before
    // checking the other counts.
    ASSERT_TRUE(WaitUntil([&] { return mClock->GetEchoes().size() == 1; }));
    EXPECT_EQ(1u, mClock->GetClockFrames().size());
    EXPECT_EQ(1u, mClock->GetUniqueIdFrames().size());
    // TimeRequest and Diagnostics are static, so their frames are checked without being sent.
    EXPECT_EQ("F0 7D 7F 21 01 05 27 F7", HexOf(CSimulatedClock::TimeRequest()));
    EXPECT_EQ("F0 7D 7F 21 01 30 02 11 22 23 F7", HexOf(CSimulatedClock::Diagnostics(tBytes{0x11, 0x22})));
}

} // namespace
