// A plot window showing a sound plays a selection of it through the null sound device: the device
// gets exactly the selected samples, the play cursor's column moves right across pane 0 while it
// plays and is gone at the end, and closing the window while it plays returns once the player ended.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "PlotFixture.h"
#include "gui/ChildWndPlaybackView.h"
#include "smsmodel/Sound.h"
#include "support/NullDevices.h"
#include "synthesis/PlaySoundThread.h"

namespace ui = platform::testing;
using platform::NullSoundOut;

namespace {

// CursorColumn finds the cursor by this exact colour, so DrawPane must draw with it and nothing
// else on the searched row of pane 0 may use it.
constexpr platform::Colour kCursor = platform::Colour::rgb(255, 0, 0);

// The three-pane window with a sound behind pane 0 and the sound player of a waveform window: play
// button 0 plays the selection, 1 stops; pane 0 marks the play position with a red column.
class CSoundPlotWnd : public CThreePaneWnd {
public:
    // The samples are copied into the base window for drawing, while the sound itself stays here
    // for the player. XTo is set to the sound's length, so pane 0 spans all of it: 88200 samples
    // at 44100 Hz give 2 s.
    explicit CSoundPlotWnd(std::unique_ptr<CSound> sound) : m_Sound(std::move(sound))
    {
        std::vector<short> samples(static_cast<size_t>(m_Sound->GetSampleCount()));
        m_Sound->GetSoundData(samples.data(), m_Sound->GetSampleCount(), 0);
        const double seconds = static_cast<double>(samples.size()) / m_Sound->GetSampleRate();
        SetSamples(std::move(samples), m_Sound->GetSampleRate());
        m_Panes[0].XTo = seconds;
    }
    ~CSoundPlotWnd() override
    {
        // The player reads this window's members: it goes before they do.
        if (m_SoundPlayer)
            m_SoundPlayer->StopAndJoin();
    }

    // Returns 1 only when a new player was started. A stop request merely asks the player to end
    // and returns without waiting for it.
    int OnPlayButton(int request) override
    {
        if (request == 1) {
            if (m_SoundPlayer)
                m_SoundPlayer->Stop();
            return 0;
        }
        // The running check also protects the assignment below, which destroys the previous
        // player.
        if (request != 0 || m_PlaybackRunning.load() == 1)
            return 0;
        m_SoundPlayer = std::make_unique<CPlaySoundThread>();
        // The link holds plain pointers into this window, some to inherited members, so the thread
        // has to be joined before either part of the window is torn down.
        m_SoundPlayer->link = PlaybackLink{&m_DoneEvent, &m_PlaybackRunning, &m_OutputMode, &m_View};
        m_SoundPlayer->sound = m_Sound.get();
        const int rate = m_Sound->GetSampleRate();
        // The selection is in seconds and is cut to whole samples: 0.5 to 1.5 s at 44100 Hz
        // becomes 22050 to 66150, or 44100 samples.
        m_SoundPlayer->startSample = static_cast<std::int64_t>(m_SelXStart * rate);
        m_SoundPlayer->endSample = static_cast<std::int64_t>(m_SelXEnd * rate);
        // The state is set before the thread starts, so the thread finds it in place from its
        // first look.
        m_SoundPlayer->SetState(CPlaySoundThread::kPlaying);
        m_SoundPlayer->Start();
        return 1;
    }

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override
    {
        // Held across both the base drawing and the cursor, so that the two form one step for
        // whoever else takes the window lock.
        platform::Lock lock(WindowLock());
        CThreePaneWnd::DrawPane(dc, pane, lockHeld);
        if (dc && pane == &m_Panes[0] && m_PlayCursorShown.load()) {
            const PlotPane& p = *pane;
            // The cursor's time is scaled by the visible part of the axis: with 0..2 s in view,
            // 0.7 s falls 35% of the plot width from the left edge. It is drawn after the base
            // pane, which would otherwise cover it.
            const int x = p.PlotRect.left + static_cast<int>((m_PlayCursorTime.load() - XWindowStart(p)) /
                                                             XWindowWidth(p) * p.PlotRect.width());
            dc->setPen(kCursor);
            dc->moveTo(x, p.PlotRect.top);
            dc->lineTo(x, p.PlotRect.bottom);
        }
        return 0;
    }

