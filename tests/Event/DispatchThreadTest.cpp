// The dispatch thread of a blocking queue: its tick while events keep
// arriving, a thread that cannot be made, and ending the queue from its own
// thread.
#include "BlockingEventQueue.h"
#include "EventFactory.h"
#include "EventManager.h"
#include "EventReceiver.h"
#include "PortingThread.h"
#include "TestThreadLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Queue ID that each test hands to its CBlockingEventQueue.
constexpr int kQueueID = 0x7E57;

// Wraps the value as a 4-byte system-command item, the event type the CCaller receivers subscribe
// to.
CHandle<CEvent> Command(int32_t inValue)
{
    return CEventFactory::MakeEvent(kEventSystemCommand, 0, CEventData(kEventFieldSystemCommand, 4, &inValue));
}

// Runs the given action for each delivered event. The destructor unsubscribes first, because
// deleting a receiver that is still subscribed asserts, as EventQueueTest shows.
class CCaller : public CEventReceiver
{
public:
    explicit CCaller(std::function<void(const CHandle<CEvent>&)> inAction) : mAction(std::move(inAction)) {}
    ~CCaller() override { UnsubscribeAll(); }
    void EventReceived(const CHandle<CEvent>& inEvent) override { mAction(inEvent); }

private:
    std::function<void(const CHandle<CEvent>&)> mAction;
};

// Checks the condition about once a millisecond until it holds, and returns false once inMs has
// passed on the steady clock. For example, 20000 gives up after roughly 20 s.
bool WaitFor(const std::function<bool()>& inCondition, int inMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMs);
    while (!inCondition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(DispatchThread, TicksAreInsertedWhileEventsKeepArriving)
{
    // Every delivered event posts the next one, so the queue is never empty
    // and its semaphore never times out: the ticks must come in between,
    // as every deadline of the console services rides on them.
    std::atomic<int> ticks(0);
    // Cleared before Stop, so the last delivery posts no successor.
    std::atomic<bool> busy(true);
    std::atomic<int> delivered(0);
    CBlockingEventQueue queue(kQueueID);
    CCaller repost([&](const CHandle<CEvent>&) {
        ++delivered;
        if (busy)
            queue.AddEvent(Command(1));
    });
    CCaller tick([&](const CHandle<CEvent>&) { ++ticks; });
    queue.Subscribe(&repost, kEventSystemCommand);
    queue.Subscribe(&tick, kEventTick);
    // A rate of 100 gives a tick period of 10000 (see PollingRates in EventQueueTest), so three
    // ticks come quickly unless the stream of commands starves them.
    queue.EnablePolling(100);
    queue.AddEvent(Command(1));
    EXPECT_TRUE(WaitFor([&] { return ticks >= 3; }, 20000));
    // More than three deliveries shows that commands kept flowing while the ticks arrived.
    EXPECT_GT(delivered.load(), 3);
    busy = false;
    queue.Stop();
}

TEST(DispatchThreadDeathTest, AThreadThatCannotBeMadeIsReportedAndIsFatalToTheQueue)
{
    // Run returns at once, because only Start's result is under test.
    class CIdle : public CPortingThread
    {
    public:
        CIdle() : CPortingThread(kThreadPriorityNormal, "Idle") {}

    protected:
        int Run() override { return 0; }
    };
    // With new threads forbidden, Start must return false, which exits with 0. Exit 2 means
    // ForbidNewThreads failed, and exit 1 means a thread was made anyway.
    EXPECT_EXIT(
        {
            if (!NKDATest::ForbidNewThreads())
                _exit(2);
            CIdle thread;
            _exit(thread.Start() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    // The constructor starts the dispatch thread, and failing to do so must end the process with a
    // message containing "started".
    EXPECT_DEATH(
        {
            if (!NKDATest::ForbidNewThreads())
                _exit(2);
            CBlockingEventQueue queue(kQueueID);
        },
        "started");
}

TEST(DispatchThreadDeathTest, TheQueueCannotBeStoppedOrDestroyedFromItsOwnThread)
{
    // Stop runs inside EventReceived, that is, on the dispatch thread, and must die with an
    // IsCurrentThread message. The 20 s sleep keeps the child alive until that delivery happens.
    EXPECT_DEATH(
        {
            CBlockingEventQueue queue(kQueueID);
            CCaller stopper([&queue](const CHandle<CEvent>&) { queue.Stop(); });
            queue.Subscribe(&stopper, kEventSystemCommand);
            queue.AddEvent(Command(1));
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        "IsCurrentThread");
    // The queue is on the heap so that the receiver can delete it from the dispatch thread, which
    // must die the same way.
    EXPECT_DEATH(
        {
            auto* queue = new CBlockingEventQueue(kQueueID);
            CCaller destroyer([queue](const CHandle<CEvent>&) { delete queue; });
            queue->Subscribe(&destroyer, kEventSystemCommand);
            queue->AddEvent(Command(1));
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        "IsCurrentThread");
}

} // namespace
