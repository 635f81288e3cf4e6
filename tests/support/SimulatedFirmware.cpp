/*
 * Plays the console's side of a firmware update through handlers for the version request, update
 * request, data packets, flash request and reboot. A session moves from idle to awaiting packets
 * once ready is sent, to receiving with the first accepted packet, to flashing once the image
 * checks out, and back to idle on reboot; a version request returns it to idle at any time.
 * Session state and knobs sit under mLock, which is always released before a reply goes out. A
 * reboot changes the console's config and disconnects it; a worker thread reconnects it after the
 * delay and, when entering the boot loader, sends resend requests until the host speaks.
 */
#include "SimulatedFirmware.h"

#include "CRC16.h"
#include "MIDIUtils.h"

#include <chrono>

namespace NKDATest {

namespace {

// Group 20 as the console knows it.
enum : uint8_t {
    kVersionRequest = 0x00,
    kUpdateRequest = 0x02,
    kUpdateResend = 0x03,
    kReady = 0x04,
    kDataPacket = 0x05,
    kDataAck = 0x06,
    kDataResend = 0x07,
    kFlashRequest = 0x08,
    kFlashProgress = 0x09,
    kUpdateError = 0x0A,
    kRebootRequest = 0x0B
};

// How many times a fresh boot loader says it is there before giving up.
constexpr int kMaxAnnouncements = 100;

} // namespace

CSimulatedFirmware::CSimulatedFirmware(CSimulatedConsole& inConsole)
    : mConsole(inConsole)
    , mSpace(64u * 1024u * 1024u)
    , mMaxPacketLength(256)
    , mRebootDelayMs(20)
    , mAnnounceMs(300)
    , mNeverReturns(false)
    , mFailStage(-1)
    , mFailCode(-1)
    , mStallAt(-1)
    , mFlashStep(25)
    , mSession(kIdle)
    , mStart(0)
    , mLength(0)
    , mBuild(0)
    , mExpected(0)
    , mAccepted(0)
    , mFlashedStart(0)
    , mHasFlashed(false)
    , mReboots(0)
    , mStop(false)
{
    // Adapts a member function to the handler signature so each of the five commands reaches its
    // method with only the request bytes.
    auto bind = [this](void (CSimulatedFirmware::*inMember)(const tBytes&)) {
        return [this, inMember](CSimulatedConsole&, const tBytes& inRequest) { (this->*inMember)(inRequest); };
    };
    mConsole.SetHandler(CSimulatedConsole::VersionGroupKey(kVersionRequest),
                        bind(&CSimulatedFirmware::OnVersionRequest));
    mConsole.SetHandler(CSimulatedConsole::VersionGroupKey(kUpdateRequest), bind(&CSimulatedFirmware::OnUpdateRequest));
    mConsole.SetHandler(CSimulatedConsole::VersionGroupKey(kDataPacket), bind(&CSimulatedFirmware::OnPacket));
    mConsole.SetHandler(CSimulatedConsole::VersionGroupKey(kFlashRequest), bind(&CSimulatedFirmware::OnFlashRequest));
    mConsole.SetHandler(CSimulatedConsole::VersionGroupKey(kRebootRequest), bind(&CSimulatedFirmware::OnReboot));
}

CSimulatedFirmware::~CSimulatedFirmware()
{
    // Set first so the worker's sleep loop and Announce end within about a millisecond, letting
    // join return.
    mStop = true;
    if (mWorker.joinable())
        mWorker.join();
}

void CSimulatedFirmware::SetRepeatLastAck(bool inRepeat)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRepeatLastAck = inRepeat;
}

void CSimulatedFirmware::SetRefuseEveryPacket(bool inRefuse)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRefuseEveryPacket = inRefuse;
}

void CSimulatedFirmware::SetReady(uint32_t inSpace, uint32_t inMaxPacketLength)
{
    std::lock_guard<std::mutex> guard(mLock);
    mSpace = inSpace;
    mMaxPacketLength = inMaxPacketLength;
}

void CSimulatedFirmware::SetRebootDelay(int inMilliseconds)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRebootDelayMs = inMilliseconds;
}

void CSimulatedFirmware::SetAnnounceInterval(int inMilliseconds)
{
    std::lock_guard<std::mutex> guard(mLock);
    mAnnounceMs = inMilliseconds;
}

