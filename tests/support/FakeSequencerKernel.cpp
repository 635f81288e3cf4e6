/*
 * Simulates the ALSA sequencer kernel in memory: a system client, a Midi Through client, device
 * clients plugged per card and user clients opened through CFakeSequencerClient, each with ports
 * and subscriptions between ports. DeliverLocked routes an event by its destination. A user client
 * gets it queued against a cell pool and a wakeup pipe. A device port gets it decoded to bytes in
 * an output buffer. The Midi Through port resends it to its subscribers. DeviceInput goes the
 * other way, encoding device bytes into events for the port's subscribers. All state is guarded by
 * mLock, the Locked methods expect it held, and a drainer thread hands buffered device output to
 * each device's sink outside the lock, counted in mDelivering.
 */
#include "FakeSequencerKernel.h"

#include "FakeSequencerClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace NKDATest {

namespace {

// Readable and writable both directly and by subscription; given to Midi Through and to every
// device port.
constexpr unsigned kDuplexCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_READ |
                                 SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX;

// Variable-length events (SysEx) carry their payload through data.ext instead of inline, so
// callers copy it separately.
bool IsVariable(const snd_seq_event_t& inEvent)
{
    return (inEvent.flags & SND_SEQ_EVENT_LENGTH_MASK) == SND_SEQ_EVENT_LENGTH_VARIABLE;
}

bool Same(const snd_seq_addr_t& inA, const snd_seq_addr_t& inB)
{
    return inA.client == inB.client && inA.port == inB.port;
}

// The casts keep only the low 8 bits, so a client or port number above 255 wraps.
snd_seq_addr_t Addr(int inClient, int inPort)
{
    snd_seq_addr_t addr;
    addr.client = static_cast<unsigned char>(inClient);
    addr.port = static_cast<unsigned char>(inPort);
    return addr;
}

} // namespace

CFakeSequencerKernel::CFakeSequencerKernel() : mAvailable(true), mOverrunLines(0), mDelivering(0), mQuit(false)
{
    AddSystemClients();
    // The thread starts only after the system clients exist, since Drain walks mClients under the
    // lock.
    mDrainer = std::thread([this]() { Drain(); });
}

CFakeSequencerKernel::~CFakeSequencerKernel()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Set under the lock so that Drain either sees it before waiting or is woken by the notify
        // that follows.
        mQuit = true;
    }
    mOutputWaiting.notify_all();
    // Joined before ports are freed, because Drain reads the client map and port buffers.
    mDrainer.join();
    for (auto& entry : mClients) {
        for (auto& port : entry.second->mPorts)
            FreePort(port.second);
        for (int fd : entry.second->mPipe) {
            if (fd >= 0)
                close(fd);
        }
    }
}

// The announce port is the source of every announcement from AnnounceLocked, so subscribing to it
// is how a client hears of ports coming and going.
void CFakeSequencerKernel::AddSystemClients()
{
    std::unique_ptr<stClient> system(new stClient());
    system->mNumber = SND_SEQ_CLIENT_SYSTEM;
    system->mName = "System";
    system->mPorts[SND_SEQ_PORT_SYSTEM_TIMER] = stPort{};
    system->mPorts[SND_SEQ_PORT_SYSTEM_TIMER].mName = "Timer";
    system->mPorts[SND_SEQ_PORT_SYSTEM_TIMER].mCapability =
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_SUBS_WRITE;
    system->mPorts[SND_SEQ_PORT_SYSTEM_ANNOUNCE] = stPort{};
    system->mPorts[SND_SEQ_PORT_SYSTEM_ANNOUNCE].mName = "Announce";
    system->mPorts[SND_SEQ_PORT_SYSTEM_ANNOUNCE].mCapability =
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_NO_EXPORT;
    mClients[SND_SEQ_CLIENT_SYSTEM] = std::move(system);

    std::unique_ptr<stClient> through(new stClient());
    through->mNumber = kMidiThroughClient;
    through->mName = "Midi Through";
    through->mPorts[0].mName = "Midi Through Port-0";
    through->mPorts[0].mCapability = kDuplexCaps;
    through->mPorts[0].mType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_PORT;
    mClients[kMidiThroughClient] = std::move(through);
}

