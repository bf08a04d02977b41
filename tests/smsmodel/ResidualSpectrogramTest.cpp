#include "smsmodel/ResidualSpectrogram.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "support/SmallTrack.h"

namespace {

// One region of `frames` frames 10 ms apart, every residual bin at `db` and residual level 0.
std::unique_ptr<CSmsTrack> FlatResidualTrack(int frames, float db, int bins = 513)
{
    auto track = testsupport::MakeSmallTrack({0.01 * frames}, 0.01, 0, bins);
    for (int j = 0; j < frames; ++j) {
        CSmsFrame* f = track->GetRegion(0)->GetFrame(j);
        f->SetResidualLevel(0.0f);
        for (int k = 0; k < bins; ++k)
            f->GetResidualMagnitudes()[k] = db;
    }
    return track;
}

ResidualSpectrogram::View ViewOf(double duration, int width, int height)
{
    ResidualSpectrogram::View v;
    v.width = width;
    v.height = height;
    v.secondsPerPixel = duration / width;
    v.top = 22050.0;
    v.bottom = 0.0;
    return v;
}

} // namespace

TEST(ResidualSpectrogramTest, RampLevels)
{
    EXPECT_EQ(ResidualSpectrogram::RampLevel(-60.0, false, 201), 96);
    EXPECT_EQ(ResidualSpectrogram::RampLevel(-60.0, true, 201), 0);
    EXPECT_EQ(ResidualSpectrogram::RampLevel(-10.0, true, 201), 96);
    EXPECT_EQ(ResidualSpectrogram::RampLevel(20.0, false, 201), 200);
}

TEST(ResidualSpectrogramTest, RenderedLevelsFollowTheMagnitudes)
{
    for (bool normalize : {false, true}) {
        auto track = FlatResidualTrack(10, -60.0f);
        auto view = ViewOf(0.1, 50, 40);
        view.normalize = normalize;
        std::vector<std::int16_t> levels;
        ResidualSpectrogram::Render(*track, view, &levels);
        for (std::int16_t l : levels)
            ASSERT_EQ(l, normalize ? 0 : 96);
    }
}

TEST(ResidualSpectrogramTest, ResidualLevelIsAddedAndFramesAreInterpolated)
{
    auto track = FlatResidualTrack(2, -60.0f);
    track->GetRegion(0)->GetFrame(0)->SetResidualLevel(-10.0f);
    auto view = ViewOf(0.01, 2, 4);
    std::vector<std::int16_t> levels;
    ResidualSpectrogram::Render(*track, view, &levels);
    // Column 0 at t = 0: -70 dB; column 1 at t = 5 ms: -65 dB (levels column by column).
    EXPECT_EQ(levels[0], ResidualSpectrogram::RampLevel(-70.0, false, 201));
    EXPECT_EQ(levels[4], ResidualSpectrogram::RampLevel(-65.0, false, 201));
}

TEST(ResidualSpectrogramTest, RowsMapToBinsAndTheTopReadsTheLastBin)
{
    ResidualSpectrogram::View v = ViewOf(1.0, 1, 4);
    auto rows = ResidualSpectrogram::RowMap(v, 513);
    EXPECT_EQ(rows[0].bin, 0);
    EXPECT_EQ(rows[1].bin, 128);
    EXPECT_EQ(rows[3].bin, 384);
    v.logScale = true;
    v.top = ResidualSpectrogram::kLogTop;
    v.bottom = ResidualSpectrogram::kLogBottom;
    v.height = 11;
    rows = ResidualSpectrogram::RowMap(v, 513);
    EXPECT_NEAR(rows[0].bin + rows[0].fraction, 6.875 * 512 / 22050, 1e-4);
    EXPECT_NEAR(rows[10].bin + rows[10].fraction, 7040.0 * 512 / 22050, 1e-3);
    // Above the last bin (a 48 kHz track's top rows) the last bin is read.
    v = ViewOf(1.0, 1, 2);
    v.top = 48000.0;
    rows = ResidualSpectrogram::RowMap(v, 513);
    EXPECT_EQ(rows[1].bin, 512);
    EXPECT_EQ(rows[1].fraction, 0.0f);
}

TEST(ResidualSpectrogramTest, ColumnsBeforeTheFirstFrameAndPastTheEnd)
{
    auto track = FlatResidualTrack(4, -40.0f);
    auto view = ViewOf(0.08, 8, 2);
    view.start = -0.02;
    std::vector<std::int16_t> levels;
    ResidualSpectrogram::Render(*track, view, &levels);
    EXPECT_EQ(levels[0 * 2], -1);
    EXPECT_EQ(levels[1 * 2 + 1], -1);
    EXPECT_EQ(levels[2 * 2], ResidualSpectrogram::RampLevel(-40.0, false, 201));
    EXPECT_EQ(levels[7 * 2 + 1], ResidualSpectrogram::RampLevel(-40.0, false, 201));
}

TEST(ResidualSpectrogramTest, LevelCurveIsThePowerSumAndSilenceHasNone)
{
    auto track = FlatResidualTrack(3, -60.0f, 100);
    auto view = ViewOf(0.03, 3, 10);
    std::vector<double> curve;
    ResidualSpectrogram::LevelCurve(*track, view, &curve);
    EXPECT_NEAR(curve[0], -60.0 + 10.0 * std::log10(100.0) + 100.0, 1e-3);
    for (int k = 0; k < 100; ++k)
        track->GetRegion(0)->GetFrame(1)->GetResidualMagnitudes()[k] = -FLT_MAX;
    ResidualSpectrogram::LevelCurve(*track, view, &curve);
    EXPECT_EQ(curve[1], -FLT_MAX);
    // The fast power sum against the exact one.
    std::vector<float> a(64), b(64);
    for (int k = 0; k < 64; ++k) {
        a[k] = -90.0f + k;
        b[k] = -20.0f - 0.5f * k;
    }
    double exact = 0.0;
    for (int k = 0; k < 64; ++k)
        exact += std::pow(10.0, (a[k] + (b[k] - a[k]) * 0.3) / 10.0);
    EXPECT_NEAR(ResidualSpectrogram::PairLevel(a.data(), b.data(), 0.3f, 64), 10.0 * std::log10(exact) + 100.0, 1e-3);
}
