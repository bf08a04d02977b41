/*
 * Tests how the spectral engine draws a frame's sinusoids and residual into a half-complex
 * spectrum. The helpers fill a frame from plain lists, call the engine and read single bins back
 * through Re and Im. Expected values come from window coefficients, from numpy, from the
 * double-precision library functions or from a second drawing by the engine itself. The sinusoid
 * calls also write to the previous frame, which carries phases from one call to the next, so most
 * tests begin with an empty one. Random phases are predicted by seeding the platform generator
 * alike before the engine's draws and the test's own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "core/VectorLimit.h"
#include "platform/Random.h"
#include "smsmodel/SmsFrame.h"
#include "support/Peers.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBins = 128;
// Spacing of the bins: 44100 / 256 = 172.27 Hz, for a spectrum of 2 * 128 points.
constexpr double kBinHz = kRate / (2.0 * kBins);

// Frequency in Hz, level in dB and phase in radians, in the order the brace lists below rely on.
struct Sine {
    float frequency, db, phase;
};

// A frame of sinusoids; phases only when withPhases.
void MakeSines(CSmsFrame& frame, const std::vector<Sine>& sines, bool withPhases = true)
{
    // Without the phase bit the frame has no phases of its own, and the engine has to continue
    // those of the previous frame.
    const unsigned mask =
        CSmsFrame::SineMagnitudes | CSmsFrame::SineFrequencies | (withPhases ? CSmsFrame::SinePhases : 0u);
    frame.AllocateSines(static_cast<int>(sines.size()), mask, 1);
    for (size_t i = 0; i < sines.size(); ++i) {
        frame.GetFrequencies()[i] = sines[i].frequency;
        frame.GetMagnitudes()[i] = sines[i].db;
        if (withPhases) {
            frame.GetPhases()[i] = sines[i].phase;
        }
    }
}

// A frame whose residual has the given dB values (and phases, when given).
void MakeResidual(CSmsFrame& frame, const std::vector<float>& db, const std::vector<float>& phases = {},
                  unsigned extra = 0)
{
    frame.AllocateResidual(static_cast<int>(db.size()),
                           CSmsFrame::ResidualMagnitudes | (phases.empty() ? 0u : CSmsFrame::ResidualPhases), 1);
    std::copy(db.begin(), db.end(), frame.GetResidualMagnitudes());
    if (!phases.empty())
        std::copy(phases.begin(), phases.end(), frame.GetResidualPhases());
    // Added after the allocation, so that the flags it set are kept.
    frame.SetFlags(frame.GetFlags() | extra);
}

// Draws one frame into a zeroed spectrum, so that what the tests read is the engine's drawing
// alone. The previous frame is passed as writable because the engine stores the new frequencies,
// levels and phases in it.
std::vector<float> SineSpectrum(CSpectralProcessor& engine, CSmsFrame& frame, CSmsFrame& previous, int bins = kBins,
                                int hop = 128, float overlap = 50.0f)
{
    std::vector<float> s(static_cast<size_t>(2 * bins), 0.0f);
    EXPECT_EQ(engine.AddSinesToSpectrum(&frame, s.data(), kRate, &previous, bins, hop, overlap, 1.0f), 0);
    return s;
}

// Re and Im of bin k of a half-complex spectrum of 2B points.
double Re(const std::vector<float>& s, int k)
{
    // Real parts lie in bin order in slots 0 to B.
    return s[static_cast<size_t>(k)];
}
double Im(const std::vector<float>& s, int k)
{
    // Imaginary parts run backwards from the end: with B = 128, bin 20 has its real part in slot
    // 20 and its imaginary part in slot 236. Bins 0 and B have none; the formula would give slot
    // 256, past the end, for bin 0, and the real part's own slot for bin B.
    const int b = static_cast<int>(s.size()) / 2;
    return (k == 0 || k == b) ? 0.0 : s[static_cast<size_t>(2 * b - k)];
}

} // namespace

TEST(SineKernel, OnBinLobeOfThe92dBWindow)
{
    CSpectralProcessor engine(nullptr);
    const int k0 = 20;
    // Amplitudes are on the 16-bit scale, where 0 dB is 32768, so -6 dB is about 16423.
    const double phi = 0.7, amplitude = DbToAmplitude(-6.0f);
    CSmsFrame frame;
    MakeSines(frame, {{static_cast<float>(k0 * kBinHz), -6.0f, static_cast<float>(phi)}});
    CSmsFrame previous;
    const std::vector<float> s = SineSpectrum(engine, frame, previous);
    // These are the window's cosine coefficients halved and divided by its constant term: 0.48829
    // / (2 * 0.35875) = 0.68054, and likewise 0.19691 and 0.01628. The kernel covers eight bins,
    // from three below to four above; for a sinusoid exactly on a bin the eighth value is zero.
    const double lobe[] = {0.01627875, 0.1969059, 0.6805436, 1.0, 0.6805436, 0.1969059, 0.01627875, 0.0};
    for (int r = 0; r < 8; ++r) {
        const int k = k0 - 3 + r;
        EXPECT_NEAR(Re(s, k), amplitude * lobe[r] * std::cos(phi), 1e-3) << k;
        EXPECT_NEAR(Im(s, k), amplitude * lobe[r] * std::sin(phi), 1e-3) << k;
    }
    // Outside the eight bins nothing may be written at all, hence the exact comparison with zero.
    for (int k = 0; k <= kBins; ++k) {
        if (k < k0 - 3 || k > k0 + 4) {
            ASSERT_EQ(Re(s, k), 0.0) << k;
        }
    }
}

TEST(SineKernel, HalfwayBetweenBinsTheLobeIsSymmetric)
{
    CSpectralProcessor engine(nullptr);
    CSmsFrame frame;
    MakeSines(frame, {{static_cast<float>(30.5 * kBinHz), -10.0f, 0.0f}});
    CSmsFrame previous;
    const std::vector<float> s = SineSpectrum(engine, frame, previous);
    // At 30.5 the eight bins are 27 to 34, mirrored around the middle: 30 pairs with 31 and 27
    // with 34. The phase is zero, so the real parts hold the whole lobe.
    for (int r = 0; r < 4; ++r)
        EXPECT_FLOAT_EQ(Re(s, 30 - r), Re(s, 31 + r)) << r;
}

// The kernel's spectrum against numpy's transform of the windowed sinusoid itself, zero-phase over
// 2B points: the main lobe, the fold at bin 0 and the fold past the last bin.
TEST(SineKernel, SpectrumAgreesWithTheTransformOfTheWindowedSinusoid)
{
    REQUIRE_NUMPY();
    struct Case {
        int type;
        double frequency;
    };
    // The eight bins start three below the whole part of the position. For 126.6 they are 123 to
    // 130, two of them past the last bin; for 2.5 they are -1 to 6, and for 10 Hz (bin 0.06) they
    // are -3 to 4, so both fold at bin 0.
    const Case cases[] = {{kBlackmanHarris92Window, 20 * kBinHz},   {kBlackmanHarris92Window, 33.37 * kBinHz},
                          {kBlackmanHarris92Window, 10.0},          {kBlackmanHarris92Window, 126.6 * kBinHz},
                          {kBlackmanHarris74Window, 41.2 * kBinHz}, {kBlackmanHarris74Window, 2.5 * kBinHz}};
    for (const Case& c : cases) {
        // The window type goes to the engine's constructor and must match the formula chosen in
        // the script.
        CSpectralProcessor engine(128, static_cast<int8_t>(c.type), 2.0f, 50, 0);
        const double phi = -1.1;
        CSmsFrame frame;
        MakeSines(frame, {{static_cast<float>(c.frequency), 0.0f, static_cast<float>(phi)}});
        CSmsFrame previous;
        const std::vector<float> s = SineSpectrum(engine, frame, previous);
        std::ostringstream script;
        // Seventeen digits carry a double through text without loss.
        script.precision(17);
        // Scaling the window to a sum of 2 makes a cosine of amplitude 32768 peak at 32768, since
        // half of a real sinusoid's energy sits at the negative frequency. ifftshift moves the
        // window's centre to the first sample, which gives the zero-phase form. S is laid out like
        // s: B + 1 real parts, then the B - 1 imaginary parts backwards.
        script << "import numpy as np\n"
               << "B = " << kBins << "; F = 2 * B; f = " << c.frequency << "; phi = " << phi << "\n"
               << "i = np.arange(-B, B); u = 2 * np.pi * (i + B) / F\n"
               << (c.type == kBlackmanHarris92Window
                       ? "w = 0.35875 - 0.48829 * np.cos(u) + 0.14128 * np.cos(2 * u) - 0.01168 * np.cos(3 * u)\n"
                       : "w = 0.47 - 0.45 * np.cos(u) - 0.01 * np.cos(2 * u) - 0.01 * np.cos(3 * u)\n")
               << "w = 2 * w / w.sum(); x = 32768 * w * np.cos(2 * np.pi * f * i / " << kRate << " + phi)\n"
               << "X = np.fft.rfft(np.fft.ifftshift(x))\n"
               << "S = list(X.real[: B + 1]) + list(X.imag[1:B][::-1])\n"
               << "print('\\n'.join(repr(float(v)) for v in S))\n";
        const std::vector<double> expected = testsupport::runNumpy(script.str());
        ASSERT_EQ(expected.size(), s.size());
        // The tolerance is 0.4 % of full scale, about 131, because the real transform also leaks a
        // little outside the eight bins that the kernel draws.
        for (size_t k = 0; k < s.size(); ++k)
            ASSERT_NEAR(s[k], expected[k], 32768 * 4e-3) << c.type << " " << c.frequency << " slot " << k;
    }
}

TEST(SineKernel, LowFrequencyFoldsOntoTheFirstBins)
{
    CSpectralProcessor engine(nullptr);
    CSmsFrame frame;
    MakeSines(frame, {{10.0f, 0.0f, 0.5f}});
    CSmsFrame previous;
    const std::vector<float> s = SineSpectrum(engine, frame, previous);
    // Alone, the same lobe without folding: bins -3..4 around x = 10 * 256 / 44100.
    const double x = 10.0 * 2 * kBins / kRate;
    CSpectralProcessor reference(nullptr);
    CSmsFrame shifted;
    // Moved up by ten whole bins, the sinusoid keeps its fraction of 0.058 and so its lobe shape,
    // but the lobe now covers bins 7 to 14 and nothing folds.
    MakeSines(shifted, {{static_cast<float>((x + 10) * kBinHz), 0.0f, 0.5f}});
    CSmsFrame previous2;
    const std::vector<float> lobe = SineSpectrum(reference, shifted, previous2);
    // Reads the shifted lobe by its unshifted bin number, -3 to 4.
    auto re = [&](int k) { return Re(lobe, k + 10); };
    auto im = [&](int k) { return Im(lobe, k + 10); };
    // At bin 0 the lobe meets its own mirror image: the real parts double and the imaginary parts
    // cancel.
    EXPECT_NEAR(Re(s, 0), 2 * re(0), 1e-2);
    // The image from the negative frequencies is the complex conjugate, so bin -k adds its real
    // part to bin k and subtracts its imaginary part.
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(Re(s, k), re(k) + re(-k), 1e-2) << k;
        EXPECT_NEAR(Im(s, k), im(k) - im(-k), 1e-2) << k;
    }
    // The lobe has no bin -4, so bin 4 receives nothing from the fold.
    EXPECT_NEAR(Re(s, 4), re(4), 1e-2);
}

TEST(SineKernel, PhasesContinueFromThePreviousFrame)
{
    const float f0 = 1000.0f, f1 = 1010.0f;
    for (float overlap : {50.0f, 0.0f}) {
        CSpectralProcessor engine(nullptr);
        CSmsFrame previous;
        MakeSines(previous, {{f0, -3.0f, 0.0f}, {2000.0f, CSmsFrame::kNoPeak, 0.0f}});
        previous.GetPhases()[0] = 0.25f;
        CSmsFrame frame;
        // Three sinusoids without phases, one for each case: continued, without a peak before, and
        // new.
        MakeSines(frame, {{f1, -3.0f, 0.0f}, {2000.0f, -3.0f, 0.0f}, {3000.0f, -3.0f, 0.0f}}, false);
        platform::csrand(7);
        SineSpectrum(engine, frame, previous, kBins, 128, overlap);
        // The phase advances at the mean of the two frequencies over one hop: pi * 2010 * 128 /
        // 44100 = 18.33 rad. The expected advance is twice that when the overlap is zero.
        double advance = M_PI * (f0 + f1) * 128 / kRate;
        if (overlap == 0.0f)
            advance *= 2;
        double expected = 0.25 + advance;
        // Whole turns are removed towards zero, so the sign is kept: 0.25 + 18.33 = 18.58 loses
        // two turns and leaves 6.01.
        expected -= std::trunc(expected / (2 * M_PI)) * 2 * M_PI;
        // The previous frame had two sinusoids and grows to the new frame's count.
        ASSERT_EQ(previous.GetSineCount(), 3);
        EXPECT_NEAR(previous.GetPhases()[0], expected, 1e-5) << overlap;
        // Index 1 had no peak before and index 2 did not exist: both start at random phases.
        platform::csrand(7);
        // Maps the generator's 0 to 32767 onto -2 pi to 2 pi. Index 0 is continued and takes no
        // draw, so the first number belongs to index 1 and the second to index 2.
        const double r1 = (platform::crand() - 16383.5) / 16383.5 * 2 * M_PI;
        const double r2 = (platform::crand() - 16383.5) / 16383.5 * 2 * M_PI;
        EXPECT_NEAR(previous.GetPhases()[1], r1 - std::trunc(r1 / (2 * M_PI)) * 2 * M_PI, 1e-5);
        EXPECT_NEAR(previous.GetPhases()[2], r2 - std::trunc(r2 / (2 * M_PI)) * 2 * M_PI, 1e-5);
        // previous now describes this frame.
        EXPECT_EQ(previous.GetFrequencies()[0], f1);
        EXPECT_EQ(previous.GetMagnitudes()[1], -3.0f);
    }
}

TEST(SineKernel, SkippedSinusoidsKeepTheRunningPhase)
{
    CSpectralProcessor engine(nullptr);
    CSmsFrame frame;
    // Only the first of these can sound; the others have no peak, lie above the Nyquist of 22050
    // Hz, or have no frequency.
    MakeSines(
        frame,
        {{500.0f, -3.0f, 1.25f}, {700.0f, CSmsFrame::kNoPeak, 2.0f}, {30000.0f, -3.0f, 2.5f}, {0.0f, -3.0f, 2.75f}});
    CSmsFrame previous;
    const std::vector<float> s = SineSpectrum(engine, frame, previous);
    // A skipped sinusoid is recorded with the last drawn phase, 1.25, and not with its own 2.0,
    // 2.5 or 2.75.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(previous.GetPhases()[i], 1.25f) << i;
    // Only the first sinusoid was drawn.
    double energy = 0;
    // 500 Hz lies at bin 2.9, so its lobe ends at bin 6 and the bins from 10 upwards must be
    // untouched.
    for (int k = 10; k <= kBins; ++k)
        energy += std::fabs(Re(s, k)) + std::fabs(Im(s, k));
    EXPECT_EQ(energy, 0.0);
}

// Every vector form draws the same floats: frames of sinusoids in lanes and tails, crowded so that the
// lobes overlap, with sinusoids that do not sound (no peak, no frequency, at or past the Nyquist, NaN)
// and lobes that fold at both ends; drawn with phases and no previous record (the analysis' call) and
// continued from a previous frame.
TEST(SineKernel, EveryVectorFormDrawsTheSameSpectrum)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> frequency(-200.0f, 23000.0f), level(-80.0f, 0.0f), phase(-3.2f, 3.2f);
    const float odd[] = {CSmsFrame::kNoPeak, 0.0f, 22050.0f, NAN, 30.0f, 22040.0f};
    const int bins = 1024;
    // The counts around 16 give full groups of lanes, short tails and tails alone.
    for (const int count : {1, 15, 16, 17, 40, 350}) {
        CSmsFrame frame;
        frame.AllocateSines(count, CSmsFrame::kSineBits, 1);
        for (int i = 0; i < count; ++i) {
            // With 1024 bins the spacing is 21.5 Hz, so steps of 95 Hz are 4.4 bins apart and the
            // eight-bin lobes overlap. The order of the additions then affects the rounding, which
            // the bit comparison would show.
            frame.GetFrequencies()[i] = i % 3 == 0 ? frequency(random) : 95.0f * (i + 1);
            frame.GetMagnitudes()[i] = level(random);
            frame.GetPhases()[i] = phase(random);
            if (i % 5 == 2)
                frame.GetMagnitudes()[i] = i % 2 ? CSmsFrame::kNoPeak : NAN;
            if (i % 7 == 3)
                frame.GetFrequencies()[i] = odd[(i / 7) % 6];
        }
        for (const bool continued : {false, true}) {
            // Filled by the form without vectors, which therefore has to stay first in the list
            // below.
            std::vector<uint32_t> plain;
            for (const int form : {VectorLimit::kNoVectors, VectorLimit::kBaseVectors, VectorLimit::kWideVectors,
                                   VectorLimit::k512BitVectors}) {
                CSpectralProcessor::LimitSineKernelVectors(form);
                CSpectralProcessor engine(nullptr);
                // A fresh record for each form, since the engine writes to it and the next form
                // would otherwise start from different contents.
                CSmsFrame previous;
                std::vector<float> s(2 * bins, 0.0f);
                engine.AddSinesToSpectrum(&frame, s.data(), kRate, continued ? &previous : nullptr, bins, 256, 50.0f,
                                          1.0f);
                // Compared as bits: float equality would let 0 pass for -0 and would fail on equal
                // NaNs.
                std::vector<uint32_t> bits(s.size());
                std::memcpy(bits.data(), s.data(), s.size() * sizeof(float));
                if (form == VectorLimit::kNoVectors)
                    plain = bits;
                EXPECT_EQ(bits, plain) << count << " sinusoids, form " << form << (continued ? ", continued" : "");
            }
        }
    }
    // The limit is static and outlives this test, so the widest form is allowed again.
    CSpectralProcessor::LimitSineKernelVectors(VectorLimit::k512BitVectors);
}

TEST(SineKernel, FrameWithoutFrequenciesLosesItsSinusoids)
{
    CSpectralProcessor engine(nullptr);
    CSmsFrame frame;
    // Levels and phases but no frequencies: the engine drops the sinusoids from the frame itself,
    // and the previous frame's sinusoids go with them.
    frame.AllocateSines(3, CSmsFrame::SineMagnitudes | CSmsFrame::SinePhases, 1);
    CSmsFrame previous;
    MakeSines(previous, {{440.0f, -3.0f, 0.0f}});
    const std::vector<float> s = SineSpectrum(engine, frame, previous);
    EXPECT_EQ(frame.GetSineCount(), 0);
    EXPECT_EQ(frame.GetFlags() & CSmsFrame::kSineBits, 0u);
    EXPECT_EQ(previous.GetSineCount(), 0);
    for (float v : s)
        ASSERT_EQ(v, 0.0f);
}

TEST(ResidualKernel, RandomPhaseRingRedrawsAndRotates)
{
    CSpectralProcessor engine(nullptr); // hop 128
    std::vector<float> db(kBins + 1);
    for (int k = 0; k <= kBins; ++k)
        db[static_cast<size_t>(k)] = -20.0f - 0.1f * k;
    CSmsFrame frame;
    MakeResidual(frame, db);
    platform::csrand(99);
    std::vector<double> ring(kBins + 1, 0.0);
    // One draw for each of bins 1 to 128, mapped onto -pi to pi. The engine must draw in this same
    // order for the phases to match.
    for (int k = 1; k <= kBins; ++k)
        ring[static_cast<size_t>(k)] = (platform::crand() - 16383.5) / 16383.5 * M_PI;
    // Seeded again so that the engine receives the numbers just used for the ring.
    platform::csrand(99);
    std::vector<float> s(2 * kBins), t(2 * kBins);
    EXPECT_EQ(engine.AddResidualToSpectrum(&frame, s.data(), kRate, kRate / 2, kBins, 0, 0.0f), 1);
    EXPECT_EQ(engine.AddResidualToSpectrum(&frame, t.data(), kRate, kRate / 2, kBins, 0, 0.0f), 1);
    // Stops at bin 127, whose phase in the second frame is ring[128], the last one drawn.
    for (int k = 1; k < kBins; ++k) {
        const double a = DbToAmplitude(db[static_cast<size_t>(k)]);
        EXPECT_NEAR(Re(s, k), a * std::cos(ring[static_cast<size_t>(k)]), 1e-3 * a) << k;
        EXPECT_NEAR(Im(s, k), a * std::sin(ring[static_cast<size_t>(k)]), 1e-3 * a) << k;
        // One frame later every bin shows its upper neighbour's phase.
        EXPECT_NEAR(Re(t, k), a * std::cos(ring[static_cast<size_t>(k + 1)]), 1e-3 * a) << k;
        EXPECT_NEAR(Im(t, k), a * std::sin(ring[static_cast<size_t>(k + 1)]), 1e-3 * a) << k;
    }
    EXPECT_NEAR(Re(s, 0), DbToAmplitude(db[0]), 1e-3); // ring[0] is 0
    EXPECT_EQ(engine.GetFrameCounter(), 2);
}

TEST(ResidualKernel, BinsAgreeWithTheDoubleFormsToAFewFloatPlaces)
{
    // Levels and phases over their whole ranges and their edges, at bin counts that leave vector tails.
    platform::csrand(7);
    auto uniform = [](double low, double high) { return low + (high - low) * platform::crand() / 32767.0; };
    for (int bins : {1, 2, 17, 128, 1024}) {
        std::vector<float> db(static_cast<size_t>(bins) + 1), phases(static_cast<size_t>(bins) + 1);
        for (int k = 0; k <= bins; ++k) {
            db[static_cast<size_t>(k)] = static_cast<float>(uniform(-160.0, 20.0));
            phases[static_cast<size_t>(k)] = static_cast<float>(uniform(-7.0, 7.0));
        }
        const std::vector<std::pair<float, float>> edges = {
            {kNoValue, 1.0f},   {-1.0e30f, 0.5f},    {NAN, 0.5f},          {0.0f, 0.0f},        {-3.0103f, 8000.0f},
            {-6.0f, -8191.9f},  {-6.0f, 9000.0f},    {-6.0f, -1.0e6f},     {-6.0f, NAN},        {900.0f, 0.3f},
            {-900.0f, 0.3f},    {-0.0f, 3.14159f}};
        for (size_t i = 0; i < edges.size() && i < db.size(); ++i) {
            // Spreads the edge cases evenly: with 18 points they land on 0, 1, 3, 4, 6 and so on.
            // In the smallest arrays several fall on index 0 and the last one written stays.
            db[i * db.size() / edges.size()] = edges[i].first;
            phases[i * db.size() / edges.size()] = edges[i].second;
        }
        CSmsFrame frame;
        MakeResidual(frame, db, phases);
        CSpectralProcessor engine(nullptr);
        // Filled with 5 to show that this form replaces the buffer's contents, where the compact
        // form adds to them.
        std::vector<float> s(static_cast<size_t>(2 * bins), 5.0f);
        engine.AddResidualToSpectrum(&frame, s.data(), kRate, kRate / 2, bins, 0, 0.0f);
        // The points land on the bins (a NaN or an infinity spreads to the bin below).
        auto onBin = [bins](const std::vector<float>& v, int k) {
            const size_t i = static_cast<size_t>(k);
            return k < bins ? static_cast<float>(v[i] + 0.0 * (v[i + 1] - v[i])) : v[i];
        };
        for (int k = 0; k <= bins; ++k) {
            const double a = DbToAmplitude(onBin(db, k));
            const double phi = onBin(phases, k);
            const double re = a * std::cos(phi), im = a * std::sin(phi);
            const float got = s[static_cast<size_t>(k)];
            // A difference from NaN or infinity says nothing, so for these bins just the presence
            // of a NaN is compared.
            if (std::isnan(re) || std::isinf(a)) {
                EXPECT_EQ(std::isnan(got), std::isnan(static_cast<float>(re))) << bins << " " << k;
                continue;
            }
            // About three float roundings relative to the amplitude; the tiny constant allows for
            // an amplitude of zero.
            EXPECT_NEAR(got, re, 4e-7 * a + 1e-30) << bins << " " << k;
            if (k > 0 && k < bins)
                EXPECT_NEAR(s[static_cast<size_t>(2 * bins - k)], im, 4e-7 * a + 1e-30) << bins << " " << k;
        }
    }
}

TEST(ResidualKernel, BinsAboveTheFramesNyquistGetTheFloor)
{
    CSpectralProcessor engine(nullptr);
    // 65 points from 0 to a quarter of the rate, 11025 Hz, fall exactly on bins 0 to 64; the bins
    // above have no envelope.
    const int points = kBins / 2 + 1;
    std::vector<float> db(static_cast<size_t>(points), -30.0f), phases(static_cast<size_t>(points), 0.0f);
    CSmsFrame frame;
    MakeResidual(frame, db, phases);
    std::vector<float> s(2 * kBins);
    engine.AddResidualToSpectrum(&frame, s.data(), kRate, kRate / 4, kBins, 0, 0.0f);
    for (int k = 0; k <= kBins / 2; ++k)
        EXPECT_NEAR(Re(s, k), DbToAmplitude(-30.0f), 1e-2) << k;
    for (int k = kBins / 2 + 1; k <= kBins; ++k)
        EXPECT_NEAR(Re(s, k), 0.32768, 1e-6) << k; // -100 dB
}

TEST(ResidualKernel, ResamplesTheEnvelopeOntoTheBins)
{
    CSpectralProcessor engine(nullptr);
    // Five points over the whole band, zero phases: linear in dB between the points.
    CSmsFrame frame;
    // Five points over 128 bins lie 32 bins apart, so bin 16 is halfway between -10 and -20 dB,
    // bin 64 is the third point and bin 128 the last.
    MakeResidual(frame, {-10.0f, -20.0f, -40.0f, -20.0f, -60.0f}, {0, 0, 0, 0, 0});
    std::vector<float> s(2 * kBins);
    engine.AddResidualToSpectrum(&frame, s.data(), kRate, kRate / 2, kBins, 0, 0.0f);
    EXPECT_NEAR(Re(s, 0), DbToAmplitude(-10.0f), 1e-2);
    EXPECT_NEAR(Re(s, 16), DbToAmplitude(-15.0f), 1e-2);
    EXPECT_NEAR(Re(s, 64), DbToAmplitude(-40.0f), 1e-2);
    EXPECT_NEAR(Re(s, 128), DbToAmplitude(-60.0f), 1e-2);
}

TEST(ResidualKernel, SppSynthesisCopiesTheComplexSpectrum)
{
    CSynthesisParams params;
    params.FrameSize = 128;
    // With this set, the residual's magnitude and phase arrays are taken as real and imaginary
    // parts and copied without any dB conversion, so the comparisons below can be exact.
    params.SPPSynthesis = 1;
    CSpectralProcessor engine(&params);
    std::vector<float> re(kBins + 1), im(kBins + 1);
    for (int k = 0; k <= kBins; ++k) {
        re[static_cast<size_t>(k)] = 3.0f * k - 100.0f;
        im[static_cast<size_t>(k)] = 0.5f * k;
    }
    CSmsFrame frame;
    MakeResidual(frame, re, im);
    std::vector<float> s(2 * kBins);
    engine.AddResidualToSpectrum(&frame, s.data(), kRate, kRate / 2, kBins, 0, 0.0f);
    // Bins 0 and 128 have room for a real part only; im[128], which is 64, is dropped.
    EXPECT_EQ(s[0], re[0]);
    EXPECT_EQ(s[kBins], re[kBins]);
    for (int k = 1; k < kBins; ++k) {
        ASSERT_EQ(s[static_cast<size_t>(k)], re[static_cast<size_t>(k)]);
        ASSERT_EQ(s[static_cast<size_t>(2 * kBins - k)], im[static_cast<size_t>(k)]);
    }
}

TEST(ResidualKernel, CompactFormSpreadsEachBinWithTheKernelAndAdds)
{
    CSpectralProcessor engine(nullptr);
    // At -200 dB the other bins contribute about 3e-6 each, far below the tolerance, so bin 40
    // stands alone.
    std::vector<float> db(kBins + 1, -200.0f), phases(kBins + 1, 0.0f);
    db[40] = 0.0f;
    phases[40] = 0.6f;
    CSmsFrame frame;
    MakeResidual(frame, db, phases, CSmsFrame::ResidualBins);
    // Starts at 1 to prove that the compact form adds to the spectrum.
    std::vector<float> s(2 * kBins, 1.0f);
    engine.AddResidualToSpectrum(&frame, s.data(), kRate, kRate / 2, kBins, 0, 0.0f);
    // The same coefficients as the on-bin sinusoid lobe, centred on bin 40 and so covering bins 37
    // to 43.
    const double kernel[] = {0.01627875, 0.1969059, 0.6805436, 1.0, 0.6805436, 0.1969059, 0.01627875};
    for (int r = 0; r < 7; ++r) {
        const int k = 37 + r;
        EXPECT_NEAR(Re(s, k), 1.0 + 32768 * kernel[r] * std::cos(0.6), 0.05) << k;
        EXPECT_NEAR(Im(s, k), 1.0 + 32768 * kernel[r] * std::sin(0.6), 0.05) << k;
    }
    EXPECT_NEAR(Re(s, 20), 1.0, 1e-3);
}

TEST(ResidualKernel, CombColouring)
{
    CSpectralProcessor engine(nullptr);
    std::vector<float> db(kBins + 1, -6.0f), phases(kBins + 1, 0.3f);
    CSmsFrame frame;
    MakeResidual(frame, db, phases);
    std::vector<float> s(2 * kBins);
    // Teeth every 4 bins: theta = pi m / 2.
    engine.AddResidualToSpectrum(&frame, s.data(), kRate, kRate / 2, kBins, 1, static_cast<float>(4 * kBinHz));
    const double a = DbToAmplitude(-6.0f);
    // m = 4: H = 1, G = 1/2; m = 2: H = 0, G = 1/2; m = 1: H = 1/2, G = 0.
    auto expect = [&](int m, double h, double g) {
        // The comb acts as a complex factor h + i g on the bin's value a e^(0.3 i). The phase of
        // 0.3 puts both h and g into both parts, so an error in either one shows.
        const double re = a * (h * std::cos(0.3) - g * std::sin(0.3));
        const double im = a * (h * std::sin(0.3) + g * std::cos(0.3));
        EXPECT_NEAR(Re(s, m), re, 1e-2 * a) << m;
        EXPECT_NEAR(Im(s, m), im, 1e-2 * a) << m;
    };
    expect(4, 1.0, 0.5);
    expect(2, 0.0, 0.5);
    expect(1, 0.5, 0.0);
}
