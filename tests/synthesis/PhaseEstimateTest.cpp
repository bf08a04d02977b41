/*
 * Checks the phase alignment estimate, the formant peak boost and the harmonic level correction of
 * CSmsSynthesizer against values worked out by hand. The estimator tests build a frame whose
 * harmonics line up at a known point of the trial grid, run it through a Rig and compare the
 * returned phase with that point. The result also depends on state inside the synthesiser:
 * PushPitchAndLevel fills its pitch history and CountHop its frame count, so the tests of
 * smoothing and locking call them around the estimates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "SynthesisFixtures.h"
#include "core/Phase.h"
#include "core/VectorLimit.h"
#include "synthesis/SmsSynthesizer.h"

namespace {

// The trial phase j of the estimator's grid.
double Trial(int j)
{
    // Steps of about 0.0785 rad from -pi: Trial(50) is 3.927 - 3.142 = 0.785, or pi / 4, and
    // Trial(20) is -pi / 2.
    return j * kTwoPi / 80.0 - kPi;
}

// A frame of count harmonics of f0 whose phases line up when the fundamental's phase is `aligned`
// (sinusoid 0's phase 0): phase k = -k aligned. Sinusoids from `other` on line up at otherAligned;
// those below `first` have no frequency.
std::unique_ptr<CSmsFrame> AlignedFrame(float f0, int count, double aligned, int first = 0, int other = 1000,
                                        double otherAligned = 0.0, float fundamentalDb = -20.0f)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->AllocateSines(count, CSmsFrame::kSineBits, 1);
    for (int k = 0; k < count; ++k) {
        // A frequency of 0 marks a sinusoid as absent, while the later ones keep their index and
        // harmonic number.
        frame->GetFrequencies()[k] = k < first ? 0.0f : (k + 1) * f0;
        frame->GetMagnitudes()[k] = k == 0 ? fundamentalDb : -20.0f;
        const double a = k >= other ? otherAligned : aligned;
        // When the fundamental gains a, sinusoid k gains (k + 1) a, which leaves a for each of
        // them. For k = 2 and a = pi / 4: -pi / 2 + 3 pi / 4 = pi / 4.
        frame->GetPhases()[k] = static_cast<float>(WrapPhasePositive(-k * a));
    }
    return frame;
}

// A synthesiser without outputs, with the set it borrows.
struct Rig {
    explicit Rig(float windowSize = 2.0f) : params(synthtest::MakeParams(44100, 256, 0))
    {
        params->SetParameter(SynthesisParam::WindowSize, windowSize, 0.0);
        synth = std::make_unique<CSmsSynthesizer>(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    CSmsSynthesizer* operator->() { return synth.get(); }

    // Declared before synth, which borrows it by raw pointer: members are destroyed in reverse
    // order, so the synthesiser goes first.
    std::unique_ptr<CSynthesisParams> params;
    std::unique_ptr<CSmsSynthesizer> synth;
};

// A synthesiser whose pitch history is voiced and which has made `frames` frames.
std::unique_ptr<Rig> VoicedRig(int frames)
{
    auto rig = std::make_unique<Rig>();
    // These entries make the history count as voiced. A bare Rig has none, and there an estimate
    // jumps to its target in one call.
    for (int i = 0; i < 25; ++i)
        (*rig)->PushPitchAndLevel(200.0f, -20.0f);
    for (int i = 0; i < frames; ++i)
        (*rig)->CountHop();
    return rig;
}

} // namespace

TEST(PhaseAlignmentEstimate, FindsThePhaseAtWhichTheHarmonicsLineUp)
{
    Rig synth;
    const double aligned = Trial(50);
    auto frame = AlignedFrame(200.0f, 12, aligned);
    EXPECT_NEAR(synth->EstimatePhaseAlignment(0.0f, 200.0f, frame.get()), aligned, 1e-6);
    EXPECT_NEAR(synth->GetPhaseEstimates().back(), aligned, 1e-6);
}

TEST(PhaseAlignmentEstimate, ComparesEightHarmonicsAt400HzAndFiftyAt30Hz)
{
    struct Case {
        float f0;
        int count, first, other;
    };
    // Harmonics below `first` are absent and those from `other` on line up elsewhere: only a count of
    // exactly 8 (or 50) finds a reference and ignores the rest.
    for (const Case& c : {Case{400.0f, 12, 5, 8}, Case{30.0f, 60, 8, 50}}) {
        Rig synth;
        // At 400 Hz only sinusoids 5 to 7 carry the wanted alignment, while 8 to 11 point at -pi /
        // 2, so one harmonic too many lets the wrong group in. At 30 Hz the same border lies
        // between 49 and 50.
        auto frame = AlignedFrame(c.f0, c.count, Trial(50), c.first, c.other, Trial(20));
        EXPECT_NEAR(synth->EstimatePhaseAlignment(-1.0f, c.f0, frame.get()), Trial(50), 1e-6) << c.f0;
    }
}

TEST(PhaseAlignmentEstimate, KeepsThePreviousPhaseWithoutPeaksOrUnderADominantFundamental)
{
    Rig synth;
    // All ten frequencies are 0, which leaves nothing to score.
    auto empty = AlignedFrame(200.0f, 10, Trial(50), /*first=*/10);
    EXPECT_EQ(synth->EstimatePhaseAlignment(0.3f, 200.0f, empty.get()), 0.3f);
    auto dominant = AlignedFrame(200.0f, 10, Trial(50), 0, 1000, 0.0, /*fundamentalDb=*/5.0f);
    EXPECT_EQ(synth->EstimatePhaseAlignment(0.3f, 200.0f, dominant.get()), 0.3f);
    // 15 dB above the other harmonics is not yet dominant, while the 25 dB of the case before is;
    // the limit lies between the two.
    auto close = AlignedFrame(200.0f, 10, Trial(50), 0, 1000, 0.0, /*fundamentalDb=*/-5.0f);
    EXPECT_NEAR(synth->EstimatePhaseAlignment(0.3f, 200.0f, close.get()), Trial(50), 1e-6);
}