void CSimulatedFirmware::SetRebootNeverReturns(bool inNever)
{
    std::lock_guard<std::mutex> guard(mLock);
    mNeverReturns = inNever;
}

void CSimulatedFirmware::FailAt(tStage inStage, int inCode)
{
    std::lock_guard<std::mutex> guard(mLock);
    // A negative code turns faults off: the stage becomes -1, which Failing never matches.
    mFailStage = inCode < 0 ? -1 : static_cast<int>(inStage);
    mFailCode = inCode;
}

void CSimulatedFirmware::StallFlashAt(int inPercent)
{
    std::lock_guard<std::mutex> guard(mLock);
    mStallAt = inPercent;
}

void CSimulatedFirmware::SetFlashStep(int inPercent)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Zero or negative steps become 100, so flashing reports only 0 and then 100.
    mFlashStep = inPercent > 0 ? inPercent : 100;
}

bool CSimulatedFirmware::IsInBootLoader() const
{
    // Read from the console's config, not from this object's session, and without mLock.
    return mConsole.GetConfig().mRunsBootLoader;
}

std::vector<uint8_t> CSimulatedFirmware::GetFlashedImage() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mFlashed;
}

uint32_t CSimulatedFirmware::GetFlashedStart() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mFlashedStart;
}

bool CSimulatedFirmware::HasFlashed() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mHasFlashed;
}

size_t CSimulatedFirmware::GetPacketsAccepted() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mAccepted;
}

std::vector<tBytes> CSimulatedFirmware::GetUpdateRequests() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mUpdateRequests;
}

bool CSimulatedFirmware::Failing(tStage inStage, uint8_t& outCode)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mFailStage != static_cast<int>(inStage))
        return false;
    // Only seven bits of the code go out: 0x85 is sent as 0x05.
    outCode = static_cast<uint8_t>(mFailCode & 0x7F);
    return true;
}

tBytes CSimulatedFirmware::Frame(uint8_t inCommand) const
{
    return tBytes{0xF0, 0x7D, mConsole.GetConfig().mDeviceByte, 0x20, inCommand};
}

void CSimulatedFirmware::Finish(tBytes& ioFrame) const
{
    ioFrame.push_back(0xF7);
}

void CSimulatedFirmware::SendError(uint8_t inCode)
{
    tBytes frame = Frame(kUpdateError);
    const std::string text = "Console error";
    frame.push_back(inCode);
    // The length counts the terminating zero: 13 characters give 14.
    frame.push_back(static_cast<uint8_t>(text.size() + 1));
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(0x00);
    Finish(frame);
    mConsole.Reply(frame, false);
}

void CSimulatedFirmware::OnVersionRequest(const tBytes& inRequest)
{
    // F0 7D dd 20 00 part token(5) F7; a new exchange starts over.
    if (inRequest.size() != 12)
        return;
    const stConsoleConfig config = mConsole.GetConfig();
    uint8_t kind;
    switch (inRequest[5]) {
    // 0x7F asks for whatever is running: 1 in the boot loader, otherwise 0; 0 and 1 are answered
    // as asked, and any other part gets no reply.
    case 0x7F:
        kind = config.mRunsBootLoader ? 1 : 0;
        break;
    case 0x00:
    case 0x01:
        kind = inRequest[5];
        break;
    default:
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        // A version request drops any half-done exchange and its received bytes.
        mSession = kIdle;
        mImage.clear();
    }
    mConsole.Reply(CSimulatedConsole::BuildVersionReply(config, kind, inRequest.data() + 6), false);
}

