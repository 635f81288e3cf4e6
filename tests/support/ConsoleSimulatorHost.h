#pragma once

// The host's side of the console link set up against a console simulator, for
// test programs that link the App library (this header needs it; it is not
// part of TestSupport's build).

#include "ConnectionManager.h"
#include "ConsoleSimulator.h"
#include "KXCommunicator.h"
#include "TestWait.h"

#include "BlockingEventQueue.h"
#include "EventFactory.h"
#include "EventManager.h"
#include "EventReceiver.h"
#include "MIDIEventConsumer.h"
#include "MidiManager.h"
#include "PortingTime.h"

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <memory>

namespace NKDATest {

// Start the consoles on the simulator, then Start() the host: the event queue
// 0xF00000F7 (10 ticks a second), the MIDI manager on the simulator's
// platform with every port open, the event consumer on every input and the
// connection manager. The destructor takes them down in order.
//
// Time under the test's control: the host's deadlines (reply watch, card
// scan, backup packets...) fall due when a tick event (type 2) carries a time
// past them; the queue's own ticks carry the monotonic clock.
//   StopTicks()        turns the queue's own ticks off; from then on no
//                      deadline falls due unless the test posts a tick
//   PostTick(us)       posts one tick with that time (µs on the monotonic
//                      clock, CPortingTime::MonotonicMicroseconds()) through
//                      the event manager and waits until it was handled
//   PassTime(ms)       a tick ms after now
//   PassAllDeadlines() a tick past every deadline the host may have armed
//   RunUntil(cond)     settles, then passes all deadlines, again and again
//                      until the condition holds: "three resends, then given
//                      up" runs in milliseconds, whatever the machine's load
//   StaysQuiet()       true when passing all deadlines (twice) makes no
//                      console receive anything: nothing is left pending
// Typical use: Start(), find and scan as usual, StopTicks(), act, then
// RunUntil([&] { return <the outcome>; }).
class CConsoleSimulatorHost
{
public:
    CConsoleSimulatorHost() : mConsumer(nullptr), mStarted(false) {}
    ~CConsoleSimulatorHost() { Stop(); }

    CConsoleSimulatorHost(const CConsoleSimulatorHost&) = delete;
    CConsoleSimulatorHost& operator=(const CConsoleSimulatorHost&) = delete;

    CConsoleSimulator& GetSimulator() { return mSimulator; }
    CSimulatedConsole& AddConsole(const stConsoleConfig& inConfig = stConsoleConfig())
    {
        return mSimulator.Start(inConfig);
    }

    void Start()
    {
        mSimulator.Install();
        mQueue.reset(new CBlockingEventQueue(kKDAEventQueueID));
        mQueue->EnablePolling(10);
        mProbe.reset(new CProbe(*mQueue));
        CMidiManager* midi = CMidiManager::Instance();
        midi->OpenAllInOutPort();
        mConsumer = new CMIDIEventConsumer();
        for (uint32_t input = 0; input < midi->GetInputDeviceNum(); ++input)
            midi->ConnectConsumer(input, mConsumer);
        CConnectionManager::Instance();
        mStarted = true;
    }

    void Stop()
    {
        if (!mStarted)
            return;
        mStarted = false;
        // The queue first: its receivers use the managers below.
        mQueue->Stop();
        CConnectionManager::Destroy();
        CMidiManager::Instance()->DeleteConsumer(mConsumer);
        mConsumer = nullptr;
        CMidiManager::Destroy();
        mSimulator.Uninstall();
        mProbe.reset();
        mQueue.reset();
    }

    CConnectionManager& Connections() { return CConnectionManager::Instance(); }
    CBlockingEventQueue& GetQueue() { return *mQueue; }

    // Waits until every event queued so far has been delivered.
    bool DrainQueue(int inTimeoutMs = 30000) { return mProbe->Drain(inTimeoutMs); }

