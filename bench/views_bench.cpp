// The waveform windows at their sizes of use: pane 0 of a 10-minute 44.1 kHz mono sound (26.46 M
// samples) on a pane of 1600 x 400 pixels, redrawn in full at full width (the level-2 cache) and at
// 200, 20 and 2 samples per column, beside the same columns read from the samples directly; the
// play-cursor strip (draw mode 2) and a selection change over 50 columns (draw mode 1); the peak
// cache's build and memory; the real-time window's append of a 512-sample block and its redraw.
// Targets: full redraws under 4 ms, the strip under 0.2 ms, the selection change under 0.5 ms, the
// first drawing of the sound with its cache build under 50 ms (the cache at most 45 % of the samples'
// bytes), the append under 5 us and the
// real-time redraw under 1 ms.
//
// The FFT spectrum window on a 44.1 kHz voice (espeak-ng brought to 44.1 kHz by sox; a synthetic
// voice when they are missing), pane 0 of 1600 x 400 pixels. One linked-cursor move: the spectrum,
// the filter bank, the stability markers (two more spectra) and pane 0 drawn.
// Targets: defaults (window 2049, zero padding 2, N 4096) under 1 ms; with the phase-slope overlay
// (20 more spectra and frames) under 8 ms; window 65535 (N 131072) under 16 ms.
// ComputeSpectrum alone against numpy.fft.rfft of the same windowed frames, side by side: the
// numpy figure is measured by python3 in the same run and reported as manual time.
//
// Below: the sinusoidal-track window on a 10-minute analysed voice (a frame every 256 samples at 44.1 kHz,
// 60 harmonics per frame, stored as an analysis stores them: level, spectral shape and frequencies
// relative to the pitch), with a 1600 x 400 pane:
// - the full track pane (one frame fetch and denormalisation per column): target under 16 ms;
// - the step-15 picture: under 2 ms;
// - a selection change over 50 columns: under 1 ms;
// - the frame-spectrum pane with 25 resonances and an excitation resonance: under 4 ms;
// - the region player on the null device looping one frame for 10 s of sound: under 0.2 s of CPU;
// - one step of a resonance drag (edit, player hand-over, pane-1 redraw): under 4 ms;
// - "Smooth track sine data" over the whole track: under 100 ms;
// - "EpR --> Smooth" chosen from the window's menu over a 5 s region with 25 resonances per frame, until
//   the window has redrawn: under 50 ms.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "EpRRowHash.h"
#include "FakeViewManager.h"
#include "app/DrawingResources.h"
#include "gui/ProgressDlgSink.h"
#include "gui/SharedDrawing.h"
#include "platform/Keys.h"
#include "platform/NullSoundOut.h"
#include "platform/ProgressSink.h"
#include "platform/SoundOut.h"
#include "platform/WindowHandle.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "resources/Resources.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SinesTrackEdits.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/SmallTrack.h"
#include "support/SyntheticVoice.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "views/FftWnd.h"
#include "views/RealtimeWaveWnd.h"
#include "views/SinesWnd.h"
#include "views/WaveColumns.h"
#include "views/WavePeakCache.h"
#include "views/WaveWnd.h"

namespace {

constexpr int kWidth = 1600, kHeight = 400;
constexpr int kSamples = 600 * 44100;

const std::vector<short>& TenMinutes()
{
    static const std::vector<short> samples = [] {
        std::vector<short> s(static_cast<std::size_t>(kSamples));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<short>(12000.0 * std::sin(0.0314 * static_cast<double>(i)) *
                                      (0.5 + 0.5 * std::sin(1e-5 * static_cast<double>(i))));
        return s;
    }();
    return samples;
}

// A waveform window without a screen: pane 0 placed at 1600 x 400 in an image of the window's size.
struct PaneBench {
    PaneBench()
    {
        resources::RegisterBitmaps();
        sound = std::make_unique<CSound>(nullptr);
        sound->SetSampleRate(44100);
        sound->AppendSamples(TenMinutes().data(), kSamples);
        wnd = std::make_unique<CWaveWnd>();
        wnd->SetSoundObject(sound.get(), nullptr);
        wnd->m_Panes[0].PlotRect = platform::Rect{40, 13, 40 + kWidth, 13 + kHeight};
        wnd->m_Panes[0].XBandRect = platform::Rect{40, 13 + kHeight, 40 + kWidth, 28 + kHeight};
        wnd->m_Panes[0].YBandRect = platform::Rect{0, 13, 40, 13 + kHeight};
        image = platform::Image(1700, 450);
        painter = std::make_unique<platform::ImagePainter>(image);
        Draw(); // the cache, once
    }
    void Draw() { wnd->DrawPane(painter.get(), &wnd->m_Panes[0], false); }
    // Pane 0 at `spp` samples per column (0: full width), from a quarter into the sound.
    void Zoom(double spp)
    {
        PlotPane& p = wnd->m_Panes[0];
        p.XZoom = spp > 0 ? kSamples / (spp * kWidth) : 1.0;
        p.XOffset = spp > 0 ? 0.25 : 0.0;
    }