void CSimulatedFirmware::OnUpdateRequest(const tBytes& inRequest)
{
    // F0 7D dd 20 02 start(5) length(5) build(5) L text 00 F7
    if (inRequest.size() < 22)
        return;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Logged before the boot-loader check, so a test sees both the request that caused the
        // reboot and the one the boot loader answered.
        mUpdateRequests.push_back(tBytes(inRequest.begin() + 1, inRequest.end()));
    }
    if (!mConsole.GetConfig().mRunsBootLoader) {
        // The firmware hands over to the boot loader, which asks again.
        Reboot(true);
        return;
    }
    uint8_t code = 0;
    // Failing takes mLock itself, so it is called before the guard below.
    if (Failing(kStageUpdateRequest, code)) {
        SendError(code);
        return;
    }
    tBytes ready = Frame(kReady);
    {
        std::lock_guard<std::mutex> guard(mLock);
        // A repeated request answers nothing once ready was said: only a
        // version request starts an exchange over.
        if (mSession == kAwaitingPackets || mSession == kReceiving || mSession == kFlashing)
            return;
        mStart = CMIDIUtils::UnpackUint32(inRequest.data() + 5);
        mLength = CMIDIUtils::UnpackUint32(inRequest.data() + 10);
        mBuild = CMIDIUtils::UnpackUint32(inRequest.data() + 15);
        const size_t textLength = inRequest[20];
        mVersion.clear();
        // The length byte counts the terminating zero, so at most L - 1 characters are copied,
        // stopping early at a zero or before the final F7: L = 5 with "1.02" yields four
        // characters.
        for (size_t i = 0; i + 1 < textLength && 21 + i < inRequest.size() - 1 && inRequest[21 + i] != 0; ++i)
            mVersion.push_back(static_cast<char>(inRequest[21 + i]));
        mSession = kAwaitingPackets;
        mExpected = 0;
        mImage.clear();
        uint8_t packed[5];
        CMIDIUtils::PackUint32(mSpace, packed);
        // Space and maximum packet length follow the command as five packed bytes each.
        ready.insert(ready.end(), packed, packed + 5);
        CMIDIUtils::PackUint32(mMaxPacketLength, packed);
        ready.insert(ready.end(), packed, packed + 5);
    }
    Finish(ready);
    mConsole.Reply(ready, false);
}

void CSimulatedFirmware::OnPacket(const tBytes& inRequest)
{
    // F0 7D dd 20 05 number n(5) packed(n) checksum F7
    if (!mConsole.GetConfig().mRunsBootLoader || inRequest.size() < 13)
        return;
    const uint8_t number = inRequest[5];
    const uint32_t packedLength = CMIDIUtils::UnpackUint32(inRequest.data() + 6);
    uint8_t sum = 0;
    for (size_t i = 1; i + 2 < inRequest.size(); ++i)
        sum ^= inRequest[i];
    // A packet counts as whole only if both its length and its seven-bit XOR checksum agree;
    // otherwise it is asked for again.
    const bool whole = packedLength + 13 == inRequest.size() && (sum & 0x7F) == inRequest[inRequest.size() - 2];
    tBytes reply;
    bool twice = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Packets outside an exchange that has said ready get no reply at all.
        if (mSession != kAwaitingPackets && mSession != kReceiving)
            return;
    }
    uint8_t code = 0;
    // mAccepted is not cleared by a new exchange, so this fault fires only before this object has
    // accepted any packet.
    if (GetPacketsAccepted() == 0 && Failing(kStageFirstPacket, code)) {
        SendError(code);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!whole || mRefuseEveryPacket) {
            reply = Frame(kDataResend);
        } else if (number == mExpected) {
            std::vector<uint8_t> plain(static_cast<size_t>(CMIDIUtils::BytesNeededToUnpack7BitData(packedLength)));
            const int unpacked = CMIDIUtils::Convert7BitTo8Bit(
                inRequest.data() + 11, plain.data(), static_cast<int>(packedLength), static_cast<int>(plain.size()));
            if (unpacked > 0)
                mImage.insert(mImage.end(), plain.begin(), plain.begin() + unpacked);
            // Numbers wrap from 127 to 0, as the host counts them.
            mExpected = static_cast<uint8_t>((mExpected + 1) & 0x7F);
            ++mAccepted;
            mSession = kReceiving;
            reply = Frame(kDataAck);
            // The doubled acknowledgement goes out only for the packet that brings the image up to
            // the announced length.
            twice = mRepeatLastAck && mImage.size() >= mLength;
        } else if (mSession == kReceiving && number == ((mExpected + 127) & 0x7F)) {
            // Our acknowledgement was lost: the host sent it again.
            reply = Frame(kDataAck);
        } else {
            reply = Frame(kDataResend);
        }
    }
    reply.push_back(number);
    Finish(reply);
    mConsole.Reply(reply, false);
    if (twice)
        mConsole.Reply(reply, false);
}

