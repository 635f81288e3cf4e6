#pragma once

#include "EventTypes.h"

#include <cstdint>
#include <string>

// Receives the messages of the MIDI inputs it is connected to, one handler
// per message kind. The input index comes first and the packet's time stamp
// last. All handlers but DeviceClose run on the MIDI read thread under the
// input devices' shared lock; DeviceClose runs on the GUI thread.
class CMidiConsumer
{
public:
    explicit CMidiConsumer(const std::wstring& inName) : mName(inName) {}
    virtual ~CMidiConsumer() = default;

    CMidiConsumer(const CMidiConsumer&) = delete;
    CMidiConsumer& operator=(const CMidiConsumer&) = delete;

    const std::wstring& GetName() const { return mName; }

    virtual void NoteOn(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2, uint64_t inTime) = 0;
    virtual void NoteOff(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2, uint64_t inTime) = 0;
    virtual void KeyPressure(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2,
                             uint64_t inTime) = 0;
    virtual void ControlChange(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2,
                               uint64_t inTime) = 0;
    virtual void ProgramChange(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint64_t inTime) = 0;
    virtual void ChannelPressure(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint64_t inTime) = 0;
    virtual void PitchBend(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2, uint64_t inTime) = 0;
    // The bytes are only valid during the call.
    virtual void SystemExclusive(uint32_t inDevice, const uint8_t* inData, uint32_t inLength, uint64_t inTime) = 0;
    virtual void SystemCommon(uint32_t inDevice, uint8_t inStatus, uint8_t inData1, uint8_t inData2,
                              uint64_t inTime) = 0;
    virtual void SystemRealTime(uint32_t inDevice, uint8_t inStatus, uint64_t inTime) = 0;
    virtual void DeviceOpen(uint32_t inDevice, tMIDIDeviceType inType) = 0;
    virtual void DeviceClose(uint32_t inDevice, tMIDIDeviceType inType) = 0;

private:
    std::wstring mName;
};
