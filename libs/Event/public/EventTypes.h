#pragma once

#include <cstdint>

// The catalogue of event types, item ids and item layouts shared by the
// whole system.

enum tEventType : int32_t {
    kEventSystemCommand = 0,
    kEventParmChanged = 1,
    kEventTick = 2,
    kEventMIDI = 3,
    kEventAllTypes = 4 // not a type: all four, when subscribing
};
constexpr int kNumEventTypes = 4;

typedef int32_t tEventSource;
typedef int32_t tEventField;
typedef int32_t tSystemCommand;

enum : tEventField {
    kEventFieldParmID = 100,
    kEventFieldIndex = 101,
    kEventFieldParmVal = 102,
    kEventFieldSystemCommand = 200,
    kEventFieldTickTime = 300,
    kEventFieldMIDIEventType = 400,
    kEventFieldMIDIData = 401,
    kEventFieldSysExData = 402
};

enum : tSystemCommand { kSystemCommandClearPeakHolds = 0 };

enum tMIDIEventType : int32_t {
    kMIDIEvent_NoteOn = 0,
    kMIDIEvent_NoteOff = 1,
    kMIDIEvent_KeyPressure = 2,
    kMIDIEvent_ControlChange = 3,
    kMIDIEvent_ProgramChange = 4,
    kMIDIEvent_ChannelPressure = 5,
    kMIDIEvent_PitchBend = 6,
    kMIDIEvent_SystemExclusive = 7,
    kMIDIEvent_SystemCommon = 8,
    kMIDIEvent_SystemRealTime = 9,
    kMIDIEvent_DeviceOpen = 10,
    kMIDIEvent_DeviceClose = 11
};

enum tMIDIDeviceType : int32_t { kMIDIDeviceInput = 0, kMIDIDeviceOutput = 1 };

// The 16-byte records of item 401. They are packed as on the consoles' first
// host (the 64-bit time stamp at offset 4); items are read with memcpy.
// The time stamp is misaligned: copy it to a local before taking its address
// or binding a reference to it.
#pragma pack(push, 4)
struct tMIDIChannelData {
    uint32_t mDeviceIndex;
    uint64_t mTimeStamp;
    uint8_t mChannel;
    uint8_t mData1;
    uint8_t mData2;
};
struct tMIDISystemData {
    uint32_t mDeviceIndex;
    uint64_t mTimeStamp;
    uint8_t mStatus;
    uint8_t mData1;
    uint8_t mData2;
};
struct tMIDISysExData {
    uint32_t mDeviceIndex;
    uint64_t mTimeStamp;
    uint32_t mLength;
};
struct tMIDIDeviceData {
    uint32_t mDeviceIndex;
    uint64_t mTimeStamp;
    tMIDIDeviceType mDeviceType;
};
#pragma pack(pop)

static_assert(sizeof(tMIDIChannelData) == 16, "item 401 is 16 bytes");
static_assert(sizeof(tMIDISystemData) == 16, "item 401 is 16 bytes");
static_assert(sizeof(tMIDISysExData) == 16, "item 401 is 16 bytes");
static_assert(sizeof(tMIDIDeviceData) == 16, "item 401 is 16 bytes");

constexpr int kMIDIDataRecordSize = 16;
