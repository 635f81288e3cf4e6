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
#include "EventReceiver.h"
#include "MIDIEventConsumer.h"
#include "MidiManager.h"

#include <atomic>
#include <memory>

namespace NKDATest {

// Start the consoles on the simulator, then Start() the host: the event queue
// 0xF00000F7 (10 ticks a second), the MIDI manager on the simulator's
// platform with every port open, the event consumer on every input and the
// connection manager. The destructor takes them down in order.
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
            total += mSimulator.GetConsole(i).GetReceived().size();
        return total;
    }

    CConsoleSimulator mSimulator;
    std::unique_ptr<CBlockingEventQueue> mQueue;
    std::unique_ptr<CProbe> mProbe;
    CMIDIEventConsumer* mConsumer;
    bool mStarted;
};

} // namespace NKDATest
