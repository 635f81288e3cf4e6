/*
 * Stands in for a MIDI backend whose endpoints are created and removed by hand, fed with packets
 * and read back through receivers. Packets fed to a source or sent to a destination are copied
 * into a queue under mLock. A reader thread delivers them one item at a time: source items through
 * the base class's port routing, destination items through their receiver. Endpoints are only
 * marked dead, never erased, and their refs count up from 1. mQueued and mDelivered let Flush wait
 * for the reader, and mSpare keeps delivered queue nodes for reuse.
 */
#include "VirtualMidiPlatform.h"

#include <chrono>

#include <algorithm>
#include <utility>

CVirtualMidiPlatform::CVirtualMidiPlatform()
    : mQueueSize(0)
    , mQueued(0)
    , mDelivered(0)
    , mNextRef(1)
    , mRefuseClients(false)
    , mRefusePorts(false)
    , mQuit(false)
{
    // The reader thread is started in the body, after every member initializer has run, since it
    // reads those members at once.
    mThread = std::thread([this]() { ReadLoop(); });
}

CVirtualMidiPlatform::~CVirtualMidiPlatform()
{
    // Disposing clients first removes every port, so source packets still in flight reach no read
    // proc; items left queued when the reader sees mQuit are dropped.
    DisposeAllClients();
    {
        std::lock_guard<std::mutex> guard(mLock);
        mQuit = true;
    }
    mChanged.notify_all();
    mThread.join();
}

stMidiObjectInfo CVirtualMidiPlatform::DeviceEndpoint(tMidiObjectType inType, const std::string& inName,
                                                      const std::string& inDeviceName, tMidiUniqueID inUniqueID,
                                                      tMidiUniqueID inDeviceID)
{
    stMidiObjectInfo info;
    info.mType = inType;
    info.mName = inName;
    info.mUniqueID = inUniqueID;
    // An empty device name makes a bare endpoint; otherwise the endpoint is its own single entity,
    // named as the endpoint, on a device reporting one entity.
    if (!inDeviceName.empty()) {
        info.mHasEntity = true;
        info.mEntityName = inName;
        info.mHasDevice = true;
        info.mDeviceName = inDeviceName;
        info.mDeviceID = inDeviceID;
        info.mDeviceEntityCount = 1;
    }
    return info;
}

tMidiRef CVirtualMidiPlatform::CreateSource(const std::string& inName, const std::string& inDeviceName,
                                            tMidiUniqueID inUniqueID, tMidiUniqueID inDeviceID)
{
    return CreateEndpoint(DeviceEndpoint(kMidiObjectSource, inName, inDeviceName, inUniqueID, inDeviceID));
}

tMidiRef CVirtualMidiPlatform::CreateDestination(const std::string& inName, const std::string& inDeviceName,
                                                 tMidiUniqueID inUniqueID, tMidiUniqueID inDeviceID,
                                                 tReceiver inReceiver)
{
    return CreateEndpoint(DeviceEndpoint(kMidiObjectDestination, inName, inDeviceName, inUniqueID, inDeviceID),
                          std::move(inReceiver));
}

tMidiRef CVirtualMidiPlatform::CreateEndpoint(const stMidiObjectInfo& inInfo, tReceiver inReceiver)
{
    std::lock_guard<std::mutex> guard(mLock);
    // A unique ID already held by a live endpoint makes this return 0 and create nothing; a
    // removed endpoint's ID may be used again.
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mAlive && endpoint.mInfo.mUniqueID == inInfo.mUniqueID)
            return 0;
    }
    mEndpoints.emplace_back();
    stEndpoint& endpoint = mEndpoints.back();
    endpoint.mRef = mNextRef++;
    endpoint.mInfo = inInfo;
    endpoint.mReceiver = std::move(inReceiver);
    return endpoint.mRef;
}

int CVirtualMidiPlatform::RemoveEndpoint(tMidiRef inEndpoint)
{
    tMidiObjectType type = kMidiObjectOther;
    {
        // The type is read first under mLock alone because the delivery lock must be taken before
        // mLock, as Deliver does. The endpoint is looked up again after relocking since another
        // removal may have run in between, in which case this one fails.
        std::lock_guard<std::mutex> guard(mLock);
        const stEndpoint* endpoint = FindLive(inEndpoint);
        if (!endpoint)
            return -1;
        type = endpoint->mInfo.mType;
    }
    {
        // A destination's receiver belongs to the remover, who may free it
        // next: wait for one running now. A source goes at once, as a
        // device unplugged while its packet is being read.
        std::unique_lock<std::recursive_mutex> delivery(DeliveryLock(), std::defer_lock);
        if (type == kMidiObjectDestination)
            delivery.lock();
        std::lock_guard<std::mutex> guard(mLock);
        stEndpoint* endpoint = FindLive(inEndpoint);
        if (!endpoint)
            return -1;
        endpoint->mAlive = false;
    }
    // Clients are told only after the endpoint is dead, so a client that lists endpoints on the
    // notice no longer sees it.
    if (type == kMidiObjectSource || type == kMidiObjectDestination)
        NotifyRemoved(inEndpoint, type);
    return 0;
}

