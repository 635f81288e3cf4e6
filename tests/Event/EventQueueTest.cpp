/*
 * Tests delivery by event type in CEventQueue and CBlockingEventQueue: subscription order, changes
 * to the subscriber list during a delivery, polling ticks, posting from many threads, and Stop.
 * CRecorder records each event's type, delivering thread, command value and tick time under its
 * own mutex. Its optional action lets a test act from inside a delivery. A plain CEventQueue
 * delivers only when the test calls CheckQueueForOneEvent. The blocking queue delivers on its own
 * dispatch thread, so those tests poll with WaitFor. Events enter either by AddEvent on the queue
 * or by CEventManager::Instance().PostEvent, which in these tests reaches the queue registered
 * under kQueueID.
 */
#include "BlockingEventQueue.h"
#include "EventFactory.h"
#include "EventManager.h"
#include "EventReceiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kQueueID = 0x5EED;

CHandle<CEvent> MakeCommand(int32_t inValue)
{
    return CEventFactory::MakeEvent(kEventSystemCommand, 0, CEventData(kEventFieldSystemCommand, 4, &inValue));
}

CHandle<CEvent> MakeMidi(int32_t inKind)
{
    return CEventFactory::MakeEvent(kEventMIDI, 0, CEventData(kEventFieldMIDIEventType, 4, &inKind));
}

// Returns -1 when the event has no command item, because a missed FindData leaves its output
// unchanged.
int32_t CommandOf(const CHandle<CEvent>& inEvent)
{
    int32_t value = -1;
    inEvent->FindData(kEventFieldSystemCommand, value);
    return value;
}

// Records what it receives; an optional action runs inside EventReceived.
class CRecorder : public CEventReceiver
{
public:
    // Several recorders can share one log to record the order across receivers. Ticks are kept out
    // of it.
    explicit CRecorder(std::vector<std::string>* ioLog = nullptr, std::string inName = "")
        : mLog(ioLog)
        , mName(std::move(inName))
    {
    }
    ~CRecorder() override { UnsubscribeAll(); }

    // Runs on whichever thread delivers. mMutex serialises it with Count and Commands, which are
    // called from the test thread. The action runs with the lock held, so it must not call Count
    // or Commands on the same recorder.
    void EventReceived(const CHandle<CEvent>& inEvent) override
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mTypes.push_back(inEvent->GetType());
        mThreads.push_back(std::this_thread::get_id());
        if (inEvent->GetType() == kEventSystemCommand)
            mCommands.push_back(CommandOf(inEvent));
        if (inEvent->GetType() == kEventTick) {
            uint64_t time = 0;
            inEvent->FindData(kEventFieldTickTime, time);
            mTickTimes.push_back(time);
        }
        if (mLog && inEvent->GetType() != kEventTick)
            mLog->push_back(mName);
        if (mAction)
            mAction(inEvent);
    }

    // mTypes holds plain ints, and each one matching inType adds 1 through the bool-to-int
    // conversion.
    size_t Count(tEventType inType)
    {
        std::lock_guard<std::mutex> guard(mMutex);
        size_t n = 0;
        for (int t : mTypes)
            n += t == inType;
        return n;
    }
    std::vector<int32_t> Commands()
    {
        std::lock_guard<std::mutex> guard(mMutex);
        return mCommands;
    }

    // The fields are public so that tests can read mTickTimes and mThreads directly, taking mMutex
    // themselves.
    std::mutex mMutex;
    std::vector<int> mTypes;
    std::vector<int32_t> mCommands;
    std::vector<uint64_t> mTickTimes;
    std::vector<std::thread::id> mThreads;
    std::vector<std::string>* mLog;
    std::string mName;
    std::function<void(const CHandle<CEvent>&)> mAction;
};

