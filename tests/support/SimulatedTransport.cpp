/*
 * Simulates a console's transport and its MIDI timecode for tests. Transport requests come in
 * through the handler the constructor registers. A request that passes a length and checksum check
 * updates mStatus and is answered with a status frame, and SetStatus pushes one unasked.
 * StartTimecode runs Run on a thread that sends quarter frames on the MTC port and records each
 * completed sequence. StopTimecode and WaitTimecodeDone coordinate with that thread through mLock,
 * mStop, mRunning and mChanged. The static helpers convert between labels and frame counts and
 * build the frames, so tests can predict every byte sent.
 */
#include "SimulatedTransport.h"

#include <chrono>

namespace NKDATest {

namespace {

// The console's own table of its transport bytes.
constexpr uint8_t kTransportCommand = 0x1A;
constexpr uint8_t kTransportStatus = 0x1B;
constexpr uint8_t kStatusRequest = 0x1F;
enum : uint8_t { kBitRecord = 0x01, kBitPlay = 0x02, kBitStop = 0x04, kBitFF = 0x08, kBitRewind = 0x10 };

// 29.97 drop frame: 17982 frames in ten minutes, 1798 in each minute that
// drops two labels.
constexpr int64_t kDropTenMinutes = 17982;
constexpr int64_t kDropMinute = 1798;

} // namespace

CSimulatedTransport::CSimulatedTransport(CSimulatedConsole& inConsole)
    : mConsole(inConsole)
    , mStatus(kBitStop)
    , mRunning(false)
    , mStop(false)
{
    mConsole.SetHandler(CSimulatedConsole::MiscKey(kTransportCommand),
                        [this](CSimulatedConsole& console, const tBytes& request) { AnswerCommand(console, request); });
}

CSimulatedTransport::~CSimulatedTransport()
{
    // Stops and joins any timecode thread, so Run never touches this object after destruction.
    StopTimecode();
}

uint8_t CSimulatedTransport::GetStatus() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mStatus;
}

void CSimulatedTransport::SetStatus(uint8_t inStatus)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        // An unchanged status sends nothing; only changes are reported.
        if (mStatus == inStatus)
            return;
        mStatus = inStatus;
    }
    mConsole.Send(StatusMessage(inStatus, mConsole.GetConfig().mDeviceByte));
}

std::vector<uint8_t> CSimulatedTransport::GetCommands() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mCommands;
}

void CSimulatedTransport::AnswerCommand(CSimulatedConsole& inConsole, const tBytes& inRequest)
{
    tBytes check = inRequest;
    // A request is accepted only if it has 9 bytes and SetChecksum, run on a copy, leaves every
    // byte unchanged, so its checksum already matched.
    if (inRequest.size() != 9)
        return;
    CSimulatedConsole::SetChecksum(check);
    if (check != inRequest)
        return;
    const uint8_t command = inRequest[6];
    uint8_t status = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Every valid frame is logged here, including unknown commands that then get no reply.
        mCommands.push_back(command);
        switch (command) {
        case 0x68: // return to zero: locates and stops
        case 0x22:
            mStatus = kBitStop;
            break;
        case 0x20:
            mStatus = kBitRewind;
            break;
        case 0x21:
            mStatus = kBitFF;
            break;
        case 0x23:
            mStatus = kBitPlay;
            break;
        case 0x24:
            // Record sets both bits, giving status 0x03.
            mStatus = kBitRecord | kBitPlay;
            break;
        // A status request leaves the state alone and only reports it.
        case kStatusRequest:
            break;
        default:
            return; // unknown commands get no answer
        }
        // Copied under the lock so the reply below is built and sent without holding it.
        status = mStatus;
    }
    inConsole.Reply(StatusMessage(status, inConsole.GetConfig().mDeviceByte), true);
}

tBytes CSimulatedTransport::StatusMessage(uint8_t inStatus, uint8_t inDeviceByte)
{
    // Masked to seven bits, since every data byte inside a MIDI system exclusive message must be
    // below 0x80.
    tBytes frame = {0xF0, 0x7D, inDeviceByte, 0x21, 0x01, kTransportStatus, static_cast<uint8_t>(inStatus & 0x7F),
                    0x00, 0xF7};
    CSimulatedConsole::SetChecksum(frame);
    return frame;
}

