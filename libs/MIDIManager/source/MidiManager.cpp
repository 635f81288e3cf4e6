/*
 * Holds the process-wide MIDI manager: one platform client, the source and destination tables read
 * once at construction, the open input devices and output producers, and the consumers wired to
 * input indices. Input arrives on the platform's read thread through CMIDIInDevice into
 * ProcessDataIn and ProcessSysexIn. These pass each message to every consumer that lists the
 * index, under the input devices' shared lock. Endpoint removals come back through notification
 * into DeviceClosed, and the Reattach methods look for an endpoint with the same name to rebind an
 * index to. Closed producers are kept, not deleted, and are freed only with the manager.
 */
#include "MidiManager.h"

#include "AlsaMidiPlatform.h"
#include "MIDIInDevice.h"
#include "MidiConsumer.h"
#include "MidiProducer.h"
#include "PortingAssert.h"
#include "PortingString.h"

#include <algorithm>
#include <utility>

// Instance, SetPlatform and Destroy take no lock on these statics, so they belong on one thread.
CMidiManager* CMidiManager::sThis = nullptr;
CMidiPlatform* CMidiManager::sPlatform = nullptr;

namespace {
const char* const kClientName = "KDA MIDI Manager";
// Returned by GetOpenedInputDeviceID for a position past the open inputs.
constexpr uint32_t kNoInput = 0xFFFFFFFFu;
} // namespace

void CMidiManager::SetPlatform(CMidiPlatform* inPlatform)
{
    // The platform must be set before the first Instance call, because the manager binds to its
    // platform when it is built.
    PORTING_ASSERT(sThis == nullptr);
    sPlatform = inPlatform;
}

CMidiManager* CMidiManager::Instance()
{
    if (!sThis) {
        if (sPlatform) {
            // A platform given through SetPlatform stays the caller's and must outlive the
            // manager. Otherwise an ALSA platform is created, and the manager owns it through
            // mOwnedPlatform.
            sThis = new CMidiManager(*sPlatform, nullptr);
        } else {
            std::unique_ptr<CMidiPlatform> alsa(new CAlsaMidiPlatform());
            CMidiPlatform& platform = *alsa;
            sThis = new CMidiManager(platform, std::move(alsa));
        }
    }
    return sThis;
}

void CMidiManager::Destroy()
{
    CMidiManager* manager = sThis;
    // Cleared before the delete, so a later Instance call builds a fresh manager instead of
    // returning the one being destroyed.
    sThis = nullptr;
    delete manager;
}

CMidiManager::CMidiManager(CMidiPlatform& inPlatform, std::unique_ptr<CMidiPlatform> inOwned)
    : mOwnedPlatform(std::move(inOwned))
    , mPlatform(inPlatform)
    , mClient(0)
    , mInputCount(0)
    , mOutputCount(0)
{
    // On failure mClient stays 0. The endpoint tables are still read, but CMIDIInDevice::Start
    // refuses to run without a client.
    if (mPlatform.ClientCreate(kClientName, notification, this, mClient) != 0)
        mClient = 0;
    setupInOut();
}

CMidiManager::~CMidiManager()
{
    std::vector<CMidiProducer*> producers;
    {
        CPortingLocker guard(mProducerLock);
        producers.swap(mProducers);
        // Open producers are closed in reverse order of opening, then the already closed ones.
        // Every producer is in exactly one of the two lists, so each is deleted once, outside the
        // lock.
        std::reverse(producers.begin(), producers.end());
        producers.insert(producers.end(), mClosedProducers.begin(), mClosedProducers.end());
        mClosedProducers.clear();
    }
    for (CMidiProducer* producer : producers) {
        // Waits for a send under way.
        producer->Close();
        delete producer;
    }
    // Deleting an input device disconnects and disposes its port before the client goes.
    while (!mInputs.empty()) {
        delete mInputs.back();
        mInputs.pop_back();
    }
    // Disposed last, after every port made for this client is gone.
    if (mClient)
        mPlatform.ClientDispose(mClient);
}

