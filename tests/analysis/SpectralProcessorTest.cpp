/*
 * Checks the sizes, windows, forward and inverse transforms of CSpectralProcessor, and the
 * CKeptWindows store of windows. Analyse is the usual path: it hands samples to ComputeSpectrum,
 * copies the arrays that come back into a Spectrum and frees them. References are worked out
 * independently, from numpy, from plain window sums or from a fresh engine that has no earlier
 * windows. The last test closes the loop by analysing overlapping segments, inverting them and
 * adding them up to the input again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "core/SynthesisParams.h"
#include "support/Peers.h"

namespace {

std::vector<float> Window(int count, int type)
{
    std::vector<float> w(static_cast<size_t>(count));
    ComputeWindow(count, type, w.data());
    return w;
}

// For n bins, power holds n + 1 values and packed holds 2n: the real values of bins 0 and n come
// first, then a real and imaginary pair for each bin from 1 to n - 1.
struct Spectrum {
    std::vector<float> power;
    std::vector<float> packed;
    int bins = 0;
};

Spectrum Analyse(CSpectralProcessor& engine, const std::vector<float>& samples, int type, float zeroPadding,
                 int useTables = 0)
{
    // Null pointers ask the engine to allocate the arrays. They then belong to the caller, which
    // copies them by the returned bin count and releases them with delete[].
    float* power = nullptr;
    float* packed = nullptr;
    Spectrum s;
    EXPECT_EQ(engine.ComputeSpectrum(samples.data(), static_cast<int>(samples.size()), static_cast<int8_t>(type),
                                     -200.0f, &power, nullptr, &s.bins, 2, &packed, zeroPadding, useTables, 0),
              0);
    s.power.assign(power, power + s.bins + 1);
    s.packed.assign(packed, packed + 2 * s.bins);
    delete[] power;
    delete[] packed;
    return s;
}

std::vector<float> Noise(int n, unsigned seed)
{
    std::vector<float> v(static_cast<size_t>(n));
    unsigned x = seed;
    for (float& s : v) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same samples on every
        // platform. The shift drops the low bits, which repeat quickly in such a generator. The
        // samples are whole numbers from -10000 to 10000 and so also fit 16 bits exactly.
        x = x * 1103515245u + 12345u;
        s = static_cast<float>((x >> 8) % 20001) - 10000.0f;
    }
    return v;
}

std::string Numbers(const std::vector<float>& a)
{
    return testsupport::formatNumbers(std::vector<double>(a.begin(), a.end()));
}

} // namespace

TEST(SpectralProcessor, DefaultsWithoutAParameterSet)
{
    CSpectralProcessor engine(nullptr);
    EXPECT_EQ(engine.GetFrameSize(), 128);
    EXPECT_EQ(engine.GetWindowLength(), 256);
    EXPECT_EQ(engine.GetFftSize(), 256);
    EXPECT_EQ(engine.GetWindowType(), kBlackmanHarris92Window);
    EXPECT_EQ(engine.GetOverlap(), 50.0f);
    EXPECT_EQ(engine.GetImpulseResponse(), 0);
    EXPECT_EQ(engine.GetLevelCorrection(), 0);
    // A window of length 256 is stored with 257 values, both end points included, which puts its
    // centre at index 128.
    const std::vector<float> expected = Window(257, kBlackmanHarris92Window);
    EXPECT_EQ(std::vector<float>(engine.GetAnalysisWindow(), engine.GetAnalysisWindow() + 257), expected);
}

TEST(SpectralProcessor, SizesFollowTheFrameSizeAndWindowFactor)
{
    struct Case {
        int frameSize;
        float factor;
        int hop, length, fft;
    };
    // The hop is the frame size rounded down to a power of two, but at least 4, so 7 and 3 both
    // give 4. The window is hop times factor, raised to two hops (128 * 1.0 becomes 256) and
    // capped at 131072, as in the last row. The FFT is the next power of two that holds it, so 320
    // needs 512.
    const Case cases[] = {{7, 2.0f, 4, 8, 8},
                          {8, 2.0f, 8, 16, 16},
                          {16383, 2.0f, 8192, 16384, 16384},
                          {16384, 2.0f, 16384, 32768, 32768},
                          {3, 2.0f, 4, 8, 8},
                          {128, 2.5f, 128, 320, 512},
                          {128, 1.0f, 128, 256, 256},
                          {200000, 2.0f, 131072, 131072, 131072}};
    for (const Case& c : cases) {
        CSpectralProcessor engine(c.frameSize, kBlackmanHarris92Window, c.factor, 50, 0);
        EXPECT_EQ(engine.GetFrameSize(), c.hop) << c.frameSize;
        EXPECT_EQ(engine.GetWindowLength(), c.length) << c.frameSize;
        EXPECT_EQ(engine.GetFftSize(), c.fft) << c.frameSize;
    }
}

TEST(SpectralProcessor, FromASynthesisParameterSet)
{
    CSynthesisParams params;
    params.FrameSize = 300;
    params.WindowType = kHammingWindow;
    params.SPPSynthesis = 1;
    params.ImpulseResponse = 1;
    CSpectralProcessor engine(&params);
    // The frame size of 300 goes through the same rounding down as a plain frame size and becomes
    // 256.
    EXPECT_EQ(engine.GetFrameSize(), 256);
    EXPECT_EQ(engine.GetWindowType(), kHammingWindow);
    EXPECT_EQ(engine.GetSppSynthesis(), 1);
    EXPECT_EQ(engine.GetImpulseResponse(), 0); // no response is ever loaded

    params.PulseSynthesis = 1;
    // Pulse synthesis replaces the chosen window, still set to Hamming here, by a constant 1.
    CSpectralProcessor pulses(&params);
    for (int i = 0; i <= pulses.GetWindowLength() - 1; ++i)
        ASSERT_EQ(pulses.GetAnalysisWindow()[i], 1.0f) << i;
}

TEST(SpectralProcessor, SynthesisWindowDividesTheAnalysisWindowIntoACrossFade)
{
    for (int type : {kHammingWindow, 3, kBlackmanHarris74Window, kBlackmanHarris92Window}) {
        CSpectralProcessor engine(64, static_cast<int8_t>(type), 2.0f, 50, 0);
        // The synthesis window is laid out as inverse frames are: its first n values go with the
        // analysis window from the centre m onwards, and the next n with the half before the
        // centre.
        const int n = engine.GetFrameSize(), m = engine.GetWindowLength() / 2;
        const float* w = engine.GetAnalysisWindow();
        const float* s = engine.GetSynthesisWindow();
        const double q = engine.GetSynthesisNormalization();
        const double ratio = type == kBlackmanHarris74Window ? 2.0 : WindowNormalizationRatio(type);
        // At i = 0 the fade-out is 1, so s[0] is 1 / (w[m] * q). With q near 2 * ratio / w[m] that
        // leaves about 1 / (2 * ratio).
        EXPECT_NEAR(q, ratio / w[m] * 2.0, 1e-3 * q);
        for (int i = 0; i < n; ++i) {
            // The two fades are cos squared and sin squared of one angle and add up to 1 at every
            // i, for example 0.5 and 0.5 at i = 32 of 64. This is what lets overlapped frames
            // rebuild the signal at its own level.
            const double fadeOut = std::pow(std::cos(M_PI * i / (2 * n)), 2);
            const double fadeIn = std::pow(std::sin(M_PI * i / (2 * n)), 2);
            EXPECT_NEAR(s[i] * w[m + i] * q, fadeOut, 1e-5) << type << " " << i;
            // Where the analysis window is zero no factor can bring the sample back, so the
            // synthesis window must be exactly 0 there instead of the result of a division by
            // zero.
            if (w[m - n + i] > 0)
                EXPECT_NEAR(s[n + i] * w[m - n + i] * q, fadeIn, 1e-5) << type << " " << i;
            else
                EXPECT_EQ(s[n + i], 0.0f);
        }
    }
}

TEST(SpectralProcessor, FftSizeRulesOfComputeSpectrum)
{
    // Window type and sample count are arguments of each ComputeSpectrum call, so an engine built
    // for a frame size of 1 can still analyse 1025 samples.
    CSpectralProcessor engine(1, kBlackmanHarris74Window, 2.0f, 50, 0);
    struct Case {
        int count;
        float zeroPadding;
        int bins;
    };
    // The FFT size starts from count - 1 rounded up to a power of two and is scaled by the
    // padding; the bins are half of it. So 1025 samples give 1024 and 512 bins, while one sample
    // more gives 2048 and 1024 bins. A padding of 0.5 shortens the transform below the window.
    for (const Case& c : {Case{1025, 4.0f, 2048}, Case{1026, 1.0f, 1024}, Case{1025, 1.0f, 512}, Case{1025, 0.5f, 256},
                          Case{2, 1.0f, 1}}) {
        const Spectrum s = Analyse(engine, Noise(c.count, 3), kBlackmanHarris74Window, c.zeroPadding);
        EXPECT_EQ(s.bins, c.bins) << c.count << " " << c.zeroPadding;
    }
    float* power = nullptr;
    int bins = -1;
    const std::vector<float> one(1, 1.0f);
    // A single sample is refused: the result is not 0, the bin count is reset from -1 to 0, and no
    // power array is allocated, so there is nothing to free.
    EXPECT_NE(engine.ComputeSpectrum(one.data(), 1, 10, -200.0f, &power, nullptr, &bins, 2, nullptr, 1.0f, 0, 0), 0);
    EXPECT_EQ(bins, 0);
    EXPECT_EQ(power, nullptr);
}

TEST(SpectralProcessor, EndBinsAreMagnitudes)
{
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    const int count = 1025;
    const Spectrum s = Analyse(engine, std::vector<float>(count, 1.0f), kBlackmanHarris92Window, 1.0f);
    const std::vector<float> w = Window(count, kBlackmanHarris92Window);
    double sum = 0;
    // The last of the 1025 values is left out, as the 1024-point transform does not use it. The
    // remaining ones add up to about 2, which makes a cosine of amplitude A give magnitude A in
    // its bin, since half of it falls on the mirrored negative frequency.
    for (int i = 0; i < count - 1; ++i)
        sum += w[static_cast<size_t>(i)];
    EXPECT_NEAR(s.power[0], sum, 1e-4);
    // Bins 0 and n have no mirrored partner, so a constant 1 gives the whole sum of 2. A squared
    // value would be 4.
    EXPECT_NEAR(s.power[0], 2.0, 1e-3); // a magnitude, not its square
    // An alternating input puts everything into bin n, again as a magnitude.
    std::vector<float> alternating(count);
    // The centre sample 512 has an even index and so the value +1, which makes the value of bin n
    // positive.
    for (int i = 0; i < count; ++i)
        alternating[static_cast<size_t>(i)] = i % 2 ? -1.0f : 1.0f;
    const Spectrum a = Analyse(engine, alternating, kBlackmanHarris92Window, 1.0f);
    EXPECT_NEAR(a.power[static_cast<size_t>(a.bins)], 2.0, 1e-3);
}

TEST(SpectralProcessor, OnBinSinusoidGivesItsSquaredAmplitude)
{
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    const int count = 1025, fft = 1024, bin = 37;
    const double amplitude = 12000.0;
    std::vector<float> x(count);
    // The sinusoid makes exactly 37 cycles in the 1024-point transform, so its maximum falls on a
    // bin. Time is counted from sample 512, and the phase found in that bin is therefore 0.3
    // itself.
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::cos(2 * M_PI * bin * (i - 512) / fft + 0.3));
    for (int type : {kHammingWindow, kBlackmanHarris74Window, kBlackmanHarris92Window}) {
        const Spectrum s = Analyse(engine, x, type, 1.0f);
        ASSERT_EQ(s.bins, 512);
        EXPECT_NEAR(s.power[bin] / (amplitude * amplitude), 1.0, 2e-3) << type;
        EXPECT_NEAR(std::atan2(s.packed[2 * bin + 1], s.packed[2 * bin]), 0.3, 1e-3) << type; // zero phase
    }
}

TEST(SpectralProcessor, PackedSpectrumEqualsNumpyRfftOfTheZeroPhaseBuffer)
{
    REQUIRE_NUMPY();
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    struct Case {
        int count;
        float zeroPadding;
    };
    // The first two cases have room for the whole window in the transform. The last two have a
    // transform shorter than the window, 512 and 256 points, so samples must be folded onto each
    // other.
    for (const Case& c : {Case{513, 2.0f}, Case{400, 1.0f}, Case{1025, 0.5f}, Case{1024, 0.25f}}) {
        const std::vector<float> x = Noise(c.count, 11);
        const Spectrum s = Analyse(engine, x, kBlackmanHarris92Window, c.zeroPadding);
        const std::vector<float> w = Window(c.count, kBlackmanHarris92Window);
        // The window is multiplied in here in single precision, so numpy receives data that is
        // already windowed and only the buffer layout and the transform are compared.
        std::vector<float> y(static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i)
            y[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] * w[static_cast<size_t>(i)];
        std::ostringstream script;
        // The script puts the centre sample at index 0 and the samples before it at the end of the
        // buffer. For a shorter transform it adds samples whose indexes agree modulo F, with
        // separate ranges for even and odd counts. It prints the result in the packed order, so
        // that entries can be compared one by one.
        script << "import sys, numpy as np\n"
               << "y = np.array([float(l) for l in sys.stdin if l.strip()])\n"
               << "F = " << 2 * s.bins << "; count = len(y); c = (count - 1) // 2; b = np.zeros(F)\n"
               << "if " << (c.zeroPadding >= 1.0f ? 1 : 0) << ":\n"
               << "    b[:c] = y[c:2 * c]; b[F - c:] = y[:c]\n"
               << "elif count % 2 == 0:\n"
               << "    for k in range(c): b[k % F] += y[c + k]; b[(F - 1 - k) % F] += y[c - k]\n"
               << "else:\n"
               << "    for k in range(c - 1): b[k % F] += y[c + k]\n"
               << "    for k in range(1, c): b[(F - k) % F] += y[c - k]\n"
               << "X = np.fft.rfft(b); n = F // 2\n"
               << "p = [X[0].real, X[n].real] + [v for k in range(1, n) for v in (X[k].real, X[k].imag)]\n"
               << "print('\\n'.join(repr(float(v)) for v in p))\n";
        const std::vector<double> expected = testsupport::runNumpy(script.str(), Numbers(y));
        ASSERT_EQ(expected.size(), s.packed.size()) << c.count;
        // Rounding errors of a single-precision FFT go with the largest values in the transform,
        // so the tolerance is tied to the biggest entry and not to each bin, which may be close to
        // zero.
        double scale = 0;
        for (double v : expected)
            scale = std::max(scale, std::fabs(v));
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(s.packed[i], expected[i], 2e-5 * scale) << c.count << " " << i;
        // The end bins are left out because they hold magnitudes, while these hold squares.
        for (int k = 1; k < s.bins; ++k)
            ASSERT_NEAR(s.power[static_cast<size_t>(k)],
                        expected[2 * k] * expected[2 * k] + expected[2 * k + 1] * expected[2 * k + 1],
                        1e-4 * scale * scale);
    }
}

TEST(SpectralProcessor, SixteenBitSamplesAndTheWindowCache)
{
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    const std::vector<float> x = Noise(701, 5);
    // The noise is made of whole numbers within 16 bits, so the conversion loses nothing and the
    // spectrum must match the float one exactly.
    std::vector<short> shorts(x.begin(), x.end());
    const Spectrum first = Analyse(engine, x, kHammingWindow, 2.0f);
    Analyse(engine, x, kBlackmanHarris92Window, 2.0f); // the cached window changes type
    float* power = nullptr;
    int bins = 0;
    ASSERT_EQ(engine.ComputeSpectrumFrom16Bit(shorts.data(), 701, kHammingWindow, -200.0f, &power, nullptr, &bins, 2,
                                              nullptr, 2.0f, 0, 0),
              0);
    EXPECT_EQ(std::vector<float>(power, power + bins + 1), first.power);
    delete[] power;
    // The caller's buffers are used as they are.
    std::vector<float> mine(static_cast<size_t>(bins) + 1);
    float* p = mine.data();
    engine.ComputeSpectrum(x.data(), 701, kHammingWindow, -200.0f, &p, nullptr, &bins, 2, nullptr, 2.0f, 0, 0);
    EXPECT_EQ(p, mine.data());
    EXPECT_EQ(mine, first.power);
}

TEST(SpectralProcessor, WindowsAskedForAgainGiveTheSpectraOfAFreshEngine)
{
    // Lengths and types coming back in turn, more of them than the engine keeps, each spectrum equal
    // bit for bit to that of an engine that has made no window before.
    struct Ask {
        int count;
        int type;
        int tables;
    };
    std::vector<Ask> asks;
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 40; ++k)
            asks.push_back({301 + 2 * ((k * 7 + round) % 40), k % 3 == 0 ? kHammingWindow : kBlackmanHarris92Window,
                            k % 5 == 0 ? 1 : 0});
    asks.push_back({1201, kTriangularWindow, 0});
    // Length 301 has been asked for three times by now, but not with this type and flag together,
    // so no earlier window of that length may be returned for it.
    asks.push_back({301, kHammingWindow, 0});
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    const std::vector<float> noise = Noise(1201, 9);
    for (const Ask& ask : asks) {
        const std::vector<float> x(noise.begin(), noise.begin() + ask.count);
        CSpectralProcessor fresh(1, kBlackmanHarris92Window, 2.0f, 50, 0);
        const Spectrum expected = Analyse(fresh, x, ask.type, 2.0f, ask.tables);
        const Spectrum got = Analyse(engine, x, ask.type, 2.0f, ask.tables);
        // The comparison is exact on purpose: a window taken from the store must have the same
        // bits as one computed anew.
        ASSERT_EQ(got.power, expected.power) << ask.count << " " << ask.type << " " << ask.tables;
        ASSERT_EQ(got.packed, expected.packed) << ask.count << " " << ask.type << " " << ask.tables;
        int length = 0;
        // The engine reports the window of its latest spectrum, which must have the length and
        // values of this request even when it was taken from the store.
        const float* window = engine.GetSpectrumWindow(&length);
        ASSERT_EQ(length, ask.count);
        int freshLength = 0;
        const float* freshWindow = fresh.GetSpectrumWindow(&freshLength);
        EXPECT_EQ(std::vector<float>(window, window + length), std::vector<float>(freshWindow, freshWindow + length));
    }
}

TEST(KeptWindows, KeepsTheRecentlyUsedWithinBothBudgets)
{
    // A budget of 3 windows and 100 values. Each step keeps a window of a length (all its values equal
    // to its name) or takes one back, and names the windows then held.
    struct Step {
        bool keep;
        int count;
        float name;
        bool found;
        std::vector<float> held;
    };
    const Step steps[] = {
        {true, 40, 1.0f, false, {1.0f}},
        {true, 30, 2.0f, false, {1.0f, 2.0f}},
        {false, 40, 1.0f, true, {1.0f, 2.0f}},        // 1 is now the more recently used
        {true, 101, 9.0f, false, {1.0f, 2.0f}},       // larger than the whole budget: not kept, drops none
        {false, 101, 9.0f, false, {1.0f, 2.0f}},
        {true, 35, 3.0f, false, {1.0f, 3.0f}},        // 105 values: the least recently used goes
        {true, 10, 4.0f, false, {1.0f, 3.0f, 4.0f}},
        {true, 5, 6.0f, false, {3.0f, 4.0f, 6.0f}},   // a fourth window: the least recently used goes
        {true, 100, 5.0f, false, {5.0f}},             // the whole budget: every other one goes
        {false, 40, 1.0f, false, {5.0f}},
    };
    // Finds the length of a window from its name, which works because each name is kept only once
    // in the steps.
    const auto countOf = [&](float name) {
        for (const Step& s : steps)
            if (s.keep && s.name == name)
                return s.count;
        return 0;
    };
    CKeptWindows kept(3, 100);
    for (const Step& step : steps) {
        const std::vector<float> values(static_cast<size_t>(step.count), step.name);
        // The output is filled with -1 beforehand, so that a failed Take can be shown to leave the
        // caller's buffer untouched.
        std::vector<float> out(static_cast<size_t>(step.count), -1.0f);
        if (step.keep) {
            kept.Keep(step.count, kHammingWindow, 0, values.data());
        } else {
            EXPECT_EQ(kept.Take(step.count, kHammingWindow, 0, out.data()), step.found) << step.name;
            EXPECT_EQ(out, step.found ? values : std::vector<float>(out.size(), -1.0f)) << step.name;
        }
        ASSERT_EQ(kept.GetCount(), step.held.size()) << step.name;
        // These lookups must not count as use. After the third step they ask for 1 and then 2; if
        // that refreshed them, 1 would be the oldest and would be dropped in place of 2 when 105
        // values exceed the budget.
        for (float name : step.held)
            EXPECT_TRUE(kept.Holds(countOf(name), kHammingWindow, 0)) << step.name << " holds " << name;
    }
    std::vector<float> back(100, 0.0f);
    ASSERT_TRUE(kept.Take(100, kHammingWindow, 0, back.data()));
    EXPECT_EQ(back, std::vector<float>(100, 5.0f));
    // The type and the table flag tell windows of one length apart.
    const std::vector<float> ones(5, 1.0f);
    // These 5 values together with the 100 already held exceed the budget, so the larger window
    // has to go before the checks that follow.
    kept.Keep(5, kBlackmanHarris92Window, 1, ones.data());
    EXPECT_FALSE(kept.Holds(5, kBlackmanHarris92Window, 0));
    EXPECT_FALSE(kept.Holds(5, kHammingWindow, 1));
    EXPECT_TRUE(kept.Holds(5, kBlackmanHarris92Window, 1));
}

TEST(SpectralProcessor, MagnitudeSpectrumAgreesWithNumpy)
{
    REQUIRE_NUMPY();
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    const int count = 300, fft = 512;
    const std::vector<float> x = Noise(count, 9);
    const std::vector<float> w = Window(count, kHammingWindow);
    std::vector<float> magnitude(fft / 2 + 1), power(fft / 2 + 1);
    // The caller supplies the window and the FFT size here, and the flag after the size selects
    // magnitudes (0) or their squares (1). The squares include the end bins, unlike the power that
    // ComputeSpectrum returns.
    engine.ComputeMagnitudeSpectrum(x.data(), w.data(), count, magnitude.data(), fft, 0, 0);
    engine.ComputeMagnitudeSpectrum(x.data(), w.data(), count, power.data(), fft, 1, 0);
    std::vector<float> y(count);
    for (int i = 0; i < count; ++i)
        y[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] * w[static_cast<size_t>(i)];
    // numpy pads the 300 values with zeros at the end. Where the samples sit in the buffer changes
    // only the phases, so magnitudes can be compared without matching a layout.
    const std::vector<double> expected =
        testsupport::runNumpy("import sys, numpy as np\n"
                              "y = np.array([float(l) for l in sys.stdin if l.strip()])\n"
                              "print('\\n'.join(repr(float(v)) for v in np.abs(np.fft.rfft(y, 512))))\n",
                              Numbers(y));
    ASSERT_EQ(expected.size(), magnitude.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        // The absolute part of the tolerance covers bins near zero, and the relative part covers
        // the large ones.
        EXPECT_NEAR(magnitude[k], expected[k], 1e-3 + 1e-5 * expected[k]) << k;
        EXPECT_NEAR(power[k], expected[k] * expected[k], 1e-2 + 1e-4 * expected[k] * expected[k]) << k;
    }
}

TEST(SpectralProcessor, InverseTransformsWithOverlapAddRebuildASteadySinusoid)
{
    for (int type : {kHammingWindow, 3, kBlackmanHarris92Window}) {
        CSpectralProcessor engine(128, static_cast<int8_t>(type), 2.0f, 50, 0);
        const int n = engine.GetFrameSize(), fft = engine.GetFftSize();
        const int length = 40 * n;
        std::vector<double> input(static_cast<size_t>(length) + 4 * n);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 10000.0 * std::sin(2 * M_PI * 1234.5 * i / 44100.0 + 0.2);
        std::vector<double> output(input.size(), 0.0);
        std::vector<float> frame(static_cast<size_t>(fft));
        for (int t = n; t + n < length; t += n) {
            // Each segment has 2n + 1 samples centred on t. With n = 128 that is 257, which
            // ComputeSpectrum turns into a 256-point transform, the engine's own FFT size.
            const std::vector<float> segment(input.begin() + (t - n), input.begin() + (t + n + 1));
            const Spectrum s = Analyse(engine, segment, type, 1.0f);
            ASSERT_EQ(2 * s.bins, fft);
            // Packed to half-complex, as synthesis spectra are laid out.
            frame[0] = s.packed[0];
            frame[static_cast<size_t>(s.bins)] = s.packed[1];
            for (int k = 1; k < s.bins; ++k) {
                frame[static_cast<size_t>(k)] = s.packed[2 * k];
                frame[static_cast<size_t>(fft - k)] = s.packed[2 * k + 1];
            }
            float* f = frame.data();
            ASSERT_EQ(engine.InverseFft(&f, n), 0);
            for (int i = 0; i < n; ++i) {
                // The inverse frame starts at its centre: the first n values belong to t onwards
                // and fade out, the next n belong to the n samples before t and fade in. Each
                // inner sample thus gets the fade-out of one frame and the fade-in of the next,
                // and those weights add up to 1.
                output[static_cast<size_t>(t + i)] += frame[static_cast<size_t>(i)];
                output[static_cast<size_t>(t - n + i)] += frame[static_cast<size_t>(n + i)];
            }
        }
        double worst = 0;
        // The ends are left out because samples there may be covered by one frame only and keep
        // its fade. Centres run from n to 38n, so from 2n up to 38n both frames are present.
        for (int i = 2 * n; i < length - 2 * n; ++i)
            worst = std::max(worst, std::fabs(output[static_cast<size_t>(i)] - input[static_cast<size_t>(i)]));
        EXPECT_LT(worst, 10000.0 * 0.01) << type;
    }
}
