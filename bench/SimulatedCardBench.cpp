// How long the simulated card takes to start sending a file: from a file
// request reaching the console to the card's first data packet, for a small
// and a large file. A start that grows with the file's size makes large
// backups through the simulator miss the host's 100 ms packet deadlines, so
// the two should be about the same.
#include "ConsoleSimulator.h"
#include "PortingTime.h"
#include "SimulatedCard.h"
#include "TestFrames.h"
#include "TestWait.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

using namespace NKDATest;

namespace {

void BM_SimulatedCardFileStart(benchmark::State& ioState)
{
    const size_t size = static_cast<size_t>(ioState.range(0));
    CSimulatedCardModel model;
    model.AddProject("Song").AddFile("Take.wav", CSimulatedCardModel::PatternBytes(size, 1));

    CConsoleSimulator simulator;
    CSimulatedConsole& console = simulator.Start();
    CSimulatedCard& card = console.AddService<CSimulatedCard>(model);
    console.SetLogging(false);
    card.SetLogging(false);

    // The first data packet's time, taken on the console's thread as it
    // leaves; the rest of the file is never asked for.
    std::atomic<uint64_t> firstPacket(0);
    console.SetReplyFilter([&firstPacket](tBytes& ioFrame) {
        if (ioFrame.size() > 5 && ioFrame[5] == 'T' && firstPacket.load() == 0)
            firstPacket.store(CPortingTime::MonotonicMicroseconds());
    });

    // The host's end, straight on the virtual platform.
    CVirtualMidiPlatform& platform = simulator.GetPlatform();
    tMidiRef client = 0;
    tMidiRef out = 0;
    if (platform.ClientCreate("bench host", nullptr, nullptr, client) != 0 ||
        platform.OutputPortCreate(client, "out", out) != 0) {
        ioState.SkipWithError("no virtual MIDI port");
        return;
    }
    const std::string path = card.CardPath("Song", "Take.wav");
    // Token 1, the request mark, the path and its NUL.
    const std::string text = std::string("\x01\x41") + path + std::string(1, '\0');
    const tBytes request = StorageFrame(0x11, tBytes(text.begin(), text.end()));
    const stMidiPacket packet{0, static_cast<uint16_t>(request.size()), request.data()};

    for (auto _ : ioState) {
        firstPacket.store(0);
        const uint64_t sent = CPortingTime::MonotonicMicroseconds();
        platform.Send(out, console.GetDestination(CSimulatedConsole::kControlPort), stMidiPacketList{1, &packet});
        if (!WaitUntil([&]() { return firstPacket.load() != 0 && console.IsIdle(); }, 30000)) {
            ioState.SkipWithError("no data packet came");
            break;
        }
        ioState.SetIterationTime(static_cast<double>(firstPacket.load() - sent) / 1e6);
    }
    platform.ClientDispose(client);
}
BENCHMARK(BM_SimulatedCardFileStart)
    ->Arg(1024)
    ->Arg(32 * 1024 * 1024)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
