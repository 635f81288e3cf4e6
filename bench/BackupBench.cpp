// A backup of a 16 MiB project from a simulated console that answers at once:
// the throughput of the whole road (console, MIDI, event queue, project
// manager, backup, archive file), and the host's time per data packet, from
// the packet reaching the host's MIDI input to the backup having written and
// acknowledged it.
#include "ConsoleSimulatorHost.h"
#include "PortingTime.h"
#include "ProjectEvent.h"
#include "ProjectManager.h"
#include "ProjectPrompts.h"
#include "SimulatedCard.h"
#include "TestWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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

// Subscribed after the communicator, so it sees each data packet once the
// host has handled it.
class CPacketClock : public CEventReceiver
{
public:
    explicit CPacketClock(CBlockingEventQueue& inQueue) { inQueue.Subscribe(this, kEventMIDI); }
    ~CPacketClock() override { UnsubscribeAll(); }

    void EventReceived(const CHandle<CEvent>& inEvent) override
    {
        tMIDISysExData record;
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (inEvent->FindData(kEventFieldMIDIData, record) != 0 ||
            inEvent->FindBytes(kEventFieldSysExData, bytes, &length) != 0 || bytes == nullptr || length < 6 ||
            bytes[5] != 'T')
            return;
        const uint64_t arrived = record.mTimeStamp;
        const uint64_t now = CPortingTime::MonotonicMicroseconds();
        std::lock_guard<std::mutex> guard(mLock);
        if (arrived != 0 && now >= arrived)
            mMicroseconds.push_back(static_cast<double>(now - arrived));
    }

    std::vector<double> Take()
    {
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<double> taken;
        taken.swap(mMicroseconds);
        return taken;
    }

private:
    std::mutex mLock;
    std::vector<double> mMicroseconds;
};

double Percentile(std::vector<double>& ioValues, double inFraction)
{
    if (ioValues.empty())
        return 0.0;
    const size_t at = std::min(ioValues.size() - 1, static_cast<size_t>(inFraction * static_cast<double>(ioValues.size())));
    std::nth_element(ioValues.begin(), ioValues.begin() + static_cast<std::ptrdiff_t>(at), ioValues.end());
    return ioValues[at];
}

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
    // A console that takes no time: answer on the MIDI read thread.
    console.SetInlineProcessing(true);
    host.Start();
    CEndCounter ends;
    std::unique_ptr<CPacketClock> clock;
    bool ready = folder.isValid() && host.Search() && host.Connections().GetMixerTokens().size() == 1;
    const tToken token = ready ? host.Connections().GetMixerTokens()[0] : kNoToken;
    if (ready) {
        CProjectPrompts::Install(std::unique_ptr<CProjectPrompts>(new CYesPrompts()));
        CProjectManager::Instance().SetEventReceivers(&ends, &ends);
        CProjectManager::Instance().RequestCFInfo(token, 0);
        ready = WaitUntil([token]() { return CProjectManager::Instance().HasValidCF(token); }, 20000);
        clock.reset(new CPacketClock(host.GetQueue()));
    }
    if (!ready) {
        ioState.SkipWithError("the simulated console was not found or not scanned");
    } else {
        std::vector<double> perPacket;
        for (auto _ : ioState) {
            const int before = ends.mEnds;
            CProjectManager::Instance().BackupProjects(token, {QStringLiteral("Song")}, folder.path());
            if (!WaitUntil([&ends, before]() { return ends.mEnds > before; }, 600000)) {
                ioState.SkipWithError("the backup did not end");
                break;
            }
            const std::vector<double> taken = clock->Take();
            perPacket.insert(perPacket.end(), taken.begin(), taken.end());
        }
        ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * static_cast<int64_t>(kProjectBytes));
        ioState.counters["packets"] = static_cast<double>(perPacket.size());
        ioState.counters["host_us_p50"] = Percentile(perPacket, 0.50);
        ioState.counters["host_us_p99"] = Percentile(perPacket, 0.99);
        QFile archive(folder.path() + QStringLiteral("/Song.kob"));
        const tBytes expected = simulated.BuildArchive("Song");
        const QByteArray written = archive.open(QIODevice::ReadOnly) ? archive.readAll() : QByteArray();
        const bool same = written.size() == static_cast<qint64>(expected.size()) &&
                          std::equal(expected.begin(), expected.end(), written.constData(),
                                     [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
        if (!same)
            ioState.SkipWithError("the archive differs from the card");
    }
    clock.reset();
    host.Stop();
    CProjectManager::Destroy();
    CProjectPrompts::Install(nullptr);
}
BENCHMARK(BM_BackupProject16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The progress window needs a GUI, never a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
