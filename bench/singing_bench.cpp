// Singing speed: the state query over a 5-minute performance (300 notes, a Cont. Pitch and a Cont.
// Dynamics point per frame) at every frame in order and with the engine's backward jumps at attack and
// release begins, and appending the performance's items and points for 300 and 600 notes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "singing/PerformanceModel.h"

namespace {

constexpr double kFrame = 512.0 / 44100.0;

// notes x 1 s: per note a transition and a stationary unit, attack, stationary and release items on both
// note tracks, a vibrato item, and one Cont. Pitch and one Cont. Dynamics point per frame.
std::unique_ptr<CPerformanceModel> MakePerformance(int notes)
{
    auto model = std::make_unique<CPerformanceModel>();
    for (int n = 0; n < notes; ++n) {
        model->AddPhonemeUnit(0.08, n % 5, (n + 1) % 5, 0.5f);
        model->AddPhonemeUnit(0.92, (n + 1) % 5, -1, -1.0f);
        for (CPerformanceModel::NoteKind kind :
             {CPerformanceModel::eNoteAttack, CPerformanceModel::eStationary, CPerformanceModel::eNoteRelease}) {
            const double length = kind == CPerformanceModel::eStationary ? 0.6 : 0.2;
            model->AddNoteItem(length, kind, nullptr, 0);
            model->AddModelNoteItem(length, kind, nullptr, 1.0f, 1.0f);
        }
        model->AddVibratoItem(1.0, CPerformanceModel::eVibratoBody, nullptr, 0);
    }
    const double end = notes * 1.0;
    for (int f = 0; f * kFrame < end; ++f) {
        const double t = f * kFrame;
        model->AddControlPoint(CPerformanceModel::eContPitch, t, static_cast<float>((static_cast<int>(t) % 12) * 100));
        model->AddControlPoint(CPerformanceModel::eContDynamics, t, 0.5f);
    }
    return model;
}

void BM_StateAtEveryFrame(benchmark::State& state)
{
    std::unique_ptr<CPerformanceModel> model = MakePerformance(300);
    const int frames = static_cast<int>(300.0 / kFrame);
    PerformanceState out;
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f)
            model->GetStateAtTime(f * kFrame, &out);
        benchmark::DoNotOptimize(out.pitch);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_StateAtEveryFrame)->Unit(benchmark::kMillisecond);

// At each note's attack begin and release begin the engine asks again from a quarter second back.
void BM_StateWithBackwardJumps(benchmark::State& state)
{
    std::unique_ptr<CPerformanceModel> model = MakePerformance(300);
    const int frames = static_cast<int>(300.0 / kFrame);
    const int back = static_cast<int>(0.25 / kFrame);
    PerformanceState out;
    long long calls = 0;
    for (auto _ : state) {
        double lastJump = -1.0;
        for (int f = 0; f < frames; ++f) {
            const double t = f * kFrame;
            const double inNote = t - static_cast<int>(t);
            const bool jump = (inNote < kFrame || (inNote >= 0.8 && inNote < 0.8 + kFrame)) && t - lastJump > 0.1;
            if (jump) {
                lastJump = t;
                for (int g = f - back; g < f; ++g, ++calls)
                    model->GetStateAtTime(g * kFrame, &out);
            }
            model->GetStateAtTime(t, &out);
            ++calls;
        }
        benchmark::DoNotOptimize(out.pitch);
    }
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_StateWithBackwardJumps)->Unit(benchmark::kMillisecond);

void BM_AppendPerformance(benchmark::State& state)
{
    const int notes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<CPerformanceModel> model = MakePerformance(notes);
        benchmark::DoNotOptimize(model.get());
        state.PauseTiming(); // the model's destruction is not part of the appends
        model.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(notes);
}
BENCHMARK(BM_AppendPerformance)
    ->Arg(150)
    ->Arg(300)
    ->Arg(600)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
