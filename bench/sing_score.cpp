// The timed singing command: loads a score (".mid" as a MIDI score, else a text score) into a model
// bound to a singer database, sings it into a WAVE file with the voice synthesizer engine at the default
// parameters, twice in one process (cold, then warm), and prints the time the singer database took to
// open, then per pass the seconds sung, the wall time, the real-time ratio, the CPU per sung second and
// the "RealTime" the progress text shows.
//
//   sing_score [--seed N] [--once] SCORE SINGER_INF OUT.wav   with a seed both passes give the same samples;
//                                                   --once sings the cold pass alone
//   sing_score --write-score OUT.sco SECONDS     a text score of 0.5 s notes on the demo's syllables
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "core/SynthesisParams.h"
#include "platform/ProgressSink.h"
#include "platform/Random.h"
#include "score/Score.h"
#include "score/ScoreFile.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "singing/PerformanceModel.h"
#include "singing/VoiceSynthesizer.h"
#include "smsmodel/StaticInit.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// Remembers the last progress text.
class LastStep : public platform::SilentProgressSink {
public:
    void step(float, const std::string& text, float) override { last = text; }
    std::string last;
};

int WriteScore(const char* path, double seconds)
{
    static const char* const kLyrics[] = {"m a", "l a", "n a", "a", "s a", "t a"};
    std::ofstream out(path);
    out << "Score_Info{ Tempo: 0.011609977324263039 }\nInstrument_Info { CorvinVoice }\nbegin\n";
    const int length = 43; // frames: 0.5 s
    int t = 20;
    for (int n = 0; t * 0.011609977324263039 < seconds; ++n) {
        out << "t" << t << " CorvinVoice NoteNumber: " << 55 + (n * 5) % 12 << " Duration: t" << length << " Lyrics: \""
            << kLyrics[n % 6] << "\"\n";
        t += length;
    }
    out << "end\n";
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--write-score") == 0)
        return WriteScore(argv[2], std::atof(argv[3]));
    bool seeded = false;
    unsigned seed = 0;
    if (argc >= 6 && std::strcmp(argv[1], "--seed") == 0) {
        seeded = true;
        seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        argv += 2;
        argc -= 2;
    }
    bool once = false;
    if (argc >= 2 && std::strcmp(argv[1], "--once") == 0) {
        once = true;
        ++argv;
        --argc;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s [--seed N] [--once] SCORE SINGER_INF OUT.wav | --write-score OUT.sco SECONDS\n",
                     argv[0]);
        return 2;
    }
    CStaticInit init;
    RegisterSingerDBChunks();
    const auto openStart = std::chrono::steady_clock::now();
    const std::clock_t openCpuStart = std::clock();
    std::unique_ptr<CSingerDB> db = CSingerDB::Open(argv[2]);
    if (!db) {
        std::fprintf(stderr, "cannot open the singer database %s\n", argv[2]);
        return 1;
    }
    std::printf("open: %.3f s (CPU %.3f s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - openStart).count(),
                static_cast<double>(std::clock() - openCpuStart) / CLOCKS_PER_SEC);
    CVoiceSynthesizer engine;
    engine.SetSingerDB(db.get());
    LastStep progress;
    engine.progress = &progress;
    const std::string score = argv[1];
    const bool midi =
        score.size() > 4 && (score.substr(score.size() - 4) == ".mid" || score.substr(score.size() - 4) == ".MID");
    for (const char* pass : {"cold", "warm"}) {
        CPerformanceModel model(midi ? 1 : 0);
        model.dictionary = db->GetDictionary();
        model.singerDB = db.get();
        if (seeded)
            model.SeedRandom(seed);
        CScoreFile file;
        CScore bound(&model);
        if (file.LoadScore(bound, score.c_str()) != 1) {
            std::fprintf(stderr, "Error reading from input file: %s\n", score.c_str());
            return 1;
        }
        // Nothing is sung, and no file written, for a score without notes.
        if (!CScoreFile::HasNotes(bound)) {
            std::fprintf(stderr, "%s\n", file.NoNotesMessage(score).c_str());
            return 1;
        }
        bound.InsertNote(nullptr);
        CSynthesisParams params;
        params.SetParameter(SynthesisParam::SynthesisOutput, static_cast<float>(CSmsSynthesizer::kSoundOutput),
                            CEnvelope::kWholeEnvelope);
        params.SetString(SynthesisParam::OutputSoundFile, argv[3]);
        if (seeded)
            platform::csrand(seed);
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        engine.SynthesizeScore(&model, &params, nullptr, nullptr, nullptr);
        const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double sung = model.GetPhonemeUnitTrack().GetEndTime();
        std::printf("%s: %.2f s sung in %.3f s (CPU %.3f s), %.1f x real time (CPU %.1f x, %.4f CPU s per sung s); "
                    "progress \"%s\"\n",
                    pass, sung, wall, cpu, wall > 0.0 ? sung / wall : 0.0, cpu > 0.0 ? sung / cpu : 0.0,
                    sung > 0.0 ? cpu / sung : 0.0, progress.last.c_str());
        if (once)
            break;
    }
    return 0;
}
