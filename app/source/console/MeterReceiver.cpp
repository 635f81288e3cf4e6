/*
 * Turns meter SysEx frames from the connected mixers into the shared meter parameters. The
 * constructor gives each mixer token a slot, up to kMaxNumberOfKX1600s, holding its MIDI in and
 * out ports. Start subscribes to MIDI, system-command and tick events and switches metering on at
 * each mixer; Stop undoes both. Each accepted frame goes to the slots whose input device sent it
 * and is stored in a ring of kNumFrames timed frames. It then feeds three ballistics per meter:
 * regular with decay, average with smoothing, and peak with hold and overload; their settings are
 * reread from parameters on every frame. A tick clears all meters after kSilenceMs without data,
 * and a posted system command clears the peak holds.
 */
#include "MeterReceiver.h"

#include "ConnectionManager.h"
#include "EventFactory.h"
#include "EventManager.h"
#include "KDAParms.h"
#include "KXProtocol.h"
#include "KXUtils.h"
#include "MIDIUtils.h"
#include "MidiManager.h"
#include "MidiProducer.h"
#include "ParmEvent.h"
#include "ParmManager.h"
#include "PortingAssert.h"
#include "PortingTime.h"

#include <cmath>
#include <cstring>

using namespace NKXProtocol;

// Meter count per mixer model, indexed by the model enum used in HandleSysEx.
const int CMeterReceiver::kNumMetersForModel[3] = {0, 74, 102};
// How long without meter data before HandleTick clears every meter.
const uint32_t CMeterReceiver::kSilenceMs = 500;
// Sentinel value in mPeakHoldMs for an infinite hold. A finite hold long enough to saturate to
// this value also behaves as infinite.
const uint32_t CMeterReceiver::kInfiniteHold = 0xFFFFFFFFu;

namespace {

// The ballistics' constants, as single-precision values.
const float kLinearFloor = 0.003f;
// ToDB returns this for any linear level at or below kLinearFloor. Since 1/255 is about 0.0039,
// only level byte 0 gets it.
const float kNoSignal = -100.0f;
// The regular meter never shows less than this. Byte 1 gives about -48.1 dB, and byte 0 is raised
// to -50.
const float kRegularFloor = -50.0f;
const float kDBFactor = 20.0f;
const float kAverageSnap = 0.001f;
// Linear level at or above which a meter counts as overloaded: byte 254 (0.9961) reaches it and
// byte 253 (0.9922) does not.
const float kOverloadLevel = 0.99426f;
const float kLevelScale = 255.0f;
// Divided by a frame interval in ms this gives frames per second: a 33 ms interval gives about
// 30.3.
const float kRateNumerator = 1000.0f;
// The averaging coefficient is scaled by the actual frame rate over this rate, so it takes effect
// as set at 30 frames per second.
const float kReferenceRate = 30.0f;
const double kHoldFactor = 1000.0;

// The three meter-point parameters, in the order the points appear in a meter frame.
const int kPointParms[3] = {kParmID_MeterPointFullChannels, kParmID_MeterPointSimpleChannels, kParmID_MeterPointMaster};
// The highest point of each group.
const int kMaxPoint[3] = {4, 1, 2};

// Some hosts (virtual machines among them) leave the upper halves of the
// vector registers marked in use; the C library's logarithm, an AVX variant,
// then pays a state-transition penalty on every call, doubling the cost of a
// frame. Clearing them first costs about nothing.
inline void ClearUpperVectorState()
{
#if defined(__x86_64__)
    // The CPU check runs once, on first use.
    static const bool sHasAVX = __builtin_cpu_supports("avx");
    if (sHasAVX)
        asm volatile("vzeroupper");
#endif
}

inline float ToDB(float inLinear)
{
    // log10 through the natural logarithm in double: as exact once rounded
    // to float, and many times faster than the C library's log10 and log10f.
    const double kLog10OfE = 0.43429448190325182765;
    // Byte 255 gives exactly 0 dB, because the logarithm of 1.0 is 0.
    return inLinear > kLinearFloor ? kDBFactor * static_cast<float>(std::log(static_cast<double>(inLinear)) * kLog10OfE)
                                   : kNoSignal;
}

// Asserts that the parameter exists. The constructor fetches seven parameters through here, so
// CKDAParms::RegisterAll must have run before a receiver is built.
CHandle<CParameter> Parm(int inID)
{
    CHandle<CParameter> parm = CParmManager::Instance()->GetParmHandle(inID);
    PORTING_ASSERT(parm.GetPointer() != nullptr);
    return parm;
}

} // namespace

