#pragma once

#include "AlsaMidiPlatform.h"
#include "FakeSequencerKernel.h"
#include "FakeUsbMidiBridge.h"
#include "SimulatedConsole.h"
#include "VirtualMidiPlatform.h"

#include <memory>
#include <vector>

namespace NKDATest {

// A virtual MIDI service with any number of simulated consoles on it. The
// host's MIDI manager lists ports once, when it is made: start the consoles
// first, then install the platform and make the manager. Destroy the manager
// before the simulator.
class CConsoleSimulator
{
public:
    CConsoleSimulator();
    ~CConsoleSimulator();

    CConsoleSimulator(const CConsoleSimulator&) = delete;
    CConsoleSimulator& operator=(const CConsoleSimulator&) = delete;

    // Where the consoles live. The host sees them here too, unless they go
    // through the fake ALSA sequencer.
    CVirtualMidiPlatform& GetPlatform() { return *mPlatform; }

    // Before the first console: the host gets the ALSA backend over a fake
    // sequencer, and each console becomes a USB-MIDI device on it (card 1,
    // 2, ...) with its ports named in that style.
    void UseFakeAlsa(CFakeUsbMidiBridge::tPortNames inNames = CFakeUsbMidiBridge::kNamesNumbered);
    // Null unless UseFakeAlsa was called.
    CFakeSequencerKernel* GetFakeKernel() { return mKernel.get(); }
    CAlsaMidiPlatform* GetAlsaPlatform() { return mAlsa.get(); }
    // The sequencer client of a console's device; -1 while unplugged.
    int GetDeviceClient(size_t inIndex) const;

    // Makes this simulator's platform the one of the MIDI managers created
    // from now on, or gives the default back.
    void Install();
    void Uninstall();

    CSimulatedConsole& Start(const stConsoleConfig& inConfig = stConsoleConfig());
    size_t GetCount() const { return mConsoles.size(); }
    CSimulatedConsole& GetConsole(size_t inIndex) { return *mConsoles.at(inIndex); }

    // Ports that are no console's, as a host has (a keyboard, a synthesizer).
    // They take nothing in and send only what the test feeds them.
    tMidiRef AddForeignSource(const std::string& inName);
    tMidiRef AddForeignDestination(const std::string& inName);

    // Waits until every console has answered all it received.
    bool WaitIdle(int inTimeoutMs = 30000);

private:
    std::unique_ptr<CVirtualMidiPlatform> mPlatform;
    std::unique_ptr<CFakeSequencerKernel> mKernel;
    std::unique_ptr<CFakeUsbMidiBridge> mBridge;
    std::unique_ptr<CAlsaMidiPlatform> mAlsa;
    CFakeUsbMidiBridge::tPortNames mNames;
    std::vector<std::unique_ptr<CSimulatedConsole>> mConsoles;
    bool mInstalled;
};

} // namespace NKDATest
