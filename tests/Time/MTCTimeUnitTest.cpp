#include "MTCTimeUnit.h"
#include "RateUtils.h"
#include "TimeTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

using NTimeTest::Make;
using NTimeTest::Read;
using NTimeTest::stTc;

namespace {

using tFullFrame = std::array<uint8_t, 10>;

tFullFrame FullFrame(uint8_t inHH, uint8_t inMM, uint8_t inSS, uint8_t inFF)
{
    return {0xF0, 0x7F, 0x7F, 0x01, 0x01, inHH, inMM, inSS, inFF, 0xF7};
}

int Feed(CMTCTimeUnit& ioUnit, const tFullFrame& inMessage)
{
    return ioUnit.MTCFullMessage(inMessage.data(), static_cast<unsigned>(inMessage.size()));
}

// The eight quarter-frame data bytes of a time; inRateBits 0 24, 1 25,
// 2 29.97 drop, 3 30.
std::array<uint8_t, 8> Pieces(int h, int m, int s, int f, int inRateBits)
{
    const int nibbles[8] = {f & 0x0F, (f >> 4) & 1, s & 0x0F, (s >> 4) & 3,
                            m & 0x0F, (m >> 4) & 3, h & 0x0F, ((h >> 4) & 1) | (inRateBits << 1)};
    std::array<uint8_t, 8> bytes{};
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>((i << 4) | nibbles[i]);
    return bytes;
}

// Quarter frames added to a time at 30 frames per second.
stTc Plus(stTc inTc, int inQuarters)
{
    CTimeCodeTimeUnit tc = Make(inTc);
    CTimeCodeTimeUnit step = Make({0, 0, 0, 0, 25, false, inTc.type});
    for (int i = 0; i < inQuarters; ++i)
        tc += step;
    for (int i = 0; i > inQuarters; --i)
        tc -= step;
    return Read(tc);
}

} // namespace

TEST(MTCTimeUnit, FullFrameMessage)
{
    CMTCTimeUnit unit;
    unit.Set(5, 6, 7, 8, 0, false, 2);
    const stTc before = Read(unit);

    tFullFrame deviceZero = FullFrame(1, 2, 3, 4);
    deviceZero[2] = 0x00;
    const std::vector<uint8_t> eleven = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 1, 2, 3, 4, 0xF7, 0xF7};
    tFullFrame noEnd = FullFrame(1, 2, 3, 4);
    noEnd[9] = 0x00;
    tFullFrame userBits = FullFrame(1, 2, 3, 4);
    userBits[4] = 0x02;
    tFullFrame notExclusive = FullFrame(1, 2, 3, 4);
    notExclusive[0] = 0xF1;

    EXPECT_EQ(Feed(unit, deviceZero), 0);
    EXPECT_EQ(unit.MTCFullMessage(eleven.data(), 11), 0);
    EXPECT_EQ(unit.MTCFullMessage(eleven.data(), 9), 0);
    EXPECT_EQ(unit.MTCFullMessage(nullptr, 10), 0);
    EXPECT_EQ(unit.MTCFullMessage(eleven.data(), 0), 0);
    EXPECT_EQ(Feed(unit, noEnd), 0);
    EXPECT_EQ(Feed(unit, userBits), 0);
    EXPECT_EQ(Feed(unit, notExclusive), 0);
    EXPECT_EQ(Read(unit), before);

    // The rate bits of the hours are ignored: the unit keeps its type.
    EXPECT_EQ(Feed(unit, FullFrame(0x61, 2, 3, 4)), 1);
    EXPECT_EQ(Read(unit), (stTc{1, 2, 3, 4, 0, false, 2}));

    // Out-of-range bytes are normalised, not trusted.
    EXPECT_EQ(Feed(unit, FullFrame(0x1F, 0x7F, 0x7F, 0x7F)), 1);
    EXPECT_EQ(Read(unit), (stTc{9, 9, 12, 2, 0, false, 2}));
}

TEST(MTCTimeUnit, ForwardRunSynchronisesAtPieceSeven)
{
    CMTCTimeUnit unit;
    const stTc start{1, 2, 3, 4, 0, false, 0};
    const auto first = Pieces(1, 2, 3, 4, 3);

    // First pass: a quarter frame per piece from the second on; the value is
    // not yet taken from the pieces.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(unit.MTCByte(first[i]), i);
        EXPECT_EQ(Read(unit), Plus(stTc{}, i)) << "piece " << i;
    }

    // Second pass: at piece 7 the value becomes the assembled time plus the
    // 1.75 frames since piece 0.
    for (int i = 0; i < 7; ++i)
        unit.MTCByte(first[i]);
    EXPECT_EQ(Read(unit), Plus(stTc{}, 14));
    unit.MTCByte(first[7]);
    EXPECT_EQ(Read(unit), Plus(start, 7));

    // A running stream: each sequence two frames on, the shown value moving
    // smoothly and re-synchronised at the end of each.
    stTc time = start;
    for (int seq = 0; seq < 40; ++seq) {
        time = Plus(time, 8);
        const auto bytes = Pieces(time.h, time.m, time.s, time.f, 3);
        for (int i = 0; i < 8; ++i) {
            unit.MTCByte(bytes[i]);
            ASSERT_EQ(Read(unit), Plus(time, i)) << "sequence " << seq << " piece " << i;
        }
    }
}

TEST(MTCTimeUnit, BackwardRunSynchronisesAtPieceZero)
{
    CMTCTimeUnit unit;
    const auto bytes = Pieces(10, 20, 30, 15, 1);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 7; i >= 0; --i)
            unit.MTCByte(bytes[i]);
    }
    // Its type comes from piece 7: 25 frames per second.
    EXPECT_EQ(Read(unit), (stTc{10, 20, 30, 14, 75, false, 2}));

    // Further back: a quarter frame back per piece.
    unit.MTCByte(bytes[7]);
    EXPECT_EQ(Read(unit), (stTc{10, 20, 30, 14, 50, false, 2}));
}