CMeterReceiver::CMeterReceiver(int inQueueID)
    : mQueueID(inQueueID)
    , mNumConsoles(0)
    , mAcceptedDeviceByte(kHostDevice)
    , mMixerIdx(0)
    , mPeakHoldMs(3000)
    , mDecayPerFrame(0.0f)
    , mAveragingCoefficient(1.0f)
    , mCurrentDB(kNoSignal)
    , mOverload(false)
    , mLastMeterDataMs(0)
    , mMetersCleared(false)
    , mStarted(false)
    , mRegular(Parm(kParmID_RegularMeter))
    , mPeak(Parm(kParmID_PeakMeter))
    , mAverage(Parm(kParmID_AverageMeter))
    , mOverloadParm(Parm(kParmID_Overload))
    , mDecayRate(Parm(kParmID_MeterDecayRate))
    , mAverageCoefficient(Parm(kParmID_MeterAverageCoefficient))
    , mPeakHoldTime(Parm(kParmID_PeakHoldTime))
    , mIndex(0, CIndex())
{
    // mPoints starts at -1, so the first points a mixer reports always count as a change and are
    // stored and posted.
    for (stSlot& slot : mSlots) {
        slot.mFirstFrame = true;
        slot.mInputDevice = -1;
        slot.mOutputPort = -1;
        slot.mDeviceByte = kHostDevice;
        slot.mWritePos = 0;
        for (int f = 0; f < kNumFrames; ++f) {
            slot.mTime[f] = 0;
            for (int m = 0; m < kMaxMeters; ++m) {
                slot.mLin[m][f] = 0.0f;
                slot.mDB[m][f] = kNoSignal;
            }
        }
        for (float& average : slot.mAverage)
            average = 0.0f;
        for (int m = 0; m < kMaxMeters; ++m) {
            slot.mBest[m] = -1;
            slot.mLargest[m] = 0.0f;
        }
        slot.mBestValid = false;
        slot.mBestHoldMs = 0;
        for (int& point : slot.mPoints)
            point = -1;
    }

    CConnectionManager& connections = CConnectionManager::Instance();
    const std::vector<tToken> tokens = connections.GetMixerTokens();
    for (tToken token : tokens) {
        // Mixer tokens beyond kMaxNumberOfKX1600s get no slot and are never metered.
        if (mNumConsoles >= static_cast<unsigned>(kMaxNumberOfKX1600s))
            break;
        stSlot& slot = mSlots[mNumConsoles++];
        slot.mInputDevice = connections.GetCurrentMidiInPort(token);
        slot.mOutputPort = connections.GetCurrentMidiOutPort(token);
    }
    // Puts every peak, overload and average into its cleared state before the first frame arrives.
    clearPeakHolds(true);
}

CMeterReceiver::~CMeterReceiver()
{
    Stop();
}

uint32_t CMeterReceiver::NowMs()
{
    // Milliseconds wrap after about 49.7 days. Time comparisons here use differences, or compare
    // neighbouring frames, so that they survive the wrap.
    return static_cast<uint32_t>(CPortingTime::MonotonicMicroseconds() / 1000u);
}