int CSimulatedTransport::LabelsPerSecond(uint8_t inRate)
{
    // Every other code, drop frame included, counts 30 labels a second.
    switch (inRate) {
    case kSimRate24:
        return 24;
    case kSimRate25:
        return 25;
    default:
        return 30;
    }
}

uint32_t CSimulatedTransport::FramesPerDay(uint8_t inRate)
{
    // 24 hours × 6 ten-minute blocks × 17982 = 2589408 frames.
    if (inRate == kSimRate2997Drop)
        return static_cast<uint32_t>(24 * 6 * kDropTenMinutes);
    return static_cast<uint32_t>(24 * 3600 * LabelsPerSecond(inRate));
}

uint32_t CSimulatedTransport::ToFrameCount(const stSimTimecode& inTime, uint8_t inRate)
{
    const int64_t labels = LabelsPerSecond(inRate);
    int64_t count = ((inTime.mHours * 60 + inTime.mMinutes) * 60 + inTime.mSeconds) * labels + inTime.mFrames;
    if (inRate == kSimRate2997Drop) {
        const int64_t minutes = inTime.mHours * 60 + inTime.mMinutes;
        // Drop frame skips two labels in each minute not divisible by ten. For 00:01:00;02, 1802 −
        // 2 = 1800; for 00:10:00;00, 18000 − 18 = 17982.
        count -= 2 * (minutes - minutes / 10);
    }
    return static_cast<uint32_t>(count);
}

stSimTimecode CSimulatedTransport::FromFrameCount(int64_t inCount, uint8_t inRate)
{
    const int64_t day = FramesPerDay(inRate);
    // Wraps into one day, negatives included: −1 at 25 fps becomes 2159999, i.e. 23:59:59:24.
    int64_t count = ((inCount % day) + day) % day;
    if (inRate == kSimRate2997Drop) {
        const int64_t tens = count / kDropTenMinutes;
        const int64_t rest = count % kDropTenMinutes;
        // Adds the skipped labels back: 18 per whole ten minutes, then 2 per dropped minute. For
        // example, 1800 gives 1802 = 00:01:00;02, and 17982 gives 18000 = 00:10:00;00.
        count += 18 * tens + (rest < 2 ? 0 : 2 * ((rest - 2) / kDropMinute));
    }
    const int64_t labels = LabelsPerSecond(inRate);
    stSimTimecode time;
    time.mFrames = static_cast<int>(count % labels);
    time.mSeconds = static_cast<int>((count / labels) % 60);
    time.mMinutes = static_cast<int>((count / (labels * 60)) % 60);
    time.mHours = static_cast<int>((count / (labels * 3600)) % 24);
    return time;
}

tBytes CSimulatedTransport::QuarterFrame(int inPiece, const stSimTimecode& inTime, uint8_t inRate)
{
    int nibble = 0;
    switch (inPiece) {
    case 0:
        nibble = inTime.mFrames & 0x0F;
        break;
    case 1:
        nibble = (inTime.mFrames >> 4) & 0x01;
        break;
    case 2:
        nibble = inTime.mSeconds & 0x0F;
        break;
    case 3:
        nibble = (inTime.mSeconds >> 4) & 0x03;
        break;
    case 4:
        nibble = inTime.mMinutes & 0x0F;
        break;
    case 5:
        nibble = (inTime.mMinutes >> 4) & 0x03;
        break;
    case 6:
        nibble = inTime.mHours & 0x0F;
        break;
    default:
        // Any piece outside 0 to 6 acts as the last one, carrying the high hours bit and the rate
        // in bits 1 and 2. Hours 16 at rate 25 give nibble 3 and byte 0x73.
        nibble = ((inTime.mHours >> 4) & 0x01) | ((inRate & 0x03) << 1);
        break;
    }
    return tBytes{0xF1, static_cast<uint8_t>(((inPiece & 0x07) << 4) | nibble)};
}

