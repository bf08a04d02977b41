// The karaoke features window's offscreen redraw with ten slots on a 3-minute take at 1920 pixels
// (target under 16 ms), and the karaoke FFT window's recompute of both recordings at window 65535
// and zero padding 2, an FFT of 131072 points each (target under 20 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/WorkspaceManager.h"
#include "core/CoreChunks.h"
#include "gui/MainFrame.h"
#include "karaoke/windows/KaraokeFeaturesWnd.h"
#include "karaoke/windows/KaraokeFftWnd.h"
#include "platform/qt/Harness.h"
#include "resources/Resources.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/Sound.h"
#include "support/KaraokeTake.h"

namespace {

constexpr double T = 256.0 / 44100.0;
constexpr int kFrames = 31008; // 180 s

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
        for (int i = 0; i < 300; ++i)
            notes.push_back({i * 103 + 4, (i + 1) * 103 - 4, static_cast<float>(100 * (i % 12) - 600)});
        auto file = std::make_unique<CSmsFile>();
        CSmsGeneric* generic = file->AddNewGeneric(-1);
        generic->SetLayoutCode(1);
        generic->AppendTrack(testsupport::MakeKaraokeTake(notes, kFrames, T));
        ws->KaraokeFiles[1] = std::move(file);
        for (int i = 0; i < 2; ++i) {
            std::vector<short> s(44100 * 10);
            for (std::size_t k = 0; k < s.size(); ++k)
                s[k] = static_cast<short>(8000.0 * std::sin(2 * M_PI * (440.0 + 110 * i) * k / 44100.0));
            auto sound = std::make_unique<CSound>(nullptr);
            sound->SetSampleRate(44100);
            sound->AppendSamples(s.data(), static_cast<int>(s.size()));
            (i == 0 ? ws->KaraokeReferenceSound : ws->KaraokeUserSound) = std::move(sound);
        }
    }
    ~Bench()
    {
        while (manager->WorkspaceCount > 0)
            manager->CloseWorkspace(0);
        gui::SetViewManager(nullptr);
    }
    std::unique_ptr<platform::testing::Harness> h;
    std::unique_ptr<CWorkspaceManager> manager;
    std::unique_ptr<CMainFrame> frame;
    CWorkspace* ws = nullptr;
};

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
