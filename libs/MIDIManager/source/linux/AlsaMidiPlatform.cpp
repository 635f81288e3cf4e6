/*
 * Presents the ALSA sequencer as the MIDI platform. It opens one sequencer client and lists the
 * ports of other clients as source and destination endpoints with 32-bit refs. It creates this
 * client's ports on request, subscribes them to endpoints, encodes outgoing packet lists into
 * sequencer events, and runs a read thread that decodes incoming events into packets and follows
 * endpoints that leave. mLock guards the endpoint list, the port maps, the connections and the
 * generation counters, and sequencer calls are mostly made outside it. A generation per client and
 * port number is bumped on each removal, so a port that comes back under the same numbers gets a
 * new ref.
 */
#include "AlsaMidiPlatform.h"

#include "AlsaLibSequencer.h"
#include "PortingTime.h"

#include <QtGlobal>

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace {

// Ref layout: bit 24 marks a source and bit 25 a destination, bits 16 to 23 hold the generation,
// bits 8 to 15 the client and bits 0 to 7 the port.
constexpr tMidiRef kSourceFlag = 0x01000000u;
constexpr tMidiRef kDestinationFlag = 0x02000000u;
// Sysex leaves in events of at most this many bytes, as ALSA's own MIDI
// clients send it.
constexpr size_t kEncoderBufferSize = 256;

int PortKey(int inClient, int inPort)
{
    // Only the low 8 bits of each number are kept: client 20 and port 1 give 0x1401.
    return ((inClient & 0xFF) << 8) | (inPort & 0xFF);
}

tMidiRef EndpointRef(bool inSource, int inClient, int inPort, uint32_t inGeneration)
{
    // The generation wraps at 256. Example: a source at client 20, port 0, generation 1 gives
    // 0x01000000 | 0x010000 | 0x1400 = 0x01011400.
    return (inSource ? kSourceFlag : kDestinationFlag) | ((inGeneration & 0xFF) << 16) |
           static_cast<tMidiRef>(PortKey(inClient, inPort));
}

int RefClient(tMidiRef inRef)
{
    // RefClient and RefPort read the numbers back from any ref, even one whose endpoint has been
    // removed.
    return static_cast<int>((inRef >> 8) & 0xFF);
}

int RefPort(tMidiRef inRef)
{
    return static_cast<int>(inRef & 0xFF);
}

} // namespace

CAlsaMidiPlatform::CAlsaMidiPlatform(const char* inSequencerName)
    : CAlsaMidiPlatform(std::unique_ptr<CAlsaSequencer>(new CAlsaLibSequencer(inSequencerName)))
{
}

CAlsaMidiPlatform::CAlsaMidiPlatform(std::unique_ptr<CAlsaSequencer> inSequencer)
    : mSeq(std::move(inSequencer))
    , mOpen(false)
    , mClientID(-1)
    , mAnnouncePort(-1)
    , mNamed(false)
    , mWakeFd(-1)
    , mEncoder(nullptr)
    , mDecoder(nullptr)
    , mBroken(false)
    , mOverruns(0)
{
    // If Start fails, mOpen stays false, and every method that checks it refuses or returns early.
    Start();
}

