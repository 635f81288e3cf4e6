#include "AlsaMidiPlatform.h"

#include "PortingTime.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

constexpr tMidiRef kSourceFlag = 0x01000000u;
constexpr tMidiRef kDestinationFlag = 0x02000000u;
// Sysex leaves in events of at most this many bytes, as ALSA's own MIDI
// clients send it.
constexpr size_t kEncoderBufferSize = 256;

// The host may have no sequencer at all; that is not worth a line on stderr.
void QuietErrors(const char*, int, const char*, int, const char*, ...)
{
}

tMidiRef EndpointRef(bool inSource, int inClient, int inPort)
{
    return (inSource ? kSourceFlag : kDestinationFlag) | (static_cast<tMidiRef>(inClient & 0xFF) << 8) |
           static_cast<tMidiRef>(inPort & 0xFF);
}

} // namespace

CAlsaMidiPlatform::CAlsaMidiPlatform(const char* inSequencerName)
    : mSeq(nullptr)
    , mClientID(-1)
    , mAnnouncePort(-1)
    , mNamed(false)
    , mWakeFd(-1)
    , mEncoder(nullptr)
    , mDecoder(nullptr)
{
    snd_lib_error_set_handler(QuietErrors);
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, inSequencerName, SND_SEQ_OPEN_DUPLEX, 0) < 0)
        return;
    const int announce = snd_seq_create_simple_port(
        seq, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
    const int wake = eventfd(0, EFD_CLOEXEC);
    if (announce < 0 || wake < 0 ||
        snd_seq_connect_from(seq, announce, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0 ||
        snd_midi_event_new(kEncoderBufferSize, &mEncoder) < 0 || snd_midi_event_new(16, &mDecoder) < 0) {
        if (wake >= 0)
            close(wake);
        if (mEncoder)
            snd_midi_event_free(mEncoder);
        mEncoder = nullptr;
        snd_seq_close(seq);
        return;
    }
    snd_midi_event_no_status(mDecoder, 1);
    mSeq = seq;
    mClientID = snd_seq_client_id(seq);
    mAnnouncePort = announce;
    mWakeFd = wake;
    Refresh();
    mThread = std::thread([this]() { ReadLoop(); });
}

CAlsaMidiPlatform::~CAlsaMidiPlatform()
{
    DisposeAllClients();
    if (!mSeq)
        return;
    const uint64_t one = 1;
    if (write(mWakeFd, &one, sizeof(one)) < 0) {
        // An eventfd write cannot fail short of a full counter; the join
        // below would then wait for the next sequencer event.
    }
    mThread.join();
    close(mWakeFd);
    snd_midi_event_free(mEncoder);
    snd_midi_event_free(mDecoder);
    snd_seq_close(mSeq);
}

void CAlsaMidiPlatform::Refresh()
{
    if (!mSeq)
        return;
    std::vector<stEndpoint> now;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(mSeq, client) >= 0) {
        const int clientID = snd_seq_client_info_get_client(client);
        if (clientID == SND_SEQ_CLIENT_SYSTEM || clientID == mClientID)
            continue;
        const std::string clientName = snd_seq_client_info_get_name(client);
        snd_seq_port_info_set_client(port, clientID);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(mSeq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            stEndpoint endpoint;
            endpoint.mClient = clientID;
            endpoint.mPort = snd_seq_port_info_get_port(port);
            endpoint.mName = snd_seq_port_info_get_name(port);
            endpoint.mClientName = clientName;
            const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((caps & readable) == readable) {
                endpoint.mSource = true;
                endpoint.mRef = EndpointRef(true, endpoint.mClient, endpoint.mPort);
                now.push_back(endpoint);
            }
            if ((caps & writable) == writable) {
                endpoint.mSource = false;
                endpoint.mRef = EndpointRef(false, endpoint.mClient, endpoint.mPort);
                now.push_back(endpoint);
            }
        }
    }

    // Endpoints still there keep their place; new ones go to the end.
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<stEndpoint> merged;
    for (const stEndpoint& old : mEndpoints) {
        auto found = std::find_if(now.begin(), now.end(), [&old](const stEndpoint& e) { return e.mRef == old.mRef; });
        if (found != now.end()) {
            merged.push_back(*found);
            now.erase(found);
        }
    }
    merged.insert(merged.end(), now.begin(), now.end());
    mEndpoints = std::move(merged);
}