void CMeterReceiver::Start()
{
    // The exchange makes a repeated Start do nothing, and lets Stop know whether there is anything
    // to undo.
    if (mStarted.exchange(true))
        return;
    CEventManager& events = CEventManager::Instance();
    events.Subscribe(mQueueID, this, kEventMIDI);
    events.Subscribe(mQueueID, this, kEventSystemCommand);
    events.Subscribe(mQueueID, this, kEventTick);
    for (unsigned slot = 0; slot < mNumConsoles; ++slot)
        sendMeterControl(slot, true);
}

void CMeterReceiver::Stop()
{
    if (!mStarted.exchange(false))
        return;
    // Unsubscribing waits for a delivery in progress: afterwards no frame is
    // being processed.
    // The queue's own list, since a stopped queue is no longer the manager's.
    UnsubscribeAll();
    for (unsigned slot = 0; slot < mNumConsoles; ++slot)
        sendMeterControl(slot, false);
}

void CMeterReceiver::sendMeterControl(unsigned inSlot, bool inOn)
{
    // Byte 6 switches metering on (1) or off (0); the byte before the end marker holds the
    // checksum.
    uint8_t frame[kMeterControlLength] = {
        kSysExStart,   kManufacturer,    mSlots[inSlot].mDeviceByte,         kGroupStorage,
        kSubGroupMisc, kCmdMeterControl, static_cast<uint8_t>(inOn ? 1 : 0), 0,
        kSysExEnd};
    // The checksum is the XOR of every byte between the start marker and the checksum byte itself.
    frame[kMeterControlLength - 2] = NKXUtils::XORChecksum(frame + 1, kMeterControlLength - 3);
    sendSysEx(inSlot, frame, kMeterControlLength);
}

void CMeterReceiver::sendMeterPointChange(TMeterPointGroup inGroup, int inPoint, unsigned inConsoleIndex)
{
    // Console indices without a slot, and groups outside the enum range, are ignored.
    if (inConsoleIndex >= mNumConsoles || inGroup < kMeterPointGroup_FullCh || inGroup > kMeterPointGroup_MasterBuss)
        return;
    uint8_t points[3];
    for (int group = 0; group < 3; ++group) {
        const tDisc value = Parm(kPointParms[group])->Get<tDisc>(CIndex(static_cast<uint16_t>(inConsoleIndex)));
        // The other two groups keep their current parameter values. Each point is masked to 7 bits
        // because SysEx data bytes must stay below 0x80.
        points[group] = static_cast<uint8_t>((group == inGroup ? inPoint : value) & 0x7F);
    }
    uint8_t frame[kMeterPointLength] = {kSysExStart,
                                        kManufacturer,
                                        mSlots[inConsoleIndex].mDeviceByte,
                                        kGroupStorage,
                                        kSubGroupMisc,
                                        kCmdMeterPoint,
                                        points[0],
                                        points[1],
                                        points[2],
                                        0,
                                        kSysExEnd};
    frame[kMeterPointLength - 2] = NKXUtils::XORChecksum(frame + 1, kMeterPointLength - 3);
    sendSysEx(inConsoleIndex, frame, kMeterPointLength);
}

void CMeterReceiver::sendSysEx(unsigned inSlot, const uint8_t* inBytes, uint32_t inLength)
{
    // Looked up at each send: a port that has gone since construction has no
    // producer any more, and then there is nothing to send to.
    CMidiProducer* producer = CMidiManager::Instance()->GetProducer(mSlots[inSlot].mOutputPort);
    if (producer == nullptr)
        return;
    try {
        // A send that throws is dropped; metering carries on.
        producer->SpraySystemExclusive(inBytes, inLength);
    } catch (...) {
    }
}

void CMeterReceiver::RequestClearPeakHolds()
{
    const tSystemCommand command = kSystemCommandClearPeakHolds;
    // Posted rather than done directly, so the clear runs inside EventReceived, in order with
    // frame processing, and not in the caller.
    CEventManager::Instance().PostEvent(CEventFactory::MakeEvent(
        kEventSystemCommand, 0, CEventData(kEventFieldSystemCommand, sizeof(command), &command)));
}

