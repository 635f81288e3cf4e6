// The meter receiver: frame tests, ballistics, peaks, clearing and the
// metering switches, against simulated consoles.
#include "MeterReceiver.h"
#include "ConsoleSimulatorHost.h"
#include "KDAParms.h"
#include "ParmEvent.h"
#include "ParmManager.h"
#include "SimulatedMeters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

using namespace NKDATest;

namespace {

// The parameter-change events of ids 17 to 19 that reach the queue.
class CPointEvents : public CEventReceiver
{
public:
    // Subscribes on construction and unsubscribes on destruction, so the queue must outlive this
    // object.
    explicit CPointEvents(CBlockingEventQueue& inQueue) : mQueue(inQueue) { mQueue.Subscribe(this, kEventParmChanged); }
    ~CPointEvents() override { mQueue.Unsubscribe(this, kEventParmChanged); }

    // Runs on the queue's thread and records only events whose id lies in the meter-point range.
    // An event whose id cannot be read is skipped.
    void EventReceived(const CHandle<CEvent>& inEvent) override
    {
        int id = 0;
        CIndex index;
        CParmVal value;
        if (CParmEvent::GetParmID(*inEvent, id) != 0 || id < kParmID_MeterPointFullChannels ||
            id > kParmID_MeterPointMaster)
            return;
        CParmEvent::GetIndex(*inEvent, index);
        CParmEvent::GetParmVal(*inEvent, value);
        std::lock_guard<std::mutex> guard(mLock);
        // Index 0 of the event's CIndex is the console slot. The lock is needed because Take runs
        // on the test thread.
        mSeen.push_back({id, index.GetIndex(0), value.Get<tDisc>()});
    }

    struct stSeen {
        int mID;
        int mConsole;
        int mValue;
    };
    // Swapping under the lock hands each recorded event out once and leaves the list empty for the
    // next phase.
    std::vector<stSeen> Take()
    {
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<stSeen> seen;
        seen.swap(mSeen);
        return seen;
    }

private:
    CBlockingEventQueue& mQueue;
    std::mutex mLock;
    std::vector<stSeen> mSeen;
};

// Continuous meter value of one meter of one console, read from the shared parameter manager.
double Get(int inID, int inConsole, int inMeter)
{
    return CParmManager::Instance()->GetParmHandle(inID)->Get<tCont>(
        CIndex(static_cast<uint16_t>(inConsole), static_cast<uint16_t>(inMeter)));
}

bool Overload(int inConsole, int inMeter)
{
    return CParmManager::Instance()
        ->GetParmHandle(kParmID_Overload)
        ->Get<bool>(CIndex(static_cast<uint16_t>(inConsole), static_cast<uint16_t>(inMeter)));
}

// Meter points are indexed by console alone.
int Point(int inID, int inConsole)
{
    return CParmManager::Instance()->GetParmHandle(inID)->Get<tDisc>(CIndex(static_cast<uint16_t>(inConsole)));
}

// Global settings such as decay rate and hold time live at index 0.
void SetSingle(int inID, const CParmVal& inValue)
{
    CParmManager::Instance()->GetParmHandle(inID)->Set(CIndex(0), inValue);
}

// Two consoles, a KX-1600 (slot 0) and a KX-2400 (slot 1), found by the host.
class MeterReceiverTest : public ::testing::Test
{
protected:
    // The parameter manager is a singleton shared by all tests, so each test begins by restoring
    // decay 90 dB/s, average coefficient 16 and a 3 s hold.
    void SetUp() override
    {
        CKDAParms::RegisterAll();
        SetSingle(kParmID_MeterDecayRate, CParmVal(static_cast<tDisc>(90)));
        SetSingle(kParmID_MeterAverageCoefficient, CParmVal(static_cast<tDisc>(16)));
        SetSingle(kParmID_PeakHoldTime, CParmVal(3.0));
        // Slots 0 to 9 are reset: points to 0, and every meter to kMeterDef with no overload.
        for (uint16_t k = 0; k < 10; ++k) {
            for (int id = kParmID_MeterPointFullChannels; id <= kParmID_MeterPointMaster; ++id)
                CParmManager::Instance()->GetParmHandle(id)->Set(CIndex(k), CParmVal(static_cast<tDisc>(0)));
            // The meters as a fresh program has them: an earlier test's levels
            // stay unless its receiver happened to see 500 ms of silence.
            for (uint16_t m = 0; m < CKDAParms::kNumMeters; ++m) {
                const CIndex index(k, m);
                for (int id : {kParmID_RegularMeter, kParmID_PeakMeter, kParmID_AverageMeter})
                    CParmManager::Instance()->GetParmHandle(id)->Set(index, CParmVal(static_cast<tCont>(kMeterDef)));
                CParmManager::Instance()->GetParmHandle(kParmID_Overload)->Set(index, CParmVal(false));
            }
        }
        stConsoleConfig small;
        // Model code 6 is the small console and 7 the big one. The receiver tells them apart by
        // the frame's command byte and length.
        small.mModelCode = 6;
        stConsoleConfig big;
        big.mModelCode = 7;
        big.mUserName = "Monitors";
        mSmall = &mHost.AddConsole(small).AddService<CSimulatedMeters>();
        mBig = &mHost.AddConsole(big).AddService<CSimulatedMeters>();
        mHost.Start();
        ASSERT_TRUE(mHost.Search());
        // NumOfKX1600 counts both consoles here, the model-7 one included.
        ASSERT_EQ(mHost.Connections().NumOfKX1600(), 2);
        // The receiver is built after the search, and it must see both consoles in slot order.
        mReceiver.reset(new CMeterReceiver(kKDAEventQueueID));
        ASSERT_EQ(mReceiver->GetNumConsoles(), 2u);
    }

