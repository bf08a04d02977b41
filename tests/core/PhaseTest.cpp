#include <gtest/gtest.h>

#include <numbers>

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
