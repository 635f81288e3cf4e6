#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMidiNotifier;

// Reference to a platform object (client, port or endpoint); 0 is none.
typedef uint32_t tMidiRef;
typedef int32_t tMidiUniqueID;

enum tMidiObjectType : int32_t {
    kMidiObjectOther = -1,
    kMidiObjectDevice = 0,
    kMidiObjectEntity = 1,
    kMidiObjectSource = 2,
    kMidiObjectDestination = 3,
    kMidiObjectExternalDevice = 0x10,
    kMidiObjectExternalEntity = 0x11,
    kMidiObjectExternalSource = 0x12,
    kMidiObjectExternalDestination = 0x13
};

enum : int32_t { kMidiMsgObjectRemoved = 3 };

struct stMidiNotification {
    int32_t mMessageID;
    tMidiRef mChild;
    tMidiObjectType mChildType;
};

// One run of MIDI bytes. Time stamps are monotonic microseconds
// (CPortingTime::MonotonicMicroseconds); on output 0 means at once.
struct stMidiPacket {
    uint64_t mTimeStamp;
    uint16_t mLength;
    const uint8_t* mData;
};

// The bytes are only valid during the call that hands the list over.
struct stMidiPacketList {
    uint32_t mNumPackets;
    const stMidiPacket* mPackets;
};

// What the platform tells of an object. Endpoints carry their entity and
// owning device; other objects only their type, id and name.
struct stMidiObjectInfo {
    tMidiObjectType mType = kMidiObjectOther;
    tMidiUniqueID mUniqueID = 0;
    std::string mName; // UTF-8; empty when the object has none
    bool mHasEntity = false;
    std::string mEntityName;
    bool mHasDevice = false;
    std::string mDeviceName;
    tMidiUniqueID mDeviceID = 0;
    uint32_t mDeviceEntityCount = 0;
    std::vector<tMidiUniqueID> mConnectionIDs; // external objects this endpoint is wired to
};

// The host's MIDI service as the MIDI manager sees it. The base keeps the
// clients, ports and connections; a backend lists the endpoints, moves the
// bytes and reports removals.
//
// Threads: read procedures run on the backend's read thread. After
// PortDisconnectSource or PortDispose returns, no read procedure of that
// connection or port runs or starts; neither may be called while holding a
// lock that a read procedure takes. Notifications reach a client on the thread
// that created it, through that thread's Qt event loop; dispose a client on
// that thread.
class CMidiPlatform
{
public:
    typedef void (*tMidiNotifyProc)(const stMidiNotification& inNotification, void* inContext);
    typedef void (*tMidiReadProc)(const stMidiPacketList& inList, void* inContext);

    CMidiPlatform();
    virtual ~CMidiPlatform();

    CMidiPlatform(const CMidiPlatform&) = delete;
    CMidiPlatform& operator=(const CMidiPlatform&) = delete;

    // Endpoints, in a stable order: existing ones keep their relative order
    // for the run. 0 for an index past the end.
    uint32_t GetNumberOfSources();
    tMidiRef GetSource(uint32_t inIndex);
    uint32_t GetNumberOfDestinations();
    tMidiRef GetDestination(uint32_t inIndex);
    // 0 and the info, or -1 when the endpoint is unknown or gone.
    virtual int GetEndpointInfo(tMidiRef inEndpoint, stMidiObjectInfo& outInfo) = 0;
    virtual int FindObjectByUniqueID(tMidiUniqueID inID, stMidiObjectInfo& outInfo) = 0;

