/*
 * Tests the console search in CConnectionManager against simulated consoles and foreign MIDI
 * ports. Search sends a version request to every output, tagged with that output's token; a reply
 * that echoes a known token becomes a mixer entry, and its first answer brings exactly one
 * follow-up request for the other half of the version data. Tokens are numbered from 55 in the
 * platform's output order, which every expected token list relies on. The helpers map a simulated
 * console port to the platform's index for it and collect what each console port received.
 */
#include "ConnectionManager.h"
#include "ConsoleSimulatorHost.h"
#include "KXCommunicator.h"
#include "MIDIUtils.h"
#include "PortingString.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using NKDATest::CConsoleSimulatorHost;
using NKDATest::CSimulatedConsole;
using NKDATest::stConsoleConfig;
using NKDATest::tBytes;

// The index of a simulated endpoint in the host's lists (the platform's order).
uint32_t IndexOf(CConsoleSimulatorHost& host, CSimulatedConsole& console, unsigned port, bool input)
{
    // Scans the host's platform lists linearly and compares endpoint handles, so the result is the
    // position the connection manager itself sees for that port.
    CVirtualMidiPlatform& platform = host.GetSimulator().GetPlatform();
    const uint32_t count = input ? platform.GetNumberOfSources() : platform.GetNumberOfDestinations();
    for (uint32_t i = 0; i < count; ++i) {
        if (input ? platform.GetSource(i) == console.GetSource(port)
                  : platform.GetDestination(i) == console.GetDestination(port))
            return i;
    }
    // A non-fatal failure keeps the test running; the all-ones return then simply fails the
    // caller's comparison instead of aborting.
    ADD_FAILURE() << "not listed";
    return 0xFFFFFFFF;
}

uint32_t InputOf(CConsoleSimulatorHost& host, CSimulatedConsole& console, unsigned port = 0)
{
    return IndexOf(host, console, port, true);
}

uint32_t OutputOf(CConsoleSimulatorHost& host, CSimulatedConsole& console, unsigned port = 0)
{
    return IndexOf(host, console, port, false);
}

// Builds the exact request the search or a follow-up is expected to send: a system exclusive frame
// between 0xF0 and 0xF7 whose sixth byte is the request code (0x7F for the search, 1 or 0 for a
// follow-up).
tBytes VersionRequest(uint8_t code, tToken token)
{
    tBytes frame = {0xF0, 0x7D, 0x7F, 0x20, 0x00, code, 0, 0, 0, 0, 0, 0xF7};
    // The token is packed into the zero bytes after the code, ahead of the closing 0xF7, the same
    // way the connection manager writes it.
    CMIDIUtils::PackUint32(token, frame.data() + 6);
    return frame;
}

// Keeps the order of arrival, so tests can check both which requests a port got and in what
// sequence.
std::vector<tBytes> RequestsOn(CSimulatedConsole& console, unsigned port)
{
    std::vector<tBytes> requests;
    for (const CSimulatedConsole::stReceived& received : console.GetReceived()) {
        if (received.mPort == port)
            requests.push_back(received.mBytes);
    }
    return requests;
}

// A console that runs its boot loader and has no valid ID tag; tests expect it to be found anyway,
// with an invalid serial number and a follow-up of code 0 rather than 1.
stConsoleConfig BootLoaderConsole()
{
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    config.mIdTag = NKDATest::kInvalidIdTag;
    config.mUserName = "Spare";
    config.mBootLoaderVersion = "BL1.01";
    config.mBootLoaderBuildId = 101;
    return config;
}

// Model code 7 is what the tests later see as kMixerModel_KX2400 with storage type 1; the large
// build IDs exercise the full width of the packed 32-bit fields.
stConsoleConfig KX2400(const std::string& user)
{
    stConsoleConfig config;
    config.mModelCode = 7;
    config.mUserName = user;
    config.mFirmwareVersion = "1.62";
    config.mFirmwareBuildId = 0x0FEDCBA9;
    config.mBootLoaderBuildId = 0x7FFFFFFF;
    config.mIdTag = {0x00, 0x20, 0x43, 0x00, 0x00, 0x63};
    return config;
}

