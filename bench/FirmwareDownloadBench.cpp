// A firmware update of a 32 MiB image into a simulated console that answers
// at once (on the MIDI read thread), in packets of the largest length a
// frame may have: the whole update's time (loading, verifying and mapping
// the image, every packet, flashing), and the host's time per packet, from
// the console's acknowledgement reaching the host's MIDI input to the next
// packet having been built and sent.
#include "AllocationCounter.h"
#include "BenchSupport.h"
#include "ConsoleSimulatorHost.h"
#include "FirmwareImageWriter.h"
#include "FirmwareReceiver.h"
#include "PortingTime.h"
#include "Progress.h"
#include "SimulatedFirmware.h"
#include "TestWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

using namespace NKDATest;

namespace {

constexpr uint32_t kImageBytes = 32u * 1024u * 1024u;

class CSilentProgress : public CProgress
{
public:
    void SetActive(bool) override {}
    void SetTitle(const char*) override {}
    void SetPercent(float) override {}
    void SetText(const char*) override {}
    void SetButtonText(const char*) override {}
    void SetCanBeAborted(bool) override {}
    bool AbortRequested() override { return false; }
};

void BM_FirmwareUpdate32MiB(benchmark::State& ioState)
{
    QTemporaryDir folder;
    stTestFirmware image;
    image.mImages.resize(1);
    std::vector<uint8_t> data(kImageBytes);
    uint32_t seed = 2024;
    for (uint8_t& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    image.mImages[0].mBlocks.push_back(MakeBlock(0x100000, std::move(data)));
    const std::string path = folder.path().toStdString() + "/bench.kup";
    const bool written = folder.isValid() && WriteFileBytes(path, FirmwareImageBytes(image));
    image = stTestFirmware();

    CConsoleSimulatorHost host;
    stConsoleConfig config;
    config.mRunsBootLoader = true;
    CSimulatedConsole& console = host.AddConsole(config);
    CSimulatedFirmware& firmware = console.AddService<CSimulatedFirmware>();
    firmware.SetReady(64u * 1024u * 1024u, 0xFFFFFFFFu);
    firmware.SetFlashStep(100);
    // Stays in its boot loader for the next round.
    console.SetHandler(CSimulatedConsole::VersionGroupKey(0x0B), nullptr);
    console.SetInlineProcessing(true);
    host.Start();
    const bool ready = written && host.Search() && host.Connections().GetMixerTokens().size() == 1;
    CSilentProgress progress;
    std::unique_ptr<CFirmwareReceiver> receiver;
    std::unique_ptr<NKDABench::CHostClock> clock;
    if (ready) {
        receiver.reset(new CFirmwareReceiver(kKDAEventQueueID, progress, 0x7F));
        receiver->UpdateCurrentMidiProducer(host.Connections().GetMixerTokens()[0]);
        // Each acknowledgement (20 06), once the host has sent the next packet.
        clock.reset(new NKDABench::CHostClock(host.GetQueue(), [](const uint8_t* inBytes, uint32_t inLength) {
            return inLength == 7 && inBytes[3] == 0x20 && inBytes[4] == 0x06;
        }));
    }
    if (!ready) {
        ioState.SkipWithError("no image or no simulated console");
    } else {
        std::vector<double> perPacket;
        const std::wstring widePath(path.begin(), path.end());
        uint64_t hostAllocations = 0;
        uint64_t guiAllocations = 0;
        uint64_t allAllocations = 0;
        double packets = 0.0;
        for (auto _ : ioState) {
            console.ClearLog();
            const uint64_t hostBefore = NKDABench::HostAllocations();
            const uint64_t guiBefore = NKDABench::GUIAllocations();
            const uint64_t allBefore = NKDABench::ProcessAllocations();
            if (!receiver->StartFirmwareDownload(widePath, false, 0x7F) ||
                !WaitUntil([&receiver]() { return receiver->GetState() >= kFirmwareState_Succeeded; }, 600000) ||
                receiver->GetState() != kFirmwareState_Succeeded) {
                ioState.SkipWithError("the update did not succeed");
                break;
            }
            hostAllocations += NKDABench::HostAllocations() - hostBefore;
            guiAllocations += NKDABench::GUIAllocations() - guiBefore;
            allAllocations += NKDABench::ProcessAllocations() - allBefore;
            packets += receiver->GetNumberOfPackets();
            const std::vector<double> taken = clock->Take();
            perPacket.insert(perPacket.end(), taken.begin(), taken.end());
        }
        ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * kImageBytes);
        ioState.counters["max_packet_len"] = receiver->GetMaxPacketLength();
        ioState.counters["bytes_per_packet"] = receiver->GetBytesPerPacket();
        ioState.counters["packets"] = receiver->GetNumberOfPackets();
        ioState.counters["host_us_per_packet_p50"] = NKDABench::Percentile(perPacket, 0.50);
        ioState.counters["host_us_per_packet_p99"] = NKDABench::Percentile(perPacket, 0.99);
        // Heap allocations per data packet: on the event queue's thread (the
        // host's packet path and the MIDI service's copy of each message
        // sent), on the GUI thread, and in the whole process with the
        // simulated console. The goal of at most 2 is for the program: these
        // two and its input path, one per message (MidiSysexBench).
        ioState.counters["host_allocs_per_packet"] = static_cast<double>(hostAllocations) / std::max(1.0, packets);
        ioState.counters["gui_allocs_per_packet"] = static_cast<double>(guiAllocations) / std::max(1.0, packets);
        ioState.counters["all_allocs_per_packet"] = static_cast<double>(allAllocations) / std::max(1.0, packets);
        if (firmware.GetFlashedImage().size() != kImageBytes)
            ioState.SkipWithError("the console did not get the whole image");
    }
    clock.reset();
    receiver.reset();
    host.Stop();
}
BENCHMARK(BM_FirmwareUpdate32MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return NKDABench::RunBenchmarks(argc, argv);
}
