// The consoles' clocks and their diagnostics messages, against simulated
// consoles that record what reaches them.
#include "ConsoleSimulatorHost.h"
#include "DateTimeSetup.h"
#include "DiagnosticsReceiver.h"
#include "SimulatedClock.h"
#include "TestWait.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace NKDATest;

// Copies a raw byte array into tBytes so that built frames can be compared whole with EXPECT_EQ.
tBytes Frame(const uint8_t* inBytes, size_t inLength)
{
    return tBytes(inBytes, inBytes + inLength);
}

// The test's own checksum: XOR of every byte after the leading F0 up to, but not including, the
// checksum and the closing F7, cut to seven bits. For the PST frame below, 0x7D ^ 0x7F ^ ... ^
// 0x54 ^ 0x00 ^ 0x00 comes to 0x74.
uint8_t Xor(const tBytes& inFrame)
{
    uint8_t sum = 0;
    // Writing the bound as i + 2 < size rather than i < size - 2 keeps an empty or short vector
    // from wrapping the unsigned size; such frames give 0.
    for (size_t i = 1; i + 2 < inFrame.size(); ++i)
        sum ^= inFrame[i];
    return sum & 0x7F;
}

TEST(ClockFrameTest, FramesByteForByte)
{
    uint8_t frame[CDateTimeSetup::kFrameLength];
    // Year byte 7, March 5, 14:07:09, zone PST. The expected bytes are the five-byte header, the
    // six date and time bytes, the zone padded with zeros to five bytes, the checksum and F7.
    CDateTimeSetup::BuildFrame(7, 3, 5, 14, 7, 9, "PST", frame);
    const tBytes expected{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x00, 0x07, 0x03, 0x05, 0x0E,
                          0x07, 0x09, 0x50, 0x53, 0x54, 0x00, 0x00, 0x74, 0xF7};
    EXPECT_EQ(expected, Frame(frame, sizeof(frame)));
    // Ties the helper to the frame: the checksum at index 17 must be what Xor computes.
    EXPECT_EQ(Xor(expected), expected[17]);

    // Year bytes: after 2004 the year - 2000, before it 5; a byte outside
    // 5..127 is sent as 5.
    const std::pair<int, int> years[] = {{2003, 5},  {2004, 5},   {2005, 5},  {2007, 7},
                                         {2099, 99}, {2127, 127}, {2128, 128}};
    // YearByte does not clamp, since 2128 gives 128. The substitution with 5 happens only when
    // BuildFrame writes index 6.
    for (const auto& year : years)
        EXPECT_EQ(year.second, CDateTimeSetup::YearByte(year.first)) << year.first;
    // A year byte of 128, above 127, is written as 5.
    CDateTimeSetup::BuildFrame(128, 1, 1, 0, 0, 0, "", frame);
    EXPECT_EQ(5, frame[6]);
    // A year byte of 4, below 5, is also written as 5. The zone "UTC+1" fills all five zone bytes,
    // at indices 12 to 16, with no padding.
    CDateTimeSetup::BuildFrame(4, 1, 1, 0, 0, 0, "UTC+1", frame);
    EXPECT_EQ(5, frame[6]);
    EXPECT_EQ((tBytes{'U', 'T', 'C', '+', '1'}), tBytes(frame + 12, frame + 17));

    uint8_t unique[CDiagnosticsReceiver::kUniqueIdLength];
    // Unlike BuildFrame, this takes the full year, 2007, and still writes 0x07. The id 0x1C5 is
    // expected as 0x45 at index 12, its low seven bits.
    CDiagnosticsReceiver::BuildUniqueIdFrame(2007, 3, 5, 14, 7, 9, 0x1C5, unique);
    tBytes expectedId{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x04, 0x07, 0x03, 0x05, 0x0E, 0x07, 0x09, 0x45, 0x00, 0xF7};
    // Index 13 holds a zero placeholder until the checksum of bytes 1 to 12 is written into it.
    expectedId[13] = Xor(expectedId);
    EXPECT_EQ(expectedId, Frame(unique, sizeof(unique)));
}

