// The expression views' model without a window: the pane mapping, the frame walk, the features
// read at a time and the frame range handed to the region's feature curves.
#include <gtest/gtest.h>

#include <cmath>

#include "karaoke/ExpressionViewCurves.h"
#include "support/ExpressionTrack.h"

using V = ExpressionViewCurves;

namespace {

constexpr double T = 0.01;

} // namespace

TEST(ExpressionViewCurves, MappingPlacesTimesAndValuesByTruncation)
{
    // 0 .. 10 s over 1000 columns at x zoom 2 from the middle; 0 .. 1.05 over 210 rows.
    const ExpressionViewMapping m = V::Map(0.0, 10.0, 0.5, 2.0, 0.0, 1.05, 0.0, 1.0, 0, 210, 1000, 210);
    EXPECT_DOUBLE_EQ(m.s, 5.0);
    EXPECT_DOUBLE_EQ(m.e, 10.0);
    EXPECT_EQ(m.Column(7.5), 500);
    EXPECT_EQ(m.Row(0.5), 110);
    EXPECT_EQ(m.Row(std::nan("")), 1000000); // far outside, never undefined
    EXPECT_FALSE(V::Map(0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0, 100, 100, 100).Valid());
}

TEST(ExpressionViewCurves, WalkStartsTwoFramesBeforeTheViewAndEndsOneAfter)
{
    const std::vector<double> walk = V::Walk(0.105, 0.2, T);
    ASSERT_FALSE(walk.empty());
    EXPECT_NEAR(walk.front(), 0.08, 1e-12);
    EXPECT_LT(walk.back(), 0.2 + T);
    EXPECT_GE(walk.back() + T, 0.2 + T - 1e-12);
    EXPECT_NEAR(V::Walk(0.0, 0.05, T).front(), 0.0, 1e-12);
    EXPECT_TRUE(V::Walk(0.0, 1.0, 0.0).empty());
    EXPECT_TRUE(V::Walk(0.0, INFINITY, T).empty());
}

TEST(ExpressionViewCurves, FeaturesAreInterpolatedAndZeroOutsideTheTrack)
{
    auto track = testsupport::MakeExpressionTrack(
        10, T, [](int k, testsupport::ExpressionFrame* f) { f->block[1] = 10.0f * k; });
    EXPECT_NEAR(V::InterpolatedFeature(*track, 1, 0.035), 35.0, 1e-3);
    EXPECT_FLOAT_EQ(V::InterpolatedFeature(*track, 1, -1.0), 0.0f);
    EXPECT_FLOAT_EQ(V::InterpolatedFeature(*track, 1, 5.0), 90.0f);   // the last frame
    EXPECT_FLOAT_EQ(V::InterpolatedFeature(*track, 500, 0.03), 0.0f); // no such feature
    EXPECT_FLOAT_EQ(V::RegionFeature(*track, 1, 0.035), 30.0f);
    EXPECT_EQ(V::FrameAt(*track, 0.095), 9);
    EXPECT_EQ(V::FrameAt(*track, 0.1), -1);
    float v = 0.0f;
    EXPECT_FALSE(V::CurveValue({1.0f, 2.0f}, 2, &v));
    EXPECT_TRUE(V::CurveValue({1.0f, 2.0f}, 1, &v));
    EXPECT_FLOAT_EQ(v, 2.0f);
}

TEST(ExpressionViewCurves, FeatureCurveFramesAreClampedToTheRegion)
{
    auto track = testsupport::MakeExpressionTrack(10, T, [](int, testsupport::ExpressionFrame*) {});
    int first = -1, last = -1;
    ASSERT_TRUE(V::FeatureCurveFrames(*track, -0.02, 0.5, &first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 9);
    ASSERT_TRUE(V::FeatureCurveFrames(*track, 0.03, 0.061, &first, &last));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 6);
    EXPECT_FALSE(V::FeatureCurveFrames(*track, 2.0, 3.0, &first, &last));
    EXPECT_FALSE(V::FeatureCurveFrames(*track, -3.0, -2.0, &first, &last));
}