    // Waits until the consoles and the host have nothing left to say to each
    // other: every request answered, every reply handled, and nothing new
    // sent in the meantime.
    bool Settle(int inTimeoutMs = 30000)
    {
        return WaitUntil(
            [this]() {
                const size_t before = RequestTotal();
                if (!mSimulator.WaitIdle() || !DrainQueue())
                    return false;
                mSimulator.GetPlatform().Flush();
                return RequestTotal() == before && mSimulator.WaitIdle(0);
            },
            inTimeoutMs);
    }

    // Longer than any deadline the host arms (the card scan's 2 s).
    enum : unsigned { kPastEveryDeadlineMs = 5000 };

    void StopTicks()
    {
        mQueue->EnablePolling(0);
        DrainQueue();
    }

    bool PostTick(uint64_t inTimeUs)
    {
        CEventManager::Instance().PostEvent(
            CEventFactory::MakeEvent(kEventTick, 0, CEventData(kEventFieldTickTime, sizeof(inTimeUs), &inTimeUs)));
        return DrainQueue();
    }

    bool PassTime(unsigned inMs)
    {
        return PostTick(CPortingTime::MonotonicMicroseconds() + static_cast<uint64_t>(inMs) * 1000u);
    }

    bool PassAllDeadlines() { return PassTime(kPastEveryDeadlineMs); }

    // False when the condition still fails after inMaxSteps passes, or the
    // link never settles.
    bool RunUntil(const std::function<bool()>& inCondition, int inMaxSteps = 100)
    {
        return RunSteps(inCondition, inMaxSteps, [this]() {
            PassAllDeadlines();
            return true;
        });
    }

    // Settles the link and tests the condition, then lets inStep move time
    // on, until the condition holds. False when it still fails after
    // inMaxSteps steps, when the link never settles, or when inStep has
    // nothing left to move (it returns false).
    bool RunSteps(const std::function<bool()>& inCondition, int inMaxSteps, const std::function<bool()>& inStep)
    {
        for (int step = 0;; ++step) {
            if (!Settle())
                return false;
            QCoreApplication::processEvents();
            if (inCondition())
                return true;
            if (step >= inMaxSteps || !inStep())
                return false;
        }
    }

    bool StaysQuiet()
    {
        if (!Settle())
            return false;
        const size_t before = RequestTotal();
        for (int pass = 0; pass < 2; ++pass) {
            if (!PassAllDeadlines() || !Settle())
                return false;
        }
        return RequestTotal() == before;
    }

    // One console search, answered and handled.
    bool Search()
    {
        Connections().SearchKX1600();
        const bool settled = Settle();
        Connections().UpdateStatus();
        return settled;
    }

private:
    // Learns that the queue reached a marker event.
    class CProbe : public CEventReceiver
    {
    public:
        explicit CProbe(CBlockingEventQueue& inQueue) : mQueue(inQueue), mSent(0), mSeen(0)
        {
            mQueue.Subscribe(this, kEventSystemCommand);
        }
        ~CProbe() override { UnsubscribeAll(); }

        void EventReceived(const CHandle<CEvent>& inEvent) override
        {
            int32_t marker = 0;
            if (inEvent->FindData(kEventFieldSystemCommand, marker) == 0 && marker < 0)
                mSeen.store(-marker);
        }

        bool Drain(int inTimeoutMs)
        {
            const int32_t marker = ++mSent;
            const int32_t command = -marker;
            mQueue.AddEvent(CEventFactory::MakeEvent(kEventSystemCommand, 0,
                                                     CEventData(kEventFieldSystemCommand, sizeof(command), &command)));
            return WaitUntil([this, marker]() { return mSeen.load() >= marker; }, inTimeoutMs);
        }

    private:
        CBlockingEventQueue& mQueue;
        int32_t mSent;
        std::atomic<int32_t> mSeen;
    };

    size_t RequestTotal()
    {
        size_t total = 0;
        for (size_t i = 0; i < mSimulator.GetCount(); ++i)
            total += mSimulator.GetConsole(i).GetReceivedCount();
        return total;
    }

    CConsoleSimulator mSimulator;
    std::unique_ptr<CBlockingEventQueue> mQueue;
    std::unique_ptr<CProbe> mProbe;
    CMIDIEventConsumer* mConsumer;
    bool mStarted;
};

} // namespace NKDATest
