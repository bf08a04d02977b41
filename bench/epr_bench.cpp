// EpR singing speed: one engine run over 60 s of the demo singer's phonetic track rendered offline into
// memory (frames per second against the 22050 / 512 frames of real time), the resonance lookups, the
// spectral shaping of one frame, and the singer template's frame builders.
// The demo singer's material is read from $LUMEROS_DEMO_SINGER (default build/test/testdata/demo-singer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "epr/EpRDemoSinger.h"
#include "epr/EpRSynthesizer.h"
#include "platform/ProgressSink.h"
#include "singerdb/SingerDBChunks.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/Sound.h"
#include "smsmodel/StaticInit.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// A set variable wins as it is. The fallback is a relative path, so it is found only when the
// program starts in the folder that holds build.
std::filesystem::path DemoFolder()
{
    const char* folder = std::getenv("LUMEROS_DEMO_SINGER");
    return folder ? folder : "build/test/testdata/demo-singer";
}

// Material shared by the engine run and the two frame builder benchmarks. Callers must check ok
// first: when loading fails the constructor returns early and minute stays null. init is declared
// ahead of singer, so it is constructed before it and destroyed after it.
struct Demo {
    CStaticInit init;
    eprtest::DemoSinger singer;
    std::unique_ptr<CSmsTrack> minute; // the phonetic track repeated to 60 s
    bool ok = false;
    Demo()
    {
        RegisterSingerDBChunks();
        ok = singer.Load(DemoFolder());
        if (!ok)
            return;
        minute = std::make_unique<CSmsTrack>();
        minute->SetFramePeriod(singer.phoneticTrack->GetFramePeriod());
        minute->SetNyquistFrequency(singer.phoneticTrack->GetNyquistFrequency());
        // Duration is tested only between whole passes over the source's regions, so the track
        // ends on a complete pass at 60 s or later: a 7 s source would take nine passes and give
        // 63 s.
        while (minute->GetDuration() < 60.0)
            for (int r = 0; r < singer.phoneticTrack->GetRegionCount(); ++r) {
                auto copy = std::make_unique<CSmsRegion>();
                // A deep copy with its frames, because AddRegion takes the pointer over while the
                // source region is needed again for the next pass and by other benchmarks.
                singer.phoneticTrack->GetRegion(r)->CopyTo(copy.get(), /*withFrames=*/1);
                minute->AddRegion(std::move(copy), -1);
            }
    }
};

// Loads on the first call and not at program start, so benchmarks that need no singer do not pay
// for it. The outcome is kept, including a failed load, which is not tried again.
Demo& TheDemo()
{
    static Demo demo;
    return demo;
}