    void TearDown() override
    {
        mReceiver.reset();
        mHost.Stop();
    }

    // A frame of slot 0 (KX-1600) or 1 (KX-2400), fed straight to the
    // receiver at the time given.
    void Feed(int inSlot, uint32_t inTimeMs, const std::vector<uint8_t>& inLevels, const uint8_t* inPoints = nullptr)
    {
        // Without explicit points, a frame reports all points as 0.
        static const uint8_t kZero[3] = {0, 0, 0};
        // Slot 0 gets command 0x10 with 74 levels, and slot 1 gets command 0x11 with 102. Only
        // that many bytes of inLevels go into the frame.
        const tBytes frame =
            inSlot == 0 ? CSimulatedMeters::BuildMeterFrame(0x10, 0x7F, inPoints ? inPoints : kZero, inLevels, 74)
                        : CSimulatedMeters::BuildMeterFrame(0x11, 0x7F, inPoints ? inPoints : kZero, inLevels, 102);
        FeedBytes(inSlot, inTimeMs, frame);
    }
    void FeedBytes(int inSlot, uint32_t inTimeMs, const tBytes& inFrame)
    {
        // Calls HandleSysEx directly with the slot's input device and a timestamp chosen by the
        // test, so timing is exact and no MIDI traffic is involved.
        mReceiver->HandleSysEx(static_cast<uint32_t>(mReceiver->GetInputDevice(static_cast<unsigned>(inSlot))),
                               inFrame.data(), static_cast<uint32_t>(inFrame.size()), inTimeMs);
    }