// Foreign ports alone: the search must finish with no mixer but still leave a status other than
// NotSearched.
TEST(ConsoleSearch, WithoutConsoles)
{
    CConsoleSimulatorHost host;
    host.GetSimulator().AddForeignSource("Keyboard");
    host.GetSimulator().AddForeignDestination("Synth");
    host.Start();
    CConnectionManager& connections = host.Connections();
    EXPECT_EQ(kConnectionStatus_NotSearched, connections.GetStatus());
    // Tokens are handed out to every output at start, even a foreign one, before any search: the
    // single Synth output gets 55.
    EXPECT_EQ(std::vector<tToken>{55}, connections.GetTokenList());

    ASSERT_TRUE(host.Search());
    EXPECT_EQ(0, connections.NumOfKX1600());
    EXPECT_EQ(kConnectionStatus_NoMixer, connections.GetStatus());
    EXPECT_TRUE(connections.GetMixerTokens().empty());
}

TEST(ConsoleSearch, OneConsole)
{
    CConsoleSimulatorHost host;
    CSimulatedConsole& console = host.AddConsole();
    host.Start();
    CConnectionManager& connections = host.Connections();
    // One console brings three outputs, so tokens 55 to 57; only the first port answers in the
    // simulator.
    EXPECT_EQ((std::vector<tToken>{55, 56, 57}), connections.GetTokenList());

    ASSERT_TRUE(host.Search());
    EXPECT_EQ(kConnectionStatus_Found, connections.GetStatus());
    ASSERT_EQ(1, connections.NumOfKX1600());
    const tToken token = 55;
    ASSERT_TRUE(connections.TokenExists(token));

    // The search reached every output; only the control port answered, and
    // its first answer brought exactly one request for the boot-loader part.
    const tBytes first = {0xF0, 0x7D, 0x7F, 0x20, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x03, 0x38, 0xF7};
    // The control port got the search request and then a single follow-up of code 1, which asks
    // for the boot-loader half after a firmware answer.
    EXPECT_EQ((std::vector<tBytes>{first, VersionRequest(1, token)}), RequestsOn(console, 0));
    // Ports that never answer still got the search request, each with its own output's token.
    EXPECT_EQ(std::vector<tBytes>{VersionRequest(0x7F, 56)}, RequestsOn(console, 1));
    EXPECT_EQ(std::vector<tBytes>{VersionRequest(0x7F, 57)}, RequestsOn(console, 2));

    EXPECT_EQ(static_cast<int>(InputOf(host, console)), connections.GetCurrentMidiInPort(token));
    EXPECT_EQ(static_cast<int>(OutputOf(host, console)), connections.GetCurrentMidiOutPort(token));
    EXPECT_EQ(token, connections.GetTokenFromInputDevId(InputOf(host, console)));
    // Only the input a reply came on is mapped to the token; the console's other inputs stay
    // unmapped.
    EXPECT_EQ(kNoToken, connections.GetTokenFromInputDevId(InputOf(host, console, 1)));
    EXPECT_EQ(0, connections.IndexOfToken(token));
    EXPECT_EQ(L"KX-1600", connections.GetDeviceName(token));
    EXPECT_EQ(L"KX-1600: Front of House", connections.GetFullName(token));
    EXPECT_EQ(L"1.50", connections.GetKX1600Version(token));
    EXPECT_EQ(0x00012345u, connections.GetKX1600BuildId(token));
    EXPECT_EQ(L"BL1.02", connections.GetKX1600BootLdrVersion(token));
    EXPECT_EQ(0x00000678u, connections.GetKX1600BootLdrBuildId(token));
    EXPECT_TRUE(connections.IsRunningMixerOS(token));
    EXPECT_EQ(kMixerModel_KX1600, connections.GetMixerModel(token));
    EXPECT_EQ(0, connections.GetStorageApiMixerType(token));
    EXPECT_EQ(CDeviceSerialNumber(NKDATest::kValidIdTag.data()), connections.GetSerialNumber(token));
    EXPECT_TRUE(connections.GetSerialNumber(token).IsValid());
    uint8_t codes[4] = {};
    connections.GetMIDIDeviceCodes(token, codes[0], codes[1], codes[2], codes[3]);
    // The four codes are compared as a whole so that their order as output parameters is checked
    // too.
    EXPECT_EQ((std::vector<uint8_t>{7, 1, 0, 6}), std::vector<uint8_t>(codes, codes + 4));
}

