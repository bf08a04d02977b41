// The waveform windows at their sizes of use: pane 0 of a 10-minute 44.1 kHz mono sound (26.46 M
// samples) on a pane of 1600 x 400 pixels, redrawn in full at full width (the level-2 cache) and at
// 200, 20 and 2 samples per column, beside the same columns read from the samples directly; the
// play-cursor strip (draw mode 2) and a selection change over 50 columns (draw mode 1); the peak
// cache's build and memory; the real-time window's append of a 512-sample block and its redraw.
// Targets: full redraws under 4 ms, the strip under 0.2 ms, the selection change under 0.5 ms, the
// cache build under 50 ms with at most 45 % of the samples' bytes, the append under 5 us and the
// real-time redraw under 1 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "resources/Resources.h"
#include "smsmodel/Sound.h"
#include "views/RealtimeWaveWnd.h"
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

void BM_PeakCacheBuild(benchmark::State& state)
{
    const std::vector<short>& s = TenMinutes();
    CWavePeakCache cache;
    // Built once before timing: the arrays exist, so this measures the build, not the first touch of
    // 23 MB of fresh memory (BM_PeakCacheBuildFresh below).
    cache.Build(s.data(), kSamples, &s);
    for (auto _ : state)
        cache.Build(s.data(), kSamples, &s);
    state.counters["memory_percent_of_samples"] = 100.0 * static_cast<double>(cache.MemoryBytes()) / (2.0 * kSamples);
}
BENCHMARK(BM_PeakCacheBuild)->Unit(benchmark::kMillisecond);

// A new cache per build: its arrays are fresh memory, as for the first drawing of a sound.
void BM_PeakCacheBuildFresh(benchmark::State& state)
{
    const std::vector<short>& s = TenMinutes();
    for (auto _ : state) {
        CWavePeakCache cache;
        cache.Build(s.data(), kSamples, &s);
        benchmark::DoNotOptimize(cache.peakCount2);
    }
}
BENCHMARK(BM_PeakCacheBuildFresh)->Unit(benchmark::kMillisecond);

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
