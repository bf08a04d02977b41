#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/SynthesisParams.h"
#include "platform/NullSoundOut.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/FrameTransformer.h"
#include "synthesis/PulseTrainSynthesizer.h"
#include "synthesis/SincInterpolator.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/WaveOutWriter.h"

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
