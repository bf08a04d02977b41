// Region editing on a 10-minute analysed voice (500 regions of 1.2 s, a frame every 6 ms: 100 000
// frames of 40 partials): a region move, copy and boundary
// move through the workspace manager, repeated on the linked copy of the output track; the
// selection commands 427 and 6014 over 60 s; the average sine spectral shape of a 2000-frame
// region. Targets: the manager edits under 5 ms, 427 and 6014 under 20 ms, 6019 under 5 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FakeViewManager.h"
#include "ThreePaneWnd.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "support/SmallTrack.h"

namespace {

// Times region edits on synthetic tracks through two long-lived fixtures: a workspace manager
// holding two equal, linked tracks, and a three-pane window showing one track. Each fixture is
// built on first use and shared by the benchmarks that follow, so a benchmark has to leave it fit
// for the next one. The manager benchmarks undo their edit within each iteration, while the window
// benchmarks put in a fresh track before or after their run.
constexpr double kPeriod = 0.006;
constexpr int kRegions = 500;
constexpr double kRegionSeconds = 1.2; // 200 frames

std::unique_ptr<CSmsTrack> TenMinuteTrack(int sines)
{
    return testsupport::MakeSmallTrack(std::vector<double>(kRegions, kRegionSeconds), kPeriod, sines);
}

struct ManagerBench {
    ManagerBench()
    {
        manager.CreateWorkspace(kSoundAnalysisWorkspace, &index, nullptr);
        manager.CurrentIndex = index;
        CWorkspace* ws = manager.GetWorkspace(index);
        ws->SmsFile = std::make_unique<CSmsFile>();
        // Both generics get a track of the same layout, so a region index used on the output track
        // exists on the linked one too.
        for (int g = 0; g < 2; ++g)
            ws->SmsFile->AddNewGeneric(-1)->AppendTrack(TenMinuteTrack(40));
        ws->OutputTrack = TrackReference::Of(0, 0);
        ws->LinkedTrack = TrackReference::Of(1, 0);
        // Not owned: the workspace's file holds the track, so this pointer lasts only as long as
        // that file.
        output = ws->SmsFile->GetTrack(0, 0);
    }
    CWorkspaceManager manager;
    int index = -1;
    CSmsTrack* output = nullptr;
};

ManagerBench& Manager()
{
    // Never deleted, so no destructor runs at exit, and the slow building happens once, before any
    // timed loop.
    static ManagerBench* bench = new ManagerBench;
    return *bench;
}

void BM_ManagerMoveRegion(benchmark::State& state)
{
    ManagerBench& b = Manager();
    for (auto _ : state) {
        b.manager.MoveRegion(b.output, 10, 400);
        b.manager.MoveRegion(b.output, 400, 10);
    }
    state.SetLabel("two moves per iteration");
}
BENCHMARK(BM_ManagerMoveRegion)->Unit(benchmark::kMillisecond);

void BM_ManagerCopyRegion(benchmark::State& state)
{
    ManagerBench& b = Manager();
    for (auto _ : state) {
        b.manager.CopyRegion(b.output, 10, 250);
        state.PauseTiming();
        // Takes the copy out again untimed; otherwise the track would grow by a region per
        // iteration.
        b.manager.DeleteRegion(b.output, 250, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ManagerCopyRegion)->Unit(benchmark::kMillisecond);

void BM_ManagerMoveRegionBoundary(benchmark::State& state)
{
    ManagerBench& b = Manager();
    // Region 251 starts where region 250 ends, nominally 251 * 1.2 = 301.2 s. Reading it once lets
    // every return move aim at the same value, without rounding adding up.
    const double edge = b.output->GetRegionStart(251);
    for (auto _ : state) {
        b.manager.MoveRegionBoundary(b.output, 250, 1, edge + 0.3);
        b.manager.MoveRegionBoundary(b.output, 250, 1, edge);
    }
    state.SetLabel("two boundary moves of 50 frames per iteration");
}
BENCHMARK(BM_ManagerMoveRegionBoundary)->Unit(benchmark::kMillisecond);

struct WindowBench {
    WindowBench()
    {
        resources::RegisterBitmaps();
        wnd = std::make_unique<CThreePaneWnd>();
        wnd->Create(&h.host());
        wnd->MoveWindow(platform::Rect{0, 0, 805, 305}, true);
        Reset();
    }
    void Reset()
    {
        track = TenMinuteTrack(40);
        wnd->SetDataObject(track.get());
    }
    // 60 s from 5 min 0.3 s on.
    void Select()
    {
        // Region 250 starts at 300.0 s and region 300 at 360.0 s, so both selection ends fall 0.3
        // s, or 50 frames, inside a region.
        wnd->m_SelectionPresent = 1;
        wnd->m_SelXStart = 300.3;
        wnd->m_SelXEnd = 360.3;
    }
    platform::testing::Harness h;
    FakeViewManager manager;
    std::unique_ptr<CSmsTrack> track;
    std::unique_ptr<CThreePaneWnd> wnd;
};

WindowBench& Window()
{
    // Has to precede the fixture, as Qt reads the variable at application start; the final 0 keeps
    // a platform already set by the caller.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static WindowBench* bench = new WindowBench;
    return *bench;
}

void BM_SelectionToRegion60s(benchmark::State& state)
{
    WindowBench& b = Window();
    for (auto _ : state) {
        state.PauseTiming();
        b.Reset();
        b.Select();
        state.ResumeTiming();
        b.wnd->OnSelectionToRegion();
    }
    state.SetLabel("goal 20 ms");
}
// The count is fixed because the untimed rebuilding of the track dominates each iteration.
BENCHMARK(BM_SelectionToRegion60s)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReverseSelection60s(benchmark::State& state)
{
    WindowBench& b = Window();
    b.Reset();
    for (auto _ : state) {
        // Only the selection is renewed; each pass works on the track the previous one left.
        b.Select();
        b.wnd->OnReverseSelection();
    }
}
BENCHMARK(BM_ReverseSelection60s)->Unit(benchmark::kMillisecond);

void BM_AverageSineShape2000Frames(benchmark::State& state)
{
    WindowBench& b = Window();
    auto track = testsupport::MakeSmallTrack({2000 * kPeriod}, kPeriod, 40);
    CSmsRegion* region = track->GetRegion(0);
    for (int j = 0; j < region->GetFrameCount(); ++j) {
        CSmsFrame* frame = region->GetFrame(j);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SpectralShape;
        frame->Allocate(request);
        frame->BuildSpectralShape(frame->GetSpectralShape(), track->GetNyquistFrequency());
    }
    b.wnd->SetDataObject(track.get());
    b.wnd->m_CommandRegion = 0;
    for (auto _ : state)
        b.wnd->OnCalculateSineShape();
    // A hash of the shape's points, so that two builds can be compared.
    std::uint64_t hash = 1469598103934665603ull;
    const CEnvelope* shape = region->GetEnvelope(0);
    for (int i = 0; i < shape->GetPointCount(); ++i) {
        double x;
        float y;
        shape->GetPoint(i, &x, &y);
        // Packing both values into one array keeps struct padding out of the hash.
        unsigned char bytes[sizeof x + sizeof y];
        std::memcpy(bytes, &x, sizeof x);
        std::memcpy(bytes + sizeof x, &y, sizeof y);
        for (unsigned char c : bytes)
            hash = (hash ^ c) * 1099511628211ull;
    }
    char label[64];
    std::snprintf(label, sizeof label, "goal 5 ms; shape hash %016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(label);
    // The local track dies on return, so the window must be given another one first.
    b.Reset();
}
BENCHMARK(BM_AverageSineShape2000Frames)->Unit(benchmark::kMillisecond);

} // namespace
