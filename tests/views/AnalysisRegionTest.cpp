// The analysis region of the waveform window: the region model around a time cursor, its label,
// the phase slider and the tilt line; then in the window: INFO shows the shape pane, the width slider
// rebuilds the region, the arrows move its pitch and the harmonic lines, the loop plays it with the
// real-time waveform frame fed, and releasing INFO stops the loop first.
#include <cmath>

#include "WaveFixture.h"
#include "core/Envelope.h"
#include "gui/StackedPlotFrame.h"
#include "platform/Keys.h"
#include "platform/qt/Harness.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/NullDevices.h"
#include "support/RingMovesOn.h"
#include "support/SmallTrack.h"
#include "synthesis/PlaySmsRegionThread.h"
#include "synthesis/RealtimeWaveRing.h"
#include "views/AnalysisRegion.h"

namespace ui = platform::testing;

namespace {

constexpr double kPeriod = 256.0 / 44100.0;

} // namespace

TEST(AnalysisRegion, WidthZeroGivesOneFrameAndTenGivesElevenFewerAtTheStart)
{
    auto track = testsupport::MakeSmallTrack({1.0}, kPeriod, 8);
    EXPECT_EQ(CAnalysisRegion::Build(*track, 0.5, 0, 7, 0x0FFFFFFF)->GetFrameCount(), 1);
    EXPECT_EQ(CAnalysisRegion::Build(*track, 0.5, 10, 7, 0x0FFFFFFF)->GetFrameCount(), 11);
    // At the start the region begins at 0: the cursor's frame and the 5 after it.
    EXPECT_EQ(CAnalysisRegion::Build(*track, 0.0, 10, 7, 0x0FFFFFFF)->GetFrameCount(), 6);
    auto region = CAnalysisRegion::Build(*track, 0.5, 0, 7, 0x0FFFFFFF);
    // Frame times start at 0; the mean pitch in cents re 440 Hz.
    EXPECT_EQ(region->GetFrame(0)->GetTime(), 0.0);
    const float hz = region->GetFrame(0)->GetPitch();
    EXPECT_NEAR(CAnalysisRegion::Pitch(*region), 1200.0 * std::log2(hz / 440.0), 0.01);
}

TEST(AnalysisRegion, LabelPhaseAndTilt)
{
    auto track = testsupport::MakeSmallTrack({1.0}, kPeriod, 8);
    auto region = CAnalysisRegion::Build(*track, 0.5, 50, 3, 0x1FF7);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Region size 50, Pitch %.1f", CAnalysisRegion::Pitch(*region));
    EXPECT_EQ(CAnalysisRegion::Label(50, region.get(), nullptr), expected);
    EXPECT_EQ(CAnalysisRegion::Label(0, nullptr, nullptr), "Region size 0");
    CPlaySmsRegionThread player;
    char playing[160];
    std::snprintf(playing, sizeof playing,
                  "Region size 4, Pitch %.1f, AveragePitch 1, AverageAmp 0, FreqDeviation 1, Residual 0",
                  CAnalysisRegion::Pitch(*region));
    EXPECT_EQ(CAnalysisRegion::Label(4, region.get(), &player), playing);
    EXPECT_NEAR(CAnalysisRegion::PhaseShift(0), -6.2832, 1e-4);
    EXPECT_DOUBLE_EQ(CAnalysisRegion::PhaseShift(50), 0.0);
    EXPECT_NEAR(CAnalysisRegion::PhaseShift(100), 6.2832, 1e-4);
    CEnvelope four;
    four.Configure(CEnvelope::kStorageSeparatePoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f, 100.0f,
                   0.0f, 2, /*uniformSpacing=*/0, /*floorGuard=*/0);
    four.AddPoint(0.3, -10.0f);
    four.AddPoint(0.6, -20.0f);
    float offset = 7.0f, slope = 7.0f;
    EXPECT_FALSE(CAnalysisRegion::FitTilt(four, &offset, &slope));
    four.AddPoint(0.8, -30.0f);
    EXPECT_TRUE(CAnalysisRegion::FitTilt(four, &offset, &slope));
    // Least squares through the inner points (0.3, -10), (0.6, -20), (0.8, -30).
    EXPECT_NEAR(slope, -5.0 / 0.12666667, 1e-3);
    double from, to;
    CAnalysisRegion::DragRange(0.5, 0.01, 100, 96, &from, &to);
    EXPECT_NEAR(from, 0.5 - 0.01 * 7, 1e-12);
    EXPECT_NEAR(to, 0.51, 1e-12);
}