void CSimulatedFirmware::OnFlashRequest(const tBytes& inRequest)
{
    // F0 7D dd 20 08 crc(3) F7
    if (!mConsole.GetConfig().mRunsBootLoader || inRequest.size() != 9)
        return;
    uint8_t code = 0;
    if (Failing(kStageFlash, code)) {
        SendError(code);
        return;
    }
    int stallAt = -1;
    int step = 25;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mSession != kReceiving)
            return;
        CCRC16 crc;
        crc.Update(mImage.data(), static_cast<uint32_t>(mImage.size()));
        uint8_t packed[3];
        CMIDIUtils::PackUint16(crc.GetCRC(), packed);
        // The image must have exactly the announced length and its CRC-16, packed into three
        // bytes, must match request bytes 5 to 7.
        const bool good = mImage.size() == mLength && std::equal(packed, packed + 3, inRequest.begin() + 5);
        if (!good) {
            // A failed check drops the session, so the host must start over with a new update
            // request.
            mSession = kIdle;
            code = 1; // bad data transfer
        } else {
            mSession = kFlashing;
            mFlashed = mImage;
            mFlashedStart = mStart;
            mHasFlashed = true;
        }
        stallAt = mStallAt;
        step = mFlashStep;
    }
    if (code != 0) {
        SendError(code);
        return;
    }
    // Step 25 sends 0, 25, 50, 75, 100; step 30 sends 0, 30, 60, 90, 100. With a stall at 50 and
    // step 25 only 0, 25 and 50 go out, and the session stays in flashing.
    for (int percent = 0;; percent = std::min(100, percent + step)) {
        tBytes progress = Frame(kFlashProgress);
        progress.push_back(static_cast<uint8_t>(percent));
        Finish(progress);
        mConsole.Reply(progress, false);
        if (percent >= 100 || (stallAt >= 0 && percent >= stallAt))
            break;
    }
}

void CSimulatedFirmware::OnReboot(const tBytes& inRequest)
{
    // F0 7D dd 20 0B F7, exactly 6 bytes.
    if (inRequest.size() != 6)
        return;
    stConsoleConfig config = mConsole.GetConfig();
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Reboot is honoured only after a successful flash; the version text and build from the
        // update request then become the console's firmware identity.
        if (mSession != kFlashing)
            return;
        mSession = kIdle;
        config.mFirmwareVersion = mVersion;
        config.mFirmwareBuildId = mBuild;
    }
    mConsole.SetConfig(config);
    Reboot(false);
}

void CSimulatedFirmware::Reboot(bool inIntoBootLoader)
{
    // Counted even when the console never comes back.
    ++mReboots;
    stConsoleConfig config = mConsole.GetConfig();
    config.mRunsBootLoader = inIntoBootLoader;
    mConsole.SetConfig(config);
    mConsole.Disconnect();
    int delay = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The console stays disconnected and no worker starts.
        if (mNeverReturns)
            return;
        delay = mRebootDelayMs;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // worker is joined first.
    if (mWorker.joinable())
        mWorker.join();
    mWorker = std::thread([this, delay, inIntoBootLoader]() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        // Sleeping in 1 ms steps lets the destructor's stop flag end the wait promptly.
        while (!mStop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (mStop || !mConsole.Reconnect())
            return;
        if (inIntoBootLoader)
            Announce();
    });
}

void CSimulatedFirmware::Announce()
{
    // The boot loader lost the host's request in the reboot: it asks for it
    // until the host says anything.
    const size_t before = mConsole.GetRequestCount();
    int interval = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        interval = mAnnounceMs;
    }
    // At most 100 resend requests: at the default 300 ms apart, about 30 seconds. Losing the
    // connection or stopping ends them sooner.
    for (int i = 0; i < kMaxAnnouncements && !mStop && mConsole.IsConnected(); ++i) {
        tBytes resend = Frame(kUpdateResend);
        Finish(resend);
        mConsole.Reply(resend, false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval);
        while (!mStop && std::chrono::steady_clock::now() < until) {
            // Any request the host sends after the boot loader came up ends the announcements,
            // checked every millisecond.
            if (mConsole.GetRequestCount() != before)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (mConsole.GetRequestCount() != before)
            return;
    }
}

} // namespace NKDATest
