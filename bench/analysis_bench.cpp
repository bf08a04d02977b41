#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/SpectralPeak.h"
#include "analysis/SpectralProcessor.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"

namespace {

// The analyser's default window: 75 Hz default pitch, 3.3 periods, type 10, two windows per FFT.
constexpr int kDefaultWindow = 1 + 2 * static_cast<int>(0.5 * 3.3 * 44100 / 75); // 1941 samples
constexpr float kDefaultZeroPadding = 2.0f;                                      // FFT 4096

// A voice-like frame: 40 harmonics of 150 Hz falling 1.5 dB each, with a little noise.
std::vector<float> VoiceFrame(int count)
{
    std::vector<float> x(static_cast<size_t>(count));
    unsigned seed = 1;
    for (int i = 0; i < count; ++i) {
        double v = 0;
        for (int h = 1; h <= 40; ++h)
            v += 8000.0 * std::pow(10.0, -1.5 * (h - 1) / 20.0) * std::sin(2 * M_PI * 150.0 * h * i / 44100.0 + h);
        seed = seed * 1103515245u + 12345u;
        x[static_cast<size_t>(i)] = static_cast<float>(v + ((seed >> 16) % 201) - 100.0);
    }
    return x;
}

} // namespace

static void BM_ComputeSpectrumDefaultWindow(benchmark::State& state)
{
    CSpectralProcessor engine(1, kBlackmanHarris74Window, 2.0f, 50, 0);
    const std::vector<float> x = VoiceFrame(kDefaultWindow);
    std::vector<float> power(CSpectralProcessor::kMaxFftSize / 2 + 1), packed(CSpectralProcessor::kMaxFftSize);
    float* p = power.data();
    float* c = packed.data();
    int bins = 0;
    for (auto _ : state) {
        engine.ComputeSpectrum(x.data(), kDefaultWindow, kBlackmanHarris74Window, -200.0f, &p, nullptr, &bins, 2, &c,
                               kDefaultZeroPadding, static_cast<int>(state.range(0)), 0);
        benchmark::DoNotOptimize(power.data());
    }
    state.counters["fft"] = 2 * bins;
}
BENCHMARK(BM_ComputeSpectrumDefaultWindow)->Arg(0)->Arg(1);

static void BM_ComputeSpectrumFrom16BitDefaultWindow(benchmark::State& state)
{
    CSpectralProcessor engine(1, kBlackmanHarris74Window, 2.0f, 50, 0);
    const std::vector<float> x = VoiceFrame(kDefaultWindow);
    const std::vector<short> samples(x.begin(), x.end());
    std::vector<float> power(CSpectralProcessor::kMaxFftSize / 2 + 1), packed(CSpectralProcessor::kMaxFftSize);
    float* p = power.data();
    float* c = packed.data();
    int bins = 0;
    for (auto _ : state) {
        engine.ComputeSpectrumFrom16Bit(samples.data(), kDefaultWindow, kBlackmanHarris74Window, -200.0f, &p, nullptr,
                                        &bins, 2, &c, kDefaultZeroPadding, 0, 0);
        benchmark::DoNotOptimize(power.data());
    }
}
BENCHMARK(BM_ComputeSpectrumFrom16BitDefaultWindow);

// Peak picking on the default spectrum, with the default threshold (-300 dB: every local maximum)
// and with -80 dB.
static void BM_FindSpectralPeaks(benchmark::State& state)
{
    CSpectralProcessor engine(1, kBlackmanHarris74Window, 2.0f, 50, 0);
    const std::vector<float> x = VoiceFrame(kDefaultWindow);
    float* power = nullptr;
    float* packed = nullptr;
    int bins = 0;
    engine.ComputeSpectrum(x.data(), kDefaultWindow, kBlackmanHarris74Window, -200.0f, &power, nullptr, &bins, 2,
                           &packed, kDefaultZeroPadding, 0, 0);
    std::unique_ptr<float[]> ownedPower(power), ownedPacked(packed);
    std::vector<SpectralPeak> list(SpectralPeak::kMaxPeaks);
    SpectralPeak* peaks = list.data();
    const float threshold = DbToAmplitude(static_cast<float>(-state.range(0)));
    int count = 0;
    for (auto _ : state) {
        FindSpectralPeaks(packed, power, bins, &peaks, &count, 44100.0f, 1, threshold, 0.0);
        benchmark::DoNotOptimize(peaks);
    }
    state.counters["peaks"] = count;
}
BENCHMARK(BM_FindSpectralPeaks)->Arg(300)->Arg(80);