bool CMeterReceiver::isMiscMessage(const uint8_t* inBytes, uint32_t inLength, uint8_t inCommand, uint32_t inMinLength,
                                   uint32_t inMaxLength) const
{
    // Only frames addressed with mAcceptedDeviceByte are accepted, whichever slot they belong to.
    return NKXUtils::IsMiscMessage(inBytes, inLength, mAcceptedDeviceByte, inCommand, inMinLength, inMaxLength);
}

void CMeterReceiver::EventReceived(const CHandle<CEvent>& inEvent)
{
    switch (inEvent->GetType()) {
    case kEventMIDI: {
        int32_t kind = -1;
        const bool hasKind = inEvent->FindData(kEventFieldMIDIEventType, kind) == 0;
        PORTING_ASSERT(hasKind);
        if (kind != kMIDIEvent_SystemExclusive)
            return;
        tMIDISysExData record;
        const unsigned char* bytes = nullptr;
        uint32_t length = 0;
        const bool hasData = inEvent->FindData(kEventFieldMIDIData, record) == 0 &&
                             inEvent->FindBytes(kEventFieldSysExData, bytes, &length) == 0;
        PORTING_ASSERT(hasData);
        // The smaller of the recorded length and the bytes actually held is used, so nothing past
        // the event's data is read.
        if (record.mLength < length)
            length = record.mLength;
        HandleSysEx(record.mDeviceIndex, bytes, length, NowMs());
        break;
    }
    case kEventTick: {
        uint64_t timeUs = 0;
        const bool hasTime = inEvent->FindData(kEventFieldTickTime, timeUs) == 0;
        PORTING_ASSERT(hasTime);
        // Tick time comes in microseconds and is truncated to 32-bit milliseconds, the same unit
        // that NowMs uses.
        HandleTick(static_cast<uint32_t>(timeUs / 1000u));
        break;
    }
    case kEventSystemCommand: {
        tSystemCommand command = -1;
        const bool hasCommand = inEvent->FindData(kEventFieldSystemCommand, command) == 0;
        PORTING_ASSERT(hasCommand);
        if (command == kSystemCommandClearPeakHolds)
            clearPeakHolds(false);
        break;
    }
    default:
        break;
    }
}

void CMeterReceiver::HandleSysEx(uint32_t inDeviceIndex, const uint8_t* inBytes, uint32_t inLength, uint32_t inNowMs)
{
    if (inBytes == nullptr || inLength < 2 || inBytes[0] != kSysExStart || inBytes[inLength - 1] != kSysExEnd)
        return;
    int numMeters = 0;
    // Each model's meter frame must match its length exactly; any other SysEx is ignored.
    if (isMiscMessage(inBytes, inLength, kCmdMeterDataKX1600, kMeterDataKX1600Length, kMeterDataKX1600Length))
        numMeters = kNumMetersForModel[kMixerModel_KX1600];
    else if (isMiscMessage(inBytes, inLength, kCmdMeterDataKX2400, kMeterDataKX2400Length, kMeterDataKX2400Length))
        numMeters = kNumMetersForModel[kMixerModel_KX2400];
    else
        return;
    // Any accepted frame, from whichever mixer, resets the silence timer.
    mLastMeterDataMs = inNowMs;
    mMetersCleared = false;
    for (unsigned slot = 0; slot < mNumConsoles; ++slot) {
        if (mSlots[slot].mInputDevice >= 0 && static_cast<uint32_t>(mSlots[slot].mInputDevice) == inDeviceIndex) {
            // mMixerIdx tells every helper below which slot it works on. If two slots share an
            // input device, the frame is processed once into each of them.
            mMixerIdx = slot;
            processMeterData(inBytes, inLength, numMeters, inNowMs);
        }
    }
}

