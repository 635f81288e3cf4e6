/*
 * Checks CCheckSum, a 32-bit sum of bytes taken as unsigned: Update adds each byte of a buffer,
 * Repeat adds one byte value a given number of times, and both wrap modulo 2^32.
 */
#include "CheckSum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(CheckSumTest, SumsBytesAsUnsigned)
{
    CCheckSum sum;
    EXPECT_EQ(sum.GetCheckSum(), 0u);
    sum.Update("abc", 3);
    // 'a' + 'b' + 'c' is 97 + 98 + 99 = 294.
    EXPECT_EQ(sum.GetCheckSum(), 294u);
    const uint8_t high[] = {0xFF, 0x80};
    sum.Update(high, sizeof high);
    EXPECT_EQ(sum.GetCheckSum(), 294u + 255u + 128u);
}

TEST(CheckSumTest, NullDataAndZeroRepeatAddNothing)
{
    CCheckSum sum;
    sum.Update("abc", 3);
    // A null buffer adds nothing here, unlike CCRC16, where it counts zero bytes; Repeat of the
    // value 0, or of zero copies, adds nothing either.
    sum.Update(nullptr, 100);
    sum.Repeat(0, 0xFFFFFFFFu);
    sum.Repeat(0x7F, 0);
    EXPECT_EQ(sum.GetCheckSum(), 294u);
}

TEST(CheckSumTest, RepeatEqualsUpdatingCopies)
{
    const std::vector<uint8_t> copies(1000, 0xC3);
    CCheckSum viaUpdate;
    viaUpdate.Update(copies.data(), static_cast<uint32_t>(copies.size()));
    CCheckSum viaRepeat;
    viaRepeat.Repeat(0xC3, 1000);
    EXPECT_EQ(viaRepeat.GetCheckSum(), viaUpdate.GetCheckSum());
}

TEST(CheckSumTest, WrapsModulo2To32)
{
    CCheckSum sum;
    sum.Repeat(0xFF, 0xFFFFFFFFu);
    // 0xFF times 0xFFFFFFFF is 255 * 2^32 - 255, which is 0xFFFFFF01 modulo 2^32; one more 0xFF
    // reaches 2^32 and wraps to 0.
    EXPECT_EQ(sum.GetCheckSum(), 0xFFFFFF01u);
    sum.Repeat(0xFF, 1);
    EXPECT_EQ(sum.GetCheckSum(), 0u);
}
