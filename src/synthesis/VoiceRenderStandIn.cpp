// Stand-in rendering steps of the voice-effect chain, until the voice renderer exists: the harmony
// voices stay silent, no noise component is added, and the lead voice passes the frame's own
// spectrum through at its gain (at pitch factor 1 the renderer gives the same). This file goes when
// the real steps (VoiceRender.h) are built.
#include <algorithm>
#include <cmath>

#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceRender.h"

namespace {

// The frame's residual (dB, radians) times gain added into (or, with set, written over) the pair.
void AddResidual(const CSmsFrame& frame, int bins, float gain, bool set, SpectrumPair* pair)
{
    const float* magnitudes = frame.GetResidualMagnitudes();
    const float* phases = frame.GetResidualPhases();
    const int n = std::min({bins, frame.GetResidualSize(), static_cast<int>(pair->real.size())});
    for (int j = 0; j < n; ++j) {
        const double a = magnitudes && phases ? DbToAmplitude(magnitudes[j]) * gain : 0.0;
        const double phi = phases ? phases[j] : 0.0;
        const float re = static_cast<float>(a * std::cos(phi));
        const float im = static_cast<float>(a * std::sin(phi));
        pair->real[j] = set ? re : pair->real[j] + re;
        pair->imaginary[j] = set ? im : pair->imaginary[j] + im;
    }
}

} // namespace

void ComputeHarmonyFactors(VoiceFrameContext& /*context*/) {}

void ApplyHarmonyMicroVariation(VoiceFrameContext& /*context*/) {}

void RenderVoices(VoiceFrameContext& context)
{
    const CSynthesisParams& set = *context.synthesizer->GetParams();
    VoiceEffectState& state = *context.synthesizer->GetVoiceEffects();
    if (set.GetValue(SynthesisParam::HLNLeadVoice, 0.0) == 0.0)
        return;
    const float gain = context.gainDb <= -200.0f ? 0.0f : static_cast<float>(std::pow(10.0, context.gainDb / 20.0));
    AddResidual(*context.frame, context.residualBins, gain, /*set=*/false, &state.main);
}

void AddBreathComponent(VoiceFrameContext& /*context*/) {}

void AddWhisperOrRobotComponent(VoiceFrameContext& /*context*/) {}

void AddCreakComponent(VoiceFrameContext& /*context*/) {}

void AddGrowlComponent(VoiceFrameContext& /*context*/) {}

void RenderUnvoicedFrame(VoiceFrameContext& context)
{
    VoiceEffectState& state = *context.synthesizer->GetVoiceEffects();
    const int bins = context.residualBins;
    state.main.Clear(bins);
    const CSynthesisParams& set = *context.synthesizer->GetParams();
    if (set.GetValue(SynthesisParam::HLNLeadVoice, 0.0) != 0.0)
        AddResidual(*context.frame, bins, context.workingOutputLevel, /*set=*/true, &state.main);
    for (int j = 0; j < bins; ++j) {
        state.main.real[j] += state.delayRing[0].real[j];
        state.main.imaginary[j] += state.delayRing[0].imaginary[j];
    }
    float* magnitudes = context.frame->GetResidualMagnitudes();
    float* phases = context.frame->GetResidualPhases();
    if (magnitudes && phases)
        for (int j = 0; j < std::min(bins, context.frame->GetResidualSize()); ++j) {
            magnitudes[j] = state.main.real[j];
            phases[j] = state.main.imaginary[j];
        }
    state.previousLeadFactor = -1.0f;
    state.previousHarmonyFactors.fill(-1.0f);
}