void CAlsaMidiPlatform::Start()
{
    if (!mSeq || mSeq->Open() < 0)
        return;
    // The announce port receives the system client's notices of clients and ports coming and
    // going.
    const int announce = mSeq->CreatePort("announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                          SND_SEQ_PORT_TYPE_APPLICATION);
    const int wake = eventfd(0, EFD_CLOEXEC);
    // On any failure the eventfd and the encoder are freed, and resetting mSeq closes the handle.
    if (announce < 0 || wake < 0 ||
        mSeq->ConnectFrom(announce, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0 ||
        snd_midi_event_new(kEncoderBufferSize, &mEncoder) < 0 || snd_midi_event_new(16, &mDecoder) < 0) {
        if (wake >= 0)
            close(wake);
        if (mEncoder)
            snd_midi_event_free(mEncoder);
        mEncoder = nullptr;
        mSeq.reset();
        return;
    }
    // A bigger input queue rides out a stall of the read thread; a kernel
    // that refuses keeps its default, and overruns are handled either way.
    mSeq->SetInputPool(kInputPoolCells);
    // The decoder is set to write a status byte on every message, so each decoded packet stands
    // alone.
    snd_midi_event_no_status(mDecoder, 1);
    mOpen = true;
    mClientID = mSeq->ClientId();
    mAnnouncePort = announce;
    mWakeFd = wake;
    // The first listing and every field ReadLoop reads are in place before the thread starts.
    Refresh();
    mThread = std::thread([this]() { ReadLoop(); });
}

CAlsaMidiPlatform::~CAlsaMidiPlatform()
{
    DisposeAllClients();
    if (!mOpen)
        return;
    // Writing to the eventfd makes the first poll entry readable, which ends ReadLoop; the join
    // has to come before the decoder and the sequencer it uses are freed.
    const uint64_t one = 1;
    if (write(mWakeFd, &one, sizeof(one)) < 0) {
        // An eventfd write cannot fail short of a full counter; the join
        // below would then wait for the next sequencer event.
    }
    mThread.join();
    close(mWakeFd);
    snd_midi_event_free(mEncoder);
    snd_midi_event_free(mDecoder);
    mSeq.reset();
}

// A port never removed has generation 0. The caller holds mLock.
tMidiRef CAlsaMidiPlatform::RefOf(bool inSource, int inClient, int inPort) const
{
    const auto found = mGenerations.find(PortKey(inClient, inPort));
    return EndpointRef(inSource, inClient, inPort, found == mGenerations.end() ? 0 : found->second);
}

void CAlsaMidiPlatform::Refresh()
{
    if (!mOpen)
        return;
    // The query runs without the lock; a port that went away meanwhile shows
    // in its generation, and what the query said of it is stale.
    std::map<int, uint32_t> generations;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mBroken)
            return;
        generations = mGenerations;
    }
    std::vector<CAlsaSequencer::stPort> ports;
    mSeq->ListPorts(ports);

    std::lock_guard<std::mutex> guard(mLock);
    std::vector<stEndpoint> now;
    for (const CAlsaSequencer::stPort& port : ports) {
        // The system client and this client's own ports are never offered as endpoints.
        if (port.mClient == SND_SEQ_CLIENT_SYSTEM || port.mClient == mClientID)
            continue;
        const int key = PortKey(port.mClient, port.mPort);
        const auto before = generations.find(key);
        const auto after = mGenerations.find(key);
        // A port whose generation changed between the snapshot and now was removed during the
        // listing, for example 0 before and 1 after an exit notice, so it is skipped; a later
        // Refresh lists it under its new ref.
        if ((before == generations.end() ? 0 : before->second) != (after == mGenerations.end() ? 0 : after->second))
            continue;
        stEndpoint endpoint;
        endpoint.mClient = port.mClient;
        endpoint.mPort = port.mPort;
        endpoint.mName = port.mName;
        endpoint.mClientName = port.mClientName;
        const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        // Both the access and the subscription bit are needed. A port that is both readable and
        // writable yields two endpoints with different refs but the same numbers.
        if ((port.mCapability & readable) == readable) {
            endpoint.mSource = true;
            endpoint.mRef = RefOf(true, port.mClient, port.mPort);
            now.push_back(endpoint);
        }
        if ((port.mCapability & writable) == writable) {
            endpoint.mSource = false;
            endpoint.mRef = RefOf(false, port.mClient, port.mPort);
            now.push_back(endpoint);
        }
    }

    // Endpoints still there keep their place; new ones go to the end. A
    // removed one stays removed. One the query no longer lists stays until
    // its exit notice, which reports it.
    std::vector<stEndpoint> merged;
    for (const stEndpoint& old : mEndpoints) {
        if (old.mRemoved)
            continue;
        auto found = std::find_if(now.begin(), now.end(), [&old](const stEndpoint& e) { return e.mRef == old.mRef; });
        if (found != now.end()) {
            merged.push_back(*found);
            now.erase(found);
        } else {
            merged.push_back(old);
        }
    }
    merged.insert(merged.end(), now.begin(), now.end());
    mEndpoints = std::move(merged);
}