    CConsoleSimulatorHost mHost;
    CSimulatedMeters* mSmall = nullptr;
    CSimulatedMeters* mBig = nullptr;
    std::unique_ptr<CMeterReceiver> mReceiver;
};

// Times well away from 0, so that no hold window reaches below it.
const uint32_t kT0 = 1000000;

TEST_F(MeterReceiverTest, OnlyWholeValidFramesOfEitherModelAreTaken)
{
    const uint8_t points[3] = {3, 1, 2};
    // 102 levels serve both models, because the small frame takes only 74 of them.
    const std::vector<uint8_t> levels(102, 100);
    const tBytes small = CSimulatedMeters::BuildMeterFrame(0x10, 0x7F, points, levels, 74);
    const tBytes big = CSimulatedMeters::BuildMeterFrame(0x11, 0x7F, points, levels, 102);
    ASSERT_EQ(small.size(), 96u);
    ASSERT_EQ(big.size(), 128u);

    // Correct length for the small model but the big model's command, so the length and command
    // disagree.
    tBytes otherCommand = small; // 96 bytes that say KX-2400
    otherCommand[5] = 0x11;
    CSimulatedConsole::SetChecksum(otherCommand);
    tBytes tooLong = small; // 97 bytes of KX-1600 data
    tooLong.insert(tooLong.begin() + 20, 0x00);
    CSimulatedConsole::SetChecksum(tooLong);
    tBytes topBit = small; // the checksum byte with bit 7 set
    // No SetChecksum follows, so the checksum is correct except for bit 7.
    topBit[94] |= 0x80;
    tBytes badSum = small;
    badSum[94] ^= 0x01;
    tBytes otherDevice = small;
    otherDevice[2] = 0x10;
    CSimulatedConsole::SetChecksum(otherDevice);
    tBytes noEnd = small;
    // Replaces the closing F7.
    noEnd[95] = 0x00;
    tBytes otherGroup = small;
    otherGroup[3] = 0x20;
    CSimulatedConsole::SetChecksum(otherGroup);

    const struct {
        const char* mName;
        int mSlot;
        tBytes mFrame;
        bool mTaken;
    } cases[] = {
        {"KX-1600 data", 0, small, true},
        {"KX-2400 data", 1, big, true},
        {"96 bytes with command 11", 0, otherCommand, false},
        {"97 bytes with command 10", 0, tooLong, false},
        {"checksum with bit 7 set", 0, topBit, false},
        {"wrong checksum", 0, badSum, false},
        {"other device byte", 0, otherDevice, false},
        {"no F7", 0, noEnd, false},
        {"other group", 0, otherGroup, false},
    };
    for (const auto& c : cases) {
        // The point is set back to 0 before each case, so a point of 3 can only come from this
        // case's frame.
        for (uint16_t k = 0; k < 2; ++k)
            CParmManager::Instance()
                ->GetParmHandle(kParmID_MeterPointFullChannels)
                ->Set(CIndex(k), CParmVal(static_cast<tDisc>(0)));
        // A fresh receiver treats every case as its first frame, and a first frame sets the
        // points.
        mReceiver.reset(new CMeterReceiver(kKDAEventQueueID));
        FeedBytes(c.mSlot, kT0, c.mFrame);
        // A frame counts as taken exactly when the full-channel point became 3.
        EXPECT_EQ(Point(kParmID_MeterPointFullChannels, c.mSlot) == 3, c.mTaken) << c.mName;
    }
}

TEST_F(MeterReceiverTest, FirstFramePostsPointsOnlyAndUnchangedPointsPostNothing)
{
    CPointEvents events(mHost.GetQueue());
    const uint8_t points[3] = {4, 1, 2};
    const std::vector<uint8_t> loud(102, 255);

    Feed(1, kT0, loud, points);
    // Point changes arrive as events on the queue, so the queue must be drained before Take.
    ASSERT_TRUE(mHost.DrainQueue());
    const std::vector<CPointEvents::stSeen> first = events.Take();
    ASSERT_EQ(first.size(), 3u);
    const int expected[3] = {4, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first[i].mID, kParmID_MeterPointFullChannels + i);
        EXPECT_EQ(first[i].mConsole, 1);
        EXPECT_EQ(first[i].mValue, expected[i]);
        EXPECT_EQ(Point(kParmID_MeterPointFullChannels + i, 1), expected[i]);
    }
    // The first frame posts only points: its loud levels do not reach the meters.
    EXPECT_EQ(Get(kParmID_RegularMeter, 1, 0), kMeterDef);
    EXPECT_EQ(Get(kParmID_AverageMeter, 1, 0), kMeterDef);

    Feed(1, kT0 + 40, loud, points);
    ASSERT_TRUE(mHost.DrainQueue());
    // The points are unchanged, so no event. The levels now count: byte 255 is 0.0 dB on every
    // meter of the big console.
    EXPECT_TRUE(events.Take().empty());
    EXPECT_EQ(Get(kParmID_RegularMeter, 1, 0), 0.0);
    EXPECT_EQ(Get(kParmID_RegularMeter, 1, 101), 0.0);
    EXPECT_EQ(Get(kParmID_RegularMeter, 0, 0), kMeterDef); // the other console is untouched