// One synthesis frame of the default synthesiser: 60 sinusoids and a residual into the spectrum,
// then the inverse transform and the synthesis window.
static void BM_SynthesisFrame(benchmark::State& state)
{
    CSpectralProcessor engine(512, kBlackmanHarris92Window, 2.0f, 50, 0);
    const int bins = engine.GetFftSize() / 2;
    CSmsFrame frame, previous;
    frame.AllocateSines(60, CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies, 1);
    frame.AllocateResidual(bins + 1, CSmsFrame::ResidualMagnitudes, 1);
    for (int i = 0; i < 60; ++i) {
        frame.GetFrequencies()[i] = 150.0f * (i + 1);
        frame.GetMagnitudes()[i] = -6.0f - i;
    }
    for (int k = 0; k <= bins; ++k)
        frame.GetResidualMagnitudes()[k] = -60.0f - 0.01f * k;
    std::vector<float> spectrum(static_cast<size_t>(engine.GetFftSize()));
    for (auto _ : state) {
        engine.AddResidualToSpectrum(&frame, spectrum.data(), 44100, 22050, bins, 0, 0.0f);
        engine.AddSinesToSpectrum(&frame, spectrum.data(), 44100, &previous, bins, 512, 50.0f, 1.0f);
        float* s = spectrum.data();
        engine.InverseFft(&s, 512);
        benchmark::DoNotOptimize(spectrum.data());
    }
}
BENCHMARK(BM_SynthesisFrame);

// Start-up of an engine. The radix-2 tables are shared by every engine (built once per process);
// the second case is what each engine would pay with tables of its own.
static void BM_EngineConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        CSpectralProcessor engine(nullptr);
        engine.BuildTrigTables();
        benchmark::DoNotOptimize(&engine);
    }
}
BENCHMARK(BM_EngineConstruction);

static void BM_TrigTablesOfOneEngine(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        auto tables = std::make_unique<Radix2TrigTables>();
        benchmark::DoNotOptimize(tables.get());
        bytes = 0;
        for (int i = 0; i < Radix2TrigTables::kCount; ++i)
            bytes += (tables->sine[static_cast<size_t>(i)].size() + tables->cosine[static_cast<size_t>(i)].size()) *
                     sizeof(double);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TrigTablesOfOneEngine)->Unit(benchmark::kMillisecond);

