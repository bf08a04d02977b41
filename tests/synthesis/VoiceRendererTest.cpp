#include "synthesis/VoiceRenderer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "VoiceFrames.h"
#include "core/Phase.h"
#include "core/Units.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

using voicetest::MakeVoiceFrame;
using voicetest::RenderRig;
using voicetest::VoiceSpec;

double Db(const float* real, const float* imag, int bin)
{
    return AmplitudeToDb(static_cast<float>(std::hypot(real[bin], imag[bin])));
}

} // namespace

TEST(VoiceRenderer, FactorTwoTakesEveryOtherSourceHarmonic)
{
    // Perfect harmonics of 200 Hz: new harmonic i takes partial 2i + 1, the new fundamental (400 Hz)
    // its level and region from partial 1 and its frequency 2 * 400 * 1 / 2.
    RenderRig rig;
    auto frame = MakeVoiceFrame(VoiceSpec{});
    rig.renderer->RenderVoice(rig.CallFor(frame.get(), 2.0f));
    const CSmsFrame& voice = rig.renderer->GetVoiceFrame();
    ASSERT_EQ(voice.GetSineCount(), 55); // trunc(22050 / 400 + 0.5), more than the source holds
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rig.renderer->GetPartialMapA()[i], std::min(2 * i + 1, 19)) << i;
        EXPECT_EQ(rig.renderer->GetPartialMapB()[i], std::min(2 * i + 1, 19)) << i;
    }
    EXPECT_NEAR(voice.GetFrequencies()[0], 400.0f, 1e-3f);
    EXPECT_NEAR(voice.GetFrequencies()[3], 1600.0f, 1e-2f);
    // Past the source's last partial the map stays on it and scales its frequency to the harmonic.
    EXPECT_NEAR(voice.GetFrequencies()[12], 2.0f * 4000.0f * 13.0f / 20.0f, 0.1f);
}

TEST(VoiceRenderer, AMuchLouderNeighbourTakesOverFromTheSecondHarmonicOn)
{
    VoiceSpec spec;
    spec.slopeDb = 0.0f;
    auto frame = MakeVoiceFrame(spec);
    RenderRig rig;
    const EnvelopeReader identity(&rig.identity);
    frame->GetMagnitudes()[4] -= 20.0f; // partial 4 is 20 dB under partial 5
    frame->GetMagnitudes()[0] -= 20.0f; // the fundamental keeps its own partial
    for (int i : {0, 4})
        EXPECT_EQ(CVoiceRenderer::MapPartial(*frame, identity, 200.0f, 200.0f, i), i == 0 ? 0 : 5) << i;
    // Below a louder lower neighbour the partial moves down instead.
    frame->GetMagnitudes()[4] += 20.0f;
    frame->GetMagnitudes()[7] -= 20.0f;
    EXPECT_EQ(CVoiceRenderer::MapPartial(*frame, identity, 200.0f, 200.0f, 7), 8);
    frame->GetMagnitudes()[8] -= 40.0f;
    EXPECT_EQ(CVoiceRenderer::MapPartial(*frame, identity, 200.0f, 200.0f, 7), 6);
}

TEST(VoiceRenderer, ASourceFrequencyBelowHalfThePitchMapsToTheFundamental)
{
    // A timbre map that reads every harmonic from below half the source pitch gives partial -1 before
    // the limit: the louder-neighbour test has no partial there to compare, and the limit makes it 0.
    VoiceSpec spec;
    auto frame = MakeVoiceFrame(spec);
    frame->GetMagnitudes()[0] -= 30.0f; // partial 1 far louder than partial 0
    CEnvelope low;
    low.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, 0.0f, 1.0f, 0.0f, 1,
                  /*uniformSpacing=*/0, /*floorGuard=*/0);
    low.AddPoint(1.0, 0.001f); // at most 22 Hz
    const EnvelopeReader map(&low);
    for (int i : {0, 1, 5, 40})
        EXPECT_EQ(CVoiceRenderer::MapPartial(*frame, map, 200.0f, 300.0f, i), 0) << i;
}

