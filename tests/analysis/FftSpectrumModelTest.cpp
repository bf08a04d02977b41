// The spectrum at a position against numpy, its clamps and cache, the cepstrum, the stability
// confidences, the phase slopes, the two-way-mismatch candidates and the phase export.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "analysis/FftSpectrumModel.h"
#include "analysis/FrameSlot.h"
#include "analysis/PitchDetector.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/Sound.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/SyntheticVoice.h"
#include "support/TempDir.h"

using testsupport::TempDir;

namespace {

// The tests hand the model a raw pointer to this sound. They declare the sound before the model,
// so it is destroyed after it.
std::unique_ptr<CSound> MakeSound(const std::vector<int16_t>& samples, int rate = 44100)
{
    auto sound = std::make_unique<CSound>(nullptr);
    sound->SetSampleRate(rate);
    sound->AppendSamples(samples.data(), static_cast<int>(samples.size()));
    return sound;
}

// Defaults give half a second at 44100 Hz, 22050 samples. Tests that need exact harmonics pass a
// noise of 0.
std::vector<int16_t> Voice(double f0, double seconds = 0.5, double tilt = -3.0, double noise = 0.01, int rate = 44100)
{
    testsupport::VoiceSpec spec;
    spec.sampleRate = rate;
    spec.seconds = seconds;
    spec.f0 = f0;
    spec.tiltDbPerHarmonic = tilt;
    spec.noiseAmplitude = noise;
    return testsupport::ToPcm16(testsupport::MakeVoice(spec));
}

std::string Lines(const std::vector<double>& v)
{
    return testsupport::formatNumbers(v);
}

// The samples the model windows at a position: trunc(count x p - trunc(n / 2)), zeros outside.
std::vector<double> Frame(const std::vector<int16_t>& s, double p, int n)
{
    // n / 2 is an integer division, so an odd window has its middle sample on the position: with
    // 13230 samples, p = 0.5 and n = 2049 the frame starts at 6615 - 1024 = 5591, and its sample
    // 1024 is sample 6615 of the sound.
    const long start = static_cast<long>(std::trunc(s.size() * p - n / 2));
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        if (start + i >= 0 && start + i < static_cast<long>(s.size()))
            out[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(start + i)];
    return out;
}

// The window comes from the engine itself, so a comparison with numpy tests the placement, the
// transform and the phase rule, not the window formulas.
std::vector<double> EngineWindow(int n, int type)
{
    std::vector<float> w(static_cast<std::size_t>(n));
    // The result is read from w afterwards, so the call has to fill the buffer that p already
    // points at.
    float* p = w.data();
    CSpectralProcessor::MakeWindow(n, static_cast<int8_t>(type), &p, 0);
    return std::vector<double>(w.begin(), w.end());
}

// numpy: the zero-phase buffer of the windowed frame (the engine's placement for a padding of at
// least 1), its rfft; prints F/2 powers, then F/2 + 1 phases with the DC and Nyquist rule.
const char* kSpectrumScript = R"(import sys, numpy as np
v = np.array([float(l) for l in sys.stdin if l.strip()])
F = int(v[0]); n = int(v[1]); x = v[2:2 + n]; w = v[2 + n:2 + 2 * n]
y = x * w; c = (n - 1) // 2; b = np.zeros(F)
b[:c] = y[c:2 * c]; b[F - c:] = y[:c]
X = np.fft.rfft(b); h = F // 2
p = np.abs(X[:h]) ** 2
ph = np.angle(X[:h + 1]); ph[0] = np.pi if X[0].real < 0 else 0.0; ph[h] = np.pi if X[h].real < 0 else 0.0
print('\n'.join(repr(float(t)) for t in np.concatenate([p, ph])))
)";

} // namespace

