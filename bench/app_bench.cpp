// The workspace operations against the engines they drive: analyse plus synthesise of a minute of
// voice through the operations and through the analyser and synthesiser directly; pulse marks and
// phase alignment and the karaoke frame features over three minutes; matching a minute.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/SyntheticVoice.h"
#include "SpeechMaterial.h"
#include "analysis/SmsAnalyzer.h"
#include "app/WorkspaceManager.h"
#include "core/CoreChunks.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "platform/Heap.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr int kRate = 44100;

void Setup()
{
    static const bool done = [] {
        static platform::SilentProgressSink progress;
        platform::setProgressSink(&progress);
        // The heap settings the program starts with.
        platform::KeepLargeBlocksOnTheHeap();
        platform::UseHugePagesForGrownHeap();
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        return true;
    }();
    (void)done;
}

// A sung voice: 220 Hz with a 5.5 Hz vibrato of 50 cents and a little noise, in memory.
std::unique_ptr<CSound> Voice(double seconds)
{
    testsupport::VoiceSpec spec;
    spec.f0 = 220.0;
    spec.harmonics = 40;
    spec.seconds = seconds;
    spec.vibratoRate = 5.5;
    spec.vibratoCents = 50.0;
    spec.noiseAmplitude = 0.002;
    const std::vector<int16_t> samples = testsupport::ToPcm16(testsupport::MakeVoice(spec));
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(kRate);
    sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    return sound;
}

// The analysed voice saved once; each run loads a fresh copy (the operations rewrite frames).
const std::string& AnalysedVoiceFile(double seconds)
{
    static std::string path;
    if (!path.empty())
        return path;
    path = (std::filesystem::temp_directory_path() / "lumeros-app-bench-voice.sms").string();
    std::unique_ptr<CSound> sound = Voice(seconds);
    CSmsAnalysisParams params;
    CSmsRegionAnalyzer analyzer(kRate, &params);
    CSmsFile file;
    analyzer.AnalyzeSound(sound.get(), &file, 0, nullptr);
    file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF);
    return path;
}

// Arg 0: through the workspace operations; arg 1: the analyser and the synthesiser directly, with
// the parameters the operations give them.
void BM_AnalyzeAndSynthesize60s(benchmark::State& state)
{
    Setup();
    const std::unique_ptr<CSound> sound = Voice(60.0);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            CWorkspaceManager manager;
            int index = -1;
            manager.CreateWorkspace(kSoundAnalysisWorkspace, &index, nullptr);
            CWorkspace& ws = *manager.GetWorkspace(index);
            ws.InputSound = std::make_unique<CSound>(nullptr);
            sound->CopyTo(ws.InputSound.get());
            manager.AnalyzeWorkspace(&ws, &ws.SmsFile);
            manager.SynthesizeWorkspace(&ws, ws.SmsFile->GetTrack(0, 0), nullptr, 0);
            benchmark::DoNotOptimize(ws.OutputSound.get());
        } else {
            auto input = std::make_unique<CSound>(nullptr);
            sound->CopyTo(input.get());
            CSmsAnalysisParams analysis;
            analysis.TimeMode = 2;
            CSmsFile file;
            {
                CSmsRegionAnalyzer analyzer(kRate, &analysis);
                analyzer.AnalyzeSound(input.get(), &file, 1, nullptr);
            }
            CSmsTrack* track = file.GetTrack(0, 0);
            CSynthesisParams params;
            params.TimeMode = 2;
            const float whole = static_cast<float>(CEnvelope::kWholeEnvelope);
            params.SetParameter(SynthesisParam::SamplingRate, 2.0f * track->GetNyquistFrequency(), whole);
            params.SetParameter(SynthesisParam::FrameSize,
                                static_cast<float>(static_cast<int>(kRate * track->GetFramePeriod() + 0.5)), whole);
            params.SetParameter(SynthesisParam::WindowSize, track->GetResidualModel(), whole);
            params.SetParameter(SynthesisParam::SynthesisOutput, 1.0f, whole);
            params.SetParameter(SynthesisParam::ImpulseResponse, 0.0f, whole);
            params.SetString(SynthesisParam::OutputSoundFile, "");
            std::unique_ptr<CSound> output, right;
            {
                CSmsSynthesizer synthesizer(&params, &file, &output, nullptr, nullptr, &right);
                synthesizer.SynthesizeTrack(track, nullptr);
            }
            benchmark::DoNotOptimize(output.get());
        }
    }
    state.counters["realtime_x"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyzeAndSynthesize60s)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Pulse marks and phase alignment of three minutes of analysed voice.
