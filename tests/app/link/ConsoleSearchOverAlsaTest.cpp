// The console search over the ALSA backend, with the consoles as USB-MIDI
// devices on a stand-in for the kernel's sequencer, beside its Midi Through
// port.
#include "ConnectionManager.h"
#include "ConsoleSimulatorHost.h"
#include "MidiManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NKDATest::CConsoleSimulatorHost;
using NKDATest::CFakeUsbMidiBridge;
using NKDATest::stConsoleConfig;

// Both ways the kernel names a USB-MIDI port: the consoles are found on their
// first ports and their third is counted as such.
TEST(ConsoleSearchOverAlsaTest, ConsolesAreFoundOnTheirFirstPortsWhateverTheKernelCallsThem)
{
    for (const CFakeUsbMidiBridge::tPortNames names :
         {CFakeUsbMidiBridge::kNamesNumbered, CFakeUsbMidiBridge::kNamesJacks}) {
        CConsoleSimulatorHost host;
        host.GetSimulator().UseFakeAlsa(names);
        stConsoleConfig second;
        second.mModelCode = 7;
        second.mUserName = "Monitor";
        host.AddConsole();
        host.AddConsole(second);
        host.Start();
        ASSERT_TRUE(host.Search()) << names;

        CConnectionManager& connections = host.Connections();
        const std::vector<tToken> tokens = connections.GetMixerTokens();
        ASSERT_EQ(2u, tokens.size()) << names;
        CMidiManager& midi = *CMidiManager::Instance();
        // Midi Through, then three ports of each device.
        EXPECT_EQ(7u, midi.GetInputDeviceNum()) << names;
        std::vector<int32_t> devices;
        for (tToken token : tokens) {
            const int input = connections.GetCurrentMidiInPort(token);
            ASSERT_GE(input, 0) << names;
            EXPECT_EQ(1u, midi.GetInPortNumber(static_cast<uint32_t>(input))) << names;
            devices.push_back(midi.GetInParentDeviceID(static_cast<uint32_t>(input)));
        }
        EXPECT_EQ(
            (std::vector<int32_t>{host.GetSimulator().GetDeviceClient(0), host.GetSimulator().GetDeviceClient(1)}),
            devices)
            << names;
        EXPECT_NE(std::wstring::npos, connections.GetFullName(tokens[1]).find(L"Monitor")) << names;
        EXPECT_EQ(0u, host.GetSimulator().GetFakeKernel()->GetOverrunLogLines());
        host.Stop();
    }
}

} // namespace