TEST(VoiceRenderer, LevelsStopAtTheCeilingAndTheShapeFilterCap)
{
    RenderRig rig;
    VoiceSpec spec;
    spec.firstDb = -6.0f;
    auto frame = MakeVoiceFrame(spec);
    // +10 dB of gain would lift the loudest harmonics above -2 dB: they stop there.
    VoiceRenderCall call = rig.CallFor(frame.get(), 1.0f);
    call.gainDb = 10.0f;
    rig.renderer->RenderVoice(call);
    const float* levels = rig.renderer->GetVoiceFrame().GetMagnitudes();
    EXPECT_FLOAT_EQ(levels[0], -2.0f);
    EXPECT_FLOAT_EQ(levels[3], -2.0f);
    EXPECT_NEAR(levels[10], voicetest::HarmonicDb(spec, 10) + 10.0f, 0.2f);

    // A 30 dB boost never lifts a harmonic above 10 dB under the envelope at the fundamental.
    CEnvelope boost;
    boost.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f, 50.0f,
                    30.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    spec.firstDb = -20.0f;
    spec.slopeDb = -3.0f;
    auto second = MakeVoiceFrame(spec);
    call = rig.CallFor(second.get(), 1.0f);
    call.sineShapeFilter = &boost;
    rig.renderer->RenderVoice(call);
    const float fundamental = rig.envelope.GetValue(200.0 / 22050.0);
    for (int i : {5, 12})
        EXPECT_NEAR(levels[i], fundamental - 10.0f, 0.01f) << i;
    // The whole boost below the line; none for a harmonic already above it.
    EXPECT_NEAR(levels[19], voicetest::HarmonicDb(spec, 19) + 30.0f, 0.01f);
    EXPECT_NEAR(levels[1], voicetest::HarmonicDb(spec, 1), 0.01f);
}

TEST(VoiceRenderer, ShiftZeroCopiesTheBinsRaisedByTheRegionGain)
{
    // Pitch factor 1 with every partial on a bin centre: each region is the band source's bins plus the
    // region gain (level - partial magnitude), turned by one phase offset.
    RenderRig rig;
    VoiceSpec spec;
    auto frame = MakeVoiceFrame(spec);
    VoiceRenderCall call = rig.CallFor(frame.get(), 1.0f);
    call.gainDb = -6.0f;
    rig.renderer->RenderVoice(call);
    const float* mag = frame->GetResidualMagnitudes();
    const float* ph = frame->GetResidualPhases();
    for (int i = 2; i < 15; ++i) {
        const float gain = rig.renderer->GetVoiceFrame().GetMagnitudes()[i] - voicetest::HarmonicDb(spec, i);
        const int centre = 20 * (i + 1);
        double offset = 0.0;
        for (int j = centre - 6; j <= centre + 6; ++j) {
            EXPECT_NEAR(rig.OutDb(j), mag[j] + gain, 0.02) << i << " " << j;
            const double turned = WrapPhaseSigned(std::atan2(rig.out.imaginary[j], rig.out.real[j]) - ph[j]);
            if (j == centre - 6)
                offset = turned;
            EXPECT_NEAR(WrapPhaseSigned(turned - offset), 0.0, 1e-3) << i << " " << j;
        }
    }
}

TEST(VoiceRenderer, HarmonicsOutsideTheSpectrumAddNothing)
{
    RenderRig rig;
    VoiceSpec spec;
    spec.f0 = 1000.0;
    spec.harmonics = 21;
    auto frame = MakeVoiceFrame(spec);
    // At 1.1 the upper harmonics land past 22050 Hz: their new centre bins are out of the spectrum.
    rig.renderer->RenderVoice(rig.CallFor(frame.get(), 1.1f));
    for (int j = 0; j < spec.bins; ++j)
        ASSERT_TRUE(std::isfinite(rig.out.real[j]) && std::isfinite(rig.out.imaginary[j])) << j;
    EXPECT_GT(rig.OutDb(1100), -40.0);  // 11 kHz is there
    EXPECT_LT(rig.OutDb(2200), -150.0); // the top bin is not
}

TEST(VoiceRenderer, LowBandCounts)
{
    // b bins below the lower pitch give the whole bins m and the fading bins up to n.
    struct Case {
        int b, m, n;
    };
    for (const Case c : {Case{0, 0, 0}, Case{5, 0, 1}, Case{7, 0, 2}, Case{8, 0, 2}, Case{9, 0, 0}, Case{13, 0, 2},
                         Case{14, 0, 2}, Case{15, 0, 2}, Case{16, 2, 5}, Case{20, 6, 9}}) {
        int m = -1, n = -1;
        CVoiceRenderer::LowBandBins(c.b, &m, &n);
        EXPECT_EQ(m, c.m) << c.b;
        EXPECT_EQ(n, c.n) << c.b;
    }
}

