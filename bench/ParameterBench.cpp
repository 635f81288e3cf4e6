// A meter frame writes hundreds of parameter elements: one write must stay a
// flat index, a lock and a comparison.
#include "KDAParmFactory.h"
#include "KDAParms.h"
#include "Parameter.h"

#include <benchmark/benchmark.h>

namespace {

// One factory, built at the first call, serves every benchmark; each call creates a new regular
// meter parameter from its description.
CHandle<CParameter> MeterLevels()
{
    static CKDAParmFactory factory;
    return factory.CreateParm(CKDAParms::Describe(kParmID_RegularMeter));
}

void BM_SetMeterFrame(benchmark::State& state)
{
    const CHandle<CParameter> levels = MeterLevels();
    double level = -50.0;
    // Each frame writes every meter of console index 3 with one level, which climbs by 0.5 from
    // -50 to 0 and then falls back, a cycle of 101 frames.
    for (auto _ : state) {
        for (uint16_t meter = 0; meter < CKDAParms::kNumMeters; ++meter)
            benchmark::DoNotOptimize(levels->Set(CIndex(3, meter), CParmVal(level)));
        level = level < 0.0 ? level + 0.5 : -50.0;
    }
    state.SetItemsProcessed(state.iterations() * CKDAParms::kNumMeters);
}
BENCHMARK(BM_SetMeterFrame);

void BM_GetMeterFrame(benchmark::State& state)
{
    const CHandle<CParameter> levels = MeterLevels();
    for (auto _ : state) {
        double sum = 0.0;
        for (uint16_t meter = 0; meter < CKDAParms::kNumMeters; ++meter)
            sum += levels->Get<tCont>(CIndex(3, meter));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * CKDAParms::kNumMeters);
}
BENCHMARK(BM_GetMeterFrame);

void BM_PositionRoundTrip(benchmark::State& state)
{
    const CHandle<CParameter> levels = MeterLevels();
    // Each pass writes a position to element (0, 0) and reads it back; positions step by 997 from
    // -1000000 until they pass 1000000, then restart.
    int pos = -1000000;
    for (auto _ : state) {
        levels->SetPos(CIndex(0, 0), pos);
        benchmark::DoNotOptimize(levels->GetPos(CIndex(0, 0)));
        pos = pos < 1000000 ? pos + 997 : -1000000;
    }
}
BENCHMARK(BM_PositionRoundTrip);

} // namespace

BENCHMARK_MAIN();