const CAlsaMidiPlatform::stEndpoint* CAlsaMidiPlatform::Find(tMidiRef inRef) const
{
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mRef == inRef)
            return endpoint.mRemoved ? nullptr : &endpoint;
    }
    return nullptr;
}

tMidiRef CAlsaMidiPlatform::ListEndpoint(bool inSources, uint32_t inIndex, uint32_t* outCount)
{
    // Counting is where a listing starts: look at the sequencer again.
    if (outCount)
        Refresh();
    std::lock_guard<std::mutex> guard(mLock);
    uint32_t count = 0;
    tMidiRef found = 0;
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mSource != inSources)
            continue;
        if (count == inIndex)
            found = endpoint.mRef;
        ++count;
    }
    if (outCount)
        *outCount = count;
    return found;
}

void CAlsaMidiPlatform::FillInfo(const stEndpoint& inEndpoint, stMidiObjectInfo& outInfo) const
{
    std::set<int> ports;
    for (const stEndpoint& endpoint : mEndpoints) {
        if (endpoint.mClient == inEndpoint.mClient)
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
    if (!mSeq)
        return -1;
    std::lock_guard<std::mutex> guard(mLock);
    if (!mNamed && snd_seq_set_client_name(mSeq, inName.c_str()) >= 0)
        mNamed = true;
    return 0;
}

int CAlsaMidiPlatform::CreateNativePort(tMidiRef inPort, bool inInput, const std::string& inName)
{
    if (!mSeq)
        return -1;
    const unsigned caps = (inInput ? SND_SEQ_PORT_CAP_WRITE : SND_SEQ_PORT_CAP_READ) | SND_SEQ_PORT_CAP_NO_EXPORT;
    const int number = snd_seq_create_simple_port(mSeq, inName.c_str(), caps,
                                                  SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (number < 0)
        return -1;
    std::lock_guard<std::mutex> guard(mLock);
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
    }
    snd_seq_delete_simple_port(mSeq, number);
}

int CAlsaMidiPlatform::ConnectNative(tMidiRef inPort, tMidiRef inSource)
{
    int number = -1;
    int client = -1;
    int port = -1;
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto found = mPortNumbers.find(inPort);
        const stEndpoint* source = Find(inSource);
        if (found == mPortNumbers.end() || !source || !source->mSource)
            return -1;
        number = found->second;
        client = source->mClient;
        port = source->mPort;
    }
    return snd_seq_connect_from(mSeq, number, client, port) < 0 ? -1 : 0;
}

void CAlsaMidiPlatform::DisconnectNative(tMidiRef inPort, tMidiRef inSource)
{
    std::lock_guard<std::mutex> guard(mLock);
    auto found = mPortNumbers.find(inPort);
    if (found == mPortNumbers.end() || !(inSource & kSourceFlag))
        return;
    // The subscription may already have ended with the source's client.
    snd_seq_disconnect_from(mSeq, found->second, static_cast<int>((inSource >> 8) & 0xFF),
                            static_cast<int>(inSource & 0xFF));
}