TEST(FftSpectrumModel, EveryWindowTypeMatchesNumpyPowerAndPhase)
{
    REQUIRE_NUMPY();
    const std::vector<int16_t> s = Voice(220.0, 0.3, -3.0, 0.05);
    auto sound = MakeSound(s);
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    // Position 0.5 and 2049 samples are the model's own defaults here; the test sets only the
    // window type.
    const std::vector<double> x = Frame(s, 0.5, 2049);
    for (int type = 0; type < 14; ++type) {
        SCOPED_TRACE(type);
        model.settings.windowType = static_cast<int8_t>(type);
        ASSERT_NE(model.Recompute(), CFftSpectrumModel::kNoSound);
        const FftSpectrumRecord& r = model.Spectrum();
        // A transform of 4096 points gives 2048 counted bins; the phase has one more entry, for
        // the Nyquist bin.
        ASSERT_EQ(r.binCount, 2048);
        ASSERT_EQ(r.phase.size(), 2049u);
        // The order the script reads: transform size, window length, samples, window values.
        std::vector<double> in{4096.0, 2049.0};
        in.insert(in.end(), x.begin(), x.end());
        const std::vector<double> w = EngineWindow(2049, type);
        in.insert(in.end(), w.begin(), w.end());
        const std::vector<double> expected = testsupport::runNumpy(kSpectrumScript, Lines(in));
        ASSERT_EQ(expected.size(), 2048u + 2049u);
        double peak = 0.0;
        for (int k = 0; k < 2048; ++k)
            peak = std::max(peak, expected[static_cast<std::size_t>(k)]);
        for (int k = 0; k < 2048; ++k) {
            const double e = expected[static_cast<std::size_t>(k)];
            // The relative part covers strong bins. The part tied to the peak covers bins close to
            // zero, where rounding is large compared with the value itself.
            ASSERT_NEAR(r.power[static_cast<std::size_t>(k)], e, 1e-4 * e + 1e-7 * peak) << k;
            // The angle of a nearly zero bin is mostly rounding noise, so weak bins are left out.
            // Bin 0 stays in at any level, since its phase is set by rule to 0 or pi.
            if (e > 1e-6 * peak || k == 0) {
                // Phases that differ by a whole turn are equal, so the difference is brought into
                // -pi to pi first. The expected phases follow the 2048 powers.
                const double d = std::remainder(r.phase[static_cast<std::size_t>(k)] - expected[2048u + k], 2 * M_PI);
                ASSERT_NEAR(d, 0.0, 2e-3) << k;
            }
        }
        // The Nyquist phase can only be 0 or pi, which allows a much tighter tolerance than for
        // the other bins.
        EXPECT_NEAR(std::remainder(r.phase[2048] - expected[2048u + 2048u], 2 * M_PI), 0.0, 1e-6);
    }
    // Zero padding 1 gives a transform shorter than the window.
    model.settings.zeroPadding = 1.0f;
    model.Recompute();
    EXPECT_EQ(model.Spectrum().binCount, 1024);
}

TEST(FftSpectrumModel, CepstrumIsTheMagnitudeOfTheTransformOfTheLog2Magnitude)
{
    REQUIRE_NUMPY();
    auto sound = MakeSound(Voice(180.0, 0.3));
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    model.Recompute();
    // Power too has an entry for the Nyquist bin. Dropping it leaves 2048 values, whose real
    // transform has the 1025 values expected below.
    const std::vector<float> power(model.Spectrum().power.begin(), model.Spectrum().power.end() - 1);
    model.settings.showCepstrum = 1;
    model.settings.position = 0.4999; // a new position makes it compute again
    model.Recompute();
    // Back to the position where the power was taken, so that both results describe the same
    // frame.
    model.settings.position = 0.5;
    model.Recompute();
    const FftSpectrumRecord& r = model.Spectrum();
    ASSERT_EQ(r.binCount, 1024);
    EXPECT_TRUE(r.phase.empty());
    const std::vector<double> expected =
        testsupport::runNumpy("import sys, numpy as np\n"
                              "p = np.array([float(l) for l in sys.stdin if l.strip()])\n"
                              "c = np.abs(np.fft.rfft(np.log2(np.sqrt(np.maximum(p, 1e-30)))))\n"
                              "print('\\n'.join(repr(float(t)) for t in c))\n",
                              Lines(std::vector<double>(power.begin(), power.end())));
    ASSERT_EQ(expected.size(), 1025u);
    // Relative for large values, but never tighter than 1e-3, so that values near zero don't fail
    // on rounding.
    for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_NEAR(r.power[k], expected[k], 1e-3 * std::max(1.0, expected[k])) << k;
}

// The logarithm of a zero magnitude is minus infinity, and one such value would make the whole
// transform non-finite, so silence needs a floor under the logarithm.
TEST(FftSpectrumModel, DigitalSilenceGivesAFiniteCepstrum)
{
    auto sound = MakeSound(std::vector<int16_t>(8000, 0));
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    model.settings.showCepstrum = 1;
    model.Recompute();
    const FftSpectrumRecord& r = model.Spectrum();
    ASSERT_EQ(r.binCount, 1024);
    // The bound is inclusive because the cepstrum, like the power, holds binCount + 1 values.
    for (int k = 0; k <= r.binCount; ++k)
        ASSERT_TRUE(std::isfinite(r.power[static_cast<std::size_t>(k)])) << k;
}