void CMeterReceiver::HandleTick(uint32_t inNowMs)
{
    // The signed difference survives the wrap: last data at 4294967000 and now at 200 give 496,
    // which is not yet silence.
    if (!mMetersCleared && static_cast<int32_t>(inNowMs - mLastMeterDataMs) > static_cast<int32_t>(kSilenceMs)) {
        clearMeters();
        mMetersCleared = true;
    }
}

void CMeterReceiver::processPoints(const uint8_t* inPoints)
{
    stSlot& slot = mSlots[mMixerIdx];
    // Points out of their ranges are refused whole: neither stored nor announced.
    for (int group = 0; group < 3; ++group) {
        // kMaxPoint[group] is the highest point allowed in each group.
        if (inPoints[group] > kMaxPoint[group])
            return;
    }
    // Unchanged points post nothing, so each point parameter is announced only when it changes.
    if (inPoints[0] == slot.mPoints[0] && inPoints[1] == slot.mPoints[1] && inPoints[2] == slot.mPoints[2])
        return;
    const CIndex index(static_cast<uint16_t>(mMixerIdx));
    for (int group = 0; group < 3; ++group) {
        slot.mPoints[group] = inPoints[group];
        const CParmVal value(static_cast<tDisc>(inPoints[group]));
        // The parameter is set first, then the change is posted to listeners.
        Parm(kPointParms[group])->Set(index, value);
        CParmEvent::Post(kPointParms[group], index, value);
    }
}

void CMeterReceiver::processMeterData(const uint8_t* inBytes, uint32_t inLength, int inNumMeters, uint32_t inNowMs)
{
    stSlot& slot = mSlots[mMixerIdx];
    const int w = slot.mWritePos;
    // The ring frame's timestamp is written before anything else, because the rate and hold
    // calculations below read it.
    slot.mTime[w] = inNowMs;

    processPoints(inBytes + kMeterDataPointsIndex);

    // The buffer is larger than kMaxMeters and zero-filled; meters past the unpacked count are
    // forced to 0 so short data reads as silence.
    uint8_t levels[kMaxMeters + 8] = {};
    const int unpacked = CMIDIUtils::Convert7BitTo8Bit(inBytes + kMeterDataLevelsIndex, levels,
                                                       static_cast<int>(inLength - kMeterDataOverhead),
                                                       static_cast<int>(sizeof(levels)));
    for (int m = 0; m < inNumMeters; ++m) {
        if (m >= unpacked)
            levels[m] = 0;
        slot.mLin[m][w] = static_cast<float>(levels[m]) / kLevelScale;
    }

    // The first frame has no earlier frame to measure an interval from, so it is only stored, not
    // shown.
    if (!slot.mFirstFrame) {
        const int prev = (w - 1) & (kNumFrames - 1);
        const uint32_t dt = slot.mTime[w] - slot.mTime[prev];
        // With a 33 ms interval the rate is about 30.3. A decay rate of 90 dB/s then allows about
        // 2.97 dB of fall per frame, and a coefficient of 16 becomes about 16.16.
        const float rate = kRateNumerator / static_cast<float>(dt);
        const CIndex single(0);
        mDecayPerFrame = static_cast<float>(mDecayRate->Get<tDisc>(single)) / rate;
        mAveragingCoefficient = static_cast<float>(mAverageCoefficient->Get<tDisc>(single)) * (rate / kReferenceRate);
        const tCont hold = mPeakHoldTime->Get<tCont>(single);
        // The parameter's maximum stands for an infinite hold.
        if (hold == mPeakHoldTime->GetMax<tCont>(single)) {
            mPeakHoldMs = kInfiniteHold;
        } else {
            const double ms = hold * kHoldFactor;
            // Milliseconds are saturated to the 32-bit range, so a huge hold turns into
            // kInfiniteHold.
            mPeakHoldMs = ms <= 0.0 ? 0u : ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
        }
        // The hold window, the same for every meter: the newest frames up to
        // the first one older than the hold time.
        int window = 0;
        if (mPeakHoldMs != kInfiniteHold) {
            // Hold 3000 ms at time 10000 gives a threshold of 7000. With a hold of 0 the window
            // still takes in the newest frame, whose time equals the threshold.
            const uint32_t threshold = slot.mTime[w] - mPeakHoldMs;
            while (window < kNumFrames && !(slot.mTime[(w - window) & (kNumFrames - 1)] < threshold))
                ++window;
        }
        // The last frame's loudest frames still count unless the window may
        // have grown (another hold time, time running back) or the ring was
        // cleared since.
        const bool rescan = !slot.mBestValid || slot.mBestHoldMs != mPeakHoldMs || slot.mTime[w] < slot.mTime[prev];
        // An infinite hold never keeps a loudest frame, so the next finite hold starts with a
        // rescan.
        slot.mBestValid = mPeakHoldMs != kInfiniteHold;
        slot.mBestHoldMs = mPeakHoldMs;
        for (int m = 0; m < inNumMeters; ++m) {
            // mIndex is shared by the three ballistics helpers and names this console and meter.
            mIndex = CParmClientIndex(0, CIndex(static_cast<uint16_t>(mMixerIdx), static_cast<uint16_t>(m)));
            regularMeter(m, levels[m], w, prev);
            averageMeter(m, slot.mLin[m][w]);
            peakMeter(m, window, rescan);
        }
    }
    // The ring index wraps with a mask, which only works while kNumFrames is a power of two.
    slot.mFirstFrame = false;
    slot.mWritePos = (w + 1) & (kNumFrames - 1);
}

