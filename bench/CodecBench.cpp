// Throughput of the 7-bit packing, the CRC-16 and the listing parser.
#include "CRC16.h"
#include "MIDIUtils.h"
#include "XMLParser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Seeded with the fixed value 1, the generator yields the same bytes on every run, so each
// benchmark and each repeat measures identical input; each 32-bit draw keeps only its low byte.
std::vector<uint8_t> RandomBytes(std::size_t inCount)
{
    std::mt19937 random(1);
    std::vector<uint8_t> bytes(inCount);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// The classic one-look-up-per-byte loop, as the baseline to beat.
struct stByteTable {
    uint16_t mTable[256];
    stByteTable()
    {
        // For each byte value, eight right shifts fold in the constant whenever the bit shifted
        // out is 1, so the loop below needs one table look-up per input byte.
        for (unsigned b = 0; b < 256; ++b) {
            uint16_t crc = static_cast<uint16_t>(b);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>((crc & 1u) ? ((crc >> 1) ^ 0xA001u) : (crc >> 1));
            mTable[b] = crc;
        }
    }
};

void BM_CRC16_ByteTableBaseline(benchmark::State& state)
{
    // Static, so the table is built once per process and never inside the timed loop.
    static const stByteTable table;
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        uint16_t crc = 0;
        for (uint8_t byte : data)
            crc = static_cast<uint16_t>((crc >> 8) ^ table.mTable[(crc ^ byte) & 0xFFu]);
        benchmark::DoNotOptimize(crc);
    }
    // Throughput is iterations times range(0); for example, 100 iterations at 1 << 20 report 100
    // MiB processed.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CRC16_ByteTableBaseline)->Arg(4096)->Arg(1 << 20);

void BM_CRC16_Update(benchmark::State& state)
{
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh CCRC16 each iteration, so every pass starts from the same initial state.
        CCRC16 crc;
        crc.Update(data.data(), static_cast<uint32_t>(data.size()));
        benchmark::DoNotOptimize(crc.GetCRC());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CRC16_Update)->Arg(64)->Arg(4096)->Arg(1 << 20);

// A gap in a firmware image: the cost must not grow with its size.
void BM_CRC16_Zeros(benchmark::State& state)
{
    const uint64_t count = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        CCRC16 crc;
        crc.Update(nullptr, 1);
        crc.UpdateZeros(count);
        benchmark::DoNotOptimize(crc.GetCRC());
    }
}
// Counts run from 16 bytes to 2^40; a per-byte loop could not finish the last, so flat times
// across the three show the cost does not grow with the count.
BENCHMARK(BM_CRC16_Zeros)->Arg(16)->Arg(1 << 20)->Arg(int64_t{1} << 40);

void BM_Pack8To7(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const auto data = RandomBytes(static_cast<std::size_t>(length));
    // The output buffer is sized by the helper for length input bytes and allocated once, outside
    // timing.
    std::vector<uint8_t> packed(CMIDIUtils::BytesNeededToPack8BitData(length));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CMIDIUtils::Convert8BitTo7Bit(data.data(), packed.data(), length));
        // ClobberMemory makes the writes into packed count as observable, so the conversion is not
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_Pack8To7)->Arg(256)->Arg(1 << 20);

void BM_Unpack7To8(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    auto packed = RandomBytes(static_cast<std::size_t>(length));
    // Each byte is masked to seven bits, the range packed data has.
    for (auto& byte : packed)
        byte &= 0x7F;
    std::vector<uint8_t> data(CMIDIUtils::BytesNeededToUnpack7BitData(length));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CMIDIUtils::Convert7BitTo8Bit(packed.data(), data.data(), length));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_Unpack7To8)->Arg(293)->Arg(1 << 20);

// Listings of growing size: time per byte must stay flat (linear scan).
void BM_XMLParseListing(benchmark::State& state)
{
    std::string text = "<list>";
    // Whole records are appended until the text reaches range(0) bytes, so the size may overshoot
    // by up to one record plus the closing tag.
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += "<file><name>Take.wav</name><date>2024</date><size>1024</size></file>";
    text += "</list>";
    for (auto _ : state) {
        CXMLParser parser(text);
        parser.ParseString();
        benchmark::DoNotOptimize(parser.GetNumData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    // The real text length, not range(0), is given as N, so the linear fit uses the bytes actually
    // parsed.
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}
// A multiplier of 4 gives sizes 4, 16, 64, 256 and 1024 KiB.
BENCHMARK(BM_XMLParseListing)->RangeMultiplier(4)->Range(4 << 10, 1 << 20)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
