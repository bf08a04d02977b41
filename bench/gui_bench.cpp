// Redrawing a plot window: the whole three-pane test window at 1600 x 400 pixels, and the one
// pane a playback thread redraws per cursor update, over 1 and 10 minutes of 44.1 kHz sound
// with a track of one frame per 10 ms (60 000 frames for 10 minutes). Once the data caches
// exist a redraw costs the pixels, not the data length: both lengths should take the same time.
// Target: a full-window redraw under 16 ms (one frame at 60 Hz).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeViewManager.h"
#include "ThreePaneWnd.h"
#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "gui/AxisTicks.h"
#include "gui/ChildWndPlaybackView.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/Harness.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "singerdb/ArticulationFrameBuilder.h"
#include "singerdb/ModelSpace.h"
#include "singerdb/PhonemeModel.h"
#include "singerdb/SingerTemplate.h"
#include "singerdb/windows/ArticulationModelsWnd.h"
#include "singerdb/windows/ArticulationWnd.h"
#include "singerdb/windows/ModelSpaceWnd.h"
#include "singerdb/windows/TimbreDescriptorWnd.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/ExpressionTrack.h"
#include "support/SmallTrack.h"
#include "support/TemplateTrack.h"
#include "support/UnitDictionary.h"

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

// The singer-template windows at 1200 x 400 over a workspace with a phoneme model of three voiced
// units whose template frames carry ten resonances: the articulation view during a "Position" drag
// (target under 16 ms), the model-space view's overlay redraw (draw mode 2, under 1 ms) and its full
// redraw with 256 cells and a 1000-point path (under 16 ms), the articulation frame built on a cache
// miss (under 1 ms), a 1 s articulation rendered to a WAVE file (over 20 x real time), the
// articulation-models window 1000 pixels wide (under 100 ms) and the timbre-descriptor window with ten
// descriptors over a 10-minute track (under 16 ms). Every benchmark checks that its window painted.
namespace {

struct TemplateBench {
    TemplateBench()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        resources::RegisterBitmaps();
        gui::SetViewManager(&manager);
        int index = -1;
        manager.CreateWorkspace(kSingerTemplateWorkspace, &index, nullptr);
        manager.CurrentIndex = index;
        ws = manager.GetCurrentWorkspace();
        auto dictionary = std::make_unique<CPhoneticDictionary>();
        std::vector<testsupport::UnitSpec> units = {{"x"}, {"a"}, {"o"}};
        for (int u = 3; u < 64; ++u)
            units.push_back({"u" + std::to_string(u)});
        testsupport::AddUnits(*dictionary, units);
        ws->SetDictionary(std::move(dictionary));
        const std::vector<float> keys = {100.0f, 200.0f, 400.0f, 800.0f};
        std::unique_ptr<CSmsTrack> templates =
            testsupport::MakeTemplateTrack({{0, CSmsRegion::kVoicedSteadyState, keys, 500.0f, 1500.0f},
                                            {1, CSmsRegion::kVoicedSteadyState, keys, 800.0f, 1200.0f},
                                            {2, CSmsRegion::kVoicedSteadyState, keys, 450.0f, 800.0f}});
        for (int r = 0; r < templates->GetRegionCount(); ++r)
            for (int k = 0; k < templates->GetRegion(r)->GetFrameCount(); ++k) {
                CSmsFrame* f = templates->GetRegion(r)->GetFrame(k);
                f->AllocateResonances(0, 10, 1);
                for (int j = 0; j < 10; ++j)
                    f->GetEpRRow(0).resonances[static_cast<std::size_t>(j)]->Set(300.0 + 1000.0 * j + 20.0 * r,
                                                                                 -10.0 - 2.0 * j, 100.0 + 10.0 * j);
            }
        auto* model = new CPhonemeModel(templates.release(), 1);
        model->SetDictionary(ws->Dictionary, 0);
        ws->SingerTemplate->SetPhonemeModel(model, /*owned=*/1);
        ws->ArticulationSelection = ArticulationDescriptor{1, 2, 220.0f, 330.0f, 1.0};
        track = testsupport::MakeSmallTrack({1.0}, 256.0 / 44100.0);
        track->SetNyquistFrequency(22050.0f);
    }
    // A window whose pane is width x height pixels.
    template <class W> std::unique_ptr<W> Open(int width, int height)
    {
        auto w = std::make_unique<W>(manager.Fonts.data(), nullptr);
        w->SetDataObject(track.get());
        w->Create(&h.host());
        w->MoveWindow(platform::Rect{0, 0, width, height}, true);
        w->ShowWindow(true);
        h.pump();
        const platform::Rect pane = w->GetPane(0)->PlotRect;
        w->MoveWindow(platform::Rect{0, 0, 2 * width - pane.width(), 2 * height - pane.height()}, true);
        h.pump();
        return w;
    }