    // One point changed: all three are announced again.
    const uint8_t changed[3] = {4, 0, 2};
    Feed(1, kT0 + 80, loud, changed);
    ASSERT_TRUE(mHost.DrainQueue());
    const std::vector<CPointEvents::stSeen> again = events.Take();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[1].mValue, 0);
}

TEST_F(MeterReceiverTest, PointsOutOfRangeAreRefusedWhileTheLevelsCount)
{
    CPointEvents events(mHost.GetQueue());
    const uint8_t good[3] = {2, 1, 1};
    // The good frames here and in the first point test show the limits that are accepted: full 4,
    // simple 1, master 2. Each bad set exceeds one of them, and the last exceeds all three.
    const uint8_t bad[][3] = {{5, 1, 1}, {2, 2, 1}, {2, 1, 3}, {0x7F, 0x7F, 0x7F}};
    std::vector<uint8_t> levels(74, 255);
    // Two good frames: the first posts the points, and the second makes the levels count.
    Feed(0, kT0, levels, good);
    Feed(0, kT0 + 40, levels, good);
    uint32_t t = kT0 + 40;
    for (const auto& points : bad) {
        t += 40;
        // Meter 7 alternates between 255 and 128, so each refused frame must still move the level.
        levels[7] = static_cast<uint8_t>(levels[7] == 255 ? 128 : 255);
        Feed(0, t, levels, points);
        EXPECT_EQ(Point(kParmID_MeterPointFullChannels, 0), 2);
        EXPECT_EQ(Point(kParmID_MeterPointSimpleChannels, 0), 1);
        EXPECT_EQ(Point(kParmID_MeterPointMaster, 0), 1);
        // Byte 128 is about -5.99 dB, but in 40 ms the meter may fall only 3.6 dB from 0.0, so it
        // reads -3.6.
        EXPECT_NEAR(Get(kParmID_RegularMeter, 0, 7), levels[7] == 255 ? 0.0 : -3.6, 1e-4);
    }
    ASSERT_TRUE(mHost.DrainQueue());
    EXPECT_EQ(events.Take().size(), 3u); // the good frame's only
}

TEST_F(MeterReceiverTest, RegularMeterFallsByTheDecayPerFrameAndRestsAtFloor)
{
    // 90 dB/s, frames 40 ms apart: 3.6 dB per frame.
    std::vector<uint8_t> levels(74, 255);
    Feed(0, kT0, levels);
    Feed(0, kT0 + 40, levels);
    EXPECT_EQ(Get(kParmID_RegularMeter, 0, 3), 0.0);
    std::fill(levels.begin(), levels.end(), 0);
    double expected = 0.0;
    // From 0.0, the meter loses 3.6 dB per frame for 13 frames, reaching -46.8. The 14th frame, at
    // frame 15, would give -50.4 and is held at the floor of -50.
    for (int frame = 2; frame < 20; ++frame) {
        Feed(0, kT0 + 40u * static_cast<uint32_t>(frame), levels);
        expected = std::max(expected - 3.6, -50.0);
        ASSERT_NEAR(Get(kParmID_RegularMeter, 0, 3), expected, 1e-3) << frame;
    }
    EXPECT_EQ(Get(kParmID_RegularMeter, 0, 3), -50.0);
    // The average reaches no signal once its linear level is 0.003 or less.
    EXPECT_GT(Get(kParmID_AverageMeter, 0, 3), kMeterDef);
    for (int frame = 20; frame < 120; ++frame)
        Feed(0, kT0 + 40u * static_cast<uint32_t>(frame), levels);
    EXPECT_EQ(Get(kParmID_RegularMeter, 0, 3), -50.0);
    EXPECT_EQ(Get(kParmID_AverageMeter, 0, 3), kMeterDef);

    // A rise is taken at once; a level byte of 1 is about -48.13 dB.
    levels[3] = 1;
    Feed(0, kT0 + 40 * 120, levels);
    EXPECT_NEAR(Get(kParmID_RegularMeter, 0, 3), -48.13, 0.01);
}