// Removed endpoints stay in the list but are never returned, so a ref kept after removal fails
// every lookup. The caller holds mLock.
const CAlsaMidiPlatform::stEndpoint* CAlsaMidiPlatform::Find(tMidiRef inRef) const
{
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mRef == inRef)
            return endpoint.mRemoved ? nullptr : &endpoint;
    }
    return nullptr;
}

int CAlsaMidiPlatform::PortNumber(tMidiRef inPort) const
{
    const auto found = mPortNumbers.find(inPort);
    return found == mPortNumbers.end() ? -1 : found->second;
}

// The index counts only live endpoints of the requested direction; an index past the count returns
// 0. The refresh runs only when counting, so the per-index calls that follow see the same list
// unless something has been removed.
tMidiRef CAlsaMidiPlatform::ListEndpoint(bool inSources, uint32_t inIndex, uint32_t* outCount)
{
    // Counting is where a listing starts: look at the sequencer again.
    if (outCount)
        Refresh();
    std::lock_guard<std::mutex> guard(mLock);
    uint32_t count = 0;
    tMidiRef found = 0;
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mSource != inSources || endpoint.mRemoved)
            continue;
        if (count == inIndex)
            found = endpoint.mRef;
        ++count;
    }
    if (outCount)
        *outCount = count;
    return found;
}

// The unique ID is the ref itself and the device ID the client number; the entity count counts the
// client's distinct live port numbers, so a port that is both source and destination counts once.
void CAlsaMidiPlatform::FillInfo(const stEndpoint& inEndpoint, stMidiObjectInfo& outInfo) const
{
    std::set<int> ports;
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mClient == inEndpoint.mClient && !endpoint.mRemoved)
            ports.insert(endpoint.mPort);
    }
    outInfo = stMidiObjectInfo();
    outInfo.mType = inEndpoint.mSource ? kMidiObjectSource : kMidiObjectDestination;
    outInfo.mUniqueID = static_cast<tMidiUniqueID>(inEndpoint.mRef);
    outInfo.mName = inEndpoint.mName;
    outInfo.mHasEntity = true;
    outInfo.mEntityName = inEndpoint.mName;
    outInfo.mHasDevice = true;
    outInfo.mDeviceName = inEndpoint.mClientName;
    outInfo.mDeviceID = inEndpoint.mClient;
    outInfo.mDeviceEntityCount = static_cast<uint32_t>(ports.size());
}

int CAlsaMidiPlatform::GetEndpointInfo(tMidiRef inEndpoint, stMidiObjectInfo& outInfo)
{
    std::lock_guard<std::mutex> guard(mLock);
    const stEndpoint* endpoint = Find(inEndpoint);
    if (!endpoint)
        return -1;
    FillInfo(*endpoint, outInfo);
    return 0;
}

// The ID is tried first as an endpoint ref and then as a client number, which gives device
// information for that client.
int CAlsaMidiPlatform::FindObjectByUniqueID(tMidiUniqueID inID, stMidiObjectInfo& outInfo)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (const stEndpoint* endpoint = Find(static_cast<tMidiRef>(inID))) {
        FillInfo(*endpoint, outInfo);
        return 0;
    }
    for (const stEndpoint& endpoint : mEndpoints) {
        if (!endpoint.mRemoved && endpoint.mClient == inID) {
            outInfo = stMidiObjectInfo();
            outInfo.mType = kMidiObjectDevice;
            outInfo.mUniqueID = inID;
            outInfo.mName = endpoint.mClientName;
            return 0;
        }
    }
    return -1;
}

