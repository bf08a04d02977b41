/*
 * Checks the in-place FFTs of CSpectralProcessor and the sine and cosine tables they share. Two
 * tests send repeatable noise to numpy as text and compare the results within a tolerance scaled
 * by the largest expected value. The other two need no numpy: they use a constant input, a round
 * trip at the largest size and directly computed table entries. Every transform gets data() - 1,
 * because the routines count their elements from 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "support/Peers.h"

namespace {

// A linear congruential generator that relies on unsigned wrap-around. The shift drops the low
// bits, which repeat soonest, and the rest maps to -1 to 1 in steps of 0.001: seed 0 starts with
// 1292 / 1000 - 1 = 0.292.
std::vector<float> Noise(int n, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(n));
    unsigned x = seed;
    for (float& s : v) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<float>((x >> 9) % 2001) / 1000.0f - 1.0f;
    }
    return v;
}

std::string Numbers(const std::vector<float>& a)
{
    return testsupport::formatNumbers(std::vector<double>(a.begin(), a.end()));
}

// Rounding errors follow the largest output, so a tolerance relative to each bin would fail on
// bins near zero.
double Peak(const std::vector<double>& v)
{
    double m = 0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

} // namespace

TEST(Radix2Fft, ComplexTransformAgreesWithNumpyInBothSigns)
{
    REQUIRE_NUMPY();
    CSpectralProcessor engine(nullptr);
    for (int n : {2, 8, 1024}) {
        for (int sign : {1, -1}) {
            const std::vector<float> x = Noise(2 * n, static_cast<unsigned>(n + sign + 5));
            std::vector<float> data = x;
            engine.ComplexFft(data.data() - 1, n, sign);
            std::ostringstream script;
            // Sign 1 is the unscaled transform with a positive exponent. numpy's ifft divides by
            // the length, so the script multiplies it back.
            script << "import sys, numpy as np\n"
                   << "v = np.array([float(l) for l in sys.stdin if l.strip()]); z = v[0::2] + 1j * v[1::2]\n"
                   << "X = " << (sign == 1 ? "np.fft.ifft(z) * len(z)" : "np.fft.fft(z)") << "\n"
                   << "print('\\n'.join(repr(float(t)) for c in X for t in (c.real, c.imag)))\n";
            const std::vector<double> expected = testsupport::runNumpy(script.str(), Numbers(x));
            ASSERT_EQ(expected.size(), data.size());
            const double scale = Peak(expected);
            for (size_t i = 0; i < data.size(); ++i)
                ASSERT_NEAR(data[i], expected[i], 1e-5 * scale) << n << " " << sign << " " << i;
        }
    }
}

TEST(Radix2Fft, RealTransformGivesThePackedSpectrumAndComesBackTimesN)
{
    REQUIRE_NUMPY();
    CSpectralProcessor engine(nullptr);
    for (int n : {2, 16, 2048}) {
        // n counts complex pairs, so the real input has 2n samples.
        const std::vector<float> x = Noise(2 * n, static_cast<unsigned>(n));
        std::vector<float> data = x;
        engine.RealFft(data.data() - 1, n, 1);
        // X_k = sum x_j exp(+2 pi i jk / N): numpy's rfft conjugated.
        const std::vector<double> expected = testsupport::runNumpy(
            "import sys, numpy as np\n"
            "x = np.array([float(l) for l in sys.stdin if l.strip()]); X = np.conj(np.fft.rfft(x)); h = len(x) // 2\n"
            "p = [X[0].real, X[h].real] + [t for k in range(1, h) for t in (X[k].real, X[k].imag)]\n"
            "print('\\n'.join(repr(float(t)) for t in p))\n",
            Numbers(x));
        ASSERT_EQ(expected.size(), data.size());
        const double scale = Peak(expected);
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_NEAR(data[i], expected[i], 1e-5 * scale) << n << " " << i;
        // The way back overwrites the spectrum and returns n times the input, not 2n times.
        engine.RealFft(data.data() - 1, n, -1);
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_NEAR(data[i], n * x[i], 1e-4 * n) << n << " " << i;
    }
}

TEST(Radix2Fft, ConstantInputAndTheLargestSize)
{
    CSpectralProcessor engine(nullptr);
    const int n = 64;
    std::vector<float> ones(2 * n, 1.0f);
    engine.RealFft(ones.data() - 1, n, 1);
    // The sum of 128 ones is exact in float, so equality holds. The second value, the bin at half
    // the sample rate, must be zero like the others.
    EXPECT_EQ(ones[0], 2.0f * n);
    for (size_t i = 1; i < ones.size(); ++i)
        ASSERT_NEAR(ones[i], 0.0f, 1e-4) << i;
    engine.RealFft(ones.data() - 1, n, -1);
    for (float v : ones)
        ASSERT_NEAR(v, static_cast<float>(n), 1e-4);

    // The largest real transform round-trips through the largest tables.
    const int largest = CSpectralProcessor::kMaxFftSize;
    const std::vector<float> x = Noise(2 * largest, 3);
    std::vector<float> data = x;
    engine.RealFft(data.data() - 1, largest, 1);
    engine.RealFft(data.data() - 1, largest, -1);
    double worst = 0;
    for (size_t i = 0; i < x.size(); ++i)
        worst = std::max(worst, std::fabs(double(data[i]) / largest - x[i]));
    // Dividing by the size undoes the round trip's gain, and the worst error gives one check
    // instead of one per sample.
    EXPECT_LT(worst, 1e-3);
}

TEST(Radix2Fft, TablesHoldSinesAndCosinesOfEverySize)
{
    const Radix2TrigTables& tables = Radix2TrigTables::Shared();
    for (int i = 0; i < Radix2TrigTables::kCount; ++i) {
        const int s = tables.sizes[static_cast<size_t>(i)];
        ASSERT_EQ(s, 1 << i);
        // Each table covers 0 to pi with both ends included, hence s + 1 entries.
        ASSERT_EQ(tables.sine[static_cast<size_t>(i)].size(), static_cast<size_t>(s) + 1);
        for (int j : {0, s / 2, s}) {
            // Exact equality requires entries computed in double by this same expression; a
            // recurrence could differ in the last bits.
            EXPECT_EQ(tables.sine[static_cast<size_t>(i)][static_cast<size_t>(j)], std::sin(M_PI * j / s));
            EXPECT_EQ(tables.cosine[static_cast<size_t>(i)][static_cast<size_t>(j)], std::cos(M_PI * j / s));
        }
    }
}
