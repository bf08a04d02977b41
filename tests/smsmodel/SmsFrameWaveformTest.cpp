// Waveform levels of frames (EpR period, sinusoid period, measured from a sound) and phase measures.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "FrameBuilders.h"
#include "core/Units.h"
#include "platform/MessageSink.h"
#include "smsmodel/Sound.h"
#include "core/Phase.h"

namespace {

using testframes::SetExcitation;
using testframes::SetPitch;
using testframes::SetResonances;
using testframes::SetSines;


// 20 log10((max - min) / 32768) of a period given sample by sample.
double PeakToPeakDb(std::initializer_list<double> period)
{
    const auto [lo, hi] = std::minmax_element(period.begin(), period.end());
    return 20.0 * std::log10((*hi - *lo) / 32768.0);
}

double Lin(double db)
{
    return 32768.0 * std::pow(10.0, db / 20.0);
}

struct Partial {
    double db, frequency, phase;
};

// The peak-to-peak level of one period of n samples at 22050 Hz of the partials.
double PeriodDb(const std::vector<Partial>& partials, int n)
{
    double hi = -1e9, lo = 1e9;
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (const Partial& p : partials)
            sum += Lin(p.db) * std::cos(2.0 * kPi * p.frequency * k / 22050.0 + p.phase);
        hi = std::max(hi, sum);
        lo = std::min(lo, sum);
    }
    return 20.0 * std::log10((hi - lo) / 32768.0);
}

// An in-memory sound of n zero samples at 44100 Hz with some samples set.
std::unique_ptr<CSound> SpikeSound(int n, std::initializer_list<std::pair<int, short>> spikes)
{
    std::vector<short> samples(static_cast<std::size_t>(n), 0);
    for (const auto& [at, value] : spikes)
        samples[at] = value;
    auto sound = std::make_unique<CSound>(nullptr);
    sound->AppendSamples(samples.data(), n);
    return sound;
}

} // namespace

TEST(SmsFrameWaveform, NoPitchLeavesTheLevelAtZero)
{
    CSmsFrame frame;
    SetPitch(frame, 0.0f);
    SetResonances(frame, 0, {{500, -10, 100}});
    SetSines(frame, {100, 200}, {-10, -10});
    auto sound = SpikeSound(1000, {{10, 1000}});
    float level = 5.0f;
    frame.GetEpRWaveformLevel(&level, 0);
    EXPECT_EQ(level, 0.0f);
    level = 5.0f;
    frame.GetSinesWaveformLevel(&level);
    EXPECT_EQ(level, 0.0f);
    level = 5.0f;
    frame.MeasureWaveformLevel(0.0, sound.get(), &level);
    EXPECT_EQ(level, 0.0f);
    for (int options : {0, 1, 2, 4}) {
        level = 5.0f;
        frame.GetModelWaveformLevel(&level, options);
        EXPECT_EQ(level, 0.0f) << options;
    }
    level = 5.0f;
    frame.GetEpRWaveformLevelWithResidual(&level, 0);
    EXPECT_EQ(level, 0.0f);
}

TEST(SmsFrameWaveform, ARowWithoutResonancesHasNoEpRLevel)
{
    CSmsFrame frame;
    SetPitch(frame, 200.0f);
    SetExcitation(frame, 0, -10.0f, 5.0f, -0.001f); // a curve, but no excitation resonance
    float level = 5.0f;
    EXPECT_EQ(frame.GetEpRWaveformLevel(&level, 0), 0);
    EXPECT_EQ(level, 0.0f);
    SetResonances(frame, 1, {{700, -10, 100}});
    frame.GetEpRWaveformLevel(&level, 1);
    EXPECT_NE(level, 0.0f);
}

// At 7350 Hz one harmonic (11025 / 7350 = 1.5) over three samples; above a lone resonance at 1000 Hz
// its phase is 1.2 pi - 0.8 pi.
TEST(SmsFrameWaveform, OneHarmonicAboveOneResonance)
{
    CSmsFrame frame;
    SetPitch(frame, 7350.0f);
    SetResonances(frame, 0, {{1000, -6, 200}});
    const double a = Lin(frame.GetEpRRow(0).resonances[0]->GetResponseDb(7350.0f));
    const double phase = 0.4 * kPi;
    float level = 0.0f;
    frame.GetEpRWaveformLevel(&level, 0);
    EXPECT_NEAR(
        level,
        PeakToPeakDb({a * std::cos(phase), a * std::cos(2 * kPi / 3 + phase), a * std::cos(4 * kPi / 3 + phase)}),
        1e-3);
}

