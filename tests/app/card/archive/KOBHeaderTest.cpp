/*
 * Checks CKOBHeader, the 512-byte ustar header block of the card archive: the fields of a
 * default-built header, the writers for path, size, attribute, time and checksum, and the readers
 * and IsLegal applied to blocks made from raw bytes. Most read-side tests copy a header's bytes
 * out with RawOf, alter some of them, and rebuild with FromBlock, so those cases go through the
 * byte-array constructor just as a block read from an archive would. Offsets follow the ustar
 * layout: name 0, mode 100, size 124, mtime 136, checksum 148, magic 257, prefix 345.
 */
#include "KOBHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Returns the raw bytes of one field with its NUL bytes, so a comparison also checks padding and
// terminators, not only the text before the first zero.
std::string Field(const CKOBHeader& inHeader, unsigned inOffset, unsigned inWidth)
{
    return std::string(inHeader.GetRawData() + inOffset, inWidth);
}

// The sum of the tar standard: bytes unsigned, the checksum field as blanks.
unsigned UnsignedSum(const CKOBHeader& inHeader)
{
    unsigned sum = 0;
    for (unsigned i = 0; i < CKOBHeader::kBlockSize; ++i) {
        // Offsets 148 to 155 are the eight checksum bytes; counted as blanks they add 8 × 32 =
        // 256.
        const bool inChecksum = i >= 148 && i < 156;
        // The cast through unsigned char makes bytes 0x80 and above add 128 to 255, even where
        // plain char is signed.
        sum += inChecksum ? unsigned(' ') : unsigned(static_cast<unsigned char>(inHeader.GetRawData()[i]));
    }
    return sum;
}

// Rebuilds a header from raw bytes, as a block read from an archive would arrive.
CKOBHeader FromBlock(const std::array<unsigned char, CKOBHeader::kBlockSize>& inBlock)
{
    return CKOBHeader(inBlock.data());
}

// Copies the bytes out so a test can corrupt a block without touching the header it came from.
std::array<unsigned char, CKOBHeader::kBlockSize> RawOf(const CKOBHeader& inHeader)
{
    std::array<unsigned char, CKOBHeader::kBlockSize> block;
    std::memcpy(block.data(), inHeader.GetRawData(), block.size());
    return block;
}

} // namespace

// A fresh header already has blank-padded numeric fields, the ustar magic and fixed owner names,
// yet IsLegal still refuses it.
TEST(KOBHeaderTest, DefaultFieldsBeforeAnythingIsSet)
{
    const CKOBHeader header;
    EXPECT_EQ(Field(header, 0, 100), std::string(100, '\0'));
    // The mode field stays all blanks until WriteAttribute fills it.
    EXPECT_EQ(Field(header, 100, 8), std::string("       \0", 8));
    EXPECT_EQ(Field(header, 108, 8), std::string("     0 \0", 8));
    EXPECT_EQ(Field(header, 116, 8), std::string("     0 \0", 8));
    EXPECT_EQ(Field(header, 124, 12), std::string("           \0", 12));
    EXPECT_EQ(Field(header, 136, 12), std::string("           \0", 12));
    EXPECT_EQ(Field(header, 148, 8), std::string("     0 \0", 8));
    EXPECT_EQ(header.GetRawData()[156], '0');
    EXPECT_EQ(Field(header, 157, 100), std::string(100, '\0'));
    // These eight bytes cover the six-byte magic and the two-byte version, which stays NUL.
    EXPECT_EQ(Field(header, 257, 8), std::string("ustar\0\0\0", 8));
    EXPECT_EQ(Field(header, 265, 32), " KX-1600" + std::string(23, ' ') + std::string(1, '\0'));
    EXPECT_EQ(Field(header, 297, 32), " KORVID" + std::string(24, ' ') + std::string(1, '\0'));
    EXPECT_EQ(Field(header, 329, 183), std::string(183, '\0'));
    EXPECT_FALSE(header.IsLegal());
}

TEST(KOBHeaderTest, MemoHeaderOfTheCardBrowserIsLegal)
{
    CKOBHeader header;
    header.WriteFilePath("KORVID_KX-1600/bank001/Song/memo.txt");
    header.WriteFileSize(5);
    header.WriteAttribute(0xA4);
    header.WriteMTime(0);
    header.WriteCheckSum();

    EXPECT_TRUE(header.IsLegal());
    // Attribute 0xA4 gives mode 666, as in ModeFromCardAttribute.
    EXPECT_EQ(Field(header, 100, 8), std::string("   666 \0", 8));
    // Size 5 is written in octal, right-aligned in eleven characters and followed by a NUL.
    EXPECT_EQ(Field(header, 124, 12), std::string("         5 \0", 12));
    EXPECT_EQ(Field(header, 136, 12), std::string("         0 \0", 12));
    EXPECT_EQ(Field(header, 257, 6), std::string("ustar\0", 6));
    EXPECT_EQ(Field(header, 263, 2), std::string(2, '\0'));
    EXPECT_EQ(header.GetFilePath(), "KORVID_KX-1600/bank001/Song/memo.txt");
    EXPECT_EQ(header.GetFileSize(), 5u);

    // For 7-bit headers the console's sum is the standard's.
    const std::string sum = Field(header, 148, 8);
    // The stored checksum is six octal digits, then a blank and a NUL.
    EXPECT_EQ(sum.substr(6), std::string(" \0", 2));
    // The path here is plain ASCII, so the signed and unsigned sums agree.
    EXPECT_EQ(std::stoul(sum.substr(0, 6), nullptr, 8), UnsignedSum(header));
}

