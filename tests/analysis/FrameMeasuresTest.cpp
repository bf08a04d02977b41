#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/FrameMeasures.h"
#include "core/Phase.h"
#include "core/VectorLimit.h"

namespace {

// A sine of the given period in samples and amplitude, plus an offset.
std::vector<float> Sine(int count, int period, float amplitude, float offset)
{
    std::vector<float> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = offset + amplitude * static_cast<float>(std::sin(kTwoPi * i / period));
    return x;
}

} // namespace

TEST(FrameMeasures, SwingRateCountsAlternatingExtremaLargerThanTheLevel)
{
    // A sine of period 40 turns every 20 samples; the first extremum is accepted without a swing. The
    // longer runs span several blocks of the measure.
    struct Case {
        int count;
        double h;
        float expected;
    } cases[] = {
        {402, 1000.0, 19.0f / 400.0f},  // 20 extrema
        {1000, 1000.0, 49.0f / 998.0f}, // 50 extrema
        {1000, 8000.0, 49.0f / 998.0f}, // swings of 2000 still above 0.15 h
        {1000, 20000.0, 0.0f},          // swings of 2000 below 0.15 h
        {1000, 60000.0, 0.0f},          // every extremum within 0.04 h of the mean, where accepting starts
    };
    for (const Case& c : cases) {
        const std::vector<float> x = Sine(c.count, 40, 1000.0f, 300.0f);
        EXPECT_FLOAT_EQ(MeasureSwingRate(x.data(), c.count, 300.0, c.h), c.expected) << c.count << " " << c.h;
    }
    // A flat run never turns; a run of held steps turns where it moves the other way after a hold.
    const std::vector<float> flat(600, 12.0f);
    EXPECT_EQ(MeasureSwingRate(flat.data(), 600, 12.0, 100.0), 0.0f);
    const std::vector<float> steps = {0, 0, 500, 500, 500, 0, 0, 0, -500, -500, 0, 0, 500, 0};
    EXPECT_FLOAT_EQ(MeasureSwingRate(steps.data(), static_cast<int>(steps.size()), 0.0, 1000.0), 2.0f / 12.0f);
}

TEST(FrameMeasures, SwingRateCountsEveryRunOfAnAlternatingSignalWithHolds)
{
    // +-500 turning at every sample, a sample held now and then: each run of equal samples after the
    // second and before the last ends a swing (the first extremum is accepted without one). Runs of
    // moving samples and eights with a hold mix within one block and across blocks.
    for (int hold : {5, 13, 64, 1000}) {
        for (int count : {30, 257, 1000, 1001}) {
            std::vector<float> x;
            float v = 500.0f;
            int runs = 0;
            for (int i = 0; i < count; ++i) {
                if (i == 0 || i % hold != 0) {
                    v = -v;
                    ++runs;
                }
                x.push_back(v);
            }
            EXPECT_FLOAT_EQ(MeasureSwingRate(x.data(), count, 0.0, 1000.0),
                            static_cast<float>((runs - 3) / static_cast<double>(count - 2)))
                << hold << " " << count;
        }
    }
}

// Runs of samples of every kind the waveform measures meet: 16-bit whole numbers (whose mean the widest
// code adds in any order), fractions, some within 2^-28 of a whole level sum, samples far past 16 bits,
// a sample that is not a number, long holds, and lengths that leave every remainder of the vector
// widths. Every vector width gives the plain code's values bit for bit.
TEST(FrameMeasures, WaveformMeasuresAreTheSameAtEveryVectorWidth)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> sample(-32768, 32767), length(3, 700), kind(0, 6), hold(1, 100);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int run = 0; run < 400; ++run) {
        const int count = length(random);
        const int what = kind(random);
        std::vector<float> x(static_cast<size_t>(count));
        for (float& v : x) {
            v = static_cast<float>(what == 1 ? sample(random) / 8 : sample(random));
            if (what == 2) // fractions of sizes far apart, whose sum in double depends on the order
                v = std::ldexp(v + unit(random), -static_cast<int>(40.0f * unit(random)));
            if (what == 3)
                v = std::round(v / 64.0f) + 0.5f; // whole means and halves: fractions near a whole sum
            if (what == 4)
                v *= 300.0f;
        }
        if (what == 5)
            x[static_cast<size_t>(count / 2)] = NAN;
        if (what == 6) // steps held for up to 100 samples: directions carried over long runs without moves
            for (size_t i = 0; i < x.size();) {
                const float level = static_cast<float>(sample(random));
                for (int k = hold(random); k > 0 && i < x.size(); --k)
                    x[i++] = level;
            }
        std::vector<WaveformLevels> levels;
        std::vector<float> swings;
        for (const int level : {VectorLimit::k512BitVectors, VectorLimit::kWideVectors, VectorLimit::kNoVectors}) {
            LimitWaveformVectors(level);
            levels.push_back(MeasureWaveform(x.data(), count));
            swings.push_back(MeasureSwingRate(x.data(), count, levels.back().mean, 2000.0));
        }
        LimitWaveformVectors(VectorLimit::k512BitVectors);
        for (size_t k = 1; k < levels.size(); ++k) {
            const WaveformLevels& a = levels[0];
            const WaveformLevels& b = levels[k];
            // == for the extremes: which of two zeros of opposite sign comes out is not kept.
            EXPECT_TRUE(a.mean == b.mean && a.highest == b.highest && a.lowest == b.lowest &&
                        a.zeroCrossingRate == b.zeroCrossingRate && a.level == b.level && a.levelDb == b.levelDb)
                << "run " << run << " kind " << what << " count " << count << " path " << k;
            EXPECT_EQ(std::memcmp(&swings[0], &swings[k], sizeof(float)), 0) << "run " << run << " path " << k;
        }
    }
}