TEST_F(MeterReceiverTest, FramesInTheSameMillisecondDoNotFall)
{
    std::vector<uint8_t> levels(74, 255);
    Feed(0, kT0, levels);
    Feed(0, kT0 + 40, levels);
    const double average = Get(kParmID_AverageMeter, 0, 0);
    std::fill(levels.begin(), levels.end(), 0);
    // A frame with the previous timestamp has zero elapsed time. The regular meter does not fall,
    // and the average does not change.
    Feed(0, kT0 + 40, levels);
    EXPECT_EQ(Get(kParmID_RegularMeter, 0, 0), 0.0);
    EXPECT_EQ(Get(kParmID_AverageMeter, 0, 0), average);
}

TEST_F(MeterReceiverTest, OverloadFromLevelByte254)
{
    const struct {
        uint8_t mLevel;
        bool mOverload;
    } cases[] = {{253, false}, {254, true}, {255, true}, {0, false}};
    uint32_t t = kT0;
    // This first frame only posts points, so the level frames below are the ones that count.
    Feed(1, t, std::vector<uint8_t>(102, 0));
    for (const auto& c : cases) {
        // With no hold, the 254 or 255 from the previous case cannot keep the overload set.
        SetSingle(kParmID_PeakHoldTime, CParmVal(0.0)); // only the newest frame counts
        t += 40;
        std::vector<uint8_t> levels(102, 0);
        levels[50] = c.mLevel;
        Feed(1, t, levels);
        EXPECT_EQ(Overload(1, 50), c.mOverload) << int(c.mLevel);
        EXPECT_FALSE(Overload(1, 51));
    }
}

TEST_F(MeterReceiverTest, HoldZeroFollowsTheNewestFrame)
{
    SetSingle(kParmID_PeakHoldTime, CParmVal(0.0));
    std::vector<uint8_t> levels(74, 0);
    levels[10] = 255;
    Feed(0, kT0, levels);
    Feed(0, kT0 + 40, levels);
    EXPECT_EQ(Get(kParmID_PeakMeter, 0, 10), 0.0);
    levels[10] = 0;
    Feed(0, kT0 + 80, levels);
    // A byte of 0 gives kMeterDef for the peak meter, even though the regular meter is only at
    // -3.6 while falling.
    EXPECT_EQ(Get(kParmID_PeakMeter, 0, 10), kMeterDef); // byte 0: no signal, though the bar is falling
    EXPECT_NEAR(Get(kParmID_RegularMeter, 0, 10), -3.6, 1e-4);
    // 20 * log10(26 / 255) is about -19.83.
    levels[10] = 26; // about -19.8 dB
    Feed(0, kT0 + 120, levels);
    EXPECT_EQ(Get(kParmID_PeakMeter, 0, 10), Get(kParmID_RegularMeter, 0, 10));
}

TEST_F(MeterReceiverTest, FiniteHoldKeepsTheLoudestFrameOfTheWindow)
{
    // The window reaches back 200 ms from the newest frame, so frames at t - 200 or later count.
    SetSingle(kParmID_PeakHoldTime, CParmVal(0.2)); // 200 ms: five frames
    std::vector<uint8_t> levels(74, 0);
    Feed(0, kT0, levels);
    levels[20] = 255;
    Feed(0, kT0 + 40, levels);
    levels[20] = 0;
    double peaks[8];
    for (int i = 0; i < 8; ++i) {
        Feed(0, kT0 + 80 + 40u * static_cast<uint32_t>(i), levels);
        peaks[i] = Get(kParmID_PeakMeter, 0, 20);
    }
    // Frames at +80 .. +240 still see the loud one at +40 (threshold <= 40).
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(peaks[i], 0.0) << i;
    // At +280 the window starts at +80, so the loud frame at +40 falls out. Only silence remains,
    // shown as kMeterDef.
    EXPECT_EQ(peaks[5], kMeterDef);
}