TEST(KOBHeaderTest, ZeroBlockAndDamagedHeadersAreNotLegal)
{
    std::array<unsigned char, CKOBHeader::kBlockSize> zero{};
    // A block of zeros, which in tar marks the archive's end, must not count as a header.
    EXPECT_FALSE(FromBlock(zero).IsLegal());

    CKOBHeader header;
    header.WriteFilePath("a/memo.txt");
    header.WriteFileSize(12);
    header.WriteCheckSum();
    ASSERT_TRUE(header.IsLegal());
    // These offsets fall in the name, the size, the group name and the block's last byte; flipping
    // the low bit moves the sum by one, so the stored checksum no longer matches.
    for (unsigned offset : {0u, 130u, 300u, 511u}) {
        auto block = RawOf(header);
        block[offset] ^= 0x01;
        EXPECT_FALSE(FromBlock(block).IsLegal()) << "byte " << offset;
    }
    // A checksum field without digits never matches.
    auto block = RawOf(header);
    // Six blanks overwrite the digits and leave the trailing blank and NUL.
    std::memset(block.data() + 148, ' ', 6);
    EXPECT_FALSE(FromBlock(block).IsLegal());
}

TEST(KOBHeaderTest, ChecksumCountsBytesAsSigned)
{
    CKOBHeader header;
    // The bytes 0xE9, 0xFF and 0x80 are the three at or above 0x80.
    header.WriteFilePath("bank001/Caf\xE9 \xFF\x80/memo.txt");
    header.WriteFileSize(3);
    header.WriteCheckSum();
    ASSERT_TRUE(header.IsLegal());

    // Reads only the six digit characters as octal.
    const unsigned stored = unsigned(std::stoul(Field(header, 148, 6), nullptr, 8));
    // Three bytes of 0x80 and above, each 256 less than unsigned.
    EXPECT_EQ(stored, UnsignedSum(header) - 3 * 256);

    // The standard's unsigned form is refused.
    auto block = RawOf(header);
    const std::string unsignedField = [&] {
        char text[8];
        // %6o pads the unsigned sum with leading blanks to six characters, the stored field's
        // layout, so only the value differs from what WriteCheckSum wrote.
        std::snprintf(text, sizeof text, "%6o", UnsignedSum(header));
        return std::string(text);
    }();
    std::memcpy(block.data() + 148, unsignedField.data(), 6);
    EXPECT_FALSE(FromBlock(block).IsLegal());
}

TEST(KOBHeaderTest, HeaderWhoseSignedSumIsNegativeStillRoundTrips)
{
    CKOBHeader header;
    // A hundred bytes of 0x80 fill the name field exactly; in the signed sum each counts −128,
    // −12800 together.
    header.WriteFilePath(std::string(100, '\x80'));
    header.WriteCheckSum();
    EXPECT_TRUE(header.IsLegal());
    auto block = RawOf(header);
    // Changing 0x80 to 0x81 moves the sum by one, so the stored checksum no longer matches.
    block[0] = 0x81;
    EXPECT_FALSE(FromBlock(block).IsLegal());
}

TEST(KOBHeaderTest, PathOfHundredCharactersFitsAndLongerIsIgnored)
{
    // 8 + 87 + 5 = 100 characters, the full width of the name field.
    const std::string hundred = "bank001/" + std::string(87, 'p') + "/memo";
    ASSERT_EQ(hundred.size(), 100u);

    CKOBHeader header;
    header.WriteFilePath(hundred);
    EXPECT_EQ(Field(header, 0, 100), hundred);
    // A full name leaves no room for a NUL; byte 100 is the mode field's first blank, so the
    // reader has to stop at the field's end.
    EXPECT_EQ(header.GetRawData()[100], ' ');
    EXPECT_EQ(header.GetFilePath(), hundred);

    // A 101-character path is not written, so the previous path stays.
    header.WriteFilePath(hundred + "x");
    EXPECT_EQ(header.GetFilePath(), hundred);

    header.WriteFilePath("short");
    // A shorter path clears the rest of the field to NUL, leaving none of the earlier characters
    // behind.
    EXPECT_EQ(Field(header, 0, 100), "short" + std::string(95, '\0'));
}

