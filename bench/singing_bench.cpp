// Singing speed: the state query over a 5-minute performance (300 notes, a Cont. Pitch and a Cont.
// Dynamics point per frame) at every frame in order and with the engine's backward jumps at attack and
// release begins, appending the performance's items and points for 300 and 600 notes, and building the
// notes of a score on the demo singer ($LUMEROS_DEMO_SINGER, default build/test/testdata/demo-singer), a
// 5-minute song of 300 to 1200 notes and songs of 300 to 2400 notes of 0.4 s, by score-mode note building,
// by the MIDI-driven note builder and from score files; the voice synthesizer engine's output frame preparation and its frame
// rendering on a held vowel and a transition; the VuvavOrira expression shaping of a 600-note score.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "core/Units.h"
#include "recognition/PhoneticDictionary.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/ScoreNote.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singing/PerformanceModel.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/TemplatePlayer.h"
#include "singing/VoiceSynthesizer.h"
#include "singing/VuvavOriraShaping.h"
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

// A song of `count` notes `length` s apart: syllables on the demo's consonants, every fifth note after a rest.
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

// The song of a benchmark row: range(0) notes of range(1) ms each (0: the notes share a 5-minute song).
int SongNotes(const benchmark::State& state)
{
    return static_cast<int>(state.range(0));
}
double SongNoteLength(const benchmark::State& state)
{
    return state.range(1) > 0 ? state.range(1) / 1000.0 : 300.0 / static_cast<double>(state.range(0));
}
// The rows of the note-building benchmarks: a 5-minute song of more and shorter notes, and notes of 0.4 s
// in a song as long as its notes (the rows that show how the building grows with the notes alone; 2400
// such notes end within the 1000 s a model's envelopes hold).
std::vector<std::vector<int64_t>> SongArgs()
{
    return {{300, 0}, {600, 0}, {1200, 0}, {300, 400}, {600, 400}, {1200, 400}, {2400, 400}};
}
void SongRows(benchmark::internal::Benchmark* b)
{
    for (const std::vector<int64_t>& song : SongArgs())
        b->Args(song);
}

