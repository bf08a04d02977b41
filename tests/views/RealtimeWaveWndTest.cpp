// The real-time waveform window: its ring through the window's own calls, the two traces at their
// colours (the samples darkened to 80 % at 41 samples per column), a column that wraps past the
// ring's end, and no menu and no playback from it.
#include <gtest/gtest.h>

#include <optional>

#include "WaveFixture.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "views/RealtimeWaveWnd.h"
#include "views/WaveColumns.h"

namespace ui = platform::testing;

TEST_F(WaveFixture, RealtimeWindowKeepsItsRingAndDrawsBothTracesWithoutMenuOrPlayback)
{
    CRealtimeWaveWnd wnd(nullptr, 44100.0f);
    wnd.Create(&h.host());
    wnd.MoveWindow(platform::Rect{0, 0, 405, 305}, true);
    wnd.ShowWindow(true);
    h.pump();
    // 4500 samples into the 4000-sample ring: the first 4000 kept, the write position unchanged.
    std::vector<short> block(4500);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<short>(i);
    wnd.AppendSamples(block.data(), 4500);
    CRealtimeWaveRing::View view = wnd.ring->Read();
    EXPECT_EQ(view.writePos, 0);
    EXPECT_EQ(view.samples[3999], 3999);

    // Running sums of 100 samples of 1000 (and of -1000) on fresh rings.
    for (short value : {short(1000), short(-1000)}) {
        CRealtimeWaveWnd fresh(nullptr, 44100.0f);
        const std::vector<short> ones(100, value);
        fresh.AppendSamples(ones.data(), 100);
        const CRealtimeWaveRing::View sums = fresh.ring->Read();
        for (int k = 0; k < 100; ++k)
            ASSERT_EQ(sums.sums[static_cast<std::size_t>(k)], (value > 0 ? 19 : -19) * (k + 1)) << k;
        // -0.01 s at 44100 Hz with the write position at 100.
        fresh.SetDisplayOffset(-0.01);
        EXPECT_EQ(fresh.ring->Read().shownSamples, 441);
        EXPECT_EQ(fresh.ring->Read().readPos, 3659);
    }

    // A tone shown over the whole ring: the sample trace darkened, the sum trace in colour 14.
    std::vector<short> tone(4000);
    for (int i = 0; i < 4000; ++i)
        tone[static_cast<std::size_t>(i)] = static_cast<short>(20000 * std::sin(i * 0.05));
    wnd.AppendSamples(tone.data(), 4000);
    wnd.SetDisplayOffset(-3999.0 / 44100.0);
    wnd.RedrawPanes(CChildWnd::kDrawFull);
    h.pump();
    const PlotPane& p = wnd.m_Panes[0];
    const double spp = 4000.0 / p.PlotRect.width();
    const platform::Colour wave = CWaveColumns::Darken(wnd.DrawingColour(6), CWaveColumns::DarkenFactor(spp));
    const platform::Image image = wnd.Surface()->snapshot();
    int waves = 0, sums = 0;
    for (int y = p.PlotRect.top; y < p.PlotRect.bottom; ++y)
        for (int x = p.PlotRect.left; x < p.PlotRect.right; ++x) {
            waves += image.pixel(x, y) == wave;
            sums += image.pixel(x, y) == wnd.DrawingColour(14);
        }
    EXPECT_GT(waves, p.PlotRect.width());
    EXPECT_GT(sums, p.PlotRect.width() / 2);

    // Right double-click shows no menu; space starts nothing.
    bool shown = false;
    platform::setPopupAnswerer([&](const platform::MenuItem&, platform::Point) {
        shown = true;
        return 0;
    });
    ui::doubleClick(*wnd.Surface(), platform::MouseButton::Right, platform::Point{100, 100});
    ui::keyDown(*wnd.Surface(), platform::key::kSpace);
    h.pump();
    platform::setPopupAnswerer(nullptr);
    EXPECT_FALSE(shown);
    EXPECT_EQ(wnd.m_PlaybackRunning.load(), 0);
}

TEST(RealtimeTraces, FortyOneSamplesPerColumnDarkenToEightyPercentAndAWrappingColumnShowsItsFirstSample)
{
    CRealtimeWaveRing::View view;
    view.samples.assign(4000, 30000);
    view.sums.assign(4000, 0);
    for (int i = 3991; i < 4000; ++i)
        view.samples[static_cast<std::size_t>(i)] = -30000;
    for (int i = 0; i <= 30; ++i)
        view.samples[static_cast<std::size_t>(i)] = -30000;
    view.readPos = 3990;
    view.shownSamples = 4000;
    platform::Image image(97, 100, platform::Colour::rgb(200, 200, 200));
    platform::ImagePainter painter(image);
    const platform::Colour green = platform::Colour::rgb(0, 255, 0), blue = platform::Colour::rgb(120, 120, 255);
    CRealtimeWaveWnd::DrawTraces(painter, view, 4000, 0, 0, 97, 100, 1.0, 0.0, 1.0, 0.0, green, blue,
                                 platform::Colour::rgb(150, 150, 150));
    const platform::Colour dark = platform::Colour::rgb(0, 204, 0);
    const int top = static_cast<int>((30000.0 - 32768.0) * 100 / -65536.0);
    const int bottom = static_cast<int>((-30000.0 - 32768.0) * 100 / -65536.0);
    // Column 0 spans 3990 .. 30 across the ring's end: only sample 3990 shows.
    EXPECT_EQ(image.pixel(0, top), dark);
    EXPECT_NE(image.pixel(0, bottom - 1), dark);
    // Column 2 (samples 72 .. 113): 30000 only.
    EXPECT_EQ(image.pixel(2, top), dark);
}
