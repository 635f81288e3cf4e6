/*
 * Simulates a console on the virtual MIDI platform. The constructor makes three sources and three
 * destinations and starts a worker thread. Receive runs on the platform's read thread: it
 * assembles system-exclusive messages, logs them and queues those from the control port. Run takes
 * queued requests one at a time, and Process hands each one to the handler whose key is the
 * longest match. Handlers answer through Reply, which applies the filter and fault knobs, and then
 * either Transmit sends the reply or it is held until AdvanceVirtualTime makes it due. All shared
 * state sits behind mLock, except mAssembly, which only the read thread touches.
 */
#include "SimulatedConsole.h"

#include "MIDIUtils.h"
#include "PortingTime.h"
#include "TestFrames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace NKDATest {

const std::array<uint8_t, 6> kValidIdTag = {0x00, 0x1C, 0xCA, 0xE1, 0xC9, 0xFE};
const std::array<uint8_t, 6> kInvalidIdTag = {0x00, 0x1F, 0x4A, 0xE1, 0xC9, 0x7D};

namespace {

// Unique ids of the virtual endpoints and devices, across all consoles of the
// process.
std::atomic<int32_t> sNextUniqueID(0x4B580000);

// A null name makes that port take the device's own name.
const char* const kPortNames[CSimulatedConsole::kNumPorts] = {nullptr, "Port 2", "Port 3 (MTC)"};

// Example: StorageKey(0x10) is 7D 21 00 10. The request F0 7D 7F 21 00 10 … F7 matches, because
// byte 1 is 7D and bytes 3 to 5 equal the rest of the key. The size check keeps those compared
// bytes inside the request.
bool KeyMatches(const tBytes& inKey, const tBytes& inRequest)
{
    // The key skips the device byte: key[0] is byte 1, key[i] byte i + 2.
    if (inKey.empty() || inRequest.size() < inKey.size() + 2 || inRequest[1] != inKey[0])
        return false;
    return std::equal(inKey.begin() + 1, inKey.end(), inRequest.begin() + 3);
}

void AppendText(tBytes& ioFrame, const std::string& inText)
{
    // The length counts the closing NUL, so "1.50" becomes 05 '1' '.' '5' '0' 00.
    ioFrame.push_back(static_cast<uint8_t>(inText.size() + 1));
    ioFrame.insert(ioFrame.end(), inText.begin(), inText.end());
    ioFrame.push_back(0x00);
}

} // namespace

std::string stConsoleConfig::ModelName() const
{
    if (!mName.empty())
        return mName;
    return mModelCode == 7 ? "KX-2400" : "KX-1600";
}

std::string stConsoleConfig::DeviceName() const
{
    return mPortName.empty() ? ModelName() : mPortName;
}

CSimulatedConsole::CSimulatedConsole(CVirtualMidiPlatform& inPlatform, const stConsoleConfig& inConfig)
    : mPlatform(inPlatform)
    , mSources{}
    , mDestinations{}
    , mConnected(true)
    , mConfig(inConfig)
    , mBusy(false)
    , mQuit(false)
    , mLatencyMs(0)
    , mDrop(0)
    , mCorrupt(0)
    , mDuplicate(0)
    , mSplit(0)
    , mInline(false)
{
    // The version group is answered by the console itself. Services register their own keys after
    // construction.
    SetHandler(VersionGroupKey(0x00),
               [](CSimulatedConsole& console, const tBytes& request) { console.AnswerVersionRequest(request); });
    // The worker is started in the body, after every member is built, and before any port exists
    // that could deliver a request.
    mThread = std::thread([this]() { Run(); });
    CreatePorts();
}

void CSimulatedConsole::CreatePorts()
{
    const std::string device = GetConfig().DeviceName();
    // All six endpoints share one device id, and each endpoint gets its own id. The atomic counter
    // keeps ids unique across consoles on different threads.
    const int32_t deviceID = sNextUniqueID.fetch_add(1);
    for (unsigned port = 0; port < kNumPorts; ++port) {
        const std::string name = kPortNames[port] ? kPortNames[port] : device;
        mSources[port] = mPlatform.CreateSource(name, device, sNextUniqueID.fetch_add(1), deviceID);
        mDestinations[port] =
            mPlatform.CreateDestination(name, device, sNextUniqueID.fetch_add(1), deviceID,
                                        [this, port](const stMidiPacketList& list) { Receive(port, list); });
    }
}

