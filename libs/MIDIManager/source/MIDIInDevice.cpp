/*
 * Receives one MIDI source for the manager. Start creates an input port named after the source and
 * subscribes it to the source; the platform's read thread then calls midiIn with each packet list.
 * parseData passes each packet that starts with a status byte other than F0 or F7 to ProcessDataIn
 * as one short message. It collects all other bytes as system-exclusive data in a ring of
 * kNumBuffers buffers and hands a buffer that runs from F0 to F7 to ProcessSysexIn. Close
 * disconnects and disposes the port. Every delivery runs under SharedLock, which the manager also
 * takes around its consumer lists.
 */
#include "MIDIInDevice.h"

#include "MidiManager.h"

#include <cstring>

CMIDIInDevice::CMIDIInDevice(CMidiManager& inManager, uint32_t inDeviceId, tMidiRef inSource, tMidiRef inClient)
    : mManager(inManager)
    , mPlatform(inManager.GetPlatform())
    , mDeviceId(inDeviceId)
    , mSource(inSource)
    , mClient(inClient)
    , mPort(0)
    , mConnected(false)
    , mCurrent(0)
    , mDropping(false)
{
}

CMIDIInDevice::~CMIDIInDevice()
{
    // If the disconnection fails, Close returns early and leaves mPort set; the dispose below then
    // still releases the port.
    Close();
    // Disposing ends every connection of the port, refused or not.
    if (mPort)
        mPlatform.PortDispose(mPort);
}

CPortingLock& CMIDIInDevice::SharedLock()
{
    // A single lock for every input device. It is static so that any device's delivery and the
    // manager's changes to its consumer lists shut each other out.
    static CPortingLock sLock;
    return sLock;
}

// Does nothing and always returns 0; the port is created in Start.
int CMIDIInDevice::Open()
{
    return 0;
}

int CMIDIInDevice::Start()
{
    // Refuses when there is no client or no source, and when a port already exists, so the port is
    // created only once until Close clears mPort.
    if (!mClient || !mSource || mPort)
        return -1;
    const std::string name = connectedEndpointName(mPlatform, mSource);
    if (mPlatform.InputPortCreate(mClient, name, midiIn, this, mPort) != 0)
        return -1;
    // If connecting fails, mPort stays set with mConnected false. Start then refuses again, and
    // Close or the destructor disposes the port without a disconnection.
    if (mPlatform.PortConnectSource(mPort, mSource) != 0)
        return -1;
    mConnected = true;
    return 0;
}

int CMIDIInDevice::Close()
{
    if (!mPort)
        return 0;
    // The port is disposed only after a successful disconnection. On failure Close returns -1, and
    // both the port and the connection remain.
    if (mConnected) {
        if (mPlatform.PortDisconnectSource(mPort, mSource) != 0)
            return -1;
        mConnected = false;
    }
    mPlatform.PortDispose(mPort);
    mPort = 0;
    return 0;
}

void CMIDIInDevice::midiIn(const stMidiPacketList& inList, void* inContext)
{
    CMIDIInDevice* device = static_cast<CMIDIInDevice*>(inContext);
    // Taken on the read thread. ProcessDataIn and ProcessSysexIn take this same lock again on this
    // thread while it is held here.
    CPortingLocker guard(SharedLock());
    if (device->mClient)
        device->parseData(inList);
}

void CMIDIInDevice::parseData(const stMidiPacketList& inList)
{
    if (inList.mNumPackets == 0)
        return;
    // Every message in the list gets the time stamp of the first packet.
    const uint64_t time = inList.mPackets[0].mTimeStamp;
    for (uint32_t i = 0; i < inList.mNumPackets; ++i) {
        const stMidiPacket& packet = inList.mPackets[i];
        const size_t length = packet.mLength;
        if (length == 0)
            continue;
        const uint8_t* data = packet.mData;
        const uint8_t status = data[0];
        // Example: the packet 90 3C 64 becomes ProcessDataIn(device, 0x90, 0x3C, 0x64), and C0 05
        // becomes status C0, data 05 and 0. A packet that starts with a data byte goes down the
        // system-exclusive path as continuation bytes.
        if (status >= 0x80 && status != 0xF0 && status != 0xF7) {
            // One short message per packet; bytes it lacks are passed as 0.
            mManager.ProcessDataIn(mDeviceId, status, length > 1 ? data[1] : 0, length > 2 ? data[2] : 0, time);
            continue;
        }
        AppendSysEx(data, length);
        // Only a packet holding F7 ends the current buffer; until one arrives, the bytes collected
        // so far stay buffered across packets.
        if (!std::memchr(data, 0xF7, length))
            continue;
        const std::vector<uint8_t>& buffer = mBuffers[mCurrent];
        // A buffer is handed over only when it starts with F0 and ends with F7. A message that
        // overflowed (emptied by AppendRun) or never had its F0 is dropped, and the ring moves on
        // either way.
        if (!buffer.empty() && buffer.front() == 0xF0 && buffer.back() == 0xF7)
            mManager.ProcessSysexIn(mDeviceId, buffer.data(), buffer.size(), time);
        NextBuffer();
    }
}

