/*
 * Compares the array forms of sine, cosine, polar conversion and arctangent with the standard
 * library and with each other. Inputs mix ordinary values with signed zeros, NaN and phases too
 * large for the polynomial. Array lengths are chosen so that full vector lanes, tails and single
 * values all occur. Some checks allow a small error against the library, while those between two
 * of the functions, or between a whole array and single values, demand identical floats. The last
 * test switches a global vector limit and has to set it back.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "analysis/MaskedVectors.h"
#include "analysis/VectorMath.h"

namespace {

// Phases over many turns, both signs, odd counts (the wide loops and their tails), and values the
// polynomial leaves to the library: beyond 1e5 and NaN.
std::vector<double> TestPhases(int count)
{
    // The fixed seed gives the same phases in every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> turns(-3000.0, 3000.0);
    std::vector<double> phases(static_cast<size_t>(count));
    for (double& p : phases)
        p = turns(random);
    // The special values need at least ten entries. From eleven on, the NaN at the end does not
    // overwrite the large phase at index 9, which is why the callers ask for no fewer.
    phases[0] = 0.0;
    phases[1] = -0.0;
    phases[2] = M_PI / 4;
    phases[5] = 2.5e5;
    phases[9] = -1.0e7;
    phases[count - 1] = std::numeric_limits<double>::quiet_NaN();
    return phases;
}

// Distance between a and the reference b, in units of the spacing of doubles next to b.
double UlpsApart(double a, double b)
{
    // Equal values return early, which also covers a pair of zeros of opposite sign.
    if (a == b)
        return 0.0;
    return std::fabs(a - b) / std::fabs(std::nextafter(b, 2.0 * b + 1.0) - b);
}

} // namespace

TEST(VectorMath, SinCosOfAgreesWithTheLibraryWithinAnUlp)
{
    for (int count : {1, 3, 4, 37, 1025}) {
        SCOPED_TRACE(count);
        const std::vector<double> x = TestPhases(std::max(count, 11));
        std::vector<double> s(x.size()), c(x.size());
        // Works on the first count phases only: the short runs see the leading values, while 37
        // and 1025 also reach the large phases and the closing NaN.
        SinCosOf(x.data(), s.data(), c.data(), count);
        for (int i = 0; i < count; ++i) {
            if (std::isnan(x[i])) {
                EXPECT_TRUE(std::isnan(s[i]) && std::isnan(c[i]));
                continue;
            }
            EXPECT_LE(UlpsApart(s[i], std::sin(x[i])), 1.0) << x[i];
            EXPECT_LE(UlpsApart(c[i], std::cos(x[i])), 1.0) << x[i];
        }
    }
}

TEST(VectorMath, PolarToComplexGivesTheLibrarysFloats)
{
    const int count = 1025;
    const std::vector<double> x = TestPhases(count);
    std::vector<float> phase(x.begin(), x.end()), amplitude(count), real(count), imag(count);
    for (int i = 0; i < count; ++i)
        amplitude[static_cast<size_t>(i)] = static_cast<float>(0.001 + 37.0 * i);
    PolarToComplex(amplitude.data(), phase.data(), real.data(), imag.data(), count);
    int differing = 0;
    for (int i = 0; i < count; ++i) {
        const double a = amplitude[static_cast<size_t>(i)];
        // The expected value starts from the phase already rounded to float, as the function
        // receives it. At phases of thousands of radians that rounding shifts the angle
        // noticeably, so the original double would not do.
        const double p = phase[static_cast<size_t>(i)];
        const float re = static_cast<float>(a * std::cos(p));
        const float im = static_cast<float>(a * std::sin(p));
        if (std::isnan(p)) {
            EXPECT_TRUE(std::isnan(real[static_cast<size_t>(i)]) && std::isnan(imag[static_cast<size_t>(i)]));
            continue;
        }
        // Within a float's ulp, and nearly always the very float.
        EXPECT_LE(UlpsApart(real[static_cast<size_t>(i)], re), 1.0) << p;
        EXPECT_LE(UlpsApart(imag[static_cast<size_t>(i)], im), 1.0) << p;
        differing += real[static_cast<size_t>(i)] != re || imag[static_cast<size_t>(i)] != im;
    }
    EXPECT_LE(differing, 2);
}

TEST(VectorMath, PolarToComplexTakesSinCosOfsSineAndCosine)
{
    // Every width of the machine gives the same floats: those of SinCosOf's sines and cosines.
    for (int count : {1, 7, 8, 9, 23, 1025}) {
        SCOPED_TRACE(count);
        const std::vector<double> x = TestPhases(std::max(count, 11));
        std::vector<float> phase(x.begin(), x.begin() + count), amplitude(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            amplitude[static_cast<size_t>(i)] = static_cast<float>(0.25 + 91.0 * i);
        // The float phases are widened again so that both functions work on exactly the same
        // angles.
        std::vector<double> wide(phase.begin(), phase.end()), s(wide.size()), c(wide.size());
        SinCosOf(wide.data(), s.data(), c.data(), count);
        std::vector<float> real(static_cast<size_t>(count)), imag(static_cast<size_t>(count));
        PolarToComplex(amplitude.data(), phase.data(), real.data(), imag.data(), count);
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            // NaN never equals NaN, so the exact comparison leaves it out.
            if (std::isnan(phase[i]))
                continue;
            // The product is formed in double and rounded to float once; rounding the cosine to
            // float beforehand could change the last bit.
            EXPECT_EQ(real[i], static_cast<float>(amplitude[i] * c[i])) << phase[i];
            EXPECT_EQ(imag[i], static_cast<float>(amplitude[i] * s[i])) << phase[i];
        }
    }
}

TEST(VectorMath, Atan2OfGivesTheSameFloatsInEveryLaneAndTail)
{
    // Random points of every size, the axes and signed zeros; a whole array (vector lanes) against
    // one value at a time (the plain loop), and both against the library within 3e-7 rad.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f), exponent(-30.0f, 30.0f);
    std::vector<float> y, x;
    // The random scale makes the coordinates range from tiny to about 2^30 and the ratios of y to
    // x wider still.
    for (int i = 0; i < 1000; ++i) {
        y.push_back(coordinate(random) * std::exp2(exponent(random)));
        x.push_back(coordinate(random) * std::exp2(exponent(random)));
    }
    // Adds 25 pairs to the 1000 random points. The total of 1025 is odd, so a tail remains after
    // the vector lanes.
    for (float a : {0.0f, -0.0f, 1.0f, -1.0f, 3.5e4f})
        for (float b : {0.0f, -0.0f, 1.0f, -1.0f, 2.0e-3f}) {
            y.push_back(a);
            x.push_back(b);
        }
    const int count = static_cast<int>(y.size());
    std::vector<float> all(y.size());
    Atan2Of(y.data(), x.data(), all.data(), count);
    for (int i = 0; i < count; ++i) {
        float one = 0.0f;
        Atan2Of(&y[static_cast<size_t>(i)], &x[static_cast<size_t>(i)], &one, 1);
        // Compared as bits so that -0 and 0 count as different results.
        EXPECT_EQ(std::bit_cast<uint32_t>(all[static_cast<size_t>(i)]), std::bit_cast<uint32_t>(one)) << i;
        // For negative x the sign of a zero y decides between pi and -pi, so this check also
        // catches a lost sign.
        EXPECT_NEAR(all[static_cast<size_t>(i)], std::atan2(y[static_cast<size_t>(i)], x[static_cast<size_t>(i)]),
                    3e-7)
            << y[static_cast<size_t>(i)] << " " << x[static_cast<size_t>(i)];
    }
}

// Every form of AddPolarDouble adds the library's a cos and a sin (within 2e-7 of the amplitude, a
// float's rounding) to what the arrays hold, over odd counts (the vector tails); phases out of the
// polynomial's range send the whole call to the library.
TEST(VectorMath, AddPolarDoubleAddsTheLibrarysValuesInEveryForm)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> level(0.0, 30000.0);
    std::uniform_real_distribution<double> turns(-8000.0, 8000.0);
    for (const int level0 : {2, 1, 0}) {
        const int form = LimitMaskedVectors(level0);
        // The call returns the form really in force; when it is not the one asked for, there is
        // nothing new to test at this level.
        if (form != level0)
            continue;
        for (int count : {1, 7, 8, 9, 15, 16, 17, 1025}) {
            for (const bool outOfRange : {false, true}) {
                SCOPED_TRACE(testing::Message() << "form " << form << " count " << count << " out " << outOfRange);
                std::vector<double> amplitude(static_cast<size_t>(count)), phase(static_cast<size_t>(count));
                // One element more than count, as a guard against writing past the end; the 5 and
                // -5 also show that the function adds.
                std::vector<float> real(static_cast<size_t>(count) + 1, 5.0f), imag(real.size(), -5.0f);
                for (int i = 0; i < count; ++i) {
                    amplitude[static_cast<size_t>(i)] = level(random);
                    phase[static_cast<size_t>(i)] = turns(random);
                }
                // A single large phase in the middle is enough to take the whole call off the
                // polynomial.
                if (outOfRange)
                    phase[static_cast<size_t>(count / 2)] = 3.0e6;
                AddPolarDouble(amplitude.data(), phase.data(), real.data(), imag.data(), count);
                for (int i = 0; i < count; ++i) {
                    const double a = amplitude[static_cast<size_t>(i)], p = phase[static_cast<size_t>(i)];
                    // At an amplitude of 30000 the tolerance is 0.007, a few times the float
                    // spacing of 0.002 at that size.
                    EXPECT_NEAR(real[static_cast<size_t>(i)], 5.0 + a * std::cos(p), 2e-7 * a + 1e-3) << p;
                    EXPECT_NEAR(imag[static_cast<size_t>(i)], -5.0 + a * std::sin(p), 2e-7 * a + 1e-3) << p;
                }
                // The guard elements must still hold their starting values.
                EXPECT_EQ(real[static_cast<size_t>(count)], 5.0f);
                EXPECT_EQ(imag[static_cast<size_t>(count)], -5.0f);
            }
        }
    }
    // The limit lasts beyond this test, so the highest level is asked for again.
    LimitMaskedVectors(2);
}