TEST(ConsoleSearch, ThreeConsolesArePairedWithTheirPorts)
{
    CConsoleSimulatorHost host;
    // The foreign output comes first and takes 55, which shifts every console token by one.
    host.GetSimulator().AddForeignDestination("Synth"); // output 0, token 55
    CSimulatedConsole& first = host.AddConsole();
    CSimulatedConsole& second = host.AddConsole(KX2400("Stage"));
    CSimulatedConsole& third = host.AddConsole(BootLoaderConsole());
    host.Start();
    CConnectionManager& connections = host.Connections();
    ASSERT_TRUE(host.Search());
    ASSERT_EQ(3, connections.NumOfKX1600());

    const std::vector<tToken> tokens = connections.GetMixerTokens();
    // Each console adds three outputs, so their control ports sit at outputs 1, 4 and 7, giving
    // 56, 59 and 62.
    EXPECT_EQ((std::vector<tToken>{56, 59, 62}), tokens);
    CSimulatedConsole* consoles[3] = {&first, &second, &third};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The token list is indexed by output, so the token found for a console must sit at its
        // control output's index.
        EXPECT_EQ(tokens[i], connections.GetTokenList()[OutputOf(host, *consoles[i])]);
        EXPECT_EQ(static_cast<int>(InputOf(host, *consoles[i])), connections.GetCurrentMidiInPort(tokens[i]));
        EXPECT_EQ(static_cast<int>(OutputOf(host, *consoles[i])), connections.GetCurrentMidiOutPort(tokens[i]));
        EXPECT_EQ(tokens[i], connections.GetTokenFromInputDevId(InputOf(host, *consoles[i])));
        // The index of a token follows the order in which the mixers were found, not the token
        // value.
        EXPECT_EQ(i, connections.IndexOfToken(tokens[i]));
        // Two requests on each control port: the search and one follow-up.
        EXPECT_EQ(2u, RequestsOn(*consoles[i], 0).size());
    }

    EXPECT_EQ(kMixerModel_KX2400, connections.GetMixerModel(tokens[1]));
    EXPECT_EQ(1, connections.GetStorageApiMixerType(tokens[1]));
    EXPECT_EQ(L"KX-2400: Stage", connections.GetFullName(tokens[1]));
    EXPECT_EQ(L"1.62", connections.GetKX1600Version(tokens[1]));
    EXPECT_EQ(0x0FEDCBA9u, connections.GetKX1600BuildId(tokens[1]));
    EXPECT_EQ(0x7FFFFFFFu, connections.GetKX1600BootLdrBuildId(tokens[1]));
    // The lookup by serial number uses only the ID tag, so building the config with an empty user
    // name yields the same tag.
    EXPECT_EQ(tokens[1], connections.GetTokenOfSerialNumber(CDeviceSerialNumber(KX2400("").mIdTag.data())));

    // The console in its boot loader: its follow-up brought the name and the
    // firmware version; it still runs its boot loader.
    EXPECT_FALSE(connections.IsRunningMixerOS(tokens[2]));
    EXPECT_EQ(L"KX-1600: Spare", connections.GetFullName(tokens[2]));
    EXPECT_EQ(L"1.50", connections.GetKX1600Version(tokens[2]));
    EXPECT_EQ(L"BL1.01", connections.GetKX1600BootLdrVersion(tokens[2]));
    EXPECT_EQ(101u, connections.GetKX1600BootLdrBuildId(tokens[2]));
    EXPECT_FALSE(connections.GetSerialNumber(tokens[2]).IsValid());
    // A boot-loader console's first answer leads to a follow-up of code 0, which fetched its name
    // and firmware version.
    EXPECT_EQ((std::vector<tBytes>{VersionRequest(0x7F, tokens[2]), VersionRequest(0, tokens[2])}),
              RequestsOn(third, 0));
    EXPECT_EQ(kMixerModel_KX1600, connections.GetMixerModel(tokens[2]));
}