bool CSimulatedConsole::Reconnect()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mConnected)
            return false;
    }
    // Half-assembled messages died with the old ports.
    for (tBytes& assembly : mAssembly)
        assembly.clear();
    // The new ports get new references and new unique ids.
    CreatePorts();
    std::function<void(bool)> observer;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mConnected = true;
        // The observer is copied under the lock and called outside it, so that it can call back
        // into the console without deadlocking on the non-recursive mutex.
        observer = mObserver;
    }
    if (observer)
        observer(true);
    return true;
}

void CSimulatedConsole::SetConnectionObserver(std::function<void(bool inConnected)> inObserver)
{
    std::lock_guard<std::mutex> guard(mLock);
    mObserver = std::move(inObserver);
}

CSimulatedConsole::~CSimulatedConsole()
{
    // Removing the ports first stops further calls to Receive before the worker is told to quit.
    Disconnect();
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Setting mQuit under the lock lets Run's wait and Reply's latency wait see it. Run then
        // returns even if requests are still queued.
        mQuit = true;
    }
    mChanged.notify_all();
    mThread.join();
}

stConsoleConfig CSimulatedConsole::GetConfig() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mConfig;
}

void CSimulatedConsole::SetConfig(const stConsoleConfig& inConfig)
{
    std::lock_guard<std::mutex> guard(mLock);
    mConfig = inConfig;
}

bool CSimulatedConsole::IsConnected() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mConnected;
}

void CSimulatedConsole::Disconnect()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!mConnected)
            return;
        // Clearing the flag first makes a second call return at once.
        mConnected = false;
    }
    // Destinations first: once their removal returns, no request comes in.
    // Not under mLock, which the read thread takes in Receive.
    for (tMidiRef destination : mDestinations)
        mPlatform.RemoveEndpoint(destination);
    for (tMidiRef source : mSources)
        mPlatform.RemoveEndpoint(source);
    std::function<void(bool)> observer;
    {
        std::lock_guard<std::mutex> guard(mLock);
        observer = mObserver;
    }
    if (observer)
        observer(false);
}

tBytes CSimulatedConsole::VersionGroupKey(uint8_t inCommand)
{
    return tBytes{0x7D, 0x20, inCommand};
}

tBytes CSimulatedConsole::StorageKey(uint8_t inCommand)
{
    return tBytes{0x7D, 0x21, 0x00, inCommand};
}

tBytes CSimulatedConsole::MiscKey(uint8_t inCommand)
{
    return tBytes{0x7D, 0x21, 0x01, inCommand};
}

tBytes CSimulatedConsole::FileDumpKey(uint8_t inSubID)
{
    return tBytes{0x7E, 0x07, inSubID};
}

CSimulatedConsole::tHandler CSimulatedConsole::GetHandler(const tBytes& inKey) const
{
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mHandlers.find(inKey);
    // The handler is returned as a copy, so a test can wrap it and still call it after replacing
    // the map entry.
    return found == mHandlers.end() ? tHandler() : found->second;
}

void CSimulatedConsole::SetHandler(const tBytes& inKey, tHandler inHandler)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (inHandler)
        mHandlers[inKey] = std::move(inHandler);
    else
        mHandlers.erase(inKey);
}