void CMidiManager::setupInOut()
{
    getMidiInPortInfo();
    getMidiOutPortInfo();
}

void CMidiManager::getMidiInPortInfo()
{
    // The four input vectors are filled in step, one entry per source index. Nothing later resizes
    // them; the Reattach methods only replace entries, so an index keeps its meaning for the
    // manager's life.
    mInputCount = mPlatform.GetNumberOfSources();
    for (uint32_t i = 0; i < mInputCount; ++i) {
        const tMidiRef source = mPlatform.GetSource(i);
        stMidiObjectInfo info;
        // An endpoint whose info cannot be read still gets a slot, with default info and parent id
        // 0, so the indices stay aligned with the platform's list.
        const bool known = mPlatform.GetEndpointInfo(source, info) == 0;
        mInSources.push_back(source);
        // Input names come from what the source is wired to; output names below come from the
        // destination's own name.
        mInNames.push_back(CPortingString::U8ToW(CMIDIInDevice::connectedEndpointName(mPlatform, source)));
        mInParentIDs.push_back(known && info.mHasDevice ? info.mDeviceID : 0);
        mInInfo.push_back(info);
    }
}

void CMidiManager::getMidiOutPortInfo()
{
    mOutputCount = mPlatform.GetNumberOfDestinations();
    for (uint32_t i = 0; i < mOutputCount; ++i) {
        const tMidiRef destination = mPlatform.GetDestination(i);
        stMidiObjectInfo info;
        const bool known = mPlatform.GetEndpointInfo(destination, info) == 0;
        mOutDestinations.push_back(destination);
        mOutNames.push_back(known ? CPortingString::U8ToW(info.mName) : std::wstring());
        mOutParentIDs.push_back(known && info.mHasDevice ? info.mDeviceID : 0);
        mOutInfo.push_back(info);
    }
}

std::wstring CMidiManager::GetInputDeviceName(uint32_t inIndex) const
{
    return inIndex < mInputCount ? mInNames[inIndex] : std::wstring();
}

int32_t CMidiManager::GetInParentDeviceID(uint32_t inIndex) const
{
    // -1 past the end; 0 means the source has no device.
    return inIndex < mInputCount ? mInParentIDs[inIndex] : -1;
}

uint32_t CMidiManager::GetInPortNumber(uint32_t inIndex) const
{
    // Numbers a source among the sources of the same device, counting from 1 in list order.
    // Example: with parent ids 7, 9, 7, index 2 gets 2. A source without a device, or past the
    // end, gets 0.
    if (inIndex >= mInputCount || mInParentIDs[inIndex] == 0)
        return 0;
    uint32_t number = 1;
    for (uint32_t i = 0; i < inIndex; ++i) {
        if (mInParentIDs[i] == mInParentIDs[inIndex])
            ++number;
    }
    return number;
}

CMIDIInDevice* CMidiManager::FindInput(uint32_t inIndex) const
{
    for (CMIDIInDevice* device : mInputs) {
        if (device->GetDeviceID() == inIndex)
            return device;
    }
    return nullptr;
}

int CMidiManager::OpenInputDevice(uint32_t inIndex)
{
    // Refused past the end, or when that index is already open.
    if (inIndex >= mInputCount || FindInput(inIndex))
        return -1;
    std::unique_ptr<CMIDIInDevice> device(new CMIDIInDevice(*this, inIndex, mInSources[inIndex], mClient));
    // Open always returns 0, so Start's result decides. A device that fails is deleted by the
    // unique_ptr, which disposes any port it made.
    device->Open();
    const int result = device->Start();
    if (result == 0)
        mInputs.push_back(device.release());
    return result;
}