TEST_F(MeterReceiverTest, InfiniteHoldLatchesUntilPeaksAreCleared)
{
    // The 58 silent frames after the loud one cover 2.4 s and stay inside this hold.
    SetSingle(kParmID_PeakHoldTime, CParmVal(4.3));
    std::vector<uint8_t> levels(102, 0);
    Feed(1, kT0, levels);
    levels[99] = 255;
    Feed(1, kT0 + 40, levels);
    levels[99] = 0;
    for (int i = 2; i < 60; ++i)
        Feed(1, kT0 + 40u * static_cast<uint32_t>(i), levels);
    EXPECT_EQ(Get(kParmID_RegularMeter, 1, 99), -50.0);
    EXPECT_EQ(Get(kParmID_PeakMeter, 1, 99), 0.0);
    EXPECT_TRUE(Overload(1, 99));

    // Cleared on the event-queue thread, as the bridge's "Clear Peaks" asks.
    mReceiver->Start();
    CMeterReceiver::RequestClearPeakHolds();
    ASSERT_TRUE(mHost.DrainQueue());
    mReceiver->Stop();
    EXPECT_EQ(Get(kParmID_PeakMeter, 1, 99), kMeterDef);
    EXPECT_FALSE(Overload(1, 99));
    levels[99] = 128;
    Feed(1, kT0 + 40 * 60, levels);
    // The loud frame at +40 would still be in the hold window, but the clear discards it. The peak
    // is the new frame's 20 * log10(128 / 255), about -5.99 dB.
    EXPECT_NEAR(Get(kParmID_PeakMeter, 1, 99), 20.0 * std::log10(128.0 / 255.0), 1e-3);
}

TEST_F(MeterReceiverTest, SilenceOfEveryConsoleClearsOnceAfter500ms)
{
    std::vector<uint8_t> levels(102, 200);
    Feed(0, kT0, levels);
    Feed(0, kT0 + 40, levels);
    Feed(1, kT0, levels);
    const double small = Get(kParmID_RegularMeter, 0, 1);
    ASSERT_GT(small, -50.0);
    // Console 0 goes silent while console 1 goes on: nothing clears.
    for (uint32_t t = kT0 + 40; t <= kT0 + 2000; t += 40) {
        Feed(1, t, levels);
        mReceiver->HandleTick(t + 20);
    }
    EXPECT_EQ(Get(kParmID_RegularMeter, 0, 1), small);
    EXPECT_EQ(Get(kParmID_RegularMeter, 1, 1), small);
    // Exactly 500 ms after the last frame of any console is not yet silence.
    mReceiver->HandleTick(kT0 + 2000 + 500); // not more than 500 ms
    EXPECT_EQ(Get(kParmID_RegularMeter, 1, 1), small);
    // At 501 ms every console's meters are cleared, including console 1, which was receiving
    // frames until then.
    mReceiver->HandleTick(kT0 + 2000 + 501);
    EXPECT_EQ(Get(kParmID_RegularMeter, 0, 1), kMeterDef);
    EXPECT_EQ(Get(kParmID_RegularMeter, 1, 1), kMeterDef);
    EXPECT_EQ(Get(kParmID_AverageMeter, 1, 1), kMeterDef);
}

TEST_F(MeterReceiverTest, StartAndStopSwitchEveryConsolesMetering)
{
    mReceiver->Start();
    ASSERT_TRUE(mHost.Settle());
    // Start sends each console one switch-on, and Stop one switch-off.
    EXPECT_EQ(mSmall->GetControlLog(), std::vector<bool>{true});
    EXPECT_EQ(mBig->GetControlLog(), std::vector<bool>{true});
    mReceiver->Stop();
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(mSmall->GetControlLog(), (std::vector<bool>{true, false}));
    EXPECT_EQ(mBig->GetControlLog(), (std::vector<bool>{true, false}));
    // Destroying a receiver that is already stopped sends no second switch-off.
    mReceiver.reset(); // stopped already: nothing more is sent
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(mSmall->GetControlLog().size(), 2u);
    // The bytes themselves.
    const std::vector<tBytes> requests = mHost.GetSimulator().GetConsole(0).GetRequests();
    ASSERT_GE(requests.size(), 2u);
    // Command 0x19 with 1 turns metering on. Its checksum 0x3A is the XOR of 0x7D, 0x7F, 0x21,
    // 0x01, 0x19 and 0x01. With the switch byte at 0, it becomes 0x3B.
    EXPECT_EQ(requests[requests.size() - 2], (tBytes{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x19, 0x01, 0x3A, 0xF7}));
    EXPECT_EQ(requests.back(), (tBytes{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x19, 0x00, 0x3B, 0xF7}));
}