int CAlsaMidiPlatform::OpenClient(const std::string& inName)
{
    if (!mOpen)
        return -1;
    std::lock_guard<std::mutex> guard(mLock);
    // The name is set once only; if setting it fails, mNamed stays false and the next OpenClient
    // tries again, while this call still returns 0.
    if (!mNamed && mSeq->SetClientName(inName) >= 0)
        mNamed = true;
    return 0;
}

int CAlsaMidiPlatform::CreateNativePort(tMidiRef inPort, bool inInput, const std::string& inName)
{
    if (!mOpen)
        return -1;
    // An input port is writable by the sequencer and an output port readable.
    const unsigned caps = (inInput ? SND_SEQ_PORT_CAP_WRITE : SND_SEQ_PORT_CAP_READ) | SND_SEQ_PORT_CAP_NO_EXPORT;
    const int number = mSeq->CreatePort(inName, caps, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (number < 0)
        return -1;
    std::lock_guard<std::mutex> guard(mLock);
    // The two maps are kept in step: ref to number for sending and connecting, number to ref for
    // incoming events.
    mPortNumbers[inPort] = number;
    mPortRefs[number] = inPort;
    return 0;
}

void CAlsaMidiPlatform::DisposeNativePort(tMidiRef inPort)
{
    int number = -1;
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto found = mPortNumbers.find(inPort);
        if (found == mPortNumbers.end())
            return;
        number = found->second;
        mPortNumbers.erase(found);
        mPortRefs.erase(number);
        // Connections made through this port are forgotten along with it; the sequencer port is
        // deleted after the lock is released.
        mConnections.erase(std::remove_if(mConnections.begin(), mConnections.end(),
                                          [inPort](const std::pair<tMidiRef, tMidiRef>& connection) {
                                              return connection.first == inPort;
                                          }),
                           mConnections.end());
    }
    mSeq->DeletePort(number);
}

// For a source endpoint the subscription runs from it to this client's port, and for a destination
// from this port to it. The pair is recorded only once the subscription succeeds, and connecting
// twice records it twice.
int CAlsaMidiPlatform::ConnectNative(tMidiRef inPort, tMidiRef inEndpoint)
{
    int number = -1;
    bool source = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        number = PortNumber(inPort);
        const stEndpoint* endpoint = Find(inEndpoint);
        if (number < 0 || !endpoint)
            return -1;
        source = endpoint->mSource;
    }
    // A subscription for writing is what opens a USB-MIDI port's output.
    const int client = RefClient(inEndpoint);
    const int port = RefPort(inEndpoint);
    const int result = source ? mSeq->ConnectFrom(number, client, port) : mSeq->ConnectTo(number, client, port);
    if (result < 0)
        return -1;
    std::lock_guard<std::mutex> guard(mLock);
    mConnections.emplace_back(inPort, inEndpoint);
    return 0;
}

void CAlsaMidiPlatform::DisconnectNative(tMidiRef inPort, tMidiRef inEndpoint)
{
    int number = -1;
    {
        std::lock_guard<std::mutex> guard(mLock);
        number = PortNumber(inPort);
        // Only one matching pair is removed, which balances one ConnectNative.
        const auto found = std::find(mConnections.begin(), mConnections.end(), std::make_pair(inPort, inEndpoint));
        if (found != mConnections.end())
            mConnections.erase(found);
    }
    if (number < 0)
        return;
    // The subscription may already have ended with the other client.
    if (inEndpoint & kSourceFlag)
        mSeq->DisconnectFrom(number, RefClient(inEndpoint), RefPort(inEndpoint));
    else if (inEndpoint & kDestinationFlag)
        mSeq->DisconnectTo(number, RefClient(inEndpoint), RefPort(inEndpoint));
}

