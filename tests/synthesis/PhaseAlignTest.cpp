// Phase alignment on the grid of period starts, the frame batch and the spectral-band move.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/Phase.h"
#include "synthesis/SmsSynthesizer.h"
#include "SynthesisFixtures.h"

using namespace SynthesisParam;
using synthtest::MakeParams;

namespace {

// A voiced frame at time t: harmonics of f0, each with phase `phase` (or no phases).
std::unique_ptr<CSmsFrame> HarmonicFrame(double t, float f0, int count, bool withPhases, float phase = 0.0f)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(t);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::SineFrequencies | CSmsFrame::SineMagnitudes | CSmsFrame::Pitch |
                   (withPhases ? CSmsFrame::SinePhases : 0u);
    request.sineCount = count;
    frame->Allocate(request);
    frame->SetStoredPitch(f0);
    for (int i = 0; i < count; ++i) {
        frame->GetFrequencies()[i] = f0 * (i + 1);
        frame->GetMagnitudes()[i] = -20.0f;
        if (withPhases)
            frame->GetPhases()[i] = phase;
    }
    return frame;
}

double Wrapped(double x)
{
    return WrapPhasePositive(x);
}

} // namespace

// A period of 5 ms against a hop of 5.8 ms: 5.8 ms after the grid point is one period and 0.8 ms,
// 9 ms after it two periods less 1 ms (its remainder of 4 ms is above 5 - 2.9 ms).
TEST(PhaseGrid, PeriodAgainstHop)
{
    struct Case {
        double t;
        double r;
        double start; // after the step
    } cases[] = {{0.0058, 0.0008, 0.005}, {0.009, -0.001, 0.010}, {0.002, 0.002, 0.0}, {0.0051, 0.0001, 0.005}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        double start = 0.0, next = 0.005, r = 99.0;
        EXPECT_TRUE(CSmsSynthesizer::StepPeriodGrid(&start, &next, 200.0, c.t, 0.0058, &r));
        EXPECT_NEAR(r, c.r, 1e-12);
        EXPECT_NEAR(start, c.start, 1e-12);
        EXPECT_NEAR(next, c.start > 0.0 ? c.start + 0.005 : 0.005, 1e-12);
    }
    // Unset, or a grid ahead of the time, starts a new grid at the time.
    double start = -1.0, next = -1.0, r = 1.0;
    EXPECT_FALSE(CSmsSynthesizer::StepPeriodGrid(&start, &next, 200.0, 0.3, 0.0058, &r));
    EXPECT_DOUBLE_EQ(start, 0.3);
    EXPECT_DOUBLE_EQ(next, 0.305);
    start = 0.5;
    EXPECT_FALSE(CSmsSynthesizer::StepPeriodGrid(&start, &next, 200.0, 0.3, 0.0058, &r));
    EXPECT_DOUBLE_EQ(start, 0.3);
}

// The free harmonics continue from the running frame by the mean of its frequency and the new one
// over one hop (radians from Hz, not radians added to Hz).
TEST(PhaseAlign, RunningPhaseAdvancesByTheMeanFrequencyOverAHop)
{
    auto params = MakeParams(44100, 256, 0);
    params->SetParameter(PhaseAlignLeft, 0.0f, CEnvelope::kWholeEnvelope);
    params->SetParameter(PhaseAlignRight, 0.0f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto running = HarmonicFrame(0.0, 200.0f, 3, true, 1.0f);
    auto frame = HarmonicFrame(0.0, 210.0f, 3, false);
    PhaseAlignState state;
    state.periodStart = -0.002; // a running grid behind output time 0
    state.nextPeriodStart = 0.003;
    ASSERT_EQ(synthesizer.AlignPhases(frame.get(), running.get(), &state, /*useAnalysis=*/0, 22050.0f), 0);
    ASSERT_NE(frame->GetPhases(), nullptr);
    const double hop = synthesizer.GetFramePeriod();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double expected = Wrapped(1.0 + (200.0 + 210.0) * (i + 1) * 0.5 * hop * kTwoPi);
        EXPECT_NEAR(frame->GetPhases()[i], expected, 1e-4);
        EXPECT_FLOAT_EQ(frame->GetFrequencies()[i], 210.0f * (i + 1));
    }
}

