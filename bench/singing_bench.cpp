// Singing speed: the state query over a 5-minute performance (300 notes, a Cont. Pitch and a Cont.
// Dynamics point per frame) at every frame in order and with the engine's backward jumps at attack and
// release begins, appending the performance's items and points for 300 and 600 notes, and building the
// notes of a 5-minute score on the demo singer ($LUMEROS_DEMO_SINGER, default
// build/test/testdata/demo-singer) for 300 and 600 notes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "recognition/PhoneticDictionary.h"
#include "score/ScoreNote.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singing/PerformanceModel.h"
#include "smsmodel/StaticInit.h"
#include "support/UnitDictionary.h"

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

namespace {

struct DemoSinger {
    CStaticInit init;
    std::unique_ptr<CSingerDB> db;
    DemoSinger()
    {
        RegisterSingerDBChunks();
        const char* folder = std::getenv("LUMEROS_DEMO_SINGER");
        const std::filesystem::path root = folder ? folder : "build/test/testdata/demo-singer";
        db = CSingerDB::Open((root / "demo" / "singer.inf").string());
        if (db)
            testsupport::AddUnits(*db->GetDictionary(), {{"Sil", 0, 1}});
    }
};

// A song of `count` notes of 0.9 s: syllables on the demo's consonants, every fifth note after a rest.
std::vector<std::unique_ptr<CScoreNote>> Song(int count, double length)
{
    static const char* const kLyrics[] = {"m a", "l a", "n a", "a", "s a", "t a"};
    std::vector<std::unique_ptr<CScoreNote>> notes;
    double t = 0.5;
    for (int n = 0; n < count; ++n) {
        auto note = std::make_unique<CScoreNote>(t, nullptr);
        const double duration = n % 5 == 4 ? length * 0.7 : length;
        note->SetDuration(duration);
        note->SetNoteNumber(static_cast<unsigned char>(57 + (n * 7) % 12));
        note->SetLyrics(kLyrics[n % 6]);
        if (!notes.empty())
            notes.back()->SetNextNote(note.get());
        notes.push_back(std::move(note));
        t += length;
    }
    return notes;
}

// Every note of a 5-minute song (300 notes; 600 notes of half the length) built in order.
void BM_BuildScoreNotes(benchmark::State& state)
{
    static DemoSinger demo;
    if (!demo.db) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CScoreNote>> notes = Song(count, 300.0 / count);
        auto model = std::make_unique<CPerformanceModel>();
        model->dictionary = demo.db->GetDictionary();
        model->singerDB = demo.db.get();
        model->SeedRandom(1);
        state.ResumeTiming();
        int built = 0;
        for (size_t i = 0; i < notes.size(); ++i)
            built += model->BuildNote(notes[i].get(), i == 0 ? 1 : 0);
        benchmark::DoNotOptimize(built);
        if (built != count)
            state.SkipWithError("a note was not built");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildScoreNotes)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

} // namespace