    // Null until the first play. The player object is kept after playback ends, so its sound and
    // its update counter can still be read.
    CPlaySoundThread* Player() { return m_SoundPlayer.get(); }

private:
    std::unique_ptr<CSound> m_Sound;
    unsigned char m_OutputMode = 1;
    CChildWndPlaybackView m_View{*this};
    // Declared last and so destroyed first, because it points at the members above.
    std::unique_ptr<CPlaySoundThread> m_SoundPlayer;
};

// Two seconds of a 180 Hz tone whose loudness swells three times a second, peaking within 9000 and
// so within a short. The pattern repeats only every 14700 samples, so a selection that starts a
// little off yields different samples.
std::unique_ptr<CSound> MakeVoice()
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(44100);
    std::vector<short> samples(88200);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(9000.0 * std::sin(2 * M_PI * 180.0 * i / 44100.0) *
                                        (0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * i / 44100.0)));
    sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    return sound;
}

// The column of the red play cursor in pane 0, -1 when none shows.
int CursorColumn(platform::PlotSurface& surface, const PlotPane& pane)
{
    const platform::Image image = surface.snapshot();
    // One row is enough because the cursor spans the full height of the plot.
    const int y = (pane.PlotRect.top + pane.PlotRect.bottom) / 2;
    for (int x = pane.PlotRect.left; x < pane.PlotRect.right; ++x)
        if (image.pixel(x, y) == kCursor)
            return x;
    return -1;
}

// The window is declared last, so it and its player go before the scripted devices and the harness
// they use.
struct SoundPlayback : ::testing::Test {
    SoundPlayback()
    {
        resources::RegisterBitmaps();
        wnd = std::make_unique<CSoundPlotWnd>(MakeVoice());
        wnd->Create(&h.host());
        wnd->MoveWindow(platform::Rect{0, 0, 405, 305}, true);
        wnd->ShowWindow(true);
        h.pump();
        wnd->m_SelXStart = 0.5;
        wnd->m_SelXEnd = 1.5;
    }
    platform::testing::Harness h;
    FakeViewManager manager;
    testsupport::NullDevices devices{NullSoundOut::Mode::Scripted};
    std::unique_ptr<CSoundPlotWnd> wnd;
};

} // namespace

TEST_F(SoundPlayback, TheSelectionPlaysWithAMovingCursorThatIsErasedAtTheEnd)
{
    ASSERT_EQ(wnd->OnPlayButton(0), 1);
    EXPECT_EQ(wnd->OnPlayButton(0), 0); // already playing
    // The pointer is tested first, since the device appears only once the player's thread has
    // opened it.
    ASSERT_TRUE(ui::waitUntil([&] { return devices.last.load() && devices.record->blocks().size() == 1; }, 5000));
    std::vector<int> columns;
    for (int step = 0; step < 4; ++step) {
        const int before = wnd->Player()->GetCursorUpdates();
        devices.last.load()->advance(8820);
        // Two further updates are awaited: one may already have been under way with the old
        // position when the device advanced, but the second began after it.
        ASSERT_TRUE(ui::waitUntil([&] { return wnd->Player()->GetCursorUpdates() > before + 1; }, 5000));
        h.pump();
        columns.push_back(CursorColumn(*wnd->Surface(), wnd->m_Panes[0]));
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        // This also rejects -1, the result when no cursor was drawn.
        EXPECT_GT(columns[i], wnd->m_Panes[0].PlotRect.left) << i;
        if (i > 0)
            EXPECT_GT(columns[i], columns[i - 1]) << i;
    }
    // The four steps used 35280 of the 44100 samples, so this advance goes well past the remaining
    // 8820 and ends the playback.
    devices.last.load()->advance(44100);
    wnd->WaitForPlaybackEnd();
    EXPECT_EQ(wnd->m_PlaybackRunning.load(), 0);
    h.pump();
    EXPECT_EQ(CursorColumn(*wnd->Surface(), wnd->m_Panes[0]), -1);
    const std::vector<short> stream = devices.record->stream();
    ASSERT_EQ(stream.size(), 44100u);
    std::vector<short> expected(44100);
    CSound* sound = wnd->Player()->sound;
    // Read straight from the sound, from sample 22050 on: the device must have received the
    // selection unchanged, with nothing added or lost at either end.
    sound->GetSoundData(expected.data(), 44100, 22050);
    EXPECT_EQ(stream, expected);
}

TEST_F(SoundPlayback, ClosingTheWindowWhileItPlaysReturnsOnceThePlayerEnded)
{
    ASSERT_EQ(wnd->OnPlayButton(0), 1);
    // Several cursor updates prove that the player is in its loop, so the window is closed in the
    // middle of playback and not before it began.
    ASSERT_TRUE(ui::waitUntil([&] { return wnd->Player()->GetCursorUpdates() > 3; }, 5000));
    const auto start = std::chrono::steady_clock::now();
    wnd.reset();
    // The selection alone lasts one second, so a close that waited for it to play out would miss
    // this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_GE(devices.record->resets(), 1); // cut, not played out
    // Delivers whatever the player had queued before the window went; handling it must not need
    // the destroyed window.
    h.pump();
}
