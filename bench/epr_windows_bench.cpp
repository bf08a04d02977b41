// The timbre windows: a full redraw of the Timbre Frame window at 1200 x 400 with 2 x 25 resonances,
// 220 peaks and the spectral shape (target under 16 ms); a redraw of the timbre-model view with 300
// frames (under 5 ms); and the hand-over of a replacement frame to the frame player on the real-time
// null device, from the window's exchange until the player has synthesised a pass with it (within one
// frame period, 256 / 44100 s = 5.8 ms, plus that pass).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "FakeViewManager.h"
#include "core/Envelope.h"
#include "epr/windows/ResonanceFrequencyWnd.h"
#include "epr/windows/TimbreFrameWnd.h"
#include "epr/windows/TimbreModelWnd.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "singerdb/TimbreFrame.h"
#include "singerdb/TimbreModel.h"
#include "smsmodel/Resonance.h"
#include "support/NullDevices.h"
#include "support/SmallTrack.h"
#include "synthesis/PlaySmsFrameThread.h"

namespace {

// 220 harmonics of 100 Hz, a shape of 200 points, 25 resonances and an excitation in both rows.
std::unique_ptr<CSmsFrame> MakeFrame()
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->AllocatePitch(0);
    frame->SetStoredPitch(100.0f);
    frame->AllocateSines(220, CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies, 1);
    for (int k = 0; k < 220; ++k) {
        frame->GetFrequencies()[k] = 100.0f * (k + 1);
        frame->GetMagnitudes()[k] = -20.0f - 0.3f * k;
    }
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SpectralShape | CSmsFrame::Level;
    frame->Allocate(request);
    frame->SetLevel(-10.0f);
    CEnvelope* shape = frame->GetSpectralShape();
    shape->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -400.0f, 400.0f,
                     0.0f, 1, 0, 0);
    for (int k = 0; k < 200; ++k)
        shape->AddPoint(k / 199.0, static_cast<float>(-30.0 - 0.3 * k + 5.0 * std::sin(0.2 * k)));
    for (char row : {char(0), char(1)}) {
        frame->AllocateResonances(row, 25, 1);
        for (int j = 0; j < 25; ++j)
            frame->GetEpRRow(row).resonances[static_cast<std::size_t>(j)]->Set(400.0 + 800.0 * j, -6.0 - j, 150.0);
        frame->AllocateExcitationResonances(row, 0, 1);
        frame->GetEpRRow(row).excitationGain = -30.0f;
        frame->GetEpRRow(row).excitationSlopeDepth = 10.0f;
        frame->GetEpRRow(row).excitationSlope = -0.0001f;
    }
    return frame;
}

struct Bench {
    Bench()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        resources::RegisterBitmaps();
        h = std::make_unique<platform::testing::Harness>();
        manager = std::make_unique<FakeViewManager>();
        frame = MakeFrame();
        wnd = std::make_unique<CTimbreFrameWnd>(nullptr, nullptr);
        wnd->Create(&h->host());
        wnd->MoveWindow(platform::Rect{0, 0, 1200 + CChildWnd::kBorder, 400 + CChildWnd::kBorder}, true);
        wnd->ShowWindow(true);
        wnd->OpenFrame(*frame, 22050.0f, "bench");
        model = std::make_unique<CTimbreModel>();
        for (int k = 0; k < 300; ++k) {
            auto f = std::make_unique<CSmsFrame>();
            f->AllocatePitch(0);
            f->SetStoredPitch(static_cast<float>(100.0 + 3.0 * k));
            model->AddFrame(std::make_unique<CTimbreFrame>(std::move(f)), "pitch");
        }
        rows = std::make_unique<CTimbreModelWnd>();
        rows->Create(&h->host());
        rows->MoveWindow(platform::Rect{0, 0, 1200, 104}, true);
        rows->ShowWindow(true);
        rows->model = model.get();
        h->pump();
    }
    std::unique_ptr<platform::testing::Harness> h;
    std::unique_ptr<FakeViewManager> manager;
    std::unique_ptr<CSmsFrame> frame;
    std::unique_ptr<CTimbreFrameWnd> wnd;
    std::unique_ptr<CTimbreModel> model;
    std::unique_ptr<CTimbreModelWnd> rows;
};

Bench& TheBench()
{
    static Bench* bench = new Bench(); // kept to the end of the run
    return *bench;
}

void BM_TimbreFrameWindowRedraw1200x400(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state)
        b.wnd->RedrawAll();
    b.h->pump();
}
BENCHMARK(BM_TimbreFrameWindowRedraw1200x400)->Unit(benchmark::kMillisecond);

void BM_TimbreModelViewRedraw300Frames(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state)
        b.rows->RedrawAll();
    b.h->pump();
}
BENCHMARK(BM_TimbreModelViewRedraw300Frames)->Unit(benchmark::kMillisecond);