void CSimulatedConsole::Reply(tBytes inFrame, bool inHasChecksum)
{
    // The checksum is set before the filter runs, so edits made by a filter are sent with the
    // checksum as it was.
    if (inHasChecksum)
        SetChecksum(inFrame);

    std::function<void(tBytes&)> filter;
    int latency = 0;
    unsigned split = 0;
    bool duplicate = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The filter runs outside the lock, so that it may call back into the console.
        filter = mFilter;
    }
    if (filter)
        filter(inFrame);
    {
        std::lock_guard<std::mutex> guard(mLock);
        // An emptied frame is dropped without using up a drop count, because Take is never
        // reached.
        if (inFrame.empty() || Take(mDrop))
            return;
        if (inHasChecksum && inFrame.size() >= 3 && Take(mCorrupt))
            inFrame[inFrame.size() - 2] ^= 0x01;
        duplicate = Take(mDuplicate);
        latency = mLatencyMs;
        split = mSplit;
        if (mVirtualLatencyMs > 0) {
            // Example with 50 ms, one at a time, clock at 0: the first reply is due at 50 and the
            // second at max(0, 50) + 50 = 100. Without one at a time, both are due at 50. Held
            // replies skip the real latency.
            const uint64_t start = mOneAtATime ? std::max(mVirtualNow, mVirtualBusyUntil) : mVirtualNow;
            const uint64_t due = start + static_cast<uint64_t>(mVirtualLatencyMs);
            mVirtualBusyUntil = due;
            mHeld.push_back(stHeld{due, std::move(inFrame), split, duplicate});
            return;
        }
    }
    if (latency > 0) {
        std::unique_lock<std::mutex> guard(mLock);
        // The wait ends early when the console is destroyed, and the reply is then not sent.
        mChanged.wait_for(guard, std::chrono::milliseconds(latency), [this]() { return mQuit; });
        if (mQuit)
            return;
    }
    Transmit(inFrame, split);
    if (duplicate)
        Transmit(inFrame, split);
}

int CSimulatedConsole::Send(const tBytes& inBytes, unsigned inPort)
{
    if (inPort >= kNumPorts || inBytes.empty())
        return -1;
    // Bypasses the knobs and the reply log. Otherwise the result is what the platform's FeedSource
    // returns.
    return mPlatform.FeedSource(mSources[inPort], inBytes.data(), static_cast<uint32_t>(inBytes.size()),
                                CPortingTime::MonotonicMicroseconds());
}

void CSimulatedConsole::Transmit(const tBytes& inBytes, unsigned inSplit)
{
    // Example: a 10-byte frame with split 4 goes out as packets of 4, 4 and 2 bytes.
    const size_t step = inSplit == 0 ? inBytes.size() : inSplit;
    for (size_t at = 0; at < inBytes.size(); at += step) {
        const size_t length = std::min(step, inBytes.size() - at);
        mPlatform.FeedSource(mSources[kControlPort], inBytes.data() + at, static_cast<uint32_t>(length),
                             CPortingTime::MonotonicMicroseconds());
    }
    std::lock_guard<std::mutex> guard(mLock);
    if (mLogging)
        mReplies.push_back(inBytes);
}

// 0 means no more; a positive count is used up one reply at a time; a negative count such as -1
// stays as it is and applies to every reply.
bool CSimulatedConsole::Take(int& ioCount)
{
    if (ioCount == 0)
        return false;
    if (ioCount > 0)
        --ioCount;
    return true;
}

std::vector<CSimulatedConsole::stReceived> CSimulatedConsole::GetReceived() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mReceived;
}

std::vector<tBytes> CSimulatedConsole::GetRequests() const
{
    std::lock_guard<std::mutex> guard(mLock);
    std::vector<tBytes> requests;
    for (const stReceived& received : mReceived) {
        if (received.mPort == kControlPort)
            requests.push_back(received.mBytes);
    }
    return requests;
}

size_t CSimulatedConsole::GetRequestCount() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<size_t>(std::count_if(
        mReceived.begin(), mReceived.end(), [](const stReceived& received) { return received.mPort == kControlPort; }));
}

std::vector<tBytes> CSimulatedConsole::GetReplies() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mReplies;
}

void CSimulatedConsole::ClearLog()
{
    std::lock_guard<std::mutex> guard(mLock);
    mReceived.clear();
    mReplies.clear();
}

void CSimulatedConsole::SetLogging(bool inOn)
{
    std::lock_guard<std::mutex> guard(mLock);
    mLogging = inOn;
    // Turning logging off also empties the log, while mReceivedCount keeps counting.
    if (!inOn) {
        mReceived.clear();
        mReplies.clear();
    }
}

size_t CSimulatedConsole::GetReceivedCount() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mReceivedCount;
}

bool CSimulatedConsole::IsIdle() const
{
    std::lock_guard<std::mutex> guard(mLock);
    // Replies held for virtual time do not count against idleness.
    return mPending.empty() && !mBusy;
}