// Runs a simulated host with a clock service on each console, plus a foreign MIDI source standing
// for a device that is not a console.
class ClockTest : public ::testing::Test
{
protected:
    // Consoles with their clocks; a muted one is not found by the search.
    void Start(size_t inConsoles, bool inMuted = false)
    {
        // The pointers stay valid only while mHost keeps the consoles it created.
        for (size_t i = 0; i < inConsoles; ++i) {
            CSimulatedConsole& console = mHost.AddConsole();
            // Dropping every reply keeps the console from answering the search, so it is never
            // counted as a mixer.
            if (inMuted)
                console.DropReplies(-1);
            mClocks.push_back(&console.AddService<CSimulatedClock>());
        }
        // The foreign source is added before the host starts, so it exists when the search runs.
        mForeign = mHost.GetSimulator().AddForeignSource("Keyboard");
        mHost.Start();
        // With muted consoles the search must still return true. NoConsoleFoundSendsNothing
        // depends on this, since it then expects the status to be no mixer.
        ASSERT_TRUE(mHost.Search());
        mReceiver.reset(new CDiagnosticsReceiver(kKDAEventQueueID));
    }

    void TearDown() override
    {
        // The receiver is destroyed first, while the host it was built against is still running.
        mReceiver.reset();
        mHost.Stop();
    }

    // A message from the first console, then a time request as a marker:
    // once its answer is in, the first message has been handled.
    void SendThenMark(const tBytes& inFrame)
    {
        // The count is taken before sending, so the wait below needs one new clock frame, the
        // answer to the marker.
        const size_t before = mClocks[0]->GetClockFrames().size();
        mClocks[0]->SendFromConsole(inFrame);
        mClocks[0]->SendFromConsole(CSimulatedClock::TimeRequest());
        ASSERT_TRUE(WaitUntil([&] { return mClocks[0]->GetClockFrames().size() > before; }));
        // Settle lets any other traffic finish before the caller checks the logs.
        ASSERT_TRUE(mHost.Settle());
    }

    // Every console has received this many clock frames.
    bool AllHave(size_t inCount) const
    {
        for (const CSimulatedClock* clock : mClocks) {
            // The count must be exact, so a console that received an extra frame also fails.
            if (clock->GetClockFrames().size() != inCount)
                return false;
        }
        return true;
    }

    CConsoleSimulatorHost mHost;
    std::vector<CSimulatedClock*> mClocks;
    tMidiRef mForeign = 0;
    std::unique_ptr<CDiagnosticsReceiver> mReceiver;
};

TEST_F(ClockTest, EveryConsoleGetsTheClock)
{
    Start(2);
    // The expected frame is identical to the one in FramesByteForByte, zone PST included.
    CDateTimeSetup::sendTimeUpdateToMixer(QDateTime(QDate(2007, 3, 5), QTime(14, 7, 9)));
    ASSERT_TRUE(WaitUntil([&] { return AllHave(1); }));
    const tBytes expected{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x00, 0x07, 0x03, 0x05, 0x0E,
                          0x07, 0x09, 0x50, 0x53, 0x54, 0x00, 0x00, 0x74, 0xF7};
    for (CSimulatedClock* clock : mClocks)
        EXPECT_EQ(std::vector<tBytes>{expected}, clock->GetClockFrames());

    CDateTimeSetup::sendTimeUpdateToMixer(QDateTime(QDate(2003, 12, 31), QTime(23, 59, 58)));
    ASSERT_TRUE(WaitUntil([&] { return AllHave(2); }));
    // 2003 is before 2005, so the year byte at index 6 is 5.
    EXPECT_EQ(5, mClocks[0]->GetClockFrames()[1][6]);

    // A zone over five characters sends nothing.
    CDateTimeSetup::sendTimeUpdateToMixer(7, 3, 5, 14, 7, 9, "ABCDEF");
    // The call with no arguments is the third frame. After Settle the count is still 3, which
    // shows that the six-character zone produced no frame.
    CDateTimeSetup::sendTimeUpdateToMixer();
    ASSERT_TRUE(WaitUntil([&] { return AllHave(3); }));
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(3u, mClocks[0]->GetClockFrames().size());
    const tBytes last = mClocks[0]->GetClockFrames()[2];
    // The last frame's zone is PST padded with zeros, so it came from the call with no arguments
    // and not from "ABCDEF".
    EXPECT_EQ((tBytes{'P', 'S', 'T', 0, 0}), tBytes(last.begin() + 12, last.begin() + 17));
}

TEST_F(ClockTest, NoConsoleFoundSendsNothing)
{
    Start(1, true);
    ASSERT_EQ(kConnectionStatus_NoMixer, mHost.Connections().GetStatus());
    CDateTimeSetup::sendTimeUpdateToMixer();
    // Settle gives any queued send time to arrive before the log is checked for emptiness.
    ASSERT_TRUE(mHost.Settle());
    EXPECT_TRUE(mClocks[0]->GetClockFrames().empty());
}

