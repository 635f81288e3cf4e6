/*
 * Carries a lost MIDI port to the application object as a Qt event: what happened, whether it was
 * an input or an output, and the device index.
 */
#pragma once

#include <QEvent>

#include <cstdint>

// Lies above QEvent::User (1000), the range Qt leaves for custom event types.
constexpr int kMidiPortEventType = 1019;

// Posted to the application object when an open MIDI port disappears.
class CMidiPortEvent : public QEvent
{
public:
    enum tEventType : int { kDeviceClosed = 0 };
    enum tPortType : int { kPortInput = 0, kPortOutput = 1 };

    CMidiPortEvent(tEventType inEventType, tPortType inPortType, uint32_t inDeviceIndex);

    tEventType GetEventType() const { return mEventType; }
    tPortType GetPortType() const { return mPortType; }
    uint32_t GetDeviceIndex() const { return mDeviceIndex; }

private:
    tEventType mEventType;
    tPortType mPortType;
    uint32_t mDeviceIndex;
};