// Every note of the song built in order.
void BM_BuildScoreNotes(benchmark::State& state)
{
    static DemoSinger demo;
    if (!demo.db) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    const int count = SongNotes(state);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CScoreNote>> notes = Song(count, SongNoteLength(state));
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
BENCHMARK(BM_BuildScoreNotes)->Apply(SongRows)->ArgNames({"notes", "ms"})->Unit(benchmark::kMillisecond);

// The same song through the MIDI-driven note builder: syllable lyrics, times in milliseconds, notes joined
// legato but for the rest after every fifth.
void BM_AddNoteEvents(benchmark::State& state)
{
    static DemoSinger demo;
    if (!demo.db) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    static const char* const kSyllables[] = {"ma", "la", "na", "a", "sa", "ta"};
    const int count = SongNotes(state);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CScoreNote>> notes = Song(count, SongNoteLength(state));
        for (size_t i = 0; i < notes.size(); ++i) {
            notes[i]->SetBeginTime(notes[i]->GetBeginTime() * 1000.0);
            notes[i]->SetDuration(notes[i]->GetDuration() * 1000.0);
            notes[i]->SetLyrics(kSyllables[i % 6]);
        }
        auto model = std::make_unique<CPerformanceModel>(1);
        model->dictionary = demo.db->GetDictionary();
        model->singerDB = demo.db.get();
        state.ResumeTiming();
        int added = 0;
        for (const auto& note : notes)
            added += model->AddNoteEvent(note.get());
        benchmark::DoNotOptimize(added);
        if (added != count)
            state.SkipWithError("a note was not added");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddNoteEvents)->Apply(SongRows)->ArgNames({"notes", "ms"})->Unit(benchmark::kMillisecond);

// The song of a row as a text score and as a MIDI score of note records, written once; LoadScore into a
// score bound to a model on the demo singer (the text score in score mode, the MIDI score MIDI-driven) and
// closed: range(2) 1 for the MIDI score, range(3) 0 times the load alone (no model), 1 the load and the
// building.
void BM_LoadAndBuildScoreFile(benchmark::State& state)
{
    static DemoSinger demo;
    if (!demo.db) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    const int count = SongNotes(state);
    const bool midi = state.range(2) == 1;
    const bool bound = state.range(3) == 1;
    // A folder of this run's score files, removed when the benchmark ends.
    static const struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("lumeros-singing-bench-" + std::to_string(std::random_device{}()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } dir;
    const std::string path = (dir.path / ("song" + std::to_string(count) + "-" + std::to_string(state.range(1)) +
                                          (midi ? ".mid" : ".sco")))
                                 .string();
    if (!std::filesystem::exists(path)) {
        std::vector<std::unique_ptr<CScoreNote>> notes = Song(count, SongNoteLength(state));
        CScore written;
        written.SetTempo(1.0);
        for (const auto& note : notes)
            written.InsertNote(note.get());
        written.InsertNote(nullptr);
        scorelog::Capture log;
        CScoreFile file;
        const int result =
            midi ? file.WriteMidiRecordScore(written, path.c_str()) : file.SaveScore(written, path.c_str());
        if (result != CScoreFile::kWritten) {
            state.SkipWithError("the score was not written");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<CPerformanceModel>(midi ? 1 : 0);
        model->dictionary = demo.db->GetDictionary();
        model->singerDB = demo.db.get();
        model->SeedRandom(1);
        auto file = std::make_unique<CScoreFile>();
        auto score = std::make_unique<CScore>(bound ? model.get() : nullptr);
        state.ResumeTiming();
        const int loaded = file->LoadScore(*score, path.c_str());
        score->InsertNote(nullptr);
        state.PauseTiming();
        const int units = model->GetPhonemeUnitTrack().GetCount();
        const bool built = loaded == 1 && score->GetEventCount() == count && (!bound || units >= count);
        score.reset();
        file.reset();
        model.reset();
        state.ResumeTiming();
        if (!built) {
            state.SkipWithError("the score was not loaded and built");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// Each song row with both score kinds, loaded alone and loaded and built.
void ScoreFileRows(benchmark::internal::Benchmark* b)
{
    for (int midi : {0, 1})
        for (const std::vector<int64_t>& song : SongArgs())
            for (int bound : {0, 1})
                b->Args({song[0], song[1], midi, bound});
}
BENCHMARK(BM_LoadAndBuildScoreFile)
    ->Apply(ScoreFileRows)
    ->ArgNames({"notes", "ms", "midi", "bound"})
    ->Unit(benchmark::kMillisecond);

} // namespace

// The voice synthesizer engine: the output frame preparation of a voiced frame (sinusoids x residual
// bins, 20 pulses in the window) and the model part of one frame on a held vowel and in a transition
// of the demo singer, warm.
namespace {

void BM_PrepareOutputFrame(benchmark::State& state)
{
    const int sines = static_cast<int>(state.range(0));
    const int bins = static_cast<int>(state.range(1));
    CVoiceSynthesizer engine;
    engine.SetHop(kFrame);
    engine.SetFftSize(2 * (bins - 1));
    CSmsFrame frame;
    frame.AllocateSines(sines, CSmsFrame::kSineBits, 1);
    frame.AllocateResidual(bins, CSmsFrame::kResidualBits, 1);
    const float f0 = 200.0f;
    for (int i = 0; i < sines; ++i) {
        frame.GetFrequencies()[i] = f0 * (i + 1);
        frame.GetMagnitudes()[i] = -20.0f - 0.5f * i;
        frame.GetPhases()[i] = static_cast<float>(i % 7);
    }
    float* pitch = engine.GetPitchHistory();
    for (int i = 0; i < CVoiceSynthesizer::kPitchHistory; ++i)
        pitch[i] = f0;
    double t = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        templateplay::SetPitchCents(&frame, HzToCents(f0));
        for (int b = 0; b < bins; ++b)
            frame.GetResidualMagnitudes()[b] = -60.0f;
        engine.SetCurrentTime(t);
        engine.SetFrameCounter(static_cast<int>(t / kFrame) + 20);
        state.ResumeTiming();
        engine.PrepareOutputFrame(1.0f, &frame, nullptr);
        t += kFrame;
    }
    state.counters["pulses"] = engine.GetPulseCount();
}
BENCHMARK(BM_PrepareOutputFrame)
    ->Args({40, 257})
    ->Args({80, 257})
    ->Args({40, 513})
    ->Args({80, 513})
    ->Args({40, 1025})
    ->Args({80, 1025})
    ->Args({80, 2049})
    ->Args({80, 4097})
    ->Unit(benchmark::kMicrosecond);

// A two-note performance of the demo singer ("m a" then "a") and the frame times of its held vowel and of
// its first transition.
void BM_RenderFrame(benchmark::State& state)
{
    static DemoSinger demo;
    if (!demo.db) {
        state.SkipWithError("the demo singer is missing");
        return;
    }
    std::vector<std::unique_ptr<CScoreNote>> notes = Song(2, 1.5);
    notes[0]->SetLyrics("a");
    notes[1]->SetLyrics("m a");
    auto model = std::make_unique<CPerformanceModel>();
    model->dictionary = demo.db->GetDictionary();
    model->singerDB = demo.db.get();
    model->SeedRandom(1);
    model->BuildNote(notes[0].get(), 1);
    model->BuildNote(notes[1].get(), 0);
    CVoiceSynthesizer engine;
    engine.SetSingerDB(demo.db.get());
    engine.SetModel(model.get());
    CSpectralProcessor analyser(512, 11, 8.0f, 50, 0);
    // The held vowel of the first note, or the transition into the second.
    double t = state.range(0) == 0 ? 1.0 : 0.0;
    if (state.range(0) == 1)
        for (CTimedEvent* e = model->GetPhonemeUnitTrack().GetHead(); e; e = e->GetNext())
            if (auto* u = dynamic_cast<CPhonemeUnitEvent*>(e); u && u->GetTransitionFlag() && u->GetBegin() > 1.0) {
                t = u->GetBegin() + u->GetDuration() / 2;
                break;
            }
    CSmsFrame out;
    float deviation[4];
    engine.RenderFrame(t, &out, nullptr, deviation, 1, nullptr, nullptr, &analyser);
    for (auto _ : state) {
        out.Clear(CSmsFrame::kComponentBits | CSmsFrame::PitchInCents, 1);
        engine.RenderFrame(t, &out, nullptr, deviation, 1, nullptr, nullptr, &analyser);
        benchmark::DoNotOptimize(deviation[0]);
    }
    state.SetLabel(state.range(0) == 0 ? "held vowel" : "transition");
}
BENCHMARK(BM_RenderFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

// The expression shaping of a 5-minute score of 600 notes (hop 256, about 51 700 frames) over a Cont.
// Dynamics line holding a point per frame.

static void BM_VuvavOriraShaping600Notes(benchmark::State& state)
{
    constexpr int kHop = 256;
    std::vector<CVuvavOriraShaping::Note> notes;
    for (int i = 0; i < 600; ++i)
        notes.push_back({60 + (i * 5) % 12, 0.5 * i, 0.5});
    CPerformanceModel model;
    CEnvelope dynamics;
    model.GetControl(CPerformanceModel::eContDynamics)->CopyTo(&dynamics);
    const double period = kHop / 44100.0;
    for (double t = 0.0; t < 300.0; t += period)
        dynamics.AddPoint(t * 0.001, 0.6f);
    for (auto _ : state) {
        state.PauseTiming();
        dynamics.CopyTo(model.GetControl(CPerformanceModel::eContDynamics));
        state.ResumeTiming();
        CVuvavOriraShaping(*model.GetControl(CPerformanceModel::eOpening),
                           *model.GetControl(CPerformanceModel::eContPitch),
                           *model.GetControl(CPerformanceModel::eContDynamics), kHop)
            .Shape(notes);
        benchmark::DoNotOptimize(model.GetControl(CPerformanceModel::eContPitch)->GetPointCount());
    }
}
BENCHMARK(BM_VuvavOriraShaping600Notes)->Unit(benchmark::kMillisecond);