// Tries the condition inMs times with a 1 ms sleep between tries, then once more. The default
// gives up after about 5 s plus the time spent checking.
bool WaitFor(const std::function<bool()>& inCondition, int inMs = 5000)
{
    for (int i = 0; i < inMs; ++i) {
        if (inCondition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return inCondition();
}

TEST(EventQueue, ReceiversAreCalledPerTypeInSubscriptionOrder)
{
    std::vector<std::string> log;
    CRecorder first(&log, "first"), second(&log, "second"), midiOnly(&log, "midi");
    {
        // The queue lives in an inner scope so that the test can check the receivers after the
        // queue is destroyed.
        CEventQueue queue(kQueueID);
        EXPECT_EQ(queue.Subscribe(&second, kEventMIDI), 0);
        EXPECT_EQ(queue.Subscribe(&second, kEventTick), 0);
        EXPECT_EQ(queue.Subscribe(&first, kEventMIDI), 0);
        // The same receiver on the same type a second time returns -1.
        EXPECT_EQ(queue.Subscribe(&first, kEventMIDI), -1) << "twice to one type";
        // Subscribing through the manager by queue ID reaches this queue, while an ID with no
        // queue returns -1.
        EXPECT_EQ(CEventManager::Instance().Subscribe(kQueueID, &midiOnly, kEventMIDI), 0);
        EXPECT_EQ(CEventManager::Instance().Subscribe(12345, &midiOnly, kEventMIDI), -1);

        // Three events are now queued. Each CheckQueueForOneEvent handles one and returns 1, and
        // the fourth call finds the queue empty and returns 0. The command with no listener is
        // still consumed.
        CEventManager::Instance().PostEvent(MakeMidi(kMIDIEvent_SystemExclusive));
        const uint64_t now = 1;
        queue.AddEvent(CEventFactory::MakeEvent(kEventTick, 0, CEventData(kEventFieldTickTime, 8, &now)));
        queue.AddEvent(MakeCommand(0)); // nobody listens: dropped
        EXPECT_EQ(queue.CheckQueueForOneEvent(), 1);
        EXPECT_EQ(queue.CheckQueueForOneEvent(), 1);
        EXPECT_EQ(queue.CheckQueueForOneEvent(), 1);
        EXPECT_EQ(queue.CheckQueueForOneEvent(), 0);

        // The MIDI event reached second, then first, then midi, in the order they subscribed to
        // that type. The tick went only to second and is not logged.
        EXPECT_EQ((std::vector<std::string>{"second", "first", "midi"}), log);
        EXPECT_EQ(second.Count(kEventMIDI), 1u);
        EXPECT_EQ(second.Count(kEventTick), 1u);
        EXPECT_EQ(first.Count(kEventTick), 0u);
    }
    // The queue is gone: the receivers' destructors must not touch it.
    EXPECT_EQ(first.GetQueue(), nullptr);
    EXPECT_EQ(first.GetSubscriptionCount(), 0);
}

TEST(EventQueue, AllTypesSubscriptionReportsDuplicatesButAddsTheRest)
{
    CEventQueue queue(kQueueID);
    CRecorder receiver;
    EXPECT_EQ(queue.Subscribe(&receiver, kEventTick), 0);
    // Tick is already held, so subscribing to all types returns -1, yet the other types are still
    // added: the count becomes 4.
    EXPECT_EQ(queue.Subscribe(&receiver, kEventAllTypes), -1);
    EXPECT_EQ(receiver.GetSubscriptionCount(), 4);

    // Dropping one type keeps the queue known while others remain.
    EXPECT_EQ(queue.Unsubscribe(&receiver, kEventParmChanged), 0);
    EXPECT_EQ(receiver.GetQueue(), &queue);
    EXPECT_EQ(queue.Unsubscribe(&receiver, kEventParmChanged), -1);
    // Returns -1 because parm-changed was already removed, but the remaining types still go, as
    // the null queue and the zero count show.
    EXPECT_EQ(queue.Unsubscribe(&receiver, kEventAllTypes), -1) << "type 1 was already gone";
    EXPECT_EQ(receiver.GetQueue(), nullptr);
    EXPECT_EQ(receiver.GetSubscriptionCount(), 0);
}

TEST(EventQueue, RemovalDuringDeliverySkipsNobodyAndCallsNobodyRemoved)
{
    CEventQueue queue(kQueueID);
    std::vector<std::string> log;
    CRecorder a(&log, "a"), b(&log, "b"), c(&log, "c"), late(&log, "late");
    queue.Subscribe(&a, kEventSystemCommand);
    queue.Subscribe(&b, kEventSystemCommand);
    queue.Subscribe(&c, kEventSystemCommand);
    // b removes itself and a, and subscribes a newcomer, all while delivering.
    b.mAction = [&](const CHandle<CEvent>&) {
        queue.Unsubscribe(&b, kEventSystemCommand);
        queue.Unsubscribe(&a, kEventSystemCommand);
        // A receiver added during a delivery is not called for that event.
        queue.Subscribe(&late, kEventSystemCommand);
    };
    queue.AddEvent(MakeCommand(1));
    queue.CheckQueueForOneEvent();
    // a had already been called before b removed it, and c, which follows the removed b, is still
    // reached.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), log);

    log.clear();
    queue.AddEvent(MakeCommand(2));
    queue.CheckQueueForOneEvent();
    // On the next event only the survivors c and late are called, in that order.
    EXPECT_EQ((std::vector<std::string>{"c", "late"}), log);
}

TEST(BlockingEventQueue, PollingRates)
{
    CBlockingEventQueue queue(kQueueID);
    // Rates above 100 are stored as 100. The period is 1000000 / rate in integer division: 10
    // gives 100000, and 3 gives 333333. Rate 0 turns polling off with period 0.
    const struct {
        unsigned rate, stored;
        uint64_t period;
    } cases[] = {{10, 10, 100000}, {250, 100, 10000}, {100, 100, 10000}, {3, 3, 333333}, {0, 0, 0}};
    for (const auto& c : cases) {
        queue.EnablePolling(c.rate);
        EXPECT_EQ(queue.GetPollingRate(), c.stored) << c.rate;
        EXPECT_EQ(queue.GetTickPeriod(), c.period) << c.rate;
    }
}

TEST(BlockingEventQueue, TicksArriveAboutEveryPeriodAndNotWithoutPolling)
{
    CRecorder receiver;
    {
        CBlockingEventQueue queue(kQueueID);
        queue.Subscribe(&receiver, kEventTick);
        // Without EnablePolling no ticks arrive, even after 250 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(receiver.Count(kEventTick), 0u) << "no ticks without polling";

        queue.EnablePolling(10);
        // Rate 10 gives a period of 100000. Four ticks provide three gaps to check.
        ASSERT_TRUE(WaitFor([&] { return receiver.Count(kEventTick) >= 4; }));
        queue.Unsubscribe(&receiver, kEventTick);
    }
    std::lock_guard<std::mutex> guard(receiver.mMutex);
    for (size_t i = 1; i < receiver.mTickTimes.size(); ++i) {
        const uint64_t gap = receiver.mTickTimes[i] - receiver.mTickTimes[i - 1];
        // Consecutive tick times at rate 10 must differ by at least 99000.
        EXPECT_GE(gap, 99000u) << "ticks are at least a period apart";
    }
}

TEST(BlockingEventQueue, EventsFromManyThreadsReachReceiversOnTheDispatchThreadInOrder)
{
    CBlockingEventQueue queue(kQueueID);
    queue.EnablePolling(100); // ticks interleave with the load
    CRecorder first, second;
    queue.Subscribe(&first, kEventSystemCommand);
    queue.Subscribe(&second, kEventSystemCommand);

    // Each value encodes its poster and sequence as t * 100000 + i. For example, thread 2's item
    // 37 is 200037, and value / 100000 gives 2 while value % 100000 gives 37.
    constexpr int kThreads = 4, kPerThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i)
                CEventManager::Instance().PostEvent(MakeCommand(t * 100000 + i));
        });
    }
    for (auto& poster : posters)
        poster.join();
    // The test waits on second because each command reaches first before second. Once second has
    // all 4 * 500 = 2000 commands, first has them too.
    ASSERT_TRUE(WaitFor([&] { return second.Commands().size() == kThreads * kPerThread; }));

    const auto commands = first.Commands();
    EXPECT_EQ(commands, second.Commands()) << "both receivers see one order";
    // next[t] is the sequence number expected next from poster t. Interleaving across posters is
    // allowed, but each poster's own order is not.
    std::vector<int> next(kThreads, 0);
    for (int32_t value : commands) {
        const int thread = value / 100000;
        EXPECT_EQ(value % 100000, next[thread]++) << "each poster's events stay in order";
    }
    {
        // Let go before unsubscribing: the delivery takes the queue's lock,
        // then this one.
        std::lock_guard<std::mutex> guard(first.mMutex);
        for (const auto& id : first.mThreads)
            EXPECT_EQ(id, first.mThreads.front()) << "one dispatch thread";
        // Delivery happens on the dispatch thread, never on the test thread.
        EXPECT_NE(first.mThreads.front(), std::this_thread::get_id());
    }
    queue.Unsubscribe(&first, kEventSystemCommand);
    queue.Unsubscribe(&second, kEventSystemCommand);
}