TEST(PhaseAlignmentEstimate, SmoothsAVoicedRunByHalfTheStepUpToATenth)
{
    auto rig = VoicedRig(3);
    Rig& synth = *rig;
    auto frame = AlignedFrame(200.0f, 12, Trial(50));
    // Half of 0.2 is 0.1, just at the limit, so this case checks the halving and the next one the
    // cap.
    const float previous = static_cast<float>(Trial(50) - 0.2);
    EXPECT_NEAR(synth->EstimatePhaseAlignment(previous, 200.0f, frame.get()), previous + 0.1f, 1e-5);
    const float far = static_cast<float>(Trial(50) - 0.6); // hold 0.57: a step of 0.26, limited to 0.1
    EXPECT_NEAR(synth->EstimatePhaseAlignment(far, 200.0f, frame.get()), far + 0.1f, 1e-5);
    EXPECT_FALSE(synth->IsPhaseEstimateLocked());
}

TEST(PhaseAlignmentEstimate, LocksAfterTenSteadyEstimatesAndThenMovesSlowly)
{
    Rig synth;
    auto frame = AlignedFrame(200.0f, 12, Trial(50));
    float previous = static_cast<float>(Trial(50));
    for (int n = 0; n < 12; ++n) {
        // n ends at 11, so the comparison is false on each pass: the lock must stay off until the
        // twelfth estimate and be on after the loop.
        EXPECT_EQ(synth->IsPhaseEstimateLocked(), n > 11) << n;
        // One pass stands for one synthesised frame: the pitch enters the history before the
        // estimate, and the hop is counted after it.
        synth->PushPitchAndLevel(200.0f, -20.0f);
        previous = synth->EstimatePhaseAlignment(previous, 200.0f, frame.get());
        synth->CountHop();
    }
    EXPECT_TRUE(synth->IsPhaseEstimateLocked());
    EXPECT_NEAR(previous, Trial(50), 1e-6);
    // Trial(63) lies 13 steps, about 1.02 rad, beyond the old alignment. The locked voiced run
    // moves only 0.025 towards it, where an unlocked one may move 0.1.
    auto moved = AlignedFrame(200.0f, 12, Trial(63));
    synth->PushPitchAndLevel(200.0f, -20.0f);
    EXPECT_NEAR(synth->EstimatePhaseAlignment(previous, 200.0f, moved.get()), previous + 0.025f, 1e-6);
    // The lock holds for the rest of the synthesiser's life, also through an unvoiced stretch: 4 %.
    for (int i = 0; i < 25; ++i)
        synth->PushPitchAndLevel(0.0f, -20.0f);
    const double d = Trial(63) - previous;
    // previous has not taken over the last result, so d is still about 1.02 and the step about
    // 0.041.
    EXPECT_NEAR(synth->EstimatePhaseAlignment(previous, 200.0f, moved.get()), previous + 0.04 * d, 1e-5);
    EXPECT_TRUE(synth->IsPhaseEstimateLocked());
}

