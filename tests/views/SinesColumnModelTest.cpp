// The column model of the track drawing, by numbers: rows, ramp positions, how a sinusoid joins the
// previous column, the normalisations and the columns a selection change redraws.
#include <gtest/gtest.h>

#include "SinesTrackFixtures.h"
#include "core/Envelope.h"
#include "views/SinesColumnModel.h"

using sinestest::MakeFrame;
using sinestest::MakeTrack;
using Mark = CSinesColumnModel::Mark;

namespace {

CSinesColumnModel::Settings Pane(const CSmsTrack* track, int width = 100)
{
    CSinesColumnModel::Settings s;
    s.track = track;
    s.width = width;
    s.height = 100;
    s.bottom = 100;
    return s;
}

} // namespace

TEST(SinesColumnModel, PartialsLieOnTheirRowsWithTheirLevelsAndJoinTheirPreviousColumn)
{
    // 10 frames over 0.1 s on a 10-pixel pane: column c shows frame c.
    auto track = MakeTrack(10, 0.01, 1000.0f, [](int k) {
        return MakeFrame(k * 0.01, 100.0f, {{100.0f, -40.0f}, {500.0f, -20.0f}, {800.0f, k == 3 ? 10000.0f : -60.0f}});
    });
    CSinesColumnModel model(Pane(track.get(), 10));
    EXPECT_DOUBLE_EQ(model.TopValue(), 1000.0);
    EXPECT_NEAR(model.ColumnTime(4), 0.04, 1e-12);
    // A sinusoid that appears is one pixel.
    const auto first = model.Column(0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].kind, Mark::kPixel);
    EXPECT_EQ(first[0].y, 90);      // 100 - 100 x 100 / 1000
    EXPECT_EQ(first[0].level, 120); // -40 dB: (m + 100) x 0.01 x 200
    EXPECT_EQ(first[1].y, 50);
    EXPECT_EQ(first[1].level, 160);
    // Then a line from the previous column's row.
    const auto second = model.Column(1);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].kind, Mark::kLine);
    EXPECT_EQ(second[0].previousY, 90);
    // No peak: nothing drawn, but the next column still joins it.
    model.Column(2);
    const auto noPeak = model.Column(3);
    EXPECT_EQ(noPeak.size(), 2u);
    const auto after = model.Column(4);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].kind, Mark::kLine);
    EXPECT_EQ(after[2].previousY, 20);
}

TEST(SinesColumnModel, LevelPositionsByNormalisationAndCurve)
{
    auto track = MakeTrack(2, 0.01, 1000.0f, [](int k) { return MakeFrame(k * 0.01, 100.0f, {{100.0f, -40.0f}}); });
    CEnvelope shape;
    shape.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 200.0f,
                    -30.0f, 1, 0, 0);
    CEnvelope curve;
    curve.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 2000.0f,
                    0.0f, 1, 0, 0);
    curve.AddPoint(1.0, 2.0f); // gain 2: the slider at 12
    struct Case {
        bool amp, smooth;
        const CEnvelope* curve;
        double magnitude, expected;
    } cases[] = {
        {false, false, nullptr, -40.0, 120.0}, {true, false, nullptr, -40.0, 20.0},
        {false, true, nullptr, -40.0, 100.0},  {false, false, &curve, -40.0, 200.0}, // 1.2 limited to 1
        {false, false, &curve, -80.0, 80.0},   {false, false, nullptr, -150.0, 0.0},
        {false, false, nullptr, 20.0, 200.0},
    };
    for (const Case& c : cases) {
        auto s = Pane(track.get());
        s.normalizeAmp = c.amp;
        s.smoothEnvelope = c.smooth;
        s.smoothedShape = &shape;
        s.levelCurve = c.curve;
        CSinesColumnModel model(s);
        EXPECT_NEAR(model.LevelPosition(c.magnitude, 100.0), c.expected, 1e-4) << c.amp << c.smooth << c.magnitude;
    }
}

TEST(SinesColumnModel, NormalizedPitchReadsHarmonicNumbersAndSkipsUnpitchedColumns)
{
    auto track = MakeTrack(4, 0.01, 1000.0f, [](int k) {
        return MakeFrame(k * 0.01, k == 1 ? 0.0f : 200.0f, {{200.0f, -30.0f}, {400.0f, -30.0f}});
    });
    auto s = Pane(track.get(), 4);
    s.normalizePitch = true;
    CSinesColumnModel model(s);
    EXPECT_DOUBLE_EQ(model.TopValue(), 400.0);
    const auto first = model.Column(0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].y, 99); // harmonic 1 of 400
    EXPECT_EQ(first[1].y, 99);
    EXPECT_TRUE(model.Column(1).empty()); // no pitch: an empty column
    const auto third = model.Column(2);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0].kind, Mark::kPixel); // starts again after the gap
}

TEST(SinesColumnModel, ATrackWithoutFramesGivesNoMarks)
{
    CSmsTrack empty;
    CSinesColumnModel model(Pane(&empty));
    EXPECT_TRUE(model.Column(5).empty());
}

TEST(SinesColumnModel, SelectionChangesRedrawTheTouchedColumnsAlignedToTheStep)
{
    // 1 s over 64 pixels: 1/64 s per column, so the times below are exact columns.
    auto track = MakeTrack(64, 1.0 / 64, 1000.0f, [](int k) { return MakeFrame(k / 64.0, 100.0f, {}); });
    struct Case {
        int step;
        int oldStart, oldEnd, newStart, newEnd; // columns
        int lo, hi;
    } cases[] = {
        {1, 8, 16, 8, 24, 14, 26}, // the end moved: between its two positions
        {1, 8, 16, 12, 20, 6, 22}, // both right: old start .. new end
        {1, 8, 16, 4, 12, 2, 18},  // both left: new start .. old end
        {15, 8, 16, 8, 40, 0, 60}, // widened by two steps, aligned to 15
        {1, 8, 16, 8, 16, -2, 66}, // no change: the whole pane
    };
    for (const Case& c : cases) {
        auto s = Pane(track.get(), 64);
        s.step = c.step;
        CSinesColumnModel model(s);
        int lo = 0, hi = 0;
        model.SelectionColumns(c.oldStart / 64.0, c.oldEnd / 64.0, c.newStart / 64.0, c.newEnd / 64.0, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.newStart << " " << c.newEnd;
        EXPECT_EQ(hi, c.hi) << c.newStart << " " << c.newEnd;
    }
}
