/*
 * Checks CCRC16 against a bit-at-a-time reference: the CRC-16/ARC check value, every length up to
 * 300 in one call and in two, and the zero-byte forms (a null data pointer given to Update, and
 * UpdateZeros). Zero counts start from a non-zero running value and reach far beyond what the byte
 * loop can replay; for those, only the rule that splitting a run leaves the result unchanged is
 * checked. Copying a CCRC16 copies its running value, and the tests use that to fork one start
 * into many runs.
 */
#include "CRC16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Bit-at-a-time CRC-16/ARC, independent of the tables under test.
uint16_t ReferenceCRC(const uint8_t* inData, std::size_t inLength, uint16_t inCRC = 0)
{
    // Each byte is xored into the low end, then shifted right eight times; a shifted-out 1 brings
    // in 0xA001, the reflected CRC-16/ARC polynomial. Passing the last result back as inCRC
    // continues a run, so byte-by-byte calls equal one call over the whole buffer, and a zero
    // length returns inCRC unchanged.
    for (std::size_t i = 0; i < inLength; ++i) {
        inCRC = static_cast<uint16_t>(inCRC ^ inData[i]);
        for (int bit = 0; bit < 8; ++bit)
            inCRC = static_cast<uint16_t>((inCRC & 1u) ? ((inCRC >> 1) ^ 0xA001u) : (inCRC >> 1));
    }
    return inCRC;
}

// Zero bytes fed one at a time, the form the fast path must match.
uint16_t ReferenceZeros(uint16_t inCRC, uint64_t inCount)
{
    const uint8_t zero = 0;
    // One call per byte, so the time grows with inCount; the counts given to it here stay in the
    // hundreds of thousands.
    for (uint64_t i = 0; i < inCount; ++i)
        inCRC = ReferenceCRC(&zero, 1, inCRC);
    return inCRC;
}

} // namespace

TEST(CRC16Test, CheckValueOfDigits)
{
    CCRC16 crc;
    // A new CCRC16 starts at 0, the CRC-16/ARC initial value, and the reference applies no final
    // xor either.
    EXPECT_EQ(crc.GetCRC(), 0);
    crc.Update("123456789", 9);
    // 0xBB3D is the CRC-16/ARC check value of the nine ASCII digits.
    EXPECT_EQ(crc.GetCRC(), 0xBB3D);
}

TEST(CRC16Test, MatchesReferenceForEveryLengthAndSplit)
{
    // A fixed seed gives the same 300 bytes on every run, so a failing length can be replayed.
    std::mt19937 random(7);
    std::vector<uint8_t> data(300);
    for (auto& byte : data)
        byte = static_cast<uint8_t>(random());
    // The bounds are inclusive: length 0 checks that an empty Update leaves 0, and 300 covers the
    // whole buffer.
    for (uint32_t length = 0; length <= data.size(); ++length) {
        const uint16_t expected = ReferenceCRC(data.data(), length);
        CCRC16 whole;
        whole.Update(data.data(), length);
        EXPECT_EQ(whole.GetCRC(), expected) << "length " << length;
        // Splits that leave the slicing loop mid-block.
        const uint32_t cut = length / 3;
        CCRC16 split;
        split.Update(data.data(), cut);
        split.Update(data.data() + cut, length - cut);
        EXPECT_EQ(split.GetCRC(), expected) << "length " << length;
    }
}

TEST(CRC16Test, NullDataCountsZeroBytes)
{
    const uint8_t zeros[10] = {};
    CCRC16 fromBuffer;
    fromBuffer.Update(zeros, sizeof zeros);
    CCRC16 fromNull;
    // A null pointer with a length stands for that many zero bytes, so both forms must agree.
    fromNull.Update(nullptr, sizeof zeros);
    EXPECT_EQ(fromNull.GetCRC(), fromBuffer.GetCRC());
}

TEST(CRC16Test, ZerosMatchByteLoopForManyCounts)
{
    // A non-zero running value: zeros after zeros would prove nothing.
    CCRC16 seed;
    seed.Update("KX", 2);
    const uint16_t start = seed.GetCRC();

    std::vector<uint64_t> counts;
    // Every count up to 600, then each power of two from 2^10 to 2^20 with one on each side, then
    // 40 seeded counts below 300000.
    for (uint64_t n = 0; n <= 600; ++n)
        counts.push_back(n);
    for (int bit = 10; bit <= 20; ++bit) {
        counts.push_back((1ull << bit) - 1);
        counts.push_back(1ull << bit);
        counts.push_back((1ull << bit) + 1);
    }
    std::mt19937 random(11);
    for (int i = 0; i < 40; ++i)
        counts.push_back(random() % 300000u);

    for (uint64_t count : counts) {
        const uint16_t expected = ReferenceZeros(start, count);
        // Each copy starts from the seed's running value; seed itself never changes.
        CCRC16 viaZeros = seed;
        viaZeros.UpdateZeros(count);
        EXPECT_EQ(viaZeros.GetCRC(), expected) << "count " << count;
        CCRC16 viaNull = seed;
        // Update takes a 32-bit length; every count here is below 2^21, so the cast keeps it
        // whole.
        viaNull.Update(nullptr, static_cast<uint32_t>(count));
        EXPECT_EQ(viaNull.GetCRC(), expected) << "count " << count;
    }
}

TEST(CRC16Test, LargeZeroRunsCompose)
{
    // Beyond what a byte loop can check: runs of zeros must add up.
    const uint64_t cases[][2] = {
        {0xFFFFFFFFull, 1},    {1ull << 32, (1ull << 32) + 12345}, {0x123456789ABull, 0xFEDCBA98765ull},
        {(1ull << 63) - 1, 1}, {1ull << 63, (1ull << 63) - 1},
    };
    for (const auto& pair : cases) {
        CCRC16 joined;
        joined.Update("123456789", 9);
        CCRC16 parts = joined;
        // One call over the sum must equal two calls over the parts; the pairs cross 2^32 and add
        // up to as much as 2^64 - 1.
        joined.UpdateZeros(pair[0] + pair[1]);
        parts.UpdateZeros(pair[0]);
        parts.UpdateZeros(pair[1]);
        EXPECT_EQ(joined.GetCRC(), parts.GetCRC()) << pair[0] << " + " << pair[1];
    }
}

TEST(CRC16Test, ZerosInterleaveWithData)
{
    // The memory-map pattern: stored bytes, a zero tail, a gap, more bytes.
    std::vector<uint8_t> image(16, 0xA5);
    // 16 bytes of 0xA5, 16 zeros, four data bytes and four more zeros: 40 bytes, which the
    // reference reads in one go.
    image.resize(16 + 16 + 4 + 4, 0);
    image[32] = 1;
    image[33] = 2;
    image[34] = 3;
    image[35] = 4;

    CCRC16 crc;
    crc.Update(image.data(), 16);
    // The null Update stands for image bytes 16 to 31, which are zeros in the image.
    crc.Update(nullptr, 16);
    crc.Update(image.data() + 32, 4);
    crc.UpdateZeros(4);
    EXPECT_EQ(crc.GetCRC(), ReferenceCRC(image.data(), image.size()));
}
