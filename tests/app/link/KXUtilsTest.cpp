/*
 * Checks the NKXUtils helpers: the 7-bit XOR checksum over a frame's body, the filter for misc
 * status replies, card-path handling for cascade prefixes and project folders, and trimming of
 * trailing spaces. Each check is a small table of inputs with their expected results, labelled in
 * any failure.
 */
#include "KXUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> tBytes;

TEST(KXUtils, XORChecksumOfMeterOnFrame)
{
    const tBytes frame = {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x19, 0x01, 0x3A, 0xF7};
    // The checksum covers bytes 1 to 6, leaving out F0, the checksum byte and F7. Here 7D ^ 7F ^
    // 21 ^ 01 ^ 19 ^ 01 = 0x3A.
    EXPECT_EQ(0x3A, NKXUtils::XORChecksum(frame.data() + 1, static_cast<unsigned>(frame.size() - 3)));
}

TEST(KXUtils, XORChecksumIsMaskedToSevenBits)
{
    const tBytes bytes = {0x80, 0x01};
    // 0x80 ^ 0x01 = 0x81, which is masked to 0x01. A length of 0 gives 0.
    EXPECT_EQ(0x01, NKXUtils::XORChecksum(bytes.data(), 2));
    EXPECT_EQ(0x00, NKXUtils::XORChecksum(bytes.data(), 0));
}

struct stMiscCase {
    const char* mWhat;
    tBytes mBytes;
    bool mAccepted;
};

TEST(KXUtils, IsMiscMessage)
{
    // Transport status from device 0x10: F0 7D dd 21 01 1B st cs F7.
    auto frame = [](uint8_t device, uint8_t group, uint8_t sub, uint8_t command) {
        tBytes bytes = {0xF0, 0x7D, device, group, sub, command, 0x04, 0x00, 0xF7};
        // The checksum covers the six bytes from 7D to the status byte and goes at index 7.
        bytes[7] = NKXUtils::XORChecksum(bytes.data() + 1, 6);
        return bytes;
    };
    tBytes badSum = frame(0x7F, 0x21, 0x01, 0x1B);
    // One bit off makes only the checksum wrong; every other field is accepted.
    badSum[7] ^= 0x01;
    const std::vector<stMiscCase> cases = {
        {"host device byte", frame(0x7F, 0x21, 0x01, 0x1B), true},
        {"the console's device byte", frame(0x10, 0x21, 0x01, 0x1B), true},
        {"another device byte", frame(0x11, 0x21, 0x01, 0x1B), false},
        {"storage sub-group", frame(0x7F, 0x21, 0x00, 0x1B), false},
        {"version group", frame(0x7F, 0x20, 0x01, 0x1B), false},
        {"other command", frame(0x7F, 0x21, 0x01, 0x1A), false},
        {"bad checksum", badSum, false},
        {"6 bytes", {0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x1B}, false},
    };
    for (const stMiscCase& c : cases) {
        // After the length come the console's device byte, the command, and the minimum and
        // maximum lengths. Device 0x7F or 0x10 passes, and a frame with no checksum or F7 fails
        // even at the minimum of 6.
        EXPECT_EQ(c.mAccepted,
                  NKXUtils::IsMiscMessage(c.mBytes.data(), static_cast<unsigned>(c.mBytes.size()), 0x10, 0x1B, 6, 9))
            << c.mWhat;
    }
    const tBytes good = frame(0x7F, 0x21, 0x01, 0x1B);
    // The 9-byte frame fails a minimum of 10 and a maximum of 8 but passed a maximum of 9, so the
    // maximum includes its own value.
    EXPECT_FALSE(NKXUtils::IsMiscMessage(good.data(), 9, 0x10, 0x1B, 10, 20)) << "shorter than the minimum";
    EXPECT_FALSE(NKXUtils::IsMiscMessage(good.data(), 9, 0x10, 0x1B, 6, 8)) << "longer than the maximum";
}

TEST(KXUtils, CardPaths)
{
    const std::vector<std::pair<std::string, std::string>> strip = {
        {"/Master/bank001/x", "bank001/x"},
        {"Master/bank001/x", "bank001/x"},
        {"Slave/p", "p"},
        {"/Slave/p", "p"},
        {"a/b/Master/c", "a/b/Master/c"},
        {"xxMaster/c", "xxMaster/c"},
        {"", ""},
        // Only the one leading '/' may come before it.
        {"xMaster/c", "xMaster/c"},
        {"/xSlave/c", "/xSlave/c"},
    };
    // Master/ or Slave/ comes off only at the very start; anywhere else, even at the end of a
    // longer first name, the path comes back unchanged.
    for (const auto& c : strip)
        EXPECT_EQ(c.second, NKXUtils::StripCascadePrefix(c.first)) << c.first;

    unsigned position = 0;
    EXPECT_EQ("Live Show", NKXUtils::ProjectNameFromKOBPath("/KORVID_KX-1600/bank001/Live Show/memo.txt", &position));
    // 24 is where the project name starts: 1 leading slash, the 14-character model folder and its
    // slash, then the 8 characters of bank001/.
    EXPECT_EQ(24u, position);
    EXPECT_EQ("Live Show", NKXUtils::ProjectNameFromKOBPath("KORVID_KX-2400/bank001/Live Show"));
    position = 99;
    // With no bank folder, no project name is found.
    EXPECT_EQ("", NKXUtils::ProjectNameFromKOBPath("/KORVID_KX-1600/Live Show/memo.txt", &position));
    EXPECT_EQ(99u, position) << "no position without a name";
    EXPECT_EQ("", NKXUtils::ProjectNameFromKOBPath("/x/bank00"));

    EXPECT_TRUE(NKXUtils::IsValidKOBPath("KORVID_KX-1600/bank001/Show/"));
    EXPECT_TRUE(NKXUtils::IsValidKOBPath("Master/KORVID_KX-2400/bank001/Show/"));
    // Only the two known model folders pass, with or without a leading Master/.
    EXPECT_FALSE(NKXUtils::IsValidKOBPath("KORVID_KX-3200/bank001/Show/"));
}

TEST(KXUtils, TrimSpacesFromEnd)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"memo  ", "memo"}, {"  memo", "  memo"}, {"a b \t ", "a b \t"}, {"   ", ""}, {"", ""}};
    for (const auto& c : cases) {
        QString text = c.first;
        // Only spaces come off the end. A tab before the trailing space stays, and so do leading
        // spaces.
        NKXUtils::TrimSpacesFromEnd(text);
        EXPECT_EQ(c.second, text) << c.first.toStdString();
    }
}

} // namespace