static void BM_RealFftRadix2(benchmark::State& state)
{
    CSpectralProcessor engine(nullptr);
    const int n = static_cast<int>(state.range(0));
    std::vector<float> x = VoiceFrame(2 * n);
    for (auto _ : state) {
        engine.RealFft(x.data() - 1, n, 1);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_RealFftRadix2)->Arg(512)->Arg(2048);

// ---- Per-frame analysis stages: partial continuation and residual analysis ----
// A 220 Hz voice of 40 harmonics at 44.1 kHz through the analyser's default sine analysis (window of
// 811 samples, Kaiser type 3, two windows per FFT, every peak), then the stages with default parameters.

#include "../tests/support/SyntheticVoice.h"
#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/FrameSlot.h"
#include "analysis/PartialTracker.h"
#include "analysis/SmsResidualAnalyzer.h"
#include "core/SmsAnalysisParams.h"

namespace {

constexpr int kStageHop = 256;
constexpr int kStageFrames = 32; // the input ring holds exactly these frames' hops
constexpr int kVoiceWindow = 811;
constexpr int kVoiceWindowType = 3;

// The voice (16-bit scale) and its frames in flight: spectrum, peaks and a frame at pitch 220 Hz.
struct VoiceFrames {
    VoiceFrames()
    {
        testsupport::VoiceSpec spec;
        spec.seconds = kStageFrames * kStageHop / 44100.0;
        spec.harmonics = 40;
        spec.tiltDbPerHarmonic = -1.0;
        spec.noiseAmplitude = 0.001;
        for (float v : testsupport::MakeVoice(spec))
            ring.push_back(v * 32767.0f);
        CSpectralProcessor engine(nullptr);
        std::vector<float> window(kVoiceWindow);
        for (int k = 0; k < kStageFrames; ++k) {
            auto slot = std::make_unique<SmsFrameSlot>();
            for (int i = 0; i < kVoiceWindow; ++i) {
                const int j = (k * kStageHop - kVoiceWindow / 2 + i + static_cast<int>(ring.size())) %
                              static_cast<int>(ring.size());
                window[static_cast<size_t>(i)] = ring[static_cast<size_t>(j)];
            }
            float* power = slot->power.data();
            float* packed = slot->packed.data();
            engine.ComputeSpectrum(window.data(), kVoiceWindow, kVoiceWindowType, 0.0f, &power, nullptr,
                                   &slot->spectrumSize, 2, &packed, 2.0f, 0, 0);
            SpectralPeak* peaks = slot->peaks.data();
            FindSpectralPeaks(packed, power, slot->spectrumSize, &peaks, &slot->peakCount, 44100.0f, 0, 0.0f, 0.0);
            slot->frame = std::make_unique<CSmsFrame>();
            slot->frame->SetTime(k * kStageHop / 44100.0);
            slot->frame->AllocatePitch(/*zero=*/1);
            slot->frame->SetStoredPitch(220.0f);
            slot->frame->CreateFeatures(/*clear=*/1);
            slots.push_back(std::move(slot));
        }
    }

    std::vector<float> ring;
    std::vector<std::unique_ptr<SmsFrameSlot>> slots;
};

VoiceFrames& SharedVoiceFrames()
{
    static VoiceFrames frames;
    return frames;
}

} // namespace

// One frame of partial continuation (Continue and CorrectPeakFrequencies) with the default parameters:
// 350 harmonic guides, about 100 of them below the Nyquist frequency.
static void BM_PartialTrackerFrame(benchmark::State& state)
{
    VoiceFrames& voice = SharedVoiceFrames();
    CSmsAnalysisParams params;
    CPartialTracker tracker(&params);
    int k = 0;
    for (auto _ : state) {
        SmsFrameSlot* window[1] = {voice.slots[static_cast<size_t>(k)].get()};
        tracker.Continue(window, k * kStageHop / 44100.0);
        tracker.CorrectPeakFrequencies(kVoiceWindow, 22050.0f);
        benchmark::DoNotOptimize(window[0]->frame->GetFrequencies());
        k = (k + 1) % kStageFrames;
    }
    state.counters["peaks"] = voice.slots[0]->peakCount;
    state.counters["sines"] = voice.slots[0]->frame->GetSineCount();
}
BENCHMARK(BM_PartialTrackerFrame);

// One frame of residual analysis with the default parameters (model 4: main lobes subtracted from a
// 2048-point spectrum of an 8-hop window) and with each time-domain model (hop resynthesis of the
// partials, then envelope, deconvolved spectrum or waveform).
static void BM_ResidualAnalyzerFrame(benchmark::State& state)
{
    VoiceFrames& voice = SharedVoiceFrames();
    CSmsAnalysisParams params;
    const int model = static_cast<int>(state.range(0));
    params.SetParameter(42, static_cast<float>(model), static_cast<float>(CEnvelope::kWholeEnvelope));
    CPartialTracker tracker(&params);
    for (int k = 0; k < kStageFrames; ++k) {
        SmsFrameSlot* window[1] = {voice.slots[static_cast<size_t>(k)].get()};
        tracker.Continue(window, k * kStageHop / 44100.0);
    }
    CSmsResidualAnalyzer residual(&params, voice.ring.data(), 44100, static_cast<int>(voice.ring.size()));
    int k = 0;
    for (auto _ : state) {
        SmsFrameSlot* slots[2] = {voice.slots[static_cast<size_t>(k)].get(),
                                  voice.slots[static_cast<size_t>((k + 1) % kStageFrames)].get()};
        residual.ProcessFrame(slots, k * kStageHop / 44100.0);
        benchmark::DoNotOptimize(slots[0]->frame->GetResidualMagnitudes());
        k = (k + 1) % kStageFrames;
    }
    state.counters["sines"] = voice.slots[0]->frame->GetSineCount();
}
BENCHMARK(BM_ResidualAnalyzerFrame)->Arg(4)->Arg(1)->Arg(2)->Arg(3);
// ---- Pitch stages ----
// Per frame at the analyser's defaults (44.1 kHz, a 220 Hz voice of 40 harmonics), and the detector's
// whole path (waveform measures, spectrum, peaks, decision) over 60 s recordings beside aubiopitch
// (yinfft, hop 256, buffer 2048) on the same files.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "SpeechMaterial.h"
#include "../tests/analysis/AnalysedPitch.h"
#include "../tests/support/SyntheticVoice.h"
#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/FrameSlot.h"
#include "analysis/PitchDetector.h"
#include "analysis/PulseTracker.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/Sound.h"

namespace pitchbench {

constexpr int kRate = 44100;

std::vector<float> Voice220(double seconds, double vibratoCents)
{
    testsupport::VoiceSpec spec;
    spec.f0 = 220.0;
    spec.harmonics = 40;
    spec.seconds = seconds;
    spec.tiltDbPerHarmonic = -1.0;
    spec.amplitude = 0.3;
    spec.vibratoRate = vibratoCents > 0 ? 5.5 : 0.0;
    spec.vibratoCents = vibratoCents;
    std::vector<float> x = testsupport::MakeVoice(spec);
    for (float& v : x)
        v = std::round(v * 32767.0f);
    return x;
}

using benchmaterial::RunProgram;

struct Recording {
    std::string path;
    std::vector<float> samples; // 16-bit scale
};

std::vector<float> ReadSound(const std::string& path)
{
    CSound sound(path.c_str());
    std::vector<float> out;
    if (sound.Open(1) != 0)
        return out;
    std::vector<short> pcm(static_cast<size_t>(sound.GetSampleCount()));
    sound.GetSoundData(pcm.data(), sound.GetSampleCount(), 0);
    out.assign(pcm.begin(), pcm.end());
    return out;
}

std::string Folder()
{
    static const std::string folder = [] {
        std::string f =
            (std::filesystem::temp_directory_path() / ("lumeros-pitch-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

// 0: espeak-ng speech resampled to 44.1 kHz; 1: the 220 Hz voice with a 50-cent vibrato. 60 s each.
const Recording& GetRecording(int which)
{
    static Recording recordings[2];
    Recording& r = recordings[which];
    if (!r.path.empty())
        return r;
    r.path = Folder() + (which == 0 ? "/speech60.wav" : "/voice60.wav");
    if (which == 0) {
        std::string text;
        for (int i = 0; i < 14; ++i)
            text += "The quick brown fox jumps over the lazy dog while the singer holds a long and steady note. ";
        const std::string raw = Folder() + "/speech.wav";
        RunProgram({"espeak-ng", "-w", raw, text});
        RunProgram({"sox", "-R", raw, "-r", "44100", r.path, "pad", "0", "60", "trim", "0", "60"});
    } else {
        const std::vector<float> x = Voice220(60.0, 50.0);
        CSound sound(r.path.c_str());
        sound.SetSampleRate(kRate);
        sound.SetChannels(1);
        if (sound.OpenForWriting() == 0) {
            sound.AppendFloatSamples(x.data(), static_cast<int>(x.size()));
            sound.CloseFile();
        }
    }
    r.samples = ReadSound(r.path);
    return r;
}

// A frame of the 220 Hz voice as the analyser hands it to the detector: waveform measures, the
// spectrum of the default window (1941 samples, type 2) and its peaks.
void FillSlot(SmsFrameSlot* slot, const std::vector<float>& x, int centre, CSpectralProcessor* engine)
{
    const int window = 1941;
    float* power = slot->power.data();
    float* packed = slot->packed.data();
    engine->ComputeSpectrum(x.data() + centre - window / 2, window, 2, -300.0f, &power, nullptr, &slot->spectrumSize, 2,
                            &packed, 2.0f, 0, 0);
    SpectralPeak* peaks = slot->peaks.data();
    FindSpectralPeaks(packed, power, slot->spectrumSize, &peaks, &slot->peakCount, kRate, 0, 0.0f, 0.0);
    slot->frame = std::make_unique<CSmsFrame>();
    slot->frame->CreateFeatures(1);
    SmsFrameFeatures* f = slot->frame->GetFeatures();
    f->value[SmsFrameFeatures::kZeroCrossingRate] = 0.02f;
    f->value[FrameWaveformMeasures::kMeanAbsoluteLevelWord] = 0.1f;
    f->value[SmsFrameFeatures::kHighToLowBandRatio] = 0.01f;
}

} // namespace pitchbench

static void BM_PitchDetectorFrame(benchmark::State& state)
{
    using namespace pitchbench;
    const std::vector<float> x = Voice220(0.5, 0.0);
    CSpectralProcessor engine(1, kBlackmanHarris74Window, 2.0f, 50, 0);
    SmsFrameSlot a, b;
    FillSlot(&a, x, 8000, &engine);
    FillSlot(&b, x, 8256, &engine);
    SmsFrameSlot* ring[2] = {&a, &b};
    CSmsAnalysisParams params;
    CPitchDetector detector(&params);
    float pitch = 0.0f;
    double time = 0.0;
    for (auto _ : state) {
        a.frame->SetTime(time);
        b.frame->SetTime(time + 0.0058);
        detector.DetectPitch(ring, &pitch, time);
        time += 0.0058;
    }
    state.counters["peaks"] = detector.GetPeakCount();
    state.counters["pitch"] = a.frame->GetPitch();
}
BENCHMARK(BM_PitchDetectorFrame);

static void BM_PulseTrackerFrame(benchmark::State& state)
{
    using namespace pitchbench;
    const int ringSize = kRate / 2 + 256;
    const int hop = 256;
    // The low-passed ring holds a whole number of the voice's periods, so it wraps seamlessly.
    const std::vector<float> x = Voice220(2.0, 0.0);
    PulseInputFilter filter;
    std::vector<double> lowPassed(static_cast<size_t>(ringSize));
    std::vector<float> input(static_cast<size_t>(ringSize));
    for (int i = 0; i < kRate; ++i)
        filter.Process(x[static_cast<size_t>(i)]);
    for (int i = 0; i < ringSize; ++i)
        lowPassed[static_cast<size_t>(i)] = filter.Process(x[static_cast<size_t>(kRate + i)]);
    CSpectralProcessor engine(1, kBlackmanHarris74Window, 2.0f, 50, 0);
    SmsFrameSlot slot;
    FillSlot(&slot, x, 8000, &engine);
    SmsFrameSlot* ring[1] = {&slot};
    CSmsAnalysisParams params;
    CPulseTracker tracker(&params, input.data(), lowPassed.data(), ringSize, kRate);
    float pitch = 0.0f;
    int write = 0;
    double inputTime = 0.0;
    for (auto _ : state) {
        write = (write + hop) % ringSize;
        inputTime += static_cast<double>(hop) / kRate;
        slot.frame->SetTime(inputTime - 0.025);
        tracker.DetectPitch(ring, &pitch, inputTime - 0.025, write, inputTime);
    }
    state.counters["pitch"] = tracker.GetPitch();
}
BENCHMARK(BM_PulseTrackerFrame);

// The analyser without sinusoids and residual over a whole recording: its pitch path (range 1 = 1);
// with the detector switched off (range 1 = 0) waveform measures, spectra and peaks alone.
static void BM_F0StageWholeRecording(benchmark::State& state)
{
    using namespace pitchbench;
    const Recording& r = GetRecording(static_cast<int>(state.range(0)));
    if (r.samples.empty()) {
        state.SkipWithError("recording could not be made (espeak-ng, sox)");
        return;
    }
    size_t frames = 0, voiced = 0;
    for (auto _ : state) {
        CSmsAnalysisParams params;
        params.SetParameter(AnalysisParam::PitchDetection, static_cast<float>(state.range(1)), 123456.0f);
        params.SetParameter(AnalysisParam::SineModel, 0.0f, 123456.0f);
        params.SetParameter(AnalysisParam::ResModel, 0.0f, 123456.0f);
        const std::vector<testsupport::PitchFrame> out = testsupport::AnalysePitch(&params, kRate, r.samples);
        frames = out.size();
        voiced = 0;
        for (const testsupport::PitchFrame& f : out)
            voiced += f.pitch > 0.0f ? 1 : 0;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["voiced"] = static_cast<double>(voiced);
}
BENCHMARK(BM_F0StageWholeRecording)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

static void BM_AubioPitchWholeRecording(benchmark::State& state)
{
    using namespace pitchbench;
    const Recording& r = GetRecording(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!RunProgram({"aubiopitch", "-p", "yinfft", "-H", "256", "-B", "2048", r.path})) {
            state.SkipWithError("aubiopitch failed");
            return;
        }
    }
}
BENCHMARK(BM_AubioPitchWholeRecording)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- The whole analyser: 60 s of a synthetic voice at 44.1 kHz ----
// Full analysis with the defaults (residual model 4), with mel analysis on, and with each other residual
// model; and the F0 path of the analyser alone (no partials, no residual) beside aubiopitch above. Each
// reports its real-time factor and the process's peak resident memory.

#include <sys/resource.h>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/StaticInit.h"

namespace {

// 60 s of a 220 Hz voice with 20 harmonics, vibrato and a little noise, at 16-bit scale.
const std::vector<float>& SixtySeconds()
{
    static const std::vector<float> samples = [] {
        const int n = 60 * 44100;
        std::vector<float> x(static_cast<size_t>(n));
        unsigned seed = 1;
        double phase = 0.0;
        for (int i = 0; i < n; ++i) {
            const double f = 220.0 * std::pow(2.0, 30.0 * std::sin(2 * M_PI * 5.5 * i / 44100.0) / 1200.0);
            phase += 2 * M_PI * f / 44100.0;
            double v = 0.0;
            for (int h = 1; h <= 20; ++h)
                v += 12000.0 * std::pow(10.0, -3.0 * (h - 1) / 20.0) * std::sin(h * phase);
            seed = seed * 1103515245u + 12345u;
            x[static_cast<size_t>(i)] = static_cast<float>(v + ((seed >> 16) % 601) - 300.0);
        }
        return x;
    }();
    return samples;
}

enum AnalysisCase { kDefaults = 100, kMel = 101, kF0Only = 102 };

// Arg: a residual model 0 .. 4 (the rest defaults), or one of the cases above.
void BM_AnalyzeSixtySeconds(benchmark::State& state)
{
    static CStaticInit init;
    const std::vector<float>& samples = SixtySeconds();
    const int which = static_cast<int>(state.range(0));
    const float whole = static_cast<float>(CEnvelope::kWholeEnvelope);
    double seconds = 0.0;
    for (auto _ : state) {
        CSmsAnalysisParams params;
        if (which == kMel) {
            params.SetParameter(AnalysisParam::MelAnalysis, 1.0f, 0.0f);
        } else if (which == kF0Only) {
            params.SetParameter(AnalysisParam::SineModel, 0.0f, whole);
            params.SetParameter(AnalysisParam::ResModel, 0.0f, whole);
        } else if (which != kDefaults) {
            params.SetParameter(AnalysisParam::ResModel, static_cast<float>(which), whole);
        }
        CSmsRegionAnalyzer analyzer(44100, &params);
        CSmsFile file;
        SampleBlock block{samples.data(), static_cast<int>(samples.size()), 44100};
        analyzer.AnalyzeSound(nullptr, &file, 0, &block);
        benchmark::DoNotOptimize(file.GetGenericCount());
        seconds += 60.0;
    }
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_AnalyzeSixtySeconds)
    ->Arg(kDefaults)
    ->Arg(kMel)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(kF0Only)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- Region segmenter: the class costs of one frame against a phoneme preset ----

#include "analysis/PhonemePresetTable.h"
#include "analysis/SmsRegionSegmenter.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsTrack.h"

// Arg: the preset (0 "Banu", 102 phonemes; 1 "Orsik", 62; 2 "Kesu", 2). A frame step computes
// the costs of up to three frames.
static void BM_SegmenterClassCosts(benchmark::State& state)
{
    CSmsAnalysisParams analysis;
    CSynthesisParams synthesis;
    CSmsTrack reference;
    CSmsRegionSegmenter segmenter(44100, &analysis, &reference, &synthesis);
    segmenter.SelectPreset(static_cast<int>(state.range(0)));
    CSmsFrame frame;
    frame.CreateFeatures(1);
    const float cepstrum[7] = {0, 150, -60, 20, -40, -10, 5};
    for (int q = 0; q < 7; ++q)
        frame.GetFeatures()->value[SmsFrameFeatures::kCepstrum + q] = cepstrum[q];
    frame.GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = -20.0f;
    for (auto _ : state) {
        segmenter.ComputeClassCosts(&frame, CSmsRegionSegmenter::kCurrentSlot);
        benchmark::DoNotOptimize(segmenter.GetBestClass());
    }
}
BENCHMARK(BM_SegmenterClassCosts)->Arg(0)->Arg(1)->Arg(2);