// The handle is not opened yet; its Open obtains the client number.
std::unique_ptr<CAlsaSequencer> CFakeSequencerKernel::NewClient()
{
    return std::unique_ptr<CAlsaSequencer>(new CFakeSequencerClient(*this));
}

// Only OpenClient consults this, failing with -ENOENT; existing clients keep working.
void CFakeSequencerKernel::SetAvailable(bool inAvailable)
{
    std::lock_guard<std::mutex> guard(mLock);
    mAvailable = inAvailable;
}

CFakeSequencerKernel::stClient* CFakeSequencerKernel::FindClient(int inClient)
{
    const auto found = mClients.find(inClient);
    return found == mClients.end() ? nullptr : found->second.get();
}

const CFakeSequencerKernel::stClient* CFakeSequencerKernel::FindClient(int inClient) const
{
    const auto found = mClients.find(inClient);
    return found == mClients.end() ? nullptr : found->second.get();
}

CFakeSequencerKernel::stPort* CFakeSequencerKernel::FindPort(int inClient, int inPort)
{
    stClient* client = FindClient(inClient);
    if (!client)
        return nullptr;
    const auto found = client->mPorts.find(inPort);
    return found == client->mPorts.end() ? nullptr : &found->second;
}

const CFakeSequencerKernel::stPort* CFakeSequencerKernel::FindPort(int inClient, int inPort) const
{
    const stClient* client = FindClient(inClient);
    if (!client)
        return nullptr;
    const auto found = client->mPorts.find(inPort);
    return found == client->mPorts.end() ? nullptr : &found->second;
}

void CFakeSequencerKernel::FreePort(stPort& ioPort)
{
    if (ioPort.mDecoder)
        snd_midi_event_free(ioPort.mDecoder);
    if (ioPort.mEncoder)
        snd_midi_event_free(ioPort.mEncoder);
    // Nulled so that a second FreePort on the same port frees nothing twice.
    ioPort.mDecoder = nullptr;
    ioPort.mEncoder = nullptr;
}

int CFakeSequencerKernel::PlugDevice(int inCard, const std::string& inName, const std::vector<std::string>& inPortNames,
                                     tDeviceSink inSink)
{
    // Card 1 becomes client 20 and card 2 becomes 24; -1 means that number is already in use.
    const int number = 16 + 4 * inCard;
    std::lock_guard<std::mutex> guard(mLock);
    if (FindClient(number))
        return -1;
    std::unique_ptr<stClient> client(new stClient());
    client->mNumber = number;
    client->mName = inName;
    client->mDevice = true;
    client->mSink = std::move(inSink);
    for (size_t i = 0; i < inPortNames.size(); ++i) {
        stPort& port = client->mPorts[static_cast<int>(i)];
        port.mName = inPortNames[i];
        port.mCapability = kDuplexCaps;
        port.mType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT;
        snd_midi_event_new(kMaxEventBytes, &port.mEncoder);
        snd_midi_event_new(kMaxEventBytes, &port.mDecoder);
        // Disables running status on the decoder, so each message decoded for the device carries
        // its own status byte.
        snd_midi_event_no_status(port.mDecoder, 1);
    }
    mClients[number] = std::move(client);
    // Client start goes out before the start of each of its ports, as on real hardware, and only
    // to announce subscribers.
    AnnounceLocked(SND_SEQ_EVENT_CLIENT_START, number, 0);
    for (size_t i = 0; i < inPortNames.size(); ++i)
        AnnounceLocked(SND_SEQ_EVENT_PORT_START, number, static_cast<int>(i));
    return number;
}

void CFakeSequencerKernel::UnplugDevice(int inClient)
{
    // Unplugging is the same as closing: ports removed, exits announced, client gone.
    CloseClient(inClient);
}

