// Karaoke: score matching of a 3-minute take (about 31,000 frames at 256/44100 s) against 300
// reference notes with a progress callback (target: under 5 s on one core, the cell table under
// 64 MB), and reading and writing a 2,000-note version 2.0 user score (targets: under 20 ms each).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "core/WholeFile.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/ScoreMatcher.h"
#include "platform/ProgressSink.h"
#include "support/KaraokeTake.h"

namespace {

constexpr double kT = 256.0 / 44100.0;

// Counts the steps it is given.
class CountingProgress : public platform::SilentProgressSink {
public:
    void step(float, const std::string&, float) override { ++steps; }
    long long steps = 0;
};

// 300 syllables of about 0.6 s (two unvoiced frames before each), a breath every eight.
std::vector<testsupport::TakeNote> LongMelody(int* frames)
{
    std::mt19937 random(7);
    std::vector<testsupport::TakeNote> notes;
    int f = 20;
    for (int i = 0; i < 300; ++i) {
        const int length = 80 + static_cast<int>(random() % 50);
        notes.push_back({f, f + length - 1, static_cast<float>(100 * (static_cast<int>(random() % 15) - 7))});
        f += length + (i % 8 == 7 ? 40 : 2);
    }
    *frames = f + 20;
    return notes;
}

void BM_MatchThreeMinuteTake(benchmark::State& state)
{
    int F = 0;
    const auto melody = LongMelody(&F);
    auto take = testsupport::MakeKaraokeTake(melody, F, kT);
    std::vector<double> offsets;
    for (std::size_t i = 0; i < melody.size(); ++i)
        offsets.push_back(0.05 * std::sin(0.1 * static_cast<double>(i)));
    const CExpressionScore reference = testsupport::MakeKaraokeReference(melody, F, kT, offsets);
    CountingProgress progress;
    platform::setProgressSink(&progress);
    long long cells = 0;
    for (auto _ : state) {
        CExpressionScore output;
        output.SetNoteCount(reference.GetNoteCount());
        reference.CopyNotesTo(output.notes.data(), false, -1, -1);
        CScoreMatcher matcher;
        matcher.Match(take.get(), &reference, &output);
        cells = matcher.GetStoredCells();
        benchmark::DoNotOptimize(output.notes.data());
    }
    platform::setProgressSink(nullptr);
    state.counters["frames"] = F;
    state.counters["reference_notes"] = reference.GetNoteCount();
    state.counters["cell_table_MB"] = static_cast<double>(cells) * 12.0 / (1024.0 * 1024.0);
    state.counters["progress_steps"] = static_cast<double>(progress.steps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MatchThreeMinuteTake)->Unit(benchmark::kMillisecond)->Iterations(2);

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

CExpressionScore LargeUserScore()
{
    CExpressionScore score;
    score.SetNoteCount(2000);
    for (int i = 0; i < 2000; ++i) {
        CExpressionNote& note = score.Note(i);
        note.type = i % 5 == 0 ? "Silence" : "note";
        note.begin = 0.5 * i;
        note.duration = 0.5;
        note.pitch = 220.0f + static_cast<float>(i % 12) * 10.0f;
        note.energy = -15.0f;
        for (int r = 0; r < 3; ++r) {
            auto region = std::make_unique<CExpressionRegion>(r, 1);
            region->begin = note.begin + 0.1 * r;
            region->end = region->begin + 0.1;
            note.AddRegion(std::move(region));
        }
    }
    return score;
}

// Writing a 2,000-note user score over the one before it (goal: 20 ms of wall time on a loaded machine).
// "FormatMs" is the CPU time of the text alone, "WallMs" the whole write, "Load1" the machine's load.
void BM_WriteUserScoreV2(benchmark::State& state)
{
    const CExpressionModel model;
    const CExpressionScore score = LargeUserScore();
    const std::string path = "/tmp/lumeros_bench_user.seg";
    double format = 0.0, wall = 0.0;
    for (auto _ : state) {
        const auto c0 = ThreadCpuMs();
        benchmark::DoNotOptimize(score.FormatUserScoreV2(&model).size());
        format += ThreadCpuMs() - c0;
        const auto w0 = std::chrono::steady_clock::now();
        score.WriteUserScoreV2(path, &model);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
    }
    std::remove(path.c_str());
    const double n = static_cast<double>(state.iterations());
    double load = 0.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0.0;
        std::fclose(f);
    }
    state.counters["FormatMs"] = format / n;
    state.counters["WallMs"] = wall / n;
    state.counters["GoalMs"] = 20.0;
    state.counters["Load1"] = load;
}
BENCHMARK(BM_WriteUserScoreV2)->Unit(benchmark::kMillisecond);

void BM_ReadUserScoreV2(benchmark::State& state)
{
    const CExpressionModel model;
    const std::string path = "/tmp/lumeros_bench_user_read.seg";
    LargeUserScore().WriteUserScoreV2(path, &model);
    for (auto _ : state) {
        CExpressionScore score;
        score.ReadUserScoreV2(path, &model);
        benchmark::DoNotOptimize(score.notes.data());
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadUserScoreV2)->Unit(benchmark::kMillisecond);

} // namespace
