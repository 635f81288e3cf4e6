// The meter receiver: the cost of one meter frame of the larger model (finite
// and infinite hold), and a load run: 10 simulated consoles streaming meter
// data at 30 frames a second while the GUI thread reads every meter parameter
// every 40 ms, with the dispatch thread's share of one CPU and the added round
// trip of a card storage request sent meanwhile.
#include "BenchSupport.h"
#include "ConsoleSimulatorHost.h"
#include "KDAParms.h"
#include "MeterReceiver.h"
#include "MidiProducer.h"
#include "ParmManager.h"
#include "PortingTime.h"
#include "SimulatedCard.h"
#include "SimulatedMeters.h"
#include "TestWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace NKDATest;

namespace {

// Writes element 0 of the peak hold parameter; the frame benchmark sets it first and puts 3.0 back
// afterwards, the value the load run also uses.
void SetHold(double inSeconds)
{
    CParmManager::Instance()->GetParmHandle(kParmID_PeakHoldTime)->Set(CIndex(0), CParmVal(inSeconds));
}

// One KX-2400 frame after another, 33 ms apart, levels moving.
void BM_MeterFrameKX2400(benchmark::State& ioState)
{
    CKDAParms::RegisterAll();
    // A nonzero argument, reported as infinite=1, gives 4.3 seconds; zero gives 3.0.
    SetHold(ioState.range(0) != 0 ? 4.3 : 3.0);
    CConsoleSimulatorHost host;
    stConsoleConfig config;
    config.mModelCode = 7;
    host.AddConsole(config);
    host.Start();
    if (!host.Search()) {
        ioState.SkipWithError("the simulated console was not found");
        return;
    }
    std::unique_ptr<CMeterReceiver> receiver(new CMeterReceiver(kKDAEventQueueID));
    // Every frame is handed over as if it came in on the receiver's first input device.
    const uint32_t device = static_cast<uint32_t>(receiver->GetInputDevice(0));
    const uint8_t points[3] = {0, 0, 0};
    std::vector<tBytes> frames;
    // Sixteen frames are built ahead so the timed loop only hands them over; meter m of frame f
    // gets (m * 13 + f * 29) % 256, so meter 2 of frame 1 is 55.
    for (int f = 0; f < 16; ++f) {
        std::vector<uint8_t> levels(102);
        for (int m = 0; m < 102; ++m)
            levels[static_cast<size_t>(m)] = static_cast<uint8_t>((m * 13 + f * 29) % 256);
        frames.push_back(CSimulatedMeters::BuildMeterFrame(0x11, 0x7F, points, levels, 102));
    }
    uint32_t now = 1000000;
    size_t next = 0;
    // Frames are used in turn, the seventeenth being frame 0 again, while the timestamp grows by
    // 33 from 1000000.
    for (auto _ : ioState) {
        const tBytes& frame = frames[next++ % frames.size()];
        now += 33;
        receiver->HandleSysEx(device, frame.data(), static_cast<uint32_t>(frame.size()), now);
    }
    receiver.reset();
    host.Stop();
    SetHold(3.0);
}
BENCHMARK(BM_MeterFrameKX2400)->Arg(0)->Arg(1)->ArgName("infinite")->Unit(benchmark::kMicrosecond);

// Notes when a card-information reply ('B') reaches the dispatch thread.
class CReplyClock : public CEventReceiver
{
public:
    // Subscribes to the queue's MIDI events; the destructor undoes every subscription.
    explicit CReplyClock(CBlockingEventQueue& inQueue) { inQueue.Subscribe(this, kEventMIDI); }
    ~CReplyClock() override { UnsubscribeAll(); }

    // Ignores events without SysEx bytes, shorter than 7 bytes, or whose bytes 4 and 5 are not
    // 0x00 and 'B'; a match overwrites the arrival time with the monotonic microseconds.
    void EventReceived(const CHandle<CEvent>& inEvent) override
    {
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (inEvent->FindBytes(kEventFieldSysExData, bytes, &length) != 0 || bytes == nullptr || length < 7 ||
            bytes[4] != 0x00 || bytes[5] != 'B')
            return;
        mArrived.store(CPortingTime::MonotonicMicroseconds());
    }