// The diagnostics message is answered with one unique-id frame and one echo
// to each console; 10 bytes or a wrong checksum are ignored.
TEST_F(ClockTest, DiagnosticsAreAnsweredAndEchoed)
{
    Start(2);
    // One payload byte gives a 10-byte message, which is ignored.
    tBytes shortOne = CSimulatedClock::Diagnostics(tBytes{0x11});
    ASSERT_EQ(10u, shortOne.size());
    SendThenMark(shortOne);
    tBytes badSum = CSimulatedClock::Diagnostics(tBytes{0x11, 0x22});
    // Flips bit 0 of the checksum, the second-to-last byte.
    badSum[badSum.size() - 2] ^= 0x01;
    SendThenMark(badSum);
    // The two bad messages each went through SendThenMark. Their markers were answered, so they
    // were handled, and neither produced a reply.
    EXPECT_TRUE(mClocks[0]->GetUniqueIdFrames().empty());
    EXPECT_TRUE(mClocks[0]->GetEchoes().empty());

    const tBytes diagnostics = CSimulatedClock::Diagnostics(tBytes{0x11, 0x22});
    ASSERT_EQ(11u, diagnostics.size());
    SendThenMark(diagnostics);
    tBytes echo = diagnostics;
    // The expected echo is the message with byte 5 set to 0x31 and the checksum recomputed over
    // the changed bytes.
    echo[5] = 0x31;
    echo[echo.size() - 2] = Xor(echo);
    const QDate today = QDate::currentDate();
    for (CSimulatedClock* clock : mClocks) {
        // Each console, not only the sender, must receive one echo and one unique-id frame.
        ASSERT_TRUE(WaitUntil([&] { return clock->GetEchoes().size() == 1; }));
        EXPECT_EQ(std::vector<tBytes>{echo}, clock->GetEchoes());
        ASSERT_EQ(1u, clock->GetUniqueIdFrames().size());
        const tBytes id = clock->GetUniqueIdFrames()[0];
        ASSERT_EQ(15u, id.size());
        EXPECT_EQ((tBytes{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x04}), tBytes(id.begin(), id.begin() + 6));
        // Index 7 is the month, as in the clock frame layout, so the unique-id frame carries the
        // current date.
        EXPECT_EQ(today.month(), id[7]);
        EXPECT_EQ(Xor(id), id[13]);
        EXPECT_EQ(0xF7, id[14]);
    }
}

TEST_F(ClockTest, TimeRequestsAreAnswered)
{
    Start(2);
    // Across the request and the marker, console 0 ends with one frame and console 1 with one. The
    // messages state which answer each frame is.
    SendThenMark(CSimulatedClock::TimeRequest(9));
    EXPECT_EQ(1u, mClocks[0]->GetClockFrames().size()) << "only the marker's answer";
    EXPECT_EQ(1u, mClocks[1]->GetClockFrames().size()) << "each console answered once";
    const tBytes frame = mClocks[1]->GetClockFrames()[0];
    // The answer carries the current date: its month byte sits at index 7.
    EXPECT_EQ(QDate::currentDate().month(), frame[7]);
}

// What no console sent is not answered: a time request and a diagnostics
// message from another MIDI device.
TEST_F(ClockTest, OtherDevicesAreNotAnswered)
{
    Start(1);
    const tBytes request = CSimulatedClock::TimeRequest();
    const tBytes diagnostics = CSimulatedClock::Diagnostics(tBytes{1, 2, 3});
    // These bytes enter through the foreign source, so no console sent them.
    mHost.GetSimulator().GetPlatform().FeedSource(mForeign, request.data(), static_cast<uint32_t>(request.size()));
    mHost.GetSimulator().GetPlatform().FeedSource(mForeign, diagnostics.data(),
                                                  static_cast<uint32_t>(diagnostics.size()));
    // The marker and Settle give the foreign messages time to be handled before the logs are
    // checked.
    SendThenMark(CSimulatedClock::TimeRequest(9));
    EXPECT_EQ(1u, mClocks[0]->GetClockFrames().size()) << "only the marker's answer";
    EXPECT_TRUE(mClocks[0]->GetEchoes().empty());
}

} // namespace
