#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/FrameMeasures.h"
#include "core/Phase.h"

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