TEST(FftSpectrumModel, SettingsOutOfRangeAreClamped)
{
    auto sound = MakeSound(Voice(200.0, 0.2));
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    // Sizes are held to 31 to 65535. A type outside 0 to 13 becomes 1 and not the nearest valid
    // type: both 14 and -3 give 1.
    struct Case {
        int size;
        int type;
        int expectedSize;
        int expectedType;
    } cases[] = {{10, 14, 31, 1}, {70000, -3, 65535, 1}, {2049, 13, 2049, 13}, {16, 0, 31, 0}};
    for (const Case& c : cases) {
        model.settings.windowSize = c.size;
        model.settings.windowType = static_cast<int8_t>(c.type);
        model.Recompute();
        // The corrected values are written back into the settings, so a caller sees what was
        // really used.
        EXPECT_EQ(model.settings.windowSize, c.expectedSize);
        EXPECT_EQ(model.settings.windowType, c.expectedType);
        EXPECT_EQ(model.LastWindowSize(), c.expectedSize);
    }
    model.settings.position = 1.7;
    model.Recompute();
    EXPECT_EQ(model.settings.position, 1.0);
}

TEST(FftSpectrumModel, PositionZeroReadsZerosBeforeTheSound)
{
    const std::vector<int16_t> s = Voice(300.0, 0.2);
    auto sound = MakeSound(s);
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    model.settings.position = 0.0;
    model.Recompute();
    // The same frame built by hand: 1024 zeros, then the first 1025 samples.
    std::vector<short> frame(2049, 0);
    std::copy_n(s.begin(), 1025, frame.begin() + 1024);
    // An engine set up by hand with a window of 2049 samples and a padding of 2 stands beside the
    // model, so the two spectra can be compared bin by bin.
    CSpectralProcessor engine(1, kBlackmanHarris92Window, 2.0f, 50, 0);
    float* power = nullptr;
    int bins = 0;
    engine.ComputeSpectrumFrom16Bit(frame.data(), 2049, 10, -200.0f, &power, nullptr, &bins, 2, nullptr, 2.0f, 0, 0);
    // Has to hold before the loop, which uses one count to index both arrays.
    ASSERT_EQ(bins, model.Spectrum().binCount);
    for (int k = 1; k < bins; ++k)
        ASSERT_FLOAT_EQ(model.Spectrum().power[static_cast<std::size_t>(k)], power[k]) << k;
    // The engine allocated this array through the pointer passed to it, and the caller has to free
    // it.
    delete[] power;
}

TEST(FftSpectrumModel, TheCacheRecomputesOnAnySettingButSyncsOnlyForPositionTypeAndSize)
{
    auto sound = MakeSound(Voice(250.0, 0.3));
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    EXPECT_FALSE(model.IsCurrent());
    // The first computation counts as a change of settings, since there is nothing earlier to
    // compare with.
    EXPECT_EQ(model.Recompute(), CFftSpectrumModel::kSettingsChanged);
    EXPECT_TRUE(model.IsCurrent());
    EXPECT_EQ(model.Spectrum().binCount, 2048);
    model.settings.zeroPadding = 4.0f;
    EXPECT_FALSE(model.IsCurrent());
    // Padding alters the transform but not the stretch of sound that is windowed, so the spectrum
    // is computed again without reporting changed settings.
    EXPECT_EQ(model.Recompute(), CFftSpectrumModel::kComputed);
    EXPECT_EQ(model.Spectrum().binCount, 4096);
    // The plus turns each lambda into a plain function pointer; without it the three would have
    // different types and could not share one list. The changes add up, since the settings are not
    // reset between rounds.
    for (auto change : {+[](FftSettings& s) { s.position = 0.25; }, +[](FftSettings& s) { s.windowType = 3; },
                        +[](FftSettings& s) { s.windowSize = 1001; }}) {
        change(model.settings);
        EXPECT_FALSE(model.IsCurrent());
        EXPECT_EQ(model.Recompute(), CFftSpectrumModel::kSettingsChanged);
    }
    // The bank analysed the new spectrum.
    EXPECT_EQ(model.Bank().GetBinCount(), model.Spectrum().binCount);
}