void CMIDIInDevice::AppendSysEx(const uint8_t* inData, size_t inLength)
{
    // Splits the packet at each F0. Bytes before an F0 extend the current buffer; the F0 itself
    // clears the buffer and the overflow state and starts a new message. Example: 01 02 F0 03
    // appends 01 02 to whatever is buffered, then leaves the buffer holding F0 03.
    size_t start = 0;
    while (start < inLength) {
        const void* found = std::memchr(inData + start, 0xF0, inLength - start);
        const size_t end = found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - inData) : inLength;
        AppendRun(inData + start, end - start);
        if (!found)
            return;
        // Each F0 starts a message afresh.
        mBuffers[mCurrent].clear();
        mDropping = false;
        AppendRun(inData + end, 1);
        start = end + 1;
    }
}

void CMIDIInDevice::AppendRun(const uint8_t* inData, size_t inLength)
{
    // While dropping, bytes are discarded until the next F0 resets mDropping in AppendSysEx.
    if (mDropping || inLength == 0)
        return;
    std::vector<uint8_t>& buffer = mBuffers[mCurrent];
    // A message longer than kMaxSysExLength is discarded whole, not truncated. The buffer is
    // emptied, so its closing F7 finds no F0 at the front and nothing is delivered.
    if (buffer.size() + inLength > kMaxSysExLength) {
        buffer.clear();
        mDropping = true;
        return;
    }
    buffer.insert(buffer.end(), inData, inData + inLength);
}

void CMIDIInDevice::NextBuffer()
{
    // Emptied now rather than by the next F0, so that bytes without an F0
    // never land on an old message.
    mCurrent = (mCurrent + 1) % kNumBuffers;
    mBuffers[mCurrent].clear();
}

// Names an endpoint by what it is wired to. It joins with ", " the names of each object in
// mConnectionIDs that the platform can find, taking external ones through endpointName. An
// endpoint with no object found is named by endpointName itself, and an unknown endpoint gets an
// empty name. Example: connections to external devices "Synth" and "Drums", each with one entity,
// give "Synth, Drums".
std::string CMIDIInDevice::connectedEndpointName(CMidiPlatform& inPlatform, tMidiRef inEndpoint)
{
    stMidiObjectInfo info;
    if (inPlatform.GetEndpointInfo(inEndpoint, info) != 0)
        return std::string();
    std::string result;
    bool named = false;
    for (tMidiUniqueID id : info.mConnectionIDs) {
        stMidiObjectInfo connected;
        if (inPlatform.FindObjectByUniqueID(id, connected) != 0)
            continue;
        const bool external =
            connected.mType == kMidiObjectExternalSource || connected.mType == kMidiObjectExternalDestination;
        if (named)
            result += ", ";
        result += external ? endpointName(connected, true) : connected.mName;
        named = true;
    }
    return named ? result : endpointName(info, false);
}

std::string CMIDIInDevice::endpointName(const stMidiObjectInfo& inInfo, bool inExternal)
{
    std::string name = inInfo.mName;
    // Without an entity, the object's own name is used as it stands, even when it is empty.
    if (!inInfo.mHasEntity)
        return name;
    if (name.empty())
        name = inInfo.mEntityName;
    const std::string& device = inInfo.mDeviceName;
    if (!inInfo.mHasDevice || device.empty())
        return name;
    // An external object on a device with fewer than two entities is shown as just the device
    // name.
    if (inExternal && inInfo.mDeviceEntityCount < 2)
        return device;
    // A name that already begins with the device's (as host ports are often
    // named) does not get it twice.
    if (name == device || name.compare(0, device.size() + 1, device + " ") == 0)
        return name;
    // Example: endpoint "Port 1" on device "Keys" gives "Keys Port 1"; an endpoint and entity with
    // no names give just "Keys".
    return name.empty() ? device : device + " " + name;
}
