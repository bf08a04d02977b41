// The karaoke pitch window: an offscreen paint at 1920 x 600 pixels of a 3-minute analysed take with
// 300 notes, overlays off (target under 16 ms) and with the match and rule scores recomputed for the
// visible notes (under 50 ms at the default zoom); and the redraw of a selection drag in draw mode 1
// (under 2 ms); an offscreen redraw of each expression view and of the energy window at 1920 pixels
// with every element drawn (under 16 ms each), and the same after an edit of the detector curves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "KaraokeBenchWorkspace.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/windows/KaraokeEnergyWnd.h"
#include "karaoke/windows/KaraokeFallDownsWnd.h"
#include "karaoke/windows/KaraokePhoneticPitchWnd.h"
#include "karaoke/windows/KaraokePitchWnd.h"
#include "karaoke/windows/KaraokeScoopUpsWnd.h"
#include "karaoke/windows/KaraokeTimingWnd.h"
#include "karaoke/windows/KaraokeVibratosWnd.h"

namespace {

using karaoke_bench::kFrames;
using karaoke_bench::kNotes;

// The workspace with the pitch window open in view slot 64.
struct Bench : karaoke_bench::Workspace {
    Bench() { wnd = &Open<CKaraokePitchWnd>(64); }
    CKaraokePitchWnd* wnd = nullptr;
};

Bench& TheBench()
{
    static Bench* bench = new Bench(); // kept to the end of the run
    return *bench;
}

void BM_KaraokePitchPaintOverlaysOff(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state)
        b.wnd->RedrawAll();
    state.counters["pane_width"] = b.wnd->m_Panes[0].PlotRect.width();
    b.h->pump();
}
BENCHMARK(BM_KaraokePitchPaintOverlaysOff)->Unit(benchmark::kMillisecond);

// Zoomed in (x zoom = argument) so that a given number of notes is visible, buttons 6 and 7 down.
void BM_KaraokePitchPaintWithScores(benchmark::State& state)
{
    Bench& b = TheBench();
    b.wnd->OnToolButton(0, CKaraokePitchWnd::kMatchScores);
    b.wnd->OnToolButton(0, CKaraokePitchWnd::kRuleScores);
    b.wnd->m_Panes[0].XZoom = static_cast<double>(state.range(0));
    for (auto _ : state)
        b.wnd->RedrawAll();
    state.counters["visible_notes"] = kNotes / static_cast<double>(state.range(0));
    b.wnd->OnToolButton(0, CKaraokePitchWnd::kMatchScores);
    b.wnd->OnToolButton(0, CKaraokePitchWnd::kRuleScores);
    b.wnd->m_Panes[0].XZoom = 1.0;
    b.h->pump();
}
BENCHMARK(BM_KaraokePitchPaintWithScores)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_KaraokePitchSelectionDragRedraw(benchmark::State& state)
{
    Bench& b = TheBench();
    b.wnd->m_SelectionPresent = 1;
    b.wnd->m_SelXStart = 10.0;
    b.wnd->m_SelXEnd = 20.0;
    b.wnd->RedrawAll();
    double end = 20.0;
    for (auto _ : state) {
        b.wnd->m_PrevSelXStart = b.wnd->m_SelXStart;
        b.wnd->m_PrevSelXEnd = end;
        end += 0.05;
        b.wnd->m_SelXEnd = end;
        b.wnd->RedrawPanes(CChildWnd::kDrawSelection);
    }
    b.wnd->m_SelectionPresent = 0;
    b.h->pump();
}
BENCHMARK(BM_KaraokePitchSelectionDragRedraw)->Unit(benchmark::kMillisecond);

// Every detector curve filled and every button down.
void FillDetectorCurves(CWorkspace& ws)
{
    CExpressionRegionTrack& regions = *ws.KaraokeRegionTracks[1];
    for (auto* group : {&regions.attackCurves, &regions.sustainCurves, &regions.trackCurves})
        for (auto& curve : *group) {
            curve.resize(kFrames);
            for (int k = 0; k < kFrames; ++k)
                curve[static_cast<std::size_t>(k)] = static_cast<float>(0.5 + 0.4 * std::sin(0.05 * k));
        }
}