// At 5512.5 Hz two harmonics over four samples, both between the resonances at 2000 and 12000 Hz, phase
// 1.2 pi - 2 (0.8 pi). The second is left out when both resonances are more than 25 dB below the loudest.
TEST(SmsFrameWaveform, HarmonicsBetweenTwoWeakResonancesAreLeftOut)
{
    for (double weak : {-40.0, -20.0}) {
        SCOPED_TRACE(weak);
        CSmsFrame frame;
        SetPitch(frame, 5512.5f);
        SetResonances(frame, 0, {{500, 0, 100}, {2000, weak, 300}, {12000, weak, 300}});
        const SmsEpRRow& row = frame.GetEpRRow(0);
        auto response = [&](float f) {
            return Lin(std::max(row.resonances[1]->GetResponseDb(f), row.resonances[2]->GetResponseDb(f)));
        };
        const double a1 = response(5512.5f);
        const double a2 = weak < -25.0 ? 0.0 : response(11025.0f);
        const double p = 1.6 * kPi;
        float level = 0.0f;
        frame.GetEpRWaveformLevel(&level, 0);
        EXPECT_NEAR(
            level,
            PeakToPeakDb({a1 * std::cos(p) + a2 * std::cos(p), a1 * std::cos(kPi / 2 + p) + a2 * std::cos(kPi + p),
                          a1 * std::cos(kPi + p) + a2 * std::cos(2 * kPi + p),
                          a1 * std::cos(3 * kPi / 2 + p) + a2 * std::cos(3 * kPi + p)}),
            1e-3);
    }
}

// At 100 Hz: 110 harmonics over 220 samples; the period is a linear sum, so 6 dB more on every
// resonance gives 6 dB more level.
TEST(SmsFrameWaveform, EpRLevelFollowsTheResonanceAmplitudes)
{
    float levels[2];
    for (int k = 0; k < 2; ++k) {
        CSmsFrame frame;
        SetPitch(frame, 100.0f);
        const double up = 6.0 * k;
        SetResonances(frame, 0,
                      {{600, -8 + up, 120},
                       {1100, -14 + up, 150},
                       {2600, -20 + up, 200},
                       {3400, -45 + up, 250},
                       {5000, -48 + up, 300},
                       {9000, -30 + up, 400}});
        frame.GetEpRWaveformLevel(&levels[k], 0);
    }
    EXPECT_GT(levels[0], -60.0f);
    EXPECT_NEAR(levels[1] - levels[0], 6.0f, 1e-3);
}

TEST(SmsFrameWaveform, SinesLevelTakesTheFirstHarmonicsWithTheirPhases)
{
    // At 5512.5 Hz two sinusoids (11025 / pitch) over four samples; the third is left out.
    struct Case {
        float secondFrequency;
        float firstPhase;
    };
    const Case cases[] = {
        {11025.0f, 0.0f},                    // 16384 cos(pi n / 2) + 8192 cos(pi n): 24576, -8192, -8192, -8192
        {11025.0f, static_cast<float>(kPi)}, // -16384 cos(pi n / 2) + 8192 cos(pi n): -8192, -8192, 24576, -8192
        {0.0f, 0.0f},                        // an empty slot adds nothing: 16384, 0, -16384, 0
    };
    for (const Case& c : cases) {
        CSmsFrame frame;
        SetPitch(frame, 5512.5f);
        frame.AllocateSines(3, CSmsFrame::kSineBits, 1);
        const float frequencies[] = {5512.5f, c.secondFrequency, 700.0f};
        const float magnitudes[] = {AmplitudeToDb(16384), AmplitudeToDb(8192), 0.0f};
        const float phases[] = {c.firstPhase, 0.0f, 0.0f};
        std::copy(frequencies, frequencies + 3, frame.GetFrequencies());
        std::copy(magnitudes, magnitudes + 3, frame.GetMagnitudes());
        std::copy(phases, phases + 3, frame.GetPhases());
        float level = 1.0f;
        frame.GetSinesWaveformLevel(&level);
        EXPECT_NEAR(level, 0.0f, 1e-4) << c.secondFrequency << " " << c.firstPhase;
    }
}

// At 100 Hz the window is [t - 0.006 s, t + 0.006 s) at 44100 Hz: samples 1058 .. 1587 for t = 0.03.
TEST(SmsFrameWaveform, MeasuredLevelReadsOneWindowAroundTheFrame)
{
    CSmsFrame frame;
    SetPitch(frame, 100.0f);
    frame.SetTime(0.02);
    auto sound = SpikeSound(20000, {{1057, -30000}, {1058, 1000}, {1586, -1000}, {1587, 30000}});
    float level = 0.0f;
    frame.MeasureWaveformLevel(0.01, sound.get(), &level);
    EXPECT_NEAR(level, 20 * std::log10(2000.0 / 32768), 1e-4);
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());

    // A flat window has no level.
    auto silence = SpikeSound(20000, {});
    frame.MeasureWaveformLevel(0.01, silence.get(), &level);
    EXPECT_EQ(level, -FLT_MAX);
}

