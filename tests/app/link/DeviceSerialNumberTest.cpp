/*
 * Checks CDeviceSerialNumber on six-byte tags: IsValid over packed dates and check bytes, the
 * short and fixed-width text forms, and parsing text back to bytes. Pack builds the tags for the
 * validity table. The text tests round-trip through AsFixedQString and the QString constructor,
 * and any malformed text gives the same value as a default-constructed serial.
 */
#include "DeviceSerialNumber.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

typedef std::array<uint8_t, 6> tTag;

// Packs the fields as a console does; the check byte is right unless told.
tTag Pack(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
{
    tTag tag;
    // Year gets 7 bits, month 4, day and hour 5, minute and second 6. Every out-of-range case
    // below, such as month 13 or second 60, still fits its bits, so IsValid must refuse it by
    // range and not by lost bits.
    tag[0] = static_cast<uint8_t>((year >> 6) & 0x01);
    tag[1] = static_cast<uint8_t>(((year & 0x3F) << 2) | ((month >> 2) & 0x03));
    tag[2] = static_cast<uint8_t>(((month & 0x03) << 6) | ((day & 0x1F) << 1) | ((hour >> 4) & 0x01));
    tag[3] = static_cast<uint8_t>(((hour & 0x0F) << 4) | ((minute >> 2) & 0x0F));
    tag[4] = static_cast<uint8_t>(((minute & 0x03) << 6) | (second & 0x3F));
    // Pack(7, 3, 5, 14, 7, 9) gives 00 1C CA E1 C9 FE, with 0x1C ^ 0xCA ^ 0xE1 ^ 0xC9 = 0xFE.
    // These are the same bytes as the fixed example.
    tag[5] = tag[0] ^ tag[1] ^ tag[2] ^ tag[3] ^ tag[4];
    return tag;
}

struct stTagCase {
    const char* mWhat;
    tTag mTag;
    bool mValid;
};

TEST(DeviceSerialNumber, Validity)
{
    tTag wrongCheck = Pack(7, 3, 5, 14, 7, 9);
    // Flipping one bit of a correct check byte leaves every date field in range, so only the check
    // can make this tag fail.
    wrongCheck[5] ^= 0x40;
    const std::vector<stTagCase> cases = {
        {"all zero", {0, 0, 0, 0, 0, 0}, false},
        {"all FF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"2007-03-05 14:07:09", Pack(7, 3, 5, 14, 7, 9), true},
        {"fixed example", {0x00, 0x1C, 0xCA, 0xE1, 0xC9, 0xFE}, true},
        {"wrong check byte", wrongCheck, false},
        {"year 99", Pack(99, 12, 31, 23, 59, 59), true},
        {"year 100", Pack(100, 1, 1, 0, 0, 0), false},
        {"month 0", Pack(7, 0, 5, 14, 7, 9), false},
        {"month 13", Pack(7, 13, 5, 14, 7, 9), false},
        {"day 0", Pack(7, 3, 0, 14, 7, 9), false},
        {"hour 24", Pack(7, 3, 5, 24, 7, 9), false},
        {"minute 60", Pack(7, 3, 5, 14, 60, 9), false},
        {"second 60", Pack(7, 3, 5, 14, 7, 60), false},
        {"midnight, first of January 2000", Pack(0, 1, 1, 0, 0, 0), true},
    };
    for (const stTagCase& c : cases)
        EXPECT_EQ(c.mValid, CDeviceSerialNumber(c.mTag.data()).IsValid()) << c.mWhat;
}

TEST(DeviceSerialNumber, TextForms)
{
    const uint8_t example[6] = {0x0A, 0x03, 0x1F, 0x2B, 0x00, 0x3C};
    const CDeviceSerialNumber tag(example);
    // AsQString prints each byte in hex without leading zeros, two bytes to a group. So 0x0A and
    // 0x03 become "A3", and 0x00 and 0x3C become "03C".
    EXPECT_EQ(QString("A3-1F2B-03C"), tag.AsQString());
    EXPECT_EQ(QString("0A03-1F2B-003C"), tag.AsFixedQString());
    // Only the fixed form parses back; the short form of this same tag is refused in the
    // malformed-text test.
    EXPECT_EQ(tag, CDeviceSerialNumber(tag.AsFixedQString()));

    const uint8_t counting[6] = {1, 2, 3, 4, 5, 6};
    const CDeviceSerialNumber second(counting);
    // Bytes below 0x10 print as one digit each, so every group here is two characters.
    EXPECT_EQ(QString("12-34-56"), second.AsQString());
    EXPECT_EQ(QString("0102-0304-0506"), second.AsFixedQString());
    EXPECT_EQ(second, CDeviceSerialNumber(QString("0102-0304-0506")));

    const uint8_t high[6] = {0xFF, 0xA0, 0x00, 0x00, 0x7F, 0x80};
    EXPECT_EQ(QString("FFA0-00-7F80"), CDeviceSerialNumber(high).AsQString());
    // Parsing accepts lowercase hex digits.
    EXPECT_EQ(CDeviceSerialNumber(high), CDeviceSerialNumber(QString("ffa0-0000-7f80")));
}

TEST(DeviceSerialNumber, MalformedTextGivesZeroBytes)
{
    const CDeviceSerialNumber zero;
    // Empty text, too few groups, a short group, a non-hex digit, the short form and text without
    // dashes all give the default serial.
    for (const char* text : {"", "0102-0304", "0102-0304-05", "01G2-0304-0506", "A3-1F2B-03C", "010203040506"})
        EXPECT_EQ(zero, CDeviceSerialNumber(QString(text))) << text;
}

} // namespace
