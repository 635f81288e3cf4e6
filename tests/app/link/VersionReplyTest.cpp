/*
 * Checks CConnectionManager::ParseVersionInfo and CKXCommunicator::isVersionInfoResponse against
 * replies built by CSimulatedConsole::BuildVersionReply. The tests cover decoding every field for
 * both reply kinds, the exact bytes of a small reply, header bytes and sizes that are refused, and
 * text counts that would run onto or past the F7. A reply holds 28 fixed bytes plus three count
 * bytes and their texts. Each count is its text's length plus one, so the text is followed by one
 * more byte.
 */
#include "ConnectionManager.h"
#include "KXCommunicator.h"
#include "SimulatedConsole.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using NKDATest::CSimulatedConsole;
using NKDATest::stConsoleConfig;
using NKDATest::tBytes;

// The five token bytes carried by every reply here; the first test expects them to parse as token
// 56.
const uint8_t kToken56[5] = {0x00, 0x00, 0x00, 0x03, 0x40};

tBytes Reply(const stConsoleConfig& config, uint8_t kind = 0)
{
    // Kind 0 gives the firmware reply and kind 1 the boot-loader reply.
    return CSimulatedConsole::BuildVersionReply(config, kind, kToken56);
}

// A copy on the heap of exactly the message's size, so that any read past it
// is caught.
bool Parse(const tBytes& bytes, CConnectionManager::stVersionReply& reply)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return CConnectionManager::ParseVersionInfo(exact.get(), static_cast<uint32_t>(bytes.size()), reply);
}

TEST(VersionReply, ParsesWhatAConsoleSends)
{
    stConsoleConfig config;
    config.mModelCode = 7;
    config.mUserName = "Monitor World";
    config.mFirmwareVersion = "1.62";
    config.mFirmwareBuildId = 0x12345678;
    config.mBootLoaderVersion = "BL1.02";
    config.mBootLoaderBuildId = 0xABCDEF01;

    CConnectionManager::stVersionReply reply;
    const tBytes firmware = Reply(config, 0);
    // 28 fixed bytes and three count bytes make 31. The counts are 8 for the seven-character
    // default name, 5 for "1.62" and 14 for "Monitor World".
    EXPECT_EQ(31u + 8 + 5 + 14, firmware.size());
    ASSERT_TRUE(CKXCommunicator::isVersionInfoResponse(firmware.data(), static_cast<uint32_t>(firmware.size())));
    ASSERT_TRUE(Parse(firmware, reply));
    EXPECT_EQ(0, reply.mKind);
    EXPECT_EQ(56u, reply.mToken);
    EXPECT_EQ((std::vector<uint8_t>{7, 1, 0, 7}), std::vector<uint8_t>(reply.mDeviceCodes, reply.mDeviceCodes + 4));
    EXPECT_EQ("KX-2400", reply.mName);
    EXPECT_EQ(CDeviceSerialNumber(NKDATest::kValidIdTag.data()), reply.mSerial);
    EXPECT_EQ(0x12345678u, reply.mBuildId);
    EXPECT_EQ("1.62", reply.mVersion);
    EXPECT_EQ("Monitor World", reply.mUserName);

    // Kind 1 takes its build id and version from the boot-loader fields.
    ASSERT_TRUE(Parse(Reply(config, 1), reply));
    EXPECT_EQ(1, reply.mKind);
    EXPECT_EQ(0xABCDEF01u, reply.mBuildId);
    EXPECT_EQ("BL1.02", reply.mVersion);
}

TEST(VersionReply, FrameBytes)
{
    // KX-1600 "A", tag 00 1C CA E1 C9 FE, build 55, version "1", user "" .
    stConsoleConfig config;
    config.mName = "A";
    config.mFirmwareVersion = "1";
    config.mFirmwareBuildId = 55;
    config.mUserName = "";
    // Name count 2 at byte 15 covers 'A' and a 0. The version count 2 sits at byte 30 and the user
    // count 1 at byte 33, with F7 at 35, giving 28 + 3 + 5 = 36 bytes.
    const tBytes expected = {0xF0, 0x7D, 0x7F, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x40, 0x07,
                             0x01, 0x00, 0x06, 0x02, 0x41, 0x00, 0x1E, 0x00, 0x1C, 0x4A, 0x61, 0x49,
                             0x7E, 0x00, 0x00, 0x00, 0x03, 0x38, 0x02, 0x31, 0x00, 0x01, 0x00, 0xF7};
    EXPECT_EQ(expected, Reply(config));
}

struct stNotAReply {
    const char* mWhat;
    std::function<void(tBytes&)> mChange;
};

