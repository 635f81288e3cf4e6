#pragma once

#include "MidiPlatform.h"
#include "PortingLock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CMidiManager;

// Listens to one MIDI input through an input port of the manager's client.
// Each packet is either one short message, passed on at once, or
// system-exclusive bytes, reassembled across packets and lists and passed on
// only when complete from F0 to F7.
class CMIDIInDevice
{
public:
    static constexpr int kNumBuffers = 4;
    // A message that grows past this is dropped, with every byte up to the
    // next F0; the consoles' largest are a few hundred bytes.
    static constexpr size_t kMaxSysExLength = 64 * 1024;

    CMIDIInDevice(CMidiManager& inManager, uint32_t inDeviceId, tMidiRef inSource, tMidiRef inClient);
    // Disconnects first: no read procedure call for this device begins after.
    ~CMIDIInDevice();

    CMIDIInDevice(const CMIDIInDevice&) = delete;
    CMIDIInDevice& operator=(const CMIDIInDevice&) = delete;

    int Open();
    // Creates the input port and connects the source: 0, or -1.
    int Start();
    // Disconnects and disposes the port: 0, or -1 (port kept) when the host
    // refuses the disconnection.
    int Close();

    uint32_t GetDeviceID() const { return mDeviceId; }
    tMidiRef GetSource() const { return mSource; }

    // The read procedure's work, without its lock: splits a list into
    // messages for the manager. Every message gets the first packet's time.
    void parseData(const stMidiPacketList& inList);

    // The input's display name: the names of the external devices it is
    // wired to, or else its own composed name.
    static std::string connectedEndpointName(CMidiPlatform& inPlatform, tMidiRef inEndpoint);
    static std::string endpointName(const stMidiObjectInfo& inInfo, bool inExternal);

    // Shared by all devices; held while a list is parsed and its consumers run.
    static CPortingLock& SharedLock();

private:
    static void midiIn(const stMidiPacketList& inList, void* inContext);
    void AppendSysEx(const uint8_t* inData, size_t inLength);
    void AppendRun(const uint8_t* inData, size_t inLength);
    void NextBuffer();

    CMidiManager& mManager;
    CMidiPlatform& mPlatform;
    uint32_t mDeviceId;
    tMidiRef mSource;
    tMidiRef mClient;
    tMidiRef mPort;
    bool mConnected;
    std::vector<uint8_t> mBuffers[kNumBuffers];
    int mCurrent;
    bool mDropping;
};
