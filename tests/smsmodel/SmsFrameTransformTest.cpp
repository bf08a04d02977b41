/*
 * Checks the in-place transforms of a CSmsFrame against values worked out by hand: frequency shift
 * and stretch, harmonic and residual gains, tremolo and vibrato, residual addition, line fits,
 * spectral tilt, residual matching and envelope blending. Most tests fill a small frame through
 * the testframes helpers or the local SetResidual, call one transform and read the changed arrays
 * back. Because the result replaces the input, a second call in the same test starts from what the
 * first one left. The general line fit is instead compared with numpy's polyfit.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "core/Envelope.h"
#include "support/Peers.h"
#include "core/Phase.h"

namespace {

using testframes::SetSines;
using testframes::Values;


TEST(SmsFrameTransformTest, ShiftAndStretchMoveLivePartials)
{
    CSmsFrame frame;
    SetSines(frame, {100.0f, 0.0f, 300.0f});
    frame.TransformFrequencies(1.0f, 1.0f, 1.0f, 0.0f, 100.0f, nullptr, nullptr, 44100, 0);
    EXPECT_EQ(Values(frame.GetFrequencies(), 3), (std::vector<float>{200.0f, 0.0f, 400.0f}));

    // The stretch grows with the partial's index: index 10 gets 100 x (1 + 0.01 x 10) = 110, index
    // 0 stays at 100.
    std::vector<float> f(11, 100.0f);
    CSmsFrame stretched;
    SetSines(stretched, f);
    stretched.TransformFrequencies(1.0f, 1.0f, 1.0f, 0.01f, 0.0f, nullptr, nullptr, 44100, 0);
    EXPECT_FLOAT_EQ(stretched.GetFrequencies()[10], 110.0f);
    EXPECT_FLOAT_EQ(stretched.GetFrequencies()[0], 100.0f);

    // A weight of 0.5 moves a partial half way; odd partials take the odd factor.
    CEnvelope half(0);
    // The lone point sits far above the partials and its value still holds at 100 Hz, so the
    // envelope acts as a constant. Partial 1 would go to 200 with the factor 2 and makes half of
    // that move, to 150.
    half.AddPoint(123456.0, 0.5f);
    CSmsFrame weighted;
    SetSines(weighted, {100.0f, 100.0f});
    weighted.TransformFrequencies(1.0f, 2.0f, 1.0f, 0.0f, 0.0f, &half, nullptr, 44100, 0);
    EXPECT_EQ(Values(weighted.GetFrequencies(), 2), (std::vector<float>{100.0f, 150.0f}));
}

TEST(SmsFrameTransformTest, KeepTimbreRereadsNegativeMagnitudes)
{
    CSmsFrame frame;
    SetSines(frame, {1000.0f, 2000.0f, 3000.0f}, {-10.0f, -20.0f, -40.0f});
    // With the last argument at 1 a moved partial takes its level from the old magnitude line at
    // its new frequency: 1500 Hz lies midway between -10 and -20, giving -15, and 2500 Hz midway
    // between -20 and -40, giving -30.
    frame.TransformFrequencies(1.0f, 1.0f, 1.0f, 0.0f, 500.0f, nullptr, nullptr, 44100, 1);
    EXPECT_EQ(Values(frame.GetFrequencies(), 3), (std::vector<float>{1500.0f, 2500.0f, 3500.0f}));
    const float* m = frame.GetMagnitudes();
    EXPECT_NEAR(m[0], -15.0f, 1e-4);
    EXPECT_NEAR(m[1], -30.0f, 1e-4);
}

TEST(SmsFrameTransformTest, HarmonicGainsAndNeutralCurves)
{
    CSmsFrame frame;
    SetSines(frame, {100.0f, 200.0f, 300.0f}, {-10.0f, 10000.0f, -30.0f});
    CEnvelope untouched(0);
    frame.ScaleHarmonicAmplitudes(1.0f, 1.0f, 1.0f, &untouched, nullptr, 1.0f);
    EXPECT_EQ(Values(frame.GetMagnitudes(), 3), (std::vector<float>{-10.0f, 10000.0f, -30.0f}));
    // Without a curve the factors 2, 3 and 0.5 leave the magnitudes as they are.
    frame.ScaleHarmonicAmplitudes(2.0f, 3.0f, 0.5f, nullptr, nullptr, 1.0f);
    EXPECT_EQ(Values(frame.GetMagnitudes(), 3), (std::vector<float>{-10.0f, 10000.0f, -30.0f}));

    CEnvelope curve(0);
    curve.AddPoint(123456.0, 2.0f);
    // The curve value multiplies the dB number, so -10 becomes -20 and -30 becomes -60. The 10000
    // marks a slot without a peak and must come through unscaled.
    frame.ScaleHarmonicAmplitudes(1.0f, 1.0f, 1.0f, &curve, nullptr, 1000.0f);
    EXPECT_EQ(Values(frame.GetMagnitudes(), 3), (std::vector<float>{-20.0f, 10000.0f, -60.0f}));
}

TEST(SmsFrameTransformTest, ResidualGainByCurve)
{
    CSmsFrame frame;
    frame.AllocateResidual(3, CSmsFrame::ResidualMagnitudes, 1);
    float* r = frame.GetResidualMagnitudes();
    r[0] = -10.0f;
    r[1] = -20.0f;
    r[2] = -30.0f;
    frame.ScaleResidual(2.0f, nullptr);
    EXPECT_EQ(Values(r, 3), (std::vector<float>{-20.0f, -40.0f, -60.0f}));
    CEnvelope curve;
    curve.Configure(CEnvelope::kStorageSamples, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 2.0f, 1.0f, 2, 0, 0);
    // Sample 0 keeps the factor 1, so -20 stays; sample 1 now halves -40 to -20.
    curve.SetValueAt(1, 0.5f);
    frame.ScaleResidual(1.0f, &curve);
    EXPECT_EQ(Values(r, 3), (std::vector<float>{-20.0f, -20.0f, 0.0f})); // sample 2 does not exist: 0
}

TEST(SmsFrameTransformTest, ModulatorPhasesStepByRateOverFrameRate)
{
    CSmsFrame frame;
    SetSines(frame, {100.0f, 200.0f}, {-10.0f, 0.0f});
    float tremolo = static_cast<float>(kPi / 2);
    float vibrato = static_cast<float>(1.95 * kPi);
    // The modulation uses the phase as passed in, then advances it by 2 pi x 5 / 100 = 0.1 pi. At
    // pi / 2 the sine is 1, so a depth of 50 percent turns -10 into -10 x 1.5 = -15.
    frame.ApplyTremoloVibrato(50.0f, 5.0f, 10.0f, 5.0f, 100.0f, &tremolo, &vibrato);
    EXPECT_NEAR(frame.GetMagnitudes()[0], -15.0f, 1e-5);
    EXPECT_EQ(frame.GetMagnitudes()[1], 0.0f); // a magnitude of 0 is left alone
    EXPECT_EQ(frame.GetFrequencies()[1], 200.0f);
    EXPECT_NEAR(frame.GetFrequencies()[0], 100.0f * (1.0f + 0.1f * std::sin(1.95 * kPi)), 1e-4);
    EXPECT_NEAR(tremolo, 0.6 * kPi, 1e-6);
    EXPECT_NEAR(vibrato, 0.05 * kPi, 1e-6); // wrapped into [0, 2 pi)

    frame.AllocateResidual(1, CSmsFrame::ResidualMagnitudes, 1);
    frame.GetResidualMagnitudes()[0] = -20.0f;
    float phase = static_cast<float>(1.5 * kPi);
    // At 1.5 pi the sine is -1, so -20 x (1 - 0.2) = -16; the phase steps by 2 pi x 10 / 100 = 0.2
    // pi.
    frame.ApplyResidualTremolo(20.0f, 10.0f, 100.0f, &phase);
    EXPECT_NEAR(frame.GetResidualMagnitudes()[0], -16.0f, 1e-5);
    EXPECT_NEAR(phase, 1.7 * kPi, 1e-6);
}

// Replaces the frame's residual. Phases are optional, but when given there must be at least as
// many as magnitudes, since both are read with the same index.
void SetResidual(CSmsFrame& frame, const std::vector<float>& magnitudes, const std::vector<float>& phases = {})
{
    const int n = static_cast<int>(magnitudes.size());
    frame.AllocateResidual(n, phases.empty() ? CSmsFrame::ResidualMagnitudes : CSmsFrame::kResidualBits, 1);
    for (int j = 0; j < n; ++j) {
        frame.GetResidualMagnitudes()[j] = magnitudes[j];
        if (!phases.empty())
            frame.GetResidualPhases()[j] = phases[j];
    }
}

TEST(SmsFrameTransformTest, AddingResiduals)
{
    CSmsFrame a, b;
    SetResidual(a, {-10.0f, -20.0f});
    SetResidual(b, {-10.0f, -20.0f});
    // The destination is the argument, so b changes. Without phases the amplitudes add: two equal
    // levels give 20 log10(2) = 6.0206 dB more.
    a.AddResidualTo(&b, 0);
    EXPECT_NEAR(b.GetResidualMagnitudes()[0], -10.0f + 6.0206f, 1e-4);
    EXPECT_NEAR(b.GetResidualMagnitudes()[1], -20.0f + 6.0206f, 1e-4);

    // Mode 1 adds the numbers, reading the source at the destination's positions.
    CSmsFrame source, dest;
    SetResidual(source, {0.0f, 10.0f, 20.0f}, {0.0f, 1.0f, 2.0f});
    SetResidual(dest, {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    // Destination bin j reads the source at j x 2 / 4. Magnitudes are interpolated (0, 5, 10, 15,
    // 20, each added to -1), while phases come from the bin below (0, 0, 1, 1, 2, each added to
    // 0.5).
    source.AddResidualTo(&dest, 1);
    EXPECT_EQ(Values(dest.GetResidualMagnitudes(), 5), (std::vector<float>{-1.0f, 4.0f, 9.0f, 14.0f, 19.0f}));
    EXPECT_EQ(Values(dest.GetResidualPhases(), 5), (std::vector<float>{0.5f, 0.5f, 1.5f, 1.5f, 2.5f}));

    // Mode 0 with phases adds complex values: equal amplitudes a quarter turn apart.
    CSmsFrame x, y;
    SetResidual(x, {-20.0f}, {0.0f});
    SetResidual(y, {-20.0f}, {static_cast<float>(kPi / 2)});
    // Equal vectors at right angles sum to sqrt(2) times the length, 3.0103 dB more, at the angle
    // halfway between them.
    x.AddResidualTo(&y, 0);
    EXPECT_NEAR(y.GetResidualMagnitudes()[0], -20.0f + 3.0103f, 1e-4);
    EXPECT_NEAR(y.GetResidualPhases()[0], kPi / 4, 1e-6);

    a.AddResidualTo(&b, 2); // other modes change nothing
    EXPECT_NEAR(b.GetResidualMagnitudes()[0], -10.0f + 6.0206f, 1e-4);
}

TEST(SmsFrameTransformTest, LineFitsLeaveOutNoPeaks)
{
    float intercept = 0.0f, slope = 0.0f;
    const float y[] = {1.0f, 10000.0f, 3.0f};
    CSmsFrame::FitLineToIndexedValues(3, y, &intercept, &slope);
    EXPECT_FLOAT_EQ(slope, 1.0f);
    EXPECT_FLOAT_EQ(intercept, 1.0f);

    // Both the 10000 and the point at position 0 are left out; the rest lie on y = 2x. The pointer
    // list below puts the position 0 point last, and it is still skipped.
    const CEnvelope::Point points[] = {{0.0, 50.0f}, {1.0, 2.0f}, {2.0, 4.0f}, {3.0, 10000.0f}, {4.0, 8.0f}};
    CSmsFrame::FitLineToPoints(5, points, &intercept, &slope);
    EXPECT_FLOAT_EQ(slope, 2.0f);
    EXPECT_FLOAT_EQ(intercept, 0.0f);
    const CEnvelope::Point* list[] = {&points[1], &points[2], &points[0]};
    CSmsFrame::FitLineToPointList(3, list, &intercept, &slope);
    EXPECT_FLOAT_EQ(slope, 2.0f);
}

TEST(SmsFrameTransformTest, LineFitMatchesNumpyPolyfit)
{
    REQUIRE_NUMPY();
    std::vector<float> x, y;
    std::vector<double> input;
    for (int i = 0; i < 40; ++i) {
        x.push_back(55.0f * i + 3.0f * std::sin(i * 1.3f));
        y.push_back(-12.0f - 0.004f * x.back() + 2.5f * std::cos(i * 0.7f));
        input.insert(input.end(), {x.back(), y.back()});
    }
    float intercept = 0.0f, slope = 0.0f;
    CSmsFrame::FitLineToArrays(40, x.data(), y.data(), &intercept, &slope);
    // polyfit returns the slope first; the script prints the intercept first, so peer[0] is the
    // intercept. repr keeps every digit of the doubles.
    const std::vector<double> peer =
        testsupport::runNumpy("import sys, numpy as np\n"
                              "v = np.array(sys.stdin.read().split(), float).reshape(-1, 2)\n"
                              "s, i = np.polyfit(v[:, 0], v[:, 1], 1)\n"
                              "print(repr(i), repr(s))\n",
                              testsupport::formatNumbers(input));
    ASSERT_EQ(peer.size(), 2u);
    EXPECT_NEAR(intercept, peer[0], 1e-5);
    EXPECT_NEAR(slope, peer[1], 1e-8);
}

TEST(SmsFrameTransformTest, SpectralTiltRaisesResonancesByTheTiltCurve)
{
    CSmsFrame frame;
    testframes::SetResonances(frame, 0, {{514.0, -20.0, 200.0}, {3400.0, -20.0, 200.0}, {8000.0, -20.0, 200.0}});
    frame.ApplySpectralTilt(0.5f, 22050.0f, 10.0f); // the middle position does nothing
    EXPECT_EQ(frame.GetEpRRow(0).resonances[0]->GetAmplitudeDb(), -20.0);
    // 0.75 lies halfway from the neutral 0.5 to 1, so the depth of 10 counts as 5. The curve value
    // then scales it: 5 x 8.6 = 43 dB at 514 Hz, nothing at 8000 Hz.
    frame.ApplySpectralTilt(0.75f, 22050.0f, 10.0f); // half the depth
    EXPECT_NEAR(frame.GetEpRRow(0).resonances[0]->GetAmplitudeDb(), -20.0 + 5.0 * 8.6, 1e-4);
    EXPECT_NEAR(frame.GetEpRRow(0).resonances[1]->GetAmplitudeDb(), -20.0 + 5.0 * 10.0, 1e-4); // held at 10
    EXPECT_NEAR(frame.GetEpRRow(0).resonances[2]->GetAmplitudeDb(), -20.0, 1e-4);
}

TEST(SmsFrameTransformTest, ResidualMatchAlwaysRaisesTheResidualLevel)
{
    CSmsFrame frame;
    frame.SetResidualLevel(-30.0f);
    frame.MatchResidualEnvelopeToModel(SmsResidualModelMatch{});
    EXPECT_EQ(frame.GetResidualLevel(), -20.0f);

    // With a model: its excitation is lowered for the duration only.
    CSmsFrame model;
    testframes::SetExcitation(model, 0, -20.0f, 0.0f, 0.0f);
    testframes::SetResonances(model, 0, {{1000.0, 0.0, 300.0}});
    frame.AllocateResidual(40, CSmsFrame::ResidualPhases, 1);
    SmsFrameAllocRequest envelope;
    envelope.mask = CSmsFrame::ResidualEnvelope;
    frame.Allocate(envelope);
    std::vector<float> flat(40, -50.0f);
    frame.GetResidualEnvelope()->SetUniformValues(flat.data(), 40);
    SmsResidualModelMatch match;
    match.model = &model;
    match.position = 1.0f;
    frame.MatchResidualEnvelopeToModel(match);
    // The gain must be back at exactly -20, or the next match against this model would start from
    // another level.
    EXPECT_EQ(model.GetEpRRow(0).excitationGain, -20.0f);
    EXPECT_EQ(frame.GetResidualLevel(), -20.0f - 15.0f + 10.0f);
    // At sample 0 (0 Hz) the envelope now follows the model's shape below its gain.
    const double atZero = model.GetEpRRow(0).resonances[0]->GetResponseDb(0.0);
    EXPECT_NEAR(frame.GetResidualEnvelope()->GetValueAt(0), -50.0 + atZero + 50.0, 1e-3);
}

TEST(SmsFrameTransformTest, EnvelopeBlend)
{
    CEnvelope a(0), b(0);
    a.AddPoint(123456.0, 10.0f);
    b.AddPoint(123456.0, 20.0f);
    // With both flags at 0 the envelopes are mixed by weight: 0.75 x 10 + 0.25 x 20 = 12.5. The
    // other flag pairs return 10 and 20, not a mix.
    EXPECT_EQ(CSmsFrame::EnvelopeBlendAt(5.0f, 10.0f, &a, &b, 0.25f, 0, 0), 12.5f);
    EXPECT_EQ(CSmsFrame::EnvelopeBlendAt(5.0f, 10.0f, &a, &b, 0.25f, 1, 1), 10.0f);
    EXPECT_EQ(CSmsFrame::EnvelopeBlendAt(5.0f, 10.0f, &a, &b, 0.25f, 0, 1), 20.0f);
}

} // namespace
