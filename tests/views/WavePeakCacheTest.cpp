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

// Every bucket of both levels against the centred rule, computed here sample by sample, for sounds
// whose ends cut the buckets in every way; and level 1 filled block by block as columns reach it
// (what the first drawing leaves for zooms) equals the level built whole.
TEST(WavePeakCache, BothLevelsFollowTheRuleAndLevelOneFilledAsColumnsReachItIsTheSame)
{
    const auto bucket = [](int i, int count) {
        return std::pair{std::min(std::max(0, static_cast<int>((i - 0.5) * 10.0)), count - 2),
                         std::min(count, static_cast<int>((i + 0.5) * 10.0))};
    };
    for (const int n : {2, 3, 9, 10, 11, 19, 20, 21, 99, 100, 105, 1000, 1234, 40959, 40961, 123457, 409599}) {
        SCOPED_TRACE(n);
        const std::vector<short> s = Noise(n);
        CWavePeakCache cache;
        cache.Build(s.data(), n, &s);
        ASSERT_EQ(cache.peakCount1, n / 10 + 1);
        std::vector<short> max1(static_cast<std::size_t>(cache.peakCount1)), min1(max1.size());
        for (int i = 0; i < cache.peakCount1; ++i) {
            const auto [from, to] = bucket(i, n);
            const auto [lo, hi] = std::minmax_element(s.begin() + from, s.begin() + std::max(to, from + 1));
            max1[static_cast<std::size_t>(i)] = *hi;
            min1[static_cast<std::size_t>(i)] = *lo;
            ASSERT_EQ(cache.peakMax1[i], *hi) << i;
            ASSERT_EQ(cache.peakMin1[i], *lo) << i;
        }
        for (int j = 0; j < cache.peakCount2; ++j) {
            auto [from, to] = bucket(j, cache.peakCount1);
            from = std::max(from, 0);
            const float hi = *std::max_element(max1.begin() + from, max1.begin() + std::max(to, from + 1));
            const float lo = *std::min_element(min1.begin() + from, min1.begin() + std::max(to, from + 1));
            ASSERT_EQ(cache.peakMax2[static_cast<std::size_t>(j)], hi) << j;
            ASSERT_EQ(cache.peakMin2[static_cast<std::size_t>(j)], lo) << j;
        }
        // Level 2 alone, then level 1 for the columns of a few zoomed views: those columns read the
        // same extremes as from the whole cache; columns not yet reached read level 2.
        CWavePeakCache lazy;
        lazy.BuildLevel2(s.data(), n, &s);
        EXPECT_EQ(lazy.peakMax2, cache.peakMax2);
        EXPECT_EQ(lazy.peakMin2, cache.peakMin2);
        int from = 0, to = 0;
        EXPECT_EQ(lazy.Level1Needs(0, n, &from, &to), n >= 2);
        for (const double offset : {0.0, 0.37, 0.9}) {
            const CWaveColumns zoomed(n, std::max(1.0, n / (50.0 * 300)), offset, 1.0, 0.0, 300, 100);
            int s0, e0;
            zoomed.SpanOf(0, 300, &s0, &e0);
            if (lazy.Level1Needs(s0, e0, &from, &to))
                lazy.FillLevel1(s0, e0, s.data() + from, from, to);
            EXPECT_FALSE(lazy.Level1Needs(s0, e0, &from, &to));
            for (int c = 0; c < 300; ++c) {
                int a, b;
                zoomed.ColumnSamples(c, &a, &b);
                const CWavePeakCache::Extremes x = lazy.ColumnExtremes(a, b, s.data(), 0);
                const CWavePeakCache::Extremes y = cache.ColumnExtremes(a, b, s.data(), 0);
                ASSERT_EQ(x.max, y.max) << offset << " column " << c;
                ASSERT_EQ(x.min, y.min) << offset << " column " << c;
            }
        }
        if (n > 400000) {
            // Samples 204800 .. 245759 (a block of level 1) are in none of the views above: a column
            // of 50 of them reads level 2.
            const CWavePeakCache::Extremes x = lazy.ColumnExtremes(220000, 220050, s.data(), 0);
            EXPECT_EQ(x.max, lazy.peakMax2[2200]);
            EXPECT_EQ(x.min, lazy.peakMin2[2200]);
        }
    }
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