void BM_MfpaThreeMinutes(benchmark::State& state)
{
    Setup();
    const std::string& path = AnalysedVoiceFile(180.0);
    CWorkspaceManager manager;
    CWorkspace ws;
    ws.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    ws.SynthesisParams = std::make_unique<CSynthesisParams>();
    for (auto _ : state) {
        state.PauseTiming();
        CSmsFile file;
        file.Load(path.c_str(), 0, nullptr);
        state.ResumeTiming();
        manager.ComputeMfpaAndPulses(file.GetTrack(0, 0), &ws);
    }
}
BENCHMARK(BM_MfpaThreeMinutes)->Unit(benchmark::kMillisecond)->Iterations(12);

// Everything the pulse marks and phase alignment write into the frames of the first region, as raw
// bytes into a file, so two builds can be compared byte for byte.
void DumpFirstRegion(CSmsTrack& track, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    auto put = [f](const void* data, size_t bytes) { // a presence word, then the bytes
        const int present = data ? 1 : 0;
        std::fwrite(&present, sizeof present, 1, f);
        if (data && bytes)
            std::fwrite(data, 1, bytes, f);
    };
    auto putEnvelope = [&](const CEnvelope* envelope) {
        const int n = envelope ? envelope->GetPointCount() : -1;
        put(&n, sizeof n);
        for (int p = 0; p < n; ++p) { // each field, without the structure's padding
            put(&envelope->GetPoints()[p].x, sizeof(double));
            put(&envelope->GetPoints()[p].y, sizeof(float));
        }
    };
    CSmsRegion* region = track.GetRegionCount() > 0 ? track.GetRegion(0) : nullptr;
    for (int k = 0; region && k < region->GetFrameCount(); ++k) {
        CSmsFrame* frame = region->GetFrame(k);
        if (!frame)
            continue;
        const unsigned flags = frame->GetFlags();
        const int sines = frame->GetSineCount();
        const int bins = frame->GetResidualSize();
        put(&flags, sizeof flags);
        put(&sines, sizeof sines);
        put(&bins, sizeof bins);
        for (const float* a : {static_cast<const float*>(frame->GetFrequencies()),
                               static_cast<const float*>(frame->GetMagnitudes()),
                               static_cast<const float*>(frame->GetPhases())})
            put(a, sizeof(float) * static_cast<size_t>(sines));
        put(frame->GetResidualMagnitudes(), sizeof(float) * static_cast<size_t>(bins));
        put(frame->GetResidualPhases(), sizeof(float) * static_cast<size_t>(bins));
        for (const std::vector<float>* kept : {&frame->GetKeptResidualMagnitudes(), &frame->GetKeptResidualPhases()}) {
            const size_t size = kept->size();
            put(&size, sizeof size);
            put(kept->data(), sizeof(float) * size);
        }
        if (const SmsFrameFeatures* features = frame->GetFeatures())
            put(features->value.data(), sizeof features->value);
        putEnvelope(frame->GetSpectralShape());
        putEnvelope(frame->GetResidualEnvelope());
    }
    std::fclose(f);
}

// The process's CPU seconds in the kernel (fresh pages cleared, among others).
double KernelSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_stime.tv_usec);
}