int CAlsaMidiPlatform::SendNative(tMidiRef inPort, tMidiRef inDestination, const stMidiPacketList& inList)
{
    // mSendLock serializes senders because the single encoder keeps state between bytes.
    std::lock_guard<std::mutex> sending(mSendLock);
    int number = -1;
    int client = -1;
    int port = -1;
    {
        std::lock_guard<std::mutex> guard(mLock);
        number = PortNumber(inPort);
        const stEndpoint* destination = Find(inDestination);
        if (number < 0 || !destination || destination->mSource)
            return -1;
        client = destination->mClient;
        port = destination->mPort;
    }
    // Reset so that bytes left half-encoded by an earlier failed send do not run into this one.
    snd_midi_event_reset_encode(mEncoder);
    for (uint32_t i = 0; i < inList.mNumPackets; ++i) {
        const unsigned char* bytes = inList.mPackets[i].mData;
        long left = inList.mPackets[i].mLength;
        while (left > 0) {
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            // The encoder takes bytes until it has a whole event; an event of type NONE means it
            // needs more. If the encoder fails, the call returns -1 and events already sent stay
            // sent.
            const long used = snd_midi_event_encode(mEncoder, bytes, left, &event);
            if (used <= 0)
                return -1;
            bytes += used;
            left -= used;
            if (event.type == SND_SEQ_EVENT_NONE)
                continue;
            snd_seq_ev_set_source(&event, number);
            snd_seq_ev_set_dest(&event, client, port);
            // Direct delivery sends the event at once instead of through a queue.
            snd_seq_ev_set_direct(&event);
            if (mSeq->OutputDirect(&event) < 0)
                return -1;
        }
    }
    return 0;
}

void CAlsaMidiPlatform::ReadLoop()
{
    std::vector<pollfd> fds;
    const int count = mSeq->PollDescriptors(fds);
    if (count <= 0) {
        ReportBroken("gives no descriptor to wait on", count);
        return;
    }
    pollfd wake{};
    wake.fd = mWakeFd;
    wake.events = POLLIN;
    // The wake descriptor goes first, so index 0 is always the eventfd and indexes from 1 on
    // belong to the sequencer.
    fds.insert(fds.begin(), wake);
    for (;;) {
        for (pollfd& fd : fds)
            fd.revents = 0;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            ReportBroken("cannot be waited on", -errno);
            return;
        }
        if (fds[0].revents)
            return;
        // A sequencer that went away would wake poll forever.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                ReportBroken("reported an error on its descriptor", 0);
                return;
            }
        }
        // The handle blocks: read once, since poll said so, then only what
        // that read buffered.
        snd_seq_event_t* event = nullptr;
        int result = mSeq->Input(&event);
        while (result >= 0) {
            HandleEvent(event);
            // Once nothing is buffered, the loop goes back to poll instead of blocking on another
            // read.
            if (mSeq->InputPending() <= 0)
                break;
            result = mSeq->Input(&event);
        }
        // -ENOSPC is how the read reports that the kernel's input queue overflowed.
        if (result == -ENOSPC) {
            // The kernel dropped input: what each source was in the middle
            // of lost a piece. Its remainder is dropped up to its next start.
            ++mOverruns;
            Reconcile();
        } else if (result < 0 && result != -EAGAIN && result != -EINTR) {
            ReportBroken("refused to hand over input", result);
            return;
        }
    }
}

void CAlsaMidiPlatform::ReportBroken(const char* inWhat, int inError)
{
    // From here mBroken stops Refresh and Reconcile. Every live endpoint is removed, and the
    // notices are sent after the lock is released. Generations are left as they are.
    qWarning("MIDI: the ALSA sequencer %s (%s); every MIDI port is taken as lost.", inWhat,
             inError < 0 ? std::strerror(-inError) : "no error code");
    std::vector<std::pair<tMidiRef, tMidiObjectType>> gone;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mBroken = true;
        for (stEndpoint& endpoint : mEndpoints) {
            if (endpoint.mRemoved)
                continue;
            endpoint.mRemoved = true;
            gone.emplace_back(endpoint.mRef, endpoint.mSource ? kMidiObjectSource : kMidiObjectDestination);
        }
    }
    for (const auto& endpoint : gone)
        NotifyRemoved(endpoint.first, endpoint.second);
}