int CMidiManager::CloseInputDevice(uint32_t inIndex)
{
    {
        // The index leaves every consumer's input list first, under the shared lock, even when no
        // device is open at that index.
        CPortingLocker guard(CMIDIInDevice::SharedLock());
        for (tReceiver& receiver : mReceivers)
            receiver.mInputs.erase(std::remove(receiver.mInputs.begin(), receiver.mInputs.end(), inIndex),
                                   receiver.mInputs.end());
    }
    auto found = std::find_if(mInputs.begin(), mInputs.end(),
                              [inIndex](const CMIDIInDevice* device) { return device->GetDeviceID() == inIndex; });
    if (found == mInputs.end())
        return -1;
    CMIDIInDevice* device = *found;
    mInputs.erase(found);
    // Without the shared lock: the disconnection waits for a delivery under
    // way, which holds it.
    delete device;
    return 0;
}

int CMidiManager::CloseAllInOutPort()
{
    int result = 0;
    while (!mInputs.empty()) {
        // Closes from the back. CloseInputDevice always finds and removes mInputs.back(), so every
        // pass shrinks the list and the loop ends.
        if (CloseInputDevice(mInputs.back()->GetDeviceID()) != 0)
            result = -1;
    }
    return result;
}

bool CMidiManager::GetInDeviceOpened(uint32_t inIndex) const
{
    return inIndex < mInputCount && FindInput(inIndex) != nullptr;
}

uint32_t CMidiManager::GetOpenedInputDeviceID(uint32_t inK) const
{
    // inK counts the open inputs in the order they were opened; it is not a source index.
    return inK < mInputs.size() ? mInputs[inK]->GetDeviceID() : kNoInput;
}

int CMidiManager::OpenOutputDevice(uint32_t inIndex)
{
    PORTING_ASSERT(inIndex < mOutputCount);
    CPortingLocker guard(mProducerLock);
    // An index that already has an open producer is refused.
    for (CMidiProducer* producer : mProducers) {
        if (producer->GetDeviceID() == inIndex)
            return -1;
    }
    auto closed =
        std::find_if(mClosedProducers.begin(), mClosedProducers.end(), [this, inIndex](const CMidiProducer* producer) {
            // One left on an endpoint that has gone stays closed.
            return producer->GetDeviceID() == inIndex && producer->GetDestination() == mOutDestinations[inIndex];
        });
    if (closed != mClosedProducers.end()) {
        // Senders may still hold it: reopen rather than replace.
        CMidiProducer* producer = *closed;
        if (producer->Open() != 0)
            return -1;
        mClosedProducers.erase(closed);
        mProducers.push_back(producer);
        return 0;
    }
    // A new producer is made only when no closed one exists on the index's current destination.
    std::unique_ptr<CMidiProducer> producer(new CMidiProducer(mPlatform, inIndex, mOutDestinations[inIndex], mClient));
    const int result = producer->Open();
    if (result == 0)
        mProducers.push_back(producer.release());
    return result;
}

int CMidiManager::CloseOutputDevice(uint32_t inIndex)
{
    CPortingLocker guard(mProducerLock);
    auto found = std::find_if(mProducers.begin(), mProducers.end(),
                              [inIndex](const CMidiProducer* producer) { return producer->GetDeviceID() == inIndex; });
    if (found == mProducers.end())
        return -1;
    CMidiProducer* producer = *found;
    // The producer is kept in mClosedProducers until the destructor. OpenOutputDevice may open it
    // again.
    producer->Close();
    mProducers.erase(found);
    mClosedProducers.push_back(producer);
    return 0;
}

// The returned pointer stays valid after the lock is released, because producers are freed only in
// the destructor.
CMidiProducer* CMidiManager::GetProducer(int inIndex)
{
    if (inIndex < 0)
        return nullptr;
    CPortingLocker guard(mProducerLock);
    for (CMidiProducer* producer : mProducers) {
        if (producer->GetDeviceID() == static_cast<uint32_t>(inIndex))
            return producer;
    }
    return nullptr;
}

