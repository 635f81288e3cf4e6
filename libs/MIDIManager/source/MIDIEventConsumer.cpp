/*
 * Turns each MIDI callback of this consumer into a kEventMIDI event posted to the event manager.
 * Each callback fills a zeroed record of its kind (channel, system, system-exclusive or device
 * data) with the device index, time stamp and message bytes. Post then wraps the message kind and
 * the record as two data items. Only for kMIDIEvent_SystemExclusive does it add the message bytes
 * as a third item. SysExOf reads such an event back and succeeds only when all three items are
 * present.
 */
#include "MIDIEventConsumer.h"

#include "EventData.h"
#include "EventFactory.h"
#include "EventManager.h"

#include <cstring>

CMIDIEventConsumer::CMIDIEventConsumer() : CMidiConsumer(L"MIDIEventConsumer")
{
}

void CMIDIEventConsumer::NoteOn(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2, uint64_t inTime)
{
    PostChannel(kMIDIEvent_NoteOn, inDevice, inChannel, inData1, inData2, inTime);
}

void CMIDIEventConsumer::NoteOff(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2,
                                 uint64_t inTime)
{
    PostChannel(kMIDIEvent_NoteOff, inDevice, inChannel, inData1, inData2, inTime);
}

void CMIDIEventConsumer::KeyPressure(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2,
                                     uint64_t inTime)
{
    PostChannel(kMIDIEvent_KeyPressure, inDevice, inChannel, inData1, inData2, inTime);
}

void CMIDIEventConsumer::ControlChange(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2,
                                       uint64_t inTime)
{
    PostChannel(kMIDIEvent_ControlChange, inDevice, inChannel, inData1, inData2, inTime);
}

void CMIDIEventConsumer::ProgramChange(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint64_t inTime)
{
    // A program change has one data byte, so the second is posted as 0. A message with the same
    // program then always gives the same record.
    PostChannel(kMIDIEvent_ProgramChange, inDevice, inChannel, inData1, 0, inTime);
}

void CMIDIEventConsumer::ChannelPressure(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint64_t inTime)
{
    PostChannel(kMIDIEvent_ChannelPressure, inDevice, inChannel, inData1, 0, inTime);
}

void CMIDIEventConsumer::PitchBend(uint32_t inDevice, uint8_t inChannel, uint8_t inData1, uint8_t inData2,
                                   uint64_t inTime)
{
    PostChannel(kMIDIEvent_PitchBend, inDevice, inChannel, inData1, inData2, inTime);
}

void CMIDIEventConsumer::SystemExclusive(uint32_t inDevice, const uint8_t* inData, uint32_t inLength, uint64_t inTime)
{
    // The record holds only the device, time and length. The bytes themselves travel as a separate
    // data item of inLength bytes, so the size of the fixed record does not limit the message.
    tMIDISysExData record;
    std::memset(&record, 0, sizeof(record));
    record.mDeviceIndex = inDevice;
    record.mTimeStamp = inTime;
    record.mLength = inLength;
    Post(kMIDIEvent_SystemExclusive, &record, inData, inLength);
}

void CMIDIEventConsumer::SystemCommon(uint32_t inDevice, uint8_t inStatus, uint8_t inData1, uint8_t inData2,
                                      uint64_t inTime)
{
    PostSystem(kMIDIEvent_SystemCommon, inDevice, inStatus, inData1, inData2, inTime);
}

void CMIDIEventConsumer::SystemRealTime(uint32_t inDevice, uint8_t inStatus, uint64_t inTime)
{
    PostSystem(kMIDIEvent_SystemRealTime, inDevice, inStatus, 0, 0, inTime);
}

void CMIDIEventConsumer::DeviceOpen(uint32_t inDevice, tMIDIDeviceType inType)
{
    PostDevice(kMIDIEvent_DeviceOpen, inDevice, inType);
}

