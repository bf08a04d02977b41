/*
 * Unvoiced frames are pushed through RenderUnvoicedFrame, and the tests read the result from the
 * frame and from the shared voice state. A frame goes in with its residual as decibels and phases
 * and comes out with real parts in the magnitude array and imaginary parts in the phase array, so
 * inputs needed later are copied first. Harmony and choir voices write into a ring of delay slots
 * that the renderer adds to the output when a slot reaches the front. The renderer does not turn
 * that ring itself; the rig's EndFrame does, and it has to run between frames wherever delays or
 * repeats matter.
 */
#include "synthesis/UnvoicedVoiceEffects.h"

#include <cmath>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "VoiceFrames.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceEffectState.h"
#include "synthesis/VoiceRenderer.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

using namespace SynthesisParam;

// Bin j stands for j times 10 Hz, so bin 100 is read as 1000 Hz and bin 150 as 1500 Hz in the
// tests below.
constexpr int kBins = voicetest::kTenHzBins;

// An unvoiced frame: a few peaks as sinusoids, a noise-like residual.
std::unique_ptr<CSmsFrame> MakeNoiseFrame(double time, bool withSinusoids = true)
{
    auto frame = std::make_unique<CSmsFrame>();
    SmsFrameAllocRequest request;
    // Without sinusoids neither the mask nor the count asks for them, and the loop that fills the
    // partials must then be skipped.
    request.mask = CSmsFrame::kResidualBits | (withSinusoids ? CSmsFrame::kSineBits : 0u);
    request.sineCount = withSinusoids ? 4 : 0;
    request.residualSize = kBins;
    frame->Allocate(request);
    frame->SetTime(time);
    // Pairs of frequency in Hz and level in dB. The envelope is drawn through these points, so the
    // level at 1500 Hz is exactly -20 dB.
    const float peaks[4][2] = {{500.0f, -30.0f}, {1500.0f, -20.0f}, {3000.0f, -40.0f}, {8000.0f, -50.0f}};
    for (int i = 0; withSinusoids && i < 4; ++i) {
        frame->GetFrequencies()[i] = peaks[i][0];
        frame->GetMagnitudes()[i] = peaks[i][1];
        frame->GetPhases()[i] = 0.0f;
    }
    for (int j = 0; j < kBins; ++j) {
        // The ripple of 10 dB either way is the fine structure. It lets a test tell a voice that
        // keeps the residual's detail from one that follows only the smooth envelope.
        frame->GetResidualMagnitudes()[j] = -50.0f - 10.0f * std::sin(j * 0.37f);
        frame->GetResidualPhases()[j] = static_cast<float>(std::fmod(j * 1.7, kTwoPi));
    }
    return frame;
}

// The inputs point at the rig's own members, so a rig must stay where it was built: a copy would
// still refer to the state and parameters of the first one.
struct UnvoicedRig {
    UnvoicedRig()
    {
        state.Build(/*stereo=*/false, /*choir=*/false);
        envelope.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                           20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
        params.SetParameter(HLNLeadVoice, 1.0f, CEnvelope::kWholeEnvelope);
        in.params = &params;
        in.state = &state;
        in.envelope = &envelope;
        in.harmonyFactors = &factors;
        // The repeat count looks at no more recent times than frames were synthesised. Starting at
        // 20 keeps that limit from cutting the history of five short.
        in.framesSynthesized = 20;
    }
    void Set(unsigned id, float value) { params.SetParameter(id, value, CEnvelope::kWholeEnvelope); }
    // The chain's end of frame: the ring turns, the frame's time is remembered.
    void EndFrame(double time)
    {
        // Turning left moves slot n to n - 1 and brings the old front slot to the back, where it
        // is cleared so that its sound is not heard again. Sound written to slot 2 is therefore in
        // slot 0 after two turns.
        std::rotate(state.delayRing.begin(), state.delayRing.begin() + 1, state.delayRing.end());
        state.delayRing.back().Clear(kBins);
        state.lastFrameTime = time;
        std::rotate(state.recentFrameTimes.begin(), state.recentFrameTimes.begin() + 1, state.recentFrameTimes.end());
        state.recentFrameTimes.back() = time;
        ++in.framesSynthesized;
    }

    CSynthesisParams params;
    VoiceEffectState state;
    CEnvelope envelope;
    std::array<float, 4> factors{1.0f, 1.0f, 1.0f, 1.0f};
    UnvoicedFrameInputs in;
};

// The level of one bin in dB, taken from the length of its real and imaginary parts.
double Db(const SpectrumPair& pair, int bin)
{
    return AmplitudeToDb(static_cast<float>(std::hypot(pair.real[bin], pair.imaginary[bin])));
}