TEST(VoiceRenderer, WhisperLeavesTheLowBandAndTheGapFill)
{
    // A 200 Hz voice over bins 10 Hz apart: b = 20 bins below the pitch, a = 13, n = 9, m = 6.
    RenderRig rig;
    VoiceSpec spec;
    auto frame = MakeVoiceFrame(spec);
    const float* mag = frame->GetResidualMagnitudes();
    VoiceRenderCall call = rig.CallFor(frame.get(), 1.0f);
    call.whisper = 0.5f;
    rig.renderer->RenderVoice(call);
    for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(rig.OutDb(j), mag[j], 0.01) << j;
    EXPECT_NEAR(rig.OutDb(7), mag[7] + 20.0 * std::log10(2.0 / 3.0), 0.01);
    for (int j = 9; j < spec.bins; j += 7)
        ASSERT_LT(rig.OutDb(j), -150.0) << j; // no harmonics

    // Upwards the gap fill comes in: nothing within 110 Hz of the old fundamental or 55 Hz of another
    // old harmonic (240 Hz is 40 Hz from 200), the source bin elsewhere (680 Hz is 80 Hz from 600).
    rig.out.Clear(spec.bins);
    call.pitchFactor = 1.5f;
    rig.renderer->RenderVoice(call);
    EXPECT_LT(rig.OutDb(24), -150.0);
    EXPECT_NEAR(rig.OutDb(68), mag[68], 0.01);
    EXPECT_LT(rig.OutDb(62), -150.0);
    EXPECT_NEAR(rig.OutDb(70), mag[70], 0.01);
    EXPECT_LT(rig.OutDb(30), -150.0);
}

TEST(VoiceRenderer, UpwardGapFillKeepsTheNoiseBetweenTheOldHarmonics)
{
    RenderRig rig;
    VoiceSpec spec;
    auto frame = MakeVoiceFrame(spec);
    rig.renderer->RenderVoice(rig.CallFor(frame.get(), 1.5f));
    const float* mag = frame->GetResidualMagnitudes();
    // New harmonics at 300, 600, 900 Hz...; the old one at 1000 Hz (bin 100) is gone, its
    // neighbourhood between the new regions is filled from the source where not 55 Hz near it.
    EXPECT_LT(rig.OutDb(100), mag[100] - 30.0);
    EXPECT_GT(rig.OutDb(90), -60.0); // 900 Hz: a new harmonic
    EXPECT_GT(rig.OutDb(30), -40.0); // 300 Hz: the new fundamental
}

TEST(VoiceRenderer, UnchangedSourceAtFactorOneKeepsTheAccumulator)
{
    RenderRig rig;
    auto frame = MakeVoiceFrame(VoiceSpec{});
    rig.state.voicePhases[0] = 0.7;
    for (int n = 0; n < 4; ++n) {
        VoiceRenderCall call = rig.CallFor(frame.get(), 1.0f);
        call.framesSynthesized = 10 + n;
        call.previousFactor = 1.0f;
        rig.state.voicedRun = 2 + n;
        rig.renderer->RenderVoice(call);
        EXPECT_NEAR(rig.state.voicePhases[0], 0.7, 1e-12) << n;
    }
}

TEST(VoiceRenderer, TransposedVoiceAdvancesItsPhaseWithTheNewPitch)
{
    // Frames of a steady 200 Hz voice one hop apart, rendered at 1.5: the new fundamental's target phase
    // advances by 2 pi 300 Hz per hop.
    RenderRig rig;
    const double hop = 256.0 / 44100.0;
    rig.state.lastFrameTime = -hop;
    double previous = 0.0;
    for (int n = 0; n < 6; ++n) {
        VoiceSpec spec;
        spec.time = n * hop;
        auto frame = MakeVoiceFrame(spec);
        VoiceRenderCall call = rig.CallFor(frame.get(), 1.5f);
        call.framesSynthesized = 2 + n;
        call.previousFactor = n == 0 ? -1.0f : 1.5f;
        rig.state.voicedRun = 1 + n;
        rig.renderer->RenderVoice(call);
        rig.state.lastFrameTime = spec.time;
        const double phase = rig.renderer->GetVoiceFrame().GetPhases()[0];
        if (n > 0)
            EXPECT_NEAR(WrapPhaseSigned(phase - previous - kTwoPi * 300.0 * hop), 0.0, 1e-3) << n;
        previous = phase;
    }
}