TEST(VersionReply, WhatIsNotAVersionReply)
{
    const stConsoleConfig config;
    // The first two cases cut the reply to 30 bytes from its middle and pad it to 413 before the
    // F7, keeping header and F7, so only the size is wrong. The rest each change one header byte.
    const std::vector<stNotAReply> cases = {
        {"30 bytes", [](tBytes& b) { b.erase(b.begin() + 20, b.begin() + 20 + (b.size() - 30)); }},
        {"413 bytes", [](tBytes& b) { b.insert(b.end() - 1, 413 - b.size(), 0x00); }},
        {"model byte 08", [](tBytes& b) { b[14] = 0x08; }},
        {"kind 2", [](tBytes& b) { b[5] = 0x02; }},
        {"family code 08", [](tBytes& b) { b[11] = 0x08; }},
        {"member code high 01", [](tBytes& b) { b[13] = 0x01; }},
        {"other manufacturer", [](tBytes& b) { b[1] = 0x7E; }},
        {"version request", [](tBytes& b) { b[4] = 0x00; }},
        {"group 21", [](tBytes& b) { b[3] = 0x21; }},
        {"no F7", [](tBytes& b) { b.back() = 0x00; }},
    };
    // Every change must be refused both by the quick check and by the parser.
    for (const stNotAReply& c : cases) {
        tBytes bytes = Reply(config);
        c.mChange(bytes);
        EXPECT_FALSE(CKXCommunicator::isVersionInfoResponse(bytes.data(), static_cast<uint32_t>(bytes.size())))
            << c.mWhat;
        CConnectionManager::stVersionReply reply;
        EXPECT_FALSE(Parse(bytes, reply)) << c.mWhat;
    }
    // Any device byte, and the largest size.
    tBytes bytes = Reply(config);
    // Byte 2 may be any device byte.
    bytes[2] = 0x10;
    EXPECT_TRUE(CKXCommunicator::isVersionInfoResponse(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // Padding to 412 bytes is still accepted, while 413 above is not.
    bytes.insert(bytes.end() - 1, 412 - bytes.size(), 0x00);
    EXPECT_TRUE(CKXCommunicator::isVersionInfoResponse(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

TEST(VersionReply, FieldsThatOverrunAreRefused)
{
    stConsoleConfig config;
    config.mName = "KX";
    config.mFirmwareVersion = "1.50";
    config.mUserName = "U";
    const tBytes good = Reply(config); // N 3, V 5, U 2: 41 bytes
    ASSERT_EQ(41u, good.size());
    // For this reply the name count sits at 15 with 3 bytes after it, then 12 fixed bytes. That
    // puts the version count at 31, the user count at 37 and the F7 at 40.
    const size_t nAt = 15, vAt = 16 + 3 + 12, uAt = vAt + 1 + 5;

    struct stCase {
        const char* mWhat;
        size_t mAt;
        uint8_t mValue;
        bool mFits;
    };
    // A version count of 0 makes the parser read the user count from byte 32, the '1' of "1.50"
    // (0x31). A count of 7 covers bytes 32 to 38 and reads byte 39, the user text's 0, as a user
    // count of 0 just before the F7. A user count of 3 would take the F7 as text.
    const std::vector<stCase> cases = {
        {"name count 200", nAt, 200, false},
        {"name count takes the version count's place", nAt, 3 + 10, false},
        {"version count puts the user count on the F7", vAt, 5 + 3, false},
        {"version count 127", vAt, 127, false},
        {"user count one too many", uAt, 2 + 1, false},
        {"user count 127", uAt, 127, false},
        {"user count 0", uAt, 0, true},
        {"version count 0 reads the version text as the user count", vAt, 0, false},
        {"version count that leaves a user count of 0 just before the F7", vAt, 5 + 2, true},
    };
    for (const stCase& c : cases) {
        tBytes bytes = good;
        bytes[c.mAt] = c.mValue;
        CConnectionManager::stVersionReply reply;
        EXPECT_EQ(c.mFits, Parse(bytes, reply)) << c.mWhat;
    }

    // N = 200 in a 60-byte message.
    tBytes sixty = good;
    // Padded to 60 bytes, a name count of 200 still runs far past the end.
    sixty.insert(sixty.end() - 1, 60 - sixty.size(), 0x00);
    sixty[nAt] = 200;
    CConnectionManager::stVersionReply reply;
    EXPECT_FALSE(Parse(sixty, reply));

    // Counts of 0 give empty texts; spare bytes before the F7 are allowed.
    tBytes zero = good;
    zero[uAt] = 0;
    // One spare byte before the F7 makes 42 bytes.
    zero.insert(zero.end() - 1, 0x00);
    ASSERT_TRUE(Parse(zero, reply));
    EXPECT_EQ("", reply.mUserName);
    EXPECT_EQ("1.50", reply.mVersion);
}

} // namespace