TEST(FftSpectrumModel, TransformsBelowTwoPointsGiveAnEmptySpectrum)
{
    auto sound = MakeSound(Voice(250.0, 0.2));
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    model.settings.windowSize = 31;
    // 30 / 64 - 1 is -0.53, which truncates to 0 points, so there is no transform at all.
    model.settings.zeroPadding = 1.0f / 64.0f;
    model.Recompute();
    EXPECT_EQ(model.Spectrum().binCount, 0);
    EXPECT_TRUE(model.Spectrum().power.empty());
    std::vector<StablePeak> peaks;
    // Both calls must cope with a spectrum that has no bins and report nothing found.
    EXPECT_EQ(model.ComputeStability(&peaks), 0);
    EXPECT_EQ(model.PreparePitchErrors(50.0f), 0);
    EXPECT_EQ(CFftSpectrumModel::FftSizeFor(31, 1.0f / 64.0f), 0);
    EXPECT_EQ(CFftSpectrumModel::FftSizeFor(31, 1.0f / 8.0f), 4); // trunc(30 / 8 - 1) = 2
    // The sizes fit trunc((window - 1) x padding - 1) raised to the next power of two above it:
    // 2048 x 2 - 1 = 4095 gives 4096, and a padding of 1 gives 2047 and so 2048.
    EXPECT_EQ(CFftSpectrumModel::FftSizeFor(2049, 2.0f), 4096);
    EXPECT_EQ(CFftSpectrumModel::FftSizeFor(2049, 1.0f), 2048);
}

TEST(FftSpectrumModel, ASoundWithoutSamplesComputesNothing)
{
    CSound empty(nullptr);
    CFftSpectrumModel model;
    model.SetSound(&empty);
    EXPECT_EQ(model.Recompute(), CFftSpectrumModel::kNoSound);
    // A position is a fraction of the sound's length, so seconds can't be converted when the
    // length is zero. The call refuses and leaves the default of 0.5 in place.
    EXPECT_FALSE(model.SetPositionSeconds(0.3));
    EXPECT_EQ(model.settings.position, 0.5);
}

TEST(FftSpectrumModel, ASteadySinusoidIsFullyStable)
{
    std::vector<int16_t> s(44100);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * 1234.5 * i / 44100.0 + 0.4)));
    auto sound = MakeSound(s);
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    model.Recompute();
    std::vector<StablePeak> peaks;
    ASSERT_GT(model.ComputeStability(&peaks), 0);
    // The sinusoid's place in bins: 1234.5 / 22050 x 2048 = 114.66. Peak locations are fractional,
    // so the search below accepts anything less than one bin away.
    const double bin = 1234.5 / 22050.0 * model.Spectrum().binCount;
    const StablePeak* main = nullptr;
    for (const StablePeak& p : peaks)
        if (std::fabs(p.location - bin) < 1.0)
            main = &p;
    ASSERT_NE(main, nullptr);
    EXPECT_DOUBLE_EQ(main->confidence, 1.0);
    // In cepstrum mode there are no phases and no markers.
    model.settings.showCepstrum = 1;
    // Moving the position makes the model compute a new frame, this time as a cepstrum.
    model.settings.position = 0.4;
    model.Recompute();
    EXPECT_EQ(model.ComputeStability(&peaks), 0);
}

namespace {

// One spectrum of 256 bins with a single parabolic peak at `bin` and a flat phase.
struct Synthetic {
    std::vector<float> power = std::vector<float>(256, 1.0f);
    std::vector<float> phase = std::vector<float>(256, 0.0f);
    // The neighbours are equal, so an interpolated maximum falls exactly on the bin. The bin needs
    // a neighbour on each side, so it must lie between 1 and 254.
    Synthetic(int bin, float phi)
    {
        power[static_cast<std::size_t>(bin) - 1] = 1e6f;
        power[static_cast<std::size_t>(bin)] = 1e8f;
        power[static_cast<std::size_t>(bin) + 1] = 1e6f;
        std::fill(phase.begin(), phase.end(), phi);
    }
    // The view points into this object's vectors and is valid only while the object lives, which
    // is why the tests keep each spectrum in a named variable.
    StabilitySpectrum view() const { return {power.data(), phase.data(), 256}; }
};

// The phase a sinusoid at bin b (of 256 bins over 22050 Hz) gains over the stability offset.
float Advance(double b)
{
    // Bin b lies at 22050 x b / 256 Hz, so bin 40 is 3445.3 Hz. Frequency times 2 pi times the
    // offset in seconds is the phase gained, wrapped to -pi to pi.
    return static_cast<float>(
        std::remainder(22050.0 * b / 256.0 * 2 * M_PI * CPeakStability::kOffsetSeconds, 2 * M_PI));
}

} // namespace

