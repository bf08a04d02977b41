#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/CpuFeatures.h"
#include "core/Phase.h"
#include "core/PhaseVectors.h"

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

// The remainder of whole turns is the library's fmod to the bit: near every multiple of 2 pi, at the
// signed zeros and non-finite values, and over random phases of many turns.
TEST(Phase, RemainderOfTurnsIsFmodBitForBit)
{
    std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, kTwoPi, -kTwoPi, 2 * kTwoPi, -2 * kTwoPi, 1e300, -1e300,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
    for (int k = -3000; k <= 3000; ++k) { // each multiple and its neighbours two steps either side
        const double multiple = k * kTwoPi;
        double up = multiple, down = multiple;
        xs.push_back(multiple);
        for (int step = 0; step < 2; ++step) {
            xs.push_back(up = std::nextafter(up, INFINITY));
            xs.push_back(down = std::nextafter(down, -INFINITY));
        }
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> phases(-5000.0, 5000.0);
    for (int i = 0; i < 200000; ++i)
        xs.push_back(phases(random));
    for (double x : xs) {
        const double expected = std::fmod(x, kTwoPi);
        const double got = RemainderOfTurns(x);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << x;
        else
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << x;
    }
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

#if defined(__x86_64__)
namespace {

// WrapPhasePositiveFour over values (a multiple of four of them).
LUMEROS_WIDE_VECTORS std::vector<double> WrappedFourAtATime(const std::vector<double>& values)
{
    std::vector<double> out(values.size());
    for (size_t i = 0; i + 4 <= values.size(); i += 4)
        _mm256_storeu_pd(out.data() + i, WrapPhasePositiveFour(_mm256_loadu_pd(values.data() + i)));
    return out;
}

} // namespace

// Every lane of the four-value wrap is the scalar wrap bit for bit: whole turns of both signs and their
// neighbours a few units in the last place away (where the quotient rounds to the next whole turn), the
// edges 0, -0, pi, 2 pi and 3 pi and tiny negatives (which give 2 pi), large values, random values of
// every size, infinities and NaN.
TEST(Phase, WrapPhasePositiveFourMatchesTheScalarWrapBitForBit)
{
    if (!HasWideVectors())
        GTEST_SKIP() << "no 256-bit vectors";
    std::vector<double> values = {0.0,
                                  -0.0,
                                  kPi,
                                  -kPi,
                                  3.0 * kPi,
                                  -3.0 * kPi,
                                  -1e-300,
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  1e15,
                                  -1e15,
                                  0x1p52,
                                  -0x1p52,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int k = -1000; k <= 1000; ++k) {
        double x = k * kTwoPi;
        for (int u = 0; u < 4; ++u)
            x = std::nextafter(x, -std::numeric_limits<double>::infinity());
        for (int u = 0; u < 9; ++u, x = std::nextafter(x, std::numeric_limits<double>::infinity()))
            values.push_back(x);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const double size : {1.0, 10.0, 1e4, 1e9, 1e14})
        for (int i = 0; i < 2000; ++i)
            values.push_back(unit(random) * size);
    while (values.size() % 4 != 0)
        values.push_back(kTwoPi);
    const std::vector<double> wrapped = WrappedFourAtATime(values);
    for (size_t i = 0; i < values.size(); ++i) {
        const double expected = WrapPhasePositive(values[i]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(wrapped[i]), std::bit_cast<std::uint64_t>(expected))
            << "x " << values[i] << " four " << wrapped[i] << " scalar " << expected;
    }
}
#endif
