#pragma once

#include "MidiPlatform.h"
#include "PortingLock.h"

#include <cstdint>

// One MIDI output: a destination of the host with an output port of the
// manager's client. Sends from any thread; each send is whole and alone on
// its output.
class CMidiProducer
{
public:
    // The largest frame one packet carries.
    static constexpr uint32_t kMaxFrameLength = 0xFFFF;

    CMidiProducer(CMidiPlatform& inPlatform, uint32_t inDeviceId, tMidiRef inDestination, tMidiRef inClient);
    ~CMidiProducer();

    CMidiProducer(const CMidiProducer&) = delete;
    CMidiProducer& operator=(const CMidiProducer&) = delete;

    // Makes the output port and wires it to the destination. 0, or -1 when
    // there is no client or the host refuses the port or the connection.
    int Open();
    // Refuses further sends and unwires the port from the destination, so
    // that the host may close the device's output; the port stays until the
    // producer is deleted.
    int Close();
    bool IsOpen() const;

    uint32_t GetDeviceID() const { return mDeviceId; }
    tMidiRef GetDestination() const { return mDestination; }
    // False once the destination has gone away (its device unplugged or
    // re-enumerating); from any thread.
    bool IsDestinationPresent() const;

    // The longest frame a send takes: one packet's, or less where the host
    // cannot take more at once.
    uint32_t GetMaxFrameLength() const;

    // Sends the bytes as they are, normally one whole system-exclusive
    // message, in one packet stamped 0 (at once). 0, or -1 when the producer
    // is not open, the frame is longer than GetMaxFrameLength or the host
    // refuses it.
    int SpraySystemExclusive(const void* inData, uint32_t inLength);

private:
    CMidiPlatform& mPlatform;
    uint32_t mDeviceId;
    tMidiRef mDestination;
    tMidiRef mClient;
    tMidiRef mPort;
    bool mOpen;
    mutable CPortingLock mLock;
};