void CFakeSequencerKernel::CloseClient(int inClient)
{
    std::unique_lock<std::mutex> lock(mLock);
    stClient* client = FindClient(inClient);
    if (!client)
        return;
    std::vector<int> ports;
    for (const auto& port : client->mPorts)
        ports.push_back(port.first);
    // Each port's subscriptions are dropped and counted down before its exit is announced.
    for (int port : ports) {
        RemovePortLocked(*client, port);
        AnnounceLocked(SND_SEQ_EVENT_PORT_EXIT, inClient, port);
    }
    // Moved out so the record, and its pipe descriptors, outlive the erase until the wait below
    // has ended.
    std::unique_ptr<stClient> gone = std::move(mClients[inClient]);
    mClients.erase(inClient);
    AnnounceLocked(SND_SEQ_EVENT_CLIENT_EXIT, inClient, 0);
    // The device's thread may still be handing over what it took.
    mOutputWaiting.notify_all();
    // Drain may be inside a sink with bytes taken from this client. The lock is released while
    // yielding so it can finish, and this waits for every delivery, not only this client's.
    while (mDelivering > 0) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    for (int fd : gone->mPipe) {
        if (fd >= 0)
            close(fd);
    }
}

// Drops every subscription that has this port at either end, counting down the reader count on the
// sender and the writer count on the destination (never below 0), so the other ports' counts stay
// consistent; then frees the port's codecs.
void CFakeSequencerKernel::RemovePortLocked(stClient& ioClient, int inPort)
{
    const snd_seq_addr_t addr = Addr(ioClient.mNumber, inPort);
    for (auto it = mSubscriptions.begin(); it != mSubscriptions.end();) {
        if (Same(it->mSender, addr) || Same(it->mDest, addr)) {
            if (stPort* sender = FindPort(it->mSender.client, it->mSender.port))
                sender->mReaders = std::max(0, sender->mReaders - 1);
            if (stPort* dest = FindPort(it->mDest.client, it->mDest.port))
                dest->mWriters = std::max(0, dest->mWriters - 1);
            it = mSubscriptions.erase(it);
        } else {
            ++it;
        }
    }
    const auto found = ioClient.mPorts.find(inPort);
    if (found != ioClient.mPorts.end()) {
        FreePort(found->second);
        ioClient.mPorts.erase(found);
    }
}