TEST(VoiceRenderer, ChangeOfSourcePartialDoesNotJumpThePhase)
{
    // Partial 4 drops 20 dB under partial 5 in the second frame: harmonic 4 takes partial 5, and its
    // correction starts at the phase difference, 0.2 rad decayed.
    RenderRig rig;
    VoiceSpec spec;
    spec.slopeDb = 0.0f;
    auto first = MakeVoiceFrame(spec);
    VoiceRenderCall call = rig.CallFor(first.get(), 1.0f);
    rig.state.voicedRun = 1;
    rig.renderer->RenderVoice(call);
    auto second = MakeVoiceFrame(spec);
    second->GetMagnitudes()[4] -= 20.0f;
    call = rig.CallFor(second.get(), 1.0f);
    call.framesSynthesized = 11;
    rig.state.voicedRun = 2;
    rig.renderer->RenderVoice(call);
    EXPECT_EQ(rig.renderer->GetPartialMapA()[4], 5);
    const float* phases = second->GetPhases();
    const double expected = WrapPhaseSigned(PhaseDifference(phases[4], phases[5]));
    const double decayed = expected > 0.0 ? std::max(expected - 0.2, 0.0) : std::min(expected + 0.2, 0.0);
    EXPECT_NEAR(rig.renderer->GetPhaseCorrections(0)[4], decayed, 1e-9);
    EXPECT_EQ(rig.renderer->GetPreviousPartialMap(0)[4], 5);
    EXPECT_EQ(rig.renderer->GetPreviousPartialMap(0)[rig.renderer->GetVoiceFrame().GetSineCount()], -1);
}

TEST(VoiceRenderer, APreviousSourcePartialPastThisFramesPartialsGivesNoPhaseJump)
{
    // At 3 the new fundamental takes partial 2 of a 20-partial frame; the next frame has two partials,
    // so every harmonic takes partial 1 and the partials used before lie past the frame's partials:
    // there is no phase of theirs to carry over (no correction, no alignment offset).
    RenderRig rig;
    auto first = MakeVoiceFrame(VoiceSpec{});
    VoiceRenderCall call = rig.CallFor(first.get(), 3.0f);
    rig.state.voicedRun = 1;
    rig.renderer->RenderVoice(call);
    ASSERT_EQ(rig.renderer->GetPreviousPartialMap(0)[0], 2);
    VoiceSpec two;
    two.harmonics = 2;
    two.time = 256.0 / 44100.0;
    auto second = MakeVoiceFrame(two);
    rig.out.Clear(two.bins);
    call = rig.CallFor(second.get(), 3.0f);
    call.framesSynthesized = 11;
    call.previousFactor = 3.0f;
    rig.state.voicedRun = 2;
    rig.renderer->RenderVoice(call);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rig.renderer->GetPartialMapA()[i], 1) << i;
        EXPECT_EQ(rig.renderer->GetPhaseCorrections(0)[i], 0.0) << i;
        EXPECT_EQ(rig.renderer->GetPreviousPartialMap(0)[i], 1) << i;
    }
    EXPECT_EQ(rig.state.alignmentTimeOffset, 0.0);
    EXPECT_GT(rig.OutDb(60), -60.0); // the new fundamental, 600 Hz
}

TEST(VoiceRenderer, HarmonyVoicesKeepTheirOwnPassageMemory)
{
    // The lead (voice 0) and a harmony voice map different partials; neither sees the other's map as
    // a change of source partial.
    RenderRig rig;
    auto frame = MakeVoiceFrame(VoiceSpec{});
    for (int n = 0; n < 3; ++n) {
        rig.state.voicedRun = 1 + n;
        VoiceRenderCall lead = rig.CallFor(frame.get(), 1.0f);
        lead.framesSynthesized = 10 + n;
        rig.renderer->RenderVoice(lead);
        VoiceRenderCall harmony = rig.CallFor(frame.get(), 1.5f);
        harmony.framesSynthesized = 10 + n;
        harmony.voice = 2;
        harmony.phaseAccumulator = &rig.state.voicePhases[2];
        rig.renderer->RenderVoice(harmony);
    }
    EXPECT_EQ(rig.renderer->GetPreviousPartialMap(0)[0], 0);
    EXPECT_EQ(rig.renderer->GetPreviousPartialMap(2)[0], 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rig.renderer->GetPhaseCorrections(0)[i], 0.0) << i;
        EXPECT_EQ(rig.renderer->GetPhaseCorrections(2)[i], 0.0) << i;
    }
    rig.renderer->ClearPassage();
    EXPECT_EQ(rig.renderer->GetPreviousPartialMap(2)[0], -1);
}