TEST_F(MeterReceiverTest, StreamedLevelsOfBothModelsReachTheParameters)
{
    std::vector<uint8_t> small(74, 0);
    small[5] = 255;
    small[73] = 255;
    mSmall->SetLevels(small);
    std::vector<uint8_t> big(102, 0);
    big[100] = 255;
    mBig->SetLevels(big);
    // The consoles stream their own frames once metering is switched on, which exercises the real
    // MIDI path rather than FeedBytes.
    mSmall->SetRate(30);
    mBig->SetRate(30);
    mReceiver->Start();
    EXPECT_TRUE(WaitUntil([]() {
        return Get(kParmID_RegularMeter, 0, 5) == 0.0 && Get(kParmID_RegularMeter, 0, 73) == 0.0 &&
               Get(kParmID_RegularMeter, 1, 100) == 0.0;
    }));
    EXPECT_EQ(Get(kParmID_RegularMeter, 0, 4), -50.0);
    EXPECT_EQ(Get(kParmID_RegularMeter, 1, 101), -50.0);
    mReceiver->Stop();
    ASSERT_TRUE(mHost.Settle());
    // Taken after Settle, so any frame already on the way is counted. A second Settle must add
    // none.
    const unsigned long sent = mSmall->GetFramesSent();
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(mSmall->GetFramesSent(), sent); // the stream stopped with metering
}

TEST_F(MeterReceiverTest, PointChangeIsSentAndFollowsTheConsolesReport)
{
    mReceiver->Start();
    mBig->SetPoints(1, 1, 0);
    mBig->SendFrame();
    // The console's report sets the points, and this parameter reaching 1 means the frame has been
    // handled.
    ASSERT_TRUE(WaitUntil([]() { return Point(kParmID_MeterPointFullChannels, 1) == 1; }));
    // The frame sets its three points one after the other: the change below
    // is built from all of them.
    ASSERT_TRUE(mHost.DrainQueue());
    // Only the master point of console 1 changes, to 2. The full and simple points in the request
    // come from the report: 1 and 1.
    mReceiver->sendMeterPointChange(CMeterReceiver::kMeterPointGroup_MasterBuss, 2, 1);
    ASSERT_TRUE(mHost.Settle());
    ASSERT_EQ(mBig->GetPointLog().size(), 1u);
    EXPECT_EQ(mBig->GetPointLog()[0], (tBytes{1, 1, 2}));
    // Command 0x18 with points 1, 1, 2. The checksum 0x38 is the XOR of bytes 1 to 8.
    EXPECT_EQ(mHost.GetSimulator().GetConsole(1).GetRequests().back(),
              (tBytes{0xF0, 0x7D, 0x7F, 0x21, 0x01, 0x18, 0x01, 0x01, 0x02, 0x38, 0xF7}));
    // Not before the console reports it.
    EXPECT_EQ(Point(kParmID_MeterPointMaster, 1), 0);
    mBig->SendFrame();
    EXPECT_TRUE(WaitUntil([]() { return Point(kParmID_MeterPointMaster, 1) == 2; }));
    EXPECT_TRUE(mSmall->GetPointLog().empty());
    mReceiver->Stop();
}

