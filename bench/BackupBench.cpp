// A backup of a 16 MiB project from a simulated console that answers at once:
// the throughput of the whole road (console, MIDI, event queue, project
// manager, backup, archive file), and the host's time per data packet, from
// the packet reaching the host's MIDI input to the backup having written and
// acknowledged it.
#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "ConsoleSimulatorHost.h"
#include "KDASettings.h"
#include "PortingTime.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "SimulatedCard.h"
#include "TestWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace NKDATest;

namespace {

const size_t kProjectBytes = 16u * 1024u * 1024u;

// No prompt is expected (the confirmation is off, no archive is replaced):
// any box shown is kept and ends the run with its text, instead of being
// answered and leaving the benchmark waiting for a backup that never starts.
class CLoudPrompts : public CProjectPrompts
{
public:
    bool Ask(QWidget*, const QString&, const QString& inText, const QString&) override { return Seen(inText); }
    bool AskList(QWidget*, const QString&, const QString& inText, const QStringList&, bool) override
    {
        return Seen(inText);
    }
    void Inform(QWidget*, const QString&, const QString& inText) override { Seen(inText); }
    void Critical(QWidget*, const QString&, const QString& inText) override { Seen(inText); }

    QStringList mShown;

private:
    bool Seen(const QString& inText)
    {
        mShown << inText;
        return false;
    }
};

class CEndCounter : public QObject
{
public:
    bool event(QEvent* inEvent) override
    {
        if (const auto* event = dynamic_cast<const CProjectEvent*>(inEvent)) {
            if (event->GetText() == QStringLiteral("Backupdone"))
                ++mEnds;
            return true;
        }
        return QObject::event(inEvent);
    }

    int mEnds = 0;
};

void BM_BackupProject16MiB(benchmark::State& ioState)
{
    CSimulatedCardModel card;
    stCardProject& song = card.AddProject("Song");
    song.AddFile("Song.prj", CSimulatedCardModel::PatternBytes(4096, 1));
    song.AddTextFile("memo.txt", "Bench\n");
    song.AddFolder("Audio");
    song.AddFile("Audio/Take 1.wav", CSimulatedCardModel::PatternBytes(kProjectBytes - 4096 - 6, 2));

    QTemporaryDir folder;
    CConsoleSimulatorHost host;
    CSimulatedConsole& console = host.AddConsole();
    CSimulatedCard& simulated = console.AddService<CSimulatedCard>(card);
    // As many bytes per packet as the 512 packed bytes hold.
    simulated.SetPacketDataSize(448);
    // A console that takes no time: answer on the MIDI read thread. Its logs
    // would grow with every packet and cost the run more than the host does.
    console.SetInlineProcessing(true);
    console.SetLogging(false);
    simulated.SetLogging(false);
    host.Start();
    CKDASettings().SetSkipBackupRestoreConfirmation(true);
    CEndCounter ends;
    CLoudPrompts* prompts = new CLoudPrompts();
    CProjectPrompts::Install(std::unique_ptr<CProjectPrompts>(prompts));
    std::unique_ptr<NKDABench::CHostClock> clock;
    CProjectManager& manager = CProjectManager::Instance();
    bool ready = folder.isValid() && host.Search() && host.Connections().GetMixerTokens().size() == 1;
    const tToken token = ready ? host.Connections().GetMixerTokens()[0] : kNoToken;
    if (ready) {
        manager.SetEventReceivers(&ends, &ends);
        manager.RequestCFInfo(token, 0);
        // A backup asked for before the scan has ended is refused as busy.
        ready =
            WaitUntil([&]() { return manager.HasValidCF(token) && manager.GetStatus(token) == kProjMgrStatus_Idle; },
                      20000) &&
            host.Settle();
        // Each data packet ('T'), once the backup has written and acknowledged it.
        clock.reset(new NKDABench::CHostClock(host.GetQueue(), [](const uint8_t* inBytes, uint32_t inLength) {
            return inLength >= 6 && inBytes[5] == 'T';
        }));
    }
    const QString archivePath = folder.path() + QStringLiteral("/Song.kob");
    const tBytes expected = simulated.BuildArchive("Song");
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
            manager.BackupProjects(token, {QStringLiteral("Song")}, folder.path());
            const bool ended = WaitUntil([&]() { return ends.mEnds > before || !prompts->mShown.isEmpty(); }, 120000);
            ioState.PauseTiming();
            hostAllocations += NKDABench::HostAllocations() - hostBefore;
            guiAllocations += NKDABench::GUIAllocations() - guiBefore;
            allAllocations += NKDABench::ProcessAllocations() - allBefore;
            const std::vector<double> taken = clock->Take();
            perPacket.insert(perPacket.end(), taken.begin(), taken.end());
            QFile archive(archivePath);
            const QByteArray written = archive.open(QIODevice::ReadOnly) ? archive.readAll() : QByteArray();
            archive.close();
            const bool same = written.size() == static_cast<qint64>(expected.size()) &&
                              std::equal(expected.begin(), expected.end(), written.constData(),
                                         [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
            // The next backup replaces nothing, so asks nothing.
            QFile::remove(archivePath);
            const bool idle = host.Settle() && manager.GetStatus(token) == kProjMgrStatus_Idle;
            ioState.ResumeTiming();
            if (!prompts->mShown.isEmpty()) {
                ioState.SkipWithError(("a prompt: " + prompts->mShown.first().toStdString()).c_str());
                break;
            }
            if (!ended || !same || !idle) {
                ioState.SkipWithError(!ended  ? "the backup did not end"
                                      : !same ? "the archive differs from the card"
                                              : "the console did not return to idle");
                break;
            }
        }
        ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * static_cast<int64_t>(kProjectBytes));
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
    }
    clock.reset();
    host.Stop();
    CProjectManager::Destroy();
    CProjectPrompts::Install(nullptr);
}
// Medians over repetitions: one run on a shared machine says little.
BENCHMARK(BM_BackupProject16MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The reference, in the same process and under the same load: one round trip
// between two threads through a mutex and condition variable, the hand-off
// the host makes between the MIDI thread and the event queue's.
void BM_CondvarRoundTrip(benchmark::State& ioState)
{
    std::mutex lock;
    std::condition_variable changed;
    uint64_t ball = 0; // odd: the other thread's turn
    bool quit = false;
    std::thread other([&]() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [&]() { return quit || (ball & 1u) != 0; });
            if (quit)
                return;
            ++ball;
            changed.notify_all();
        }
    });
    for (auto _ : ioState) {
        std::unique_lock<std::mutex> guard(lock);
        ++ball;
        changed.notify_all();
        changed.wait(guard, [&]() { return (ball & 1u) == 0; });
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
    }
    changed.notify_all();
    other.join();
}
BENCHMARK(BM_CondvarRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return NKDABench::RunBenchmarks(argc, argv);
}