// Pulse marks and phase alignment of three minutes of espeak-ng voice in three voices (or the
// recording LUMEROS_BENCH_VOICE names), analysed once at a workspace's defaults; each run loads a
// fresh copy outside the timing. Counters: cpu_s per run beside the goal of 0.5 s, cpu_min_s the least
// run, kernel_s of the CPU in the kernel. The last run's frames are dumped into the material folder
// (pulse_marks180.bin) for comparison between builds.
void BM_PulseMarksThreeMinutesVoice(benchmark::State& state)
{
    Setup();
    static const std::string sms = []() -> std::string {
        const std::string wav = benchmaterial::ThreeMinuteVoice();
        if (wav.empty())
            return {};
        CSound sound(wav.c_str());
        if (sound.Open(/*loadAll=*/1) != 0)
            return {};
        CSmsAnalysisParams params;
        params.TimeMode = 2;
        CSmsRegionAnalyzer analyzer(sound.GetSampleRate(), &params);
        CSmsFile file;
        analyzer.AnalyzeSound(&sound, &file, 0, nullptr);
        const std::string path = (benchmaterial::Folder() / "voice180.sms").string();
        return file.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, 0x0FFFFFFF) == 0 ? path : std::string();
    }();
    if (sms.empty()) {
        state.SkipWithError("espeak-ng or sox is missing, or the analysis failed");
        return;
    }
    CWorkspaceManager manager;
    CWorkspace ws;
    ws.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    ws.SynthesisParams = std::make_unique<CSynthesisParams>();
    double cpu = 0.0, kernel = 0.0, fewest = 1e30;
    std::unique_ptr<CSmsFile> file;
    for (auto _ : state) {
        state.PauseTiming();
        file = std::make_unique<CSmsFile>();
        file->Load(sms.c_str(), 0, nullptr);
        state.ResumeTiming();
        const double start = benchmaterial::ProcessCpuSeconds();
        const double kernelStart = KernelSeconds();
        manager.ComputeMfpaAndPulses(file->GetTrack(0, 0), &ws);
        const double used = benchmaterial::ProcessCpuSeconds() - start;
        cpu += used;
        fewest = std::min(fewest, used);
        kernel += KernelSeconds() - kernelStart;
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["cpu_min_s"] = fewest;
    state.counters["kernel_s"] = kernel / static_cast<double>(state.iterations());
    state.counters["goal_s"] = 0.5;
    if (CSmsTrack* track = file ? file->GetTrack(0, 0) : nullptr)
        DumpFirstRegion(*track, (benchmaterial::Folder() / "pulse_marks180.bin").string());
}
BENCHMARK(BM_PulseMarksThreeMinutesVoice)->Unit(benchmark::kMillisecond)->Iterations(5);

// The karaoke frame features of three minutes of analysed voice.
void BM_KaraokeFeaturesThreeMinutes(benchmark::State& state)
{
    Setup();
    const std::string& path = AnalysedVoiceFile(180.0);
    for (auto _ : state) {
        state.PauseTiming();
        CSmsFile file;
        file.Load(path.c_str(), 0, nullptr);
        state.ResumeTiming();
        CWorkspaceManager::ComputeKaraokeFrameFeatures(file.GetTrack(0, 0));
    }
}
BENCHMARK(BM_KaraokeFeaturesThreeMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Matching a minute of user track (the voice's first minute) against the three-minute reference.
void BM_MatchTracksOneMinute(benchmark::State& state)
{
    Setup();
    const std::unique_ptr<CSound> sound = Voice(60.0);
    CSmsAnalysisParams params;
    CSmsFile user;
    {
        CSmsRegionAnalyzer analyzer(kRate, &params);
        analyzer.AnalyzeSound(sound.get(), &user, 0, nullptr);
    }
    CSmsFile reference;
    reference.Load(AnalysedVoiceFile(180.0).c_str(), 0, nullptr);
    CWorkspaceManager manager;
    CWorkspace ws;
    for (auto _ : state)
        manager.MatchTracks(&ws, user.GetTrack(0, 0), reference.GetTrack(0, 0));
    state.counters["realtime_x"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatchTracksOneMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