void CMeterReceiver::regularMeter(int inMeter, uint8_t inLevel, int inWrite, int inPrev)
{
    // The dB of each level byte, computed once as the formula gives it.
    static const struct stTable {
        float mDB[256];
        stTable()
        {
            for (int i = 0; i < 256; ++i)
                mDB[i] = ToDB(static_cast<float>(i) / kLevelScale);
        }
    } sTable;
    stSlot& slot = mSlots[mMixerIdx];
    // If the level drops faster than the decay allows, the shown value falls by exactly
    // mDecayPerFrame. With a previous -10 dB, a new byte 0 and 2.97 dB per frame, it shows -12.97.
    float dB = sTable.mDB[inLevel];
    const float prev = slot.mDB[inMeter][inPrev];
    if (prev - dB > mDecayPerFrame)
        dB = prev - mDecayPerFrame;
    if (dB < kRegularFloor)
        dB = kRegularFloor;
    else if (dB > 0.0f)
        dB = 0.0f;
    slot.mDB[inMeter][inWrite] = dB;
    // Kept for peakMeter, which takes it as the new peak when the hold is infinite.
    mCurrentDB = dB;
    mRegular->Set(mIndex, CParmVal(static_cast<tCont>(dB)));
}

void CMeterReceiver::averageMeter(int inMeter, float inLin)
{
    // An exponential average: each frame closes 1/coefficient of the gap. From 0 towards a level
    // of 1.0 with a coefficient of 16, it reaches 0.0625.
    float& average = mSlots[mMixerIdx].mAverage[inMeter];
    const float d = inLin - average;
    // Snapping within kAverageSnap lets the average settle exactly instead of approaching its
    // target forever.
    if (d > -kAverageSnap && d < kAverageSnap)
        average = inLin;
    else
        average = average + d / mAveragingCoefficient;
    ClearUpperVectorState();
    float dB = ToDB(average);
    if (dB < kNoSignal)
        dB = kNoSignal;
    else if (dB > 0.0f)
        dB = 0.0f;
    mAverage->Set(mIndex, CParmVal(static_cast<tCont>(dB)));
}