template <class T>
void CSimulatedConsole::SetKnob(T& ioKnob, T inValue)
{
    std::lock_guard<std::mutex> guard(mLock);
    ioKnob = std::move(inValue);
}

void CSimulatedConsole::SetReplyLatency(int inMilliseconds)
{
    SetKnob(mLatencyMs, inMilliseconds);
}

void CSimulatedConsole::DropReplies(int inCount)
{
    SetKnob(mDrop, inCount);
}

void CSimulatedConsole::CorruptChecksums(int inCount)
{
    SetKnob(mCorrupt, inCount);
}

void CSimulatedConsole::DuplicateReplies(int inCount)
{
    SetKnob(mDuplicate, inCount);
}

void CSimulatedConsole::SetSplitSize(unsigned inBytes)
{
    SetKnob(mSplit, inBytes);
}

void CSimulatedConsole::SetInlineProcessing(bool inInline)
{
    std::lock_guard<std::mutex> guard(mLock);
    mInline = inInline;
}

void CSimulatedConsole::SetReplyFilter(std::function<void(tBytes&)> inFilter)
{
    SetKnob(mFilter, std::move(inFilter));
}

void CSimulatedConsole::SetVirtualLatency(int inMilliseconds, bool inOneAtATime)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        // A negative value counts as 0, which means off.
        mVirtualLatencyMs = std::max(inMilliseconds, 0);
        mOneAtATime = inOneAtATime;
        if (mVirtualLatencyMs > 0)
            return;
    }
    // Turning the knob off flushes everything still held. The maximum value means "all" and does
    // not move the clock.
    AdvanceVirtualTime(std::numeric_limits<uint64_t>::max());
}

void CSimulatedConsole::AdvanceVirtualTime(uint64_t inMilliseconds)
{
    std::vector<stHeld> due;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // std::max keeps the clock from going back.
        if (inMilliseconds != std::numeric_limits<uint64_t>::max())
            mVirtualNow = std::max(mVirtualNow, inMilliseconds);
        // In order: a later reply is never due before an earlier one.
        while (!mHeld.empty() && mHeld.front().mDue <= inMilliseconds) {
            due.push_back(std::move(mHeld.front()));
            mHeld.pop_front();
        }
    }
    // The frames are sent outside the lock, as in Reply.
    for (const stHeld& held : due) {
        Transmit(held.mFrame, held.mSplit);
        if (held.mDuplicate)
            Transmit(held.mFrame, held.mSplit);
    }
}

uint64_t CSimulatedConsole::GetVirtualTime() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mVirtualNow;
}

bool CSimulatedConsole::NextHeldReply(uint64_t& outMilliseconds) const
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mHeld.empty())
        return false;
    // The front reply is the first one to be sent.
    outMilliseconds = mHeld.front().mDue;
    return true;
}

tBytes CSimulatedConsole::BuildVersionReply(const stConsoleConfig& inConfig, uint8_t inKind,
                                            const uint8_t* inTokenBytes)
{
    // The reply carries no checksum, so AnswerVersionRequest passes false to Reply.
    tBytes frame{0xF0, 0x7D, inConfig.mDeviceByte, 0x20, 0x01, inKind};
    frame.insert(frame.end(), inTokenBytes, inTokenBytes + 5);
    // AppendText is given the result of ModelName, so an empty mName still sends the default name
    // for the code.
    frame.insert(frame.end(), {0x07, 0x01, 0x00, inConfig.mModelCode});
    AppendText(frame, inConfig.ModelName());

    uint8_t packed[7];
    // The six tag bytes are packed into seven 7-bit bytes.
    CMIDIUtils::Convert8BitTo7Bit(inConfig.mIdTag.data(), packed, 6);
    frame.insert(frame.end(), packed, packed + 7);

    const bool firmware = inKind == 0;
    uint8_t buildId[5];
    // Kind 0 sends the firmware's build id and version text; kind 1 sends the boot loader's.
    CMIDIUtils::PackUint32(firmware ? inConfig.mFirmwareBuildId : inConfig.mBootLoaderBuildId, buildId);
    frame.insert(frame.end(), buildId, buildId + 5);
    AppendText(frame, firmware ? inConfig.mFirmwareVersion : inConfig.mBootLoaderVersion);
    AppendText(frame, inConfig.mUserName);
    frame.push_back(0xF7);
    return frame;
}

