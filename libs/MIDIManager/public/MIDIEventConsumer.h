/*
 * Forwards every MIDI message it receives as an event. Channel messages go through PostChannel,
 * system-common and real-time ones through PostSystem, and device open and close through
 * PostDevice; each of these and the system-exclusive handler build a record and hand it to Post
 * with the message kind and any system-exclusive bytes. SysExOf reads such a message back out of a
 * received event.
 */
#pragma once

#include "Event.h"
#include "EventTypes.h"
#include "Handle.h"
#include "MidiConsumer.h"

// Turns every message into a MIDI event (type 3) posted to every event queue.
class CMIDIEventConsumer : public CMidiConsumer
{
public:
    CMIDIEventConsumer();

    void NoteOn(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2, uint64_t inTime) override;
    void NoteOff(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2, uint64_t inTime) override;
    void KeyPressure(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2, uint64_t inTime) override;
    void ControlChange(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2,
                       uint64_t inTime) override;
    // Program change and channel pressure carry a single data byte.
    void ProgramChange(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint64_t inTime) override;
    void ChannelPressure(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint64_t inTime) override;
    void PitchBend(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2, uint64_t inTime) override;
    void SystemExclusive(uint32_t inDevice, const uint8_t* inData, uint32_t inLength, uint64_t inTime) override;
    void SystemCommon(uint32_t inDevice, uint8_t inStatus, uint8_t inData1, uint8_t inData2, uint64_t inTime) override;
    // A real-time message is only its status byte.
    void SystemRealTime(uint32_t inDevice, uint8_t inStatus, uint64_t inTime) override;
    void DeviceOpen(uint32_t inDevice, tMIDIDeviceType inType) override;
    void DeviceClose(uint32_t inDevice, tMIDIDeviceType inType) override;

    // The system-exclusive message a MIDI event carries: its record (input,
    // time stamp) and bytes. False for any other event.
    static bool SysExOf(const CEvent& inEvent, tMIDISysExData& outRecord, const uint8_t*& outBytes,
                        uint32_t& outLength);

private:
    static void PostChannel(tMIDIEventType inKind, uint32_t inDevice, uint8_t inChannel, uint8_t inData1,
                            uint8_t inData2, uint64_t inTime);
    static void PostSystem(tMIDIEventType inKind, uint32_t inDevice, uint8_t inStatus, uint8_t inData1, uint8_t inData2,
                           uint64_t inTime);
    static void PostDevice(tMIDIEventType inKind, uint32_t inDevice, tMIDIDeviceType inType);
    // Takes the message kind, its record, and the system-exclusive bytes with their length when
    // there are any.
    static void Post(tMIDIEventType inKind, const void* inRecord, const uint8_t* inSysEx, uint32_t inLength);
};