TEST(KOBHeaderTest, PrefixLeadsThePath)
{
    CKOBHeader header;
    header.WriteFilePath("memo.txt");
    auto block = RawOf(header);
    // The 155-byte prefix field at offset 345 is read first and joined to the name with a slash.
    std::memcpy(block.data() + 345, "KORVID_KX-2400/bank001/Song", 27);
    EXPECT_EQ(FromBlock(block).GetFilePath(), "KORVID_KX-2400/bank001/Song/memo.txt");

    // A full prefix has no terminating zero and stops at its field's end.
    std::memset(block.data() + 345, 'q', 155);
    EXPECT_EQ(FromBlock(block).GetFilePath(), std::string(155, 'q') + "/memo.txt");

    // GNU headers ("ustar  ") and old ones without magic have no prefix:
    // those bytes hold times there.
    for (const char* magic : {"ustar  ", "\0\0\0\0\0\0\0"}) {
        // Each magic is copied with its version bytes, eight in all.
        std::memcpy(block.data() + 257, magic, 8);
        EXPECT_EQ(FromBlock(block).GetFilePath(), "memo.txt");
    }
}

TEST(KOBHeaderTest, ModeFromCardAttribute)
{
    // Expected mode for each attribute byte; 0xFF gives 444 while 0x03 gives 555, so the two low
    // bits alone do not decide the mode.
    const struct {
        unsigned char attribute;
        const char* mode;
    } cases[] = {
        {0xFF, "   444 "}, {0xA4, "   666 "}, {0x00, "   666 "}, {0x01, "   444 "},
        {0x02, "   777 "}, {0x03, "   555 "}, {0xFE, "   777 "}, {0xFD, "   444 "},
    };
    for (const auto& c : cases) {
        CKOBHeader header;
        header.WriteAttribute(c.attribute);
        EXPECT_EQ(Field(header, 100, 8), std::string(c.mode) + '\0') << int(c.attribute);
    }
}

TEST(KOBHeaderTest, OctalSizeAndTimeFields)
{
    // Worked values: 1024 is octal 2000, and 0x3FFFFFFF is the largest value with ten octal
    // digits, the most that leaves room for the blank.
    const struct {
        unsigned long value;
        const char* field;
    } cases[] = {
        {0, "         0 "},
        {1024, "      2000 "},
        {0x3FFFFFFF, "7777777777 "},
        // Wider numbers take the blank's place, as the standard does.
        {0x40000000, "10000000000"},
        {0xFFFFFFFF, "37777777777"},
    };
    for (const auto& c : cases) {
        CKOBHeader header;
        header.WriteFileSize(unsigned(c.value));
        header.WriteMTime(long(c.value));
        EXPECT_EQ(Field(header, 124, 12), std::string(c.field) + '\0') << c.value;
        EXPECT_EQ(Field(header, 136, 12), std::string(c.field) + '\0') << c.value;
        EXPECT_EQ(header.GetFileSize(), unsigned(c.value));
    }

    CKOBHeader header;
    // 1700000000 is octal 14524770400, eleven digits, so it fills the blank's place as well.
    header.WriteMTime(1700000000);
    EXPECT_EQ(Field(header, 136, 12), std::string("14524770400\0", 12));
    // A negative time is written as 0.
    header.WriteMTime(-5);
    EXPECT_EQ(Field(header, 136, 12), std::string("         0 \0", 12));
    // 2^40 is above 8^11 − 1, the largest eleven-digit octal value, so the field is written as
    // eleven sevens.
    header.WriteMTime(1L << 40);
    EXPECT_EQ(Field(header, 136, 12), std::string("77777777777\0", 12));
}

TEST(KOBHeaderTest, SizeFieldsOfOtherWriters)
{
    // Octal 1750 is 1000, and "  17" reads as 15; octal 77777777777 is 8589934591, above 32 bits,
    // and reads as 0xFFFFFFFF.
    const struct {
        const char* field;
        unsigned size;
    } cases[] = {
        {"00000001750\0", 1000},                                            // zero-filled, as GNU tar writes
        {"  17 junk  \0", 15},                                              // reading stops at the first non-digit
        {"           \0", 0},          {"\x80\0\0\0\0\0\0\0\0\0\0\x01", 0}, // base-256 is not octal
        {"77777777777\0", 0xFFFFFFFF},                                      // beyond 32 bits stays large
    };
    for (const auto& c : cases) {
        CKOBHeader header;
        // Starts from a default block so that only the size bytes differ from what the constructor
        // writes.
        auto block = RawOf(header);
        std::memcpy(block.data() + 124, c.field, 12);
        EXPECT_EQ(FromBlock(block).GetFileSize(), c.size) << c.field;
    }
}

TEST(KOBHeaderTest, DataBlocksRoundUp)
{
    // DataBlocks rounds up to whole 512-byte blocks: 513 bytes need two, and zero bytes need none.
    EXPECT_EQ(CKOBHeader::DataBlocks(0), 0u);
    EXPECT_EQ(CKOBHeader::DataBlocks(1), 1u);
    EXPECT_EQ(CKOBHeader::DataBlocks(512), 1u);
    EXPECT_EQ(CKOBHeader::DataBlocks(513), 2u);
    EXPECT_EQ(CKOBHeader::DataBlocks(1024), 2u);
}
