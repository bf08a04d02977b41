#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/Peers.h"
#include "synthesis/SincInterpolator.h"

namespace {

std::vector<double> Sine(double hz, int count, double rate, double amplitude)
{
    std::vector<double> x(count);
    for (int i = 0; i < count; ++i)
        x[i] = amplitude * std::sin(2.0 * M_PI * hz * i / rate);
    return x;
}

// x resampled from 44100 to 16000 Hz by the interpolator: input sample i at output position i x ratio.
std::vector<double> Resample(const std::vector<double>& x)
{
    const float ratio = 16000.0f / 44100.0f;
    CSincInterpolator interpolator(ratio);
    const int length = static_cast<int>(x.size() * 16000 / 44100) + 400;
    std::vector<float> ring(length, 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(interpolator.AddSample(ring.data(), length, static_cast<float>(i * static_cast<double>(ratio)),
                                         static_cast<float>(x[i])),
                  0);
    return std::vector<double>(ring.begin(), ring.end());
}

// scipy's polyphase resampler, 44100 -> 16000 Hz (up 160, down 441), with the interpolator's window
// (Kaiser, alpha 3: beta 3 pi); scipy's default Kaiser beta 5 alone is off by 0.1 % at 1 kHz.
std::vector<double> ResamplePoly(const std::vector<double>& x)
{
    return testsupport::runNumpy("import sys, numpy as np\n"
                                 "from scipy.signal import resample_poly\n"
                                 "x = np.loadtxt(sys.stdin)\n"
                                 "print('\\n'.join(repr(v) for v in resample_poly(x, 160, 441, window=('kaiser', 3 * np.pi))))\n",
                                 testsupport::formatNumbers(x));
}

// A sine of 10000 at hz, half a second at 44100 Hz, resampled to 16000 Hz by both.
struct Resampled {
    std::vector<double> ours, peer;
};
Resampled ResampleSine(double hz)
{
    const std::vector<double> x = Sine(hz, 22050, 44100.0, 10000.0);
    return {Resample(x), ResamplePoly(x)};
}

// Energy ratio in dB of a over the difference b - a, over output samples [from, to).
double SnrDb(const std::vector<double>& a, const std::vector<double>& b, size_t from, size_t to)
{
    double signal = 0.0, noise = 0.0;
    for (size_t j = from; j < to; ++j) {
        signal += a[j] * a[j];
        noise += (b[j] - a[j]) * (b[j] - a[j]);
    }
    return 10.0 * std::log10(signal / noise);
}

} // namespace

TEST(SincInterpolator, OneKilohertzFrom44100To16000MatchesScipy)
{
    REQUIRE_NUMPY();
    const auto [ours, peer] = ResampleSine(1000.0);
    ASSERT_EQ(peer.size(), 8000u);
    // Away from the two ends, where the filters start and stop differently.
    EXPECT_GT(SnrDb(peer, ours, 200, 7800), 60.0);
}

TEST(SincInterpolator, GoingDownInRateNothingAboveTheNewNyquistFoldsBack)
{
    REQUIRE_NUMPY();
    // 12 kHz lies above 8 kHz: both resamplers must remove it rather than fold it to 4 kHz.
    const auto [ours, peer] = ResampleSine(12000.0);
    ASSERT_EQ(peer.size(), 8000u);
    double energy = 0.0, peerEnergy = 0.0;
    for (size_t j = 200; j < 7800; ++j) {
        energy += ours[j] * ours[j];
        peerEnergy += peer[j] * peer[j];
    }
    const double input = 7600 * 10000.0 * 10000.0 / 2.0;
    EXPECT_LT(10.0 * std::log10(energy / input), -60.0);
    EXPECT_LT(10.0 * std::log10(peerEnergy / input), -40.0);
}

TEST(SincInterpolator, RatioOneAddsAnIntegerPositionToItsSampleAlone)
{
    CSincInterpolator interpolator(1.0f);
    std::vector<float> ring(300, 0.0f);
    ASSERT_EQ(interpolator.AddSample(ring.data(), 300, 150.0f, 0.75f), 0);
    for (int j = 0; j < 300; ++j)
        EXPECT_NEAR(ring[j], j == 150 ? 0.75f : 0.0f, 1e-7) << j;
    // A fractional position spreads as a windowed sinc; positions wrap around the ring.
    std::vector<float> wrapped(300, 0.0f);
    ASSERT_EQ(interpolator.AddSample(wrapped.data(), 300, 299.5f, 1.0f), 0);
    EXPECT_NEAR(wrapped[299], wrapped[0], 1e-6);
    EXPECT_NEAR(wrapped[0], 2.0 / M_PI * interpolator.GetKernel().WindowAt(0.5), 1e-6);
}

TEST(SincInterpolator, RefusesMissingRingsNegativePositionsAndBadWindows)
{
    CSincInterpolator interpolator(0.5f);
    std::vector<float> ring(10, 0.0f);
    EXPECT_EQ(interpolator.AddSample(nullptr, 10, 1.0f, 1.0f), 3);
    EXPECT_EQ(interpolator.AddSample(ring.data(), 10, -0.5f, 1.0f), 7);
    EXPECT_EQ(interpolator.BuildTable(13, 10, 10), 1);
    EXPECT_EQ(interpolator.BuildTable(6, 0, 10), 2);  // a one-point window cannot be made
    EXPECT_EQ(interpolator.GetKernel().GetTableLength(), 6001);  // the old table stays
}
