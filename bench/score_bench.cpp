// Scores: the MIDI aligner's Align of 300 notes over a 5-minute take (about 26,000 frames at
// 512/44100 s; target under 1 s on one core, peak RSS reported), and the performance rules and both
// analyses on a 300-note score (targets: under 10 ms each).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "platform/ProgressSink.h"
#include "score/MidiAligner.h"
#include "score/PerformanceRules.h"
#include "score/Score.h"
#include "score/ScoreNote.h"
#include "support/AlignerTake.h"

namespace {

// 300 notes of 0.5 to 1.4 s with a breath every eight, over five minutes.
struct Take {
    std::vector<testsupport::SungNote> sung;
    CExpressionScore reference;
    double length = 300.0;

    Take()
    {
        // The fixed seed and plain remainders, instead of a standard distribution, give the same
        // notes on every platform, since the standard lays down the output of mt19937.
        std::mt19937 random(11);
        std::vector<CExpressionNote> notes;
        double t = 0.5;
        for (int i = 0; i < 300; ++i) {
            const double d = 0.5 + 0.003 * (random() % 300);
            // The draw is cast to int before 7 is taken off, because an unsigned value would wrap
            // below zero. The shift runs from -7 to 7 semitones, about 147 to 330 Hz.
            const float hz = static_cast<float>(220.0 * std::pow(2.0, (static_cast<int>(random() % 15) - 7) / 12.0));
            // Sung 0.15 s late.
            sung.push_back({t + 0.15, d - 0.05, hz});
            notes.push_back(testsupport::MakeNote(t, d, hz));
            // A sung note ends 0.1 s after its written end, and the next begins 0.05 s later, or
            // 0.45 s later across a breath.
            t += d + (i % 8 == 7 ? 0.4 : 0.0);
        }
        length = std::max(300.0, t + 1.0);
        reference = testsupport::MakeScore(notes);
    }
};

// The highest resident size the process has reached so far, in kilobytes on Linux. It never falls,
// so benchmarks that ran earlier in the process count too.
long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_Align300NotesFiveMinutes(benchmark::State& state)
{
    const Take take;
    const std::vector<testsupport::Frame> frames = testsupport::Sing(take.sung, take.length);
    platform::SilentProgressSink silent;
    platform::setProgressSink(&silent);
    for (auto _ : state) {
        // Align gets the track and the result score through pointers, so each pass starts from new
        // ones, built off the clock. The voice is synthesised once, before the loop.
        state.PauseTiming();
        auto track = testsupport::MakeTrack(frames);
        CExpressionScore result = testsupport::MakeScore(take.reference.notes);
        state.ResumeTiming();
        CMidiAligner aligner;
        benchmark::DoNotOptimize(aligner.Align(track.get(), take.reference, &result));
        state.PauseTiming();
        // Freed while the timer is stopped; at the end of the scope its release would be timed.
        track.reset();
        state.ResumeTiming();
    }
    // The sink is a local object, so its registration ends before the function returns.
    platform::setProgressSink(nullptr);
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["peak_rss_MB"] = static_cast<double>(PeakRssKb()) / 1024.0;
}
BENCHMARK(BM_Align300NotesFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

// 300 notes in 4/4 at 120 BPM with steps, leaps and repeated phrases.
struct RulesScore {
    // The score is handed raw pointers, so this vector keeps the notes alive. Declared before the
    // score, it is destroyed after it; growth moves the unique_ptrs, not the notes.
    std::vector<std::unique_ptr<CScoreNote>> owned;
    CScore score;

    RulesScore()
    {
        const int keys[8] = {60, 62, 64, 67, 65, 64, 62, 72};
        const double lengths[8] = {250, 250, 500, 250, 250, 500, 1000, 500};
        double t = 0.0;
        for (int i = 0; i < 300; ++i) {
            owned.push_back(std::make_unique<CScoreNote>(t, nullptr));
            CScoreNote* note = owned.back().get();
            note->SetNoteNumber(static_cast<unsigned char>(keys[i % 8]));
            note->SetDuration(lengths[i % 8]);
            note->SetLyrics("a");
            note->SetLocation(i % 16 == 15 ? 2 : 0);
            score.InsertNote(note);
            // Times are in milliseconds: eight notes take 3500, sixteen with their rest 7500, and
            // the 300 notes end at 139750.
            t += lengths[i % 8] + (i % 16 == 15 ? 500 : 0);
        }
        score.InsertNote(nullptr);
    }
};

// The reports go to a folder of their own while it lives.
class InTempFolder {
public:
    // The working directory belongs to the whole process, so the old one is stored before the
    // change and put back on destruction. The folder itself stays on disk.
    InTempFolder() : previous_(std::filesystem::current_path())
    {
        const auto folder = std::filesystem::temp_directory_path() / "score_bench";
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    ~InTempFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

void BM_Rules300Notes(benchmark::State& state)
{
    const RulesScore s;
    for (auto _ : state) {
        CPerformanceRules rules(s.score);
        rules.AddHarmonyMarker(CHarmonyMarker(0.0f, 2.0f, 0));
        rules.AddHarmonyMarker(CHarmonyMarker(1e9f, 2.0f, 7));
        rules.SetMetricalLevels();
        rules.SetMelodicWeights();
        rules.ApplyPhraseArch(1);
        rules.ApplyHighLoud(1, 60);
        rules.ApplyDoubleDuration(1);
        rules.ApplyDurationContrast(1);
        rules.ApplyDurationContrastOnset(1);
        rules.ApplyFasterUphill(1);
        rules.ApplyLeapToneDuration(1);
        rules.ApplyRepetitionArticulation(1);
        rules.ApplyPunctuation(1);
        rules.ApplyRhythmPatterns(1);
        rules.ApplyPhraseMarkPauses(1);
        rules.ApplyLeapArticulation(1);
        rules.ApplyMelodicCharge(1);
        rules.ApplyHarmonicCharge(1);
        benchmark::DoNotOptimize(rules.GetNotes());
    }
}
BENCHMARK(BM_Rules300Notes)->Unit(benchmark::kMillisecond);

void BM_StructureAnalysis300Notes(benchmark::State& state)
{
    const RulesScore s;
    const InTempFolder folder;
    // One object serves all passes, so its construction and the metrical levels stay out of the
    // time. Declared after the folder, it is destroyed before the old directory returns.
    CPerformanceRules rules(s.score);
    rules.SetMetricalLevels();
    for (auto _ : state)
        rules.AnalyseStructure();
}
BENCHMARK(BM_StructureAnalysis300Notes)->Unit(benchmark::kMillisecond);

void BM_PunctuationAnalysis300Notes(benchmark::State& state)
{
    const RulesScore s;
    const InTempFolder folder;
    CPerformanceRules rules(s.score);
    for (auto _ : state)
        rules.AnalysePunctuation();
}
BENCHMARK(BM_PunctuationAnalysis300Notes)->Unit(benchmark::kMillisecond);

} // namespace
