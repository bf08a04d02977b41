#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"

namespace {

std::vector<double> draw(double (*f)(long*), long seed, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(f(&seed));
    return out;
}

std::int64_t nextMinimalStandard(std::int64_t x)
{
    return 16807 * x % 2147483647;
}

} // namespace

TEST(RandomUniform, NegativeSeedRestartsTheSameSequence)
{
    CRandomGenerator generator;
    const auto first = draw(RandomUniform, -1, 50);
    const auto second = draw(RandomUniform, -1, 50);
    EXPECT_EQ(first, second);
    EXPECT_NE(draw(RandomUniform, -2, 50), first);
}

TEST(RandomUniform, IsTheShuffledMinimalStandardGenerator)
{
    // Reference stream computed directly in 64 bits.
    std::vector<std::int64_t> x = {1};
    for (int k = 1; k <= 10000; ++k)
        x.push_back(nextMinimalStandard(x.back()));
    ASSERT_EQ(x[10000], 1043618065); // the published check value

    long seed = -1;
    const double u = RandomUniform(&seed);
    EXPECT_EQ(seed, x[41]);
    // The table holds x9..x40 (x40 at entry 0); entry x40 / 67108864 is returned.
    const int j = static_cast<int>(x[40] / 67108864);
    EXPECT_EQ(u, static_cast<double>(x[40 - j]) / 2147483647.0);
    // 40 steps to fill the table and one per call: after 9960 calls the seed is x10000.
    for (int i = 1; i < 9960; ++i)
        RandomUniform(&seed);
    EXPECT_EQ(seed, 1043618065);
}

TEST(RandomUniform, StaysInsideTheOpenInterval)
{
    long seed = -7;
    double sum = 0;
    for (int i = 0; i < 20000; ++i) {
        const double u = RandomUniform(&seed);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
    }
    EXPECT_NEAR(sum / 20000, 0.5, 0.01);
}

TEST(RandomUniform, ExtremeHostSeedsStayInRange)
{
    // A 64-bit long can hold seeds the 31-bit generator never sees; they must not overflow
    // or index outside the shuffle table.
    for (long s : {LONG_MIN, LONG_MIN + 1, -(1L << 40), 0L}) {
        long seed = s;
        for (int i = 0; i < 100; ++i) {
            const double u = RandomUniform(&seed);
            ASSERT_GT(u, 0.0);
            ASSERT_LT(u, 1.0);
        }
    }
    long seed = -3;
    RandomUniform(&seed);
    seed = LONG_MAX;
    for (int i = 0; i < 100; ++i) {
        const double u = RandomUniform(&seed);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_GT(seed, 0);
        ASSERT_LT(seed, 2147483647);
    }
}

TEST(RandomGaussian, RestartsAndHasUnitVariance)
{
    EXPECT_EQ(draw(RandomGaussian, -5, 31), draw(RandomGaussian, -5, 31)); // odd count leaves a spare

    long seed = -11;
    double sum = 0, squares = 0;
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const double g = RandomGaussian(&seed);
        sum += g;
        squares += g * g;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.03);
    EXPECT_NEAR(squares / n, 1.0, 0.03);
}