// With both bands switched on every harmonic takes its band's phase plus its advance since the grid
// point, none the running phase.
TEST(PhaseAlign, BothBandsPlaceEveryHarmonic)
{
    auto params = MakeParams(44100, 64, 0);
    params->SetParameter(PhaseAlignLeft, 1.0f, CEnvelope::kWholeEnvelope);
    params->SetParameter(PhaseAlignRight, 1.0f, CEnvelope::kWholeEnvelope);
    params->SetParameter(PhaseAlignLeftPhase, 2.0f, CEnvelope::kWholeEnvelope);
    params->SetParameter(PhaseAlignRightPhase, 0.5f, CEnvelope::kWholeEnvelope);
    params->SetParameter(PhaseAlignFrequencyPhaseChange, 2000.0f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto running = HarmonicFrame(0.0, 500.0f, 6, true, 3.0f);
    auto frame = HarmonicFrame(0.0, 500.0f, 6, false);
    PhaseAlignState state;
    state.periodStart = -0.0012; // output time 0 lies 0.0012 s after the grid point
    state.nextPeriodStart = -0.0012 + 0.002;
    synthesizer.AlignPhases(frame.get(), running.get(), &state, 0, 22050.0f);
    const double r = 0.0012; // not beyond the period less half a hop
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const double h = 500.0 * (i + 1);
        const double base = h < 2000.0 ? 2.0 : 0.5;
        EXPECT_NEAR(frame->GetPhases()[i], Wrapped(base + h * r * kTwoPi), 1e-4);
    }
    EXPECT_FLOAT_EQ(running->GetPhases()[0], 3.0f); // not consulted
}