void CFakeSequencerKernel::AnnounceLocked(int inType, int inClient, int inPort)
{
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    event.type = static_cast<snd_seq_event_type_t>(inType);
    event.source = Addr(SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    event.data.addr = Addr(inClient, inPort);
    // No payload: data.addr names the client and port concerned.
    SendToSubscribersLocked(event, nullptr, 0);
}

// Each subscription whose sender is the event's source gets one delivery; delivery results, such
// as a full pool, are not reported back.
void CFakeSequencerKernel::SendToSubscribersLocked(const snd_seq_event_t& inEvent, const uint8_t* inData,
                                                   size_t inLength)
{
    // Copied: a delivery may change the list (never, today, but cheaply safe).
    const std::vector<stSubscription> subscriptions = mSubscriptions;
    for (const stSubscription& subscription : subscriptions) {
        if (Same(subscription.mSender, inEvent.source))
            DeliverLocked(inEvent, inData, inLength, subscription.mDest);
    }
}

// Keeps exactly one byte in the client's pipe while it has something to read and is not held, and
// none otherwise, so poll on the read end reflects the queue. mSignalled records whether the byte
// is there. A broken client (write end closed) is left alone.
void CFakeSequencerKernel::SignalLocked(stClient& ioClient)
{
    if (ioClient.mPipe[1] < 0)
        return;
    const bool want = !ioClient.mHeld && (!ioClient.mQueue.empty() || ioClient.mOverflow);
    if (want && !ioClient.mSignalled) {
        const char byte = 1;
        if (write(ioClient.mPipe[1], &byte, 1) == 1)
            ioClient.mSignalled = true;
    } else if (!want && ioClient.mSignalled) {
        char byte = 0;
        if (read(ioClient.mPipe[0], &byte, 1) == 1)
            ioClient.mSignalled = false;
    }
}

int CFakeSequencerKernel::DeliverLocked(const snd_seq_event_t& inEvent, const uint8_t* inData, size_t inLength,
                                        snd_seq_addr_t inDest)
{
    // The destination port must exist; an unknown client or port gives -ENOENT.
    stClient* client = FindClient(inDest.client);
    stPort* port = FindPort(inDest.client, inDest.port);
    if (!client || !port)
        return -ENOENT;
    if (client->mUser) {
        stQueued queued;
        queued.mEvent = inEvent;
        queued.mEvent.dest = inDest;
        queued.mData.assign(inData, inData + inLength);
        // One cell for the event plus one per started kCellBytes of payload: a fixed event costs
        // 1, and a payload of 1 to kCellBytes bytes costs 2.
        queued.mCells = 1 + (inLength + kCellBytes - 1) / kCellBytes;
        // The event is dropped and the overflow flag stays set until Input reports it; the flag
        // alone keeps the client signalled.
        if (client->mUsed + queued.mCells > client->mPool) {
            client->mOverflow = true;
            ++client->mOverflows;
            SignalLocked(*client);
            return -ENOMEM;
        }
        client->mUsed += queued.mCells;
        client->mQueue.push_back(std::move(queued));
        SignalLocked(*client);
        return 0;
    }
    if (client->mDevice) {
        if (port->mWriters == 0)
            return -ENODEV; // the rawmidi output is not open
        std::vector<uint8_t> bytes;
        // SysEx bytes go out as they are; fixed events are decoded into at most 16 bytes, and a
        // failed decode sends nothing.
        if (IsVariable(inEvent)) {
            bytes.assign(inData, inData + inLength);
        } else {
            unsigned char buffer[16];
            const long n = snd_midi_event_decode(port->mDecoder, buffer, sizeof(buffer), &inEvent);
            if (n > 0)
                bytes.assign(buffer, buffer + n);
        }
        // SysEx is buffered in pieces of kDumpPieceBytes, any other event in one piece. The first
        // piece that does not fit in the remaining kOutputBufferSize stops the event: pieces
        // already buffered stay, the rest count as dropped, and one overrun line is counted per
        // event.
        const size_t piece = IsVariable(inEvent) ? static_cast<size_t>(kDumpPieceBytes) : bytes.size();
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const size_t length = std::min(piece, bytes.size() - at);
            if (length > kOutputBufferSize - port->mOutput.size()) {
                // "MIDI output buffer overrun" in the kernel's log; what went
                // in stays, and the writer is not told.
                port->mDropped += bytes.size() - at;
                ++mOverrunLines;
                break;
            }
            port->mOutput.insert(port->mOutput.end(), bytes.begin() + static_cast<long>(at),
                                 bytes.begin() + static_cast<long>(at + length));
        }
        // Wakes the drainer, which may be waiting for output.
        mOutputWaiting.notify_all();
        return 0;
    }
    // Midi Through resends the event from its own port to that port's subscribers; the system
    // client takes it and returns 0.
    if (inDest.client == kMidiThroughClient) {
        snd_seq_event_t event = inEvent;
        event.source = inDest;
        SendToSubscribersLocked(event, inData, inLength);
    }
    return 0;
}

// Unknown ports and ports without an encoder, which only device ports have, ignore input.
void CFakeSequencerKernel::DeviceInput(int inClient, int inPort, const uint8_t* inBytes, size_t inLength)
{
    std::lock_guard<std::mutex> guard(mLock);
    stPort* port = FindPort(inClient, inPort);
    if (!port || !port->mEncoder)
        return;
    if (port->mReaders == 0) {
        // Nobody opened the input: the bytes go nowhere.
        snd_midi_event_reset_encode(port->mEncoder);
        return;
    }
    // Each call consumes some bytes. SND_SEQ_EVENT_NONE means no complete message yet, so encoding
    // goes on; a non-positive count stops the loop and drops what is left.
    while (inLength > 0) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        const long used = snd_midi_event_encode(port->mEncoder, inBytes, static_cast<long>(inLength), &event);
        if (used <= 0)
            return;
        inBytes += used;
        inLength -= static_cast<size_t>(used);
        if (event.type == SND_SEQ_EVENT_NONE)
            continue;
        event.source = Addr(inClient, inPort);
        if (IsVariable(event)) {
            // The payload is handed over as a separate buffer, matching how DeliverLocked queues
            // variable events.
            const std::vector<uint8_t> data(static_cast<const uint8_t*>(event.data.ext.ptr),
                                            static_cast<const uint8_t*>(event.data.ext.ptr) + event.data.ext.len);
            SendToSubscribersLocked(event, data.data(), data.size());
        } else {
            SendToSubscribersLocked(event, nullptr, 0);
        }
    }
}

