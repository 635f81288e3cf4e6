/*
 * Keeps the client and port tables that sit over a MIDI backend, and routes packets and removal
 * notices through them. Derived classes supply the backend hooks (endpoint listing and info,
 * OpenClient, and the native port, connect and send calls). They call DeliverToPort,
 * DeliverFromSource and NotifyRemoved when data arrives or an endpoint goes away. mTableLock
 * guards the tables and is never held across a native call or a client callback. mDeliveryLock is
 * always taken before mTableLock, is held through each delivery, and is taken by every disconnect
 * and disposal so none finishes while a read proc may still run.
 */
#include "MidiPlatform.h"

#include "MidiNotifier.h"

#include <algorithm>
#include <utility>

namespace {
// Clients and ports get refs of their own range, apart from the backends'
// endpoint refs, so that a mix-up fails instead of hitting another object.
constexpr tMidiRef kFirstRef = 0x40000001u;
} // namespace

// Clients and ports draw refs from this one counter, which only grows; a ref reserved for a port
// whose native creation fails is never reused.
CMidiPlatform::CMidiPlatform() : mNextRef(kFirstRef)
{
}

CMidiPlatform::~CMidiPlatform() = default;

uint32_t CMidiPlatform::GetNumberOfSources()
{
    uint32_t count = 0;
    // ListEndpoint reports the count through its out pointer; the index 0 and the ref it returns
    // are ignored here.
    ListEndpoint(true, 0, &count);
    return count;
}

tMidiRef CMidiPlatform::GetSource(uint32_t inIndex)
{
    // Passes the backend's result through; the virtual backend returns 0 for an index past the
    // end, e.g. index 2 when two sources exist.
    return ListEndpoint(true, inIndex, nullptr);
}

uint32_t CMidiPlatform::GetNumberOfDestinations()
{
    uint32_t count = 0;
    ListEndpoint(false, 0, &count);
    return count;
}

tMidiRef CMidiPlatform::GetDestination(uint32_t inIndex)
{
    return ListEndpoint(false, inIndex, nullptr);
}

int CMidiPlatform::ClientCreate(const std::string& inName, tMidiNotifyProc inProc, void* inContext, tMidiRef& outClient)
{
    outClient = 0;
    // The backend client is opened before any table entry exists, so a refusal leaves outClient at
    // 0 with nothing to undo.
    if (OpenClient(inName) != 0)
        return -1;
    // The notifier is made on the calling thread, which is where this client's removal notices
    // will later run.
    std::unique_ptr<CMidiNotifier> notifier(new CMidiNotifier());
    std::lock_guard<std::mutex> table(mTableLock);
    const tMidiRef ref = mNextRef++;
    stClient& client = mClients[ref];
    client.mProc = inProc;
    client.mContext = inContext;
    client.mNotifier = std::move(notifier);
    outClient = ref;
    return 0;
}