TEST(ConsoleSearch, FirstAnswerBeforeItsFollowUp)
{
    struct stCase {
        const char* mWhat;
        stConsoleConfig mConfig;
        uint8_t mFollowUpCode;
    };
    const std::vector<stCase> cases = {
        {"firmware", KX2400("Stage"), 1},
        {"boot loader", BootLoaderConsole(), 0},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mWhat);
        CConsoleSimulatorHost host;
        CSimulatedConsole& console = host.AddConsole(c.mConfig);
        // The console stays silent on the follow-up.
        int replies = 0;
        // Only the first reply passes; clearing the rest leaves the follow-up unanswered, so only
        // the first half of the data is stored.
        console.SetReplyFilter([&replies](tBytes& reply) {
            if (++replies > 1)
                reply.clear();
        });
        host.Start();
        CConnectionManager& connections = host.Connections();
        ASSERT_TRUE(host.Search());
        ASSERT_EQ(1, connections.NumOfKX1600());
        const tToken token = connections.GetMixerTokens().front();
        EXPECT_EQ((std::vector<tBytes>{VersionRequest(0x7F, token), VersionRequest(c.mFollowUpCode, token)}),
                  RequestsOn(console, 0));
        // Code 1 follows a firmware answer, so the boot-loader fields keep their placeholder "N/A"
        // and 0 while the firmware fields are filled.
        if (c.mFollowUpCode == 1) {
            EXPECT_TRUE(connections.IsRunningMixerOS(token));
            EXPECT_EQ(L"N/A", connections.GetKX1600BootLdrVersion(token));
            EXPECT_EQ(0u, connections.GetKX1600BootLdrBuildId(token));
            EXPECT_EQ(L"1.62", connections.GetKX1600Version(token));
            EXPECT_EQ(kMixerModel_KX2400, connections.GetMixerModel(token));
            EXPECT_EQ(1, connections.GetStorageApiMixerType(token));
        } else {
            EXPECT_FALSE(connections.IsRunningMixerOS(token));
            EXPECT_EQ(L"N/A", connections.GetKX1600Version(token));
            EXPECT_EQ(0u, connections.GetKX1600BuildId(token));
            EXPECT_EQ(L"", connections.GetDeviceName(token));
            EXPECT_EQ(L"BL1.01", connections.GetKX1600BootLdrVersion(token));
            // With no device name known, dropping the first two characters of the full name leaves
            // just the user name.
            EXPECT_EQ(L"Spare", connections.GetFullName(token).substr(2));
        }
    }
}

