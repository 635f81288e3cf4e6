#pragma once

#include "EventTypes.h"
#include "MidiPlatform.h"
#include "PortingLock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMIDIInDevice;
class CMidiConsumer;
class CMidiProducer;

// The one gate to the host's MIDI services. Lists the host's inputs and
// outputs once, when created; opens and closes input devices and output
// producers by index; keeps the consumers with the inputs each listens to and
// fans incoming messages out to them; tells them when an open port's endpoint
// disappears. Created, used and destroyed on the GUI thread, except where
// noted.
class CMidiManager
{
public:
    // The backend of the managers created from now on; null (the default)
    // means the host's ALSA sequencer. Not owned; it must outlive them.
    static void SetPlatform(CMidiPlatform* inPlatform);
    static CMidiManager* Instance();
    // Closes every producer and input; deletes no consumer.
    static void Destroy();

    CMidiPlatform& GetPlatform() { return mPlatform; }
    // 0 when the host refused the client; then every open fails.
    tMidiRef GetClient() const { return mClient; }

    uint32_t GetInputDeviceNum() const { return mInputCount; }
    uint32_t GetOutputDeviceNum() const { return mOutputCount; }
    // Empty for an index past the list.
    std::wstring GetInputDeviceName(uint32_t inIndex) const;
    // The unique id of the device owning the input (0 when it has none); -1
    // for an index past the list.
    int32_t GetInParentDeviceID(uint32_t inIndex) const;
    // Which of its device's inputs this is, counting from 1 in list order
    // (the order of the device's ports); 0 past the list or without a
    // device. A console's ports are known by this, whatever the host calls
    // them.
    uint32_t GetInPortNumber(uint32_t inIndex) const;

    int OpenInputDevice(uint32_t inIndex);
    int CloseInputDevice(uint32_t inIndex);
    // Closes every open input, the most recently opened first; producers
    // stay open.
    int CloseAllInOutPort();
    bool GetInDeviceOpened(uint32_t inIndex) const;
    uint32_t GetOpenedInputDeviceNum() const { return static_cast<uint32_t>(mInputs.size()); }
    // The input index of the k-th open input, or 0xFFFFFFFF past the end.
    uint32_t GetOpenedInputDeviceID(uint32_t inK) const;

    // The index must be below the output count (assertion).
    int OpenOutputDevice(uint32_t inIndex);
    int CloseOutputDevice(uint32_t inIndex);
    // The open producer of an output, or null; from any thread. A producer
    // stays valid until the manager is destroyed, closed or not: a send
    // through a closed one returns -1.
    CMidiProducer* GetProducer(int inIndex);

    int OpenAllInOutPort();

    // A device that re-enumerates (a console rebooting) comes back with new
    // endpoints. These point an index whose endpoint has gone at a new one of
    // the same name and device name that no index holds yet; an open input
    // or output is opened again on it, and consumers keep their index. 0 when
    // re-attached, 1 when the endpoint is still there, -1 when no new one is
    // found (yet) or the index is past the list. GUI thread.
    int ReattachInputDevice(uint32_t inIndex);
    int ReattachOutputDevice(uint32_t inIndex);

    // Consumers, from any thread. A consumer must not delete itself from
    // one of its handlers.
    int ConnectConsumer(uint32_t inIndex, CMidiConsumer* inConsumer);
    int DisconnectConsumer(uint32_t inIndex, CMidiConsumer* inConsumer, bool inUnused = false);
    // Deletes the consumer; no handler of it runs once this returns.
    int DeleteConsumer(CMidiConsumer* inConsumer);

    // Called by the input devices on the read thread.
    void ProcessDataIn(uint32_t inIndex, uint8_t inStatus, uint8_t inData1, uint8_t inData2, uint64_t inTime);
    void ProcessSysexIn(uint32_t inIndex, const void* inData, unsigned long inLength, uint64_t inTime);

private:
    struct tReceiver {
        CMidiConsumer* mConsumer;
        std::vector<uint32_t> mInputs;
    };

    CMidiManager(CMidiPlatform& inPlatform, std::unique_ptr<CMidiPlatform> inOwned);
    ~CMidiManager();

    void setupInOut();
    void getMidiInPortInfo();
    void getMidiOutPortInfo();
    static void notification(const stMidiNotification& inNotification, void* inContext);
    void DeviceClosed(tMidiRef inEndpoint, tMidiObjectType inType);
    tReceiver* FindReceiver(CMidiConsumer* inConsumer);
    tMidiRef FindNewEndpoint(bool inSource, const stMidiObjectInfo& inLost);
    CMIDIInDevice* FindInput(uint32_t inIndex) const;

    static CMidiManager* sThis;
    static CMidiPlatform* sPlatform;

    std::unique_ptr<CMidiPlatform> mOwnedPlatform;
    CMidiPlatform& mPlatform;
    tMidiRef mClient;

    uint32_t mInputCount;
    uint32_t mOutputCount;
    std::vector<tMidiRef> mInSources;
    std::vector<std::wstring> mInNames;
    std::vector<int32_t> mInParentIDs;
    std::vector<tMidiRef> mOutDestinations;
    std::vector<std::wstring> mOutNames;
    std::vector<int32_t> mOutParentIDs;
    // What each endpoint was, to know it again when it comes back.
    std::vector<stMidiObjectInfo> mInInfo;
    std::vector<stMidiObjectInfo> mOutInfo;

    // Input devices in opening order; GUI thread only.
    std::vector<CMIDIInDevice*> mInputs;

    // Producers in opening order, and the closed ones, kept for senders that
    // still hold them; both guarded by mProducerLock.
    std::vector<CMidiProducer*> mProducers;
    std::vector<CMidiProducer*> mClosedProducers;
    mutable CPortingLock mProducerLock;

    // Guarded by the input devices' shared lock.
    std::vector<tReceiver> mReceivers;
};