void CAlsaMidiPlatform::HandleEvent(const snd_seq_event* inEvent)
{
    if (!inEvent)
        return;
    // Events for the announce port carry notices, not MIDI; events for a port not in mPortRefs are
    // dropped.
    if (inEvent->dest.port == mAnnouncePort) {
        HandleAnnounce(inEvent);
        return;
    }
    tMidiRef port = 0;
    tMidiRef source = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto found = mPortRefs.find(inEvent->dest.port);
        if (found == mPortRefs.end())
            return;
        port = found->second;
        // The source ref uses the current generation, so it matches the one that Refresh handed
        // out.
        source = RefOf(true, inEvent->source.client, inEvent->source.port);
    }
    // Every packet cut from this event gets the same arrival time in microseconds.
    const uint64_t now = CPortingTime::MonotonicMicroseconds();

    unsigned char decoded[16];
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    if (!EventBytes(inEvent, mDecoder, decoded, bytes, length))
        return;
    if (inEvent->type == SND_SEQ_EVENT_SYSEX) {
        // After an overrun a source's chunks count again from a message's
        // start: what comes before is the rest of a message that lost a
        // piece, and the input's unfinished part goes with that start.
        uint64_t& synced = mSynced[source];
        // mSynced starts at 0 like mOverruns, so no chunk is dropped before the first overrun.
        // After one, mOverruns is 1: the source's chunks are dropped until one begins with 0xF0,
        // and synced then becomes 1.
        if (synced != mOverruns) {
            if (bytes[0] != 0xF0)
                return;
            synced = mOverruns;
        }
    }
    // One chunk, one packet; a chunk longer than a packet holds is split.
    while (length > 0) {
        // The packet length field has 16 bits: a 70000-byte chunk goes out as 65535 and then 4465
        // bytes.
        const uint16_t part = static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF));
        const stMidiPacket packet{now, part, bytes};
        DeliverToPort(port, source, stMidiPacketList{1, &packet});
        bytes += part;
        length -= part;
    }
}

// Sysex bytes point into the event's own buffer; quarter-frame messages are built by hand; other
// events are decoded into the 16-byte buffer. Returns false for an event that gives no bytes.
bool CAlsaMidiPlatform::EventBytes(const snd_seq_event* inEvent, snd_midi_event* inDecoder,
                                   unsigned char (&ioBuffer)[16], const unsigned char*& outBytes, size_t& outLength)
{
    outBytes = nullptr;
    outLength = 0;
    if (!inEvent)
        return false;
    if (inEvent->type == SND_SEQ_EVENT_SYSEX) {
        outBytes = static_cast<const unsigned char*>(inEvent->data.ext.ptr);
        outLength = inEvent->data.ext.len;
        return outBytes != nullptr && outLength > 0;
    }
    if (inEvent->type == SND_SEQ_EVENT_QFRAME) {
        // Timecode readers expect the message itself, one per packet.
        ioBuffer[0] = 0xF1;
        // The data byte keeps 7 bits, as every MIDI data byte must.
        ioBuffer[1] = static_cast<unsigned char>(inEvent->data.control.value & 0x7F);
        outBytes = ioBuffer;
        outLength = 2;
        return true;
    }
    if (!inDecoder)
        return false;
    const long n = snd_midi_event_decode(inDecoder, ioBuffer, sizeof(ioBuffer), inEvent);
    if (n <= 0)
        return false;
    outBytes = ioBuffer;
    outLength = static_cast<size_t>(n);
    return true;
}

void CAlsaMidiPlatform::HandleAnnounce(const snd_seq_event* inEvent)
{
    // A client's exit removes all its ports (port -1); a port's exit removes that port only.
    if (inEvent->type == SND_SEQ_EVENT_CLIENT_EXIT)
        RemoveEndpoints(inEvent->data.addr.client, -1);
    else if (inEvent->type == SND_SEQ_EVENT_PORT_EXIT)
        RemoveEndpoints(inEvent->data.addr.client, inEvent->data.addr.port);
}

