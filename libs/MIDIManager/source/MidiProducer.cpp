#include "MidiProducer.h"

#include <algorithm>
#include <string>

CMidiProducer::CMidiProducer(CMidiPlatform& inPlatform, uint32_t inDeviceId, tMidiRef inDestination, tMidiRef inClient)
    : mPlatform(inPlatform)
    , mDeviceId(inDeviceId)
    , mDestination(inDestination)
    , mClient(inClient)
    , mPort(0)
    , mOpen(false)
{
}

CMidiProducer::~CMidiProducer()
{
    CPortingLocker guard(mLock);
    if (mPort)
        mPlatform.PortDispose(mPort);
}

int CMidiProducer::Open()
{
    CPortingLocker guard(mLock);
    if (!mClient)
        return -1;
    if (!mPort) {
        stMidiObjectInfo info;
        const std::string name = mPlatform.GetEndpointInfo(mDestination, info) == 0 ? info.mName : std::string();
        if (mPlatform.OutputPortCreate(mClient, name, mPort) != 0)
            return -1;
    }
    // A device's output opens for a connected sender only; a no-op once made.
    if (mPlatform.PortConnectDestination(mPort, mDestination) != 0)
        return -1;
    mOpen = true;
    return 0;
}

int CMidiProducer::Close()
{
    CPortingLocker guard(mLock);
    // The host keeps a device's output open while any sender is wired to
    // it, away from every other program; Open wires it again.
    if (mOpen && mPort)
        mPlatform.PortDisconnectDestination(mPort, mDestination);
    mOpen = false;
    return 0;
}

bool CMidiProducer::IsOpen() const
{
    CPortingLocker guard(mLock);
    return mOpen;
}

uint32_t CMidiProducer::GetMaxFrameLength() const
{
    return std::min<uint32_t>(kMaxFrameLength, mPlatform.GetMaxSendLength());
}

int CMidiProducer::SpraySystemExclusive(const void* inData, uint32_t inLength)
{
    // The packet's length field has 16 bits, and a host's output may hold
    // less: a longer frame would be cut.
    if (inLength > GetMaxFrameLength())
        return -1;
    const stMidiPacket packet{0, static_cast<uint16_t>(inLength), static_cast<const uint8_t*>(inData)};
    const stMidiPacketList list{1, &packet};
    CPortingLocker guard(mLock);
    if (!mOpen)
        return -1;
    if (inLength == 0)
        return 0;
    return mPlatform.Send(mPort, mDestination, list) == 0 ? 0 : -1;
}

bool CMidiProducer::IsDestinationPresent() const
{
    stMidiObjectInfo info;
    return mPlatform.GetEndpointInfo(mDestination, info) == 0;
}