TEST_F(MeterReceiverTest, ConsoleWithoutOutputIsSkipped)
{
    // The KX-2400's output has gone: its sends are skipped, the other's go.
    CMidiManager::Instance()->CloseOutputDevice(
        static_cast<uint32_t>(mHost.Connections().GetCurrentMidiOutPort(mHost.Connections().GetMixerTokens()[1])));
    mReceiver->Start();
    mReceiver->sendMeterPointChange(CMeterReceiver::kMeterPointGroup_FullCh, 1, 1);
    mReceiver->Stop();
    ASSERT_TRUE(mHost.Settle());
    EXPECT_EQ(mSmall->GetControlLog(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(mBig->GetControlLog().empty());
    EXPECT_TRUE(mBig->GetPointLog().empty());
}

} // namespace

namespace {

// The peak and overload of every meter against the algorithm written out
// plainly: over the frames of the hold window, newest first, the loudest
// level (the newest among equals, the scan ending at the first overload),
// shown as that frame's regular meter. Random levels, overloads among them,
// hold times changed on the way, frame gaps varied, and a clear of the peaks.
TEST_F(MeterReceiverTest, PeaksFollowTheHoldWindowFrameAfterFrame)
{
    // Each frame's time, level bytes and resulting regular meters, kept so the peak can be
    // recomputed from history.
    struct stSent {
        uint32_t mTime;
        std::vector<uint8_t> mLevels;
        std::vector<double> mRegular;
    };
    std::vector<stSent> history;
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run feeds the same frames.
    auto random = [&seed](uint32_t inRange) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % inRange;
    };
    const double holds[] = {3.0, 0.5, 0.0, 1.0, 4.2};
    uint32_t t = kT0;
    double hold = 3.0;
    size_t clearedAt = 0; // frames before this one no longer count
    for (int frame = 0; frame < 600; ++frame) {
        // Hold changes at frames 50, 147, 244 and 341.
        if (frame % 97 == 50 && frame < 400) {
            hold = holds[random(5)];
            SetSingle(kParmID_PeakHoldTime, CParmVal(hold));
        }
        // With gaps of 10 to 14 ms, 4.2 s spans about 300 frames or more. The reference therefore
        // also stops after the 128 newest frames.
        if (frame == 400) { // from here the hold spans more than the 128 frames kept
            hold = 4.2;
            SetSingle(kParmID_PeakHoldTime, CParmVal(hold));
        }
        if (frame == 333) {
            mReceiver->clearPeakHolds(false);
            // Recorded before frame 333 is pushed, so frames 0 to 332 count as silent afterwards.
            clearedAt = history.size();
        }
        t += frame < 400 ? 10 + random(60) : 10 + random(5);
        std::vector<uint8_t> levels(102);
        for (uint8_t& level : levels) {
            // About 2 % of levels are overloads of 254 or 255, about half are quiet bytes below
            // 40, and the rest fall anywhere up to 253.
            const uint32_t r = random(100);
            level = static_cast<uint8_t>(r < 2 ? 254 + random(2) : r < 50 ? random(40) : random(254));
        }
        Feed(1, t, levels);
        stSent sent{t, levels, std::vector<double>(102)};
        for (int m = 0; m < 102; ++m)
            sent.mRegular[static_cast<size_t>(m)] = Get(kParmID_RegularMeter, 1, m);
        history.push_back(sent);
        // The first frame posts only points, so there is nothing to check.
        if (frame == 0)
            continue;
        // The truncation to whole milliseconds must match the receiver's. t is never less than
        // kT0, so t - holdMs cannot wrap.
        const uint32_t holdMs = static_cast<uint32_t>(hold * 1000.0);
        for (int m = 0; m < 102; ++m) {
            double expected = kMeterDef;
            bool overload = false;
            int largest = 0;
            for (size_t i = 0; i < 128 && i < history.size(); ++i) {
                const size_t at = history.size() - 1 - i;
                // With a hold of 0 only frames at time t remain, that is, the newest one.
                if (history[at].mTime < t - holdMs)
                    break;
                // Frames before a clear count as silent.
                const int level = at < clearedAt ? 0 : history[at].mLevels[static_cast<size_t>(m)];
                // Strictly greater, so among equal levels the newer frame wins. A level of 0 never
                // wins, which leaves a silent window at kMeterDef.
                if (level > largest) {
                    largest = level;
                    expected = history[at].mRegular[static_cast<size_t>(m)];
                    // An overload ends the scan: older, louder frames can no longer replace it.
                    if (level >= 254) {
                        overload = true;
                        break;
                    }
                }
            }
            ASSERT_EQ(Get(kParmID_PeakMeter, 1, m), expected) << "frame " << frame << " meter " << m;
            ASSERT_EQ(Overload(1, m), overload) << "frame " << frame << " meter " << m;
        }
    }
}

} // namespace