TEST(BlockingEventQueue, ReceiverMayPostFromEventReceived)
{
    CBlockingEventQueue queue(kQueueID);
    CRecorder receiver;
    // Each command below 5 posts its successor from the dispatch thread, so posting 0 yields six
    // deliveries, 0 through 5, in order.
    receiver.mAction = [](const CHandle<CEvent>& inEvent) {
        const int32_t value = CommandOf(inEvent);
        if (value < 5)
            CEventManager::Instance().PostEvent(MakeCommand(value + 1));
    };
    queue.Subscribe(&receiver, kEventSystemCommand);
    CEventManager::Instance().PostEvent(MakeCommand(0));
    ASSERT_TRUE(WaitFor([&] { return receiver.Commands().size() == 6; }));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5}), receiver.Commands());
}

TEST(BlockingEventQueue, UnsubscribeWaitsForTheDeliveryAndEndsTheCalls)
{
    CBlockingEventQueue queue(kQueueID);
    std::atomic<bool> inside{false}, release{false};
    std::atomic<int> calls{0};
    CRecorder receiver;
    // Holds the delivery open by spinning until the test sets release.
    receiver.mAction = [&](const CHandle<CEvent>&) {
        ++calls;
        inside = true;
        while (!release)
            std::this_thread::yield();
    };
    queue.Subscribe(&receiver, kEventSystemCommand);
    CEventManager::Instance().PostEvent(MakeCommand(1));
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));

    std::atomic<bool> unsubscribed{false};
    // Unsubscribe from another thread must block while EventReceived is still running.
    std::thread other([&] {
        queue.Unsubscribe(&receiver, kEventSystemCommand);
        unsubscribed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(unsubscribed.load()) << "waits while the event is being delivered";
    release = true;
    other.join();
    // Once Unsubscribe has returned, this command reaches no one, so calls stays at 1.
    CEventManager::Instance().PostEvent(MakeCommand(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 1);
}

TEST(BlockingEventQueue, StopEndsTheThreadAndLaterEventsAreNotDelivered)
{
    CRecorder receiver;
    CBlockingEventQueue queue(kQueueID);
    queue.Subscribe(&receiver, kEventSystemCommand);
    // Stop ends the dispatch thread, and a second call does nothing.
    queue.Stop();
    EXPECT_TRUE(queue.IsStopped());
    queue.Stop(); // again: nothing happens
    // An event posted after Stop is not delivered within 30 ms.
    CEventManager::Instance().PostEvent(MakeCommand(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(receiver.Commands().empty());
    // Unsubscribing is still allowed after Stop, and the receiver needs it before it is destroyed.
    queue.Unsubscribe(&receiver, kEventSystemCommand);
}

TEST(EventReceiverDeathTest, DestroyingASubscribedReceiverAsserts)
{
    // CCareless never calls UnsubscribeAll, so deleting it while it is subscribed must end the
    // process with a PortingAssertFail message.
    EXPECT_DEATH(
        {
            CEventQueue queue(kQueueID);
            class CCareless : public CEventReceiver
            {
            public:
                void EventReceived(const CHandle<CEvent>&) override {}
            };
            auto* careless = new CCareless;
            queue.Subscribe(careless, kEventTick);
            delete careless;
        },
        "PortingAssertFail");
}

} // namespace
