#pragma once

#include "FakeSequencerKernel.h"
#include "SimulatedConsole.h"
#include "VirtualMidiPlatform.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NKDATest {

// Carries simulated consoles onto the fake sequencer as USB-MIDI devices: what
// a console sends on its sources is the device's input, and what a device
// port's output buffer hands over reaches the console's destination. A
// console that goes away and comes back (a reboot) is unplugged and plugged
// in again on its card, so it keeps its client and port numbers.
class CFakeUsbMidiBridge
{
public:
    // How the kernel names a USB-MIDI port: "<product> MIDI n" (older
    // kernels) or after the device's jack ("<product> Timecode"; newer).
    enum tPortNames { kNamesNumbered, kNamesJacks };

    CFakeUsbMidiBridge(CFakeSequencerKernel& inKernel, CVirtualMidiPlatform& inPlatform);
    ~CFakeUsbMidiBridge();

    CFakeUsbMidiBridge(const CFakeUsbMidiBridge&) = delete;
    CFakeUsbMidiBridge& operator=(const CFakeUsbMidiBridge&) = delete;

    // The console as the device on inCard; its client number. Detach before
    // the console goes.
    int Attach(CSimulatedConsole& inConsole, int inCard, tPortNames inNames);
    void Detach(CSimulatedConsole& inConsole);

    static std::vector<std::string> PortNames(const std::string& inProduct, tPortNames inNames);

private:
    struct stDevice;
    struct stInput {
        CFakeUsbMidiBridge* mBridge = nullptr;
        stDevice* mDevice = nullptr;
        int mPort = 0;
    };
    struct stDevice {
        CSimulatedConsole* mConsole = nullptr;
        int mCard = 0;
        std::string mProduct;
        std::vector<std::string> mNames;
        std::atomic<int> mClient{-1};
        std::mutex mLock;
        std::vector<tMidiRef> mDestinations;
        std::vector<tMidiRef> mInputPorts;
        stInput mInputs[CSimulatedConsole::kNumPorts];
    };

    void Plug(stDevice& ioDevice);
    void Unplug(stDevice& ioDevice);
    void ToConsole(stDevice& ioDevice, int inPort, const std::vector<uint8_t>& inBytes);
    static void FromConsole(const stMidiPacketList& inList, void* inContext);

    CFakeSequencerKernel& mKernel;
    CVirtualMidiPlatform& mPlatform;
    tMidiRef mClient;
    tMidiRef mOutput;
    std::vector<std::unique_ptr<stDevice>> mDevices;
};

} // namespace NKDATest