TEST(SmsFrameWaveform, MeasuredWindowMovesInsideTheSound)
{
    CSmsFrame frame;
    SetPitch(frame, 100.0f); // 1.2 periods = 529.2 samples
    float level = 0.0f;
    // Before the start: samples 0 .. 528.
    frame.SetTime(0.001);
    auto early = SpikeSound(10000, {{0, 500}, {528, -500}, {529, 30000}});
    frame.MeasureWaveformLevel(0.0, early.get(), &level);
    EXPECT_NEAR(level, 20 * std::log10(1000.0 / 32768), 1e-4);
    // Past the end: samples trunc(9999 - 529.2) = 9469 .. 9998.
    frame.SetTime(0.225);
    auto late = SpikeSound(10000, {{9468, 30000}, {9469, 700}, {9998, -700}, {9999, -30000}});
    frame.MeasureWaveformLevel(0.0, late.get(), &level);
    EXPECT_NEAR(level, 20 * std::log10(1400.0 / 32768), 1e-4);
}

TEST(SmsFrameWaveform, PitchBelow40HzIsMeasuredAt40Hz)
{
    CSmsFrame frame;
    SetPitch(frame, 30.0f);
    frame.SetTime(0.1); // 0.1 +- 0.015 s: samples 3748 .. 5070
    auto sound = SpikeSound(20000, {{3747, 30000}, {3748, 100}, {5070, -100}, {5071, -30000}});
    float level = 0.0f;
    frame.MeasureWaveformLevel(0.0, sound.get(), &level);
    EXPECT_NEAR(level, 20 * std::log10(200.0 / 32768), 1e-4);
    EXPECT_EQ(platform::defaultMessageSink().texts(), std::vector<std::string>{"Pitch lower than 40Hz!"});
}

TEST(SmsFrameWaveform, SecondHarmonicPhaseIsAFractionOfACycle)
{
    struct Case {
        float p0, p1;
        double expected;
    };
    const Case cases[] = {
        {6.0f, 0.5f, (0.5 - 6.0 + 2 * kPi) / (2 * kPi)}, // 0.12465
        {0.5f, 6.0f, (6.0 - 0.5 - 2 * kPi + 2 * kPi) / (2 * kPi)},
        {-1.0f, 1.0f, (1.0 - (2 * kPi - 1.0) + 2 * kPi) / (2 * kPi)},
        {1.0f, 2.0f, 1.0 / (2 * kPi)},
    };
    for (const Case& c : cases) {
        CSmsFrame frame;
        SetPitch(frame, 220.0f);
        frame.AllocateSines(2, CSmsFrame::kSineBits, 1);
        frame.GetPhases()[0] = c.p0;
        frame.GetPhases()[1] = c.p1;
        EXPECT_NEAR(frame.GetSecondHarmonicPhase(), c.expected, 1e-6) << c.p0 << " " << c.p1;
    }
    EXPECT_NEAR(cases[0].expected, 0.12465, 1e-5);

    CSmsFrame none;
    SetPitch(none, 220.0f);
    none.AllocateSines(2, CSmsFrame::SineFrequencies, 1); // no phases
    EXPECT_EQ(none.GetSecondHarmonicPhase(), 0.0);
    none.AllocateSines(1, CSmsFrame::kSineBits, 1);
    none.GetPhases()[0] = 1.0f;
    EXPECT_EQ(none.GetSecondHarmonicPhase(), 0.0);
}

TEST(SmsFrameWaveform, ResidualPhaseInterpolatesAcrossTheWrap)
{
    CSmsFrame frame;
    EXPECT_EQ(frame.GetResidualPhaseAt(1.0), 0.0);
    frame.AllocateResidual(4, CSmsFrame::kResidualBits, 1);
    float* phases = frame.GetResidualPhases();
    phases[0] = 1.0f;
    phases[1] = 2.0f;
    phases[2] = 6.2f;
    phases[3] = 0.1f;
    EXPECT_NEAR(frame.GetResidualPhaseAt(2.5), 0.00841, 1e-5); // 6.2 + 0.5 (0.1 + 2 pi - 6.2), wrapped
    EXPECT_NEAR(frame.GetResidualPhaseAt(0.25), 1.25, 1e-6);
    EXPECT_NEAR(frame.GetResidualPhaseAt(3.0), 0.1, 1e-6);
    EXPECT_NEAR(frame.GetResidualPhaseAt(1e9), 0.1, 1e-6); // past the end: the last bin
    frame.Clear(CSmsFrame::ResidualPhases, 0);
    EXPECT_EQ(frame.GetResidualPhaseAt(2.5), 0.0);
}