void CFakeSequencerKernel::HoldOutput(int inClient, int inPort, bool inHold)
{
    std::lock_guard<std::mutex> guard(mLock);
    // A held port keeps its output: Drain skips it and IsIdle ignores it. The notify lets Drain
    // pick it up on release.
    if (stPort* port = FindPort(inClient, inPort))
        port->mHeld = inHold;
    mOutputWaiting.notify_all();
}

// Holding empties the client's pipe so poll sees nothing; releasing signals again if anything is
// queued or an overflow is pending.
void CFakeSequencerKernel::HoldInput(int inClient, bool inHold)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (stClient* client = FindClient(inClient)) {
        client->mHeld = inHold;
        SignalLocked(*client);
    }
}

// With its write end closed, the client is never signalled again, Input fails with -EBADFD and
// IsIdle does not wait on it; the read end stays open.
void CFakeSequencerKernel::BreakClient(int inClient)
{
    std::lock_guard<std::mutex> guard(mLock);
    stClient* client = FindClient(inClient);
    if (client && client->mPipe[1] >= 0) {
        close(client->mPipe[1]);
        client->mPipe[1] = -1;
    }
}

// Simulates another program opening the device port directly. It is refused on a non-device, an
// already open port or any subscription in either direction, and while it is open Subscribe
// refuses a first subscriber.
bool CFakeSequencerKernel::OpenRawMidi(int inClient, int inPort)
{
    std::lock_guard<std::mutex> guard(mLock);
    const stClient* client = FindClient(inClient);
    stPort* port = FindPort(inClient, inPort);
    if (!client || !client->mDevice || !port || port->mRawOpen || port->mWriters > 0 || port->mReaders > 0)
        return false;
    port->mRawOpen = true;
    return true;
}

void CFakeSequencerKernel::CloseRawMidi(int inClient, int inPort)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (stPort* port = FindPort(inClient, inPort))
        port->mRawOpen = false;
}

// ListPorts calls the hook after it has let go of the lock, so the hook may call back into the
// kernel.
void CFakeSequencerKernel::SetListHook(std::function<void()> inHook)
{
    std::lock_guard<std::mutex> guard(mLock);
    mListHook = std::move(inHook);
}

std::vector<int> CFakeSequencerKernel::GetUserClients() const
{
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<int> clients;
    for (const auto& entry : mClients) {
        if (entry.second->mUser)
            clients.push_back(entry.first);
    }
    return clients;
}

size_t CFakeSequencerKernel::GetInputPool(int inClient) const
{
    std::lock_guard<std::mutex> guard(mLock);
    const stClient* client = FindClient(inClient);
    return client ? client->mPool : 0;
}

size_t CFakeSequencerKernel::GetBufferedOutput(int inClient, int inPort) const
{
    std::lock_guard<std::mutex> guard(mLock);
    const stPort* port = FindPort(inClient, inPort);
    return port ? port->mOutput.size() : 0;
}

size_t CFakeSequencerKernel::GetDroppedOutput(int inClient, int inPort) const
{
    std::lock_guard<std::mutex> guard(mLock);
    const stPort* port = FindPort(inClient, inPort);
    return port ? port->mDropped : 0;
}

size_t CFakeSequencerKernel::GetOverrunLogLines() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mOverrunLines;
}

bool CFakeSequencerKernel::IsOutputOpen(int inClient, int inPort) const
{
    std::lock_guard<std::mutex> guard(mLock);
    const stPort* port = FindPort(inClient, inPort);
    return port && port->mWriters > 0;
}

// Lists ports of non-user clients (devices, system, Midi Through) with at least one writer
// subscription.
std::vector<std::pair<int, int>> CFakeSequencerKernel::GetOpenOutputs() const
{
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<std::pair<int, int>> open;
    for (const auto& client : mClients) {
        if (client.second->mUser)
            continue;
        for (const auto& port : client.second->mPorts) {
            if (port.second.mWriters > 0)
                open.emplace_back(client.first, port.first);
        }
    }
    return open;
}

size_t CFakeSequencerKernel::GetInputOverflows(int inClient) const
{
    std::lock_guard<std::mutex> guard(mLock);
    const stClient* client = FindClient(inClient);
    return client ? client->mOverflows : 0;
}