int CMidiManager::OpenAllInOutPort()
{
    int result = 0;
    // Every index is tried even after a failure, and the result is -1 if any failed. An index that
    // is already open counts as a failure.
    for (uint32_t i = 0; i < mInputCount; ++i) {
        if (OpenInputDevice(i) != 0)
            result = -1;
    }
    for (uint32_t i = 0; i < mOutputCount; ++i) {
        if (OpenOutputDevice(i) != 0)
            result = -1;
    }
    return result;
}

// Looks for an endpoint that no index is bound to and that matches the lost one by name, by
// whether it has a device, and by device name; the first match in list order wins. Example: a
// keyboard unplugged and plugged in again comes back under a new ref with the same names, and is
// found here.
tMidiRef CMidiManager::FindNewEndpoint(bool inSource, const stMidiObjectInfo& inLost)
{
    if (inLost.mName.empty())
        return 0; // nothing to know it by
    const std::vector<tMidiRef>& held = inSource ? mInSources : mOutDestinations;
    const uint32_t count = inSource ? mPlatform.GetNumberOfSources() : mPlatform.GetNumberOfDestinations();
    for (uint32_t i = 0; i < count; ++i) {
        const tMidiRef endpoint = inSource ? mPlatform.GetSource(i) : mPlatform.GetDestination(i);
        if (endpoint == 0 || std::find(held.begin(), held.end(), endpoint) != held.end())
            continue;
        stMidiObjectInfo info;
        if (mPlatform.GetEndpointInfo(endpoint, info) != 0)
            continue;
        if (info.mName == inLost.mName && info.mHasDevice == inLost.mHasDevice &&
            info.mDeviceName == inLost.mDeviceName)
            return endpoint;
    }
    return 0;
}

int CMidiManager::ReattachInputDevice(uint32_t inIndex)
{
    // Returns 1 when the bound source still exists, 0 after rebinding, and -1 when no match is
    // found or the reopened device fails to start.
    if (inIndex >= mInputCount)
        return -1;
    stMidiObjectInfo info;
    if (mPlatform.GetEndpointInfo(mInSources[inIndex], info) == 0)
        return 1;
    // Matched against the info saved when the index was last bound, since the lost endpoint's info
    // can no longer be read.
    const tMidiRef source = FindNewEndpoint(true, mInInfo[inIndex]);
    if (source == 0 || mPlatform.GetEndpointInfo(source, info) != 0)
        return -1;
    auto found = std::find_if(mInputs.begin(), mInputs.end(),
                              [inIndex](const CMIDIInDevice* device) { return device->GetDeviceID() == inIndex; });
    const bool wasOpen = found != mInputs.end();
    if (wasOpen) {
        // The consumers stay connected to the index.
        CMIDIInDevice* device = *found;
        mInputs.erase(found);
        delete device;
    }
    mInSources[inIndex] = source;
    mInInfo[inIndex] = info;
    mInParentIDs[inIndex] = info.mHasDevice ? info.mDeviceID : 0;
    if (wasOpen) {
        std::unique_ptr<CMIDIInDevice> device(new CMIDIInDevice(*this, inIndex, source, mClient));
        device->Open();
        // If the start fails, the index is already bound to the new source but left closed; the
        // device is deleted by the unique_ptr.
        if (device->Start() != 0)
            return -1;
        mInputs.push_back(device.release());
    }
    return 0;
}