TEST(MTCTimeUnit, BrokenRunStopsTheValueAndNeedsAFullRunAgain)
{
    CMTCTimeUnit unit;
    const auto a = Pieces(1, 0, 0, 0, 3);
    for (int pass = 0; pass < 2; ++pass) {
        for (uint8_t b : a)
            unit.MTCByte(b);
    }
    const stTc synced = Read(unit);
    ASSERT_EQ(synced, Plus(stTc{1, 0, 0, 0, 0, false, 0}, 7));

    // Pieces 3 then 5: out of order, nothing moves.
    unit.MTCByte(a[3]);
    const stTc afterThree = Read(unit);
    EXPECT_EQ(unit.MTCByte(a[5]), 5);
    EXPECT_EQ(Read(unit), afterThree);

    // A full frame sets the value at once and restarts run detection: the
    // next piece 7 only steps a quarter frame.
    EXPECT_EQ(Feed(unit, FullFrame(2, 0, 0, 0)), 1);
    unit.MTCByte(a[6]);
    EXPECT_EQ(Read(unit), Plus(stTc{2, 0, 0, 0, 0, false, 0}, 1));
    unit.MTCByte(a[7]);
    EXPECT_EQ(Read(unit), Plus(stTc{2, 0, 0, 0, 0, false, 0}, 2));

    // Eight pieces in order bring the assembled time back.
    const auto b = Pieces(3, 0, 0, 0, 3);
    for (int i = 0; i < 7; ++i)
        unit.MTCByte(b[i]);
    EXPECT_EQ(Read(unit), Plus(stTc{2, 0, 0, 0, 0, false, 0}, 9));
    unit.MTCByte(b[7]);
    EXPECT_EQ(Read(unit), Plus(stTc{3, 0, 0, 0, 0, false, 0}, 7));
}

TEST(MTCTimeUnit, RateBitsChooseTheTypeAtTheNextSync)
{
    struct stCase {
        int rateBits;
        int type;
    };
    for (const stCase c : {stCase{0, 3}, stCase{1, 2}, stCase{2, 5}, stCase{3, 0}}) {
        CMTCTimeUnit unit;
        // 00:01:00;00 does not exist at drop frame: the sync moves on to ;02.
        const auto bytes = Pieces(0, 1, 0, 0, c.rateBits);
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 7; ++i)
                unit.MTCByte(bytes[i]);
            EXPECT_EQ(Read(unit).type, 0);
            unit.MTCByte(bytes[7]);
        }
        const int frames = CRateUtils::IsDropFrame(static_cast<int8_t>(c.type)) ? 2 : 1;
        EXPECT_EQ(Read(unit), (stTc{0, 1, 0, frames, 75, false, c.type})) << c.rateBits;
    }
}

// Whatever arrives from MIDI input, the unit never asserts and the shown value
// stays a normalised, non-negative timecode.
TEST(MTCTimeUnit, RandomInputIsHarmless)
{
    std::mt19937 random(1234);
    auto next = [&random](int inBound) { return static_cast<int>(random() % unsigned(inBound)); };
    CMTCTimeUnit unit;
    int piece = 0;
    int direction = 1;
    for (int step = 0; step < 200000; ++step) {
        const int what = next(100);
        if (what < 30) {
            const auto byte = static_cast<uint8_t>(next(256));
            ASSERT_EQ(unit.MTCByte(byte), (byte >> 4) & 7);
        } else if (what < 90) {
            // A plausible stream with random data, turns and lost pieces.
            if (next(50) == 0)
                direction = -direction;
            piece = (piece + direction + (next(40) == 0 ? 1 : 0)) & 7;
            unit.MTCByte(static_cast<uint8_t>((piece << 4) | next(16)));
        } else {
            tFullFrame message = FullFrame(static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)),
                                           static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)));
            if (next(2) == 0)
                message[static_cast<size_t>(next(10))] = static_cast<uint8_t>(next(256));
            const int accepted = unit.MTCFullMessage(message.data(), static_cast<unsigned>(next(12)));
            ASSERT_TRUE(accepted == 0 || accepted == 1);
        }
        const stTc tc = Read(unit);
        const int labels = CRateUtils::GetSMPTETypeInteger(static_cast<int8_t>(tc.type));
        ASSERT_TRUE(tc.h >= 0 && tc.h < 24 && tc.m >= 0 && tc.m < 60 && tc.s >= 0 && tc.s < 60 && tc.f >= 0 &&
                    tc.f < labels && tc.sf >= 0 && tc.sf < 100 && !tc.neg)
            << "step " << step << ": " << tc;
    }
}

// A reader on another thread never sees a half-written value.
TEST(MTCTimeUnit, ReadersSeeWholeValues)
{
    CMTCTimeUnit unit;
    const tFullFrame ones = FullFrame(1, 1, 1, 1);
    const tFullFrame twos = FullFrame(2, 2, 2, 2);
    Feed(unit, ones);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) {
            Feed(unit, twos);
            Feed(unit, ones);
        }
    });
    int mixed = 0;
    for (int i = 0; i < 20000; ++i) {
        const stTc tc = Read(unit);
        if (!(tc.h == tc.m && tc.m == tc.s && tc.s == tc.f))
            ++mixed;
        const std::wstring text = unit.ToString(false);
        if (text != L"01:01:01:01" && text != L"02:02:02:02")
            ++mixed;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
}