void BM_ReplacementHandOverOnRealTimeNullDevice(benchmark::State& state)
{
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::RealTime};
    const std::unique_ptr<CSmsFrame> frame = MakeFrame();
    CPlaySmsFrameThread player;
    platform::DoneLatch done;
    std::atomic<int> playing{0};
    const unsigned char outputMode = 1;
    player.link = PlaybackLink{&done, &playing, &outputMode, nullptr};
    player.nyquist = 22050.0f;
    player.currentFrame = std::make_unique<CSmsFrame>();
    frame->CopyTo(player.currentFrame.get(), CSmsFrame::kComponentBits, 1);
    player.Start();
    while (player.GetPasses() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto _ : state) {
        auto copy = std::make_unique<CSmsFrame>();
        frame->CopyTo(copy.get(), CSmsFrame::kComponentBits, 1);
        const int passes = player.GetPasses();
        player.ReplaceFrame(std::move(copy), false);
        // The pass under way may predate the exchange: the next completed pass took it.
        while (player.GetPasses() < passes + 2)
            std::this_thread::yield();
    }
    player.StopAndJoin();
    state.SetLabel("one frame period is 5.8 ms");
}
BENCHMARK(BM_ReplacementHandOverOnRealTimeNullDevice)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// The resonance frequency editor over a 10-minute track (100 k frames of 25 resonances, 6 ms apart)
// at 1200 x 400: a full redraw of every visible frame, and one Ctrl-drag step across 50 frames with
// its redraw (targets under 16 ms each); and a Timbre Frame window redraw while a resonance is dragged.
struct EditorBench {
    EditorBench()
    {
        Bench& b = TheBench();
        track = testsupport::MakeSmallTrack({600.0}, 0.006);
        CSmsRegion* region = track->GetRegion(0);
        for (int k = 0; k < region->GetFrameCount(); ++k) {
            CSmsFrame* f = region->GetFrame(k);
            f->AllocateResonances(0, 25, 1);
            for (int j = 0; j < 25; ++j)
                f->GetEpRRow(0).resonances[static_cast<std::size_t>(j)]->Set(
                    400.0 + 800.0 * j + 50.0 * std::sin(0.01 * k + j), -6.0 - j, 150.0);
        }
        wnd = std::make_unique<CResonanceFrequencyWnd>(nullptr, nullptr);
        wnd->SetDataObject(track.get());
        wnd->Create(&b.h->host());
        wnd->MoveWindow(platform::Rect{0, 0, 1200 + CChildWnd::kBorder, 400 + CChildWnd::kBorder}, true);
        wnd->ShowWindow(true);
        b.h->pump();
    }
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CResonanceFrequencyWnd> wnd;
};

EditorBench& TheEditorBench()
{
    static EditorBench* bench = new EditorBench();
    return *bench;
}

void BM_ResonanceFrequencyEditorRedraw100kFrames(benchmark::State& state)
{
    EditorBench& e = TheEditorBench();
    for (auto _ : state)
        e.wnd->RedrawAll();
    state.SetLabel(std::to_string(e.track->GetRegion(0)->GetFrameCount()) + " frames");
}
BENCHMARK(BM_ResonanceFrequencyEditorRedraw100kFrames)->Unit(benchmark::kMillisecond);

void BM_ResonanceCtrlDragStepOf50FramesWithRedraw(benchmark::State& state)
{
    EditorBench& e = TheEditorBench();
    // Zoomed so that 50 frames lie under 25 pixels.
    PlotPane& p = const_cast<PlotPane&>(*e.wnd->GetPane(0));
    p.XZoom = e.track->GetDuration() / (0.006 * 50 / 25 * p.PlotRect.width());
    p.XOffset = 0.5;
    int x = p.PlotRect.left + 100;
    for (auto _ : state) {
        e.wnd->Model().WriteSpan(e.wnd->PaneView(), x, x + 25, 3, -1, 3000.0);
        e.wnd->RedrawAll();
        x = x == p.PlotRect.left + 100 ? p.PlotRect.left + 125 : p.PlotRect.left + 100;
    }
    p.XZoom = 1.0;
    p.XOffset = 0.0;
}
BENCHMARK(BM_ResonanceCtrlDragStepOf50FramesWithRedraw)->Unit(benchmark::kMillisecond);

void BM_TimbreFrameRedrawDuringAResonanceDrag(benchmark::State& state)
{
    Bench& b = TheBench();
    b.wnd->EditMode = 1;
    b.wnd->SelectedResonance = 3;
    const platform::Rect r = b.wnd->GetPane(0)->PlotRect;
    int y = r.top + 100;
    b.wnd->OnLButtonDown(platform::kModAlt, r.left + 300, y);
    for (auto _ : state) {
        y = y == r.top + 100 ? r.top + 110 : r.top + 100;
        b.wnd->OnMouseMove(platform::kModAlt, r.left + 300, y);
        b.wnd->RedrawAll();
    }
    b.wnd->OnLButtonUp(platform::kModAlt, r.left + 300, y);
}
BENCHMARK(BM_TimbreFrameRedrawDuringAResonanceDrag)->Unit(benchmark::kMillisecond);

} // namespace
