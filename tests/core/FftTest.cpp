/*
 * Checks real FFT plans by their numbers: a forward and inverse run must give back the scaled
 * input, the output layout must agree with NumPy, and in-place, offset and packed runs must agree
 * with a plain run. Plans come either from a local CFftPlanTable, addressed by size index, or from
 * GetFftPlan, addressed by length and direction. The input is pseudo-random noise. The NumPy
 * comparison establishes the half-complex order, on which the expected values of the packed test
 * are built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "core/FftPlanTable.h"
#include "platform/Random.h"
#include "support/Peers.h"

namespace {

// Scales each draw so that 0 becomes -1, 16384 becomes 0 and 32767 ends just below 1.
std::vector<float> noise(int n)
{
    std::vector<float> v(n);
    for (float& x : v)
        x = platform::crand() / 16384.0f - 1.0f;
    return v;
}

}  // namespace

TEST(FftPlanTable, SizeIndex)
{
    EXPECT_EQ(CFftPlanTable::GetSizeIndex(1), 0);
    EXPECT_EQ(CFftPlanTable::GetSizeIndex(1024), 10);
    EXPECT_EQ(CFftPlanTable::GetSizeIndex(131072), 17);
    // 128 is the answer for a length without a table entry: 1000 is no power of two, and 262144 is
    // 2^18, one step past the largest index checked here, 17.
    EXPECT_EQ(CFftPlanTable::GetSizeIndex(1000), 128);
    EXPECT_EQ(CFftPlanTable::GetSizeIndex(262144), 128);
}

TEST(FftPlanTable, ForwardThenInverseGivesNTimesTheInputForEverySize)
{
    CFftPlanTable table;
    for (int k = 0; k < CFftPlanTable::kSizeCount; ++k) {
        const int n = table.GetSize(k);
        std::vector<float> x = noise(n), spectrum(n), back(n);
        table.Forward(k).Run(x.data(), spectrum.data());
        table.Inverse(k).Run(spectrum.data(), back.data());
        double worst = 0;
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, std::fabs(back[i] - n * double(x[i])));
        // Neither direction divides by n, so the round trip returns n times the input. The bound
        // grows with that gain and with the index: for n = 1024 and k = 10 it is 1e-5 * 1024 * 11,
        // about 0.11.
        EXPECT_LT(worst, 1e-5 * n * (k + 1)) << "size " << n;
    }
}

TEST(FftPlanTable, InPlaceRunAndInputKept)
{
    CFftPlanTable table;
    std::vector<float> x = noise(256), copy = x, out(256);
    table.Inverse(8).Run(x.data(), out.data());
    EXPECT_EQ(x, copy);  // the inverse must not destroy its input
    // This run overwrites x, so the reference below has to be computed from copy. Index 8 means
    // 2^8 = 256 points.
    table.Forward(8).Run(x.data(), x.data());
    table.Forward(8).Run(copy.data(), out.data());
    EXPECT_EQ(x, out);
}

TEST(FftPlanTable, HalfComplexLayoutEqualsNumpyRfft)
{
    REQUIRE_NUMPY();
    for (int n : {8, 7, 1024}) {
        std::vector<float> x = noise(n), hc(n);
        GetFftPlan(n, FftDirection::Forward).Run(x.data(), hc.data());

        std::ostringstream in;
        // Nine significant digits are enough to carry a float through text unchanged.
        in.precision(9);
        for (float v : x)
            in << v << "\n";
        // The script puts the real parts first, then the imaginary parts backwards. For n = 8 that
        // is r0 r1 r2 r3 r4 i3 i2 i1; for n = 7 it is r0 r1 r2 r3 i3 i2 i1. The imaginary parts
        // that are zero for real input are left out, so n values remain.
        const std::vector<double> expected =
            testsupport::runNumpy("import sys, numpy as np\n"
                                  "x = np.array([float(l) for l in sys.stdin if l.strip()], dtype=np.float64)\n"
                                  "n = len(x); X = np.fft.rfft(x)\n"
                                  "hc = list(X.real[: n // 2 + 1]) + list(X.imag[1 : (n + 1) // 2][::-1])\n"
                                  "print('\\n'.join(repr(v) for v in hc))\n",
                                  in.str());
        // Must stop the test on a mismatch, since the loop indexes expected up to n - 1.
        ASSERT_EQ(expected.size(), size_t(n));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(hc[i], expected[i], 1e-4 * std::sqrt(double(n))) << "n " << n << " i " << i;
    }
}

// Callers hand in buffers at any float offset (a vector's data plus one): the result must not depend on
// where the arrays lie, both ways, for even and odd sizes.
TEST(FftPlanTable, ResultsDoNotDependOnBufferAlignment)
{
    for (int n : {4096, 7, 2}) {
        for (FftDirection direction : {FftDirection::Forward, FftDirection::Inverse}) {
            const FftPlan& plan = GetFftPlan(n, direction);
            const std::vector<float> x = noise(n);
            std::vector<float> reference(n);
            plan.Run(x.data(), reference.data());
            for (int offset = 1; offset < 4; ++offset) {
                std::vector<float> in(n + offset), out(n + offset);
                std::copy(x.begin(), x.end(), in.begin() + offset);
                plan.Run(in.data() + offset, out.data() + offset);
                EXPECT_TRUE(std::equal(reference.begin(), reference.end(), out.begin() + offset))
                    << "n " << n << " offset " << offset;
            }
        }
    }
}

// The packed order holds the same values as the half-complex one, for every even size and at any
// float offset of the arrays, also in place.
TEST(FftPlanTable, PackedRunHoldsTheHalfComplexValues)
{
    for (int n : {2, 4, 8, 1024, 4096}) {
        const FftPlan& plan = GetFftPlan(n, FftDirection::Forward);
        const std::vector<float> x = noise(n);
        std::vector<float> hc(n);
        plan.Run(x.data(), hc.data());
        std::vector<float> expected(n);
        expected[0] = hc[0];
        // Bin 0 has no imaginary part, so its slot carries the real bin n / 2. For n = 8 the
        // packed order is r0 r4 r1 i1 r2 i2 r3 i3; for n = 2 the loop below does nothing.
        expected[1] = hc[n / 2];
        for (int k = 1; k < n / 2; ++k) {
            expected[2 * k] = hc[k];
            expected[2 * k + 1] = hc[n - k];
        }
        for (int offset = 0; offset < 3; ++offset) {
            std::vector<float> buffer(n + offset), separate(n + offset);
            float* in = buffer.data() + offset;
            std::copy(x.begin(), x.end(), in);
            // The separate run comes first because the in-place run destroys the input.
            plan.RunPacked(in, separate.data() + offset);
            plan.RunPacked(in, in);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), separate.data() + offset)) << n << " " << offset;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), in)) << "in place " << n << " " << offset;
        }
    }
}