TEST(ConsoleSearch, MalformedOrForeignRepliesAreIgnored)
{
    struct stCase {
        const char* mWhat;
        std::function<void(tBytes&)> mChange;
    };
    // Offsets in the default console's reply: N at 15 ("KX-1600": 8), the
    // version count at 36, the user count at 42.
    const std::vector<stCase> cases = {
        {"model byte 08", [](tBytes& b) { b[14] = 0x08; }},
        {"kind 2", [](tBytes& b) { b[5] = 0x02; }},
        {"30 bytes", [](tBytes& b) { b.erase(b.begin() + 29, b.end() - 1); }},
        {"name count 200", [](tBytes& b) { b[15] = 200; }},
        {"version count past the end", [](tBytes& b) { b[36] = 100; }},
        {"user count past the end", [](tBytes& b) { b[42] = 17; }},
        {"a token no output has", [](tBytes& b) { b[9] = 0x20; }},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mWhat);
        CConsoleSimulatorHost host;
        CSimulatedConsole& console = host.AddConsole();
        // The user-count case writes 17, which only runs past the end if the default user name has
        // exactly 14 characters.
        ASSERT_EQ(14u, console.GetConfig().mUserName.size());
        // Each change is applied to every reply the console sends before it reaches the host.
        console.SetReplyFilter(c.mChange);
        host.Start();
        ASSERT_TRUE(host.Search());
        // A rejected reply adds no mixer and brings no follow-up, so the control port keeps only
        // the search request.
        EXPECT_EQ(0, host.Connections().NumOfKX1600());
        EXPECT_EQ(1u, RequestsOn(console, 0).size()) << "no follow-up";
    }
}

TEST(ConsoleSearch, RepliesSurviveTransportFaults)
{
    stConsoleConfig longest;
    // Three fields of 126 characters make the largest reply, 412 bytes, checked at the end of the
    // test.
    longest.mName = std::string(126, 'N');
    longest.mFirmwareVersion = std::string(126, 'V');
    longest.mUserName = std::string(126, 'U');

    struct stCase {
        const char* mWhat;
        stConsoleConfig mConfig;
        std::function<void(CSimulatedConsole&)> mFault;
    };
    const std::vector<stCase> cases = {
        {"split into 7-byte packets", stConsoleConfig(), [](CSimulatedConsole& c) { c.SetSplitSize(7); }},
        {"412 bytes as 256 + 156", longest, [](CSimulatedConsole& c) { c.SetSplitSize(256); }},
        {"300 ms late", stConsoleConfig(), [](CSimulatedConsole& c) { c.SetReplyLatency(300); }},
        {"every reply twice", stConsoleConfig(), [](CSimulatedConsole& c) { c.DuplicateReplies(-1); }},
        {"another device byte",
         [] {
             stConsoleConfig config;
             config.mDeviceByte = 0x10;
             return config;
         }(),
         [](CSimulatedConsole&) {}},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.mWhat);
        CConsoleSimulatorHost host;
        CSimulatedConsole& console = host.AddConsole(c.mConfig);
        c.mFault(console);
        host.Start();
        ASSERT_TRUE(host.Search());
        ASSERT_EQ(1, host.Connections().NumOfKX1600());
        const tToken token = host.Connections().GetMixerTokens().front();
        EXPECT_EQ(CPortingString::A8ToW(c.mConfig.ModelName()), host.Connections().GetDeviceName(token));
        EXPECT_EQ(CPortingString::A8ToW(c.mConfig.mFirmwareVersion), host.Connections().GetKX1600Version(token));
        EXPECT_EQ(CPortingString::A8ToW(c.mConfig.mBootLoaderVersion),
                  host.Connections().GetKX1600BootLdrVersion(token));
        EXPECT_EQ(2u, RequestsOn(console, 0).size()) << "one follow-up only";
    }
    // Confirms that the longest config really produces 412 bytes, so the 256-byte split case does
    // cut the reply in two.
    EXPECT_EQ(412u, CSimulatedConsole::BuildVersionReply(longest, 0, std::vector<uint8_t>(5).data()).size());
}

