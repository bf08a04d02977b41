// The plot windows of the views layer over a 10-minute voice track (one frame per 256 samples at
// 44.1 kHz, 513 residual bins, a vibrato-like pitch): the track-curve redraw of a 1600 x 400 pane
// (target 4 ms), the residual spectrogram of 1500 x 800 pixels (16 ms) and its level curve alone
// (2 ms), the residual rendering of a 60 s track at frame size 128 (0.3 s), and one mel drag step
// across 20 frames with both 1600 x 400 panes redrawn (4 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "FakeViewManager.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/ResidualSpectrogram.h"
#include "smsmodel/Sound.h"
#include "support/SmallTrack.h"
#include "synthesis/ResidualRenderer.h"
#include "views/MelWnd.h"
#include "views/ResidualSpectrumWnd.h"
#include "views/TrackCurveWnd.h"

namespace {

// Seconds between frames, about 5.8 ms, so 600 s holds roughly 103,000 frames.
constexpr double kHop = 256.0 / 44100.0;

// Uses sines of the frame index and no random part, so two builds measure the same data. The pitch
// stays within 220 Hz times 2^±0.55, about 150 to 322 Hz: the fast sine repeats every 31 frames
// (5.5 Hz), the slow one every 6283 frames (36 s).
std::unique_ptr<CSmsTrack> VoiceTrack(double seconds)
{
    auto track = testsupport::MakeSmallTrack({seconds}, kHop, 0, 513);
    track->SetNyquistFrequency(22050.0f);
    const CSmsRegion* region = track->GetRegion(0);
    for (int j = 0; j < region->GetFrameCount(); ++j) {
        CSmsFrame* f = region->GetFrame(j);
        f->SetStoredPitch(static_cast<float>(220.0 * std::exp2(0.05 * std::sin(0.2 * j) + 0.5 * std::sin(0.001 * j))));
        f->SetLevel(static_cast<float>(-30.0 + 10.0 * std::sin(0.003 * j)));
        float* m = f->GetResidualMagnitudes();
        // Writes through a raw pointer, so the bound must equal the bin count given to
        // MakeSmallTrack above.
        for (int k = 0; k < 513; ++k)
            m[k] = static_cast<float>(-40.0 - 0.05 * k + 6.0 * std::sin(0.01 * j + 0.1 * k));
    }
    return track;
}

struct Host {
    Host()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        resources::RegisterBitmaps();
    }
    platform::testing::Harness h;
    FakeViewManager manager;
};

// Built on first use and never deleted, so it outlives the benchmarks' windows. A benchmark that
// makes a window calls this first, so that the harness exists before the window does.
Host& TheHost()
{
    static Host* host = new Host();
    return *host;
}

// Callers reach this before their timing loop, so the first, slow build is not timed. They share
// one object: a change made to it by one benchmark would carry over to the next.
CSmsTrack& LongTrack()
{
    static CSmsTrack* track = VoiceTrack(600.0).release();
    return *track;
}

// Sizes the window so that its pane 0 is w x h.
template <class Wnd> void SizePane(Wnd& wnd, int w, int h)
{
    wnd.Create(&TheHost().h.host());
    wnd.MoveWindow(platform::Rect{0, 0, 2000, 1200}, true);
    wnd.ShowWindow(true);
    wnd.LayoutPanes(true);
    // The trial size shows how much the window adds around the plot. If r came out as 1900 x 500
    // with two panes and 1600 x 400 is wanted, the window becomes 2000 - 300 = 1700 wide and 1200
    // - 100 * 2 = 1000 high, as each pane has to give up the same height.
    const platform::Rect r = wnd.GetPane(0)->PlotRect;
    wnd.MoveWindow(platform::Rect{0, 0, 2000 - (r.width() - w), 1200 - (r.height() - h) * wnd.GetPaneCount()}, true);
    wnd.LayoutPanes(true);
    TheHost().h.pump();
}