    // Each returns 0 on success and -1 on failure (outputs set to 0).
    int ClientCreate(const std::string& inName, tMidiNotifyProc inProc, void* inContext, tMidiRef& outClient);
    int ClientDispose(tMidiRef inClient);
    int InputPortCreate(tMidiRef inClient, const std::string& inName, tMidiReadProc inProc, void* inContext,
                        tMidiRef& outPort);
    int OutputPortCreate(tMidiRef inClient, const std::string& inName, tMidiRef& outPort);
    int PortConnectSource(tMidiRef inPort, tMidiRef inSource);
    int PortDisconnectSource(tMidiRef inPort, tMidiRef inSource);
    // Wires an output port to the destination it sends to, for a host that
    // opens a device's output only for a connected sender, and unwires it
    // again: the host may then close the device's output. The connection
    // also ends with the port.
    int PortConnectDestination(tMidiRef inPort, tMidiRef inDestination);
    int PortDisconnectDestination(tMidiRef inPort, tMidiRef inDestination);
    int PortDispose(tMidiRef inPort);
    // The bytes are copied during the call.
    int Send(tMidiRef inPort, tMidiRef inDestination, const stMidiPacketList& inList);
    // The most bytes one Send writes whole (none but the packets' own limit
    // when 0xFFFFFFFF); a longer list is refused rather than cut.
    virtual uint32_t GetMaxSendLength() const { return 0xFFFFFFFFu; }

protected:
    // Backend hooks, called without the platform's table lock.
    // The inIndex-th source (or destination) and, when outCount is given,
    // their number, which a backend may take as the moment to look again.
    virtual tMidiRef ListEndpoint(bool inSources, uint32_t inIndex, uint32_t* outCount) = 0;
    virtual int OpenClient(const std::string& inName) = 0;
    virtual int CreateNativePort(tMidiRef inPort, bool inInput, const std::string& inName) = 0;
    virtual void DisposeNativePort(tMidiRef inPort) = 0;
    // A source to an input port, or an output port to a destination.
    virtual int ConnectNative(tMidiRef inPort, tMidiRef inEndpoint) = 0;
    virtual void DisconnectNative(tMidiRef inPort, tMidiRef inEndpoint) = 0;
    virtual int SendNative(tMidiRef inPort, tMidiRef inDestination, const stMidiPacketList& inList) = 0;

    // For the backend's read thread: hands a list to one port, or to every
    // port connected to the source, when the connection still exists.
    void DeliverToPort(tMidiRef inPort, tMidiRef inSource, const stMidiPacketList& inList);
    void DeliverFromSource(tMidiRef inSource, const stMidiPacketList& inList);
    // Tells every client, each on its own thread, that an endpoint is gone.
    void NotifyRemoved(tMidiRef inEndpoint, tMidiObjectType inType);

    // Held while read procedures run; a backend takes it to wait for a
    // running delivery of its own.
    std::recursive_mutex& DeliveryLock() { return mDeliveryLock; }

    // Backend destructors call this first, while their hooks still work.
    void DisposeAllClients();

private:
    struct stClient {
        tMidiNotifyProc mProc = nullptr;
        void* mContext = nullptr;
        std::unique_ptr<CMidiNotifier> mNotifier;
    };
    struct stPort {
        tMidiRef mClient = 0;
        bool mInput = false;
        tMidiReadProc mProc = nullptr;
        void* mContext = nullptr;
        std::vector<tMidiRef> mSources; // or, of an output port, its destinations
    };
    struct stTarget {
        tMidiReadProc mProc;
        void* mContext;
    };

    int CreatePort(tMidiRef inClient, bool inInput, const std::string& inName, tMidiReadProc inProc, void* inContext,
                   tMidiRef& outPort);
    int Connect(tMidiRef inPort, bool inInput, tMidiRef inEndpoint);
    int Disconnect(tMidiRef inPort, bool inInput, tMidiRef inEndpoint);
    void DispatchNotification(tMidiRef inClient, const stMidiNotification& inNotification);
    void CallTargets(const stMidiPacketList& inList);

    std::mutex mTableLock;
    std::recursive_mutex mDeliveryLock;
    std::map<tMidiRef, stClient> mClients;
    std::map<tMidiRef, stPort> mPorts;
    tMidiRef mNextRef;
    // Read procedures of the delivery under way; guarded by mDeliveryLock,
    // kept so that delivering allocates nothing.
    std::vector<stTarget> mTargets;
};