void CMeterReceiver::peakMeter(int inMeter, int inWindow, bool inRescan)
{
    stSlot& slot = mSlots[mMixerIdx];
    // mWritePos has not yet moved on, so it still names the frame just written.
    const int w = slot.mWritePos;
    const float* lin = slot.mLin[inMeter];
    mOverload = false;
    // With an infinite hold the peak only rises, and overload is only ever set here; both come
    // back down only when the peak holds are cleared.
    if (mPeakHoldMs == kInfiniteHold) {
        const tCont peak = mPeak->Get<tCont>(mIndex);
        if (static_cast<tCont>(mCurrentDB) > peak)
            mPeak->Set(mIndex, CParmVal(static_cast<tCont>(mCurrentDB)));
        if (lin[w] >= kOverloadLevel) {
            mOverload = true;
            mOverloadParm->Set(mIndex, CParmVal(true));
        }
        return;
    }
    // Newest first; among equal levels the newest wins, and the scan ends at
    // the first overload. Without a rescan only the new frame can take the
    // place of the last frame's loudest, unless that one has left the window.
    float largest = 0.0f;
    int best = -1;
    const int kept = slot.mBest[inMeter];
    // The kept frame is reused only when no rescan is needed, it is not the frame being
    // overwritten, and it is still inside the window. A value of -1 means it held no signal.
    if (!inRescan && kept != w && (kept < 0 || ((w - kept) & (kNumFrames - 1)) < inWindow)) {
        largest = slot.mLargest[inMeter];
        best = kept;
        // The new frame wins ties, so among equal levels the newest is held.
        if (inWindow > 0 && lin[w] > 0.0f && (lin[w] >= largest || lin[w] >= kOverloadLevel)) {
            largest = lin[w];
            best = w;
        }
        mOverload = best >= 0 && largest >= kOverloadLevel;
    } else {
        for (int i = 0; i < inWindow; ++i) {
            const int s = (w - i) & (kNumFrames - 1);
            // The strict comparison while scanning newest first keeps the newest of equal levels.
            if (lin[s] > largest) {
                largest = lin[s];
                best = s;
                if (largest >= kOverloadLevel) {
                    mOverload = true;
                    break;
                }
            }
        }
    }
    slot.mBest[inMeter] = best;
    slot.mLargest[inMeter] = largest;
    // The peak shows the regular meter's dB for the loudest frame, with decay already applied, not
    // the raw level.
    const float peak = best >= 0 ? slot.mDB[inMeter][best] : kNoSignal;
    mPeak->Set(mIndex, CParmVal(static_cast<tCont>(peak)));
    mOverloadParm->Set(mIndex, CParmVal(mOverload));
}

void CMeterReceiver::clearMeters()
{
    const CParmVal none(static_cast<tCont>(kMeterDef));
    // Every console and meter index is reset, not only the slots that are in use.
    for (uint16_t k = 0; k < kMaxNumberOfKX1600s; ++k) {
        for (uint16_t m = 0; m < kMaxMeters; ++m) {
            const CIndex index(k, m);
            mRegular->Set(index, none);
            mAverage->Set(index, none);
        }
    }
    clearPeakHolds(true);
}

void CMeterReceiver::clearPeakHolds(bool inAllFrames)
{
    const CParmVal none(static_cast<tCont>(kMeterDef));
    const CParmVal noOverload(false);
    for (uint16_t k = 0; k < kMaxNumberOfKX1600s; ++k) {
        for (uint16_t m = 0; m < kMaxMeters; ++m) {
            const CIndex index(k, m);
            mPeak->Set(index, none);
            mOverloadParm->Set(index, noOverload);
        }
    }
    for (stSlot& slot : mSlots) {
        for (int f = 0; f < kNumFrames; ++f) {
            // Without inAllFrames, the frame at mWritePos and the averages are kept. mBestValid is
            // cleared either way, which forces the next frame to rescan.
            if (!inAllFrames && f == slot.mWritePos)
                continue;
            for (int m = 0; m < kMaxMeters; ++m) {
                slot.mLin[m][f] = 0.0f;
                slot.mDB[m][f] = kNoSignal;
            }
        }
        slot.mBestValid = false;
        if (inAllFrames) {
            for (float& average : slot.mAverage)
                average = 0.0f;
        }
    }
}