// Labels the benchmark with a hash of pane 0's drawn pixels, so that two builds can be compared.
template <class Wnd> void LabelWithPaneHash(benchmark::State& state, Wnd& wnd)
{
    const platform::Rect r = wnd.GetPane(0)->PlotRect;
    const platform::Image& image = wnd.Surface()->image();
    std::uint64_t hash = 1469598103934665603ull;
    // Each step mixes one whole pixel into the running value modulo 2^64, so the result depends on
    // the pixels' order as well as their values.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            hash = (hash ^ image.bits()[static_cast<std::size_t>(y) * image.width() + x]) * 1099511628211ull;
    char label[64];
    std::snprintf(label, sizeof label, "hash %016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(label);
}

void BM_TrackCurveRedraw(benchmark::State& state)
{
    TheHost();
    CTrackCurveWnd wnd;
    wnd.SetDataObject(&LongTrack());
    SizePane(wnd, 1600, 400);
    wnd.SetDisplayType(2);
    platform::ClientPainter dc(*wnd.Surface());
    for (auto _ : state)
        wnd.DrawPane(&dc, &wnd.m_Panes[0], false);
    state.counters["pane_w"] = wnd.GetPane(0)->PlotRect.width();
    state.counters["pane_h"] = wnd.GetPane(0)->PlotRect.height();
}
BENCHMARK(BM_TrackCurveRedraw)->Unit(benchmark::kMillisecond);

void BM_ResidualSpectrogram(benchmark::State& state)
{
    TheHost();
    CResidualSpectrumWnd wnd;
    wnd.SetDataObject(&LongTrack());
    SizePane(wnd, 1500, 800);
    platform::ClientPainter dc(*wnd.Surface());
    for (auto _ : state)
        wnd.DrawPane(&dc, &wnd.m_Panes[0], false);
    state.counters["pane_w"] = wnd.GetPane(0)->PlotRect.width();
    state.counters["pane_h"] = wnd.GetPane(0)->PlotRect.height();
    // Hashed after the loop, so outside the timing; it covers what the last DrawPane left on the
    // surface.
    LabelWithPaneHash(state, wnd);
}
BENCHMARK(BM_ResidualSpectrogram)->Unit(benchmark::kMillisecond);

void BM_ResidualLevelCurve(benchmark::State& state)
{
    ResidualSpectrogram::View view;
    view.width = 1500;
    view.height = 800;
    // 600 s over 1500 columns is 0.4 s per pixel, so about 69 frames fall into one column.
    view.secondsPerPixel = LongTrack().GetDuration() / 1500;
    view.top = 22050.0;
    std::vector<double> curve;
    for (auto _ : state) {
        ResidualSpectrogram::LevelCurve(LongTrack(), view, &curve);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(BM_ResidualLevelCurve)->Unit(benchmark::kMillisecond);

void BM_ResynthesizeResidual60s(benchmark::State& state)
{
    static CSmsTrack* track = VoiceTrack(60.0).release();
    ResidualRenderSettings settings;
    settings.frameSize = 128;
    // The sound is destroyed at the end of each pass, so freeing it is part of the measured time.
    for (auto _ : state) {
        std::unique_ptr<CSound> sound = ResidualRenderer::Render(track, settings);
        benchmark::DoNotOptimize(sound.get());
    }
}
BENCHMARK(BM_ResynthesizeResidual60s)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MelDragStep(benchmark::State& state)
{
    TheHost();
    CMelWnd wnd;
    SizePane(wnd, 1600, 400);
    wnd.OnToolButton(0, 2);
    const PlotPane& p = *wnd.GetPane(0);
    // XTo over the plot width is the time one pixel covers; ceil keeps the step from falling short
    // of 20 frames. With an XTo of 4 s, 1600 pixels and a frame step of 0.01 s it would be 0.2 /
    // 0.0025 = 80 pixels.
    const int step = static_cast<int>(std::ceil(20 * MelShape::kFrameStep / (p.XTo / p.PlotRect.width())));
    const int left = p.PlotRect.left + 100, y = p.PlotRect.top + 50;
    wnd.OnLButtonDown(platform::kModControl, left, y);
    bool forth = true;
    for (auto _ : state) {
        // Alternating between two points makes every pass a real move of the same length, however
        // many iterations run, and keeps the pointer from leaving the pane.
        wnd.OnMouseMove(platform::kModControl, forth ? left + step : left, y);
        forth = !forth;
    }
    wnd.OnLButtonUp(0, left, y);
}
BENCHMARK(BM_MelDragStep)->Unit(benchmark::kMillisecond);

} // namespace