    // A frame builder over the workspace's template, selection and articulation envelopes.
    CArticulationFrameBuilder Builder() const
    {
        CArticulationFrameBuilder builder;
        builder.singerTemplate = ws->SingerTemplate.get();
        builder.selection = &ws->ArticulationSelection;
        for (std::size_t i = 0; i < builder.envelopes.size(); ++i)
            builder.envelopes[i] = ws->ArticulationEnvelopes[i].get();
        return builder;
    }

    platform::testing::Harness h;
    CWorkspaceManager manager;
    CWorkspace* ws = nullptr;
    std::unique_ptr<CSmsTrack> track;
};

TemplateBench& Template()
{
    static TemplateBench* b = new TemplateBench; // kept to the end of the run
    gui::SetViewManager(&b->manager);
    return *b;
}

// Pixels of a colour in the window's pane 0 as the surface holds them now.
int PanePixels(CChildWnd& wnd, platform::Colour colour)
{
    const platform::Image image = wnd.Surface()->grab();
    const platform::Rect r = wnd.GetPane(0)->PlotRect;
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

void BM_ArticulationViewPositionDrag1200x400(benchmark::State& state)
{
    TemplateBench& b = Template();
    auto wnd = b.Open<CArticulationWnd>(1200, 400);
    int step = 0;
    for (auto _ : state) {
        // One slider step as the user drags: the slider's position, the view's reaction and its redraw.
        step = (step + 37) % 101; // positions apart, so that every step builds a new frame
        wnd->PositionSlider()->Slider().setPosition(step);
        wnd->SetPosition(wnd->PositionSlider()->GetValue());
        b.h.pump();
    }
    const int stems = PanePixels(*wnd, platform::Colour::rgb(0, 255, 0));
    if (!wnd->CurrentFrame || stems == 0)
        state.SkipWithError("the articulation view painted no spectrum");
    state.SetLabel(std::to_string(wnd->Builder().GetBuildCount()) + " frames built, " + std::to_string(stems) +
                   " stem pixels, " + std::to_string(wnd->GetPane(0)->PlotRect.width()) + " x " +
                   std::to_string(wnd->GetPane(0)->PlotRect.height()) + " pane");
}
BENCHMARK(BM_ArticulationViewPositionDrag1200x400)->Unit(benchmark::kMillisecond);

struct ModelSpaceBench {
    explicit ModelSpaceBench(TemplateBench& b)
    {
        CModelSpace& space = b.ws->SingerTemplate->GetModelSpace();
        // 64 vertices on a grid and 256 cells between them; a 1000-point spiral path.
        for (int v = 0; v < 64; ++v) {
            *space.GetVertexPlaced(v) = 1;
            *space.GetVertexPosition(v) = ModelSpacePoint{0.05 + 0.9 * (v % 8) / 7.0, 0.05 + 0.9 * (v / 8) / 7.0};
        }
        for (int c = 0; c < CModelSpace::kMaxTriangles; ++c) {
            const int v = (c / 2) % 49 / 7 * 8 + (c / 2) % 7;
            ModelSpaceTriangle& t = *space.GetTriangle(c);
            t.vertex[0] = v;
            t.vertex[1] = c % 2 ? v + 9 : v + 1;
            t.vertex[2] = c % 2 ? v + 8 : v + 9;
        }
        space.SetTriangleCount(CModelSpace::kMaxTriangles);
        for (int c = 0; c < CModelSpace::kMaxTriangles; ++c)
            space.ComputeTriangleNormals(c);
        b.ws->ModelSpacePoints.clear();
        for (int k = 0; k < 1000; ++k) {
            const double a = 0.03 * k, r = 0.45 * k / 1000.0;
            b.ws->ModelSpacePoints.push_back(ModelSpacePoint{0.5 + r * std::cos(a), 0.5 + r * std::sin(a)});
        }
        wnd = b.Open<CModelSpaceWnd>(1200, 400);
    }
    std::unique_ptr<CModelSpaceWnd> wnd;
};

ModelSpaceBench& ModelSpace()
{
    static ModelSpaceBench* m = new ModelSpaceBench(Template());
    return *m;
}

void BM_ModelSpaceFullRedraw256Cells1000PointPath(benchmark::State& state)
{
    TemplateBench& b = Template();
    ModelSpaceBench& m = ModelSpace();
    const int before = m.wnd->FullPictureCount();
    for (auto _ : state)
        m.wnd->RedrawAll();
    const int pictures = m.wnd->FullPictureCount() - before;
    const int cells = PanePixels(*m.wnd, m.wnd->DrawingColour(14));
    if (pictures < static_cast<int>(state.iterations()) || cells == 0)
        state.SkipWithError("the model-space view drew no full picture");
    b.h.pump();
    state.SetLabel(std::to_string(pictures) + " full pictures, " + std::to_string(cells) + " cell pixels");
}
BENCHMARK(BM_ModelSpaceFullRedraw256Cells1000PointPath)->Unit(benchmark::kMillisecond);

// What a model-space player's point update costs the view: pane 0 in draw mode 2 over the kept image.
void BM_ModelSpaceOverlayRedraw(benchmark::State& state)
{
    TemplateBench& b = Template();
    ModelSpaceBench& m = ModelSpace();
    m.wnd->RedrawAll();
    const int before = m.wnd->FullPictureCount();
    int painted = 0;
    for (auto _ : state) {
        platform::ClientPainter dc(*m.wnd->Surface());
        m.wnd->SetDrawMode(CChildWnd::kDrawPlayPosition);
        m.wnd->DrawPane(&dc, &m.wnd->m_Panes[0], false);
        m.wnd->SetDrawMode(CChildWnd::kDrawFull);
        ++painted;
    }
    const int cells = PanePixels(*m.wnd, m.wnd->DrawingColour(14));
    if (m.wnd->FullPictureCount() != before || cells == 0 || painted == 0)
        state.SkipWithError("the overlay redraw drew the full picture or nothing");
    b.h.pump();
    state.SetLabel(std::to_string(cells) + " cell pixels copied");
}
BENCHMARK(BM_ModelSpaceOverlayRedraw)->Unit(benchmark::kMicrosecond);

void BM_ArticulationBuildFrameCacheMiss(benchmark::State& state)
{
    CArticulationFrameBuilder builder = Template().Builder();
    std::unique_ptr<CSmsFrame> frame;
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 100;
        if (builder.BuildFrame(0.3 + 0.004 * step, &frame) != 1) {
            state.SkipWithError("no articulation frame was built");
            break;
        }
    }
    if (frame)
        state.SetLabel(std::to_string(frame->GetSineCount()) + " sinusoids");
}
BENCHMARK(BM_ArticulationBuildFrameCacheMiss)->Unit(benchmark::kMicrosecond);

