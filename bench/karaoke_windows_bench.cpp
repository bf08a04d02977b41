// The karaoke pitch window: an offscreen paint at 1920 x 600 pixels of a 3-minute analysed take with
// 300 notes, overlays off (target under 16 ms) and with the match and rule scores recomputed for the
// visible notes (under 50 ms at the default zoom); and the redraw of a selection drag in draw mode 1
// (under 2 ms); an offscreen redraw of each expression view and of the energy window at 1920 pixels
// with every element drawn (under 16 ms each).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/WorkspaceManager.h"
#include "core/CoreChunks.h"
#include "gui/MainFrame.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokePitchEdits.h"
#include "karaoke/windows/KaraokeEnergyWnd.h"
#include "karaoke/windows/KaraokeFallDownsWnd.h"
#include "karaoke/windows/KaraokePhoneticPitchWnd.h"
#include "karaoke/windows/KaraokePitchWnd.h"
#include "karaoke/windows/KaraokeScoopUpsWnd.h"
#include "karaoke/windows/KaraokeTimingWnd.h"
#include "karaoke/windows/KaraokeVibratosWnd.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsModelChunks.h"
#include "support/KaraokeTake.h"

namespace {

constexpr double T = 256.0 / 44100.0;
constexpr int kFrames = 31008; // 180 s
constexpr int kNotes = 300;

struct Bench {
    Bench()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        resources::RegisterBitmaps();
        h = std::make_unique<platform::testing::Harness>();
        manager = std::make_unique<CWorkspaceManager>();
        gui::SetViewManager(manager.get());
        RegisterCoreChunks();
        RegisterSmsModelChunks();
        frame = std::make_unique<CMainFrame>(manager.get());
        frame->OnCreate();
        frame->Frame().setGeometry(platform::Rect{0, 0, 2000, 700});
        frame->Frame().show();
        int index = -1;
        manager->CreateWorkspace(kKaraokeWorkspace, &index, frame.get());
        manager->WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
        ws = manager->GetWorkspace(index);
        std::vector<testsupport::TakeNote> notes;
        const int length = kFrames / kNotes;
        for (int i = 0; i < kNotes; ++i)
            notes.push_back({i * length + 4, (i + 1) * length - 4, static_cast<float>(100 * (i % 12) - 600)});
        auto file = std::make_unique<CSmsFile>();
        CSmsGeneric* generic = file->AddNewGeneric(-1);
        generic->SetLayoutCode(1);
        generic->AppendTrack(testsupport::MakeKaraokeTake(notes, kFrames, T));
        ws->KaraokeFiles[1] = std::move(file);
        for (int s : {1, 3}) {
            CExpressionScore& score = *ws->KaraokeScores[static_cast<std::size_t>(s)];
            score.SetNoteCount(kNotes);
            for (int i = 0; i < kNotes; ++i) {
                CExpressionNote& note = score.Note(i);
                note.begin = i * length * T;
                note.duration = length * T;
                note.pitch = static_cast<float>(440.0 * std::exp2((100 * (i % 12) - 600) / 1200.0));
                note.type = "note";
                if (s == 1)
                    for (int type :
                         {KaraokePitchEdits::kAttack, KaraokePitchEdits::kSustain, KaraokePitchEdits::kRelease}) {
                        auto region = std::make_unique<CExpressionRegion>(type, 1);
                        const double third = length * T / 3;
                        const int k = type == KaraokePitchEdits::kAttack    ? 0
                                      : type == KaraokePitchEdits::kSustain ? 1
                                                                            : 2;
                        region->begin = note.begin + k * third;
                        region->end = region->begin + third;
                        note.AddRegion(std::move(region));
                    }
            }
        }
        wnd = &Open<CKaraokePitchWnd>(64);
    }

    // A window of the kind at a 1920 x 600 pane.
    template <class Wnd> Wnd& Open(int kind)
    {
        auto window = std::make_unique<Wnd>();
        window->m_pWorkspace = ws;
        window->Create(&frame->Frame().workArea());
        window->MoveWindow(platform::Rect{0, 0, 1920 + 80, 600 + 120}, true);
        window->ShowWindow(true);
        Wnd& opened = *window;
        ws->Views[static_cast<std::size_t>(kind)] = std::move(window);
        h->pump();
        return opened;
    }

    std::unique_ptr<platform::testing::Harness> h;
    std::unique_ptr<CWorkspaceManager> manager;
    std::unique_ptr<CMainFrame> frame;
    CWorkspace* ws = nullptr;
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

template <class Wnd> void BM_KaraokeViewRedraw(benchmark::State& state, int kind)
{
    Bench& b = TheBench();
    FillDetectorCurves(*b.ws);
    Wnd& view = b.Open<Wnd>(kind);
    for (int i = 0; i < view.ButtonCount(); ++i)
        if (!view.ButtonDown(i))
            view.OnToolButton(0, i);
    for (auto _ : state)
        view.RedrawAll();
    state.counters["pane_width"] = view.m_Panes[0].PlotRect.width();
    b.h->pump();
}
void BM_KaraokeTimingRedraw(benchmark::State& state)
{
    BM_KaraokeViewRedraw<CKaraokeTimingWnd>(state, 67);
}
void BM_KaraokeScoopUpsRedraw(benchmark::State& state)
{
    BM_KaraokeViewRedraw<CKaraokeScoopUpsWnd>(state, 68);
}
void BM_KaraokeFallDownsRedraw(benchmark::State& state)
{
    BM_KaraokeViewRedraw<CKaraokeFallDownsWnd>(state, 69);
}
void BM_KaraokePhoneticPitchRedraw(benchmark::State& state)
{
    BM_KaraokeViewRedraw<CKaraokePhoneticPitchWnd>(state, 70);
}
void BM_KaraokeVibratosRedraw(benchmark::State& state)
{
    BM_KaraokeViewRedraw<CKaraokeVibratosWnd>(state, 71);
}
void BM_KaraokeEnergyRedraw(benchmark::State& state)
{
    BM_KaraokeViewRedraw<CKaraokeEnergyWnd>(state, 65);
}
BENCHMARK(BM_KaraokeTimingRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KaraokeScoopUpsRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KaraokeFallDownsRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KaraokePhoneticPitchRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KaraokeVibratosRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KaraokeEnergyRedraw)->Unit(benchmark::kMillisecond);

} // namespace