TEST(PhaseAlignmentEstimate, FullVariantFindsTheSameAlignment)
{
    Rig synth;
    auto frame = AlignedFrame(200.0f, 20, Trial(50));
    EXPECT_NEAR(synth->EstimatePhaseAlignmentFull(0.0f, 200.0f, frame.get()), Trial(50), 1e-6);
}

// Every vector form of the trial scoring gives the same estimates, frame after frame: harmonics with
// random phases (some far from the trial grid's turn), silent ones, and pitches that move.
TEST(PhaseAlignmentEstimate, EveryVectorFormGivesTheSameEstimates)
{
    auto run = [](int form) {
        // Returns the form in force, the request cut to the widest the machine has, so a wider
        // request may repeat a narrower form.
        EXPECT_EQ(CSmsSynthesizer::LimitPhaseEstimateVectors(form), std::min(form, VectorLimit::Widest()));
        Rig synth;
        // The fixed seed gives each run the same pitches, gaps and phases, so only the form can
        // make the results differ.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<float> estimates;
        float previous = 0.0f;
        for (int n = 0; n < 60; ++n) {
            const float f0 = 80.0f + 300.0f * unit(random);
            auto frame = AlignedFrame(f0, 40, Trial(n % 80));
            for (int k = 0; k < 40; ++k) {
                // Below 0.1 the harmonic falls silent, from there to 0.4 a second draw gives it a
                // random phase, and otherwise it keeps its aligned phase.
                const float u = unit(random);
                if (u < 0.1f)
                    frame->GetFrequencies()[k] = 0.0f;
                else if (u < 0.4f)
                    frame->GetPhases()[k] = static_cast<float>(kTwoPi) * unit(random);
            }
            synth->PushPitchAndLevel(f0, -20.0f);
            previous = synth->EstimatePhaseAlignment(previous, f0, frame.get());
            estimates.push_back(previous);
            synth->CountHop();
        }
        // The limit is static and outlives this Rig, so it is raised again before another test
        // uses the estimator.
        CSmsSynthesizer::LimitPhaseEstimateVectors(VectorLimit::k512BitVectors);
        return estimates;
    };
    const std::vector<float> plain = run(VectorLimit::kNoVectors);
    for (const int form : {VectorLimit::kWideVectors, VectorLimit::k512BitVectors})
        EXPECT_EQ(run(form), plain) << form;
}

