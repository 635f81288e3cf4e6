#pragma once

#include "EventReceiver.h"
#include "Handle.h"
#include "Parameter.h"
#include "ParmClientIndex.h"

#include <atomic>
#include <cstdint>

// Turns the consoles' meter data into the meter parameters (regular,
// average and peak-hold levels, overload latches) and reports each console's
// meter points. One instance serves every console; the meter-bridge windows
// start it while one of them is shown.
//
// Its working state belongs to the event-queue thread. The GUI thread makes,
// starts, stops and deletes it, sends point changes and asks for peak-hold
// clears, which travel to the event-queue thread as system command 0.
class CMeterReceiver : public CEventReceiver
{
public:
    enum TMeterPointGroup : int {
        kMeterPointGroup_FullCh = 0,
        kMeterPointGroup_SimpleCh = 1,
        kMeterPointGroup_MasterBuss = 2
    };
    enum : int { kMaxNumberOfKX1600s = 10, kNumFrames = 128, kMaxMeters = 102 };
    // Meters per tMixerModel.
    static const int kNumMetersForModel[3];
    // Milliseconds of silence from every console after which all meters clear.
    static const uint32_t kSilenceMs;
    static const uint32_t kInfiniteHold;

    explicit CMeterReceiver(int inQueueID);
    ~CMeterReceiver() override;

    // Subscribes to MIDI, system-command and tick events, then switches
    // metering on at every console; Stop undoes both.
    void Start();
    void Stop();
    bool IsStarted() const { return mStarted.load(); }

    // Sends the console's three points with the group's one replaced. The
    // parameters follow only when the console reports the new points.
    void sendMeterPointChange(TMeterPointGroup inGroup, int inPoint, unsigned inConsoleIndex);

    // Event-queue thread only (or while not started).
    void clearPeakHolds(bool inAllFrames);
    // From any thread: the clear without all frames, carried to the
    // event-queue thread.
    static void RequestClearPeakHolds();

    void EventReceived(const CHandle<CEvent>& inEvent) override;

    // What EventReceived does with one system-exclusive message and one tick,
    // with the time given; for the event-queue thread, and for tests while the
    // receiver is not started.
    void HandleSysEx(uint32_t inDeviceIndex, const uint8_t* inBytes, uint32_t inLength, uint32_t inNowMs);
    void HandleTick(uint32_t inNowMs);

    // The console slots filled at construction.
    unsigned GetNumConsoles() const { return mNumConsoles; }
    int GetInputDevice(unsigned inSlot) const { return mSlots[inSlot].mInputDevice; }

    // Milliseconds on the monotonic clock, as frames and ticks are stamped.
    static uint32_t NowMs();

private:
    // Each meter's ring lies in one row, newest to oldest a short walk, so
    // that the hold window's scan reads memory in order.
    struct stSlot {
        bool mFirstFrame;
        int mInputDevice;
        int mOutputPort;
        uint8_t mDeviceByte;
        int mWritePos;
        uint32_t mTime[kNumFrames];
        float mLin[kMaxMeters][kNumFrames];
        float mDB[kMaxMeters][kNumFrames];
        // The last scan's loudest frame of each meter and its level, carried
        // from frame to frame while the window only moves forward.
        int mBest[kMaxMeters];
        float mLargest[kMaxMeters];
        bool mBestValid;
        uint32_t mBestHoldMs;
        float mAverage[kMaxMeters];
        int mPoints[3];
    };

    bool isMiscMessage(const uint8_t* inBytes, uint32_t inLength, uint8_t inCommand, uint32_t inMinLength,
                       uint32_t inMaxLength) const;
    void processMeterData(const uint8_t* inBytes, uint32_t inLength, int inNumMeters, uint32_t inNowMs);
    void processPoints(const uint8_t* inPoints);
    void regularMeter(int inMeter, uint8_t inLevel, int inWrite, int inPrev);
    void averageMeter(int inMeter, float inLin);
    void peakMeter(int inMeter, int inWindow, bool inRescan);
    void clearMeters();
    void sendMeterControl(unsigned inSlot, bool inOn);
    void sendSysEx(unsigned inSlot, const uint8_t* inBytes, uint32_t inLength);

    const int mQueueID;
    unsigned mNumConsoles;
    stSlot mSlots[kMaxNumberOfKX1600s];
    uint8_t mAcceptedDeviceByte;
    unsigned mMixerIdx;
    uint32_t mPeakHoldMs;
    float mDecayPerFrame;
    float mAveragingCoefficient;
    float mCurrentDB;
    bool mOverload;
    uint32_t mLastMeterDataMs;
    bool mMetersCleared;
    std::atomic<bool> mStarted;

    CHandle<CParameter> mRegular;
    CHandle<CParameter> mPeak;
    CHandle<CParameter> mAverage;
    CHandle<CParameter> mOverloadParm;
    CHandle<CParameter> mDecayRate;
    CHandle<CParameter> mAverageCoefficient;
    CHandle<CParameter> mPeakHoldTime;
    CParmClientIndex mIndex;
};
