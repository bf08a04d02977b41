#include <benchmark/benchmark.h>

#include <vector>

#include "core/FftPlanTable.h"

static void BM_ForwardFft(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const FftPlan& plan = GetFftPlan(n, FftDirection::Forward);
    std::vector<float> in(n, 0.5f), out(n);
    for (auto _ : state) {
        plan.Run(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ForwardFft)->Arg(512)->Arg(1024)->Arg(4096);
