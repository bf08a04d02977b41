// The two-level peak cache and the column extremes of pane 0, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "views/WaveColumns.h"
#include "views/WavePeakCache.h"

namespace {

std::vector<short> Noise(int n)
{
    std::vector<short> samples(static_cast<std::size_t>(n));
    unsigned x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        samples[static_cast<std::size_t>(i)] = static_cast<short>(static_cast<int>((x >> 16) & 0x7FFF) - 16384 +
                                                                  static_cast<int>(8000 * std::sin(i * 0.001)));
    }
    return samples;
}

} // namespace

TEST(WavePeakCache, CountsAndBucketsFollowTheCentredRule)
{
    const std::vector<short> s = Noise(1000);
    CWavePeakCache cache;
    cache.Build(s.data(), 1000, &s);
    EXPECT_EQ(cache.peakCount1, 1000 / 10 + 1);
    EXPECT_EQ(cache.peakCount2, cache.peakCount1 / 10 + 1);
    EXPECT_TRUE(cache.IsValidFor(&s, 1000));
    EXPECT_FALSE(cache.IsValidFor(&s, 999));
    // Bucket 3 covers samples 25 .. 34; bucket 0 samples 0 .. 4.
    EXPECT_EQ(cache.peakMax1[3], *std::max_element(s.begin() + 25, s.begin() + 35));
    EXPECT_EQ(cache.peakMin1[0], *std::min_element(s.begin(), s.begin() + 5));
    // Level-2 bucket 2 covers level-1 buckets 15 .. 24 (samples 145 .. 244).
    EXPECT_EQ(cache.peakMax2[2], *std::max_element(s.begin() + 145, s.begin() + 245));
    cache.Invalidate();
    EXPECT_FALSE(cache.IsValidFor(&s, 1000));
}

TEST(WavePeakCache, WideColumnsReadLevelTwoNarrowOnesTheSamples)
{
    const int n = 1000000;
    const std::vector<short> s = Noise(n);
    CWavePeakCache cache;
    cache.Build(s.data(), n, &s);
    // Full width on 500 columns: 2000 samples per column, from level 2.
    const CWaveColumns full(n, 1.0, 0.0, 1.0, 0.0, 500, 400);
    EXPECT_DOUBLE_EQ(full.samplesPerColumn, (n - 1.0) / 500.0);
    int s0, e0;
    full.ColumnSamples(7, &s0, &e0);
    const CWavePeakCache::Extremes x = cache.ColumnExtremes(s0, e0, nullptr, 0);
    float hi = -40000, lo = 40000;
    for (int j = s0 / 100; j <= e0 / 100 - 1; ++j) {
        hi = std::max(hi, cache.peakMax2[static_cast<std::size_t>(j)]);
        lo = std::min(lo, cache.peakMin2[static_cast<std::size_t>(j)]);
    }
    EXPECT_EQ(x.max, hi);
    EXPECT_EQ(x.min, lo);
    // Within the exact extremes of the column widened by one level-2 bucket.
    const auto exact = std::minmax_element(s.begin() + std::max(0, s0 - 100), s.begin() + std::min(n, e0 + 100));
    EXPECT_LE(x.max, *exact.second);
    EXPECT_GE(x.min, *exact.first);
    // 15 samples per column: the samples themselves.
    const CWaveColumns zoomed(n, (n - 1.0) / (15.0 * 500), 0.25, 1.0, 0.0, 500, 400);
    zoomed.ColumnSamples(3, &s0, &e0);
    EXPECT_LE(e0 - s0, 16);
    const CWavePeakCache::Extremes y = cache.ColumnExtremes(s0, e0, s.data(), 0);
    EXPECT_EQ(y.max, *std::max_element(s.begin() + s0, s.begin() + e0));
    EXPECT_EQ(y.min, *std::min_element(s.begin() + s0, s.begin() + e0));
}

TEST(WavePeakCache, SoundsOfNoneOrOneSampleAreDrawnFromTheirSamples)
{
    CWavePeakCache cache;
    const short one = 1234;
    cache.Build(&one, 1, &one);
    EXPECT_EQ(cache.peakCount1, 0);
    const CWaveColumns geo(1, 1.0, 0.0, 1.0, 0.0, 100, 100);
    const std::vector<CWaveColumns::Column> columns = geo.Compute(0, 100, &cache, &one, 0);
    for (const CWaveColumns::Column& c : columns) {
        EXPECT_EQ(c.max, 1234.0f);
        EXPECT_EQ(c.min, 1234.0f);
    }
    cache.Build(nullptr, 0, nullptr);
    EXPECT_EQ(cache.peakCount1, 0);
}

TEST(WaveColumns, ColourDarkensToEightyPercentAndTheGradientFollowsItsRows)
{
    EXPECT_DOUBLE_EQ(CWaveColumns::DarkenFactor(1.0), 1.0);
    EXPECT_DOUBLE_EQ(CWaveColumns::DarkenFactor(21.0), 0.9);
    EXPECT_DOUBLE_EQ(CWaveColumns::DarkenFactor(41.0), 0.8);
    EXPECT_DOUBLE_EQ(CWaveColumns::DarkenFactor(500.0), 0.8);
    EXPECT_EQ(CWaveColumns::Darken(platform::Colour::rgb(255, 100, 10), 0.8), platform::Colour::rgb(204, 80, 8));
    EXPECT_EQ(CWaveColumns::GradientColour(0, 100), platform::Colour::rgb(0, 36, 0));
    EXPECT_EQ(CWaveColumns::GradientColour(50, 100), platform::Colour::rgb(92, 128, 84));
    EXPECT_EQ(CWaveColumns::GradientColour(99, 100), platform::Colour::rgb(182, 218, 166));
}