// The sum of squares over the bins is zero only if every bin is zero, which is how the tests
// recognise a slot that no voice has written to.
double Energy(const SpectrumPair& pair)
{
    double sum = 0.0;
    for (int j = 0; j < kBins; ++j)
        sum += static_cast<double>(pair.real[j]) * pair.real[j] +
               static_cast<double>(pair.imaginary[j]) * pair.imaginary[j];
    return sum;
}

} // namespace

TEST(UnvoicedVoiceEffects, LeadKeepsTheFineStructureUnderTheShiftedEnvelope)
{
    // Factor 0.5 moves the envelope by 1.05: the level at 1000 Hz is read at 1050 Hz.
    UnvoicedRig rig;
    auto frame = MakeNoiseFrame(0.1);
    // Both arrays are copied because rendering overwrites them in place.
    const std::vector<float> magnitudes(frame->GetResidualMagnitudes(), frame->GetResidualMagnitudes() + kBins);
    const std::vector<float> phases(frame->GetResidualPhases(), frame->GetResidualPhases() + kBins);
    rig.in.frame = frame.get();
    rig.in.leadFactor = 0.5f;
    EXPECT_FLOAT_EQ(UnvoicedFormantFactor(0.5f), 1.05f);
    RenderUnvoicedFrame(rig.in);
    // Envelope positions are fractions of 22050 Hz. The expected change is the envelope's level at
    // 1050 Hz less its level at 1000 Hz, and the bin's own ripple has to survive on top of it.
    const float shift = rig.envelope.GetValue(1050.0 / 22050.0) - rig.envelope.GetValue(1000.0 / 22050.0);
    const float re = frame->GetResidualMagnitudes()[100], im = frame->GetResidualPhases()[100];
    EXPECT_NEAR(AmplitudeToDb(std::hypot(re, im)), magnitudes[100] + shift, 1e-3);
    // atan2 answers between minus pi and pi, so the original phase, which runs from 0 to two pi,
    // is wrapped to the same range first.
    EXPECT_NEAR(std::atan2(im, re), WrapPhaseSigned(phases[100]), 1e-4);
    // The envelope through the peaks: 3 dB under the lowest at 0, the highest at the top.
    EXPECT_FLOAT_EQ(rig.envelope.GetValue(0.0), -33.0f);
    EXPECT_FLOAT_EQ(rig.envelope.GetValue(1.0), -50.0f);
    // After an unvoiced frame the remembered lead and harmony factors both read -1.
    EXPECT_EQ(rig.state.previousLeadFactor, -1.0f);
    EXPECT_EQ(rig.state.previousHarmonyFactors[3], -1.0f);
}

TEST(UnvoicedVoiceEffects, FrameWithoutSinusoidsPassesItsResidualThrough)
{
    // The frame has no partials to draw an envelope through, so HLNSynthUnvoiced must make no
    // difference and both settings expect the same level.
    for (float synth : {0.0f, 1.0f}) {
        UnvoicedRig rig;
        rig.Set(HLNSynthUnvoiced, synth);
        rig.Set(HLNOutLevel, 0.5f);
        rig.in.outputLevel = 0.5f;
        auto frame = MakeNoiseFrame(0.1, /*withSinusoids=*/false);
        const float before = frame->GetResidualMagnitudes()[321];
        rig.in.frame = frame.get();
        RenderUnvoicedFrame(rig.in);
        const float re = frame->GetResidualMagnitudes()[321], im = frame->GetResidualPhases()[321];
        // Half the amplitude is 6.02 dB less. The output level is set in the parameters and in the
        // inputs, yet it may be applied only once; twice would give 12.04 dB.
        EXPECT_NEAR(AmplitudeToDb(std::hypot(re, im)), before + 20.0 * std::log10(0.5), 1e-3) << synth;
    }
}