int CVirtualMidiPlatform::FeedSource(tMidiRef inSource, const stMidiPacketList& inList)
{
    return Enqueue(inSource, false, inList);
}

int CVirtualMidiPlatform::FeedSource(tMidiRef inSource, const void* inBytes, uint32_t inLength, uint64_t inTimeStamp)
{
    // The packet length field holds 16 bits, so e.g. 70000 bytes fail rather than wrap to 4464.
    if (inLength > 0xFFFFu)
        return -1;
    const stMidiPacket packet{inTimeStamp, static_cast<uint16_t>(inLength), static_cast<const uint8_t*>(inBytes)};
    return Enqueue(inSource, false, stMidiPacketList{1, &packet});
}

int CVirtualMidiPlatform::Enqueue(tMidiRef inEndpoint, bool inToDestination, const stMidiPacketList& inList)
{
    // Copies the caller's packets so the caller may free them on return. All bytes go into one
    // buffer in item.mBytes, and each copied packet points at its slice, e.g. lengths 3 and 2 give
    // a 5-byte buffer with packets at offsets 0 and 3.
    size_t total = 0;
    for (uint32_t i = 0; i < inList.mNumPackets; ++i)
        total += inList.mPackets[i].mLength;

    std::lock_guard<std::mutex> guard(mLock);
    const stEndpoint* endpoint = FindLive(inEndpoint);
    const tMidiObjectType wanted = inToDestination ? kMidiObjectDestination : kMidiObjectSource;
    if (!endpoint || endpoint->mInfo.mType != wanted)
        return -1;
    // A spare node is reused when one exists, so its vectors keep their capacity; splicing later
    // moves the node itself into the queue.
    if (mSpare.empty())
        mSpare.emplace_back();
    stItem& item = mSpare.front();
    item.mEndpoint = inEndpoint;
    item.mToDestination = inToDestination;
    // Resizing before any pointer is taken keeps those pointers valid, since the buffer is not
    // resized again until the node is reused.
    item.mBytes.resize(total);
    item.mPackets.resize(inList.mNumPackets);
    size_t offset = 0;
    for (uint32_t i = 0; i < inList.mNumPackets; ++i) {
        const stMidiPacket& in = inList.mPackets[i];
        uint8_t* copy = item.mBytes.data() + offset;
        if (in.mLength > 0)
            std::copy(in.mData, in.mData + in.mLength, copy);
        item.mPackets[i] = stMidiPacket{in.mTimeStamp, in.mLength, copy};
        offset += in.mLength;
    }
    mQueue.splice(mQueue.end(), mSpare, mSpare.begin());
    // mQueueSize mirrors the queue length for the reader's spin, which polls it without mLock.
    mQueueSize.store(mQueue.size(), std::memory_order_release);
    ++mQueued;
    mChanged.notify_all();
    return 0;
}

void CVirtualMidiPlatform::Flush()
{
    std::unique_lock<std::mutex> guard(mLock);
    // The reader thread is the one that delivers, so Flush called from a receiver or read proc
    // returns at once instead of waiting on itself.
    if (std::this_thread::get_id() == mThread.get_id())
        return;
    // Waits only for items queued before the call, since items are delivered in order; later ones
    // do not hold it up, and shutdown releases it.
    const uint64_t target = mQueued;
    mChanged.wait(guard, [this, target]() { return mDelivered >= target || mQuit; });
}

void CVirtualMidiPlatform::RefuseClients(bool inRefuse)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRefuseClients = inRefuse;
}

void CVirtualMidiPlatform::RefusePorts(bool inRefuse)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRefusePorts = inRefuse;
}

CVirtualMidiPlatform::stEndpoint* CVirtualMidiPlatform::FindLive(tMidiRef inEndpoint)
{
    // Refs are unique, so the first match decides; a dead endpoint yields null just like an
    // unknown ref.
    for (stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mRef == inEndpoint)
            return endpoint.mAlive ? &endpoint : nullptr;
    }
    return nullptr;
}

tMidiRef CVirtualMidiPlatform::ListEndpoint(bool inSources, uint32_t inIndex, uint32_t* outCount)
{
    const tMidiObjectType type = inSources ? kMidiObjectSource : kMidiObjectDestination;
    std::lock_guard<std::mutex> guard(mLock);
    uint32_t count = 0;
    tMidiRef found = 0;
    // Indexes count live endpoints of one kind in creation order: with sources A, C (removed) and
    // D, index 0 is A, index 1 is D, the count is 2, and index 2 gives 0.
    for (const stEndpoint& endpoint : mEndpoints) {
        if (!endpoint.mAlive || endpoint.mInfo.mType != type)
            continue;
        if (count == inIndex)
            found = endpoint.mRef;
        ++count;
    }
    if (outCount)
        *outCount = count;
    return found;
}