TEST(PeakStability, DriftsCostConfidenceAndMissingNeighboursRemoveIt)
{
    // Steady: same bin, phase advancing as the frequency says.
    const Synthetic before(40, 0.3f), now(40, 0.3f + Advance(40)), after(40, 0.3f + 2 * Advance(40));
    // The three spectra are one offset apart, so the phase grows by one advance at each step and
    // neither frequency nor phase leaves anything to penalise.
    auto steady = CPeakStability::Compute(before.view(), now.view(), after.view(), 22050.0);
    ASSERT_EQ(steady.size(), 1u);
    EXPECT_NEAR(steady[0].confidence, 1.0, 1e-9);
    // 60 Hz apart within one bin (same level), phases advancing by the mean frequency: 0.5 off.
    const double le = 40.05, ll = le + 60.0 / (22050.0 / 256.0);
    const Synthetic earlier(40, 0.2f),
        later(40, 0.2f + static_cast<float>(std::remainder(
                             0.5 * 22050.0 * (le + ll) / 256.0 * 2 * M_PI * CPeakStability::kOffsetSeconds, 2 * M_PI)));
    // 60 Hz is 0.70 of a bin of 86.13 Hz, so the locations are 40.05 and 40.75. The phase moves
    // just as the mean frequency predicts, which leaves the frequency drift as the only cost.
    EXPECT_NEAR(CPeakStability::Penalty(earlier.view(), le, later.view(), ll, 22050.0), 0.5, 1e-4);
    // No peak within 5 bins after: no match, confidence 0.
    const Synthetic far(46, 0.0f);
    // The peak at 46 is 6 bins from the one at 40, just out of reach. One missing side is enough
    // to take all confidence, although the match before is perfect.
    auto lost = CPeakStability::Compute(before.view(), now.view(), far.view(), 22050.0);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].matchAfter, -1);
    EXPECT_EQ(lost[0].confidence, 0.0);
    // Exactly 5 bins away still matches; the 0 expected below is the index of the only peak in
    // that spectrum.
    const Synthetic near(45, 0.0f);
    EXPECT_EQ(CPeakStability::Compute(before.view(), now.view(), near.view(), 22050.0)[0].matchAfter, 0);
}

TEST(PhaseSlopes, BandsAndSlopesOfNarrowPeaks)
{
    // Bands are 1500 Hz wide and a boundary belongs to the band below it. Band 13 begins just
    // above 13 x 1500 = 19500 Hz and, being the last, also takes everything higher.
    EXPECT_EQ(CPhaseSlopes::BandOf(1500.0), 0);
    EXPECT_EQ(CPhaseSlopes::BandOf(1500.5), 1);
    EXPECT_EQ(CPhaseSlopes::BandOf(19500.5), 13);
    EXPECT_EQ(CPhaseSlopes::BandOf(30000.0), 13);
    // A peak of one bin between valleys at 19 and 21, phase falling 0.4 rad per bin.
    std::vector<float> power(64, 1.0f), phase(64);
    power[19] = 0.5f;
    power[20] = 100.0f;
    power[21] = 0.5f;
    for (int i = 0; i < 64; ++i)
        phase[static_cast<std::size_t>(i)] = static_cast<float>(std::remainder(-0.4 * i, 2 * M_PI));
    for (double halfRate : {22050.0, 11025.0}) {
        // Bin 20 in Hz, with the 64 points spanning 63 steps up to half the rate: 7000 Hz for
        // 22050 and 3500 Hz for 11025. Both must lead back to the same bin.
        const double f = 20.0 * halfRate / 63.0;
        // A fall of 0.4 rad per bin is expected as +0.2 at both rates, so the result depends on
        // bins and not on Hz. With the last argument false, a peak this narrow gives 0 instead.
        EXPECT_NEAR(CPhaseSlopes::Slope(power.data(), phase.data(), 64, f, halfRate, true), 0.2, 1e-6) << halfRate;
        EXPECT_EQ(CPhaseSlopes::Slope(power.data(), phase.data(), 64, f, halfRate, false), 0.0) << halfRate;
    }
    // Wider (valleys at 17 and 23): the trajectories take the slope too.
    power[19] = power[21] = 50.0f;
    // The valleys are now 6 bins apart instead of 2, while the phase is unchanged, so the same
    // slope of 0.2 is expected.
    power[17] = power[23] = 0.5f;
    EXPECT_NEAR(CPhaseSlopes::Slope(power.data(), phase.data(), 64, 20.0 * 22050.0 / 63.0, 22050.0, false), 0.2, 1e-6);
}