TEST(UnvoicedVoiceEffects, HarmonyOnlyWhenAsked)
{
    UnvoicedRig rig;
    auto frame = MakeNoiseFrame(0.1);
    rig.in.frame = frame.get();
    RenderUnvoicedFrame(rig.in);
    for (const SpectrumPair& slot : rig.state.delayRing)
        EXPECT_EQ(Energy(slot), 0.0);
    // Voices 2 and 4 on: slots 1 and 3 get the frame's envelope with its phases, delayed.
    rig.Set(HLNVoice2, 1.0f);
    rig.Set(HLNVoice4, 1.0f);
    auto second = MakeNoiseFrame(0.2);
    rig.in.frame = second.get();
    // EndFrame is not called in between, so the ring has not turned and each voice is found in the
    // slot it wrote to: voice n in slot n - 1.
    RenderUnvoicedFrame(rig.in);
    EXPECT_EQ(Energy(rig.state.delayRing[0]), 0.0);
    EXPECT_GT(Energy(rig.state.delayRing[1]), 0.0);
    EXPECT_EQ(Energy(rig.state.delayRing[2]), 0.0);
    EXPECT_GT(Energy(rig.state.delayRing[3]), 0.0);
    // With a harmony factor of 1 the envelope is not moved, so bin 150 has the level of the 1500
    // Hz peak without the residual's ripple.
    EXPECT_NEAR(Db(rig.state.delayRing[1], 150), rig.envelope.GetValue(1500.0 / 22050.0), 1e-3);
    // With HLNSynthUnvoiced 0 the voices are at -100 dB.
    rig.Set(HLNSynthUnvoiced, 0.0f);
    // The slot still holds the louder sound of the render before, which would hide a voice at -100
    // dB.
    rig.state.delayRing[1].Clear(kBins);
    RenderUnvoicedFrame(rig.in);
    EXPECT_NEAR(Db(rig.state.delayRing[1], 150), -100.0, 1e-3);
}

TEST(UnvoicedVoiceEffects, DelaySlotsArriveLateByTheirIndex)
{
    // Voice 3 writes into slot 2: the output of the frame two frames later carries it.
    UnvoicedRig rig;
    rig.Set(HLNVoice3, 1.0f);
    rig.Set(HLNSynthUnvoiced, 0.0f); // the lead far down, so the ring shows
    auto frame = MakeNoiseFrame(0.0);
    rig.in.frame = frame.get();
    RenderUnvoicedFrame(rig.in);
    const double written = Db(rig.state.delayRing[2], 300);
    // The voice is switched off after one frame, so the ring carries a single contribution whose
    // arrival can be timed.
    rig.Set(HLNVoice3, 0.0f);
    double outputs[3];
    for (int n = 0; n < 3; ++n) {
        // The first turn brings the sound from slot 2 to slot 1 and the second to slot 0, so the
        // middle output has it. The third turn has already cleared it.
        rig.EndFrame(n * 0.01);
        auto next = MakeNoiseFrame((n + 1) * 0.01);
        rig.in.frame = next.get();
        RenderUnvoicedFrame(rig.in);
        outputs[n] = Db(rig.state.main, 300);
    }
    EXPECT_LT(outputs[0], written - 60.0);
    // The small tolerance leaves room for the lead, which still sounds far below the delayed
    // voice.
    EXPECT_NEAR(outputs[1], written, 0.5);
    EXPECT_LT(outputs[2], written - 60.0);
}

TEST(UnvoicedVoiceEffects, RepeatedFrameAccumulatesItsPhases)
{
    // The same frame handed in three times at one time: phases times 1, 2 and 3.
    UnvoicedRig rig;
    std::vector<double> angles;
    for (int n = 0; n < 3; ++n) {
        auto frame = MakeNoiseFrame(0.5);
        const double phase = frame->GetResidualPhases()[77];
        rig.in.frame = frame.get();
        // The count is taken before rendering, and EndFrame records the time afterwards. The first
        // pass therefore finds no earlier frame at 0.5 s, the second finds one and the third two.
        EXPECT_EQ(CountFrameRepeats(rig.state, 0.5, rig.in.framesSynthesized), n);
        RenderUnvoicedFrame(rig.in);
        const double angle = std::atan2(frame->GetResidualPhases()[77], frame->GetResidualMagnitudes()[77]);
        // The difference is wrapped before it is compared, because a phase times 2 or 3 can exceed
        // a full turn while atan2 cannot.
        EXPECT_NEAR(WrapPhaseSigned(angle - phase * (n + 1)), 0.0, 1e-3) << n;
        rig.EndFrame(0.5);
    }
    // A later frame is no repeat.
    EXPECT_EQ(CountFrameRepeats(rig.state, 0.51, rig.in.framesSynthesized), 0);
    // Only the newest min(frames synthesised, 5) times count.
    EXPECT_EQ(CountFrameRepeats(rig.state, 0.5, 1), 1);
}

