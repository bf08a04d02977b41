// The frame model of the frame-spectrum pane, by numbers: the EpR curves of a frame with a known
// model, the selections by mode, the peaks and the cases that draw less.
#include <gtest/gtest.h>

#include <cmath>

#include "SinesTrackFixtures.h"
#include "views/FrameSpectrumModel.h"

using sinestest::AddEpR;
using sinestest::MakeFrame;
using sinestest::MakeTrack;

namespace {

// Nyquist 1000 Hz over a 200 x 140 pane at (10, 0): 5 Hz per column, 1 dB per row, bottom 140.
CFrameSpectrumModel::Settings Pane(const CSmsTrack* track, int mode)
{
    CFrameSpectrumModel::Settings s;
    s.track = track;
    s.time = 0.0;
    s.displayMode = mode;
    s.left = 10;
    s.width = 200;
    s.bottom = 140;
    s.height = 140;
    return s;
}

std::unique_ptr<CSmsTrack> VoicedTrack(bool pitched = true)
{
    return MakeTrack(3, 0.01, 1000.0f, [pitched](int k) {
        auto frame = MakeFrame(k * 0.01, pitched ? 100.0f : 0.0f,
                               {{100.0f, -20.0f}, {200.0f, -30.0f}, {300.0f, -35.0f}, {400.0f, -50.0f}});
        AddEpR(frame.get(), 0, -20.0f, 10.0f, -0.002f, 300.0, -12.0, 100.0);
        return frame;
    });
}

} // namespace

TEST(FrameSpectrumModel, TheResonanceLiesAtItsAmplitudeOverTheExcitationCurve)
{
    auto track = VoicedTrack();
    CFrameSpectrumModel model(Pane(track.get(), 1));
    ASSERT_TRUE(model.HasFrame());
    ASSERT_TRUE(model.HasExcitation());
    EXPECT_EQ(model.Columns(), 200);
    EXPECT_EQ(model.XOf(300.0), 70);
    const double e300 = -20.0 + 10.0 * (std::exp(-0.002 * 300.0) - 1.0);
    EXPECT_NEAR(model.ExcitationAt(300.0), e300, 1e-6);
    ASSERT_EQ(model.resonances.size(), 1u);
    // Column 60 is 300 Hz: the response there is the amplitude, drawn over E(300).
    EXPECT_EQ(model.resonances[0].rows[60], model.YOf(-12.0 + e300));
    EXPECT_EQ(model.resonances[0].label.y, model.YOf(-12.0 + e300) - 18);
    EXPECT_EQ(model.excitation[0], model.YOf(-20.0));
    EXPECT_EQ(model.YOf(-20.0), 20);
    // The model's peaks: the partials as the EpR model gives them.
    EXPECT_EQ(model.modelPeaks.size(), 4u);
    // With an excitation in mode 1 there is no trend curve.
    EXPECT_TRUE(model.trend.empty());
}

TEST(FrameSpectrumModel, SelectionsAreHighlightedOnlyInTheirMode)
{
    auto track = VoicedTrack();
    for (int mode : {1, 2}) {
        auto s = Pane(track.get(), mode);
        s.selectedResonance = 0;
        CFrameSpectrumModel model(s);
        ASSERT_EQ(model.resonances.size(), 1u);
        EXPECT_EQ(model.resonances[0].selected, mode == 1) << mode;
    }
}

TEST(FrameSpectrumModel, ModeZeroFitsATrendWithADefinedLogarithm)
{
    auto track = VoicedTrack();
    CFrameSpectrumModel model(Pane(track.get(), 0));
    ASSERT_EQ(model.trend.size(), 200u);
    EXPECT_DOUBLE_EQ(model.trendOffset, -51.0); // 1 dB under the lowest peak
    // The curve passes the reference peak (the largest at or below 250 Hz) at the first peak.
    EXPECT_EQ(model.trend[20], model.YOf(-20.0));
    // The peaks, joined since the frame has a pitch.
    ASSERT_EQ(model.peaks.size(), 4u);
    EXPECT_EQ(model.peaks[0].x, 30);
    EXPECT_EQ(model.peaks[0].y, 20);
    EXPECT_TRUE(model.connectPeaks);
    EXPECT_TRUE(model.resonances.empty());
    EXPECT_TRUE(model.excitation.empty());
    EXPECT_FALSE(model.peakShape.empty());
}

TEST(FrameSpectrumModel, LessIsDrawnPastTheTrackForSingleSinesAndWithoutPitch)
{
    auto track = VoicedTrack();
    auto late = Pane(track.get(), 1);
    late.time = 1.0;
    CFrameSpectrumModel past(late);
    EXPECT_FALSE(past.HasFrame());
    EXPECT_TRUE(past.peaks.empty());

    auto single = MakeTrack(2, 0.01, 1000.0f, [](int k) { return MakeFrame(k * 0.01, 100.0f, {{100.0f, -20.0f}}); });
    CFrameSpectrumModel one(Pane(single.get(), 0));
    EXPECT_TRUE(one.peakShape.empty()); // one sine: no shape through the peaks
    EXPECT_EQ(one.peaks.size(), 1u);

    auto unpitched = VoicedTrack(false);
    CFrameSpectrumModel loose(Pane(unpitched.get(), 0));
    EXPECT_EQ(loose.peaks.size(), 4u);
    EXPECT_FALSE(loose.connectPeaks);
}

TEST(FrameSpectrumModel, InterpolatedFramesFallBackToTheNearestWhenANeighbourIsMissing)
{
    auto track = MakeTrack(3, 0.01, 1000.0f, [](int k) {
        return MakeFrame(k * 0.01, 100.0f, {{100.0f, -20.0f - 10.0f * k}, {200.0f, -60.0f}, {300.0f, -60.0f}});
    });
    auto s = Pane(track.get(), 0);
    s.interpolateFrames = true;
    s.time = 0.015;
    CFrameSpectrumModel between(s);
    ASSERT_FALSE(between.peaks.empty());
    EXPECT_EQ(between.peaks[0].y, between.YOf(-35.0));
    s.time = 0.025; // no frame after the last one: the last frame alone
    CFrameSpectrumModel last(s);
    ASSERT_FALSE(last.peaks.empty());
    EXPECT_EQ(last.peaks[0].y, last.YOf(-40.0));
}
