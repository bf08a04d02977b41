// The application's File commands on ten minutes of sound, offscreen with scripted prompts:
// "Save output sound" in blocks of 128 samples with its progress steps (through the progress
// dialogs, as in the program) beside sox copying the same WAV, and File > Open of the WAV.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SpeechMaterial.h"
#include "analysis/SmsAnalyzer.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "gui/ProgressDlgSink.h"
#include "platform/qt/Harness.h"
#include "platform/Clock.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;

std::string Folder()
{
    static const std::string folder = [] {
        const std::filesystem::path p = std::filesystem::temp_directory_path() / "lumeros_shell_bench";
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return folder;
}

// Ten minutes of a 220 Hz tone, 16-bit mono, written when the folder does not hold it yet (a file
// written just before an open would leave the machine's memory as no user's open finds it).
const std::string& TenMinuteWav()
{
    static const std::string path = [] {
        const std::string file = Folder() + "/ten_minutes.wav";
        std::error_code error;
        if (std::filesystem::file_size(file, error) == 44u + 2u * kRate * kSeconds)
            return file;
        CSound sound(file.c_str());
        sound.SetSampleRate(kRate);
        sound.SetChannels(1);
        sound.OpenForWriting();
        std::vector<short> block(kRate);
        for (int s = 0; s < kSeconds; ++s) {
            for (int i = 0; i < kRate; ++i)
                block[i] = static_cast<short>(8000.0 * std::sin(2.0 * M_PI * 220.0 * (s * kRate + i) / kRate));
            sound.AppendSamples(block.data(), kRate);
        }
        sound.CloseFile();
        return file;
    }();
    return path;
}

// The running program's pieces: the application with its frame, prompts answered by script.
struct Program {
    Program()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        h = std::make_unique<platform::testing::Harness>();
        app = std::make_unique<CLumeros2App>();
        app->InitInstance({"--no-splash"});
    }
    void Open(const std::string& path)
    {
        if (app->GetWorkspaceManager().WorkspaceCount > 0)
            h->messages().expect("Do you want to close the current workspace and open a new workspace?",
                                 platform::kAnswerYes);
        h->prompts().expect("Open file", path);
        app->onCommand(resources::command::kFileOpen);
    }
    std::unique_ptr<platform::testing::Harness> h;
    std::unique_ptr<CLumeros2App> app;
};

Program& TheProgram()
{
    static Program* program = new Program;
    return *program;
}

void BM_SaveOutputSound10Min(benchmark::State& state)
{
    Program& p = TheProgram();
    p.Open(TenMinuteWav());
    CWorkspace* ws = p.app->GetWorkspaceManager().GetCurrentWorkspace();
    // A synthesised output sound lives in memory.
    auto output = std::make_unique<CSound>(nullptr);
    output->SetSampleRate(kRate);
    std::vector<short> samples(static_cast<std::size_t>(ws->InputSound->GetSampleCount()));
    ws->InputSound->GetSoundData(samples.data(), static_cast<int>(samples.size()), 0);
    output->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    ws->OutputSound = std::move(output);
    ProgressDlgSink dialogs;
    platform::setProgressSink(&dialogs);
    const std::string out = Folder() + "/saved.wav";
    for (auto _ : state) {
        p.h->prompts().expect("Save output sound file", out);
        p.app->onCommand(resources::command::kSaveOutputSound);
    }
    platform::setProgressSink(nullptr);
    state.SetLabel(std::to_string(ws->OutputSound->GetSampleCount() / 128) + " blocks of 128 with their steps");
}
BENCHMARK(BM_SaveOutputSound10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxCopy10Min(benchmark::State& state)
{
    const std::string in = TenMinuteWav();
    const std::string out = Folder() + "/sox_copy.wav";
    for (auto _ : state) {
        std::vector<std::string> args = {"sox", in, out};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("sox cannot be started");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_SoxCopy10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

// File > Open of the WAV until its workspace is shown (the InputSound view as far as one is built).
// Counter first_open_ms: the first open of the process alone, whose sample memory is new to it.
void BM_FileOpen10Min(benchmark::State& state)
{
    Program& p = TheProgram();
    const std::string path = TenMinuteWav();
    static double firstOpen = -1.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        p.Open(path);
        p.h->pump();
        if (firstOpen < 0.0)
            firstOpen = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["first_open_ms"] = firstOpen;
    state.SetLabel(p.app->GetWorkspaceManager().GetView(0)
                       ? "to the drawn InputSound pane; goal 0.5 s"
                       : "to the shown workspace (no InputSound window is built); goal 0.5 s");
}
BENCHMARK(BM_FileOpen10Min)->Unit(benchmark::kMillisecond)->UseRealTime();

// Analysis > Analyze of a minute of espeak-ng speech (or the recording LUMEROS_BENCH_SPEECH names) in
// the program, as a user runs it: the progress dialogs on the steady clock, the track handed to the
// open views and their redraw, the previous analysis freed; beside it in the same iteration the
// analyser alone on the same sound and parameters. Counters: CPU seconds of each (all threads), their
// ratio and its goal of 1.1.
void BM_AnalyzeCommand60sSpeech(benchmark::State& state)
{
    const std::string path = benchmaterial::SixtySecondSpeech();
    if (path.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    Program& p = TheProgram();
    p.Open(path);
    p.h->pump();
    CWorkspace* ws = p.app->GetWorkspaceManager().GetCurrentWorkspace();
    if (!ws || !ws->InputSound) {
        state.SkipWithError("the speech did not open");
        return;
    }
    platform::setClock(nullptr);
    ProgressDlgSink dialogs;
    platform::setProgressSink(&dialogs);
    p.app->onCommand(resources::command::kAnalyze); // the heap grown once, as after a first analysis
    p.h->pump();
    double command = 0.0, engine = 0.0;
    auto runEngine = [&] {
        CSmsFile file;
        const double start = benchmaterial::ProcessCpuSeconds();
        CSmsRegionAnalyzer analyzer(ws->InputSound->GetSampleRate(), ws->AnalysisParams.get());
        analyzer.AnalyzeSound(ws->InputSound.get(), &file, /*showProgress=*/0, nullptr);
        engine += benchmaterial::ProcessCpuSeconds() - start;
    };
    auto runCommand = [&] {
        const double start = benchmaterial::ProcessCpuSeconds();
        p.app->onCommand(resources::command::kAnalyze);
        p.h->pump();
        command += benchmaterial::ProcessCpuSeconds() - start;
    };
    int pass = 0;
    for (auto _ : state) { // the order alternates, so neither side always finds the caches the other left
        if (pass++ % 2 == 0) {
            runEngine();
            runCommand();
        } else {
            runCommand();
            runEngine();
        }
    }
    platform::setProgressSink(nullptr);
    platform::setClock(&p.h->clock());
    const double n = static_cast<double>(state.iterations());
    state.counters["command_cpu_s"] = command / n;
    state.counters["engine_cpu_s"] = engine / n;
    state.counters["ratio"] = engine > 0.0 ? command / engine : 0.0;
    state.counters["goal_ratio"] = 1.1;
}
BENCHMARK(BM_AnalyzeCommand60sSpeech)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

} // namespace