int CAlsaMidiPlatform::SendNative(tMidiRef inPort, tMidiRef inDestination, const stMidiPacketList& inList)
{
    std::lock_guard<std::mutex> sending(mSendLock);
    int number = -1;
    int client = -1;
    int port = -1;
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto found = mPortNumbers.find(inPort);
        const stEndpoint* destination = Find(inDestination);
        if (found == mPortNumbers.end() || !destination || destination->mSource)
            return -1;
        number = found->second;
        client = destination->mClient;
        port = destination->mPort;
    }
    snd_midi_event_reset_encode(mEncoder);
    for (uint32_t i = 0; i < inList.mNumPackets; ++i) {
        const unsigned char* bytes = inList.mPackets[i].mData;
        long left = inList.mPackets[i].mLength;
        while (left > 0) {
            snd_seq_event_t event;
            snd_seq_ev_clear(&event);
            const long used = snd_midi_event_encode(mEncoder, bytes, left, &event);
            if (used <= 0)
                return -1;
            bytes += used;
            left -= used;
            if (event.type == SND_SEQ_EVENT_NONE)
                continue;
            snd_seq_ev_set_source(&event, number);
            snd_seq_ev_set_dest(&event, client, port);
            snd_seq_ev_set_direct(&event);
            if (snd_seq_event_output_direct(mSeq, &event) < 0)
                return -1;
        }
    }
    return 0;
}

void CAlsaMidiPlatform::ReadLoop()
{
    const int count = snd_seq_poll_descriptors_count(mSeq, POLLIN);
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    fds[0].fd = mWakeFd;
    fds[0].events = POLLIN;
    snd_seq_poll_descriptors(mSeq, fds.data() + 1, static_cast<unsigned>(count), POLLIN);
    for (;;) {
        for (pollfd& fd : fds)
            fd.revents = 0;
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        // A sequencer that went away would wake poll forever.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
        }
        // The handle blocks: read once, since poll said so, then only what
        // that read buffered.
        snd_seq_event_t* event = nullptr;
        if (snd_seq_event_input(mSeq, &event) < 0)
            continue;
        HandleEvent(event);
        while (snd_seq_event_input_pending(mSeq, 0) > 0) {
            if (snd_seq_event_input(mSeq, &event) < 0)
                break;
            HandleEvent(event);
        }
    }
}

void CAlsaMidiPlatform::HandleEvent(const snd_seq_event* inEvent)
{
    if (!inEvent)
        return;
    if (inEvent->dest.port == mAnnouncePort) {
        HandleAnnounce(inEvent);
        return;
    }
    tMidiRef port = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto found = mPortRefs.find(inEvent->dest.port);
        if (found == mPortRefs.end())
            return;
        port = found->second;
    }
    const tMidiRef source = EndpointRef(true, inEvent->source.client, inEvent->source.port);
    const uint64_t now = CPortingTime::MonotonicMicroseconds();

    unsigned char decoded[16];
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    if (!EventBytes(inEvent, mDecoder, decoded, bytes, length))
        return;
    // One chunk, one packet; a chunk longer than a packet holds is split.
    while (length > 0) {
        const uint16_t part = static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF));
        const stMidiPacket packet{now, part, bytes};
        DeliverToPort(port, source, stMidiPacketList{1, &packet});
        bytes += part;
        length -= part;
    }
}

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
    const bool clientGone = inEvent->type == SND_SEQ_EVENT_CLIENT_EXIT;
    if (!clientGone && inEvent->type != SND_SEQ_EVENT_PORT_EXIT)
        return;
    const int client = inEvent->data.addr.client;
    const int port = inEvent->data.addr.port;
    std::vector<std::pair<tMidiRef, tMidiObjectType>> gone;
    {
        std::lock_guard<std::mutex> guard(mLock);
        for (stEndpoint& endpoint : mEndpoints) {
            if (endpoint.mRemoved || endpoint.mClient != client || (!clientGone && endpoint.mPort != port))
                continue;
            endpoint.mRemoved = true;
            gone.emplace_back(endpoint.mRef, endpoint.mSource ? kMidiObjectSource : kMidiObjectDestination);
        }
    }
    // Reaches each client on its own thread, not this one.
    for (const auto& endpoint : gone)
        NotifyRemoved(endpoint.first, endpoint.second);
}