TEST_F(WaveFixture, InfoWidthArrowsLoopAndTheRealtimeFrame)
{
    testsupport::NullDevices devices{platform::NullSoundOut::Mode::Instant};
    auto track = testsupport::MakeSmallTrack({1.0}, kPeriod, 8);
    ws->InputSound = Sound(Tone(1.0));
    CWaveWnd* wnd = Open(0, ws->InputSound.get(), nullptr, track.get());
    wnd->OnLinkedValueChanged(0.5, 0);
    wnd->OnToolButton(0, CWaveWnd::kInfoItem);
    h.pump();
    ASSERT_NE(wnd->analysisRegion, nullptr);
    EXPECT_FALSE(wnd->m_Panes[1].Hidden);
    EXPECT_EQ(wnd->analysisRegion->GetFrameCount(), 1);

    // Width slider at 25: 50 frames and the label with the region's pitch.
    wnd->OnSliderScroll(CWaveWnd::kWidthSliderItem, 0, 25);
    EXPECT_EQ(wnd->regionWidth, 50);
    EXPECT_EQ(wnd->analysisRegion->GetFrameCount(), 51);
    char label[64];
    std::snprintf(label, sizeof label, "Region size 50, Pitch %.1f", CAnalysisRegion::Pitch(*wnd->analysisRegion));
    EXPECT_EQ(wnd->m_ToolRows[0][CWaveWnd::kLabelItem].LabelText, label);

    // Left three times: 30 cents lower, and the first harmonic line moves left.
    auto firstHarmonic = [&] {
        wnd->RedrawPanes(CChildWnd::kDrawFull);
        h.pump();
        const platform::Image image = wnd->Surface()->snapshot();
        const platform::Rect r = wnd->m_Panes[1].PlotRect;
        for (int x = r.left; x < r.right; ++x)
            if (image.pixel(x, r.top + 1) == wnd->DrawingColour(9))
                return x;
        return -1;
    };
    wnd->m_Panes[1].XZoom = 20.0; // a few harmonics over the pane
    const int before = firstHarmonic();
    const float pitch = CAnalysisRegion::Pitch(*wnd->analysisRegion);
    for (int i = 0; i < 3; ++i)
        ui::keyDown(*wnd->Surface(), platform::key::kLeft);
    EXPECT_NEAR(CAnalysisRegion::Pitch(*wnd->analysisRegion), pitch - 30.0f, 1e-3);
    const int after = firstHarmonic();
    ASSERT_GT(before, 0);
    EXPECT_LT(after, before);

    // Tilt with 4 or fewer shape points: the shape is drawn unchanged.
    CEnvelope& shape = CAnalysisRegion::Shape(*wnd->analysisRegion);
    shape.Configure(CEnvelope::kStorageSeparatePoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f, 100.0f,
                    -20.0f, 2, 0, 0);
    wnd->RedrawPanes(CChildWnd::kDrawFull);
    h.pump();
    const platform::Image flat = wnd->Surface()->snapshot().copy(wnd->m_Panes[1].PlotRect);
    wnd->OnToolButton(0, CWaveWnd::kTiltItem);
    wnd->RedrawPanes(CChildWnd::kDrawFull);
    h.pump();
    EXPECT_TRUE(wnd->Surface()->snapshot().copy(wnd->m_Panes[1].PlotRect) == flat);

    // The real-time waveform frame, then the loop, which feeds it.
    wnd->OnToolButton(0, CWaveWnd::kWaveFrameItem);
    ASSERT_NE(wnd->waveFrame, nullptr);
    EXPECT_EQ(wnd->waveFrame->Frame().title(), "Realtime synthesized sound waveform");
    wnd->OnToolButton(0, CWaveWnd::kLoopItem);
    ASSERT_NE(wnd->regionPlayer, nullptr);
    ASSERT_TRUE(ui::waitUntil([&] { return wnd->regionPlayer->GetPasses() > 40; }, 10000));
    EXPECT_TRUE(testsupport::RingMovesOn(*wnd->realtimeRing));
    // The "Phase Formant Shift" slider reaches the player: position 25 at the start, then 75 moved
    // by the user while it plays, 4 pi / 100 radians a step about 50.
    EXPECT_NEAR(wnd->regionPlayer->phaseFormantShift.load(), -M_PI, 1e-5);
    wnd->phaseSlider->Slider().setPosition(75);
    wnd->phaseSlider->Slider().postScroll(platform::kScrollThumbPosition);
    h.pump();
    EXPECT_NEAR(wnd->regionPlayer->phaseFormantShift.load(), M_PI, 1e-5);
    // Releasing INFO stops the loop first; the region goes with it.
    wnd->OnToolButton(0, CWaveWnd::kInfoItem);
    EXPECT_EQ(wnd->regionPlayer, nullptr);
    EXPECT_EQ(wnd->analysisRegion, nullptr);
    EXPECT_TRUE(wnd->m_Panes[1].Hidden);
    wnd->OnToolButton(0, CWaveWnd::kWaveFrameItem);
    EXPECT_EQ(wnd->waveFrame, nullptr);
}