int CVirtualMidiPlatform::GetEndpointInfo(tMidiRef inEndpoint, stMidiObjectInfo& outInfo)
{
    std::lock_guard<std::mutex> guard(mLock);
    const stEndpoint* endpoint = FindLive(inEndpoint);
    if (!endpoint)
        return -1;
    outInfo = endpoint->mInfo;
    return 0;
}

int CVirtualMidiPlatform::FindObjectByUniqueID(tMidiUniqueID inID, stMidiObjectInfo& outInfo)
{
    std::lock_guard<std::mutex> guard(mLock);
    // An endpoint ID match wins over a device ID match; a device is reported by type, ID and name
    // only, taken from the first live endpoint on it.
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mAlive && endpoint.mInfo.mUniqueID == inID) {
            outInfo = endpoint.mInfo;
            return 0;
        }
    }
    // Devices are known through their endpoints.
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mAlive && endpoint.mInfo.mHasDevice && endpoint.mInfo.mDeviceID == inID) {
            outInfo = stMidiObjectInfo();
            outInfo.mType = kMidiObjectDevice;
            outInfo.mUniqueID = inID;
            outInfo.mName = endpoint.mInfo.mDeviceName;
            return 0;
        }
    }
    return -1;
}

int CVirtualMidiPlatform::OpenClient(const std::string&)
{
    std::lock_guard<std::mutex> guard(mLock);
    return mRefuseClients ? -1 : 0;
}

int CVirtualMidiPlatform::CreateNativePort(tMidiRef, bool, const std::string&)
{
    std::lock_guard<std::mutex> guard(mLock);
    return mRefusePorts ? -1 : 0;
}

// Delivery follows the base class tables, so there is no native port or connection state to undo
// here.
void CVirtualMidiPlatform::DisposeNativePort(tMidiRef)
{
}

int CVirtualMidiPlatform::ConnectNative(tMidiRef, tMidiRef inEndpoint)
{
    // Sends reach a destination whether or not a port is wired to it.
    std::lock_guard<std::mutex> guard(mLock);
    const stEndpoint* endpoint = FindLive(inEndpoint);
    return endpoint && (endpoint->mInfo.mType == kMidiObjectSource || endpoint->mInfo.mType == kMidiObjectDestination)
               ? 0
               : -1;
}

void CVirtualMidiPlatform::DisconnectNative(tMidiRef, tMidiRef)
{
}

int CVirtualMidiPlatform::SendNative(tMidiRef, tMidiRef inDestination, const stMidiPacketList& inList)
{
    return Enqueue(inDestination, true, inList);
}

void CVirtualMidiPlatform::Deliver(const stItem& inItem)
{
    const stMidiPacketList list{static_cast<uint32_t>(inItem.mPackets.size()), inItem.mPackets.data()};
    // Source items are dropped if the source died while queued; otherwise they go to every input
    // port connected to it.
    if (!inItem.mToDestination) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (!FindLive(inItem.mEndpoint))
                return;
        }
        DeliverFromSource(inItem.mEndpoint, list);
        return;
    }
    // The delivery lock is taken before mLock, matching RemoveEndpoint, so a destination removal
    // waits for this receiver to return.
    std::lock_guard<std::recursive_mutex> delivery(DeliveryLock());
    const tReceiver* receiver = nullptr;
    {
        std::lock_guard<std::mutex> guard(mLock);
        const stEndpoint* endpoint = FindLive(inItem.mEndpoint);
        if (endpoint && endpoint->mReceiver)
            receiver = &endpoint->mReceiver;
    }
    // Endpoints are never erased and a removal waits for the delivery lock,
    // so the receiver stays valid while it runs.
    if (receiver)
        (*receiver)(list);
}

void CVirtualMidiPlatform::ReadLoop()
{
    // Takes one item per pass and delivers it with mLock released, so receivers and procs may call
    // back into this object. The item is counted as delivered even if Deliver dropped it, which
    // keeps Flush from stalling on dead endpoints.
    std::unique_lock<std::mutex> guard(mLock);
    for (;;) {
        if (mQueue.empty() && !mQuit) {
            // A reply often follows within microseconds; waking from a
            // sleep costs more than a short spin.
            guard.unlock();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (mQueueSize.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
            }
            guard.lock();
        }
        // The predicate is checked before sleeping, so an item that arrived during the spin is
        // taken at once; on mQuit any queued items stay undelivered.
        mChanged.wait(guard, [this]() { return mQuit || !mQueue.empty(); });
        if (mQuit)
            return;
        std::list<stItem> delivering;
        delivering.splice(delivering.begin(), mQueue, mQueue.begin());
        mQueueSize.store(mQueue.size(), std::memory_order_release);
        guard.unlock();
        Deliver(delivering.front());
        guard.lock();
        // At most kSpareItems nodes are kept; beyond that, the node is freed when delivering goes
        // out of scope.
        if (mSpare.size() < kSpareItems)
            mSpare.splice(mSpare.begin(), delivering);
        ++mDelivered;
        mChanged.notify_all();
    }
}