TEST(ConsoleSearch, EachSearchStartsAfresh)
{
    CConsoleSimulatorHost host;
    CSimulatedConsole& late = host.AddConsole();
    CSimulatedConsole& gone = host.AddConsole(KX2400("Stage"));
    // Dropping one reply makes this console miss the first search but answer the next.
    late.DropReplies(1); // misses the first search
    host.Start();
    CConnectionManager& connections = host.Connections();

    ASSERT_TRUE(host.Search());
    // Only the KX-2400 answered; its control port is output 3, so its token is 58.
    EXPECT_EQ(std::vector<tToken>{58}, connections.GetMixerTokens());

    gone.DropReplies(-1);
    ASSERT_TRUE(host.Search());
    // The second search drops the silent console's entry and holds only the one that answered this
    // time, at output 0 and token 55.
    EXPECT_EQ(std::vector<tToken>{55}, connections.GetMixerTokens());
    EXPECT_EQ(L"KX-1600: Front of House", connections.GetFullName(55));
    // The boot-loader half is filled, so the new search also ran its follow-up.
    EXPECT_EQ(L"BL1.02", connections.GetKX1600BootLdrVersion(55));
    EXPECT_EQ(kConnectionStatus_Found, connections.GetStatus());
}

TEST(ConsoleSearch, RepliesAreStoredByTheirEchoedToken)
{
    CConsoleSimulatorHost host;
    CSimulatedConsole& console = host.AddConsole(KX2400("Stage"));
    host.GetSimulator().AddForeignSource("Keyboard");
    // The console's three inputs come first, then Keyboard at 3 and Pads at 4.
    host.GetSimulator().AddForeignSource("Pads"); // input 4
    host.Start();
    CConnectionManager& connections = host.Connections();
    ASSERT_EQ((std::vector<tToken>{55, 56, 57}), connections.GetTokenList());

    // A reply echoing 56 that came on input 4.
    uint8_t token56[5];
    CMIDIUtils::PackUint32(56, token56);
    const stConsoleConfig config = console.GetConfig();
    const tBytes kind0 = CSimulatedConsole::BuildVersionReply(config, 0, token56);
    // The reply is fed directly without a search, on an input that belongs to no console, to show
    // that the echoed token and not the input decides where it is stored.
    connections.StoreVersionInfoData(4, kind0.data(), static_cast<uint32_t>(kind0.size()), 0);
    ASSERT_TRUE(connections.TokenExists(56));
    EXPECT_EQ(4, connections.GetCurrentMidiInPort(56));
    // The output comes from the token: 56 is output 1, whatever input the reply arrived on.
    EXPECT_EQ(1, connections.GetCurrentMidiOutPort(56));
    EXPECT_EQ(L"N/A", connections.GetKX1600BootLdrVersion(56));
    // Lets the follow-up triggered by the stored reply reach the simulated console.
    ASSERT_TRUE(host.Settle());
    // The follow-up went to output 1, the console's second port, which does
    // not answer.
    EXPECT_EQ(std::vector<tBytes>{VersionRequest(1, 56)}, RequestsOn(console, 1));
    // No search was run, so the control port received nothing.
    EXPECT_TRUE(RequestsOn(console, 0).empty());

    // The other half for a known token: filled in, ports renewed, nothing sent.
    const tBytes kind1 = CSimulatedConsole::BuildVersionReply(config, 1, token56);
    // A second half for a token already known fills the missing fields and moves its input to the
    // one this reply came on.
    connections.StoreVersionInfoData(3, kind1.data(), static_cast<uint32_t>(kind1.size()), 0);
    ASSERT_TRUE(host.Settle());
    EXPECT_EQ(3, connections.GetCurrentMidiInPort(56));
    EXPECT_EQ(L"BL1.02", connections.GetKX1600BootLdrVersion(56));
    EXPECT_EQ(L"1.62", connections.GetKX1600Version(56));
    EXPECT_TRUE(connections.IsRunningMixerOS(56));
    // Still only the one follow-up: completing an entry sends no further request.
    EXPECT_EQ(1u, console.GetReceived().size());

    // A token no output was given.
    uint8_t token99[5];
    CMIDIUtils::PackUint32(99, token99);
    const tBytes stranger = CSimulatedConsole::BuildVersionReply(config, 0, token99);
    // 99 matches no output's token, so this reply adds no mixer.
    connections.StoreVersionInfoData(2, stranger.data(), static_cast<uint32_t>(stranger.size()), 0);
    EXPECT_EQ(1, connections.NumOfKX1600());
}