int CMidiManager::ReattachOutputDevice(uint32_t inIndex)
{
    // Returns 1, 0 or -1, like ReattachInputDevice.
    if (inIndex >= mOutputCount)
        return -1;
    stMidiObjectInfo info;
    if (mPlatform.GetEndpointInfo(mOutDestinations[inIndex], info) == 0)
        return 1;
    const tMidiRef destination = FindNewEndpoint(false, mOutInfo[inIndex]);
    if (destination == 0 || mPlatform.GetEndpointInfo(destination, info) != 0)
        return -1;
    // Held over the table update as well, so OpenOutputDevice, which reads mOutDestinations under
    // this lock, sees the destination and the producer change together.
    CPortingLocker guard(mProducerLock);
    mOutDestinations[inIndex] = destination;
    mOutInfo[inIndex] = info;
    mOutParentIDs[inIndex] = info.mHasDevice ? info.mDeviceID : 0;
    auto found = std::find_if(mProducers.begin(), mProducers.end(),
                              [inIndex](const CMidiProducer* producer) { return producer->GetDeviceID() == inIndex; });
    if (found == mProducers.end())
        return 0;
    // Senders may still hold the old producer: it stays, closed.
    CMidiProducer* old = *found;
    old->Close();
    mProducers.erase(found);
    mClosedProducers.push_back(old);
    std::unique_ptr<CMidiProducer> producer(new CMidiProducer(mPlatform, inIndex, destination, mClient));
    // If the new producer fails to open, the index has no open producer, and the old one stays
    // closed in mClosedProducers.
    if (producer->Open() != 0)
        return -1;
    mProducers.push_back(producer.release());
    return 0;
}

CMidiManager::tReceiver* CMidiManager::FindReceiver(CMidiConsumer* inConsumer)
{
    for (tReceiver& receiver : mReceivers) {
        if (receiver.mConsumer == inConsumer)
            return &receiver;
    }
    return nullptr;
}

// A consumer appears once in mReceivers, with the indices it hears. Connecting an index it already
// hears returns -1, and the index is not checked against the number of sources.
int CMidiManager::ConnectConsumer(uint32_t inIndex, CMidiConsumer* inConsumer)
{
    PORTING_ASSERT(inConsumer != nullptr);
    CPortingLocker guard(CMIDIInDevice::SharedLock());
    tReceiver* receiver = FindReceiver(inConsumer);
    if (!receiver) {
        mReceivers.push_back(tReceiver{inConsumer, {inIndex}});
        return 0;
    }
    if (std::find(receiver->mInputs.begin(), receiver->mInputs.end(), inIndex) != receiver->mInputs.end())
        return -1;
    receiver->mInputs.push_back(inIndex);
    return 0;
}

// The third argument is ignored. -1 when the consumer or the index is not found.
int CMidiManager::DisconnectConsumer(uint32_t inIndex, CMidiConsumer* inConsumer, bool)
{
    CPortingLocker guard(CMIDIInDevice::SharedLock());
    tReceiver* receiver = FindReceiver(inConsumer);
    if (!receiver)
        return -1;
    auto found = std::find(receiver->mInputs.begin(), receiver->mInputs.end(), inIndex);
    if (found == receiver->mInputs.end())
        return -1;
    receiver->mInputs.erase(found);
    return 0;
}

int CMidiManager::DeleteConsumer(CMidiConsumer* inConsumer)
{
    {
        CPortingLocker guard(CMIDIInDevice::SharedLock());
        auto found = std::find_if(mReceivers.begin(), mReceivers.end(),
                                  [inConsumer](const tReceiver& receiver) { return receiver.mConsumer == inConsumer; });
        if (found == mReceivers.end())
            return -1;
        mReceivers.erase(found);
    }
    // Out of the list under the lock, so no delivery reaches it any more.
    delete inConsumer;
    return 0;
}

// The walks below index afresh on every step: a handler on this thread may
// connect or disconnect consumers while they run.