TEST(FftSpectrumModel, TrajectoriesSkipFramesWithoutPartials)
{
    auto sound = MakeSound(Voice(200.0, 1.0));
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    model.Recompute();
    // Frames every 5.8 ms; the region holding the position has partials, the one before has none.
    auto track = std::make_unique<CSmsTrack>();
    const double period = 256.0 / 44100.0;
    track->SetFramePeriod(period);
    for (int r = 0; r < 2; ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(period);
        // The position 0.5 s is 86.1 periods into the track, only about 2 periods after region 1
        // begins, so the frames looked at around it reach back into region 0.
        const int frames = r == 0 ? 84 : 60; // region 1 starts at 84 periods = 0.4876 s
        for (int k = 0; k < frames; ++k)
            region->AddFrame(testsupport::MakeSmsFrame(k * period, 200.0f, r == 0 ? 0 : 8));
        region->SetDuration(frames * period);
        track->AddRegion(std::move(region), -1);
    }
    SlopeTrajectories t;
    // The result counts the frames that gave slopes. It stays below 20 because the early ones,
    // from region 0, have no partials; slot 0 is one of those and slot 19 lies in region 1.
    const int drawn = model.ComputeSlopeTrajectories(*track, &t);
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 20);
    EXPECT_FALSE(t.present[0]);
    EXPECT_TRUE(t.present[19]);
}

TEST(FftSpectrumModel, PitchCandidatesStayBelowTheLimitOfTheStrongestPeak)
{
    struct Case {
        double f0;
        float limit;
    } cases[] = {{500.0, 3000.0f}, {1500.0, 5000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f0);
        auto sound = MakeSound(Voice(c.f0, 0.3, -1.0, 0.0));
        CFftSpectrumModel model;
        model.SetSound(sound.get());
        model.Recompute();
        // Preparing collects the peaks that the detector reports below, so it comes before the
        // errors are asked for.
        const int count = model.PreparePitchErrors(model.DefaultLowestPitch());
        ASSERT_GT(count, 0);
        float highest = 0.0f;
        for (int i = 0; i < model.Detector().GetPeakCount(); ++i)
            highest = std::max(highest, model.Detector().GetPeakFrequency(i));
        EXPECT_LT(highest, c.limit);
        // For 500 Hz the bound is 3000 - 500 - 10 = 2490, just under the fifth harmonic at 2500.
        // The 10 Hz allow for a peak measured slightly low.
        EXPECT_GT(highest, c.limit - c.f0 - 10.0f); // the harmonics up to the limit are taken
        // The error is lowest near the true fundamental, and is the sum of its parts.
        const PitchErrorValues right = model.PitchErrorAt(static_cast<float>(c.f0));
        // 0.73 is no simple ratio, so few multiples of the wrong pitch fall on real harmonics.
        // Half the fundamental would be a poor choice, as its multiples include every one of them.
        const PitchErrorValues wrong = model.PitchErrorAt(static_cast<float>(c.f0 * 0.73));
        EXPECT_LT(right.total, wrong.total);
        EXPECT_NEAR(right.total, right.measuredToPredicted + right.predictedToMeasured, 1e-4);
    }
}

TEST(FftSpectrumModel, NarrowLowPeaksAreNoCandidates)
{
    CSmsAnalysisParams params;
    CPitchDetector detector(&params);
    detector.SetPitchLimits(50.0f, 200.0f, 1500.0f);
    // The two peaks differ only in frequency, so the different counts show a rule that changes
    // somewhere between 900 and 1100 Hz.
    for (float f : {900.0f, 1100.0f}) {
        SmsFrameSlot slot;
        slot.peakCount = 1;
        slot.peaks[0] = SpectralPeak{f, -20.0f, 0.0f, 2, 40};
        EXPECT_EQ(detector.CollectPeaks(&slot), f > 1000.0f ? 1 : 0) << f;
    }
}