void BM_ArticulationRenderOneSecond(benchmark::State& state)
{
    CArticulationFrameBuilder builder = Template().Builder();
    const std::string path = (std::filesystem::temp_directory_path() / "lumeros_bench_articulation.wav").string();
    int frames = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        builder.Invalidate();
        if (builder.Render(path, 256.0 / 44100.0, 0, 1.0, &frames) != 0) {
            state.SkipWithError("the render wrote no file");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto bytes = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    std::filesystem::remove(path);
    if (frames != 174 || bytes < 44100)
        state.SkipWithError("the render synthesised no 1 s articulation");
    // Seconds of sound per second of processor time (and per second of wall time, on a shared machine).
    state.counters["x_real_time"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    if (seconds > 0.0)
        state.counters["x_real_time_wall"] = static_cast<double>(state.iterations()) / seconds;
    state.SetLabel(std::to_string(frames) + " frames, " + std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_ArticulationRenderOneSecond)->Unit(benchmark::kMillisecond);

void BM_ArticulationModelsRedraw1000px(benchmark::State& state)
{
    TemplateBench& b = Template();
    auto wnd = b.Open<CArticulationModelsWnd>(1000, 400);
    const int before = wnd->FramesBuilt();
    for (auto _ : state)
        wnd->RedrawAll();
    const int perRedraw = (wnd->FramesBuilt() - before) / std::max<int>(1, static_cast<int>(state.iterations()));
    const int black = PanePixels(*wnd, platform::Colour::rgb(0, 0, 0));
    const platform::Rect r = wnd->GetPane(0)->PlotRect;
    if (perRedraw != r.width() || black >= r.width() * r.height())
        state.SkipWithError("the articulation-models window painted no resonance");
    b.h.pump();
    state.SetLabel(std::to_string(perRedraw) + " articulation frames per redraw, " + std::to_string(r.width()) +
                   "-pixel pane");
}
BENCHMARK(BM_ArticulationModelsRedraw1000px)->Unit(benchmark::kMillisecond);

void BM_TimbreDescriptorsTenOverTenMinutes(benchmark::State& state)
{
    TemplateBench& b = Template();
    // 60 000 frames 10 ms apart, every descriptor a slow wave of its own.
    const std::unique_ptr<CSmsTrack> track =
        testsupport::MakeExpressionTrack(60000, 0.01, [](int k, testsupport::ExpressionFrame* f) {
            for (int d = 0; d < 19; ++d)
                f->block[d] = static_cast<float>(std::sin(0.001 * k * (d + 1)));
        });
    CTimbreDescriptorWnd wnd(b.manager.Fonts.data(), nullptr);
    wnd.SetViewKind(CChildWnd::kNoViewKind);
    wnd.SetDataObject(track.get());
    wnd.Create(&b.h.host());
    wnd.MoveWindow(platform::Rect{0, 0, 1200 + CChildWnd::kBorder, 400 + CChildWnd::kBorder}, true);
    wnd.ShowWindow(true);
    for (int slot = 0; slot < CTimbreDescriptorWnd::kSlots; ++slot)
        wnd.ChooseDescriptor(slot, slot + 1);
    wnd.onCommand(CTimbreDescriptorWnd::kNormalizeAllCommand);
    b.h.pump();
    for (auto _ : state)
        wnd.RedrawAll();
    int curves = 0;
    for (int slot = 0; slot < CTimbreDescriptorWnd::kSlots; ++slot)
        curves += PanePixels(wnd, wnd.DrawingColour(CTimbreDescriptorWnd::SlotColourIndex(slot))) > 0 ? 1 : 0;
    if (curves < CTimbreDescriptorWnd::kSlots)
        state.SkipWithError("the timbre-descriptor window painted fewer than ten curves");
    b.h.pump();
    state.SetLabel(std::to_string(curves) + " curves over " + std::to_string(track->GetRegion(0)->GetFrameCount()) +
                   " frames");
}
BENCHMARK(BM_TimbreDescriptorsTenOverTenMinutes)->Unit(benchmark::kMillisecond);

} // namespace
