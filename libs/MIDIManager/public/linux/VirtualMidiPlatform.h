#pragma once

#include "MidiPlatform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// In-process MIDI service for tests and the console simulator: sources and
// destinations that the owner creates, feeds, reads and removes at any time.
// What is fed to a source and what is sent to a destination is delivered in
// order on a read thread of the platform's own, as a host's MIDI service does.
class CVirtualMidiPlatform : public CMidiPlatform
{
public:
    // Called on the read thread with what the host sent to a destination.
    typedef std::function<void(const stMidiPacketList&)> tReceiver;

    CVirtualMidiPlatform();
    ~CVirtualMidiPlatform() override;

    // An endpoint of a device named inDeviceName (none when empty) with one
    // entity named like the endpoint. 0 when the unique id is taken.
    tMidiRef CreateSource(const std::string& inName, const std::string& inDeviceName, tMidiUniqueID inUniqueID,
                          tMidiUniqueID inDeviceID);
    tMidiRef CreateDestination(const std::string& inName, const std::string& inDeviceName, tMidiUniqueID inUniqueID,
                               tMidiUniqueID inDeviceID, tReceiver inReceiver);
    // Any object, described in full: sources and destinations are listed,
    // external endpoints only found by unique id. Ids must be unique.
    tMidiRef CreateEndpoint(const stMidiObjectInfo& inInfo, tReceiver inReceiver = tReceiver());

    // Removes the endpoint and tells every client. Packets not yet delivered
    // from or to it are dropped; after the removal of a destination returns,
    // its receiver is not running and is not called again (so do not hold a
    // lock the receiver takes). A packet from a source may still be in
    // delivery. -1 when unknown.
    int RemoveEndpoint(tMidiRef inEndpoint);

    // Queues a list (copied) as received from the source. -1 when the source
    // is unknown or gone, or a packet is longer than 65535 bytes.
    int FeedSource(tMidiRef inSource, const stMidiPacketList& inList);
    int FeedSource(tMidiRef inSource, const void* inBytes, uint32_t inLength, uint64_t inTimeStamp = 0);

    // Waits until everything queued before the call has been delivered. Does
    // nothing on the read thread.
    void Flush();

    // Makes client or port creation fail, as a host's service may.
    void RefuseClients(bool inRefuse);
    void RefusePorts(bool inRefuse);

    int GetEndpointInfo(tMidiRef inEndpoint, stMidiObjectInfo& outInfo) override;
    int FindObjectByUniqueID(tMidiUniqueID inID, stMidiObjectInfo& outInfo) override;

protected:
    tMidiRef ListEndpoint(bool inSources, uint32_t inIndex, uint32_t* outCount) override;
    int OpenClient(const std::string& inName) override;
    int CreateNativePort(tMidiRef inPort, bool inInput, const std::string& inName) override;
    void DisposeNativePort(tMidiRef inPort) override;
    int ConnectNative(tMidiRef inPort, tMidiRef inEndpoint) override;
    void DisconnectNative(tMidiRef inPort, tMidiRef inEndpoint) override;
    int SendNative(tMidiRef inPort, tMidiRef inDestination, const stMidiPacketList& inList) override;

private:
    struct stEndpoint {
        tMidiRef mRef = 0;
        stMidiObjectInfo mInfo;
        tReceiver mReceiver;
        bool mAlive = true;
    };
    struct stItem {
        tMidiRef mEndpoint = 0;
        bool mToDestination = false;
        std::vector<stMidiPacket> mPackets;
        std::vector<uint8_t> mBytes;
    };

    // Delivered items kept for reuse: more than a burst of messages in flight.
    static constexpr size_t kSpareItems = 16;

    int Enqueue(tMidiRef inEndpoint, bool inToDestination, const stMidiPacketList& inList);
    stEndpoint* FindLive(tMidiRef inEndpoint);
    static stMidiObjectInfo DeviceEndpoint(tMidiObjectType inType, const std::string& inName,
                                           const std::string& inDeviceName, tMidiUniqueID inUniqueID,
                                           tMidiUniqueID inDeviceID);
    void Deliver(const stItem& inItem);
    void ReadLoop();

    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<stEndpoint> mEndpoints;
    // Items move between these lists by splicing, and a delivered item keeps
    // its buffers for the next message: no heap allocation per message once
    // the traffic has settled.
    std::list<stItem> mQueue;
    std::list<stItem> mSpare;
    std::atomic<size_t> mQueueSize; // mQueue's size, readable without the lock
    uint64_t mQueued;
    uint64_t mDelivered;
    tMidiRef mNextRef;
    bool mRefuseClients;
    bool mRefusePorts;
    bool mQuit;
    std::thread mThread;
};
