// The karaoke features window's offscreen redraw with ten slots on a 3-minute take at 1920 pixels
// (target under 16 ms), and the karaoke FFT window's recompute of both recordings at window 65535
// and zero padding 2, an FFT of 131072 points each (target under 20 ms).
#include <benchmark/benchmark.h>

#include <memory>

#include "KaraokeBenchWorkspace.h"
#include "karaoke/windows/KaraokeFeaturesWnd.h"
#include "karaoke/windows/KaraokeFftWnd.h"

namespace {

using Bench = karaoke_bench::Workspace;

void BM_KaraokeFeaturesPaintTenSlots(benchmark::State& state)
{
    Bench b;
    auto window = std::make_unique<CKaraokeFeaturesWnd>();
    window->m_pWorkspace = b.ws;
    window->Create(&b.frame->Frame().workArea());
    window->MoveWindow(platform::Rect{0, 0, 1920 + 60, 600}, true);
    window->ShowWindow(true);
    b.h->pump();
    const int features[10] = {66, 67, 2, 88, 0, 1, 89, 90, 91, 92};
    for (int i = 0; i < 10; ++i)
        window->Slots.SlotFeatures[static_cast<std::size_t>(i)] = features[i];
    window->SyncFeatureLists();
    b.h->pump();
    for (auto _ : state) {
        window->RedrawPanes(CChildWnd::kDrawFull);
        benchmark::DoNotOptimize(window->Surface());
    }
    state.counters["columns"] = window->m_Panes[0].PlotRect.width();
}
BENCHMARK(BM_KaraokeFeaturesPaintTenSlots)->Unit(benchmark::kMillisecond);

void BM_KaraokeFftRecomputeBothSides(benchmark::State& state)
{
    Bench b;
    CKaraokeFftWnd window;
    window.m_pWorkspace = b.ws;
    window.SetSounds(b.ws->KaraokeReferenceSound.get(), b.ws->KaraokeUserSound.get());
    window.Settings.windowSize = 65535;
    window.Settings.zeroPadding = 2.0f;
    window.Recompute();
    double position = 0.3;
    for (auto _ : state) {
        // A new position each time, so both spectra are computed again.
        position = position > 0.7 ? 0.3 : position + 0.001;
        window.Settings.position = position;
        window.Recompute();
        benchmark::DoNotOptimize(window.Side(0).Spectrum().power.data());
    }
    state.counters["fft"] = 2 * window.Side(0).Spectrum().binCount;
}
BENCHMARK(BM_KaraokeFftRecomputeBothSides)->Unit(benchmark::kMillisecond);

} // namespace