// Idle means the drainer is not delivering, no unheld port has buffered output, and every
// readable, unheld user client has nothing queued, no pending overflow, nothing read ahead, and a
// reader that has finished (see InputPending).
bool CFakeSequencerKernel::IsIdle() const
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mDelivering > 0)
        return false;
    for (const auto& entry : mClients) {
        const stClient& client = *entry.second;
        for (const auto& port : client.mPorts) {
            if (!port.second.mHeld && !port.second.mOutput.empty())
                return false;
        }
        const bool readable = client.mPipe[1] >= 0 && !client.mHeld;
        if (client.mUser && readable &&
            (!client.mQueue.empty() || client.mOverflow || !client.mRead.empty() || client.mReaderBusy))
            return false;
    }
    return true;
}

int CFakeSequencerKernel::OpenClient()
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mAvailable)
        return -ENOENT;
    // The lowest free number from kFirstUserClient onward, so a closed client's number is reused.
    int number = kFirstUserClient;
    while (FindClient(number))
        ++number;
    std::unique_ptr<stClient> client(new stClient());
    client->mNumber = number;
    client->mName = "Client-" + std::to_string(number);
    client->mUser = true;
    // Non-blocking, so SignalLocked's single write and read never block under the lock; on failure
    // the client is not registered.
    if (pipe2(client->mPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -errno;
    mClients[number] = std::move(client);
    AnnounceLocked(SND_SEQ_EVENT_CLIENT_START, number, 0);
    return number;
}

int CFakeSequencerKernel::SetClientName(int inClient, const std::string& inName)
{
    std::lock_guard<std::mutex> guard(mLock);
    stClient* client = FindClient(inClient);
    if (!client)
        return -ENOENT;
    client->mName = inName;
    return 0;
}

int CFakeSequencerKernel::SetInputPool(int inClient, size_t inCells)
{
    std::lock_guard<std::mutex> guard(mLock);
    stClient* client = FindClient(inClient);
    if (!client)
        return -ENOENT;
    // Accepts 1 to kMaxPoolCells cells.
    if (inCells < 1 || inCells > kMaxPoolCells)
        return -EINVAL;
    // A new pool: what was queued is gone.
    client->mPool = inCells;
    client->mQueue.clear();
    client->mUsed = 0;
    client->mOverflow = false;
    SignalLocked(*client);
    return 0;
}

int CFakeSequencerKernel::CreatePort(int inClient, const std::string& inName, unsigned inCapability, unsigned inType)
{
    std::lock_guard<std::mutex> guard(mLock);
    stClient* client = FindClient(inClient);
    if (!client)
        return -ENOENT;
    // Takes the lowest free port number; the port has no codec, so DeviceInput ignores it.
    int number = 0;
    while (client->mPorts.count(number))
        ++number;
    stPort& port = client->mPorts[number];
    port.mName = inName;
    port.mCapability = inCapability;
    port.mType = inType;
    AnnounceLocked(SND_SEQ_EVENT_PORT_START, inClient, number);
    return number;
}

int CFakeSequencerKernel::DeletePort(int inClient, int inPort)
{
    std::lock_guard<std::mutex> guard(mLock);
    stClient* client = FindClient(inClient);
    if (!client || !client->mPorts.count(inPort))
        return -ENOENT;
    RemovePortLocked(*client, inPort);
    AnnounceLocked(SND_SEQ_EVENT_PORT_EXIT, inClient, inPort);
    return 0;
}

int CFakeSequencerKernel::Subscribe(int inClient, int inSenderClient, int inSenderPort, int inDestClient,
                                    int inDestPort)
{
    std::lock_guard<std::mutex> guard(mLock);
    stPort* sender = FindPort(inSenderClient, inSenderPort);
    stPort* dest = FindPort(inDestClient, inDestPort);
    if (!sender || !dest)
        return -EINVAL;
    // inClient is the requester. Its own ports need only READ or WRITE, while another client's
    // ports also need the SUBS capability for that direction; a missing capability gives -EPERM.
    const unsigned senderNeeds =
        SND_SEQ_PORT_CAP_READ | (inSenderClient == inClient ? 0u : static_cast<unsigned>(SND_SEQ_PORT_CAP_SUBS_READ));
    const unsigned destNeeds =
        SND_SEQ_PORT_CAP_WRITE | (inDestClient == inClient ? 0u : static_cast<unsigned>(SND_SEQ_PORT_CAP_SUBS_WRITE));
    if ((sender->mCapability & senderNeeds) != senderNeeds || (dest->mCapability & destNeeds) != destNeeds)
        return -EPERM;
    const stSubscription subscription{Addr(inSenderClient, inSenderPort), Addr(inDestClient, inDestPort)};
    // An identical subscription already present gives -EBUSY.
    for (const stSubscription& existing : mSubscriptions) {
        if (Same(existing.mSender, subscription.mSender) && Same(existing.mDest, subscription.mDest))
            return -EBUSY;
    }
    // The first subscriber each way opens the device's raw MIDI, which
    // another program may hold.
    if ((sender->mRawOpen && sender->mReaders == 0) || (dest->mRawOpen && dest->mWriters == 0))
        return -EBUSY;
    // Sender readers and destination writers count subscriptions; they open a device's output
    // (DeliverLocked) and its input (DeviceInput).
    mSubscriptions.push_back(subscription);
    ++sender->mReaders;
    ++dest->mWriters;
    return 0;
}

// The requester is not checked here; any matching subscription is removed, or -ENOENT is returned.
int CFakeSequencerKernel::Unsubscribe(int, int inSenderClient, int inSenderPort, int inDestClient, int inDestPort)
{
    std::lock_guard<std::mutex> guard(mLock);
    const snd_seq_addr_t senderAddr = Addr(inSenderClient, inSenderPort);
    const snd_seq_addr_t destAddr = Addr(inDestClient, inDestPort);
    for (auto it = mSubscriptions.begin(); it != mSubscriptions.end(); ++it) {
        if (Same(it->mSender, senderAddr) && Same(it->mDest, destAddr)) {
            mSubscriptions.erase(it);
            if (stPort* sender = FindPort(inSenderClient, inSenderPort))
                sender->mReaders = std::max(0, sender->mReaders - 1);
            if (stPort* dest = FindPort(inDestClient, inDestPort))
                dest->mWriters = std::max(0, dest->mWriters - 1);
            return 0;
        }
    }
    return -ENOENT;
}

int CFakeSequencerKernel::QuerySubscription(int inSenderClient, int inSenderPort, int inDestClient,
                                            int inDestPort) const
{
    std::lock_guard<std::mutex> guard(mLock);
    // Only the sender port must exist; a missing destination just finds no subscription, giving
    // -ENOENT.
    if (!FindPort(inSenderClient, inSenderPort))
        return -EINVAL;
    const snd_seq_addr_t sender = Addr(inSenderClient, inSenderPort);
    const snd_seq_addr_t dest = Addr(inDestClient, inDestPort);
    for (const stSubscription& subscription : mSubscriptions) {
        if (Same(subscription.mSender, sender) && Same(subscription.mDest, dest))
            return 0;
    }
    return -ENOENT;
}

void CFakeSequencerKernel::ListPorts(std::vector<CAlsaSequencer::stPort>& outPorts)
{
    // Reports every port of every client, the system and Midi Through included, in ascending
    // client and then port number.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(mLock);
        outPorts.clear();
        for (const auto& client : mClients) {
            for (const auto& port : client.second->mPorts) {
                CAlsaSequencer::stPort entry;
                entry.mClient = client.first;
                entry.mPort = port.first;
                entry.mCapability = port.second.mCapability;
                entry.mName = port.second.mName;
                entry.mClientName = client.second->mName;
                outPorts.push_back(entry);
            }
        }
        hook = mListHook;
    }
    if (hook)
        hook();
}