TEST(FormantPeaks, RaiseAPointAboveItsNeighbourhood)
{
    CEnvelope shape;
    shape.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f, 200.0f,
                    0.0f, 1, 0, 0);
    const int points = 89; // every 250 Hz up to 22000 Hz, then 22050 Hz
    // The mean is that of five points, the peak and two on each side: 12.5 / 5 = 2.5.
    for (int i = 0; i < points - 1; ++i)
        shape.AddPoint(i * 250.0 / 22050.0, i == 4 ? 12.5f : 0.0f); // 1000 Hz: 10 dB above its mean
    shape.AddPoint(1.0, 0.0f);
    CEnvelope unchanged;
    shape.CopyTo(&unchanged);
    CSmsSynthesizer::EnhanceFormantPeaks(1.0f, &shape);
    EXPECT_EQ(shape.GetValueAt(4), 12.5f);
    CSmsSynthesizer::EnhanceFormantPeaks(0.5f, &shape);
    // An excess of 10 dB gives 3.65 dB at full strength, and the argument 0.5 halves it to 1.83
    // dB. The earlier call with 1 added nothing, so the shape could be used again.
    EXPECT_NEAR(shape.GetValueAt(4) - 12.5f, 20.0 * (1.0 - std::exp(-10.0 / 22.0)) * 0.5 * 0.5, 1e-4);
    // Points 2, 3, 5 and 6 have the peak in their neighbourhood but lie below its mean, so they
    // stay exactly as they were.
    for (int i = 0; i < points; ++i) {
        if (i != 4) {
            EXPECT_EQ(shape.GetValueAt(i), unchanged.GetValueAt(i)) << i;
        }
    }
}

TEST(FormantPeaks, FadeOutTowards5000HzWithoutAStep)
{
    auto boostAt = [](double hz) {
        CEnvelope shape;
        shape.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -200.0f,
                        200.0f, 0.0f, 1, 0, 0);
        // The points stand 100 Hz apart here, yet `full` uses the same excess of 10 dB: the
        // neighbourhood counts points, not hertz.
        for (int i = -3; i <= 3; ++i)
            shape.AddPoint((hz + i * 100.0) / 22050.0, i == 0 ? 12.5f : 0.0f);
        CSmsSynthesizer::EnhanceFormantPeaks(0.0f, &shape);
        return shape.GetValueAt(4) - 12.5f; // point 0 is x = 0
    };
    const double full = 20.0 * (1.0 - std::exp(-10.0 / 22.0)) * 0.5;
    EXPECT_NEAR(boostAt(2000.0), full, 1e-4);
    EXPECT_NEAR(boostAt(2500.0), full, 1e-4);
    // Half way down the fade: (5000 - 3750) / 2500 = 0.5.
    EXPECT_NEAR(boostAt(3750.0), full * 0.5, 1e-4);
    EXPECT_NEAR(boostAt(6000.0), 0.0, 1e-6);
    EXPECT_NEAR(boostAt(400.0), 0.0, 1e-6);
}

TEST(HarmonicLevelCompensation, FollowsTheWindowCurves)
{
    struct Case {
        float windowSize;
        float hz;
        float correction; // added to the level
    };
    // A correction is the curve's value plus a constant, 5.2 dB for size 16 and 4.4 dB for size 8;
    // size 2 changes nothing. Size 16 at 1500 Hz gives -5.595 + 5.2 = -0.395 dB, so -30 becomes
    // -30.395.
    const Case cases[] = {
        {16.0f, 1500.0f, -5.595f + 5.2f}, {16.0f, 2000.0f, -5.6f + 5.2f}, {16.0f, 120.0f, -4.548f + 5.2f},
        {16.0f, 40.0f, -4.3f + 5.2f},     {8.0f, 120.0f, -5.0f + 4.4f},   {8.0f, 250.0f, -5.28f + 4.4f},
        {8.0f, 175.0f, -5.15f + 4.4f},    {8.0f, 60.0f, -4.72f + 4.4f},   {2.0f, 120.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Rig synth(c.windowSize);
        CSmsFrame frame;
        frame.AllocateSines(2, CSmsFrame::kSineBits, 1);
        frame.GetFrequencies()[1] = c.hz;
        float level = -30.0f;
        synth->CompensateHarmonicLevel(1, &frame, &level);
        EXPECT_NEAR(level, -30.0f + c.correction, 1e-4) << c.windowSize << " " << c.hz;
    }
}