void CAlsaMidiPlatform::Reconcile()
{
    // The overrun took the announce port's notices with the rest: what left
    // since, or left and came back, is found by looking again. Notices run
    // on this thread only, so no generation changes meanwhile. The endpoints
    // are taken before the listing: one listed later by another thread is
    // newer than the overrun.
    std::vector<stEndpoint> endpoints;
    std::vector<std::pair<tMidiRef, tMidiRef>> connections;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mBroken)
            return;
        for (const stEndpoint& endpoint : mEndpoints) {
            if (!endpoint.mRemoved)
                endpoints.push_back(endpoint);
        }
        connections = mConnections;
    }
    std::vector<CAlsaSequencer::stPort> ports;
    mSeq->ListPorts(ports);
    std::set<std::pair<int, int>> gone;
    for (const stEndpoint& endpoint : endpoints) {
        const auto listed = std::find_if(ports.begin(), ports.end(), [&endpoint](const CAlsaSequencer::stPort& port) {
            return port.mClient == endpoint.mClient && port.mPort == endpoint.mPort;
        });
        // A port counts as gone if it is missing from the listing or now carries another name.
        bool left =
            listed == ports.end() || listed->mName != endpoint.mName || listed->mClientName != endpoint.mClientName;
        // A port that came back under the same numbers has none of the
        // subscriptions the old one had.
        for (const auto& connection : connections) {
            if (left || connection.second != endpoint.mRef)
                continue;
            int number = -1;
            {
                std::lock_guard<std::mutex> guard(mLock);
                number = PortNumber(connection.first);
            }
            if (number < 0)
                continue;
            const int result = endpoint.mSource
                                   ? mSeq->QuerySubscription(endpoint.mClient, endpoint.mPort, mClientID, number)
                                   : mSeq->QuerySubscription(mClientID, number, endpoint.mClient, endpoint.mPort);
            // Only -ENOENT or -EINVAL is taken to mean the subscription is missing; any other
            // result leaves the endpoint in place.
            if (result != -ENOENT && result != -EINVAL)
                continue;
            // Unless we ended it ourselves in the meantime.
            std::lock_guard<std::mutex> guard(mLock);
            // The port counts as gone only while the connection is still recorded: one the caller
            // dropped meanwhile was ended on purpose.
            left = std::find(mConnections.begin(), mConnections.end(), connection) != mConnections.end();
        }
        if (left)
            gone.insert(std::make_pair(endpoint.mClient, endpoint.mPort));
    }
    for (const auto& port : gone)
        RemoveEndpoints(port.first, port.second);
}

void CAlsaMidiPlatform::RemoveEndpoints(int inClient, int inPort)
{
    std::vector<std::pair<tMidiRef, tMidiObjectType>> gone;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Whatever comes back under these numbers is another endpoint.
        std::set<int> keys;
        // Port -1 stands for the whole client; keys already in mGenerations for that client are
        // bumped too, even those with no endpoint.
        if (inPort >= 0)
            keys.insert(PortKey(inClient, inPort));
        for (const auto& entry : mGenerations) {
            // Shifting a key right by 8 gives back its client number.
            if (inPort < 0 && (entry.first >> 8) == (inClient & 0xFF))
                keys.insert(entry.first);
        }
        for (stEndpoint& endpoint : mEndpoints) {
            if (endpoint.mClient != inClient || (inPort >= 0 && endpoint.mPort != inPort))
                continue;
            keys.insert(PortKey(endpoint.mClient, endpoint.mPort));
            if (endpoint.mRemoved)
                continue;
            endpoint.mRemoved = true;
            gone.emplace_back(endpoint.mRef, endpoint.mSource ? kMidiObjectSource : kMidiObjectDestination);
        }
        // Every collected key is bumped, so any ref made before this call stops matching.
        for (int key : keys)
            ++mGenerations[key];
    }
    // Reaches each client on its own thread, not this one.
    for (const auto& endpoint : gone)
        NotifyRemoved(endpoint.first, endpoint.second);
}