TEST(UnvoicedVoiceEffects, PulseSynthesisEmptiesTheTrainButKeepsTheRepeatLimit)
{
    UnvoicedRig rig;
    rig.params.SetParameter(PulseSynthesis, 1.0f, 0.0);
    PulseTrainState train;
    train.Allocate();
    // The train and the pattern start with values other than those expected, so a renderer that
    // left them alone would fail.
    train.count = 7;
    train.index = 12;
    PulsePatternCounters pattern{5, 2, 3, 2, 3, 9};
    rig.in.pulseTrain = &train;
    rig.in.pulsePattern = &pattern;
    auto frame = MakeNoiseFrame(0.1);
    rig.in.frame = frame.get();
    RenderUnvoicedFrame(rig.in);
    EXPECT_EQ(train.count, 0);
    EXPECT_EQ(train.index, 0);
    EXPECT_EQ(pattern.origin, 0);
    EXPECT_EQ(pattern.repeats, 0);
    EXPECT_EQ(pattern.length, 4);
    EXPECT_EQ(pattern.shortLength, 3);
    EXPECT_EQ(pattern.nextLength, 4);
    EXPECT_EQ(pattern.repeatLimit, 9);
}

TEST(UnvoicedVoiceEffects, ChoirVoicesGoToTheirBusesWithTheirPans)
{
    UnvoicedRig rig;
    VoiceEffectState choir;
    choir.Build(/*stereo=*/true, /*choir=*/true);
    // The stereo choir state takes the place of the rig's own mono one, which was built without
    // choir voices.
    rig.in.state = &choir;
    rig.in.choir = true;
    rig.in.stereo = true;
    // The right frame is handed over without any allocation. The renderer has to give it a
    // residual of the same size, which is checked before a bin is read.
    CSmsFrame right;
    rig.in.rightFrame = &right;
    auto frame = MakeNoiseFrame(0.1);
    rig.in.frame = frame.get();
    RenderUnvoicedFrame(rig.in);
    // Voices 0 and 1 sing on bus 0 (the main pair, added before the output), voice 3 on bus 3 (slot 2).
    EXPECT_GT(Energy(choir.delayRing[2]), 0.0);
    EXPECT_GT(Energy(choir.rightDelayRing[2]), 0.0);
    EXPECT_EQ(Energy(choir.delayRing[0]), 0.0);
    ASSERT_EQ(right.GetResidualSize(), kBins);
    EXPECT_GT(std::fabs(right.GetResidualMagnitudes()[200]), 0.0f);
    EXPECT_NE(right.GetResidualMagnitudes()[200], frame->GetResidualMagnitudes()[200]);
}

// The voices' frequency maps are read at the bins once and kept from frame to frame; a map changed
// between frames is read again (the same spectra as a state that read it afresh).
TEST(UnvoicedVoiceEffects, ChoirVoicesFollowAFrequencyMapChangedBetweenFrames)
{
    // Two equal set-ups run side by side. State 0 has to notice the changed map by itself, while
    // state 1 has its stored values cleared and must read the map anew.
    UnvoicedRig rigs[2];
    VoiceEffectState states[2];
    for (int s = 0; s < 2; ++s) {
        states[s].Build(/*stereo=*/false, /*choir=*/true);
        rigs[s].Set(HLNSynthUnvoiced, 1.0f);
        rigs[s].in.state = &states[s];
        rigs[s].in.choir = true;
    }
    std::vector<float> first[2];
    for (int s = 0; s < 2; ++s) {
        auto frame = MakeNoiseFrame(0.1); // rendered in place
        rigs[s].in.frame = frame.get();
        RenderUnvoicedFrame(rigs[s].in);
        first[s].assign(frame->GetResidualMagnitudes(), frame->GetResidualMagnitudes() + kBins);
        rigs[s].EndFrame(0.1);
        // Voice 1 maps 1000 .. 2000 Hz onto 1000 .. 1600 Hz from now on; state 1 forgets what it read.
        CEnvelope& map = states[s].choirVoices[1].frequencyMap;
        // Only the inner points are removed, so whatever lies at the two ends of the map stays.
        // The new points leave 1000 Hz where it is and bring 2000 Hz down to 1600 Hz.
        map.DeletePointsInRange(0.01, 0.99);
        map.AddPoint(1000.0 / 22050.0, static_cast<float>(1000.0 / 22050.0));
        map.AddPoint(2000.0 / 22050.0, static_cast<float>(1600.0 / 22050.0));
        if (s == 1)
            states[s].choirVoices[1].mapAtBins.clear();
    }
    // Both must agree before the change, or a difference in the second frame could not be put down
    // to the map.
    EXPECT_EQ(first[0], first[1]);
    std::vector<float> second[2];
    for (int s = 0; s < 2; ++s) {
        auto again = MakeNoiseFrame(0.2);
        rigs[s].in.frame = again.get();
        RenderUnvoicedFrame(rigs[s].in);
        second[s].assign(again->GetResidualMagnitudes(), again->GetResidualMagnitudes() + kBins);
    }
    // If state 0 went on using the values it had stored for the old map, its spectrum would differ
    // from that of state 1 here.
    EXPECT_EQ(second[0], second[1]);
    EXPECT_NE(second[0], first[0]);
}