tBytes CSimulatedTransport::FullFrame(const stSimTimecode& inTime, uint8_t inRate)
{
    // The rate goes in bits 5 and 6 of the hours byte: 10 hours at 25 fps give 0x2A.
    return tBytes{0xF0,
                  0x7F,
                  0x7F,
                  0x01,
                  0x01,
                  static_cast<uint8_t>(((inRate & 0x03) << 5) | (inTime.mHours & 0x1F)),
                  static_cast<uint8_t>(inTime.mMinutes),
                  static_cast<uint8_t>(inTime.mSeconds),
                  static_cast<uint8_t>(inTime.mFrames),
                  0xF7};
}

void CSimulatedTransport::SendFullFrame(const stSimTimecode& inTime, uint8_t inRate)
{
    mConsole.Send(FullFrame(inTime, inRate), CSimulatedConsole::kMTCPort);
}

void CSimulatedTransport::StartTimecode(const stSimTimecodeRun& inRun)
{
    // Joins any earlier run first, because assigning to a joinable std::thread calls
    // std::terminate.
    StopTimecode();
    std::lock_guard<std::mutex> guard(mLock);
    mSent.clear();
    mStop = false;
    mRunning = true;
    mThread = std::thread([this, inRun]() { Run(inRun); });
}

void CSimulatedTransport::StopTimecode()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Notifying after setting mStop wakes a real-time Run from its wait at once.
        mStop = true;
    }
    mChanged.notify_all();
    if (mThread.joinable())
        mThread.join();
}

bool CSimulatedTransport::WaitTimecodeDone(int inTimeoutMs)
{
    std::unique_lock<std::mutex> guard(mLock);
    // Returns true at once when no run is active, even before any StartTimecode. An endless run
    // (mSequences 0) ends only through StopTimecode.
    return mChanged.wait_for(guard, std::chrono::milliseconds(inTimeoutMs), [this]() { return !mRunning; });
}

std::vector<stSimTimecode> CSimulatedTransport::GetSentSequences() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mSent;
}

void CSimulatedTransport::Run(stSimTimecodeRun inRun)
{
    const int64_t start = ToFrameCount(inRun.mStart, inRun.mRate);
    // A quarter of a frame: 29.97 frames a second for drop frame.
    const double framesPerSecond = inRun.mRate == kSimRate2997Drop ? 30000.0 / 1001.0 : LabelsPerSecond(inRun.mRate);
    // At 25 fps a quarter frame lasts 0.01 s; at 30000/1001 fps it lasts about 8.34 ms.
    const auto quarter = std::chrono::duration<double>(0.25 / framesPerSecond);
    // Deadlines advance from this fixed start, not from each wake-up, so late wake-ups cause no
    // drift.
    auto next = std::chrono::steady_clock::now();
    if (inRun.mFullFrameFirst)
        SendFullFrame(inRun.mStart, inRun.mRate);
    for (uint32_t sequence = 0; inRun.mSequences == 0 || sequence < inRun.mSequences; ++sequence) {
        // Eight quarter frames span two frames. Going backward from 00:00:00:00 at 25 fps,
        // sequence 1 is −2, which wraps to 23:59:59:23.
        const int64_t step = 2 * static_cast<int64_t>(sequence);
        const stSimTimecode time = FromFrameCount(inRun.mBackward ? start - step : start + step, inRun.mRate);
        for (int i = 0; i < 8; ++i) {
            if (inRun.mRealTime) {
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(quarter);
                std::unique_lock<std::mutex> guard(mLock);
                // True only when a stop was requested; a timeout means the quarter frame is due.
                if (mChanged.wait_until(guard, next, [this]() { return mStop; }))
                    break;
            } else {
                std::lock_guard<std::mutex> guard(mLock);
                if (mStop)
                    break;
            }
            mConsole.Send(QuarterFrame(inRun.mBackward ? 7 - i : i, time, inRun.mRate), CSimulatedConsole::kMTCPort);
            // A sequence is recorded only after its eighth piece, so one cut short by a stop is
            // missing from mSent.
            if (i == 7) {
                std::lock_guard<std::mutex> guard(mLock);
                mSent.push_back(time);
            }
        }
        std::lock_guard<std::mutex> guard(mLock);
        // The breaks above leave only the inner loop, so this check ends the run.
        if (mStop)
            break;
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Cleared and notified after the last send so WaitTimecodeDone wakes.
        mRunning = false;
    }
    mChanged.notify_all();
}

} // namespace NKDATest
