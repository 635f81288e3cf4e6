/*
 * Plays the console's metering: the host switches metering on or off and picks metering points,
 * and a background thread sends meter frames at the set rate while metering is on. The handlers,
 * the test's setters and the thread share the levels, points, rate and logs under one lock; the
 * condition variable wakes the thread when metering, rate or quit change. Frames are built by
 * BuildMeterFrame, which a test can also call to make the frame it expects.
 */
#include "SimulatedMeters.h"

#include "MIDIUtils.h"
#include "TestFrames.h"

#include <chrono>

namespace NKDATest {

namespace {

// The console's own table of its metering messages.
enum : uint8_t {
    kMeterPoint = 0x18,
    kMeterControl = 0x19,
    kMeterData1600 = 0x10,
    kMeterData2400 = 0x11,
    kModel1600 = 6,
    kModel2400 = 7
};
// Meters per frame: 74 for the model-6 console, 102 for model 7.
const int kMeters1600 = 74;
const int kMeters2400 = 102;

// XOR of bytes 1 to len-3 against byte len-2.
bool ChecksumOK(const tBytes& inFrame)
{
    // The sum is masked to seven bits before comparing, as a SysEx data byte must be.
    uint8_t sum = 0;
    for (size_t i = 1; i + 2 < inFrame.size(); ++i)
        sum ^= inFrame[i];
    return (sum & 0x7F) == inFrame[inFrame.size() - 2];
}

} // namespace

CSimulatedMeters::CSimulatedMeters(CSimulatedConsole& inConsole)
    : mConsole(inConsole)
    , mOn(false)
    , mQuit(false)
    , mRate(0)
    , mPoints{0, 0, 0}
    , mFramesSent(0)
{
    inConsole.SetHandler(CSimulatedConsole::MiscKey(kMeterControl), [this](CSimulatedConsole&, const tBytes& request) {
        if (request.size() != 9 || !ChecksumOK(request))
            return;
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Every control request is logged, even one that leaves metering as it was.
            mOn = request[6] != 0;
            mControlLog.push_back(mOn);
        }
        // Wakes Run at once instead of after its 100 ms wait.
        mChanged.notify_all();
    });
    inConsole.SetHandler(CSimulatedConsole::MiscKey(kMeterPoint), [this](CSimulatedConsole&, const tBytes& request) {
        if (request.size() != 11 || !ChecksumOK(request))
            return;
        std::lock_guard<std::mutex> guard(mLock);
        // The requested points are logged before the range check, so a test sees refused requests
        // too.
        mPointLog.push_back(tBytes(request.begin() + 6, request.begin() + 9));
        // A console takes only points it has.
        if (request[6] <= 4 && request[7] <= 1 && request[8] <= 2) {
            for (int i = 0; i < 3; ++i)
                mPoints[i] = request[6 + i];
        }
    });
    // Started last, once every field it reads is set.
    mThread = std::thread([this]() { Run(); });
}

CSimulatedMeters::~CSimulatedMeters()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Set under the lock so Run cannot miss it between its check and its wait.
        mQuit = true;
    }
    mChanged.notify_all();
    mThread.join();
}

int CSimulatedMeters::MeterCount() const
{
    return mConsole.GetConfig().mModelCode == kModel2400 ? kMeters2400 : kMeters1600;
}

void CSimulatedMeters::SetRate(unsigned inFramesPerSecond)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mRate = inFramesPerSecond;
    }
    mChanged.notify_all();
}

void CSimulatedMeters::SetLevels(const std::vector<uint8_t>& inLevels)
{
    std::lock_guard<std::mutex> guard(mLock);
    mLevels = inLevels;
}

void CSimulatedMeters::SetLevel(int inMeter, uint8_t inLevel)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (inMeter < 0)
        return;
    // The list grows with zeros as needed: setting meter 5 on an empty list makes it six long.
    if (mLevels.size() <= static_cast<size_t>(inMeter))
        mLevels.resize(static_cast<size_t>(inMeter) + 1, 0);
    mLevels[static_cast<size_t>(inMeter)] = inLevel;
}