// A frame that starts the grid without phases gets the band phases; one with analysis phases keeps
// them there and advances them by the time since the grid point afterwards.
TEST(PhaseAlign, GridStartAndUseAnalysis)
{
    auto params = MakeParams(44100, 64, 0);
    params->SetParameter(PhaseAlignLeftPhase, 1.5f, CEnvelope::kWholeEnvelope);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    CSmsFrame running;
    PhaseAlignState state;
    auto bare = HarmonicFrame(0.0, 300.0f, 4, false);
    synthesizer.AlignPhases(bare.get(), &running, &state, 0, 22050.0f);
    EXPECT_DOUBLE_EQ(state.periodStart, 0.0);
    ASSERT_NE(bare->GetPhases(), nullptr);
    EXPECT_FLOAT_EQ(bare->GetPhases()[3], 1.5f); // 1200 Hz, below the 2000 Hz change

    state.periodStart = -0.001;
    state.nextPeriodStart = -0.001 + 1.0 / 300.0;
    auto analysed = HarmonicFrame(0.0, 300.0f, 4, true, 0.25f);
    synthesizer.AlignPhases(analysed.get(), &running, &state, 1, 22050.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(analysed->GetPhases()[i], Wrapped(0.25 + 300.0 * (i + 1) * 0.001 * kTwoPi), 1e-4);

    auto unvoiced = HarmonicFrame(0.0, 0.0f, 4, true, 0.25f);
    synthesizer.AlignPhases(unvoiced.get(), &running, &state, 1, 22050.0f);
    EXPECT_EQ(state.periodStart, -1.0);
    EXPECT_EQ(state.nextPeriodStart, -1.0);
}

// The batch counts whole periods by the same remainder test as the per-frame alignment: a frame
// 5.8 ms after the grid point at 200 Hz advances by 0.8 ms, not by -4.2 ms.
TEST(FrameBatch, CountsPeriodsByTheRemainder)
{
    auto params = MakeParams(44100, 256, 0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    const double hop = synthesizer.GetFramePeriod();
    auto frame = HarmonicFrame(0.0, 200.0f, 3, true, 0.0f);
    CSmsFrame previous;
    FrameBatchItem item;
    item.frame = frame.get();
    item.previous = &previous;
    item.nyquist = 22050.0f;
    item.periodStart = -hop; // output time 0 lies one hop after the grid point
    item.nextPeriodStart = -hop + 0.005;
    ASSERT_EQ(synthesizer.SynthesizeFrameBatch(1, &item), 0);
    const double r = hop - 0.005;
    EXPECT_NEAR(frame->GetPhases()[0], Wrapped(200.0 * r * kTwoPi), 1e-4);
    EXPECT_NEAR(item.periodStart, -hop + 0.005, 1e-12);
    EXPECT_EQ(synthesizer.GetFramesSynthesized(), 1);
    EXPECT_EQ(synthesizer.GetOutputPosition(), 256);
}

// With Overlap 0 the batch centres its frame in the accumulator as the per-frame synthesis does,
// inside the two hops it has.
TEST(FrameBatch, OverlapZeroStaysInsideTheAccumulator)
{
    auto params = MakeParams(44100, 256, 0);
    params->SetParameter(Overlap, 0.0f, 0.0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto frame = HarmonicFrame(0.0, 440.0f, 5, true);
    CSmsFrame previous;
    FrameBatchItem item;
    item.frame = frame.get();
    item.previous = &previous;
    ASSERT_EQ(synthesizer.SynthesizeFrameBatch(1, &item), 0);
    EXPECT_EQ(synthesizer.GetAccumulator().size(), 512u);
}

TEST(OverlapAdd, OverlapZeroCentresTheFrameAndBridgesItsMiddle)
{
    auto params = MakeParams(44100, 8, 0);
    params->SetParameter(Overlap, 0.0f, 0.0);
    CSmsSynthesizer synthesizer(params.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(synthesizer.GetHopSize(), 8);
    std::vector<float> signal(16);
    for (int i = 0; i < 16; ++i)
        signal[i] = static_cast<float>(i + 1);
    std::vector<float> accumulator(16, 0.0f);
    synthesizer.OverlapAddSignal(signal.data(), accumulator);
    // Samples 4 .. 11 take the signal's first hop, then 3, 4, 5 are bridged from 2 (0) to 6 (3).
    EXPECT_EQ(accumulator, (std::vector<float>{0, 0, 0, 0.75f, 1.5f, 2.25f, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));

    auto halves = MakeParams(44100, 8, 0);
    CSmsSynthesizer overlapping(halves.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<float> sum(16, 1.0f);
    overlapping.OverlapAddSignal(signal.data(), sum);
    EXPECT_EQ(sum, (std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A band moved by two bins: its magnitudes with the level offset, its phases with the shift; an
// occupied bin sums as a complex value; a target below 0 and a band that lands outside do nothing.
TEST(MoveSpectralBand, MovesAddsAndRefuses)
{
    const int size = 11;
    std::vector<float> magnitudes(size, -20.0f), phases(size);
    for (int i = 0; i < size; ++i)
        phases[i] = 0.1f * i;
    const int ends[] = {3, 6, 10};
    std::vector<float> outM(size, -200.0f), outP(size, 0.0f);
    outM[7] = -20.0f;
    outP[7] = 1.0f; // in phase with what lands there (0.1 x 5 + 0.5)
    const int end = CSmsSynthesizer::MoveSpectralBand(ends, 1, 4.0f, 6.0f, 0.5f, -6.0f, magnitudes.data(),
                                                      phases.data(), size, 10.0f, outM.data(), outP.data());
    EXPECT_EQ(end, 8);
    for (int i = 0; i < size; ++i) {
        SCOPED_TRACE(i);
        if (i == 5 || i == 6) {
            EXPECT_NEAR(outM[i], -26.0f, 1e-4);
            EXPECT_NEAR(outP[i], 0.1f * (i - 2) + 0.5f, 1e-5);
        } else if (i == 7) {
            EXPECT_NEAR(outM[i], 20.0 * std::log10(std::pow(10.0, -1.0) + std::pow(10.0, -1.3)), 1e-3);
            EXPECT_NEAR(outP[i], 1.0f, 1e-5);
        } else {
            EXPECT_EQ(outM[i], -200.0f);
        }
    }
    EXPECT_LT(CSmsSynthesizer::MoveSpectralBand(ends, 0, 4.0f, -5.0f, 0, 0, magnitudes.data(), phases.data(), size,
                                                10.0f, outM.data(), outP.data()),
              0);
    EXPECT_EQ(CSmsSynthesizer::MoveSpectralBand(ends, 0, 1.0f, 20.0f, 0, 0, magnitudes.data(), phases.data(), size,
                                                10.0f, outM.data(), outP.data()),
              size - 1);
}