int CFakeSequencerKernel::OutputDirect(int inClient, const snd_seq_event_t* inEvent)
{
    std::lock_guard<std::mutex> guard(mLock);
    // The source port must belong to the calling client, and the source client is overwritten with
    // the caller's number.
    if (!inEvent || !FindPort(inClient, inEvent->source.port))
        return -EINVAL;
    snd_seq_event_t event = *inEvent;
    event.source.client = static_cast<unsigned char>(inClient);
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (IsVariable(event)) {
        data = static_cast<const uint8_t*>(event.data.ext.ptr);
        length = event.data.ext.len;
    }
    // Sent straight to event.dest, bypassing subscriptions; the result of that single delivery is
    // returned.
    return DeliverLocked(event, data, length, event.dest);
}

// Reads in two stages. When the read-ahead list mRead is empty, a pending overflow is reported
// once as -ENOSPC with the whole queue dropped; otherwise the whole queue moves to mRead at once,
// freeing the pool. Each call then hands out one event from mRead and returns how many are still
// left there.
int CFakeSequencerKernel::Input(int inClient, snd_seq_event_t** outEvent)
{
    std::lock_guard<std::mutex> guard(mLock);
    *outEvent = nullptr;
    stClient* client = FindClient(inClient);
    if (!client || client->mPipe[1] < 0)
        return -EBADFD;
    if (client->mRead.empty()) {
        // A read from the kernel: an overflow is told once, with all that
        // was queued dropped.
        if (client->mOverflow) {
            client->mQueue.clear();
            client->mUsed = 0;
            client->mOverflow = false;
            SignalLocked(*client);
            return -ENOSPC;
        }
        if (client->mQueue.empty())
            return -EAGAIN;
        for (stQueued& queued : client->mQueue)
            client->mRead.push_back(std::move(queued));
        client->mQueue.clear();
        client->mUsed = 0;
        SignalLocked(*client);
    }
    client->mCurrent = std::move(client->mRead.front());
    client->mRead.pop_front();
    if (IsVariable(client->mCurrent.mEvent)) {
        // The payload pointer is redirected into mCurrent, so the returned event stays valid until
        // the next Input on this client.
        client->mCurrent.mEvent.data.ext.ptr = client->mCurrent.mData.data();
        client->mCurrent.mEvent.data.ext.len = static_cast<unsigned>(client->mCurrent.mData.size());
    }
    // The reader counts as busy until InputPending finds mRead empty, which keeps IsIdle false
    // while an event is being handled.
    client->mReaderBusy = true;
    *outEvent = &client->mCurrent.mEvent;
    return static_cast<int>(client->mRead.size());
}

