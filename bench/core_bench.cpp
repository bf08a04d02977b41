/*
 * Times forward FFT plans at three sizes, then reads from and appends to envelope curves. The read
 * benchmarks build their curve before the timed loop, so only lookups count, while the append
 * benchmarks construct a new envelope in each iteration and so time its growth from empty. The
 * random generators have fixed seeds, so repeated runs see the same data. Results go to
 * DoNotOptimize, which stops the compiler from removing the work being timed.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/Envelope.h"
#include "core/FftPlanTable.h"

static void BM_ForwardFft(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // Fetched before the loop so that finding or building the plan stays out of the measured time.
    const FftPlan& plan = GetFftPlan(n, FftDirection::Forward);
    std::vector<float> in(n, 0.5f), out(n);
    for (auto _ : state) {
        plan.Run(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ForwardFft)->Arg(512)->Arg(1024)->Arg(4096);

// Envelope evaluation: 10^6 lookups on a 1000-point list, random and in a monotone sweep.
static void FillEnvelope(CEnvelope& envelope, int points)
{
    envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -1000.0f,
                       1000.0f, 0.0f, 1, 0, 0);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    // Adds inner points only, leaving out x = 0 and x = 1. The jitter makes the spacing uneven by
    // at most 0.0006; with 1000 points the even step is about 0.0010, so x still rises by 0.0004
    // where i % 7 falls from 6 to 0. Beyond roughly 1660 points the order would break.
    for (int i = 1; i < points - 1; ++i)
        envelope.AddPoint(i / double(points - 1) + 1e-4 * (i % 7), value(rng));
}

static void BM_EnvelopeGetValueRandom(benchmark::State& state)
{
    CEnvelope envelope;
    FillEnvelope(envelope, 1000);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> position(0.0, 1.0);
    // Positions are drawn ahead of time so the generator's cost is not measured.
    std::vector<double> xs(1000000);
    for (double& x : xs)
        x = position(rng);
    for (auto _ : state) {
        float sum = 0.0f;
        for (double x : xs)
            sum += envelope.GetValue(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(xs.size()));
}
BENCHMARK(BM_EnvelopeGetValueRandom)->Unit(benchmark::kMillisecond);

static void BM_EnvelopeGetValueSweep(benchmark::State& state)
{
    CEnvelope envelope;
    FillEnvelope(envelope, 1000);
    const int n = 1000000;
    for (auto _ : state) {
        float sum = 0.0f;
        // About a thousand reads in a row fall between the same two points before the sweep moves
        // on. The division is part of the timed work here.
        for (int i = 0; i < n; ++i)
            sum += envelope.GetValue(i / double(n));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnvelopeGetValueSweep)->Unit(benchmark::kMillisecond);

// GetValues on a 100-point uneven list (a spectral shape through harmonics) read at rising x, 10^4 times:
// arg 0 every read on an inner point, 1 every read between two points, 2 either at random.
static void BM_EnvelopeGetValuesRising(benchmark::State& state)
{
    CEnvelope envelope;
    envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -1000.0f,
                       1000.0f, 0.0f, 1, 0, 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<double> inner;
    double x = 0.0;
    for (int i = 0; i < 98; ++i)
        inner.push_back(x += gap(rng) / 100.0);
    for (double at : inner)
        envelope.AddPoint(at, value(rng));
    std::vector<double> xs;
    for (size_t i = 0; i < inner.size(); ++i) {
        // Halfway to the next point, so 0.20 and 0.21 give 0.205; for the last point 1.0 stands in
        // for the missing neighbour.
        const double between = i + 1 < inner.size() ? 0.5 * (inner[i] + inner[i + 1]) : 0.5 * (inner[i] + 1.0);
        const int arg = static_cast<int>(state.range(0));
        // Either choice lies before the next inner point, so xs keeps rising.
        xs.push_back(arg == 0 || (arg == 2 && rng() % 2 == 0) ? inner[i] : between);
    }
    std::vector<float> values(xs.size());
    const int rounds = 10000;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            envelope.GetValues(xs.data(), values.data(), static_cast<int>(xs.size()));
            benchmark::DoNotOptimize(values.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * rounds * int64_t(xs.size()));
}
BENCHMARK(BM_EnvelopeGetValuesRising)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Building curves point by point in time order: 10^5 appends to a point list and to a sample array.
static void BM_EnvelopeAppendPoints(benchmark::State& state)
{
    const int n = 100000;
    for (auto _ : state) {
        CEnvelope envelope(0);
        // Dividing by n + 2 keeps x strictly inside 0 to 1, ending at 100000 / 100002.
        for (int i = 1; i <= n; ++i)
            envelope.AddPoint(i / double(n + 2), float(i % 100));
        benchmark::DoNotOptimize(envelope.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnvelopeAppendPoints)->Unit(benchmark::kMillisecond);

static void BM_EnvelopeAppendSamples(benchmark::State& state)
{
    const int n = 100000;
    for (auto _ : state) {
        CEnvelope envelope(3);
        // Here x is the whole running index, 0 to 99999, and not a fraction.
        for (int i = 0; i < n; ++i)
            envelope.AddPoint(i, float(i % 100));
        benchmark::DoNotOptimize(envelope.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnvelopeAppendSamples)->Unit(benchmark::kMillisecond);