TEST(VoiceRenderer, SweetnessKeepsOnlyTheCentralBinsOfEachHarmonic)
{
    RenderRig rig;
    rig.params.SetParameter(SynthesisParam::HLNSweetness, 1.0f, CEnvelope::kWholeEnvelope);
    rig.state.sweetnessLevel = 1.0f;
    auto frame = MakeVoiceFrame(VoiceSpec{});
    frame->CreateFeatures(/*clear=*/1);
    frame->GetFeatures()->value[8] = 1.0f;
    frame->GetFeatures()->value[3] = 1.0f;
    rig.renderer->RenderVoice(rig.CallFor(frame.get(), 1.0f));
    // s * sw = 1: the cut-off is 22050 Hz and every region keeps its bins c - 4 .. c + 3 only.
    const float* mag = frame->GetResidualMagnitudes();
    for (int i = 2; i < 10; ++i) {
        const int centre = 20 * (i + 1);
        const float gain = rig.renderer->GetVoiceFrame().GetMagnitudes()[i] - voicetest::HarmonicDb(VoiceSpec{}, i);
        EXPECT_NEAR(rig.OutDb(centre + 3), mag[centre + 3] + gain, 0.05) << i;
        EXPECT_LT(rig.OutDb(centre + 6), -150.0) << i;
        EXPECT_LT(rig.OutDb(centre - 7), -150.0) << i;
    }
}

TEST(VoiceRenderer, PulseVariantRendersEvenFramesOnlyAboveHalfThePitch)
{
    RenderRig rig;
    rig.params.SetParameter(SynthesisParam::PulseSynthesis, 1.0f, 0.0);
    PulseTrainState train;
    train.Allocate();
    PulsePatternCounters pattern;
    VoiceRenderBindings bindings = rig.renderer->GetBindings();
    bindings.pulseTrain = &train;
    bindings.pulsePattern = &pattern;
    CVoiceRenderer renderer(bindings);
    auto frame = MakeVoiceFrame(VoiceSpec{});
    VoiceRenderCall call = rig.CallFor(frame.get(), 1.0f);
    call.framesSynthesized = 11;
    renderer.RenderVoice(call);
    for (int j = 0; j < voicetest::kTenHzBins; j += 50)
        ASSERT_EQ(rig.out.real[j], 0.0f) << j;
    EXPECT_GT(train.count, 0);
    call.framesSynthesized = 12;
    renderer.RenderVoice(call);
    EXPECT_EQ(rig.out.real[5], 0.0f); // 50 Hz: below half the pitch
    EXPECT_GT(rig.OutDb(200), -60.0);
    for (int n = 13; n < 40; ++n) {
        call.framesSynthesized = n;
        renderer.RenderVoice(call);
    }
    // The pattern flips the polarity of some pulses.
    bool negative = false;
    for (int i = 0; i < train.count; ++i)
        negative = negative || train.weights[static_cast<size_t>(i)] < 0.0f;
    EXPECT_TRUE(negative);
}

TEST(VoiceRenderer, LoudnessPresetAddsItsShapeAtTheVoicesLoudness)
{
    // Two preset frames whose spectral shapes are flat at -60 and -40 dB: at loudness 1 the first is
    // read (-60 + 50 = -10 dB on every harmonic), at loudness 0.5 half way between (0 dB).
    auto region = std::make_unique<CSmsRegion>();
    const double hop = 256.0 / 44100.0;
    for (int n = 0; n < 2; ++n) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(n * hop);
        SmsFrameAllocRequest request;
        request.mask = CSmsFrame::SpectralShape;
        frame->Allocate(request);
        frame->GetSpectralShape()->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues,
                                             CEnvelope::kLinear, -200.0f, 50.0f, n == 0 ? -60.0f : -40.0f, 1,
                                             /*uniformSpacing=*/0, /*floorGuard=*/0);
        region->AddFrame(std::move(frame));
    }
    region->SetHop(hop);
    region->SetDuration(2 * hop);
    auto frame = MakeVoiceFrame(VoiceSpec{});
    RenderRig plain;
    plain.renderer->RenderVoice(plain.CallFor(frame.get(), 1.0f));
    for (auto [loudness, offset] : {std::pair{1.0f, -10.0f}, {0.5f, 0.0f}}) {
        RenderRig rig;
        rig.params.SetParameter(SynthesisParam::HLNLeadVoice_Loudness, loudness, CEnvelope::kWholeEnvelope);
        VoiceRenderBindings bindings = rig.renderer->GetBindings();
        bindings.loudnessPreset = region.get();
        CVoiceRenderer renderer(bindings);
        auto copy = MakeVoiceFrame(VoiceSpec{});
        renderer.RenderVoice(rig.CallFor(copy.get(), 1.0f));
        for (int i : {2, 7, 15})
            EXPECT_NEAR(renderer.GetVoiceFrame().GetMagnitudes()[i],
                        plain.renderer->GetVoiceFrame().GetMagnitudes()[i] + offset, 1e-3)
                << loudness << " " << i;
    }
}