// At 3000 Hz at most three sinusoids (11025 / 3000) over seven samples, up to 8000 Hz: the third, at
// 8500 Hz, and the fourth are left out; with option 4 (or 2) so is a level 25 dB below an earlier one.
TEST(SmsFrameWaveform, ModelLevelTakesTheSinusoidsUpTo8000Hz)
{
    CSmsFrame frame;
    SetPitch(frame, 3000.0f);
    SetSines(frame, {3000, 6000, 8500, 7000}, {-6, -12, -3, -3}, {0.3f, 1.0f, 2.0f, 0.0f});
    float level = 0.0f;
    frame.GetModelWaveformLevel(&level, 4);
    EXPECT_NEAR(level, PeriodDb({{-6, 3000, 0.3}, {-12, 6000, 1.0}}, 7), 1e-3);
    frame.GetMagnitudes()[1] = -40; // more than 25 dB below -6
    frame.GetModelWaveformLevel(&level, 4);
    EXPECT_NEAR(level, PeriodDb({{-6, 3000, 0.3}}, 7), 1e-3);
    frame.GetModelWaveformLevel(&level, 0); // no rule without bit 1 or 2
    EXPECT_NEAR(level, PeriodDb({{-6, 3000, 0.3}, {-40, 6000, 1.0}}, 7), 1e-3);
}

// Option 2 reads the dB line through the peaks (a peakless slot at 2000 Hz gets -20 dB); option 4
// leaves the peakless slot out. Both leave out -50 dB, more than 25 dB below -10.
TEST(SmsFrameWaveform, ModelLevelFromThePeakLineOrTheMagnitudes)
{
    CSmsFrame frame;
    SetPitch(frame, 1000.0f);
    SetSines(frame, {1000, 2000, 3000, 4000}, {-10, CSmsFrame::kNoPeak, -30, -50}, {0.1f, 0.2f, 0.3f, 0.4f});
    float level = 0.0f;
    frame.GetModelWaveformLevel(&level, 2);
    EXPECT_NEAR(level, PeriodDb({{-10, 1000, 0.1}, {-20, 2000, 0.2}, {-30, 3000, 0.3}}, 22), 1e-3);
    frame.GetModelWaveformLevel(&level, 4);
    EXPECT_NEAR(level, PeriodDb({{-10, 1000, 0.1}, {-30, 3000, 0.3}}, 22), 1e-3);
}

// Option 1: the levels of row 0's EpR model with the frame's own phases (at 7350 Hz one sinusoid over
// three samples, above a lone resonance at 1000 Hz); no level without a model.
TEST(SmsFrameWaveform, ModelLevelFromTheEpRModel)
{
    CSmsFrame frame;
    SetPitch(frame, 7350.0f);
    SetSines(frame, {7350}, {-80}, {0.3f});
    float level = 5.0f;
    frame.GetModelWaveformLevel(&level, 1);
    EXPECT_EQ(level, 0.0f);
    SetResonances(frame, 0, {{1000, -6, 200}});
    const double db = frame.GetEpRRow(0).resonances[0]->GetResponseDb(7350.0f);
    frame.GetModelWaveformLevel(&level, 1 | 4); // bit 0 comes first
    EXPECT_NEAR(level, PeriodDb({{db, 7350, 0.3}}, 3), 1e-3);
}

// The EpR levels at the frame's sinusoids (frequencies relative to the pitch, below 22050 Hz), each
// with the residual phase at its frequency rescaled by the pitch over the reference pitch (cents in
// the waveform-gain field): 7350 Hz x 7350 / 3675 = 14700 Hz, bin 14700 x 4 / 22050 = 2.667 of five.
TEST(SmsFrameWaveform, EpRLevelWithResidualPhases)
{
    CSmsFrame frame;
    SetPitch(frame, 7350.0f);
    SetSines(frame, {1.0f, 4.0f}, {-3, -3}, {0.0f, 0.0f}); // the second at 29400 Hz is left out
    frame.AllocateResidual(5, CSmsFrame::ResidualPhases, 1);
    const float phases[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    std::copy(phases, phases + 5, frame.GetResidualPhases());
    float level = 5.0f;
    frame.GetEpRWaveformLevelWithResidual(&level, 0);
    EXPECT_EQ(level, 0.0f); // no model
    SetResonances(frame, 0, {{1000, -6, 200}});
    const double db = frame.GetEpRRow(0).resonances[0]->GetResponseDb(7350.0f);
    frame.GetEpRWaveformLevelWithResidual(&level, 0);
    EXPECT_NEAR(level, PeriodDb({{db, 7350, 2.0 / 3.0}}, 3), 1e-3); // no reference: bin 1.333
    frame.AllocateWaveformGainScalar(CSmsFrame::WaveformGain, 0);
    frame.SetWaveformGain(1200.0f * std::log2(3675.0f / 440.0f));
    frame.GetEpRWaveformLevelWithResidual(&level, 0);
    EXPECT_NEAR(level, PeriodDb({{db, 7350, 4.0 / 3.0}}, 3), 1e-3);
}
