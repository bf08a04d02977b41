// Stand-in rendering steps of the voice-effect chain, until the voice renderer exists: the harmony
// voices stay silent, no noise component is added, and the lead voice passes the frame's own
// spectrum through at its gain (at pitch factor 1 the renderer gives nearly the same). This file goes
// when the real steps (VoiceRender.h) are built.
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

void AddSlot(const SpectrumPair& slot, SpectrumPair* into, int bins)
{
    const int n = std::min({bins, static_cast<int>(slot.real.size()), static_cast<int>(into->real.size())});
    for (int j = 0; j < n; ++j) {
        into->real[j] += slot.real[j];
        into->imaginary[j] += slot.imaginary[j];
    }
}

class StandInVoiceSteps : public VoiceRenderSteps {
public:
    explicit StandInVoiceSteps(CSmsSynthesizer& synthesizer) : synth_(synthesizer) {}

    void ComputeHarmonyFactors(VoiceFrameContext& /*context*/) override {}
    void ApplyHarmonyMicroVariation(VoiceFrameContext& /*context*/) override {}

    void RenderVoices(VoiceFrameContext& context) override
    {
        VoiceEffectState& state = *synth_.GetVoiceEffects();
        if (LeadVoiceOn()) {
            const float gain =
                context.gainDb <= -200.0f ? 0.0f : static_cast<float>(std::pow(10.0, context.gainDb / 20.0));
            AddResidual(*context.frame, context.residualBins, gain, /*set=*/false, &state.main);
        }
        AddSlot(state.delayRing[0], &state.main, context.residualBins);
        if (context.rightFrame && !state.right.real.empty())
            AddSlot(state.rightDelayRing[0], &state.right, context.rightFrame->GetResidualSize());
    }

    void AddBreath(VoiceFrameContext& /*context*/) override {}
    void AddWhisperOrRobot(VoiceFrameContext& /*context*/) override {}
    void AddCreak(VoiceFrameContext& /*context*/) override {}
    void AddGrowl(VoiceFrameContext& /*context*/) override {}

    void RenderUnvoicedFrame(VoiceFrameContext& context) override
    {
        VoiceEffectState& state = *synth_.GetVoiceEffects();
        const int bins = context.residualBins;
        state.main.Clear(bins);
        if (LeadVoiceOn())
            AddResidual(*context.frame, bins, context.workingOutputLevel, /*set=*/true, &state.main);
        AddSlot(state.delayRing[0], &state.main, bins);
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

    void EndVoicedPassage() override {}

private:
    bool LeadVoiceOn() const { return synth_.GetParams()->GetValue(SynthesisParam::HLNLeadVoice, 0.0) != 0.0; }

    CSmsSynthesizer& synth_;
};

} // namespace

std::unique_ptr<VoiceRenderSteps> MakeVoiceRenderSteps(CSmsSynthesizer& synthesizer)
{
    return std::make_unique<StandInVoiceSteps>(synthesizer);
}
