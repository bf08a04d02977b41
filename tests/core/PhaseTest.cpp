#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/Phase.h"

TEST(Phase, WrapPhasePositive)
{
    struct Case {
        double x, expected;
    };
    for (const Case& c :
         {Case{-2 * kPi, 2 * kPi}, Case{2 * kPi, 0.0}, Case{0.0, 0.0}, Case{1.0, 1.0}, Case{-1.0, 2 * kPi - 1.0},
          Case{7.0, 7.0 - 2 * kPi}, Case{-7.0, 4 * kPi - 7.0}, Case{5 * kPi, kPi}}) {
        EXPECT_NEAR(WrapPhasePositive(c.x), c.expected, 1e-12) << "x " << c.x;
    }
    EXPECT_EQ(WrapPhasePositive(-2 * kPi), 2 * kPi); // exactly, as the formula gives
    EXPECT_EQ(WrapPhasePositive(2 * kPi), 0.0);
}

TEST(Phase, PhaseDifferenceMakesOneCorrection)
{
    EXPECT_EQ(PhaseDifference(kPi, 0.0), kPi);
    EXPECT_EQ(PhaseDifference(-kPi, 0.0), -kPi);
    EXPECT_EQ(PhaseDifference(3.0, -3.0), 6.0 - 2 * kPi);
    EXPECT_EQ(PhaseDifference(-3.0, 3.0), -6.0 + 2 * kPi);
    EXPECT_EQ(PhaseDifference(1.0, 0.5), 0.5);
    EXPECT_NEAR(PhaseDifference(20.0, 0.0), 20.0 - 2 * kPi, 1e-12); // only one correction
}

// AdvancePhases gives the scalar formula's floats bit for bit (every vector width the processor has
// gives the same): phases and frequencies of every sign and size, times that wrap many turns, exact
// multiples of 2 pi, and counts that leave a tail.
TEST(Phase, AdvancePhasesMatchesTheScalarWrapBitForBit)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 400; ++round) {
        const int count = static_cast<int>(unit(random) * 60);
        std::vector<float> phases(count), frequencies(count);
        for (int i = 0; i < count; ++i) {
            phases[i] = static_cast<float>((unit(random) - 0.3) * (round % 3 == 0 ? 1000.0 : 8.0));
            frequencies[i] = static_cast<float>((unit(random) - 0.1) * (round % 4 == 0 ? 22050.0 : 800.0));
        }
        if (count > 3) {
            phases[0] = static_cast<float>(2 * kPi);
            phases[1] = 0.0f;
            frequencies[1] = 0.0f;
            phases[2] = -0.0f;
            phases[3] = std::nanf("");
        }
        const double seconds = round % 5 == 0 ? 0.0 : (unit(random) - 0.2) * (round % 2 ? 0.01 : 3.0);
        std::vector<float> advanced = phases;
        AdvancePhases(advanced.data(), frequencies.data(), seconds, count);
        for (int i = 0; i < count; ++i) {
            const float expected = static_cast<float>(WrapPhasePositive(phases[i] + frequencies[i] * seconds * kTwoPi));
            ASSERT_TRUE(advanced[i] == expected || (std::isnan(advanced[i]) && std::isnan(expected)))
                << "round " << round << " i " << i << " " << advanced[i] << " " << expected;
            ASSERT_EQ(std::signbit(advanced[i]), std::signbit(expected)) << "round " << round << " i " << i;
        }
    }
}