    // Written on the dispatch thread, cleared and polled by the thread in RunLoad; 0 means no
    // reply since the last request.
    std::atomic<uint64_t> mArrived{0};
};

// Round trips in microseconds, dispatch CPU seconds per wall second, and frames the consoles sent
// during the run.
struct stLoadResult {
    std::vector<double> mRoundTrips;
    double mDispatchShare = 0.0;
    unsigned long mFrames = 0;
};

// Runs the GUI-thread reader and the storage requests for inMs, with or
// without metering.
stLoadResult RunLoad(CConsoleSimulatorHost& ioHost, std::vector<CSimulatedMeters*>& ioMeters, bool inMetering, int inMs)
{
    stLoadResult result;
    const tToken token = ioHost.Connections().GetMixerTokens().front();
    CMidiProducer* producer = CMidiManager::Instance()->GetProducer(ioHost.Connections().GetCurrentMidiOutPort(token));
    CReplyClock clock(ioHost.GetQueue());
    // Built in both kinds of run but started only when metering; the consoles stream in quiet runs
    // too, so the runs differ only in whether meter data is received.
    std::unique_ptr<CMeterReceiver> receiver(new CMeterReceiver(kKDAEventQueueID));
    // Frames sent are cumulative across runs, so this run's count is taken as a difference.
    unsigned long framesBefore = 0;
    for (CSimulatedMeters* meters : ioMeters)
        framesBefore += meters->GetFramesSent();
    if (inMetering)
        receiver->Start();

    // The meter widgets' poll: every meter parameter of every console.
    QTimer reader;
    double sink = 0.0;
    // Each tick reads 3 parameters for 10 consoles and 102 meters, 3060 reads, summed into sink so
    // they are not optimized away.
    QObject::connect(&reader, &QTimer::timeout, [&sink]() {
        CParmManager* parms = CParmManager::Instance();
        for (int id : {kParmID_RegularMeter, kParmID_PeakMeter, kParmID_AverageMeter}) {
            CHandle<CParameter> parm = parms->GetParmHandle(id);
            for (uint16_t k = 0; k < 10; ++k) {
                for (uint16_t m = 0; m < 102; ++m)
                    sink += parm->Get<tCont>(CIndex(k, m));
            }
        }
    });
    reader.start(40);

    const long dispatch = NKDABench::FindThread(QStringLiteral("Event Queue"));
    const double cpuBefore = NKDABench::ThreadCPUSeconds(dispatch);
    const uint64_t start = CPortingTime::MonotonicMicroseconds();
    const uint8_t request[] = {0xF0, 0x7D, 0x7F, 0x21, 0x00, 0x02, 0x00, 0x21, 0xF7}; // card information
    // Each pass clears the arrival time, sends one request and waits up to 2000 for its reply; an
    // unanswered request adds no round trip.
    while (CPortingTime::MonotonicMicroseconds() - start < static_cast<uint64_t>(inMs) * 1000u) {
        clock.mArrived.store(0);
        const uint64_t sent = CPortingTime::MonotonicMicroseconds();
        producer->SpraySystemExclusive(request, sizeof(request));
        if (WaitUntil([&clock]() { return clock.mArrived.load() != 0; }, 2000))
            result.mRoundTrips.push_back(static_cast<double>(clock.mArrived.load() - sent));
        WaitUntil([]() { return false; }, 10); // the reader runs meanwhile
    }
    const double wall = static_cast<double>(CPortingTime::MonotonicMicroseconds() - start) / 1e6;
    // 0.3 s of dispatch CPU in a 2 s run gives 0.15, reported as 15 percent.
    result.mDispatchShare = (NKDABench::ThreadCPUSeconds(dispatch) - cpuBefore) / wall;
    reader.stop();
    receiver.reset();
    for (CSimulatedMeters* meters : ioMeters)
        result.mFrames += meters->GetFramesSent();
    result.mFrames -= framesBefore;
    benchmark::DoNotOptimize(sink);
    return result;
}

void BM_MeterLoad10Consoles30fps(benchmark::State& ioState)
{
    CKDAParms::RegisterAll();
    SetHold(3.0);
    CConsoleSimulatorHost host;
    std::vector<CSimulatedMeters*> meters;
    for (int i = 0; i < 10; ++i) {
        stConsoleConfig config;
        // Even-numbered consoles get model code 7 and odd ones 6, five of each; only console 0
        // gets a simulated card.
        config.mModelCode = i % 2 == 0 ? 7 : 6;
        CSimulatedConsole& console = host.AddConsole(config);
        if (i == 0)
            console.AddService<CSimulatedCard>();
        CSimulatedMeters& stream = console.AddService<CSimulatedMeters>();
        std::vector<uint8_t> levels(102);
        for (int m = 0; m < 102; ++m)
            levels[static_cast<size_t>(m)] = static_cast<uint8_t>((m * 37 + i * 11) % 256);
        stream.SetLevels(levels);
        stream.SetRate(30);
        meters.push_back(&stream);
    }
    host.Start();
    // All ten consoles must be found, or the run is skipped.
    if (!host.Search() || host.Connections().NumOfKX1600() != 10) {
        ioState.SkipWithError("the ten simulated consoles were not found");
        return;
    }
    // Quiet and loaded runs take turns, so that the machine's own load
    // falls on both alike.
    const int runMs = 2000, turns = 4;
    stLoadResult quiet, loaded;
    for (auto _ : ioState) {
        for (int turn = 0; turn < turns; ++turn) {
            const stLoadResult q = RunLoad(host, meters, false, runMs);
            const stLoadResult l = RunLoad(host, meters, true, runMs);
            quiet.mRoundTrips.insert(quiet.mRoundTrips.end(), q.mRoundTrips.begin(), q.mRoundTrips.end());
            loaded.mRoundTrips.insert(loaded.mRoundTrips.end(), l.mRoundTrips.begin(), l.mRoundTrips.end());
            // Shares are averaged over turns: 0.10, 0.12, 0.11 and 0.13 give 0.115.
            quiet.mDispatchShare += q.mDispatchShare / turns;
            loaded.mDispatchShare += l.mDispatchShare / turns;
            loaded.mFrames += l.mFrames;
        }
    }
    // Percentiles are over the round trips of all turns pooled.
    const double p50 = NKDABench::Percentile(loaded.mRoundTrips, 0.5),
                 p99 = NKDABench::Percentile(loaded.mRoundTrips, 0.99);
    const double q50 = NKDABench::Percentile(quiet.mRoundTrips, 0.5),
                 q99 = NKDABench::Percentile(quiet.mRoundTrips, 0.99);
    // Divided by the nominal 8 seconds of loaded runs, not measured time; ten consoles at 30
    // frames a second would give 300.
    ioState.counters["frames_per_s"] = static_cast<double>(loaded.mFrames) / (turns * runMs / 1000.0);
    ioState.counters["dispatch_cpu_pct"] = 100.0 * loaded.mDispatchShare;
    ioState.counters["dispatch_cpu_pct_idle"] = 100.0 * quiet.mDispatchShare;
    ioState.counters["rt_us_p50"] = p50;
    ioState.counters["rt_us_p99"] = p99;
    ioState.counters["rt_us_p50_quiet"] = q50;
    ioState.counters["rt_us_p99_quiet"] = q99;
    // The added latency is a difference of percentiles, not a percentile of per-request
    // differences.
    ioState.counters["added_us_p50"] = p50 - q50;
    ioState.counters["added_us_p99"] = p99 - q99;
    ioState.counters["requests"] = static_cast<double>(loaded.mRoundTrips.size());
    for (CSimulatedMeters* stream : meters)
        stream->SetRate(0);
    host.Stop();
}
// One iteration, holding eight runs of 2000 ms.
BENCHMARK(BM_MeterLoad10Consoles30fps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return NKDABench::RunBenchmarks(argc, argv);
}
