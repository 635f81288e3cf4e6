// Post-to-receive latency and throughput of the blocking event queue.
#include "BlockingEventQueue.h"
#include "EventFactory.h"
#include "EventManager.h"
#include "EventReceiver.h"
#include "PortingTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

namespace {

class CStampReceiver : public CEventReceiver
{
public:
    ~CStampReceiver() override { UnsubscribeAll(); }
    // The release increment pairs with the acquire loads in the benchmarks' wait loops.
    void EventReceived(const CHandle<CEvent>&) override { mReceived.fetch_add(1, std::memory_order_release); }
    std::atomic<uint64_t> mReceived{0};
};

// An event of the size of a tick.
CHandle<CEvent> MakeStamped()
{
    // The creation time travels in the tick-time field, sizeof(uint64_t) bytes.
    const uint64_t now = CPortingTime::MonotonicMicroseconds();
    return CEventFactory::MakeEvent(kEventSystemCommand, 0, CEventData(kEventFieldTickTime, sizeof(now), &now));
}

void BM_PostToReceiveLatency(benchmark::State& state)
{
    CBlockingEventQueue queue(0xF00000F7);
    queue.EnablePolling(10);
    CStampReceiver receiver;
    queue.Subscribe(&receiver, kEventSystemCommand);
    std::vector<double> latencies;
    for (auto _ : state) {
        // The count is taken before posting, so each sample spans exactly one post until its
        // delivery.
        const uint64_t before = receiver.mReceived.load(std::memory_order_acquire);
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        CEventManager::Instance().PostEvent(MakeStamped());
        // Pure spinning with no yield keeps scheduler wake-ups out of the measurement, at the cost
        // of a busy core.
        while (receiver.mReceived.load(std::memory_order_acquire) == before) {
        }
        timespec end;
        clock_gettime(CLOCK_MONOTONIC, &end);
        // Seconds times 1e6 plus nanoseconds over 1e3 gives microseconds; a negative nanosecond
        // difference is offset by the seconds term.
        latencies.push_back(static_cast<double>(end.tv_sec - start.tv_sec) * 1e6 +
                            static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e3);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // With 20000 samples, p50 reads index 10000 and p99 index 19800.
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
    queue.Unsubscribe(&receiver, kEventSystemCommand);
}
BENCHMARK(BM_PostToReceiveLatency)->Iterations(20000)->UseRealTime();

void BM_EventsPerSecond(benchmark::State& state)
{
    CBlockingEventQueue queue(0xF00000F7);
    CStampReceiver receiver;
    queue.Subscribe(&receiver, kEventSystemCommand);
    const int64_t batch = 10000;
    for (auto _ : state) {
        // The target is taken from the current count, so deliveries left from earlier iterations
        // are not counted again.
        const uint64_t target = receiver.mReceived.load() + static_cast<uint64_t>(batch);
        for (int64_t i = 0; i < batch; ++i)
            CEventManager::Instance().PostEvent(MakeStamped());
        while (receiver.mReceived.load(std::memory_order_acquire) < target)
            std::this_thread::yield();
    }
    // 10000 events per iteration, reported as events per second.
    state.SetItemsProcessed(state.iterations() * batch);
    queue.Unsubscribe(&receiver, kEventSystemCommand);
}
BENCHMARK(BM_EventsPerSecond)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