void CMIDIEventConsumer::DeviceClose(uint32_t inDevice, tMIDIDeviceType inType)
{
    PostDevice(kMIDIEvent_DeviceClose, inDevice, inType);
}

// The records are zero-filled, padding included, so that equal messages make
// byte-equal events.
void CMIDIEventConsumer::PostChannel(tMIDIEventType inKind, uint32_t inDevice, uint8_t inChannel, uint8_t inData1,
                                     uint8_t inData2, uint64_t inTime)
{
    tMIDIChannelData record;
    std::memset(&record, 0, sizeof(record));
    record.mDeviceIndex = inDevice;
    record.mTimeStamp = inTime;
    record.mChannel = inChannel;
    record.mData1 = inData1;
    record.mData2 = inData2;
    Post(inKind, &record, nullptr, 0);
}

void CMIDIEventConsumer::PostSystem(tMIDIEventType inKind, uint32_t inDevice, uint8_t inStatus, uint8_t inData1,
                                    uint8_t inData2, uint64_t inTime)
{
    tMIDISystemData record;
    std::memset(&record, 0, sizeof(record));
    record.mDeviceIndex = inDevice;
    record.mTimeStamp = inTime;
    record.mStatus = inStatus;
    record.mData1 = inData1;
    record.mData2 = inData2;
    Post(inKind, &record, nullptr, 0);
}

void CMIDIEventConsumer::PostDevice(tMIDIEventType inKind, uint32_t inDevice, tMIDIDeviceType inType)
{
    tMIDIDeviceData record;
    std::memset(&record, 0, sizeof(record));
    record.mDeviceIndex = inDevice;
    // Opening and closing are not timed messages, so the stamp is 0 rather than a caller's time.
    record.mTimeStamp = 0;
    record.mDeviceType = inType;
    Post(inKind, &record, nullptr, 0);
}

void CMIDIEventConsumer::Post(tMIDIEventType inKind, const void* inRecord, const uint8_t* inSysEx, uint32_t inLength)
{
    // The kind is copied into an int32_t first, so the kind item is always four bytes, whatever
    // the enum's underlying type.
    const int32_t kind = inKind;
    const CEventData kindItem(kEventFieldMIDIEventType, sizeof(kind), &kind);
    // Every record kind is posted with the length kMIDIDataRecordSize, not the size of its own
    // struct.
    const CEventData recordItem(kEventFieldMIDIData, kMIDIDataRecordSize, inRecord);
    CHandle<CEvent> event = inKind == kMIDIEvent_SystemExclusive
                                ? CEventFactory::MakeEvent(kEventMIDI, 0, kindItem, recordItem,
                                                           CEventData(kEventFieldSysExData, inLength, inSysEx))
                                : CEventFactory::MakeEvent(kEventMIDI, 0, kindItem, recordItem);
    // When MakeEvent fails, the message is dropped; the callback gets no result to report.
    if (event.IsValid())
        CEventManager::Instance().PostEvent(event);
}

bool CMIDIEventConsumer::SysExOf(const CEvent& inEvent, tMIDISysExData& outRecord, const uint8_t*& outBytes,
                                 uint32_t& outLength)
{
    // The outputs are cleared and kind starts at -1, so a false result from the type or kind check
    // leaves outBytes null and outLength 0. The checks run in order and stop at the first failure:
    // event type, kind item, record, system-exclusive bytes. A bytes item that yields a null
    // pointer also counts as failure.
    int32_t kind = -1;
    outBytes = nullptr;
    outLength = 0;
    return inEvent.GetType() == kEventMIDI && inEvent.FindData(kEventFieldMIDIEventType, kind) == 0 &&
           kind == kMIDIEvent_SystemExclusive && inEvent.FindData(kEventFieldMIDIData, outRecord) == 0 &&
           inEvent.FindBytes(kEventFieldSysExData, outBytes, &outLength) == 0 && outBytes != nullptr;
}