void CMidiManager::ProcessDataIn(uint32_t inIndex, uint8_t inStatus, uint8_t inData1, uint8_t inData2, uint64_t inTime)
{
    // F0 and F7 arrive through ProcessSysexIn, and data bytes are not statuses. Example: 0x93
    // reaches NoteOn on channel 3.
    if (inStatus < 0x80 || inStatus == 0xF0 || inStatus == 0xF7)
        return;
    const uint8_t channel = inStatus & 0x0F;
    CPortingLocker guard(CMIDIInDevice::SharedLock());
    for (size_t r = 0; r < mReceivers.size(); ++r) {
        for (size_t k = 0; k < mReceivers[r].mInputs.size(); ++k) {
            if (mReceivers[r].mInputs[k] != inIndex)
                continue;
            CMidiConsumer* consumer = mReceivers[r].mConsumer;
            switch (inStatus & 0xF0) {
            case 0x80:
                consumer->NoteOff(inIndex, channel, inData1, inData2, inTime);
                break;
            case 0x90:
                consumer->NoteOn(inIndex, channel, inData1, inData2, inTime);
                break;
            case 0xA0:
                consumer->KeyPressure(inIndex, channel, inData1, inData2, inTime);
                break;
            case 0xB0:
                consumer->ControlChange(inIndex, channel, inData1, inData2, inTime);
                break;
            case 0xC0:
                consumer->ProgramChange(inIndex, channel, inData1, inTime);
                break;
            case 0xD0:
                consumer->ChannelPressure(inIndex, channel, inData1, inTime);
                break;
            case 0xE0:
                consumer->PitchBend(inIndex, channel, inData1, inData2, inTime);
                break;
            // F1 to F7 are system common messages with their data bytes; F8 and above are
            // real-time messages with no data.
            default:
                if (inStatus < 0xF8)
                    consumer->SystemCommon(inIndex, inStatus, inData1, inData2, inTime);
                else
                    consumer->SystemRealTime(inIndex, inStatus, inTime);
                break;
            }
        }
    }
}

// Every consumer that hears inIndex gets the whole message; the length is cast to uint32_t for it.
void CMidiManager::ProcessSysexIn(uint32_t inIndex, const void* inData, unsigned long inLength, uint64_t inTime)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(inData);
    CPortingLocker guard(CMIDIInDevice::SharedLock());
    for (size_t r = 0; r < mReceivers.size(); ++r) {
        for (size_t k = 0; k < mReceivers[r].mInputs.size(); ++k) {
            if (mReceivers[r].mInputs[k] == inIndex)
                mReceivers[r].mConsumer->SystemExclusive(inIndex, bytes, static_cast<uint32_t>(inLength), inTime);
        }
    }
}

// Only removals are acted on; every other message is ignored. The context is the manager passed to
// ClientCreate.
void CMidiManager::notification(const stMidiNotification& inNotification, void* inContext)
{
    if (inNotification.mMessageID == kMidiMsgObjectRemoved)
        static_cast<CMidiManager*>(inContext)->DeviceClosed(inNotification.mChild, inNotification.mChildType);
}

// Finds which open input or producer is bound to the removed endpoint and tells each consumer
// wired to that index. An endpoint that nothing open is bound to is ignored, and nothing is closed
// or rebound here.
void CMidiManager::DeviceClosed(tMidiRef inEndpoint, tMidiObjectType inType)
{
    uint32_t index = 0;
    tMIDIDeviceType type = kMIDIDeviceInput;
    bool found = false;
    if (inType == kMidiObjectSource) {
        for (const CMIDIInDevice* device : mInputs) {
            if (device->GetSource() == inEndpoint) {
                index = device->GetDeviceID();
                found = true;
                break;
            }
        }
    } else if (inType == kMidiObjectDestination) {
        CPortingLocker guard(mProducerLock);
        for (const CMidiProducer* producer : mProducers) {
            if (producer->GetDestination() == inEndpoint) {
                index = producer->GetDeviceID();
                type = kMIDIDeviceOutput;
                found = true;
                break;
            }
        }
    }
    if (!found)
        return;
    // An output's index is matched against the consumers' input lists, as
    // the communicator expects.
    CPortingLocker guard(CMIDIInDevice::SharedLock());
    for (size_t r = 0; r < mReceivers.size(); ++r) {
        for (size_t k = 0; k < mReceivers[r].mInputs.size(); ++k) {
            if (mReceivers[r].mInputs[k] == index)
                mReceivers[r].mConsumer->DeviceClose(index, type);
        }
    }
}
