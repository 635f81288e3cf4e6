// The meter bridge on the GUI thread: one repaint of the larger model's
// bridge (every meter read from its parameters and drawn), and the CPU the
// program takes with two bridges open while two consoles stream meter data at
// 30 frames a second. Needs a display with OpenGL (run under xvfb-run).
#include "BenchSupport.h"
#include "ConsoleSimulatorHost.h"
#include "GLDriverPin.h"
#include "KDAParmFactory.h"
#include "KDAParms.h"
#include "Meter.h"
#include "MeterBridgeWindow.h"
#include "MeterRow.h"
#include "ParmManager.h"
#include "PortingTime.h"
#include "SimulatedMeters.h"
#include "TestWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimerEvent>
#include <QWindow>

#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace NKDATest;

namespace {

// Adds user and system CPU time of every thread of the process: 1 s 500000 us user and 0 s 250000
// us system give 1.75.
double ProcessCPUSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Owns the simulated host, the meter streams of its two consoles and one bridge window per mixer;
// Start must succeed before Show, and the destructor stops streaming, then closes the windows,
// then stops the host.
struct stBridges {
    CConsoleSimulatorHost mHost;
    std::vector<CSimulatedMeters*> mMeters;
    std::vector<std::unique_ptr<CMeterBridgeWindow>> mWindows;

    bool Start()
    {
        // The parameter factory is installed only once per process; the second benchmark's Start
        // finds it in place.
        if (!CParmManager::IsCustomized())
            CParmManager::Instance()->Customize(new CKDAParmFactory);
        CKDAParms::RegisterAll();
        for (uint8_t model : {uint8_t(7), uint8_t(6)}) {
            stConsoleConfig config;
            config.mModelCode = model;
            CSimulatedMeters& stream = mHost.AddConsole(config).AddService<CSimulatedMeters>();
            std::vector<uint8_t> levels(102);
            for (int m = 0; m < 102; ++m)
                levels[static_cast<size_t>(m)] = static_cast<uint8_t>(250 - (m * 37) % 240);
            stream.SetLevels(levels);
            mMeters.push_back(&stream);
        }
        mHost.Start();
        // Both consoles must be found, or no window is built.
        if (!mHost.Search() || mHost.Connections().NumOfKX1600() != 2)
            return false;
        for (tToken token : mHost.Connections().GetMixerTokens())
            mWindows.emplace_back(new CMeterBridgeWindow(nullptr, token, Qt::Window));
        return true;
    }

    // Shows the first inCount windows, which must not exceed those Start built, and waits until
    // each has a native window that is exposed; the GL drivers are pinned whether or not that
    // happened.
    bool Show(size_t inCount)
    {
        for (size_t i = 0; i < inCount; ++i)
            mWindows[i]->show();
        const bool exposed = WaitUntil([this, inCount]() {
            for (size_t i = 0; i < inCount; ++i) {
                if (mWindows[i]->windowHandle() == nullptr || !mWindows[i]->windowHandle()->isExposed())
                    return false;
            }
            return true;
        });
        PinGLDrivers();
        return exposed;
    }

    ~stBridges()
    {
        for (CSimulatedMeters* stream : mMeters)
            stream->SetRate(0);
        mWindows.clear();
        mHost.Stop();
    }
};

// Every meter of the KX-2400's bridge polled and drawn once, and the window
// brought to the screen.
void BM_BridgeRepaintKX2400(benchmark::State& ioState)
{
    stBridges bridges;
    if (!bridges.Start() || !bridges.Show(1)) {
        ioState.SkipWithError("no bridge on screen");
        return;
    }
    std::vector<NKorvid::CMeter*> meters;
    // The widgets to poll are each row's meter plus its master meter where the row has one.
    for (NKorvid::CMeterRow* row : bridges.mWindows[0]->GetRows()) {
        meters.push_back(row->GetMeter());
        if (row->GetMaster() != nullptr)
            meters.push_back(row->GetMaster());
    }
    for (auto _ : ioState) {
        for (NKorvid::CMeter* meter : meters) {
            QTimerEvent poll(0); // the 40 ms poll: parameters read, update asked
            // sendEvent runs the meter's timer handler at once, and repaint paints at once instead
            // of queuing; processEvents then drains whatever the polls posted.
            QCoreApplication::sendEvent(meter, &poll);
            meter->repaint();
        }
        QCoreApplication::processEvents();
    }
    ioState.counters["meter_widgets"] = static_cast<double>(meters.size());
}
BENCHMARK(BM_BridgeRepaintKX2400)->Unit(benchmark::kMicrosecond);

// Two bridges shown, both consoles at 30 frames a second, for 5 seconds.
void BM_TwoBridgesAt30fps(benchmark::State& ioState)
{
    stBridges bridges;
    if (!bridges.Start() || !bridges.Show(2)) {
        ioState.SkipWithError("no bridges on screen");
        return;
    }
    for (CSimulatedMeters* stream : bridges.mMeters)
        stream->SetRate(30);
    const long dispatch = NKDABench::FindThread(QStringLiteral("Event Queue"));
    // On Linux the main thread's ID equals the process ID, so this names the GUI thread.
    const long gui = static_cast<long>(getpid());
    double process = 0.0, guiShare = 0.0, dispatchShare = 0.0;
    for (auto _ : ioState) {
        WaitUntil([]() { return false; }, 500); // streaming settles
        const double p0 = ProcessCPUSeconds(), g0 = NKDABench::ThreadCPUSeconds(gui),
                     d0 = NKDABench::ThreadCPUSeconds(dispatch);
        const uint64_t start = CPortingTime::MonotonicMicroseconds();
        WaitUntil([]() { return false; }, 5000);
        const double wall = static_cast<double>(CPortingTime::MonotonicMicroseconds() - start) / 1e6;
        // The process share can pass 100 percent since it counts all threads: 7.5 s of CPU in 5 s
        // gives 1.5.
        process = (ProcessCPUSeconds() - p0) / wall;
        guiShare = (NKDABench::ThreadCPUSeconds(gui) - g0) / wall;
        dispatchShare = (NKDABench::ThreadCPUSeconds(dispatch) - d0) / wall;
    }
    ioState.counters["process_cpu_pct"] = 100.0 * process;
    ioState.counters["gui_cpu_pct"] = 100.0 * guiShare;
    ioState.counters["dispatch_cpu_pct"] = 100.0 * dispatchShare;
}
// One iteration of a 5 second measurement, in real time.
BENCHMARK(BM_TwoBridgesAt30fps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The bridges draw with OpenGL: a real screen (Xvfb).
    return NKDABench::RunBenchmarks(argc, argv, true);
}
