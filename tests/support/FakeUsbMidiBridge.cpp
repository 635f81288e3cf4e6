/*
 * Bridges simulated consoles and the fake sequencer kernel, one device record per attached
 * console. Attach plugs the device if the console is connected, and the console's connection
 * observer plugs and unplugs it after that. Plug creates one platform input port per console
 * source; packets arriving there go through FromConsole into the kernel's DeviceInput. Plug also
 * registers the device with the kernel, giving it a sink that ToConsole uses to send to the
 * console's destination. mClient is -1 while unplugged, and mLock guards the port lists that the
 * kernel's own thread reads.
 */
#include "FakeUsbMidiBridge.h"

namespace NKDATest {

CFakeUsbMidiBridge::CFakeUsbMidiBridge(CFakeSequencerKernel& inKernel, CVirtualMidiPlatform& inPlatform)
    : mKernel(inKernel)
    , mPlatform(inPlatform)
    , mClient(0)
    , mOutput(0)
{
    mPlatform.ClientCreate("USB-MIDI bridge", nullptr, nullptr, mClient);
    mPlatform.OutputPortCreate(mClient, "to consoles", mOutput);
}

CFakeUsbMidiBridge::~CFakeUsbMidiBridge()
{
    for (const std::unique_ptr<stDevice>& device : mDevices) {
        if (device->mConsole)
            Detach(*device->mConsole);
    }
    mPlatform.ClientDispose(mClient);
}

std::vector<std::string> CFakeUsbMidiBridge::PortNames(const std::string& inProduct, tPortNames inNames)
{
    if (inNames == kNamesJacks)
        return {inProduct + " Control", inProduct + " Aux", inProduct + " Timecode"};
    std::vector<std::string> names;
    for (unsigned port = 1; port <= CSimulatedConsole::kNumPorts; ++port)
        names.push_back(inProduct + " MIDI " + std::to_string(port));
    return names;
}

int CFakeUsbMidiBridge::Attach(CSimulatedConsole& inConsole, int inCard, tPortNames inNames)
{
    // The device is heap-owned so its address stays fixed as mDevices grows; the observer lambda,
    // the kernel sink and each stInput keep pointers to it.
    std::unique_ptr<stDevice> owned(new stDevice());
    stDevice& device = *owned;
    device.mConsole = &inConsole;
    device.mCard = inCard;
    device.mProduct = inConsole.GetConfig().DeviceName();
    device.mNames = PortNames(device.mProduct, inNames);
    for (unsigned port = 0; port < CSimulatedConsole::kNumPorts; ++port)
        device.mInputs[port] = stInput{this, &device, static_cast<int>(port)};
    mDevices.push_back(std::move(owned));
    if (inConsole.IsConnected())
        Plug(device);
    inConsole.SetConnectionObserver([this, &device](bool inConnected) {
        if (inConnected)
            Plug(device);
        else
            Unplug(device);
    });
    // This is -1 when the console is not connected yet, or when the kernel refuses the card
    // because it is in use.
    return device.mClient.load();
}

void CFakeUsbMidiBridge::Detach(CSimulatedConsole& inConsole)
{
    for (const std::unique_ptr<stDevice>& device : mDevices) {
        if (device->mConsole != &inConsole)
            continue;
        // The observer is cleared first so a later connection change cannot plug a device whose
        // console pointer is about to be cleared.
        inConsole.SetConnectionObserver(std::function<void(bool)>());
        Unplug(*device);
        device->mConsole = nullptr;
    }
}

void CFakeUsbMidiBridge::Plug(stDevice& ioDevice)
{
    std::lock_guard<std::mutex> guard(ioDevice.mLock);
    ioDevice.mDestinations.clear();
    for (unsigned port = 0; port < CSimulatedConsole::kNumPorts; ++port) {
        ioDevice.mDestinations.push_back(ioDevice.mConsole->GetDestination(port));
        tMidiRef input = 0;
        // A port that fails to be created is left out of mInputPorts, but mDestinations still
        // holds an entry for every port index.
        if (mPlatform.InputPortCreate(mClient, ioDevice.mNames[port], FromConsole, &ioDevice.mInputs[port], input) ==
            0) {
            mPlatform.PortConnectSource(input, ioDevice.mConsole->GetSource(port));
            ioDevice.mInputPorts.push_back(input);
        }
    }
    // When the kernel returns -1 (card in use), FromConsole drops everything the console sends.
    ioDevice.mClient = mKernel.PlugDevice(
        ioDevice.mCard, ioDevice.mProduct, ioDevice.mNames,
        [this, &ioDevice](int inPort, const std::vector<uint8_t>& inBytes) { ToConsole(ioDevice, inPort, inBytes); });
}

void CFakeUsbMidiBridge::Unplug(stDevice& ioDevice)
{
    // exchange makes a second Unplug (observer, then Detach) a no-op toward the kernel, and it
    // stops FromConsole from forwarding at once.
    const int client = ioDevice.mClient.exchange(-1);
    if (client >= 0)
        mKernel.UnplugDevice(client);
    std::vector<tMidiRef> inputs;
    {
        std::lock_guard<std::mutex> guard(ioDevice.mLock);
        inputs.swap(ioDevice.mInputPorts);
        ioDevice.mDestinations.clear();
    }
    for (tMidiRef input : inputs)
        mPlatform.PortDispose(input);
}

void CFakeUsbMidiBridge::ToConsole(stDevice& ioDevice, int inPort, const std::vector<uint8_t>& inBytes)
{
    tMidiRef destination = 0;
    {
        std::lock_guard<std::mutex> guard(ioDevice.mLock);
        // Bytes are dropped for an unknown port, and for every port once Unplug has cleared
        // mDestinations.
        if (inPort < 0 || static_cast<size_t>(inPort) >= ioDevice.mDestinations.size())
            return;
        destination = ioDevice.mDestinations[static_cast<size_t>(inPort)];
    }
    const stMidiPacket packet{0, static_cast<uint16_t>(inBytes.size()), inBytes.data()};
    mPlatform.Send(mOutput, destination, stMidiPacketList{1, &packet});
}

void CFakeUsbMidiBridge::FromConsole(const stMidiPacketList& inList, void* inContext)
{
    // The context is the per-port stInput that Attach filled in, so it names both the bridge and
    // the port.
    const stInput& input = *static_cast<const stInput*>(inContext);
    const int client = input.mDevice->mClient.load();
    if (client < 0)
        return;
    for (uint32_t i = 0; i < inList.mNumPackets; ++i)
        input.mBridge->mKernel.DeviceInput(client, input.mPort, inList.mPackets[i].mData, inList.mPackets[i].mLength);
}

} // namespace NKDATest
