// Automatic segmentation: the 16 kHz copy of 60 s of 44.1 kHz voice (target: under 1 s on one core), with
// sox converting the same file in the same run for comparison, and adding one articulation of about 1 s
// to a singer database (analysis, four regions, the save).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/SmsAnalysisParams.h"
#include "platform/Launcher.h"
#include "platform/qt/ProcessLauncher.h"
#include "recognition/segmentation/ArticulationAdder.h"
#include "recognition/segmentation/PhoneticAligner.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/StaticInit.h"
#include "support/TinySingerDB.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own with 60 s of espeak-ng voice at 44.1 kHz (the sentence repeated by sox).
const fs::path& Workspace()
{
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("lumeros-segmentation-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        platform::ProcessLauncher launcher;
        const std::string raw = (dir / "voice22.wav").string();
        const std::string once = (dir / "once.wav").string();
        launcher.run({"espeak-ng", "-w", raw, "Sing me a song of a lass that is gone, say could that lass be I."},
                     dir.string(), 60000);
        launcher.run({"sox", raw, "-r", "44100", "-b", "16", "-c", "1", once}, dir.string(), 60000);
        launcher.run({"sox", once, (dir / "voice60.wav").string(), "repeat", "30", "trim", "0", "60"}, dir.string(),
                     60000);
        launcher.run({"sox", once, (dir / "ama.wav").string(), "trim", "0", "2"}, dir.string(), 60000);
        return dir;
    }();
    return folder;
}

void BM_ResampleTo16k60s(benchmark::State& state)
{
    const std::string in = (Workspace() / "voice60.wav").string();
    const std::string out = (Workspace() / "copy.wav").string();
    for (auto _ : state)
        if (CPhoneticAligner::ResampleTo16k(in, out, nullptr) != 0)
            state.SkipWithError("no 60 s recording (espeak-ng and sox are needed)");
}
BENCHMARK(BM_ResampleTo16k60s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sox16k60s(benchmark::State& state)
{
    const std::string in = (Workspace() / "voice60.wav").string();
    const std::string out = (Workspace() / "sox.wav").string();
    platform::ProcessLauncher launcher;
    for (auto _ : state)
        if (!launcher.run({"sox", in, "-r", "16000", out}, Workspace().string(), 60000))
            state.SkipWithError("sox failed");
}
BENCHMARK(BM_Sox16k60s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddOneSecondArticulation(benchmark::State& state)
{
    RegisterSingerDBChunks();
    CStaticInit init;
    const fs::path dir = Workspace() / "db";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::unique_ptr<CSingerDB> db =
        testsupport::MakeSingerDB(dir.string(), "singer", {{"Sil"}, {"a"}, {"m"}}, 44100.0f, CSingerDB::kCatalan);
    db->SaveFile(0);
    CSmsAnalysisParams params;
    SegmentationDatabase target{db.get(), &params};
    PhonemeSegmentList list;
    // s = 0.5, t = 0.9, f = 1.45: an articulation of 0.95 s, a piece of 1.55 s with its margins.
    list.entries = {{"Sil", 0.0, 0.1}, {"a", 0.1, 0.9}, {"m", 0.9, 2.0}};
    const std::string recording = (Workspace() / "ama.wav").string();
    for (auto _ : state) {
        float pitch = 0.0f;
        if (AddArticulationToDatabase(target, recording, list, 1, 2, nullptr, &pitch) != 0)
            state.SkipWithError("the articulation was not added");
    }
}
BENCHMARK(BM_AddOneSecondArticulation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