    platform::testing::Harness h;
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CWaveWnd> wnd;
    platform::Image image;
    std::unique_ptr<platform::ImagePainter> painter;
};

PaneBench& Bench()
{
    static PaneBench bench;
    return bench;
}

void BM_PaneFullRedraw(benchmark::State& state)
{
    PaneBench& b = Bench();
    b.Zoom(static_cast<double>(state.range(0)));
    b.wnd->SetDrawMode(CChildWnd::kDrawFull);
    for (auto _ : state)
        b.Draw();
    state.counters["samples_per_column"] =
        b.wnd->m_Panes[0].XZoom > 1.0 ? static_cast<double>(state.range(0)) : kSamples / static_cast<double>(kWidth);
}
BENCHMARK(BM_PaneFullRedraw)->Arg(0)->Arg(200)->Arg(20)->Arg(2)->Unit(benchmark::kMillisecond);

// The columns of a full-width pane read from the cache, and from the samples directly.
void BM_ColumnsFullWidth(benchmark::State& state)
{
    PaneBench& b = Bench();
    const CWaveColumns geo(kSamples, 1.0, 0.0, 1.0, 0.0, kWidth, kHeight);
    const bool direct = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(geo.Compute(0, kWidth, direct ? nullptr : &b.wnd->peaks, TenMinutes().data(), 0));
    state.SetLabel(direct ? "samples directly" : "peak cache");
}
BENCHMARK(BM_ColumnsFullWidth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlayCursorStrip(benchmark::State& state)
{
    PaneBench& b = Bench();
    b.Zoom(0);
    b.wnd->SetDrawMode(CChildWnd::kDrawPlayPosition);
    b.wnd->m_PlayCursorShown.store(1);
    double t = 10.0;
    for (auto _ : state) {
        b.wnd->m_PrevPlayCursorTime.store(t);
        t += 0.05;
        b.wnd->m_PlayCursorTime.store(t);
        b.Draw();
    }
    b.wnd->SetDrawMode(CChildWnd::kDrawFull);
}
BENCHMARK(BM_PlayCursorStrip)->Unit(benchmark::kMicrosecond);

void BM_SelectionChange50Columns(benchmark::State& state)
{
    PaneBench& b = Bench();
    b.Zoom(0);
    CWaveWnd& w = *b.wnd;
    w.m_SelectionPresent = 1;
    const double column = 600.0 / kWidth;
    w.SetDrawMode(CChildWnd::kDrawSelection);
    for (auto _ : state) {
        w.m_PrevSelXStart = w.m_SelXStart = 100.0;
        w.m_PrevSelXEnd = 200.0;
        w.m_SelXEnd = 200.0 + 44 * column; // 50 columns with the margins
        b.Draw();
    }
    w.SetDrawMode(CChildWnd::kDrawFull);
    w.m_SelectionPresent = 0;
}
BENCHMARK(BM_SelectionChange50Columns)->Unit(benchmark::kMicrosecond);

// Argument 0: level 2 only, as the first drawing builds it (level 1 is filled as zooms reach it);
// 1: both levels.
void BuildPeaks(CWavePeakCache& cache, bool both)
{
    const std::vector<short>& s = TenMinutes();
    if (both)
        cache.Build(s.data(), kSamples, &s);
    else
        cache.BuildLevel2(s.data(), kSamples, &s);
}

void BM_PeakCacheBuild(benchmark::State& state)
{
    CWavePeakCache cache;
    // Built once before timing: the arrays exist, so this measures the build, not the first touch of
    // fresh memory (BM_PeakCacheBuildFresh below).
    BuildPeaks(cache, true);
    for (auto _ : state)
        BuildPeaks(cache, state.range(0) != 0);
    state.counters["memory_percent_of_samples"] = 100.0 * static_cast<double>(cache.MemoryBytes()) / (2.0 * kSamples);
    state.SetLabel(state.range(0) ? "both levels" : "level 2, as the first drawing");
}
BENCHMARK(BM_PeakCacheBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new cache per build: its arrays are fresh memory, as for the first drawing of a sound.
void BM_PeakCacheBuildFresh(benchmark::State& state)
{
    for (auto _ : state) {
        CWavePeakCache cache;
        BuildPeaks(cache, state.range(0) != 0);
        benchmark::DoNotOptimize(cache.peakCount2);
    }
    state.SetLabel(state.range(0) ? "both levels" : "level 2, as the first drawing");
}
BENCHMARK(BM_PeakCacheBuildFresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first drawing of pane 0 of a 10-minute sound at full width in a new window (its peak cache
// built in fresh memory), then the first zoom to 200 samples per column (level 1 filled for the
// columns shown). Goal: the first drawing's cache under 50 ms, the whole drawing with it.
void BM_FirstDrawingTenMinutes(benchmark::State& state)
{
    PaneBench& b = Bench();
    const bool zoom = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto wnd = std::make_unique<CWaveWnd>();
        wnd->SetSoundObject(b.sound.get(), nullptr);
        for (int pane = 0; pane < 2; ++pane)
            wnd->m_Panes[pane] = b.wnd->m_Panes[pane];
        PlotPane& p = wnd->m_Panes[0];
        p.XZoom = 1.0;
        p.XOffset = 0.0;
        if (zoom) {
            wnd->DrawPane(b.painter.get(), &p, false);
            p.XZoom = kSamples / (200.0 * kWidth);
            p.XOffset = 0.25;
        }
        state.ResumeTiming();
        wnd->DrawPane(b.painter.get(), &p, false);
        state.PauseTiming();
        wnd.reset();
        state.ResumeTiming();
    }
    state.SetLabel(zoom ? "first zoom to 200 samples per column" : "goal: under 50 ms with the peak cache");
}
BENCHMARK(BM_FirstDrawingTenMinutes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RealtimeAppend512(benchmark::State& state)
{
    CRealtimeWaveRing ring(44100.0f);
    std::vector<short> block(512);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<short>(10000 * std::sin(0.05 * static_cast<double>(i)));
    for (auto _ : state)
        ring.AppendSamples(block.data(), 512);
}
BENCHMARK(BM_RealtimeAppend512)->Unit(benchmark::kMicrosecond);

void BM_RealtimeRedraw(benchmark::State& state)
{
    CRealtimeWaveRing ring(44100.0f);
    std::vector<short> block(4000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<short>(10000 * std::sin(0.05 * static_cast<double>(i)));
    ring.AppendSamples(block.data(), 4000);
    ring.SetDisplayOffset(-3999.0 / 44100.0);
    platform::Image image(550, 300);
    platform::ImagePainter painter(image);
    const CRealtimeWaveRing::View view = ring.Read();
    for (auto _ : state)
        CRealtimeWaveWnd::DrawTraces(painter, view, 4000, 40, 13, 500, 250, 1.0, 0.0, 1.0, 0.0,
                                     platform::Colour::rgb(0, 255, 0), platform::Colour::rgb(120, 120, 255),
                                     platform::Colour::rgb(150, 150, 150));
}
BENCHMARK(BM_RealtimeRedraw)->Unit(benchmark::kMicrosecond);

} // namespace

extern char** environ;

namespace fft_bench {
namespace {

// Runs argv without a shell; its standard output into `out` when given. True on exit code 0.
bool Run(std::vector<std::string> argv, std::string* out = nullptr)
{
    const std::string capture = "/tmp/lumeros_views_bench_out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out)
        posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) {
        std::ifstream in(capture);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The voice: a sentence of espeak-ng at 44.1 kHz, else a synthetic voice of 2 s.
std::unique_ptr<CSound> Voice()
{
    const std::string raw = "/tmp/lumeros_views_bench_22.wav", path = "/tmp/lumeros_views_bench_44.wav";
    if (Run({"espeak-ng", "-w", raw, "Sing me a song of a lass that is gone, say, could that lass be I?"}) &&
        Run({"sox", raw, "-r", "44100", "-b", "16", path})) {
        auto sound = std::make_unique<CSound>(path.c_str());
        if (sound->Open(/*loadAll=*/1) == 0 && sound->GetSampleCount() > 44100)
            return sound;
    }
    testsupport::VoiceSpec spec;
    spec.seconds = 2.0;
    spec.vibratoRate = 5.5;
    spec.vibratoCents = 50.0;
    const std::vector<int16_t> s = testsupport::ToPcm16(testsupport::MakeVoice(spec));
    auto sound = std::make_unique<CSound>(nullptr);
    sound->AppendSamples(s.data(), static_cast<int>(s.size()));
    return sound;
}

struct BenchWindow {
    BenchWindow(int windowSize, bool slopes)
    {
        resources::RegisterBitmaps();
        sound = Voice();
        const double seconds = static_cast<double>(sound->GetSampleCount()) / sound->GetSampleRate();
        track = testsupport::MakeSmallTrack({seconds}, 256.0 / 44100.0, 30, 0);
        wnd = std::make_unique<CFftWnd>();
        wnd->SetViewKind(1);
        wnd->Create(&h.host());
        wnd->SetSoundObject(sound.get(), nullptr);
        wnd->SetDataObject(track.get());
        wnd->MoveWindow(platform::Rect{0, 0, 1600 + 37 + CChildWnd::kBorder, 400 + 120 + CChildWnd::kBorder}, true);
        wnd->ShowWindow(true);
        h.pump();
        if (slopes)
            wnd->OnToolButton(0, CFftWnd::kShowPhaseSlopes);
        wnd->Model().settings.windowSize = windowSize;
        h.pump();
    }
    // One move of the time cursor: the new position, then pane 0 drawn as the redraw does.
    void Move(double t)
    {
        wnd->OnLinkedValueChanged(t, 0);
        platform::ClientPainter dc(*wnd->Surface());
        wnd->DrawPane(&dc, &wnd->m_Panes[0], false);
        wnd->Surface()->dropQueued(platform::kRedrawAllMessage);
    }
    double Duration() const { return static_cast<double>(sound->GetSampleCount()) / sound->GetSampleRate(); }

    platform::testing::Harness h;
    FakeViewManager manager;
    std::unique_ptr<CSound> sound;
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CFftWnd> wnd;
};

void Moves(benchmark::State& state, int windowSize, bool slopes)
{
    BenchWindow b(windowSize, slopes);
    const double d = b.Duration();
    int k = 0;
    for (auto _ : state)
        b.Move(d * (0.1 + 0.8 * ((k++ * 37) % 101) / 100.0));
    state.counters["pane0_px"] = b.wnd->m_Panes[0].PlotRect.width();
    state.counters["bins"] = b.wnd->Model().Spectrum().binCount;
}

void BM_FftCursorMoveDefaults(benchmark::State& state)
{
    Moves(state, 2049, false);
    state.SetLabel("goal 1 ms");
}
BENCHMARK(BM_FftCursorMoveDefaults)->Unit(benchmark::kMillisecond);

void BM_FftCursorMovePhaseSlopes(benchmark::State& state)
{
    Moves(state, 2049, true);
}
BENCHMARK(BM_FftCursorMovePhaseSlopes)->Unit(benchmark::kMillisecond);

void BM_FftCursorMoveLargestWindow(benchmark::State& state)
{
    Moves(state, 65535, false);
}
BENCHMARK(BM_FftCursorMoveLargestWindow)->Unit(benchmark::kMillisecond);

// Pane 0 drawn again at the same position (the cache holds): the drawing and the stability markers.
void BM_FftPane0RedrawCached(benchmark::State& state)
{
    BenchWindow b(2049, false);
    b.Move(0.5 * b.Duration());
    for (auto _ : state) {
        platform::ClientPainter dc(*b.wnd->Surface());
        b.wnd->DrawPane(&dc, &b.wnd->m_Panes[0], false);
    }
}
BENCHMARK(BM_FftPane0RedrawCached)->Unit(benchmark::kMillisecond);

// ComputeSpectrum alone, per frame, at the defaults.
void BM_ComputeSpectrumPerFrame(benchmark::State& state)
{
    std::unique_ptr<CSound> sound = Voice();
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    FftSpectrumRecord record;
    int k = 0;
    for (auto _ : state) {
        model.ComputeSpectrum(0.1 + 0.8 * ((k++ * 37) % 101) / 100.0, 2049, &record);
        benchmark::DoNotOptimize(record.power.data());
    }
}
BENCHMARK(BM_ComputeSpectrumPerFrame)->Unit(benchmark::kMicrosecond);

// numpy's side of the comparison: the same work per frame (window, zero-phase buffer of 4096,
// rfft, power, phase), timed by python3 over 2000 frames of the same voice.
void BM_NumpyRfftPerFrame(benchmark::State& state)
{
    std::unique_ptr<CSound> sound = Voice();
    const std::string samples = "/tmp/lumeros_views_bench_samples.raw";
    {
        std::vector<short> all(static_cast<std::size_t>(sound->GetSampleCount()));
        sound->GetSoundData(all.data(), sound->GetSampleCount(), 0);
        std::ofstream out(samples, std::ios::binary);
        out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size() * sizeof(short)));
    }
    std::vector<float> window(2049);
    float* w = window.data();
    CSpectralProcessor::MakeWindow(2049, 10, &w, 0);
    const std::string windowFile = "/tmp/lumeros_views_bench_window.raw";
    {
        std::ofstream out(windowFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(window.data()), static_cast<std::streamsize>(window.size() * 4));
    }
    const std::string script =
        "import sys, time, numpy as np\n"
        "x = np.fromfile('" +
        samples +
        "', dtype=np.int16).astype(np.float32)\n"
        "w = np.fromfile('" +
        windowFile +
        "', dtype=np.float32)\n"
        "n = 2049; c = 1024; F = 4096; starts = [int(len(x) * (0.1 + 0.8 * ((k * 37) % 101) / 100.0)) - c for k in "
        "range(2000)]\n"
        "t = time.perf_counter()\n"
        "for s in starts:\n"
        "    y = x[s:s + n] * w; b = np.zeros(F, dtype=np.float32); b[:c] = y[c:2 * c]; b[F - c:] = y[:c]\n"
        "    X = np.fft.rfft(b); p = X.real ** 2 + X.imag ** 2; ph = np.angle(X)\n"
        "print((time.perf_counter() - t) / len(starts))\n";
    std::string out;
    const bool ok = Run({"/usr/bin/python3", "-c", script}, &out);
    const double perFrame = ok ? std::atof(out.c_str()) : 0.0;
    if (!ok || !(perFrame > 0.0)) {
        state.SkipWithError("python3 with numpy is missing");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(perFrame);
}
BENCHMARK(BM_NumpyRfftPerFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace fft_bench

namespace sinesbench {

constexpr double kPeriod = 256.0 / 44100.0;
constexpr float kNyquist = 22050.0f;

std::unique_ptr<CSmsTrack> AnalysedVoice(double seconds)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(kPeriod);
    track->SetNyquistFrequency(kNyquist);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(kPeriod);
    const int frames = static_cast<int>(seconds / kPeriod);
    for (int k = 0; k < frames; ++k) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(k * kPeriod);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::kSineBits | CSmsFrame::Pitch;
        request.sineCount = 60;
        frame->Allocate(request);
        const float pitch = static_cast<float>(180.0 * std::pow(2.0, 0.3 * std::sin(0.002 * k)));
        frame->SetStoredPitch(pitch);
        for (int i = 0; i < 60; ++i) {
            frame->GetFrequencies()[i] = (i + 1) * pitch * (1.0f + 0.001f * std::sin(0.1f * (k + i)));
            frame->GetMagnitudes()[i] =
                static_cast<float>(-20.0 - 0.8 * i - 10.0 * std::fabs(std::sin(0.3 * i + 0.01 * k)));
            frame->GetPhases()[i] = 0.0f;
        }
        frame->Normalize(7, kNyquist, 0);
        region->AddFrame(std::move(frame));
    }
    region->SetDuration(frames * kPeriod);
    track->AddRegion(std::move(region), -1);
    return track;
}

// Room for a full EpR model in row 0: 25 resonances and an excitation resonance.
void AllocateFullEpRRow(CSmsFrame& frame)
{
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::Resonances0 | CSmsFrame::Excitation0;
    request.resonanceCount[0] = 25;
    request.excitationResonanceCount[0] = 1;
    frame.Allocate(request);
}

// A sinusoidal-track window of pane 0 1600 x 400 showing the track.
struct SinesWindow {
    explicit SinesWindow(std::unique_ptr<CSmsTrack> data) : track(std::move(data))
    {
        resources::RegisterBitmaps();
        for (int i = 0; i < 4; ++i)
            fonts[static_cast<std::size_t>(i)] = gui::SharedFont(i);
        wnd = std::make_unique<CSinesWnd>(fonts.data(), levels.data(), kLevelColourCount, nullptr);
        wnd->Create(&h.host());
        wnd->SetDataObject(track.get());
        // The pane 1600 x 400 inside its axis bands and the window's bars.
        wnd->MoveWindow(
            platform::Rect{0, 0, 1600 + 35 + 12 + CChildWnd::kBorder, 400 + 15 + 13 + 17 + 12 + CChildWnd::kBorder},
            true);
        wnd->ShowWindow(true);
        h.pump();
    }
    int PaneWidth() const { return wnd->m_Panes[0].PlotRect.width(); }
    // A hash of the window's pixels, so that two builds can be compared.
    unsigned long long PixelHash()
    {
        const platform::Image& image = wnd->Surface()->image();
        std::uint64_t hash = 1469598103934665603ull;
        const std::uint32_t* pixels = image.bits();
        for (long i = 0; i < static_cast<long>(image.width()) * image.height(); ++i)
            hash = (hash ^ pixels[i]) * 1099511628211ull;
        return static_cast<unsigned long long>(hash);
    }

    platform::testing::Harness h;
    std::array<platform::Font, 4> fonts;
    std::array<platform::Colour, kLevelColourCount> levels = BuildLevelColours();
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CSinesWnd> wnd;
};

// The window on a 10-minute voice.
struct BenchWindow : SinesWindow {
    BenchWindow() : SinesWindow(AnalysedVoice(600.0))
    {
        // The frame at 300 s gets a full EpR model: 25 resonances and an excitation resonance.
        wnd->m_CurrentTime = 300.0;
        wnd->m_pCurrentFrame = wnd->GetFrameAtTime(300.0);
        CSmsFrame* frame = wnd->m_pCurrentFrame;
        AllocateFullEpRRow(*frame);
        SmsEpRRow& row = frame->GetEpRRow(0);
        row.excitationGain = -20.0f;
        row.excitationSlopeDepth = 30.0f;
        row.excitationSlope = -0.0005f;
        for (int j = 0; j < 25; ++j)
            row.resonances[static_cast<std::size_t>(j)]->Set(300.0 + 700.0 * j, -10.0 - j, 150.0 + 10 * j);
        row.excitationResonances[0]->Set(200.0, -5.0, 120.0);
    }
};

BenchWindow& Window()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static BenchWindow* w = new BenchWindow();
    return *w;
}

void DrawTrackPane(BenchWindow& b)
{
    platform::ClientPainter dc(*b.wnd->Surface());
    b.wnd->DrawPane(&dc, &b.wnd->m_Panes[0], false);
}

void BM_SinesTrackPaneFullRedraw(benchmark::State& state)
{
    BenchWindow& b = Window();
    b.wnd->SetDrawMode(CChildWnd::kDrawFull);
    for (auto _ : state)
        DrawTrackPane(b);
    b.h.pump();
    state.SetLabel(std::to_string(b.PaneWidth()) + " x " + std::to_string(b.wnd->m_Panes[0].PlotRect.height()) + ", " +
                   std::to_string(b.track->GetTotalFrameCount()) + " frames");
}
BENCHMARK(BM_SinesTrackPaneFullRedraw)->Unit(benchmark::kMillisecond);

void BM_SinesTrackPaneStep15(benchmark::State& state)
{
    BenchWindow& b = Window();
    b.wnd->OnToolButton(0, CSinesWnd::kCoarseItem);
    b.wnd->SetDrawMode(CChildWnd::kDrawFull);
    for (auto _ : state)
        DrawTrackPane(b);
    b.wnd->OnToolButton(0, CSinesWnd::kCoarseItem);
    b.h.pump();
}
BENCHMARK(BM_SinesTrackPaneStep15)->Unit(benchmark::kMillisecond);

void BM_SinesSelectionChange50Columns(benchmark::State& state)
{
    BenchWindow& b = Window();
    const double perColumn = b.track->GetDuration() / b.PaneWidth();
    b.wnd->m_SelectionPresent = 1;
    for (auto _ : state) {
        b.wnd->m_PrevSelXStart = 100.0;
        b.wnd->m_PrevSelXEnd = 200.0;
        b.wnd->m_SelXStart = 100.0;
        b.wnd->m_SelXEnd = 200.0 + 50 * perColumn;
        b.wnd->SetDrawMode(CChildWnd::kDrawSelection);
        DrawTrackPane(b);
    }
    b.wnd->SetDrawMode(CChildWnd::kDrawFull);
    b.wnd->m_SelectionPresent = 0;
    b.h.pump();
}
BENCHMARK(BM_SinesSelectionChange50Columns)->Unit(benchmark::kMicrosecond);

void BM_SinesFrameSpectrumPane(benchmark::State& state)
{
    BenchWindow& b = Window();
    b.wnd->OnToolButton(0, CSinesWnd::kSpectrumItem);
    b.wnd->OnToolButton(0, CSinesWnd::kTracksItem); // pane 1 alone: 1600 x 400
    b.h.pump();
    b.wnd->SetDrawMode(CChildWnd::kDrawFull);
    for (auto _ : state) {
        platform::ClientPainter dc(*b.wnd->Surface());
        b.wnd->DrawPane(&dc, &b.wnd->m_Panes[1], false);
    }
    state.SetLabel(std::to_string(b.wnd->m_Panes[1].PlotRect.width()) + " x " +
                   std::to_string(b.wnd->m_Panes[1].PlotRect.height()));
    b.wnd->OnToolButton(0, CSinesWnd::kTracksItem);
    b.wnd->OnToolButton(0, CSinesWnd::kSpectrumItem);
    b.h.pump();
}
BENCHMARK(BM_SinesFrameSpectrumPane)->Unit(benchmark::kMillisecond);

// One step of a resonance-bandwidth drag on the 1600 x 400 spectrum pane: the edit, the hand-over of
// the edited frame to the running real-time player and the redraw of pane 1. Target: under 4 ms.
void BM_SinesResonanceDragStep(benchmark::State& state)
{
    BenchWindow& b = Window();
    b.wnd->OnToolButton(0, CSinesWnd::kSpectrumItem);
    b.wnd->OnToolButton(0, CSinesWnd::kTracksItem);
    b.h.pump();
    b.wnd->OnModeSelected(1);
    b.wnd->SelectResonance(10, false);
    b.wnd->OnChar('s');
    const platform::Rect r = b.wnd->m_Panes[1].PlotRect;
    const int x = r.left + r.width() / 2;
    int y = r.top + r.height() / 2;
    b.wnd->OnLButtonDown(platform::kModControl, x, y);
    int step = 1;
    for (auto _ : state) {
        y += step;
        step = -step;
        b.wnd->OnMouseMove(platform::kModControl, x, y);
        platform::ClientPainter dc(*b.wnd->Surface());
        b.wnd->DrawPane(&dc, &b.wnd->m_Panes[1], false);
    }
    state.SetLabel(std::string(b.wnd->RegionPlayerRunning() ? "player running" : "no player") + ", " +
                   std::to_string(r.width()) + " x " + std::to_string(r.height()));
    b.wnd->OnLButtonUp(0, x, y);
    b.wnd->OnChar('s');
    b.wnd->OnToolButton(0, CSinesWnd::kTracksItem);
    b.wnd->OnToolButton(0, CSinesWnd::kSpectrumItem);
    b.h.pump();
}
BENCHMARK(BM_SinesResonanceDragStep)->Unit(benchmark::kMillisecond);

// "Smooth track sine data" over a 10-minute analysed voice of 60 partials. Target: under 100 ms.
void BM_SinesSmoothTrackSines(benchmark::State& state)
{
    static std::unique_ptr<CSmsTrack> track = AnalysedVoice(600.0);
    for (auto _ : state)
        sinesedits::SmoothTrackSines(*track);
    state.SetLabel(std::to_string(track->GetTotalFrameCount()) + " frames");
}
BENCHMARK(BM_SinesSmoothTrackSines)->Unit(benchmark::kMillisecond);

// "EpR --> Smooth" over a 5 s region whose frames carry 25 resonances and an excitation, each frame
// with its own excitation (gain, slope and slope depth vary from frame to frame, as in an analysed
// voice). Target: under 50 ms.
void SetEpRModels(CSmsRegion& region)
{
    for (int k = 0; k < region.GetFrameCount(); ++k) {
        CSmsFrame* frame = region.GetFrame(k);
        frame->Clear(CSmsFrame::Resonances0 | CSmsFrame::Excitation0 | CSmsFrame::ShapeResidual0, /*keepMemory=*/1);
        AllocateFullEpRRow(*frame);
        SmsEpRRow& row = frame->GetEpRRow(0);
        row.excitationGain = -20.0f + std::sin(0.05f * k);
        row.excitationSlopeDepth = 30.0f + 2.0f * std::sin(0.031f * k);
        row.excitationSlope = -0.0005f * (1.0f + 0.2f * std::sin(0.07f * k));
        for (int j = 0; j < 25; ++j)
            row.resonances[static_cast<std::size_t>(j)]->Set(300.0 + 700.0 * j + 20 * std::sin(0.1 * k + j), -10.0 - j,
                                                             150.0 + 10 * j);
        row.excitationResonances[0]->Set(200.0, -5.0, 120.0);
    }
}

// What the user waits for: the window's context menu chooses "EpR --> Smooth" on the selected region,
// the command smooths it (its progress in the program's progress dialog) and the window redraws. Timed
// from the menu's choice until the posted redraw is drawn: wall time, and the CPU time of the whole
// process (the residuals are rebuilt on up to four threads). The model is set anew, untimed, before each
// command; the label's hash is of the smoothed model.
void BM_SinesSmoothEpRRegion5s(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SinesWindow b(AnalysedVoice(5.0));
    CSmsRegion& region = *b.track->GetRegion(0);
    ProgressDlgSink dialogs;
    platform::setProgressSink(&dialogs);
    b.wnd->OnModeSelected(1); // the EpR display, whose menu holds the EpR commands
    b.wnd->m_CurrentRegion = 0;
    const platform::Rect pane = b.wnd->m_Panes[0].PlotRect;
    const platform::Point inPane{pane.left + pane.width() / 2, pane.top + pane.height() / 2};
    int chosen = 0;
    platform::setPopupAnswerer([&](const platform::MenuItem&, platform::Point) {
        ++chosen;
        return static_cast<int>(CSinesWnd::kSmoothEpR);
    });
    for (auto _ : state) {
        state.PauseTiming();
        SetEpRModels(region);
        b.h.pump();
        state.ResumeTiming();
        b.wnd->ShowContextMenu(inPane);
        b.h.pump();
    }
    platform::setPopupAnswerer(nullptr);
    platform::setProgressSink(nullptr);
    char label[128];
    std::snprintf(label, sizeof label, "%d frames, %d commands; hash %016llx, pixels %016llx", region.GetFrameCount(),
                  chosen, static_cast<unsigned long long>(EpRRowHash(region)), b.PixelHash());
    state.SetLabel(label);
}
BENCHMARK(BM_SinesSmoothEpRRegion5s)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The redraw alone that ends the command above: the same window, region and smoothed model.
void BM_SinesEpRDisplayRedraw5s(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SinesWindow b(AnalysedVoice(5.0));
    SetEpRModels(*b.track->GetRegion(0));
    b.track->GetRegion(0)->SmoothEpRModel(0, kNyquist);
    b.wnd->OnModeSelected(1);
    b.wnd->m_CurrentRegion = 0;
    b.h.pump();
    for (auto _ : state) {
        platform::postRedrawAll(b.wnd->Handle(), 0);
        b.h.pump();
    }
    char label[48];
    std::snprintf(label, sizeof label, "pixels %016llx", b.PixelHash());
    state.SetLabel(label);
}
BENCHMARK(BM_SinesEpRDisplayRedraw5s)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// 10 s of the looped frame; the CPU time of the process is the player's (the main thread waits).
void BM_SinesRegionPlayerTenSeconds(benchmark::State& state)
{
    // The frame a window hands the player: 60 harmonics of 180 Hz with their level.
    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | CSmsFrame::Pitch | CSmsFrame::Level;
    request.sineCount = 60;
    frame->Allocate(request);
    frame->SetStoredPitch(180.0f);
    frame->SetLevel(-6.0f);
    for (int i = 0; i < 60; ++i) {
        frame->GetFrequencies()[i] = (i + 1) * 180.0f;
        frame->GetMagnitudes()[i] = -20.0f - 0.8f * i;
        frame->GetPhases()[i] = 0.0f;
    }
    platform::setSoundOutFactory([] {
        return std::make_unique<platform::NullSoundOut>(platform::NullSoundOut::Mode::Instant,
                                                        std::make_shared<platform::NullSoundRecord>());
    });
    const int passes = static_cast<int>(10.0 / kPeriod);
    double cpu = 0.0;
    for (auto _ : state) {
        std::atomic<int> playing{0};
        platform::DoneLatch done;
        const unsigned char output = 1;
        CPlaySmsRegionThread player;
        player.link = PlaybackLink{&done, &playing, &output, nullptr};
        auto region = std::make_unique<CSmsRegion>();
        auto copy = std::make_unique<CSmsFrame>();
        frame->CopyTo(copy.get(), CSmsFrame::kComponentBits, 1);
        region->AddFrame(std::move(copy));
        player.region = region.release();
        player.ownsRegion = 1;
        player.nyquist = kNyquist;
        player.framePeriod = kPeriod;
        player.windowSizeFactor = 2.0f;
        player.phaseAlign.store(static_cast<int>(state.range(0)));
        const std::clock_t start = std::clock();
        player.Start();
        while (player.GetPasses() < passes)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        player.StopAndJoin();
        cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }
    state.counters["cpu_s_per_10s"] = cpu / static_cast<double>(state.iterations());
    platform::setSoundOutFactory(nullptr);
}
BENCHMARK(BM_SinesRegionPlayerTenSeconds)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace sinesbench
