#include "smsmodel/ResidualSpectrogram.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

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
    // The same levels as colours, row by row, the background where no frame is drawn.
    std::vector<std::uint32_t> colours(201);
    for (int i = 0; i < 201; ++i)
        colours[i] = 1000u + i;
    std::vector<std::uint32_t> pixels(8 * 2, 0);
    std::vector<double> curve, alone;
    ResidualSpectrogram::RenderColours(*track, view, colours.data(), 7u, pixels.data(), &curve);
    for (int c = 0; c < 8; ++c)
        for (int y = 0; y < 2; ++y) {
            const int level = levels[c * 2 + y];
            EXPECT_EQ(pixels[y * 8 + c], level < 0 ? 7u : colours[level]) << c << ", " << y;
        }
    // The level curve of the same pass is the curve alone.
    ResidualSpectrogram::LevelCurve(*track, view, &alone);
    EXPECT_EQ(curve, alone);
    EXPECT_EQ(curve[0], -FLT_MAX);
    EXPECT_NE(curve[7], -FLT_MAX);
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

TEST(ResidualSpectrogramTest, RenderedLevelsStepWhereTheRampDoes)
{
    // The usual ramp, and one of so many levels that some steps lie close together.
    for (const auto& [normalize, levelCount] : {std::pair{false, 201}, std::pair{true, 201}, std::pair{false, 1601}}) {
        // The magnitudes on both sides of every step of the ramp: the first float of each level and the one
        // below it, and magnitudes far below and above the ramp.
        std::vector<float> magnitudes{-1000.0f, 1000.0f, -FLT_MAX, FLT_MAX};
        for (int level = 1; level < levelCount; ++level) {
            float lo = -200.0f, hi = 200.0f; // RampLevel(lo) < level <= RampLevel(hi)
            while (std::nextafter(lo, hi) != hi) {
                float mid = static_cast<float>((static_cast<double>(lo) + hi) / 2);
                if (mid == lo || mid == hi)
                    mid = std::nextafter(lo, hi);
                (ResidualSpectrogram::RampLevel(mid, normalize, levelCount) >= level ? hi : lo) = mid;
            }
            magnitudes.push_back(lo);
            magnitudes.push_back(hi);
        }
        // Frames 2c and 2c + 1 hold magnitude c; column c lies between them.
        const int columns = static_cast<int>(magnitudes.size());
        auto track = FlatResidualTrack(2 * columns, 0.0f, 2);
        for (int j = 0; j < 2 * columns; ++j)
            for (int k = 0; k < 2; ++k)
                track->GetRegion(0)->GetFrame(j)->GetResidualMagnitudes()[k] = magnitudes[j / 2];
        auto view = ViewOf(0.02 * columns, columns, 9);
        view.start = 0.005;
        view.normalize = normalize;
        view.levelCount = levelCount;
        std::vector<std::int16_t> levels;
        ResidualSpectrogram::Render(*track, view, &levels);
        for (int c = 0; c < columns; ++c)
            for (int y = 0; y < 9; ++y)
                ASSERT_EQ(levels[c * 9 + y], ResidualSpectrogram::RampLevel(magnitudes[c], normalize, levelCount))
                    << "magnitude " << magnitudes[c] << (normalize ? " normalised" : "") << ", " << levelCount
                    << " levels, row " << y;
    }
}
