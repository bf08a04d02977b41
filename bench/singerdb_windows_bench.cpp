// The voice-database views: a grid redraw over 2000 phonemes, a PhU list redraw with 200 PhUs (targets:
// under 5 ms each), and opening a 3 s PhU without its file reads: the original residual of its EpR
// track, the hand-over as the workspace's analysis data and the zoom (target with the reads: 200 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/SmsAnalysisParams.h"
#include "platform/Painter.h"
#include "platform/qt/Harness.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/StationaryDBWnd.h"
#include "singerdb/windows/StationaryPhUWnd.h"
#include "smsmodel/Sound.h"
#include "support/SmallTrack.h"
#include "support/UnitDictionary.h"

namespace {

// Measures the drawing and opening work of the voice-database windows without a visible screen.
// One shared fixture holds the workspace, a 2000-entry dictionary and a stationary category, and
// the two redraw benchmarks read it through windows of their own. Redraw sends the drawing to a
// recording painter, so the figures cover the window's work and the recording of its calls, not
// the filling of pixels. The opening benchmark builds its sound and tracks in memory and hands
// them to a list window in the order the window needs them.
struct Browsing {
    Browsing()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::SetViewManager(&manager);
        int index = -1;
        manager.CreateWorkspace(kVoiceSynthesisWorkspace, &index, nullptr);
        // The index filled in by CreateWorkspace has to become the current one before
        // GetCurrentWorkspace is asked for it.
        manager.CurrentIndex = index;
        ws = manager.GetCurrentWorkspace();
        std::vector<testsupport::UnitSpec> units;
        for (int i = 0; i < 2000; ++i)
            units.push_back({"p" + std::to_string(i)});
        auto dictionary = std::make_unique<CPhoneticDictionary>();
        testsupport::AddUnits(*dictionary, units);
        ws->SetDictionary(std::move(dictionary));
        voice.EnsureStructure(nullptr);
        auto made = CVoiceDB::CreateCategory(CVoiceDB::kStationary);
        category = made.get();
        voice.AddCategory(CVoiceDB::kStationary, std::move(made));
        ws->CurrentCategory = category;
        // Every third phoneme gets a unit, ids 0, 3, ... 1998, which makes 667; the grid thus
        // meets both filled and empty entries.
        for (int id = 0; id < 2000; id += 3) {
            std::unique_ptr<CTemplateUnit> unit = CVoiceDB::CreateUnit(CVoiceDB::kStationary);
            unit->id = id;
            unit->SetName(("p" + std::to_string(id)).c_str());
            // Unit 0 carries the 200 PhUs of the list benchmark, the others two each.
            for (int k = 0; k < (id == 0 ? 200 : 2); ++k) {
                std::unique_ptr<CPhU> phu = CVoiceDB::CreatePhU(CVoiceDB::kStationary);
                phu->key = static_cast<float>(k * 10);
                unit->AddChild(phu.release());
            }
            category->AddChild(unit.release());
        }
    }
    platform::testing::Harness h;
    CWorkspaceManager manager;
    CWorkspace* ws = nullptr;
    CVoiceDB voice;
    // Not owned: the category belongs to voice once AddCategory has taken it.
    CTemplateCategory* category = nullptr;
};

Browsing& Shared()
{
    // Built on first use and never deleted, so no window or workspace destructor runs at program
    // exit.
    static Browsing* b = new Browsing;
    return *b;
}

template <class W> void Redraw(benchmark::State& state, W& wnd)
{
    // Works on a copy of the pane, so the rectangle set here leaves the window's own pane as it
    // was.
    PlotPane pane = *wnd.GetPane(0);
    pane.PlotRect = platform::Rect{0, 13, 1000, 103};
    platform::RecordingPainter painter;
    for (auto _ : state) {
        // Without this the recorded calls would pile up from one iteration to the next.
        painter.clear();
        wnd.DrawPane(&painter, &pane, false);
        benchmark::DoNotOptimize(painter.calls().size());
    }
}

void BM_VoiceGridRedraw2000Phonemes(benchmark::State& state)
{
    Browsing& b = Shared();
    CStationaryDBWnd grid(&b.manager, b.manager.Fonts.data(), nullptr);
    grid.SetVoiceDB(&b.voice);
    // Set before Redraw, which copies the pane once and would miss a later change.
    grid.m_Panes[0].XOffset = 0.5;
    Redraw(state, grid);
}
BENCHMARK(BM_VoiceGridRedraw2000Phonemes)->Unit(benchmark::kMillisecond);

void BM_PhUListRedraw200PhUs(benchmark::State& state)
{
    Browsing& b = Shared();
    CStationaryPhUWnd list(&b.manager, b.manager.Fonts.data(), nullptr);
    // Selects the first unit, the one with 200 PhUs.
    list.SelectUnit(0);
    list.m_SelectedPhU = 7;
    Redraw(state, list);
}
BENCHMARK(BM_PhUListRedraw200PhUs)->Unit(benchmark::kMillisecond);

void BM_OpenThreeSecondPhU(benchmark::State& state)
{
    Browsing& b = Shared();
    CStationaryPhUWnd list(&b.manager, b.manager.Fonts.data(), nullptr);
    const int rate = 44100;
    // 3 x 44100 = 132300 samples.
    std::vector<short> samples(3 * rate);
    // The two sines add up to at most 9000, well inside the range of a short. Sample 50 is near
    // the first sine's peak: 6000 + 21 = 6021.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(6000.0 * std::sin(2.0 * M_PI * 220.0 * i / rate) +
                                        3000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
    CSmsAnalysisParams params;
    CStationaryPhU phu;
    phu.selectedRegion = 1;
    for (auto _ : state) {
        // Made anew in each iteration because SetPhUData takes the objects away, so the measured
        // time includes building them.
        auto sound = std::make_unique<CSound>(nullptr);
        sound->SetSampleRate(rate);
        sound->WriteSamples(samples.data(), static_cast<int>(samples.size()), 0);
        // The four lengths add up to 3.0, matching the 3 s of sound.
        auto epr = testsupport::MakeSmallTrack({0.5, 1.0, 1.0, 0.5}, 256.0 / rate);
        std::unique_ptr<CSmsTrack> residual;
        // Has to come before SetPhUData, since the moves there leave sound and epr empty.
        CPhUWnd::ComputeOriginalResidual(sound.get(), epr.get(), params, &residual);
        list.SetPhUData(std::move(sound), std::move(epr), std::move(residual));
        list.ZoomToSelectedRegion(&phu);
    }
}
BENCHMARK(BM_OpenThreeSecondPhU)->Unit(benchmark::kMillisecond);

} // namespace