// The view of the kind with every button down, redrawn: as it is (`edit` false: it finds its content
// unchanged and keeps the image it drew) or with one value of every detector curve changed before
// each redraw (it draws its content anew).
template <class Wnd> void BM_KaraokeViewRedraw(benchmark::State& state, int kind, bool edit)
{
    Bench& b = TheBench();
    FillDetectorCurves(*b.ws);
    Wnd& view = b.Open<Wnd>(kind);
    for (int i = 0; i < view.ButtonCount(); ++i)
        if (!view.ButtonDown(i))
            view.OnToolButton(0, i);
    CExpressionRegionTrack& regions = *b.ws->KaraokeRegionTracks[1];
    std::size_t k = 0;
    for (auto _ : state) {
        k = (k + 97) % kFrames;
        for (auto* group : {&regions.attackCurves, &regions.sustainCurves, &regions.trackCurves})
            for (auto& curve : *group)
                if (edit)
                    curve[k] = 1.0f - curve[k];
        view.RedrawAll();
    }
    state.counters["pane_width"] = view.m_Panes[0].PlotRect.width();
    b.h->pump();
}
// Captured by name: this version of the library cannot name a template in BENCHMARK_CAPTURE.
void BM_KaraokeViewRedrawOf(benchmark::State& state, void (*redraw)(benchmark::State&, int, bool), int kind, bool edit)
{
    redraw(state, kind, edit);
}
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, Timing, &BM_KaraokeViewRedraw<CKaraokeTimingWnd>, 67, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, ScoopUps, &BM_KaraokeViewRedraw<CKaraokeScoopUpsWnd>, 68, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, FallDowns, &BM_KaraokeViewRedraw<CKaraokeFallDownsWnd>, 69, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, PhoneticPitch, &BM_KaraokeViewRedraw<CKaraokePhoneticPitchWnd>, 70, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, Vibratos, &BM_KaraokeViewRedraw<CKaraokeVibratosWnd>, 71, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, Energy, &BM_KaraokeViewRedraw<CKaraokeEnergyWnd>, 65, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, ScoopUpsAfterEdit, &BM_KaraokeViewRedraw<CKaraokeScoopUpsWnd>, 68, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, FallDownsAfterEdit, &BM_KaraokeViewRedraw<CKaraokeFallDownsWnd>, 69, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRedrawOf, PhoneticPitchAfterEdit, &BM_KaraokeViewRedraw<CKaraokePhoneticPitchWnd>, 70,
                  true)
    ->Unit(benchmark::kMillisecond);

// The view of the kind with every button down (second argument 1) or its buttons as it opens (0),
// redrawn after a change of its mapping: a scroll by a tenth of the view (first argument 0), a zoom
// in or out by a factor of 1.25 (1), or a change of the y zoom (2). The view draws everything again.
// Goal: under 16 ms each.
template <class Wnd> void BM_KaraokeViewRemap(benchmark::State& state, int kind)
{
    Bench& b = TheBench();
    FillDetectorCurves(*b.ws);
    Wnd& view = b.Open<Wnd>(kind);
    const bool all = state.range(1) != 0;
    for (int i = 0; i < view.ButtonCount(); ++i)
        if (all && !view.ButtonDown(i))
            view.OnToolButton(0, i);
    PlotPane& p = view.m_Panes[0];
    const int change = static_cast<int>(state.range(0));
    int k = 0;
    view.RedrawAll();
    for (auto _ : state) {
        ++k;
        if (change == 0) {
            p.XZoom = 4.0;
            p.XOffset = 0.1 * (k % 7); // from 0 to 0.6 of the take, a tenth of the view apart
        } else if (change == 1) {
            p.XZoom = k % 2 ? 1.25 : 1.0;
            p.XOffset = 0.0;
        } else {
            p.YZoom = k % 2 ? 1.25 : 1.0;
        }
        view.RedrawAll();
    }
    p.XZoom = p.YZoom = 1.0;
    p.XOffset = 0.0;
    state.counters["pane_width"] = p.PlotRect.width();
    state.SetLabel(std::string(change == 0 ? "scroll" : change == 1 ? "zoom" : "y mapping") +
                   (all ? ", every button down" : ", buttons as opened") + "; goal 16 ms");
    b.h->pump();
}
void BM_KaraokeViewRemapOf(benchmark::State& state, void (*remap)(benchmark::State&, int), int kind)
{
    remap(state, kind);
}
BENCHMARK_CAPTURE(BM_KaraokeViewRemapOf, ScoopUps, &BM_KaraokeViewRemap<CKaraokeScoopUpsWnd>, 68)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRemapOf, FallDowns, &BM_KaraokeViewRemap<CKaraokeFallDownsWnd>, 69)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KaraokeViewRemapOf, PhoneticPitch, &BM_KaraokeViewRemap<CKaraokePhoneticPitchWnd>, 70)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

} // namespace