TEST(FftSpectrumModel, PhaseExportUnwrapsRemovesTheMeanAndSaturates)
{
    // A slowly rising phase: its truncated values times 10 minus their mean.
    const std::vector<float> slow{0.5f, 1.2f, 2.9f, 2.95f};
    const std::vector<short> s = CFftSpectrumModel::PhaseExportSamples(slow.data(), 4);
    // trunc: 0, 1, 2, 2; mean 1.25; trunc(v - mean): -1, 0, 0, 0 (towards zero).
    EXPECT_EQ(s, (std::vector<short>{-10, 0, 0, 0}));
    // A phase that turns by 1 rad per bin unwraps to 0 .. 8191 rad: far beyond 16 bits times 10.
    std::vector<float> turning(8192);
    // Wrapped to -pi to pi, as a spectrum's phase would be, so the export has to unwrap it to find
    // the steady rise.
    for (std::size_t i = 0; i < turning.size(); ++i)
        turning[i] = static_cast<float>(std::remainder(static_cast<double>(i), 2 * M_PI));
    // The mean of 0 to 8191 is 4095.5. The ends become -4095 and 4095, times 10 about 40950 either
    // way, past the 16-bit limits. Entry 4096 lies next to the mean, and one step of 10 is allowed
    // for rounding.
    const std::vector<short> t = CFftSpectrumModel::PhaseExportSamples(turning.data(), 8192);
    EXPECT_EQ(t.front(), -32768);
    EXPECT_EQ(t.back(), 32767);
    EXPECT_LE(std::abs(t[4096]), 10);
}

TEST(FftSpectrumModel, PhaseDataFileReadsBackInSoxAndLibsndfile)
{
    REQUIRE_PEER("sox");
    REQUIRE_PEER("sndfile-info");
    auto sound = MakeSound(Voice(220.0, 0.3));
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    model.Recompute();
    TempDir dir;
    const std::string path = dir.file("phase.wav");
    std::string message;
    ASSERT_EQ(model.SavePhaseData(path, &message), 0) << message;
    // The dat format is text on standard output: header lines that begin with a semicolon, then
    // one line per sample with its time and its value.
    const auto sox = testsupport::runPeer({"sox", path, "-t", "dat", "-"});
    ASSERT_EQ(sox.exitCode, 0);
    std::istringstream lines(sox.out);
    std::string line;
    std::vector<long> values;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        double t = 0.0, v = 0.0;
        std::istringstream(line) >> t >> v;
        // sox gives samples as fractions of full scale, so multiplying by 32768 and rounding
        // restores the 16-bit integers exactly.
        values.push_back(std::lround(v * 32768.0));
    }
    const std::vector<short> expected =
        CFftSpectrumModel::PhaseExportSamples(model.Spectrum().phase.data(), model.Spectrum().binCount);
    // One sample per counted bin; the extra Nyquist entry of the phase is not exported.
    ASSERT_EQ(values.size(), 2048u);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], expected[i]) << i;
    const auto info = testsupport::runPeer({"sndfile-info", path});
    EXPECT_NE(info.out.find("Frames      : 2048"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Sample Rate : 44100"), std::string::npos) << info.out;
    // No file with the tilde name may be left beside the finished one after a successful save.
    EXPECT_FALSE(std::filesystem::exists(dir.file("~phase.wav")));
}

TEST(FftSpectrumModel, PhaseExportRefusesTheCepstrumAndUnwritablePlaces)
{
    auto sound = MakeSound(Voice(220.0, 0.3));
    CFftSpectrumModel model;
    model.SetSound(sound.get());
    TempDir dir;
    std::string message;
    // Computed first, so that the refusal comes from the path and not from an empty spectrum.
    model.Recompute();
    const std::string missing = dir.file("no/such/folder/phase.wav");
    EXPECT_EQ(model.SavePhaseData(missing, &message), 1);
    EXPECT_NE(message.find("Cannot write"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(missing));
    model.settings.showCepstrum = 1;
    model.settings.position = 0.3;
    model.Recompute();
    EXPECT_EQ(model.SavePhaseData(dir.file("c.wav"), &message), 1);
    EXPECT_NE(message.find("cepstrum"), std::string::npos);
    // The folder must be wholly empty: neither refused save may leave its target or any partial
    // file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