// Counts only events already read ahead into mRead, not the kernel queue; an unknown client gets
// 0.
int CFakeSequencerKernel::InputPending(int inClient)
{
    std::lock_guard<std::mutex> guard(mLock);
    stClient* client = FindClient(inClient);
    if (!client)
        return 0;
    if (client->mRead.empty())
        client->mReaderBusy = false;
    return static_cast<int>(client->mRead.size());
}

int CFakeSequencerKernel::PollDescriptor(int inClient)
{
    std::lock_guard<std::mutex> guard(mLock);
    const stClient* client = FindClient(inClient);
    // The pipe's read end, or -1 for an unknown client.
    return client ? client->mPipe[0] : -1;
}

// Runs until mQuit, waiting on mOutputWaiting when no device port has unheld output. Each round
// takes the first such port in client and port order and swaps its whole buffer out, leaving the
// port empty. It copies the sink and calls it with the lock released, so the sink can call back
// into the kernel. mDelivering lets CloseClient and IsIdle know a handover is in progress.
void CFakeSequencerKernel::Drain()
{
    std::unique_lock<std::mutex> lock(mLock);
    while (!mQuit) {
        tDeviceSink sink;
        int portNumber = -1;
        std::vector<uint8_t> bytes;
        for (auto& entry : mClients) {
            if (!entry.second->mDevice)
                continue;
            for (auto& port : entry.second->mPorts) {
                if (!port.second.mHeld && !port.second.mOutput.empty()) {
                    bytes.swap(port.second.mOutput);
                    sink = entry.second->mSink;
                    portNumber = port.first;
                    break;
                }
            }
            if (portNumber >= 0)
                break;
        }
        if (portNumber < 0) {
            // A spurious wakeup only makes the loop scan again.
            mOutputWaiting.wait(lock);
            continue;
        }
        ++mDelivering;
        lock.unlock();
        if (sink)
            sink(portNumber, bytes);
        lock.lock();
        --mDelivering;
    }
}

} // namespace NKDATest
