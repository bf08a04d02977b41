/*
 * Checks interpolation between samples of an array at a fractional position, for plain values with
 * a four-point cubic and for phases along the shorter way round the circle. Expected values are
 * worked out from the neighbouring samples in the test itself. Both functions are also tried
 * beyond the ends of the array, where they must fall back on the samples that exist.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/Interpolation.h"
#include "core/Phase.h"

TEST(InterpolateCubic, WorkedValues)
{
    const std::vector<float> v = {1.0f, -2.0f, 5.0f, 3.0f, 8.0f, 0.5f};
    EXPECT_EQ(InterpolateCubic(v.data(), 6, 2.0), v[2]);
    // Halfway between samples the four weights are -1, 9, 9 and -1 sixteenths: (2 + 45 + 27 - 8) /
    // 16 = 4.125.
    EXPECT_DOUBLE_EQ(InterpolateCubic(v.data(), 6, 2.5), (-v[1] + 9.0 * v[2] + 9.0 * v[3] - v[4]) / 16.0);
}

TEST(InterpolateCubic, ReproducesACubicInsideTheArray)
{
    auto p = [](double t) { return 0.5 * t * t * t - 2.0 * t * t + t - 3.0; };
    std::vector<float> v;
    for (int k = 0; k < 8; ++k)
        v.push_back(static_cast<float>(p(k)));
    // Four points fix a cubic exactly, so only rounding remains. The range keeps all four inside
    // the array: x = 1 needs samples 0 to 3, and x just under 6 needs 4 to 7.
    for (double x = 1.0; x <= 5.99; x += 0.37)
        EXPECT_NEAR(InterpolateCubic(v.data(), 8, x), p(x), 1e-4) << "x " << x;
}

TEST(InterpolateCubic, ClampsIndicesAtTheEnds)
{
    const std::vector<float> v = {4.0f, 1.0f, 2.0f};
    // x = 0.5 uses values[-1] -> values[0]; x = 1.5 uses values[3] -> values[2].
    EXPECT_DOUBLE_EQ(InterpolateCubic(v.data(), 3, 0.5), (-4.0 + 9.0 * 4.0 + 9.0 * 1.0 - 2.0) / 16.0);
    EXPECT_DOUBLE_EQ(InterpolateCubic(v.data(), 3, 1.5), (-4.0 + 9.0 * 1.0 + 9.0 * 2.0 - 2.0) / 16.0);
    // Positions far beyond the range of an int must still end at the last or first sample. The
    // weights sum to 1, so four equal samples give that sample back.
    EXPECT_NEAR(InterpolateCubic(v.data(), 3, 1e12), 2.0, 1e-9);
    EXPECT_NEAR(InterpolateCubic(v.data(), 3, -1e12), 4.0, 1e-9);
    // With no samples there is nothing to clamp to, and the result is 0.
    EXPECT_EQ(InterpolateCubic(v.data(), 0, 1.0), 0.0);
}

TEST(InterpolatePhase, TakesTheShortWayThroughPi)
{
    const std::vector<float> ph = {3.0f, -3.0f};
    double delta = -1.0;
    // From 3 the short way to -3 leads up to -3 + 2 pi = 3.283, so the middle is pi; a plain
    // average would give 0. The delta is the nearer sample minus the result, here about 0.142.
    const double r = InterpolatePhase(ph.data(), 2, 0.5, 22050.0, &delta);
    EXPECT_NEAR(r, kPi, 1e-6); // not 0
    // d = 0.5 picks the unwrapped right neighbour, -3 + 2 pi, as the nearer one.
    EXPECT_NEAR(delta, (2 * kPi - 3.0) - r, 1e-6);
}

TEST(InterpolatePhase, WrapsResultAndDelta)
{
    const std::vector<float> ph = {0.2f, 6.0f, 1.0f};
    double delta = 0.0;
    // 0.2 -> 6.0 - 2 pi = -0.283..: at d = 0.25 the result is below 0 and wraps.
    const double r = InterpolatePhase(ph.data(), 3, 0.75, 0.0, &delta);
    const double unwrapped = 0.2 + ((6.0f - 2 * kPi) - 0.2f) * 0.75;
    // Makes sure the numbers really exercise the wrap: 0.2 - 0.483 * 0.75 is about -0.162, which
    // has to come back as about 6.121.
    ASSERT_LT(unwrapped, 0.0);
    EXPECT_NEAR(r, unwrapped + 2 * kPi, 1e-6);
    // Nearer neighbour (d >= 0.5) is the unwrapped b; b - r = -0.12.. wraps to 2 pi - 0.12...
    EXPECT_NEAR(delta, (6.0f - 2 * kPi) - unwrapped + 2 * kPi, 1e-6);
    EXPECT_NEAR(InterpolatePhase(ph.data(), 3, 1.0, 0.0, nullptr), 6.0, 1e-6);
}

TEST(InterpolatePhase, OutsideTheArrayGivesTheEndValues)
{
    const std::vector<float> ph = {0.5f, 1.0f, 1.5f};
    // A start value other than 0 shows that the function really writes the delta outside the
    // array.
    double delta = 7.0;
    EXPECT_EQ(InterpolatePhase(ph.data(), 3, -0.1, 0.0, &delta), 0.5f);
    EXPECT_EQ(delta, 0.0);
    delta = 7.0;
    EXPECT_EQ(InterpolatePhase(ph.data(), 3, 2.01, 0.0, &delta), 1.5f);
    EXPECT_EQ(delta, 0.0);
    EXPECT_EQ(InterpolatePhase(ph.data(), 3, 2.0, 0.0, nullptr), 1.5f);
    // NaN compares false with both ends, so range checks alone would let it through to the index
    // computation; it has to give the first sample.
    EXPECT_EQ(InterpolatePhase(ph.data(), 3, NAN, 0.0, nullptr), 0.5f);
}
