// Karaoke expression detection: the five heuristic detectors on a 3-minute analysed take (about
// 31,000 frames, 300 notes; target under 1 s on one core), the expressive transcription of a 5-s,
// 4-note phrase (target under 10 s) and the expression trainer on 50 labelled 5-s recordings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "karaoke/ExpressionDetector.h"
#include "karaoke/ExpressionHeuristics.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/ExpressionScoreList.h"
#include "karaoke/ExpressionTrainer.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "support/ExpressionTrack.h"

namespace {

// Seconds per frame, about 5.8 ms or 172 frames a second.
constexpr double kT = 256.0 / 44100.0;

// Onset and length are in frames, and cents are counted from 440 Hz, as ScoreOf converts them.
// Take and ScoreOf both work from this list, which keeps the audio frames and the score in step.
struct Sung {
    int onset, length;
    float cents;
};

// Notes of about 0.6 s with two quiet frames before each; every frame value the detectors and
// scorers read is set.
std::unique_ptr<CSmsTrack> Take(const std::vector<Sung>& notes, int frames)
{
    // Maps each frame to its note, with -1 for rests, so that the callback finds the note without
    // a search. Frames past the end of the track are dropped.
    std::vector<int> owner(static_cast<std::size_t>(frames), -1);
    for (std::size_t i = 0; i < notes.size(); ++i)
        for (int k = notes[i].onset; k < notes[i].onset + notes[i].length && k < frames; ++k)
            owner[static_cast<std::size_t>(k)] = static_cast<int>(i);
    return testsupport::MakeExpressionTrack(frames, kT, [&](int k, testsupport::ExpressionFrame* f) {
        // Set before the early return, because rests need a changing timbre too.
        f->timbre = static_cast<float>(20.0 + 20.0 * std::fabs(std::sin(k * 0.37)));
        const int i = owner[static_cast<std::size_t>(k)];
        if (i < 0)
            return;
        const Sung& n = notes[static_cast<std::size_t>(i)];
        const int x = k - n.onset;
        // The vibrato is 40 cents at 5.5 Hz, with its phase counted from the note's own onset, so
        // each note starts at its plain pitch.
        f->cents = n.cents + 40.0f * static_cast<float>(std::sin(2.0 * M_PI * 5.5 * x * kT));
        // Ramps over six frames at both ends: the first and last frame get 1/6 of 0.02, and the
        // full level is reached at the sixth frame.
        f->energy = 0.02f * std::min({1.0f, (x + 1) / 6.0f, (n.length - x) / 6.0f});
        f->block[67] = f->energy;
        f->block[0] = 40.0f * static_cast<float>(std::cos(2.0 * M_PI * 5.5 * x * kT));
        f->block[88] = x < 2 ? 900.0f : 100.0f;
        f->block[89] = 2.0f;
        f->block[90] = 0.3f;
    });
}

// The user score of the notes: a rest before each, a rest after the last.
CExpressionScore ScoreOf(const std::vector<Sung>& notes, int frames)
{
    CExpressionScore score;
    // The first frame not yet covered by the score. A rest is added only where a gap exists, so no
    // note of zero length arises.
    int at = 0;
    const auto add = [&](int first, int end, float cents, bool rest) {
        CExpressionNote note;
        note.begin = first * kT;
        note.duration = (end - first) * kT;
        note.type = rest ? "Silence" : "note";
        // 1200 cents give 880 Hz and 0 gives 440 Hz; rests carry 0.
        note.pitch = rest ? 0.0f : static_cast<float>(440.0 * std::exp2(cents / 1200.0));
        // Read before the push, so it equals the note's own index.
        note.sourceIndex = score.GetNoteCount();
        score.notes.push_back(std::move(note));
    };
    for (const Sung& n : notes) {
        if (n.onset > at)
            add(at, n.onset, 0.0f, true);
        add(n.onset, n.onset + n.length, n.cents, false);
        at = n.onset + n.length;
    }
    if (at < frames)
        add(at, frames, 0.0f, true);
    return score;
}

// Builds a repeatable melody: the same seed gives the same notes, since mt19937's sequence is
// fixed by the standard and no library distribution is used. The frame count goes out through the
// pointer and includes 20 frames of rest at the end.
std::vector<Sung> Melody(int count, int* frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<Sung> notes;
    int f = 20;
    for (int i = 0; i < count; ++i) {
        // 80 to 129 frames, about 0.46 to 0.75 s.
        const int length = 80 + static_cast<int>(random() % 50);
        // Semitone steps from -700 to +700 cents. The cast to int comes before the subtraction,
        // which would otherwise wrap around in unsigned arithmetic.
        notes.push_back({f, length, static_cast<float>(100 * (static_cast<int>(random() % 15) - 7))});
        // Two frames separate the notes, and each eighth note is followed by a longer rest of 40
        // frames.
        f += length + (i % 8 == 7 ? 40 : 2);
    }
    *frames = f + 20;
    return notes;
}

void BM_AllDetectorsThreeMinuteTake(benchmark::State& state)
{
    int frames = 0;
    const std::vector<Sung> notes = Melody(300, &frames, 7);
    auto track = Take(notes, frames);
    // Model and user score are built from the same notes, so each sung note has an exact
    // counterpart.
    const CExpressionScore model = ScoreOf(notes, frames);
    CExpressionScore user = ScoreOf(notes, frames);
    CExpressionHeuristics::RegionTracks tracks;
    for (auto& t : tracks)
        t = std::make_unique<CExpressionRegionTrack>();
    // Takes a pointer to the array, so every slot is filled before and the array outlives the
    // heuristics.
    CExpressionHeuristics heuristics(&tracks);
    for (auto _ : state)
        heuristics.DetectAll(track.get(), &model, &user);
    state.counters["frames"] = frames;
}
BENCHMARK(BM_AllDetectorsThreeMinuteTake)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TranscribeFourNotePhrase(benchmark::State& state)
{
    // Four notes of about 1.1 s over 5 s.
    const std::vector<Sung> notes = {{20, 190, 200}, {230, 190, 400}, {440, 190, 300}, {650, 190, 0}};
    // 861 frames are 5.0 s; the last note ends at frame 840, so the score closes with a short
    // rest.
    const int frames = 861;
    auto track = Take(notes, frames);
    CExpressionScore score = ScoreOf(notes, frames);
    const CExpressionModel model;
    platform::SilentProgressSink silent;
    platform::setProgressSink(&silent);
    for (auto _ : state) {
        // Detector and result are new in each pass, so nothing carries over from an earlier one.
        CExpressionDetector detector;
        CExpressionScore result;
        detector.Transcribe(&model, track.get(), &score, &result, nullptr);
    }
    platform::setProgressSink(nullptr);
}
BENCHMARK(BM_TranscribeFourNotePhrase)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TrainOnFiftyRecordings(benchmark::State& state)
{
    CSmsFile file;
    CExpressionScoreList scores;
    for (int g = 0; g < 50; ++g) {
        int frames = 0;
        std::vector<Sung> notes = Melody(7, &frames, 100 + static_cast<unsigned>(g));
        // Seven notes may come to as few as 614 frames; shorter takes are filled up to 5 s with
        // rest, in both the track and the score.
        frames = std::max(frames, 861);
        auto generic = std::make_unique<CSmsGeneric>();
        generic->AppendTrack(Take(notes, frames));
        file.AppendGeneric(std::move(generic));
        auto score = std::make_unique<CExpressionScore>(ScoreOf(notes, frames));
        for (CExpressionNote& note : score->notes) {
            if (note.IsSilence())
                continue;
            const double b = note.begin, e = note.begin + note.duration;
            // Four borders make three adjoining regions: the first 80 ms, the middle and the last
            // 150 ms. The shortest note lasts 0.46 s, which leaves at least 0.23 s for the middle.
            const double cut[] = {b, b + 0.08, e - 0.15, e};
            for (int r = 0; r < 3; ++r) {
                // The numbers match the places of #attack, #sustain and #release among the
                // sections below, counted from 0. The other three sections have no spaces and get
                // no labelled regions here.
                const int type = r == 0 ? 0 : (r == 1 ? 1 : 3);
                auto region = std::make_unique<CExpressionRegion>(type, 1);
                region->begin = cut[r];
                region->end = cut[r + 1];
                note.AddRegion(std::move(region));
            }
        }
        scores.InsertAt(std::move(score), -1);
    }
    CExpressionModel model;
    // Only sustain joins its two spaces in a vector; attack and release have one space each and no
    // vectors.
    model.ParseConfiguration(
        "TrainPath t/\nTestPath t/\n"
        "#attack\n\tnSpaces 1\n\t\t#space=0 nFeatures=2 nGaussians=4 cov=0\n\t\t\tPitch 4\n\t\t\tEnergy 4\n"
        "\tnVectors 0\n"
        "#sustain\n\tnSpaces 2\n\t\t#space=0 nFeatures=2 nGaussians=4 cov=0\n"
        "\t\t\tEnergy 1\n\t\t\tDeltaTimbre 4\n"
        "\t\t#space=1 nFeatures=1 nGaussians=2 cov=0\n\t\t\tPitchSlope 1\n"
        "\tnVectors 1\n\t\t#vector nSpaces=2 [ 0 1 ]\n"
        "#vibrato\n\tnSpaces 0\n\tnVectors 0\n"
        "#release\n\tnSpaces 1\n\t\t#space=0 nFeatures=1 nGaussians=4 cov=0\n\t\t\tEnergy 6\n\tnVectors 0\n"
        "#transition\n\tnSpaces 0\n\tnVectors 0\n#silence\n\tnSpaces 0\n\tnVectors 0\n");
    platform::SilentProgressSink silent;
    platform::setProgressSink(&silent);
    // The trainer needs somewhere to write its log; a temporary file vanishes when it is closed.
    std::FILE* log = std::tmpfile();
    for (auto _ : state) {
        CExpressionTrainer trainer(&file, &scores, &model);
        trainer.Train(nullptr, log);
    }
    std::fclose(log);
    platform::setProgressSink(nullptr);
}
// One iteration, because the model is set up outside the loop and a second pass would start from a
// model already trained.
BENCHMARK(BM_TrainOnFiftyRecordings)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
