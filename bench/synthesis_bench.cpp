#include <benchmark/benchmark.h>

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "analysis/MaskedVectors.h"
#include "analysis/SmsAnalyzer.h"
#include "core/ChunkFile.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "platform/Heap.h"
#include "platform/NullSoundOut.h"
#include "platform/ProgressSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/StaticInit.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/FrameTransformer.h"
#include "synthesis/Harmonizer.h"
#include "synthesis/PresetFolders.h"
#include "synthesis/PulseTrainSynthesizer.h"
#include "synthesis/SincInterpolator.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/VoiceRenderPool.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceFrames.h"
#include "synthesis/VoiceNoise.h"
#include "synthesis/VoiceRenderer.h"
#include "synthesis/VoiceSpectrum.h"
#include "synthesis/WaveOutWriter.h"
#include "synthesis/PlaySmsFrameThread.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/PlaySoundThread.h"
#include "support/SmallTrack.h"
#include "SpeechMaterial.h"

#include <sys/resource.h>
#include <atomic>
#include <chrono>
#include <thread>

// One second of 44100 Hz sound resampled to 16000 Hz.
static void BM_SincInterpolator44100To16000(benchmark::State& state)
{
    const float ratio = 16000.0f / 44100.0f;
    CSincInterpolator interpolator(ratio);
    std::vector<float> ring(16400, 0.0f);
    std::vector<float> x(44100);
    for (int i = 0; i < 44100; ++i)
        x[i] = static_cast<float>(10000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    for (auto _ : state) {
        for (int i = 0; i < 44100; ++i)
            interpolator.AddSample(ring.data(), 16400, static_cast<float>(i * static_cast<double>(ratio)), x[i]);
        benchmark::DoNotOptimize(ring.data());
    }
}
BENCHMARK(BM_SincInterpolator44100To16000)->Unit(benchmark::kMillisecond);

// One second of voiced frames (hop 256 at 44100 Hz, 150 Hz) through the pulse-train generator.
static void BM_PulseTrainSecond(benchmark::State& state)
{
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::FrameSize, 256.0f, 0.0);
    const double hop = 256.0 / 44100.0;
    for (auto _ : state) {
        CPulseTrainSynthesizer generator(&params);
        CSmsFrame frame;
        frame.AllocatePitch(0);
        frame.SetStoredPitch(150.0f);
        frame.SetFlags(frame.GetFlags() | CSmsFrame::Excitation0);
        for (int n = 1; n <= 172; ++n) {
            frame.SetTime(n * hop);
            generator.RenderFrame(&frame);
        }
    }
}
BENCHMARK(BM_PulseTrainSecond)->Unit(benchmark::kMillisecond);

// A frame of 60 partials and 257 residual bins through the transformer with tremolo and gains set.
static void BM_FrameTransformer(benchmark::State& state)
{
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::AmpSineModAmp, 10.0f, CEnvelope::kWholeEnvelope);
    params.SetParameter(SynthesisParam::AmpSineModFreq, 5.0f, CEnvelope::kWholeEnvelope);
    params.SetParameter(SynthesisParam::Amp, 0.8f, CEnvelope::kWholeEnvelope);
    CFrameTransformer transformer(&params, 256);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | CSmsFrame::ResidualMagnitudes | CSmsFrame::Pitch | CSmsFrame::Level;
    request.sineCount = 60;
    request.residualSize = 257;
    for (auto _ : state) {
        state.PauseTiming();
        CSmsFrame frame;
        frame.Allocate(request);
        frame.SetStoredPitch(150.0f);
        for (int k = 0; k < 60; ++k) {
            frame.GetFrequencies()[k] = 150.0f * (k + 1);
            frame.GetMagnitudes()[k] = -20.0f - k;
        }
        state.ResumeTiming();
        transformer.Apply(&frame, 22050.0f, nullptr, nullptr);
        benchmark::DoNotOptimize(frame.GetMagnitudes());
    }
}
BENCHMARK(BM_FrameTransformer);