void CSimulatedMeters::SetPoints(uint8_t inFullCh, uint8_t inSimpleCh, uint8_t inMaster)
{
    std::lock_guard<std::mutex> guard(mLock);
    mPoints[0] = inFullCh;
    mPoints[1] = inSimpleCh;
    mPoints[2] = inMaster;
}

void CSimulatedMeters::GetPoints(uint8_t outPoints[3]) const
{
    std::lock_guard<std::mutex> guard(mLock);
    for (int i = 0; i < 3; ++i)
        outPoints[i] = mPoints[i];
}

tBytes CSimulatedMeters::BuildMeterFrame(uint8_t inCommand, uint8_t inDevice, const uint8_t inPoints[3],
                                         const std::vector<uint8_t>& inLevels, int inMeterCount)
{
    // Levels are padded with zeros or cut to the model's meter count, so the frame length depends
    // only on the model.
    std::vector<uint8_t> levels(static_cast<size_t>(inMeterCount), 0);
    for (size_t i = 0; i < levels.size() && i < inLevels.size(); ++i)
        levels[i] = inLevels[i];
    tBytes packed(static_cast<size_t>(CMIDIUtils::BytesNeededToPack8BitData(inMeterCount)));
    CMIDIUtils::Convert8BitTo7Bit(levels.data(), packed.data(), inMeterCount);
    tBytes frame =
        Join({0xF0, 0x7D, inDevice, 0x21, 0x01, inCommand, inPoints[0], inPoints[1], inPoints[2]}, packed, {0, 0xF7});
    CSimulatedConsole::SetChecksum(frame);
    return frame;
}

tBytes CSimulatedMeters::BuildFrame() const
{
    // The console config is read before mLock is taken, so the two locks are never held together
    // here.
    const stConsoleConfig config = mConsole.GetConfig();
    const bool big = config.mModelCode == kModel2400;
    std::lock_guard<std::mutex> guard(mLock);
    return BuildMeterFrame(big ? kMeterData2400 : kMeterData1600, config.mDeviceByte, mPoints, mLevels,
                           big ? kMeters2400 : kMeters1600);
}

int CSimulatedMeters::SendFrame()
{
    const int result = mConsole.Send(BuildFrame());
    // Only a send that returns 0 is counted.
    if (result == 0) {
        std::lock_guard<std::mutex> guard(mLock);
        ++mFramesSent;
    }
    return result;
}

bool CSimulatedMeters::IsMeteringOn() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mOn;
}

std::vector<bool> CSimulatedMeters::GetControlLog() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mControlLog;
}

std::vector<tBytes> CSimulatedMeters::GetPointLog() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mPointLog;
}

unsigned long CSimulatedMeters::GetFramesSent() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mFramesSent;
}

void CSimulatedMeters::Run()
{
    std::unique_lock<std::mutex> lock(mLock);
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
    while (!mQuit) {
        if (!mOn || mRate == 0) {
            // While idle the thread polls every 100 ms at most, and the schedule restarts from
            // now, so turning metering on does not release a burst of overdue frames.
            mChanged.wait_for(lock, std::chrono::milliseconds(100));
            next = std::chrono::steady_clock::now();
            continue;
        }
        // 1,000,000 / rate microseconds: 30 frames a second gives 33,333 µs.
        const std::chrono::steady_clock::duration period = std::chrono::microseconds(1000000 / mRate);
        // Returns early only when metering stops, the rate drops to 0 or quit is set; a change to
        // another nonzero rate lets the scheduled frame go out first.
        if (mChanged.wait_until(lock, next, [this]() { return mQuit || !mOn || mRate == 0; }))
            continue;
        // next advances by the period rather than from now, so the average rate holds; if sending
        // falls behind, the next deadline has already passed and frames follow without waiting.
        next += period;
        // The lock is released while sending because SendFrame takes mLock itself and the send may
        // take time.
        lock.unlock();
        SendFrame();
        lock.lock();
    }
}

} // namespace NKDATest
