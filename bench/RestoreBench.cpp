// A restore of a 16 MiB project archive to a simulated console that answers
// at once: the throughput of the whole road (archive file, restore, project
// manager, communicator, MIDI, console), and the host's time per data
// packet, from the console's status reply reaching the host's MIDI input to
// the restore having sent the next packet.
#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "ConsoleSimulatorHost.h"
#include "PortingTime.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "SimulatedCard.h"
#include "SimulatedCardArchive.h"
#include "TestWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

using namespace NKDATest;

namespace {

const size_t kProjectBytes = 16u * 1024u * 1024u;

class CYesPrompts : public CProjectPrompts
{
public:
    bool Ask(QWidget*, const QString&, const QString&, const QString&) override { return true; }
    bool AskList(QWidget*, const QString&, const QString&, const QStringList&, bool) override { return true; }
    void Inform(QWidget*, const QString&, const QString&) override {}
    void Critical(QWidget*, const QString&, const QString&) override {}
};

// Counts the restore's ends: timecode input resumed for the console.
class CEndCounter : public QObject
{
public:
    bool event(QEvent* inEvent) override
    {
        if (const auto* event = dynamic_cast<const CProjectEvent*>(inEvent)) {
            if (event->GetKind() == CProjectEvent::kProjectEvent_StopMTCInput && event->GetValue() == 1 &&
                event->GetToken() != CProjectEvent::kNoToken)
                ++mEnds;
            return true;
        }
        return QObject::event(inEvent);
    }

    int mEnds = 0;
};

void BM_RestoreProject16MiB(benchmark::State& ioState)
{
    CSimulatedCardModel other;
    stCardProject& song = other.AddProject("Song");
    song.AddFile("Song.prj", CSimulatedCardModel::PatternBytes(4096, 1));
    song.AddTextFile("memo.txt", "Bench\n");
    song.AddFolder("Audio");
    song.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(kProjectBytes - 4096 - 6, 2));
    const tBytes archive = CSimulatedCardArchive::Archive("KORVID_KX-1600", song);

    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/Song.kob");
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
    }

    CSimulatedCardModel card;
    card.AddProject("Other");
    CConsoleSimulatorHost host;
    CSimulatedConsole& console = host.AddConsole();
    CSimulatedCard& simulated = console.AddService<CSimulatedCard>(card);
    // A console that takes no time: answer on the MIDI read thread.
    console.SetInlineProcessing(true);
    host.Start();
    CEndCounter ends;
    std::unique_ptr<NKDABench::CHostClock> clock;
    bool ready = folder.isValid() && host.Search() && host.Connections().GetMixerTokens().size() == 1;
    const tToken token = ready ? host.Connections().GetMixerTokens()[0] : kNoToken;
    CProjectManager& manager = CProjectManager::Instance();
    const auto idle = [&manager, token]() {
        return manager.GetStatus(token) == kProjMgrStatus_Idle && manager.HasValidCF(token);
    };
    if (ready) {
        CProjectPrompts::Install(std::unique_ptr<CProjectPrompts>(new CYesPrompts()));
        manager.SetEventReceivers(&ends, &ends);
        manager.RequestCFInfo(token, 0);
        ready = WaitUntil(idle, 20000);
        // Each status reply ('S'), once the host has sent the next packet.
        clock.reset(new NKDABench::CHostClock(host.GetQueue(), [](const uint8_t* inBytes, uint32_t inLength) {
            return inLength >= 6 && inBytes[5] == 'S';
        }));
    }
    if (!ready) {
        ioState.SkipWithError("the simulated console was not found or not scanned");
    } else {
        std::vector<double> perPacket;
        uint64_t hostAllocations = 0;
        uint64_t guiAllocations = 0;
        uint64_t allAllocations = 0;
        for (auto _ : ioState) {
            const int before = ends.mEnds;
            const uint64_t hostBefore = NKDABench::HostAllocations();
            const uint64_t guiBefore = NKDABench::GUIAllocations();
            const uint64_t allBefore = NKDABench::ProcessAllocations();
            // From the second turn on, over the project of the turn before.
            manager.RestoreProjects(token, {path});
            if (!WaitUntil([&ends, before]() { return ends.mEnds > before; }, 600000)) {
                ioState.SkipWithError("the restore did not end");
                break;
            }
            ioState.PauseTiming();
            hostAllocations += NKDABench::HostAllocations() - hostBefore;
            guiAllocations += NKDABench::GUIAllocations() - guiBefore;
            allAllocations += NKDABench::ProcessAllocations() - allBefore;
            const std::vector<double> taken = clock->Take();
            perPacket.insert(perPacket.end(), taken.begin(), taken.end());
            host.Settle();
            WaitUntil(idle, 20000);
            clock->Take();
            ioState.ResumeTiming();
        }
        ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * static_cast<int64_t>(archive.size()));
        ioState.counters["packets"] = static_cast<double>(perPacket.size());
        ioState.counters["host_us_p50"] = NKDABench::Percentile(perPacket, 0.50);
        ioState.counters["host_us_p99"] = NKDABench::Percentile(perPacket, 0.99);
        // Heap allocations per data packet: on the event queue's thread (the
        // host's packet path and the MIDI service's copy of each message
        // sent), on the GUI thread, and in the whole process with the
        // simulated console. The goal of at most 2 is for the program: these
        // two and its input path, one per message (MidiSysexBench).
        const double packets = std::max<double>(1.0, static_cast<double>(perPacket.size()));
        ioState.counters["host_allocs_per_packet"] = static_cast<double>(hostAllocations) / packets;
        ioState.counters["gui_allocs_per_packet"] = static_cast<double>(guiAllocations) / packets;
        ioState.counters["all_allocs_per_packet"] = static_cast<double>(allAllocations) / packets;
        const std::vector<tBytes> uploads = simulated.GetUploads();
        if (uploads.empty() || uploads.back() != archive)
            ioState.SkipWithError("the card did not receive the archive as it is");
    }
    clock.reset();
    host.Stop();
    CProjectManager::Destroy();
    CProjectPrompts::Install(nullptr);
}
BENCHMARK(BM_RestoreProject16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return NKDABench::RunBenchmarks(argc, argv);
}