int CMidiPlatform::ClientDispose(tMidiRef inClient)
{
    // Takes the client and its ports out of the tables in one locked step, then tears down each
    // port's native connections and the port itself with no lock held. The delivery lock makes it
    // wait for a read proc already running, and once released no delivery can find these ports.
    // The notifier is moved out so it is destroyed at return, which drops notices still pending
    // for this client.
    std::vector<std::pair<tMidiRef, std::vector<tMidiRef>>> ports;
    std::unique_ptr<CMidiNotifier> notifier;
    {
        std::lock_guard<std::recursive_mutex> delivery(mDeliveryLock);
        std::lock_guard<std::mutex> table(mTableLock);
        auto found = mClients.find(inClient);
        if (found == mClients.end())
            return -1;
        notifier = std::move(found->second.mNotifier);
        mClients.erase(found);
        for (auto it = mPorts.begin(); it != mPorts.end();) {
            if (it->second.mClient == inClient) {
                ports.emplace_back(it->first, std::move(it->second.mSources));
                it = mPorts.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& port : ports) {
        for (tMidiRef source : port.second)
            DisconnectNative(port.first, source);
        DisposeNativePort(port.first);
    }
    return 0;
}

int CMidiPlatform::InputPortCreate(tMidiRef inClient, const std::string& inName, tMidiReadProc inProc, void* inContext,
                                   tMidiRef& outPort)
{
    return CreatePort(inClient, true, inName, inProc, inContext, outPort);
}

int CMidiPlatform::OutputPortCreate(tMidiRef inClient, const std::string& inName, tMidiRef& outPort)
{
    return CreatePort(inClient, false, inName, nullptr, nullptr, outPort);
}

int CMidiPlatform::CreatePort(tMidiRef inClient, bool inInput, const std::string& inName, tMidiReadProc inProc,
                              void* inContext, tMidiRef& outPort)
{
    outPort = 0;
    // Input ports need a read proc, since CallTargets calls it without a null check.
    if (inInput && !inProc)
        return -1;
    tMidiRef ref = 0;
    {
        std::lock_guard<std::mutex> table(mTableLock);
        if (mClients.find(inClient) == mClients.end())
            return -1;
        // The ref is reserved under the lock, but the native port is made without it, and the
        // entry is added only after that succeeds, so no delivery can reach a port the backend has
        // not created.
        ref = mNextRef++;
    }
    if (CreateNativePort(ref, inInput, inName) != 0)
        return -1;
    std::lock_guard<std::mutex> table(mTableLock);
    stPort& port = mPorts[ref];
    port.mClient = inClient;
    port.mInput = inInput;
    port.mProc = inProc;
    port.mContext = inContext;
    outPort = ref;
    return 0;
}

int CMidiPlatform::PortConnectSource(tMidiRef inPort, tMidiRef inSource)
{
    return Connect(inPort, true, inSource);
}

int CMidiPlatform::PortConnectDestination(tMidiRef inPort, tMidiRef inDestination)
{
    return Connect(inPort, false, inDestination);
}

int CMidiPlatform::Connect(tMidiRef inPort, bool inInput, tMidiRef inEndpoint)
{
    stMidiObjectInfo info;
    // The endpoint must exist and face the right way: a source for an input port, a destination
    // for an output port. mSources holds whichever kind the port is wired to.
    if (GetEndpointInfo(inEndpoint, info) != 0 || info.mType != (inInput ? kMidiObjectSource : kMidiObjectDestination))
        return -1;
    {
        std::lock_guard<std::mutex> table(mTableLock);
        auto found = mPorts.find(inPort);
        if (found == mPorts.end() || found->second.mInput != inInput)
            return -1;
        const std::vector<tMidiRef>& endpoints = found->second.mSources;
        // Connecting the same endpoint again returns success without a second native call or list
        // entry.
        if (std::find(endpoints.begin(), endpoints.end(), inEndpoint) != endpoints.end())
            return 0;
    }
    // The port is looked up again after the native call because it may have been disposed in
    // between, which makes this call fail.
    if (ConnectNative(inPort, inEndpoint) != 0)
        return -1;
    std::lock_guard<std::mutex> table(mTableLock);
    auto found = mPorts.find(inPort);
    if (found == mPorts.end())
        return -1;
    found->second.mSources.push_back(inEndpoint);
    return 0;
}

int CMidiPlatform::PortDisconnectSource(tMidiRef inPort, tMidiRef inSource)
{
    return Disconnect(inPort, true, inSource);
}

int CMidiPlatform::PortDisconnectDestination(tMidiRef inPort, tMidiRef inDestination)
{
    return Disconnect(inPort, false, inDestination);
}

int CMidiPlatform::Disconnect(tMidiRef inPort, bool inInput, tMidiRef inEndpoint)
{
    {
        // Waits for a delivery under way; none starts for the connection
        // once it has left the table.
        std::lock_guard<std::recursive_mutex> delivery(mDeliveryLock);
        std::lock_guard<std::mutex> table(mTableLock);
        auto found = mPorts.find(inPort);
        if (found == mPorts.end() || found->second.mInput != inInput)
            return -1;
        std::vector<tMidiRef>& endpoints = found->second.mSources;
        auto it = std::find(endpoints.begin(), endpoints.end(), inEndpoint);
        // Disconnecting an endpoint that is not connected fails with -1 and makes no native call.
        if (it == endpoints.end())
            return -1;
        endpoints.erase(it);
    }
    DisconnectNative(inPort, inEndpoint);
    return 0;
}

int CMidiPlatform::PortDispose(tMidiRef inPort)
{
    std::vector<tMidiRef> sources;
    {
        std::lock_guard<std::recursive_mutex> delivery(mDeliveryLock);
        std::lock_guard<std::mutex> table(mTableLock);
        auto found = mPorts.find(inPort);
        if (found == mPorts.end())
            return -1;
        sources = std::move(found->second.mSources);
        mPorts.erase(found);
    }
    for (tMidiRef source : sources)
        DisconnectNative(inPort, source);
    DisposeNativePort(inPort);
    return 0;
}

int CMidiPlatform::Send(tMidiRef inPort, tMidiRef inDestination, const stMidiPacketList& inList)
{
    {
        std::lock_guard<std::mutex> table(mTableLock);
        auto found = mPorts.find(inPort);
        // Only output ports may send; the destination is not checked against the port's
        // connections.
        if (found == mPorts.end() || found->second.mInput)
            return -1;
    }
    // Lengths are summed in 64 bits and checked as one total against the backend's limit, e.g.
    // three 100-byte packets against a limit of 256 fail with nothing sent.
    uint64_t length = 0;
    for (uint32_t i = 0; i < inList.mNumPackets; ++i)
        length += inList.mPackets[i].mLength;
    if (length > GetMaxSendLength())
        return -1;
    return SendNative(inPort, inDestination, inList) == 0 ? 0 : -1;
}

void CMidiPlatform::DeliverToPort(tMidiRef inPort, tMidiRef inSource, const stMidiPacketList& inList)
{
    // Hands a list to one port only if it is an input port already connected to inSource;
    // otherwise the list is dropped silently. The proc is copied out under the table lock and
    // called after that lock is released, while the delivery lock is still held.
    std::lock_guard<std::recursive_mutex> delivery(mDeliveryLock);
    // mTargets is shared by every delivery and is only touched under the delivery lock.
    mTargets.clear();
    {
        std::lock_guard<std::mutex> table(mTableLock);
        auto found = mPorts.find(inPort);
        if (found == mPorts.end() || !found->second.mInput)
            return;
        const std::vector<tMidiRef>& sources = found->second.mSources;
        if (std::find(sources.begin(), sources.end(), inSource) == sources.end())
            return;
        mTargets.push_back(stTarget{found->second.mProc, found->second.mContext});
    }
    CallTargets(inList);
}

void CMidiPlatform::DeliverFromSource(tMidiRef inSource, const stMidiPacketList& inList)
{
    // Fans one list out to every input port connected to inSource; with none connected, no proc
    // runs.
    std::lock_guard<std::recursive_mutex> delivery(mDeliveryLock);
    mTargets.clear();
    {
        std::lock_guard<std::mutex> table(mTableLock);
        for (const auto& entry : mPorts) {
            const stPort& port = entry.second;
            if (port.mInput && std::find(port.mSources.begin(), port.mSources.end(), inSource) != port.mSources.end())
                mTargets.push_back(stTarget{port.mProc, port.mContext});
        }
    }
    CallTargets(inList);
}

void CMidiPlatform::CallTargets(const stMidiPacketList& inList)
{
    // Procs run with the delivery lock held, so a proc that calls PortDispose or a disconnect on
    // this thread relocks the recursive mutex instead of deadlocking.
    for (size_t i = 0; i < mTargets.size(); ++i)
        mTargets[i].mProc(inList, mTargets[i].mContext);
    mTargets.clear();
}

void CMidiPlatform::NotifyRemoved(tMidiRef inEndpoint, tMidiObjectType inType)
{
    // Queues a removal notice to every client, each through its own notifier so it runs on that
    // client's thread. The lambda carries the client ref rather than the entry, and
    // DispatchNotification looks the client up again, so a client disposed before the notice runs
    // gets nothing.
    const stMidiNotification notification{kMidiMsgObjectRemoved, inEndpoint, inType};
    std::lock_guard<std::mutex> table(mTableLock);
    for (auto& entry : mClients) {
        const tMidiRef client = entry.first;
        entry.second.mNotifier->Post([this, client, notification]() { DispatchNotification(client, notification); });
    }
}

void CMidiPlatform::DispatchNotification(tMidiRef inClient, const stMidiNotification& inNotification)
{
    tMidiNotifyProc proc = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> table(mTableLock);
        auto found = mClients.find(inClient);
        if (found == mClients.end())
            return;
        proc = found->second.mProc;
        context = found->second.mContext;
    }
    // A client created with a null notify proc accepts notices and ignores them.
    if (proc)
        proc(inNotification, context);
}

void CMidiPlatform::DisposeAllClients()
{
    // Refs are copied out first because ClientDispose takes the delivery lock before the table
    // lock, and calling it with the table lock held would reverse that order.
    std::vector<tMidiRef> clients;
    {
        std::lock_guard<std::mutex> table(mTableLock);
        for (const auto& entry : mClients)
            clients.push_back(entry.first);
    }
    for (tMidiRef client : clients)
        ClientDispose(client);
}
