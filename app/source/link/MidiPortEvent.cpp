/*
 * Custom Qt event carrying a MIDI port's event kind, port kind and device index.
 */
#include "MidiPortEvent.h"

CMidiPortEvent::CMidiPortEvent(tEventType inEventType, tPortType inPortType, uint32_t inDeviceIndex)
    : QEvent(static_cast<QEvent::Type>(kMidiPortEventType))
    , mEventType(inEventType)
    , mPortType(inPortType)
    , mDeviceIndex(inDeviceIndex)
{
}
