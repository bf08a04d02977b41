// Redrawing a plot window: the whole three-pane test window at 1600 x 400 pixels, and the one
// pane a playback thread redraws per cursor update, over 1 and 10 minutes of 44.1 kHz sound
// with a track of one frame per 10 ms (60 000 frames for 10 minutes). Once the data caches
// exist a redraw costs the pixels, not the data length: both lengths should take the same time.
// Target: a full-window redraw under 16 ms (one frame at 60 Hz).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "FakeViewManager.h"
#include "ThreePaneWnd.h"
#include "gui/AxisTicks.h"
#include "gui/ChildWndPlaybackView.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "support/SmallTrack.h"

namespace {

struct BenchWindow {
    explicit BenchWindow(int minutes)
    {
        resources::RegisterBitmaps();
        const int rate = 44100;
        const double seconds = 60.0 * minutes;
        std::vector<short> samples(static_cast<std::size_t>(seconds * rate));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(12000.0 * std::sin(0.0314 * static_cast<double>(i)) *
                                            (0.5 + 0.5 * std::sin(1e-5 * static_cast<double>(i))));
        track = testsupport::MakeSmallTrack({seconds}, 0.01);
        std::vector<float> pitches(static_cast<std::size_t>(seconds / 0.01));
        for (std::size_t k = 0; k < pitches.size(); ++k)
            pitches[k] = static_cast<float>(220.0 * std::pow(2.0, std::sin(0.001 * static_cast<double>(k))));
        wnd = std::make_unique<CThreePaneWnd>();
        wnd->Create(&h.host());
        wnd->MoveWindow(platform::Rect{0, 0, 1600 + CChildWnd::kBorder, 400 + CChildWnd::kBorder}, true);
        wnd->ShowWindow(true);
        wnd->SetDataObject(track.get());
        wnd->SetSamples(std::move(samples), rate);
        wnd->SetPitches(std::move(pitches));
        h.pump();
    }

    platform::testing::Harness h;
    FakeViewManager manager;
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CThreePaneWnd> wnd;
};

// One window per sound length, made once for every run of the benchmarks (kept to the end).
BenchWindow& WindowOf(int minutes)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::map<int, BenchWindow*> windows;
    BenchWindow*& w = windows[minutes];
    if (!w)
        w = new BenchWindow(minutes);
    return *w;
}

void BM_FullWindowRedraw1600x400(benchmark::State& state)
{
    BenchWindow& b = WindowOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        b.wnd->RedrawAll();
        b.wnd->ClearDraws();
    }
    b.h.pump();
    state.SetLabel(std::to_string(state.range(0)) + " min of sound, " +
                   std::to_string(static_cast<long>(b.track->GetDuration() / 0.01 + 0.5)) + " frames");
}
BENCHMARK(BM_FullWindowRedraw1600x400)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// What a playback thread does per cursor update: pane 0 through a client painter.
void BM_PlayCursorPaneRedraw(benchmark::State& state)
{
    BenchWindow& b = WindowOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        platform::ClientPainter dc(*b.wnd->Surface());
        b.wnd->SetDrawMode(CChildWnd::kDrawPlayPosition);
        b.wnd->DrawPane(&dc, &b.wnd->m_Panes[0], false);
        b.wnd->SetDrawMode(CChildWnd::kDrawFull);
        b.wnd->ClearDraws();
    }
    b.h.pump();
}
BENCHMARK(BM_PlayCursorPaneRedraw)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// One play-cursor update as the sound player makes it (the goal: under 1 ms on a 1000-pixel pane;
// this pane is wider): the cursor's times stored and pane 0 drawn in draw mode 2 into the image.
void BM_PlayCursorUpdate(benchmark::State& state)
{
    BenchWindow& b = WindowOf(1);
    CChildWndPlaybackView view(*b.wnd);
    double t = 0.0;
    for (auto _ : state) {
        view.DrawPlayCursor(t + 0.01, t, true);
        view.DrawCaptionIcon(false);
        t += 0.01;
        b.wnd->ClearDraws();
    }
    b.h.pump();
    state.SetLabel(std::to_string(b.wnd->m_Panes[0].PlotRect.width()) + "-pixel pane");
}
BENCHMARK(BM_PlayCursorUpdate)->Unit(benchmark::kMicrosecond);

void BM_AxisTicks(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(gui::ComputeXTicks(0.0, 600.0, 1565));
        benchmark::DoNotOptimize(gui::ComputeYTicks(2.0, -4.0, 100, /*pitch=*/true));
    }
}
BENCHMARK(BM_AxisTicks);

} // namespace
