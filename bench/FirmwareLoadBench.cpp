// Time to load, verify and map a 32 MiB firmware image with gaps: what the
// download does before its first message.
#include "KUPData.h"
#include "KUPFile.h"
#include "SortedKUPData.h"
#include "StorageManager.h"
#include "StorageManagerFactory.h"

// The test-side image writer, compiled in: the benchmark makes its own image.
#include "../tests/support/FirmwareImageWriter.cpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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

void LoadAndMap(benchmark::State& ioState, uint32_t inGap)
{
    const std::string path = MakeImageFile(inGap);
    const std::wstring widePath(path.begin(), path.end());
    std::unique_ptr<CStorageManager> manager(CStorageManagerFactory::Make());
    for (auto _ : ioState) {
        CStorageFile* file = manager->OpenFile(widePath, CStorageManager::kOpenReadOnly);
        CKUPData data;
        {
            CKUPFile kup(*file, false, data);
            kup.Load(true);
        }
        manager->CloseFile(file);
        CSortedKUPData map;
        map.BuildMemBlockEntryVec(data, true);
        if (!map.IsCRCValid())
            ioState.SkipWithError("no CRC");
        benchmark::DoNotOptimize(map.GetCRC());
        ioState.counters["range_MiB"] = map.GetLength() / (1024.0 * 1024.0);
    }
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

BENCHMARK(BM_LoadAndMap32MiBSmallGaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndMap32MiBHugeGaps)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
