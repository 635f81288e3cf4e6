/*
 * Checks CMIDIUtils, which packs 8-bit bytes into 7-bit ones (each with its high bit clear) and
 * back, and packs 16- and 32-bit integers into three and five such bytes. The sizing functions and
 * the converters must agree: the Pack and Unpack helpers size a buffer with one, convert into it
 * and trim it to the count written. The converters return 0 for null or too-short input. Their
 * capacity forms return -1, writing nothing, when the output would not fit.
 */
#include "MIDIUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using tBytes = std::vector<uint8_t>;

tBytes Pack(const tBytes& inData)
{
    // Sized by BytesNeededToPack8BitData, then trimmed to the count Convert8BitTo7Bit returns, so
    // the result holds only what was written.
    tBytes out(CMIDIUtils::BytesNeededToPack8BitData(static_cast<int>(inData.size())));
    const int written = CMIDIUtils::Convert8BitTo7Bit(inData.data(), out.data(), static_cast<int>(inData.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

tBytes Unpack(const tBytes& inPacked)
{
    tBytes out(CMIDIUtils::BytesNeededToUnpack7BitData(static_cast<int>(inPacked.size())));
    const int written = CMIDIUtils::Convert7BitTo8Bit(inPacked.data(), out.data(), static_cast<int>(inPacked.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

} // namespace

TEST(MIDIUtilsTest, WorkedPackingExamples)
{
    // Each case must pack to the given bytes and unpack back, and the unpacked size of the packed
    // form must equal the original length: 3 bytes pack into 4, and 9 into 11.
    const struct {
        tBytes mData;
        tBytes mPacked;
    } cases[] = {
        {{0x81, 0x02, 0xFF}, {0x50, 0x01, 0x02, 0x7F}},
        {{0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x41},
         {0x7F, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40, 0x07, 0x41}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pack(c.mData), c.mPacked);
        EXPECT_EQ(Unpack(c.mPacked), c.mData);
        EXPECT_EQ(CMIDIUtils::BytesNeededToUnpack7BitData(static_cast<int>(c.mPacked.size())),
                  static_cast<int>(c.mData.size()));
    }
}

TEST(MIDIUtilsTest, SizesOfPackedAndUnpackedData)
{
    const struct {
        int mLength;
        int mPacked;   // packing mLength bytes
        int mUnpacked; // unpacking mLength bytes
    } cases[] = {
        {-5, 0, 0}, {0, 0, 0},   {1, 2, 0},    {2, 3, 1},    {7, 8, 6},       {8, 10, 7},
        {9, 11, 7}, {10, 12, 8}, {14, 16, 12}, {16, 19, 14}, {256, 293, 224}, {293, 335, 256},
    };
    // The table follows n + ceil(n / 7) for packing and n - ceil(n / 8) for unpacking: 8 packs
    // into 10, 10 unpacks to 8, 256 packs into 293 and 293 unpacks to 256; lengths of 0 or below
    // give 0.
    for (const auto& c : cases) {
        EXPECT_EQ(CMIDIUtils::BytesNeededToPack8BitData(c.mLength), c.mPacked) << c.mLength;
        EXPECT_EQ(CMIDIUtils::BytesNeededToUnpack7BitData(c.mLength), c.mUnpacked) << c.mLength;
        // The converter itself is checked only for positive lengths, on a buffer of 0xAA bytes.
        if (c.mLength > 0) {
            const tBytes data(static_cast<std::size_t>(c.mLength), 0xAA);
            EXPECT_EQ(static_cast<int>(Pack(data).size()), c.mPacked) << c.mLength;
        }
    }
}

TEST(MIDIUtilsTest, RoundTripsEveryLengthUpTo300)
{
    std::mt19937 random(3);
    // Every length from 0 to 300, so each remainder modulo 7 and modulo 8 occurs many times; every
    // packed byte must have its high bit clear.
    for (int length = 0; length <= 300; ++length) {
        tBytes data(static_cast<std::size_t>(length));
        for (auto& byte : data)
            byte = static_cast<uint8_t>(random());
        const tBytes packed = Pack(data);
        for (uint8_t byte : packed)
            ASSERT_EQ(byte & 0x80, 0) << "length " << length;
        EXPECT_EQ(Unpack(packed), data) << "length " << length;
    }
}

TEST(MIDIUtilsTest, NullOrShortInputWritesNothing)
{
    const uint8_t in[4] = {0x10, 0x20, 0x30, 0x40};
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // A zero or negative length, a null pointer on either side, and a single packed byte (which
    // unpacks to nothing) all return 0; the 0xEE fill shows that nothing was written.
    EXPECT_EQ(CMIDIUtils::Convert8BitTo7Bit(in, out, 0), 0);
    EXPECT_EQ(CMIDIUtils::Convert8BitTo7Bit(in, out, -1), 0);
    EXPECT_EQ(CMIDIUtils::Convert8BitTo7Bit(nullptr, out, 4), 0);
    EXPECT_EQ(CMIDIUtils::Convert8BitTo7Bit(in, nullptr, 4), 0);
    EXPECT_EQ(CMIDIUtils::Convert7BitTo8Bit(in, out, 1), 0);
    EXPECT_EQ(CMIDIUtils::Convert7BitTo8Bit(nullptr, out, 4), 0);
    EXPECT_EQ(CMIDIUtils::Convert7BitTo8Bit(in, nullptr, 4), 0);
    for (uint8_t byte : out)
        EXPECT_EQ(byte, 0xEE);
}

TEST(MIDIUtilsTest, CapacityFormsRefuseToOverrun)
{
    const tBytes data = {0x81, 0x02, 0xFF, 0x04, 0x05, 0x06, 0x07, 0x88};
    const tBytes packed = Pack(data); // 10 bytes
    const struct {
        bool mPack;
        int mCapacity;
        int mResult;
    } cases[] = {
        {true, 10, 10}, {true, 9, -1}, {true, 0, -1}, {true, -1, -1}, {false, 8, 8}, {false, 7, -1}, {false, 0, -1},
    };
    // The 8 data bytes pack into 10, so a capacity of 10 fits and 9 does not; the 10 packed bytes
    // unpack into 8. A refusal returns -1 and leaves the 0xEE fill untouched.
    for (const auto& c : cases) {
        tBytes out(16, 0xEE);
        const int result = c.mPack ? CMIDIUtils::Convert8BitTo7Bit(data.data(), out.data(), 8, c.mCapacity)
                                   : CMIDIUtils::Convert7BitTo8Bit(packed.data(), out.data(), 10, c.mCapacity);
        EXPECT_EQ(result, c.mResult) << (c.mPack ? "pack " : "unpack ") << c.mCapacity;
        if (result < 0) {
            EXPECT_EQ(out, tBytes(16, 0xEE)) << "wrote despite refusing";
        } else {
            const tBytes& expected = c.mPack ? packed : data;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
            // The byte right after the reported count is still 0xEE, so exactly result bytes were
            // written.
            EXPECT_EQ(out[static_cast<std::size_t>(result)], 0xEE);
        }
    }
    // Nothing to convert is not an overrun.
    EXPECT_EQ(CMIDIUtils::Convert8BitTo7Bit(data.data(), nullptr, 0, 0), 0);
    // One packed byte unpacks to 0 bytes, so a capacity of 0 and a null output are accepted and
    // return 0.
    EXPECT_EQ(CMIDIUtils::Convert7BitTo8Bit(packed.data(), nullptr, 1, 0), 0);
}

TEST(MIDIUtilsTest, PackedIntegers)
{
    uint8_t out[5] = {};
    // PackUint16 writes three 7-bit bytes and PackUint32 five, and each returns that count.
    EXPECT_EQ(CMIDIUtils::PackUint16(0xABCD, out), 3);
    EXPECT_EQ(tBytes(out, out + 3), (tBytes{0x55, 0x73, 0x20}));
    EXPECT_EQ(CMIDIUtils::PackUint32(0x12345678, out), 5);
    EXPECT_EQ(tBytes(out, out + 5), (tBytes{0x09, 0x0D, 0x0A, 0x67, 0x40}));
    EXPECT_EQ(CMIDIUtils::PackUint16(0xFFFF, out), 3);
    EXPECT_EQ(tBytes(out, out + 3), (tBytes{0x7F, 0x7F, 0x60}));
}

TEST(MIDIUtilsTest, UnpackUint32InvertsPackAtTheEdges)
{
    std::vector<uint32_t> values = {0u,          1u,          0xFu,        0x10u,       0x7Fu,       0x80u,
                                    0x01FFFFFFu, 0x02000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int bit = 0; bit < 32; ++bit)
        values.push_back(1u << bit);
    std::mt19937 random(5);
    for (int i = 0; i < 1000; ++i)
        values.push_back(static_cast<uint32_t>(random()));
    for (uint32_t value : values) {
        uint8_t packed[5];
        CMIDIUtils::PackUint32(value, packed);
        for (uint8_t byte : packed)
            ASSERT_EQ(byte & 0x80, 0) << std::hex << value;
        // Each value must round-trip through five bytes with the high bit clear; the fixed list
        // covers the edges and every single bit, and 1000 seeded values cover the rest.
        EXPECT_EQ(CMIDIUtils::UnpackUint32(packed), value) << std::hex << value;
    }
    // A fixed five-byte input, written without PackUint32, must read as 0xFFFFFFFF.
    const uint8_t allOnes[5] = {0x7F, 0x7F, 0x7F, 0x7F, 0x78};
    EXPECT_EQ(CMIDIUtils::UnpackUint32(allOnes), 0xFFFFFFFFu);
}
