// Time to load, verify and map a 32 MiB firmware image with gaps (what the
// download does before its first message), beside the floor measured in the
// same iterations: reading the file and one CRC-16 pass over it.
#include "CRC16.h"
#include "KUPData.h"
#include "KUPFile.h"
#include "SortedKUPData.h"
#include "StorageManager.h"
#include "StorageManagerFactory.h"

// The test-side image writer, compiled in: the benchmark makes its own image.
#include "../tests/support/FirmwareImageWriter.cpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint32_t kBlockSize = 512 * 1024;
constexpr uint32_t kNumBlocks = 64; // 32 MiB of stored data

// Blocks written in shuffled order, each followed by a gap and some with a
// zero tail, spread over most of the address space.
std::string MakeImageFile(uint32_t inGap)
{
    NKDATest::stTestFirmware firmware;
    firmware.mImages.resize(1);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < kNumBlocks; ++i) {
        const uint32_t slot = (i * 37) % kNumBlocks;
        std::vector<uint8_t> data(kBlockSize);
        for (uint8_t& byte : data) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(seed >> 16);
        }
        NKDATest::stTestBlock block = NKDATest::MakeBlock(slot * (kBlockSize + inGap), std::move(data));
        if (slot % 4 == 0)
            block.mDataSize += inGap / 2;
        firmware.mImages[0].mBlocks.push_back(std::move(block));
    }
    char path[] = "/tmp/FirmwareLoadBenchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        std::abort();
    close(fd);
    if (!NKDATest::WriteFileBytes(path, NKDATest::FirmwareImageBytes(firmware)))
        std::abort();
    return path;
}

double ThreadCPUMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> inValues)
{
    std::sort(inValues.begin(), inValues.end());
    return inValues.empty() ? 0.0 : inValues[inValues.size() / 2];
}

// What the download does before its first message: load, verify and map.
uint16_t LoadAndMapOnce(CStorageManager& inManager, const std::wstring& inPath, double& outRangeMiB)
{
    CStorageFile* file = inManager.OpenFile(inPath, CStorageManager::kOpenReadOnly);
    CKUPData data;
    {
        CKUPFile kup(*file, false, data);
        kup.Load(true);
    }
    inManager.CloseFile(file);
    CSortedKUPData map;
    map.BuildMemBlockEntryVec(data, true);
    outRangeMiB = map.GetLength() / (1024.0 * 1024.0);
    return map.IsCRCValid() ? map.GetCRC() : 0;
}

// The floor no load can go below: the file read from the page cache into a
// buffer already in memory, and one CRC-16 pass over what was read.
uint16_t ReadAndCRCOnce(const std::string& inPath, std::vector<uint8_t>& ioBuffer)
{
    const int fd = open(inPath.c_str(), O_RDONLY);
    if (fd < 0)
        std::abort();
    const off_t size = lseek(fd, 0, SEEK_END);
    ioBuffer.resize(static_cast<size_t>(size));
    if (pread(fd, ioBuffer.data(), ioBuffer.size(), 0) != size)
        std::abort();
    close(fd);
    CCRC16 crc;
    crc.Update(ioBuffer.data(), static_cast<uint32_t>(ioBuffer.size()));
    return crc.GetCRC();
}

// The CPU time of the load beside that of the floor, taken in turn in every
// iteration so that both see the same load on the machine; the ratio of their
// medians is the figure to watch.
void LoadAndMap(benchmark::State& ioState, uint32_t inGap)
{
    const std::string path = MakeImageFile(inGap);
    const std::wstring widePath(path.begin(), path.end());
    std::unique_ptr<CStorageManager> manager(CStorageManagerFactory::Make());
    std::vector<double> loads;
    std::vector<double> floors;
    std::vector<uint8_t> floorBuffer;
    double rangeMiB = 0.0;
    for (auto _ : ioState) {
        const double start = ThreadCPUMilliseconds();
        const uint16_t crc = LoadAndMapOnce(*manager, widePath, rangeMiB);
        const double loaded = ThreadCPUMilliseconds();
        benchmark::DoNotOptimize(ReadAndCRCOnce(path, floorBuffer));
        const double floored = ThreadCPUMilliseconds();
        if (crc == 0)
            ioState.SkipWithError("no CRC");
        benchmark::DoNotOptimize(crc);
        loads.push_back(loaded - start);
        floors.push_back(floored - loaded);
        ioState.SetIterationTime((loaded - start) / 1e3);
    }
    const double load = Median(loads);
    const double floor = Median(floors);
    ioState.counters["load_cpu_ms"] = load;
    ioState.counters["floor_cpu_ms"] = floor;
    ioState.counters["load_per_floor"] = floor > 0.0 ? load / floor : 0.0;
    ioState.counters["range_MiB"] = rangeMiB;
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * kNumBlocks * kBlockSize);
    std::remove(path.c_str());
}

// 64 KiB gaps: a 36 MiB range.
void BM_LoadAndMap32MiBSmallGaps(benchmark::State& ioState)
{
    LoadAndMap(ioState, 64 * 1024);
}

// 60 MiB gaps: the range spans nearly 4 GiB, almost all of it zeros.
void BM_LoadAndMap32MiBHugeGaps(benchmark::State& ioState)
{
    LoadAndMap(ioState, 60 * 1024 * 1024);
}

} // namespace

// Medians over repetitions: one run on a shared machine says little.
BENCHMARK(BM_LoadAndMap32MiBSmallGaps)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadAndMap32MiBHugeGaps)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