// Each iteration sets up new parameters and a new engine, then times Synthesize alone with its own
// clock. The counters therefore leave the setup out, while the time the library reports includes
// it.
void EngineRun60s(benchmark::State& state)
{
    Demo& demo = TheDemo();
    // Returning here also avoids the counters below, which would divide by zero frames and
    // seconds.
    if (!demo.ok) {
        state.SkipWithError("the demo singer's material is missing");
        return;
    }
    platform::SilentProgressSink silent;
    platform::setProgressSink(&silent);
    double frames = 0, seconds = 0, realTime = 0;
    for (auto _ : state) {
        CSynthesisParams params;
        params.TimeMode = 1;
        params.SynthesisOutput = 1;
        params.SamplingRate = 22050.0f;
        params.SetParameter(SynthesisParam::FrameSize, 512.0f, CEnvelope::kWholeEnvelope);
        params.WindowSize = 3.0f;
        params.WindowType = 11;
        std::unique_ptr<CSound> sound;
        CEpRSynthesizer engine;
        engine.SetSingerTemplate(&demo.singer.singerTemplate, 0);
        engine.SetDictionary(demo.singer.dictionary.get());
        engine.SetShowProgress(0);
        const auto start = std::chrono::steady_clock::now();
        engine.Synthesize(demo.minute.get(), &params, nullptr, &sound, nullptr, nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += engine.GetFramesRendered();
        // Overwritten each time, so the counter shows the last run, whereas frames and seconds add
        // up over all runs.
        realTime = engine.GetLastRealTime();
    }
    // The sink is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    platform::setProgressSink(nullptr);
    const double perSecond = frames / seconds;
    state.counters["frames_per_s"] = perSecond;
    // Real time needs 22050 / 512, about 43.07 frames per second, so 4307 frames per second would
    // show as 100 here and as about 232 microseconds per frame below.
    state.counters["x_real_time"] = perSecond / (22050.0 / 512.0);
    state.counters["us_per_frame"] = seconds / frames * 1e6;
    state.counters["engine_RealTime_pct"] = realTime;
}
BENCHMARK(EngineRun60s)->Unit(benchmark::kSecond)->Iterations(1);

void LinearResponse(benchmark::State& state)
{
    CResonance r;
    r.Set(1200.0, -6.0, 130.0);
    double f = 0.0, sum = 0.0;
    for (auto _ : state) {
        sum += r.GetLinearResponse(f);
        // Steps through 0, 37.3, 74.6 and so on up to 8019.5, the first value above 8000, then
        // starts again at 0. The changing argument covers both sides of the resonance and keeps
        // the call from being folded into a constant.
        f = f > 8000.0 ? 0.0 : f + 37.3;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(LinearResponse);

void ResponseWithPhase(benchmark::State& state)
{
    CResonance r;
    r.Set(1200.0, -6.0, 130.0);
    double f = 0.0, sum = 0.0;
    for (auto _ : state) {
        double linear = 0.0, phase = 0.0;
        r.GetResponse(f, &linear, &phase);
        // Adding both outputs keeps either from being discarded as unused.
        sum += linear + phase;
        f = f > 8000.0 ? 0.0 : f + 37.3;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(ResponseWithPhase);

// One frame with 25 resonances in each row over 257 bins of pulse spectrum and breath noise.
void ShapeOneFrame(benchmark::State& state)
{
    CSmsFrame v, y, breath;
    for (char row = 0; row < 2; ++row) {
        v.AllocateResonances(row, 25, 1);
        // The first argument runs from 300 to 10380, staying below the 11025 passed to
        // ShapeSpectrum.
        for (int j = 0; j < 25; ++j)
            v.GetEpRRow(row).resonances[j]->Set(300.0 + 420.0 * j, -10.0, 90.0 + 10.0 * j);
        v.AllocateExcitationResonances(row, 1, 1);
        v.GetEpRRow(row).excitationResonances[0]->Set(150.0, 0.0, 200.0);
        v.GetEpRRow(row).excitationGain = -20.0f;
        v.GetEpRRow(row).excitationSlopeDepth = 30.0f;
        v.GetEpRRow(row).excitationSlope = -0.0002f;
    }
    for (CSmsFrame* f : {&y, &breath}) {
        f->AllocateResidual(257, CSmsFrame::kResidualBits, 1);
    }
    for (auto _ : state) {
        CEpRSynthesizer::ShapeSpectrum(v, &y, &breath, 11025.0f);
        // Resets both spectra so that later passes start from the same level and not from the
        // previous result. The bound must match the 257 bins allocated above, and the refill is
        // part of the measured time.
        for (int i = 0; i < 257; ++i)
            y.GetResidualMagnitudes()[i] = breath.GetResidualMagnitudes()[i] = -20.0f;
    }
}
BENCHMARK(ShapeOneFrame)->Unit(benchmark::kMicrosecond);

void ArticulationFrame(benchmark::State& state)
{
    Demo& demo = TheDemo();
    if (!demo.ok) {
        state.SkipWithError("the demo singer's material is missing");
        return;
    }
    // Units are looked up by name before the loop, so the timing covers only the frame builder.
    const int a = demo.singer.Unit("a"), m = demo.singer.Unit("m");
    CSmsFrame out;
    float t = 0.0f;
    for (auto _ : state) {
        demo.singer.singerTemplate.GetArticulationFrame(&out, t, a, -12, -60, 180, m, -14, -60, 170, 1, 1, 1, 1, 0);
        // Sweeps t in steps of 0.05 and returns to 0 once it has passed 1, so the average covers
        // the whole range and not one position.
        t = t > 1.0f ? 0.0f : t + 0.05f;
    }
}
BENCHMARK(ArticulationFrame)->Unit(benchmark::kMicrosecond);

void PhonemeFrame(benchmark::State& state)
{
    Demo& demo = TheDemo();
    if (!demo.ok) {
        state.SkipWithError("the demo singer's material is missing");
        return;
    }
    const int a = demo.singer.Unit("a");
    CSmsFrame out;
    double t = 0.0;
    for (auto _ : state) {
        demo.singer.singerTemplate.GetPhonemeFrame(&out, t, a, -12, -60, 190, 1, 1, 1, 1);
        // Advances by nearly 512 / 22050 = 0.02322, the frame step of the engine run, and never
        // wraps: after 1000 iterations t is about 23.2.
        t += 0.0232;
    }
}
BENCHMARK(PhonemeFrame)->Unit(benchmark::kMicrosecond);

} // namespace