// Blocks of one hop through the writer onto the null device (instant).
static void BM_WaveOutWriterWrite(benchmark::State& state)
{
    platform::setSoundOutFactory([] { return std::make_unique<platform::NullSoundOut>(); });
    CWaveOutWriter writer;
    writer.Allocate(256, 36);
    writer.Open(44100);
    std::vector<short> block(256, 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(writer.Write(block.data()));
    writer.Close(false);
    platform::setSoundOutFactory(nullptr);
}
BENCHMARK(BM_WaveOutWriterWrite);

// Building a synthesiser for a job, plain and in the voice-effect mode (no preset files present).
static void BM_SynthesizerConstruction(benchmark::State& state)
{
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::SynthesisOutput, 0.0f, 0.0);
    params.SetParameter(SynthesisParam::SPPSynthesis, static_cast<float>(state.range(0)), 0.0);
    for (auto _ : state) {
        CSmsSynthesizer synthesizer(&params, nullptr, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(synthesizer.GetSpectrum().data());
    }
}
BENCHMARK(BM_SynthesizerConstruction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The choir's moved regions alone: six voices (regions of 16 and 22 bins, as the two templates give at
// 2049 bins) for 40 harmonics, each read from a template frame with its phase steps, into the voice's
// bus and the output frame's levels and phases; arg: the vector level (MaskedVectorLevel).
static void BM_ChoirRegions(benchmark::State& state)
{
    constexpr int kBins = 2049;
    std::vector<float> magnitudes(kBins), phases(kBins), steps(kBins), levels(kBins), outPhases(kBins);
    for (int j = 0; j < kBins; ++j) {
        magnitudes[j] = -60.0f + 20.0f * static_cast<float>(std::sin(0.37 * j));
        phases[j] = static_cast<float>(std::fmod(1.7 * j + 0.01 * j * j, kTwoPi));
    }
    PhaseStepsOf(phases.data(), kBins, steps.data());
    std::vector<std::vector<float>> buses(12, std::vector<float>(kBins, 0.0f));
    const int level = LimitMaskedVectors(static_cast<int>(state.range(0)));
    long long bins = 0;
    for (auto _ : state) {
        for (int h = 1; h <= 40; ++h) {
            for (int v = 0; v < 6; ++v) {
                const int half = v % 2 == 0 ? 8 : 11;
                const double shift = -7.3 * h * (1.0 + 0.013 * v) + 0.37 * v;
                const int centre = static_cast<int>(15.1 * h * (1.0 + 0.011 * v));
                const int from = std::max(centre - half, 0), to = std::min(centre + half, kBins - 1);
                RegionSource source(magnitudes.data(), phases.data(), magnitudes.data(), kBins, shift, -3.0f,
                                    0.1 * h + v, /*splineAtZeroShift=*/true);
                source.UsePhaseSteps(steps.data());
                source.AddTo(from, to, 0.5f, buses[2 * v].data(), buses[2 * v + 1].data(), 0.0f, nullptr, nullptr,
                             levels.data(), outPhases.data());
                bins += to - from;
            }
        }
        benchmark::DoNotOptimize(buses[0].data());
    }
    LimitMaskedVectors(2);
    state.counters["level"] = level;
    state.counters["ns_per_bin"] = benchmark::Counter(static_cast<double>(bins), benchmark::Counter::kIsRate |
                                                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChoirRegions)->Arg(0)->Arg(1)->Arg(2);

namespace {

// A voiced frame of the voice-effect mode: 60 harmonics of f0 over a full spectrum of bins bins.
void FillVoiceFrame(CSmsFrame* frame, float f0, int bins, double time)
{
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits | CSmsFrame::Pitch;
    request.sineCount = 60;
    request.residualSize = bins;
    frame->Allocate(request);
    frame->SetTime(time);
    frame->SetStoredPitch(f0);
    for (int k = 0; k < 60; ++k) {
        frame->GetFrequencies()[k] = (k + 1) * f0;
        frame->GetMagnitudes()[k] = -20.0f - 0.5f * k;
        frame->GetPhases()[k] = 0.1f * k;
    }
    for (int j = 0; j < bins; ++j) {
        frame->GetResidualMagnitudes()[j] = -60.0f;
        frame->GetResidualPhases()[j] = 0.01f * j;
    }
}

} // namespace

// One voiced frame (60 harmonics, 1025 bins) through the voice-effect chain with vibrato removal and
// addition and the pitch quantiser on; counter: times real time at 172.27 frames per second.
static void BM_VoiceEffectChain(benchmark::State& state)
{
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::SynthesisOutput, 0.0f, 0.0);
    params.SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
    params.SetParameter(SynthesisParam::HLNVibratoRemove, 1.0f, CEnvelope::kWholeEnvelope);
    params.SetParameter(SynthesisParam::HLNVibratoAdd, 1.0f, CEnvelope::kWholeEnvelope);
    params.SetParameter(SynthesisParam::HLNPitchQuantize, 1.0f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer synthesizer(&params, nullptr, nullptr, nullptr, nullptr, nullptr);
    CSmsFrame frame;
    int n = 0;
    for (auto _ : state) {
        FillVoiceFrame(&frame, 200.0f + 5.0f * std::sin(0.1f * n), 1025, n * synthesizer.GetFramePeriod());
        synthesizer.ApplyVoiceEffects(1.0f, &frame, 44100, synthesizer.GetFramePeriod(), 0.0, nullptr);
        synthesizer.CountHop();
        ++n;
    }
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 172.265625, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceEffectChain);

// Pulse synthesis of a prepared 10 s track (200 Hz pulses, hop 256) into a memory sound; counter: times
// real time.
static void BM_PulseSynthesis10s(benchmark::State& state)
{
    CSynthesisParams params;
    params.SetParameter(SynthesisParam::SynthesisOutput, 1.0f, 0.0);
    params.SetParameter(SynthesisParam::FrameSize, 256.0f, 0.0);
    params.SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
    params.SetParameter(SynthesisParam::PulseSynthesis, 1.0f, 0.0);
    params.TimeMode = 2;
    const double period = 256.0 / 44100.0;
    const int bins = CSpectralProcessor(&params).GetFftSize() + 1;
    CSmsTrack track;
    track.SetFramePeriod(period);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    const int frames = static_cast<int>(10.0 / period);
    for (int n = 0; n < frames; ++n) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(n * period);
        frame->AllocatePitch(0);
        frame->SetStoredPitch(200.0f + 10.0f * std::sin(n * 0.05f));
        frame->AllocateResidual(bins, CSmsFrame::kResidualBits, 1);
        std::fill_n(frame->GetResidualMagnitudes(), bins, 1000.0f);
        region->AddFrame(std::move(frame));
    }
    region->SetDuration(frames * period);
    track.AddRegion(std::move(region), -1);
    for (auto _ : state) {
        std::unique_ptr<CSound> sound;
        CSmsSynthesizer synthesizer(&params, nullptr, &sound, nullptr, nullptr, nullptr);
        synthesizer.SynthesizeTrackWithPulses(&track, 0);
        benchmark::DoNotOptimize(sound.get());
    }
    state.counters["xRealTime"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PulseSynthesis10s)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {


constexpr double kTrackSeconds = 60.0;

using benchmaterial::RunProgram;

std::filesystem::path BenchFolder()
{
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / "lumeros_synthesis_bench";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// The 60 s recording both time stretchers read: a 220 Hz sawtooth below 5 kHz with a vibrato of
// +-50 cents at 5.5 Hz, made by sox; empty when sox is missing.
std::string SixtySecondRecording()
{
    static const std::string path = [] {
        const std::string file = (BenchFolder() / "vibrato60.wav").string();
        std::vector<std::string> args = {"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", file, "synth",
                                         "60", "sawtooth", "220", "gain", "-10", "lowpass", "5000", "bend",
                                         "0,50,0.0909"};
        for (int i = 0; i < 329; ++i) {
            args.push_back("0,-100,0.0909");
            args.push_back("0,100,0.0909");
        }
        return RunProgram(args) ? file : std::string();
    }();
    return path;
}

// 60 s of an analysed voice as the analyser leaves it: frames every 256 samples at 44100 Hz, 60
// harmonics of a 150 Hz voice with a 5.5 Hz vibrato (phases at the frame times) and a residual of 257
// bins (dB magnitudes and phases).
const CSmsTrack& SixtySecondTrack()
{
    static const std::unique_ptr<CSmsTrack> track = [] {
        const double period = 256.0 / 44100.0;
        auto t = std::make_unique<CSmsTrack>();
        t->SetFramePeriod(period);
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(period);
        const int frames = static_cast<int>(kTrackSeconds / period);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits | CSmsFrame::Pitch;
        request.sineCount = 60;
        request.residualSize = 257;
        double phase = 0.0;
        for (int n = 0; n < frames; ++n) {
            const double time = n * period;
            const double f0 = 150.0 * std::pow(2.0, 0.5 / 12.0 * std::sin(2.0 * M_PI * 5.5 * time));
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(time);
            frame->Allocate(request);
            frame->SetStoredPitch(static_cast<float>(f0));
            for (int k = 0; k < 60; ++k) {
                frame->GetFrequencies()[k] = static_cast<float>((k + 1) * f0);
                frame->GetMagnitudes()[k] = -12.0f - 0.8f * k;
                frame->GetPhases()[k] = static_cast<float>(std::fmod((k + 1) * phase, 2.0 * M_PI));
            }
            for (int k = 0; k < 257; ++k) {
                frame->GetResidualMagnitudes()[k] = -70.0f - 0.05f * k;
                frame->GetResidualPhases()[k] = static_cast<float>(std::fmod(1.7 * k * n, 2.0 * M_PI));
            }
            region->AddFrame(std::move(frame));
            phase = std::fmod(phase + 2.0 * M_PI * f0 * period, 2.0 * M_PI);
        }
        region->SetDuration(frames * period);
        t->AddRegion(std::move(region), -1);
        return t;
    }();
    return *track;
}

// The application keeps large freed blocks on the heap from its start, so a synthesis run after another
// writes into pages the last one freed; the benchmarks run the same way.
const bool largeBlocksKept = [] {
    platform::KeepLargeBlocksOnTheHeap();
    return true;
}();

// The track re-synthesised into an in-memory sound: at hop 256 (the set's default hop of 512 when
// defaultHop), stretched by stretch, through the track's own window size and type when asked.
std::unique_ptr<CSound> ResynthesizeInMemory(CSmsTrack* track, bool defaultHop, float stretch, bool trackWindow)
{
    CSynthesisParams params;
    if (!defaultHop)
        params.SetParameter(SynthesisParam::FrameSize, 256.0f, 0.0);
    params.SetParameter(SynthesisParam::SynthesisOutput, 1.0f, 0.0);
    if (trackWindow) {
        params.SetParameter(SynthesisParam::WindowSize, track->GetResidualModel(), 0.0);
        params.SetParameter(SynthesisParam::WindowType, static_cast<float>(track->GetWindowType()), 0.0);
    }
    if (stretch != 1.0f)
        params.SetParameter(SynthesisParam::TimeStretch, stretch, CEnvelope::kWholeEnvelope);
    params.TimeMode = 2;
    std::unique_ptr<CSound> sound;
    CSmsSynthesizer synthesizer(&params, nullptr, &sound, track, nullptr, nullptr);
    synthesizer.SynthesizeTrack(track, nullptr);
    benchmark::DoNotOptimize(sound->GetSampleCount());
    return sound;
}

// Re-synthesis of the 60 s track into an in-memory sound with the set's defaults at the track's hop
// (argument 0) or the set's own default hop of 512 (argument 1), time-stretched by the second
// argument. The counter is the real-time factor: seconds of input per second of computing.
void BM_Resynthesis60s(benchmark::State& state)
{
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    CSmsTrack& track = const_cast<CSmsTrack&>(SixtySecondTrack());
    for (auto _ : state)
        ResynthesizeInMemory(&track, state.range(0) != 0, static_cast<float>(state.range(1)), false);
    state.counters["xRealTime"] = benchmark::Counter(kTrackSeconds, benchmark::Counter::kIsIterationInvariantRate);
    platform::setProgressSink(nullptr);
}

} // namespace

BENCHMARK(BM_Resynthesis60s)->Args({0, 1})->Args({1, 1})->Args({0, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: rubberband -t 2 of the 60 s recording, file to file (run it on the same core as the
// synthesis, e.g. under taskset).
static void BM_RubberbandTimeStretch2x60s(benchmark::State& state)
{
    const std::string input = SixtySecondRecording();
    if (input.empty()) {
        state.SkipWithError("sox is missing");
        return;
    }
    const std::string output = (BenchFolder() / "rubberband2x.wav").string();
    for (auto _ : state)
        if (!RunProgram({"rubberband", "-q", "-t", "2", input, output})) {
            state.SkipWithError("rubberband is missing or failed");
            return;
        }
    state.counters["xRealTime"] = benchmark::Counter(kTrackSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RubberbandTimeStretch2x60s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

namespace {

// A 60 s recording (the sox vibrato when path is empty) analysed once, outside the timings: with the
// analysis defaults (residualWindow 0), or for the voice-effect mode, where the frames keep their whole
// spectra over a residual window of residualWindow hops (8, the default, gives 2049 bins; 4 gives
// 1025). Null without the peers that make the recording.
CSmsTrack* AnalysedRecording(std::string path = {}, int residualWindow = 0)
{
    static CStaticInit init;
    static std::map<std::pair<int, std::string>, std::unique_ptr<CSmsFile>> files;
    std::unique_ptr<CSmsFile>& file = files[{residualWindow, path}];
    if (!file) {
        auto result = std::make_unique<CSmsFile>();
        if (path.empty())
            path = SixtySecondRecording();
        CSound sound(path.c_str());
        if (path.empty() || sound.Open(/*loadAll=*/1) != 0)
            return nullptr;
        CSmsAnalysisParams params;
        if (residualWindow > 0) {
            const float whole = static_cast<float>(CEnvelope::kWholeEnvelope);
            params.SetParameter(AnalysisParam::HLNSPPAnalysis, 1.0f, whole);
            params.SetParameter(AnalysisParam::ResSubstractMode, 0.0f, whole);
            params.SetParameter(AnalysisParam::ResWindowSize, static_cast<float>(residualWindow), whole);
        }
        CSmsRegionAnalyzer analyzer(44100, &params);
        if (analyzer.AnalyzeSound(&sound, result.get(), 0, nullptr) != 0)
            return nullptr;
        file = std::move(result);
    }
    return file->GetTrack(-1, -1);
}

// Re-synthesis of the analysed recording into an in-memory sound at its hop, time-stretched by the
// first argument; with the set's default window (second argument 0) or the track's own window size
// and type (1), through which its residual was analysed.
void BM_AnalysedRecording60s(benchmark::State& state)
{
    CSmsTrack* track = AnalysedRecording();
    if (!track) {
        state.SkipWithError("sox is missing");
        return;
    }
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    for (auto _ : state)
        ResynthesizeInMemory(track, false, static_cast<float>(state.range(0)), state.range(1) != 0);
    state.counters["xRealTime"] = benchmark::Counter(kTrackSeconds, benchmark::Counter::kIsIterationInvariantRate);
    platform::setProgressSink(nullptr);
}

// The whole road file to sound that rubberband -t 2 takes: the recording analysed (defaults) and
// re-synthesised twice as long.
void BM_AnalysisAndStretch2x60s(benchmark::State& state)
{
    static CStaticInit init;
    const std::string path = SixtySecondRecording();
    if (path.empty()) {
        state.SkipWithError("sox is missing");
        return;
    }
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    for (auto _ : state) {
        CSound input(path.c_str());
        input.Open(/*loadAll=*/1);
        CSmsAnalysisParams analysis;
        CSmsFile file;
        CSmsRegionAnalyzer analyzer(44100, &analysis);
        analyzer.AnalyzeSound(&input, &file, 0, nullptr);
        ResynthesizeInMemory(file.GetTrack(-1, -1), false, 2.0f, false);
    }
    state.counters["xRealTime"] = benchmark::Counter(kTrackSeconds, benchmark::Counter::kIsIterationInvariantRate);
    platform::setProgressSink(nullptr);
}

} // namespace

BENCHMARK(BM_AnalysedRecording60s)->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisAndStretch2x60s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The voice rendering of the voice-effect mode alone over 60 s of a 220 Hz voice (frames of 513
// bins, hop 256 at 44100 Hz): the lead and four harmony voices through the harmoniser, then creak and
// growl. The figure to read is the real-time factor (60 s / time per iteration).
static void BM_VoiceRendering60s(benchmark::State& state)
{
    constexpr int kFrames = 10336;
    CSynthesisParams params;
    auto set = [&](unsigned id, float value) { params.SetParameter(id, value, CEnvelope::kWholeEnvelope); };
    set(SynthesisParam::HLNLeadVoice, 1.0f);
    const float transpositions[4] = {1.25f, 1.5f, 0.75f, 2.0f};
    for (int k = 0; k < 4; ++k) {
        set(SynthesisParam::HLNVoice1 + 10u * k, 1.0f);
        set(SynthesisParam::HLNVoice1_PitchTransposition + 10u * k, transpositions[k]);
    }
    set(SynthesisParam::HLNCreaky, 0.5f);
    set(SynthesisParam::HLNGrowl, 0.5f);
    VoiceEffectState effects;
    effects.Build(/*stereo=*/false, /*choir=*/false);
    effects.pitchHistoryA.fill(220.0f);
    VoiceRenderBindings bindings;
    bindings.params = &params;
    bindings.state = &effects;
    CVoiceRenderer renderer(bindings);
    CHarmonizer::Factors factors;
    std::vector<std::unique_ptr<CSmsFrame>> frames;
    for (int n = 0; n < 16; ++n) {
        voicetest::VoiceSpec spec;
        spec.f0 = 220.0;
        spec.harmonics = 90;
        spec.bins = 513;
        spec.time = n * 256.0 / 44100.0;
        frames.push_back(voicetest::MakeVoiceFrame(spec));
    }
    CEnvelope envelope;
    voicetest::BuildCurrentEnvelope(*frames[0], &envelope);
    const std::vector<int> regions = voicetest::RegionMapOf(*frames[0]);
    const CEnvelope* timbre = nullptr;
    params.GetEnvelope(SynthesisParam::HLNLeadVoice_TimbreMapping, &timbre);
    for (auto _ : state) {
        for (int n = 0; n < kFrames; ++n) {
            CSmsFrame* frame = frames[static_cast<size_t>(n % 16)].get();
            frame->SetTime(n * 256.0 / 44100.0);
            effects.main.Clear(513);
            effects.voicedRun = n + 1;
            CHarmonizer::ComputeFactors(params, 220.0f, 24, &factors);
            CHarmonizer::ApplyMicroVariation(params, &effects.microVariationPositions, n, &factors);
            HarmonizerFrame in;
            in.params = &params;
            in.state = &effects;
            in.factors = &factors;
            in.frame = frame;
            in.pitch = 220.0f;
            in.envelope = &envelope;
            in.regionMap = regions.data();
            in.framesSynthesized = n;
            CHarmonizer::RenderVoices(renderer, in);
            VoiceNoiseFrame noise;
            noise.params = &params;
            noise.state = &effects;
            noise.frame = frame;
            noise.pitch = 220.0f;
            noise.envelope = &envelope;
            noise.timbreMap = timbre;
            noise.framesSynthesized = n;
            AddVoiceNoiseComponents(noise);
            effects.lastFrameTime = frame->GetTime();
            for (SpectrumPair& slot : effects.delayRing)
                slot.Clear(513);
        }
        benchmark::DoNotOptimize(effects.main.real.data());
    }
    state.counters["realtime_x"] = benchmark::Counter(60.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceRendering60s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

namespace {

// A choir template of frames frames: the harmonics of f0 as sinusoids and a residual of bins bins.
void WriteChoirTemplate(const std::filesystem::path& sms, const std::filesystem::path& env, float f0, int frames,
                        int bins)
{
    std::filesystem::create_directories(sms.parent_path());
    const double period = 256.0 / 44100.0;
    CSmsTrack track;
    track.SetFramePeriod(period);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    const int harmonics = static_cast<int>(22050.0f / f0);
    for (int n = 0; n < frames; ++n) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(n * period);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::kSineBits | CSmsFrame::kResidualBits;
        request.sineCount = harmonics;
        request.residualSize = bins;
        frame->Allocate(request);
        for (int k = 0; k < harmonics; ++k) {
            frame->GetFrequencies()[k] = (k + 1) * f0;
            frame->GetMagnitudes()[k] = -20.0f - 0.3f * k;
            frame->GetPhases()[k] = static_cast<float>(std::fmod(0.7 * k + 0.1 * n, 2.0 * M_PI));
        }
        for (int j = 0; j < bins; ++j) {
            frame->GetResidualMagnitudes()[j] = -40.0f;
            frame->GetResidualPhases()[j] = static_cast<float>(std::fmod(0.37 * j, 2.0 * M_PI));
        }
        region->AddFrame(std::move(frame));
    }
    region->SetDuration(frames * period);
    track.AddRegion(std::move(region), -1);
    CSmsFile file;
    file.SaveTrack(sms.string().c_str(), &track, 0x0FFFFFFF, 0, nullptr);
    CEnvelope shape;
    shape.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 50.0f,
                    -30.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    if (std::unique_ptr<CChunkFile> out = CChunkFile::OpenFile(env.string(), "wb")) {
        shape.Write(out.get());
        out->Close();
    }
}

// The folder of the choir templates for spectra of that many bins (once per size).
std::string ChoirPresetFolder(int bins)
{
    static std::map<int, std::string> folders;
    std::string& folder = folders[bins];
    if (folder.empty()) {
        const std::filesystem::path dir = BenchFolder() / ("choir_presets_" + std::to_string(bins));
        WriteChoirTemplate(dir / "choir" / "E4Amx94L.sms", dir / "choir" / "E4Amx94.env", 162.5f, 420, bins);
        WriteChoirTemplate(dir / "B4Omx94_left_FR172.sms", dir / "B4Omx94_left.env", 247.17f, 270, bins);
        folder = dir.string();
    }
    return folder;
}

// The voice-effect chain over a track (its own hop and window) with four harmony voices (1.25, 1.5, 0.75
// and 2 times the lead), with or without the choir, into an in-memory sound.
std::unique_ptr<CSound> SynthesizeVoiceEffects(CSmsTrack* track, bool choir)
{
    // LUMEROS_VOICE_THREADS: the threads the voices of a frame render on (unset: one; 0: the processor's
    // cores, at most 4).
    if (const char* threads = std::getenv("LUMEROS_VOICE_THREADS"))
        SetVoiceRenderThreads(std::atoi(threads));
    const int hop = static_cast<int>(std::lround(44100.0 * track->GetFramePeriod()));
    CSynthesisParams params;
    auto set = [&](unsigned id, float value) { params.SetParameter(id, value, CEnvelope::kWholeEnvelope); };
    params.SetParameter(SynthesisParam::FrameSize, static_cast<float>(hop), 0.0);
    params.SetParameter(SynthesisParam::SynthesisOutput, 1.0f, 0.0);
    params.SetParameter(SynthesisParam::WindowSize, track->GetResidualModel(), 0.0);
    params.SetParameter(SynthesisParam::WindowType, static_cast<float>(track->GetWindowType()), 0.0);
    params.SetParameter(SynthesisParam::SPPSynthesis, 1.0f, 0.0);
    params.SetParameter(SynthesisParam::ChoirTemplateSynthesis, choir ? 1.0f : 0.0f, 0.0);
    params.TimeMode = 2;
    const float transpositions[4] = {1.25f, 1.5f, 0.75f, 2.0f};
    for (int k = 0; k < 4; ++k) {
        set(SynthesisParam::HLNVoice1 + 10u * k, 1.0f);
        set(SynthesisParam::HLNVoice1_PitchTransposition + 10u * k, transpositions[k]);
    }
    const CSmsFrame* first = track->GetRegion(0)->GetFrame(0);
    SetPresetFolders({ChoirPresetFolder(first ? first->GetResidualSize() : 2049)});
    std::unique_ptr<CSound> sound;
    CSmsSynthesizer synthesizer(&params, nullptr, &sound, track, nullptr, nullptr);
    synthesizer.SynthesizeTrack(track, nullptr);
    benchmark::DoNotOptimize(sound.get());
    SetPresetFolders({});
    return sound;
}

// The full voice-effect chain over the analysed 60 s recording. First argument 1 adds the choir
// (templates of the recording's bins; every voice then sings with the six choir voices); the second is
// the residual window in hops (8: 2049 bins, 4: 1025). Counter: times real time on one core.
void BM_VoiceEffectSynthesis60s(benchmark::State& state)
{
    CSmsTrack* track = AnalysedRecording({}, static_cast<int>(state.range(1)));
    if (!track) {
        state.SkipWithError("sox is missing");
        return;
    }
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    for (auto _ : state)
        SynthesizeVoiceEffects(track, state.range(0) != 0);
    state.counters["xRealTime"] = benchmark::Counter(kTrackSeconds, benchmark::Counter::kIsIterationInvariantRate);
    platform::setProgressSink(nullptr);
}

} // namespace

BENCHMARK(BM_VoiceEffectSynthesis60s)
    ->Args({0, 8})
    ->Args({1, 8})
    ->Args({0, 4})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);


// ---- Playback threads (null device) ----
namespace {

// A device that keeps nothing and finishes every block at once (the null device records the stream,
// which the memory figure must not count).
class ForgetfulSoundOut : public platform::SoundOut {
public:
    bool open(int) override { return open_ = true; }
    bool isOpen() const override { return open_; }
    BlockId queue(const std::int16_t*, int count) override
    {
        position_ += count;
        return ++last_;
    }
    bool done(BlockId) const override { return true; }
    bool waitDone(BlockId, long) override { return true; }
    std::int64_t position() override { return position_; }
    void reset() override { position_ = 0; }
    void close() override { open_ = false; }

private:
    bool open_ = false;
    BlockId last_ = 0;
    std::int64_t position_ = 0;
};

// Runs a frame-loop player until it has synthesised `seconds` of output; the time it took.
double RunLoopPlayer(CFrameLoopPlayer& player, double seconds)
{
    const int frames = static_cast<int>(seconds / player.framePeriod);
    std::atomic<int> playing{0};
    player.link.playingFlag = &playing;
    static const unsigned char mode = 1;
    player.link.outputMode = &mode;
    const auto start = std::chrono::steady_clock::now();
    player.Start();
    while (player.GetPasses() < frames)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    player.StopAndJoin();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The frame player over 10 s of output (default settings, a 60-harmonic frame); the goal is 50x real time.
static void BM_FramePlayer10s(benchmark::State& state)
{
    platform::setSoundOutFactory([] { return std::make_unique<ForgetfulSoundOut>(); });
    double taken = 0.0;
    for (auto _ : state) {
        CPlaySmsFrameThread player;
        player.currentFrame = testsupport::MakeSmsFrame(0.0, 150.0f, 60);
        taken = RunLoopPlayer(player, 10.0);
        state.SetIterationTime(taken);
    }
    state.counters["xRealTime"] = 10.0 / taken;
    platform::setSoundOutFactory(nullptr);
}
BENCHMARK(BM_FramePlayer10s)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The region player (a new frame from the region every pass) over 10 s; the goal is 30x real time.
static void BM_RegionPlayer10s(benchmark::State& state)
{
    platform::setSoundOutFactory([] { return std::make_unique<ForgetfulSoundOut>(); });
    auto track = testsupport::MakeSmallTrack({1.0}, 256.0 / 44100, 60, 129);
    double taken = 0.0;
    for (auto _ : state) {
        CPlaySmsRegionThread player;
        player.region = track->GetRegion(0);
        taken = RunLoopPlayer(player, 10.0);
        state.SetIterationTime(taken);
    }
    state.counters["xRealTime"] = 10.0 / taken;
    platform::setSoundOutFactory(nullptr);
}
BENCHMARK(BM_RegionPlayer10s)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// From the stop request to the joined thread, a frame player on the null device in real-time mode
// with its 36 blocks queued; the goal is under 50 ms.
static void BM_FramePlayerStopLatency(benchmark::State& state)
{
    auto record = std::make_shared<platform::NullSoundRecord>();
    platform::setSoundOutFactory([record] {
        return std::make_unique<platform::NullSoundOut>(platform::NullSoundOut::Mode::RealTime, record);
    });
    for (auto _ : state) {
        CPlaySmsFrameThread player;
        player.currentFrame = testsupport::MakeSmsFrame(0.0, 150.0f, 60);
        std::atomic<int> playing{0};
        player.link.playingFlag = &playing;
        static const unsigned char mode = 1;
        player.link.outputMode = &mode;
        const size_t before = record->blocks().size();
        player.Start();
        while (record->blocks().size() < before + 40)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto asked = std::chrono::steady_clock::now();
        player.StopAndJoin();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    }
    platform::setSoundOutFactory(nullptr);
}
BENCHMARK(BM_FramePlayerStopLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Playing a 10-minute in-memory selection queues the sound's own samples: the peak resident memory
// may grow by less than 1 MB (the counter, in kB).
static void BM_SoundPlaybackPeakMemory10min(benchmark::State& state)
{
    platform::setSoundOutFactory([] { return std::make_unique<ForgetfulSoundOut>(); });
    CSound sound(nullptr);
    sound.SetSampleRate(44100);
    std::vector<short> block(44100);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<short>(10000.0 * std::sin(0.03 * static_cast<double>(i)));
    for (int s = 0; s < 600; ++s)
        sound.AppendSamples(block.data(), static_cast<int>(block.size()));
    block = {};
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    for (auto _ : state) {
        CPlaySoundThread player;
        std::atomic<int> playing{0};
        platform::DoneLatch done;
        static const unsigned char mode = 1;
        player.link = PlaybackLink{&done, &playing, &mode, nullptr};
        player.sound = &sound;
        player.startSample = 0;
        player.endSample = sound.GetSampleCount();
        player.SetState(CPlaySoundThread::kPlaying);
        player.Start();
        done.wait();
    }
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakGrowthKB"] = static_cast<double>(usage.ru_maxrss - before);
    platform::setSoundOutFactory(nullptr);
}
BENCHMARK(BM_SoundPlaybackPeakMemory10min)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Speed table: 60 s of espeak-ng speech at 44.1 kHz, each job beside its peer in one run ----
// Every row times our job and runs its peer on the same file once per iteration; the counters are CPU
// seconds per iteration (ours on this process's threads, the peer's from its children's usage), the
// ratio ours / peer, and the real-time factor. Run on a quiet core (taskset) and repeat: figures are noisy.

#include <ctime>

namespace {

using benchmaterial::ProcessCpuSeconds;

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The recording: espeak-ng reading a paragraph, brought to 44.1 kHz and to exactly 60 s by sox.
std::string SpeechRecording()
{
    static const std::string path = [] {
        std::string text;
        for (int i = 0; i < 14; ++i)
            text += "The quick brown fox jumps over the lazy dog while the singer holds a long and steady note. ";
        const std::string raw = (BenchFolder() / "speech22k.wav").string();
        const std::string file = (BenchFolder() / "speech60.wav").string();
        const bool made = RunProgram({"espeak-ng", "-w", raw, text}) &&
                          RunProgram({"sox", "-R", raw, "-r", "44100", file, "pad", "0", "60", "trim", "0", "60"});
        return made ? file : std::string();
    }();
    return path;
}

// The Praat script the full-analysis row runs: To Pitch with Praat's defaults on the file given.
std::string PraatPitchScript()
{
    static const std::string path = [] {
        const std::string file = (BenchFolder() / "to_pitch.praat").string();
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs("form Pitch\n  sentence File\nendform\nsound = Read from file: file$\n"
                       "pitch = To Pitch: 0, 75, 600\n",
                       f);
            std::fclose(f);
        }
        return file;
    }();
    return path;
}

enum SpeedRow { kFullAnalysis, kPitchPath, kResynthesis, kStretch2x, kVoiceEffectChoir };

// CPU seconds the stretch row spent re-synthesising, summed over its runs.
double stretchSynthesisSeconds = 0.0;

// Our job of one row on the speech.
void RunSpeedRow(int row, const std::string& path)
{
    static CStaticInit init;
    if (row == kFullAnalysis || row == kPitchPath || row == kStretch2x) {
        CSound input(path.c_str());
        input.Open(/*loadAll=*/1);
        CSmsAnalysisParams analysis;
        if (row == kPitchPath) {
            const float whole = static_cast<float>(CEnvelope::kWholeEnvelope);
            analysis.SetParameter(AnalysisParam::SineModel, 0.0f, whole);
            analysis.SetParameter(AnalysisParam::ResModel, 0.0f, whole);
        }
        CSmsFile file;
        CSmsRegionAnalyzer analyzer(44100, &analysis);
        analyzer.AnalyzeSound(&input, &file, 0, nullptr);
        if (row == kStretch2x) {
            const double start = ProcessCpuSeconds();
            ResynthesizeInMemory(file.GetTrack(-1, -1), false, 2.0f, false);
            stretchSynthesisSeconds += ProcessCpuSeconds() - start;
        }
        benchmark::DoNotOptimize(file.GetGenericCount());
        return;
    }
    CSmsTrack* track = row == kResynthesis ? AnalysedRecording(path) : AnalysedRecording(path, 8);
    if (row == kResynthesis) {
        ResynthesizeInMemory(track, false, 1.0f, true);
        return;
    }
    SynthesizeVoiceEffects(track, true);
}

// The peer of a row on the speech, or an empty list where the row has none.
std::vector<std::string> SpeedPeer(int row, const std::string& path)
{
    switch (row) {
    case kFullAnalysis:
        return {"praat", "--run", PraatPitchScript(), path};
    case kPitchPath:
        return {"aubiopitch", "-p", "yinfft", "-H", "256", "-B", "2048", path};
    case kStretch2x:
        return {"rubberband", "-q", "-t", "2", path, (BenchFolder() / "speech_rubberband2x.wav").string()};
    default:
        return {};
    }
}

// Arg: the row. Counters: ours_cpu_s (all our threads), ours_wall_s, peer_cpu_s, ratio (ours CPU / peer),
// xRealTime (60 s / our CPU time).
void BM_SpeedTable60sSpeech(benchmark::State& state)
{
    const std::string path = SpeechRecording();
    if (path.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    const int row = static_cast<int>(state.range(0));
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    RunSpeedRow(row, path); // warm: the analysed tracks and templates are made outside the timings
    double ours = 0.0, oursWall = 0.0, peer = 0.0;
    stretchSynthesisSeconds = 0.0;
    const std::vector<std::string> peerArgs = SpeedPeer(row, path);
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        RunSpeedRow(row, path);
        ours += ProcessCpuSeconds() - start;
        oursWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        if (!peerArgs.empty()) {
            const double before = ChildrenCpuSeconds();
            if (!RunProgram(peerArgs)) {
                state.SkipWithError("the peer is missing or failed");
                break;
            }
            peer += ChildrenCpuSeconds() - before;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_cpu_s"] = ours / n;
    state.counters["ours_wall_s"] = oursWall / n;
    state.counters["xRealTime"] = ours > 0.0 ? kTrackSeconds * n / ours : 0.0;
    if (peer > 0.0) {
        state.counters["peer_cpu_s"] = peer / n;
        state.counters["ratio"] = ours / peer;
    }
    if (row == kStretch2x) {
        // The two halves of the stretch: the analysis, and the synthesis twice as long against the peer.
        state.counters["analysis_cpu_s"] = (ours - stretchSynthesisSeconds) / n;
        state.counters["synthesis_cpu_s"] = stretchSynthesisSeconds / n;
        if (peer > 0.0)
            state.counters["synthesis_ratio"] = stretchSynthesisSeconds / peer;
    }
    platform::setProgressSink(nullptr);
}

} // namespace

BENCHMARK(BM_SpeedTable60sSpeech)
    ->Arg(kFullAnalysis)
    ->Arg(kPitchPath)
    ->Arg(kResynthesis)
    ->Arg(kStretch2x)
    ->Arg(kVoiceEffectChoir)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// ---- Synthesis output against a golden copy: 10 s of the espeak-ng speech ----
namespace {

// The first 10 s of the 60 s speech.
std::string TenSecondSpeech()
{
    static const std::string path = [] {
        const std::string speech = SpeechRecording();
        const std::string file = (BenchFolder() / "speech10.wav").string();
        return !speech.empty() && RunProgram({"sox", speech, file, "trim", "0", "10"}) ? file : std::string();
    }();
    return path;
}

// The 16-bit samples of an in-memory sound.
std::vector<short> SamplesOf(CSound* sound)
{
    std::vector<short> samples(static_cast<size_t>(std::max(sound ? sound->GetSampleCount() : 0, 0)));
    if (!samples.empty())
        sound->GetSoundData(samples.data(), static_cast<int>(samples.size()), 0);
    return samples;
}

// Arg: 0 re-synthesis at a workspace's settings, 1 stretch x2, 2 the voice-effect chain with the choir.
// The first run writes the output as the golden copy (the folder of LUMEROS_SYNTHESIS_GOLDEN, else the
// bench folder); later runs compare sample by sample. Counters: max_abs_diff in 16-bit steps, the
// number of samples differing, and the length difference (all 0 for an identical output).
void BM_SynthesisGolden10sSpeech(benchmark::State& state)
{
    const std::string path = TenSecondSpeech();
    if (path.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    const int row = static_cast<int>(state.range(0));
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    std::vector<short> samples;
    for (auto _ : state) {
        CSmsTrack* track = AnalysedRecording(path, row == 2 ? 8 : 0);
        std::unique_ptr<CSound> sound = row == 0   ? ResynthesizeInMemory(track, false, 1.0f, true)
                                        : row == 1 ? ResynthesizeInMemory(track, false, 2.0f, false)
                                                   : SynthesizeVoiceEffects(track, true);
        samples = SamplesOf(sound.get());
    }
    platform::setProgressSink(nullptr);
    const char* folder = std::getenv("LUMEROS_SYNTHESIS_GOLDEN");
    const std::filesystem::path golden =
        std::filesystem::path(folder ? folder : BenchFolder().string()) / ("golden" + std::to_string(row) + ".s16");
    if (!std::filesystem::exists(golden)) {
        if (FILE* f = std::fopen(golden.string().c_str(), "wb")) {
            std::fwrite(samples.data(), sizeof(short), samples.size(), f);
            std::fclose(f);
        }
        state.counters["written"] = 1.0;
        return;
    }
    std::vector<short> expected(std::filesystem::file_size(golden) / sizeof(short));
    if (FILE* f = std::fopen(golden.string().c_str(), "rb")) {
        expected.resize(std::fread(expected.data(), sizeof(short), expected.size(), f));
        std::fclose(f);
    }
    int maxDiff = 0;
    double differing = 0.0;
    for (size_t i = 0; i < std::min(samples.size(), expected.size()); ++i) {
        const int d = std::abs(samples[i] - expected[i]);
        maxDiff = std::max(maxDiff, d);
        differing += d != 0 ? 1.0 : 0.0;
    }
    state.counters["max_abs_diff"] = maxDiff;
    state.counters["differing"] = differing;
    state.counters["length_diff"] = static_cast<double>(samples.size()) - static_cast<double>(expected.size());
}

} // namespace

BENCHMARK(BM_SynthesisGolden10sSpeech)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Re-synthesis into a WAVE file with the default synthesis set, beside its goal ----
namespace {

// A minute of speech analysed at the defaults, outside the timing, then re-synthesised through
// SynthesizeTrack into a WAVE file by a default synthesis set that names only the file (in the
// material folder, kept for comparison between builds). Counters: cpu_s per run, xRealTime (60 s /
// CPU) and the goal of 300 on a loaded machine.
void BM_ResynthesisToWave60sSpeech(benchmark::State& state)
{
    const std::string path = benchmaterial::SixtySecondSpeech();
    CSmsTrack* track = path.empty() ? nullptr : AnalysedRecording(path);
    if (!track) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    platform::SilentProgressSink quiet;
    platform::setProgressSink(&quiet);
    const std::string out = (benchmaterial::Folder() / "resynthesis60.wav").string();
    double cpu = 0.0;
    for (auto _ : state) {
        const double start = benchmaterial::ProcessCpuSeconds();
        CSynthesisParams params;
        params.SetString(SynthesisParam::OutputSoundFile, out.c_str());
        CSmsSynthesizer synthesizer(&params, nullptr, nullptr, nullptr, nullptr, nullptr);
        synthesizer.SynthesizeTrack(track, nullptr);
        cpu += benchmaterial::ProcessCpuSeconds() - start;
    }
    const double n = static_cast<double>(state.iterations());
    const double seconds = track->GetDuration();
    state.counters["cpu_s"] = cpu / n;
    state.counters["xRealTime"] = cpu > 0.0 ? seconds * n / cpu : 0.0;
    state.counters["goal_xRealTime"] = 300.0;
    state.SetLabel(out);
    platform::setProgressSink(nullptr);
}

} // namespace

BENCHMARK(BM_ResynthesisToWave60sSpeech)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
