// A playback thread draws pane 0 of its window while the GUI thread paints, redraws and
// changes ranges; closing the window stops and joins it first, without hanging. Run these under the
// ThreadSanitizer build as well (LUMEROS_TEST_REGEX=PlotWindowThreads scripts/build.sh tsan).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "PlotFixture.h"
#include "gui/StackedPlotFrame.h"
#include "support/PlayingWnd.h"

namespace ui = platform::testing;

using PlotWindowThreads = PlotFixture;

namespace {

int WorkerDraws(CThreePaneWnd& w, std::thread::id gui)
{
    int n = 0;
    for (const auto& d : w.Draws())
        n += d.thread != gui;
    return n;
}

} // namespace

TEST_F(PlotWindowThreads, PlayerDrawsPaneZeroWhileTheGuiThreadPaints)
{
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<short> samples(44100);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(10000.0 * std::sin(0.01 * static_cast<double>(i)));
    wnd->SetSamples(std::move(samples), 44100);
    const int shownBefore = surface().presentCount();
    wnd->StartPlayer(/*steps=*/-1);
    for (int i = 0; i < 60; ++i) {
        surface().invalidateAll();
        platform::postRedraw(wnd->Handle(), 0, i % 3);
        if (i % 10 == 0) {
            wnd->RedrawAll();
            wnd->SetXRange(0.1 * (i % 4), 0.9, false, 0);
        }
        h.pump();
    }
    EXPECT_TRUE(ui::waitUntil([&] { return WorkerDraws(*wnd, gui) >= 5; }, 5000));
    wnd->m_StopPlayer.store(true);
    wnd->WaitForPlaybackEnd();
    EXPECT_EQ(wnd->m_PlaybackRunning.load(), 0);
    h.pump();
    int paints = 0;
    for (const auto& d : wnd->Draws()) {
        if (d.thread != gui) {
            // The player draws only its pane, in the play-position mode.
            EXPECT_EQ(d.pane, 0);
            EXPECT_EQ(d.mode, CChildWnd::kDrawPlayPosition);
        } else {
            EXPECT_NE(d.mode, CChildWnd::kDrawPlayPosition);
            ++paints;
        }
    }
    EXPECT_GT(paints, 60);
    EXPECT_GT(surface().presentCount(), shownBefore);
    EXPECT_GT(wnd->m_PlayCursorTime.load(), 0.0);
    EXPECT_EQ(wnd->GetDrawMode(), CChildWnd::kDrawFull);
}

TEST_F(PlotWindowThreads, DestroyingTheWindowWhileItsPlayerDrawsDoesNotHang)
{
    const std::thread::id gui = std::this_thread::get_id();
    wnd->StartPlayer(/*steps=*/-1);
    ASSERT_TRUE(ui::waitUntil([&] { return WorkerDraws(*wnd, gui) >= 3; }, 5000));
    const platform::WindowHandle handle = wnd->Handle();
    const auto start = std::chrono::steady_clock::now();
    wnd.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(handle.isOpen());
    h.pump(); // the player's last presents find no window
}

TEST_F(PlotWindowThreads, APlayerThatEndsByItselfReleasesTheWait)
{
    wnd->StartPlayer(/*steps=*/20);
    wnd->WaitForPlaybackEnd();
    EXPECT_EQ(wnd->m_PlaybackRunning.load(), 0);
    int played = 0;
    for (const auto& d : wnd->Draws())
        played += d.mode == CChildWnd::kDrawPlayPosition;
    EXPECT_EQ(played, 20);
    // A window that never played does not wait at all.
    CThreePaneWnd idle;
    idle.WaitForPlaybackEnd();
}

// Closing a window whose player reads the window class's members: the player has ended and
// been joined before any of them goes, whichever path closes the window.
TEST_F(PlotWindowThreads, ClosingAPlayingWindowEndsItsPlayerBeforeItsMembersGo)
{
    struct Case {
        const char* path;
        bool stopsItself;
    };
    for (const Case c : {Case{"window class's destructor", true}, Case{"stacked frame's close box", false}}) {
        SCOPED_TRACE(c.path);
        CStackedPlotFrame frame(&h.host());
        auto owned = std::make_unique<CPlayingWnd>(c.stopsItself);
        CPlayingWnd* playing = owned.get();
        playing->Create(&frame.Frame());
        playing->MoveWindow(platform::Rect{0, 0, 200, 100}, true);
        playing->ShowWindow(true);
        playing->StartPlayer();
        ASSERT_TRUE(ui::waitUntil([&] { return playing->m_Steps.load() >= 3; }, 5000));
        if (c.stopsItself) {
            owned.reset();
        } else {
            frame.m_Children.push_back(std::move(owned));
            frame.DestroyWindow();
            EXPECT_TRUE(frame.m_Children.empty());
        }
        h.pump();
    }
}

TEST_F(PlotWindowThreads, WaitEndsWhenTheCreatorClearsTheFlagOfAPlayerThatNeverRan)
{
    CThreePaneWnd idle;
    idle.BeginPlayback();
    // The thread could not be started: the creator clears its flag itself.
    std::thread creator([&idle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        idle.m_PlaybackRunning.store(0);
    });
    const auto start = std::chrono::steady_clock::now();
    idle.StopPlayback();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    creator.join();
}