void CSimulatedConsole::SetChecksum(tBytes& ioFrame)
{
    // Frames shorter than 4 bytes have no room for a checksum and are left as they are.
    if (ioFrame.size() < 4)
        return;
    ioFrame[ioFrame.size() - 2] = FrameChecksum(ioFrame);
}

void CSimulatedConsole::AnswerVersionRequest(const tBytes& inRequest)
{
    // F0 7D dd 20 00 code token(5) F7
    if (inRequest.size() != 12)
        return;
    const stConsoleConfig config = GetConfig();
    uint8_t kind;
    switch (inRequest[5]) {
    case 0x7F:
        // 7F asks about the part that is running now, so it becomes kind 1 under the boot loader
        // and kind 0 otherwise.
        kind = config.mRunsBootLoader ? 1 : 0;
        break;
    case 0x00:
    case 0x01:
        kind = inRequest[5];
        break;
    default:
        // Unknown codes are ignored silently.
        return;
    }
    Reply(BuildVersionReply(config, kind, inRequest.data() + 6), false);
}

void CSimulatedConsole::Receive(unsigned inPort, const stMidiPacketList& inList)
{
    // On the platform's read thread: gathers system-exclusive messages across
    // packets and queues the complete ones.
    tBytes& assembly = mAssembly[inPort];
    for (uint32_t p = 0; p < inList.mNumPackets; ++p) {
        const stMidiPacket& packet = inList.mPackets[p];
        for (uint16_t i = 0; i < packet.mLength; ++i) {
            const uint8_t byte = packet.mData[i];
            if (byte >= 0xF8)
                continue; // real-time bytes may come anywhere
            // A new F0 drops any unfinished message. Bytes that arrive before any F0 are skipped.
            if (byte == 0xF0)
                assembly.clear();
            else if (assembly.empty())
                continue;
            assembly.push_back(byte);
            if (byte != 0xF7)
                continue;
            bool now = false;
            {
                std::lock_guard<std::mutex> guard(mLock);
                ++mReceivedCount;
                if (mLogging)
                    mReceived.push_back(stReceived{inPort, assembly});
                // Messages from the other ports are only counted and logged, never answered.
                if (inPort == kControlPort) {
                    // Inline only behind an empty queue, so that order holds.
                    now = mInline && mPending.empty() && !mBusy;
                    if (now)
                        mBusy = true;
                    else
                        mPending.push_back(assembly);
                }
            }
            if (now) {
                Process(assembly);
                std::lock_guard<std::mutex> guard(mLock);
                mBusy = false;
            }
            // Wakes Run for the queued request.
            mChanged.notify_all();
            assembly.clear();
        }
    }
}

void CSimulatedConsole::Run()
{
    std::unique_lock<std::mutex> guard(mLock);
    for (;;) {
        mChanged.wait(guard, [this]() { return mQuit || !mPending.empty(); });
        if (mQuit)
            return;
        tBytes request = std::move(mPending.front());
        mPending.pop_front();
        // mBusy is set before the lock is released, so IsIdle never reports idle between the pop
        // and the processing.
        mBusy = true;
        guard.unlock();
        Process(request);
        guard.lock();
        mBusy = false;
    }
}

void CSimulatedConsole::Process(const tBytes& inRequest)
{
    tHandler handler;
    {
        std::lock_guard<std::mutex> guard(mLock);
        size_t best = 0;
        for (const auto& entry : mHandlers) {
            // Only a strictly longer key replaces the current choice, so among keys of equal
            // length the first in map order wins. For example, a 4-byte StorageKey beats a 3-byte
            // key that also matches.
            if (entry.first.size() > best && KeyMatches(entry.first, inRequest)) {
                best = entry.first.size();
                handler = entry.second;
            }
        }
    }
    // The handler was copied under the lock and is called outside it, so it can call Reply or
    // SetHandler. A request without a handler gets no reply.
    if (handler)
        handler(*this, inRequest);
}

} // namespace NKDATest
