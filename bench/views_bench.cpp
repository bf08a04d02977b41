// The sinusoidal-track window on a 10-minute analysed voice (a frame every 256 samples at 44.1 kHz,
// 60 harmonics per frame, stored as an analysis stores them: level, spectral shape and frequencies
// relative to the pitch), with a 1600 x 400 pane:
// - the full track pane (one frame fetch and denormalisation per column): target under 16 ms;
// - the step-15 picture: under 2 ms;
// - a selection change over 50 columns: under 1 ms;
// - the frame-spectrum pane with 25 resonances and an excitation resonance: under 4 ms;
// - the region player on the null device looping one frame for 10 s of sound: under 0.2 s of CPU.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "app/DrawingResources.h"
#include "gui/SharedDrawing.h"
#include "platform/NullSoundOut.h"
#include "platform/SoundOut.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "views/SinesWnd.h"

namespace {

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

struct BenchWindow {
    BenchWindow()
    {
        resources::RegisterBitmaps();
        for (int i = 0; i < 4; ++i)
            fonts[static_cast<std::size_t>(i)] = gui::SharedFont(i);
        track = AnalysedVoice(600.0);
        wnd = std::make_unique<CSinesWnd>(fonts.data(), levels.data(), kLevelColourCount, nullptr);
        wnd->Create(&h.host());
        wnd->SetDataObject(track.get());
        // The pane 1600 x 400 inside its axis bands and the window's bars.
        wnd->MoveWindow(
            platform::Rect{0, 0, 1600 + 35 + 12 + CChildWnd::kBorder, 400 + 15 + 13 + 17 + 12 + CChildWnd::kBorder},
            true);
        wnd->ShowWindow(true);
        h.pump();
        // The frame at 300 s gets a full EpR model: 25 resonances and an excitation resonance.
        wnd->m_CurrentTime = 300.0;
        wnd->m_pCurrentFrame = wnd->GetFrameAtTime(300.0);
        CSmsFrame* frame = wnd->m_pCurrentFrame;
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::Resonances0 | CSmsFrame::Excitation0;
        request.resonanceCount[0] = 25;
        request.excitationResonanceCount[0] = 1;
        frame->Allocate(request);
        SmsEpRRow& row = frame->GetEpRRow(0);
        row.excitationGain = -20.0f;
        row.excitationSlopeDepth = 30.0f;
        row.excitationSlope = -0.0005f;
        for (int j = 0; j < 25; ++j)
            row.resonances[static_cast<std::size_t>(j)]->Set(300.0 + 700.0 * j, -10.0 - j, 150.0 + 10 * j);
        row.excitationResonances[0]->Set(200.0, -5.0, 120.0);
    }
    int PaneWidth() const { return wnd->m_Panes[0].PlotRect.width(); }

    platform::testing::Harness h;
    std::array<platform::Font, 4> fonts;
    std::array<platform::Colour, kLevelColourCount> levels = BuildLevelColours();
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CSinesWnd> wnd;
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

void BM_TrackPaneFullRedraw(benchmark::State& state)
{
    BenchWindow& b = Window();
    b.wnd->SetDrawMode(CChildWnd::kDrawFull);
    for (auto _ : state)
        DrawTrackPane(b);
    b.h.pump();
    state.SetLabel(std::to_string(b.PaneWidth()) + " x " + std::to_string(b.wnd->m_Panes[0].PlotRect.height()) + ", " +
                   std::to_string(b.track->GetTotalFrameCount()) + " frames");
}
BENCHMARK(BM_TrackPaneFullRedraw)->Unit(benchmark::kMillisecond);

void BM_TrackPaneStep15(benchmark::State& state)
{
    BenchWindow& b = Window();
    b.wnd->OnToolButton(0, CSinesWnd::kCoarseItem);
    b.wnd->SetDrawMode(CChildWnd::kDrawFull);
    for (auto _ : state)
        DrawTrackPane(b);
    b.wnd->OnToolButton(0, CSinesWnd::kCoarseItem);
    b.h.pump();
}
BENCHMARK(BM_TrackPaneStep15)->Unit(benchmark::kMillisecond);

void BM_SelectionChange50Columns(benchmark::State& state)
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
BENCHMARK(BM_SelectionChange50Columns)->Unit(benchmark::kMicrosecond);

void BM_FrameSpectrumPane(benchmark::State& state)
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
BENCHMARK(BM_FrameSpectrumPane)->Unit(benchmark::kMillisecond);

// 10 s of the looped frame; the CPU time of the process is the player's (the main thread waits).
void BM_RegionPlayerTenSeconds(benchmark::State& state)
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
BENCHMARK(BM_RegionPlayerTenSeconds)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