TEST(ConsoleSearch, NeutralAnswersForUnknownTokens)
{
    CConsoleSimulatorHost host;
    host.AddConsole();
    host.Start();
    CConnectionManager& connections = host.Connections();
    ASSERT_TRUE(host.Search());
    ASSERT_TRUE(connections.TokenExists(55));

    // Setting a flag on a token that was never found must not create it.
    connections.SetRunningMixerOS(56, true);
    for (tToken token : {tToken(56), tToken(0), kNoToken}) {
        SCOPED_TRACE(token);
        EXPECT_FALSE(connections.TokenExists(token));
        EXPECT_EQ(-1, connections.IndexOfToken(token));
        EXPECT_EQ(-1, connections.GetCurrentMidiInPort(token));
        EXPECT_EQ(-1, connections.GetCurrentMidiOutPort(token));
        EXPECT_EQ(L"", connections.GetDeviceName(token));
        EXPECT_EQ(L"", connections.GetFullName(token));
        EXPECT_EQ(L"", connections.GetKX1600Version(token));
        EXPECT_EQ(0u, connections.GetKX1600BuildId(token));
        EXPECT_EQ(L"", connections.GetKX1600BootLdrVersion(token));
        EXPECT_EQ(0u, connections.GetKX1600BootLdrBuildId(token));
        EXPECT_FALSE(connections.IsRunningMixerOS(token));
        EXPECT_EQ(kMixerModel_Undefined, connections.GetMixerModel(token));
        EXPECT_EQ(0, connections.GetStorageApiMixerType(token));
        EXPECT_EQ(CDeviceSerialNumber(), connections.GetSerialNumber(token));
        // Nonzero starting values show that an unknown token leaves the output parameters
        // untouched.
        uint8_t codes[4] = {9, 9, 9, 9};
        connections.GetMIDIDeviceCodes(token, codes[0], codes[1], codes[2], codes[3]);
        EXPECT_EQ((std::vector<uint8_t>{9, 9, 9, 9}), std::vector<uint8_t>(codes, codes + 4));
    }
    EXPECT_EQ(kNoToken, connections.GetTokenFromInputDevId(1));
    EXPECT_EQ(kNoToken, connections.GetTokenOfSerialNumber(CDeviceSerialNumber()));
}

TEST(ConsoleSearch, TimecodeSourcePort)
{
    CConsoleSimulatorHost host;
    host.AddConsole();
    host.Start();
    CConnectionManager& connections = host.Connections();
    EXPECT_EQ(0u, connections.GetCurrentMTCSourcePort());
    // A valid port returns 0 and is kept; a rejected one returns -1 and leaves the previous value.
    EXPECT_EQ(0, connections.SetCurrentMTCSourcePort(2));
    EXPECT_EQ(2u, connections.GetCurrentMTCSourcePort());
    EXPECT_EQ(-1, connections.SetCurrentMTCSourcePort(3));
    EXPECT_EQ(2u, connections.GetCurrentMTCSourcePort());
}

} // namespace

TEST(ConsoleSearch, AnUnsetTransportTargetNamesNoConsole)
{
    // A console whose ID tag was never written reports zeros, which is also
    // what an absent setting reads as: the two must not match.
    CConsoleSimulatorHost host;
    stConsoleConfig config;
    config.mIdTag = {0, 0, 0, 0, 0, 0};
    host.AddConsole(config);
    host.Start();
    ASSERT_TRUE(host.Search());
    CConnectionManager& connections = host.Connections();
    // The console with an all-zero tag is still found and listed, so a wrong match would be
    // possible here.
    ASSERT_EQ(1u, connections.GetMixerTokens().size());
    EXPECT_EQ(kNoToken, connections.GetTokenOfSerialNumber(CDeviceSerialNumber(QString())));
}
