// The rendering steps of the voice-effect chain over the synthesiser's state: the harmoniser, the
// voice renderer, the noise components and the unvoiced path, bound to the synthesiser's own
// operations (phase-alignment estimate, formant peaks, level curves, choir harmonics).
#include "synthesis/VoiceRender.h"

#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/Harmonizer.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/UnvoicedVoiceEffects.h"
#include "synthesis/VoiceNoise.h"
#include "synthesis/VoiceRenderer.h"

namespace {

// Gathers what the renderer borrows from the synthesiser. It runs once, when VoiceSteps is
// constructed, so the frame period, window factor, FFT size and choir switch are read at that
// moment, and the loudness region is the one loaded by then.
VoiceRenderBindings BindingsOf(CSmsSynthesizer& synth)
{
    VoiceRenderBindings bindings;
    bindings.params = synth.GetParams();
    bindings.state = synth.GetVoiceEffects();
    bindings.pulseTrain = synth.GetPulseTrain();
    // The address of a member may not be formed from a null state, hence the test.
    bindings.pulsePattern = bindings.state ? &bindings.state->pulsePattern : nullptr;
    bindings.loudnessPreset = synth.GetPresets().loudness.region;
    bindings.harmonicBreathCurve = &synth.GetHarmonicBreathCurve();
    bindings.framePeriod = synth.GetFramePeriod();
    bindings.windowSizeFactor = synth.GetSpectralProcessor().GetWindowSizeFactor();
    bindings.fftSize = synth.GetSpectralProcessor().GetFftSize();
    bindings.choir = synth.IsChoir();
    // The callbacks copy this pointer, so they stay usable after the function returns for as long
    // as the synthesiser lives.
    CSmsSynthesizer* s = &synth;
    bindings.services.estimatePhaseAlignment = [s](float previous, float pitch, CSmsFrame* frame) {
        return s->EstimatePhaseAlignment(previous, pitch, frame);
    };
    bindings.services.enhanceFormantPeaks = [](float amount, CEnvelope* shape) {
        CSmsSynthesizer::EnhanceFormantPeaks(amount, shape);
    };
    bindings.services.buildHarmonicLevelCurve = [s] { s->BuildHarmonicLevelCurve(); };
    bindings.services.addChoirHarmonics = [s](const int* harmonics, int count, CSmsFrame* output, float factor,
                                              VoiceRenderChoirWork* work) {
        s->AddChoirHarmonics(harmonics, count, output, factor, work);
    };
    bindings.services.readChoirFrames = [s] { s->ReadChoirFrames(); };
    bindings.services.renderPlannedChoir = [s](VoiceRenderChoirWork* work) { s->RenderPlannedChoir(work); };
    return bindings;
}

// Turns the working values of a VoiceFrameContext into the argument structs of the harmoniser, the
// noise functions and the unvoiced path. One renderer serves all frames, so the memory it keeps
// can carry over from frame to frame until EndVoicedPassage.
class VoiceSteps : public VoiceRenderSteps {
public:
    explicit VoiceSteps(CSmsSynthesizer& synth) : synth_(synth), renderer_(BindingsOf(synth)) {}

    void ComputeHarmonyFactors(VoiceFrameContext& c) override
    {
        // quantiserCurrentNote is read as it stands, so a step that changes it for the frame must
        // run before this one.
        CHarmonizer::ComputeFactors(Params(), c.pitch, State().quantiserCurrentNote, &c.harmonyFactors);
    }

    void ApplyHarmonyMicroVariation(VoiceFrameContext& c) override
    {
        // Works in place on the factors that ComputeHarmonyFactors left in the context, so it has
        // to run after it; RenderVoices then reads the same array.
        CHarmonizer::ApplyMicroVariation(Params(), &State().microVariationPositions, synth_.GetFramesSynthesized(),
                                         &c.harmonyFactors);
    }

    void RenderVoices(VoiceFrameContext& c) override
    {
        HarmonizerFrame in;
        in.params = &Params();
        in.state = &State();
        in.factors = &c.harmonyFactors;
        in.frame = c.frame;
        in.pitch = c.pitch;
        // The shaped factor, not entryPitchFactor, so that the lead voice follows the pitch
        // shaping.
        in.leadFactor = c.pitchFactor;
        in.envelope = &State().CurrentEnvelope();
        in.whisper = c.whisper;
        in.robot = c.robot;
        in.breath = c.breath;
        in.gainDb = c.gainDb;
        in.regionMap = State().regionMap.data();
        in.bandPhaseRate = c.bandPhaseRate;
        in.framesSynthesized = synth_.GetFramesSynthesized();
        in.stereo = synth_.IsStereo();
        CHarmonizer::RenderVoices(renderer_, in);
    }

    // The leading :: picks the free function; without it the member of the same name would be
    // found. Each call builds its own VoiceNoiseFrame, so a step sees what the steps before it
    // changed.
    void AddBreath(VoiceFrameContext& c) override { ::AddBreath(Noise(c)); }
    void AddWhisperOrRobot(VoiceFrameContext& c) override { ::AddWhisperOrRobot(Noise(c)); }
    void AddCreak(VoiceFrameContext& c) override { ::AddCreak(Noise(c)); }
    void AddGrowl(VoiceFrameContext& c) override { ::AddGrowl(Noise(c)); }

    void RenderUnvoicedFrame(VoiceFrameContext& c) override
    {
        UnvoicedFrameInputs in;
        in.params = &Params();
        in.state = &State();
        in.frame = c.frame;
        in.rightFrame = c.rightFrame;
        in.envelope = &State().CurrentEnvelope();
        in.harmonyFactors = &c.harmonyFactors;
        in.pulseTrain = synth_.GetPulseTrain();
        in.pulsePattern = &State().pulsePattern;
        in.leadFactor = c.pitchFactor;
        // The level after the tremolo, whereas the noise components get c.outputLevel, the level
        // before it.
        in.outputLevel = c.workingOutputLevel;
        in.framesSynthesized = synth_.GetFramesSynthesized();
        in.stereo = synth_.IsStereo();
        in.choir = synth_.IsChoir();
        ::RenderUnvoicedFrame(in);
    }

    void EndVoicedPassage() override { renderer_.ClearPassage(); }

private:
    const CSynthesisParams& Params() const { return *synth_.GetParams(); }
    // A const method can return mutable state here because the state belongs to the synthesiser.
    // Like Params it dereferences without a test, so both pointers must be set before a step runs.
    VoiceEffectState& State() const { return *synth_.GetVoiceEffects(); }

    VoiceNoiseFrame Noise(const VoiceFrameContext& c)
    {
        VoiceEffectState& state = State();
        const VoicePresets& presets = synth_.GetPresets();
        VoiceNoiseFrame in;
        in.params = &Params();
        in.state = &state;
        in.frame = c.frame;
        in.outputFrame = synth_.GetVoiceOutputFrame();
        in.breathinessPreset = presets.breathiness.region;
        in.breathinessShape = presets.breathinessShape.get();
        in.breathinessLevelCurve = &synth_.GetBreathinessLevelCurve();
        CSmsSynthesizer* s = &synth_;
        in.buildBreathinessLevelCurve = [s] { s->BuildBreathinessLevelCurve(); };
        in.pitch = c.pitch;
        in.leadFactor = c.pitchFactor;
        in.gainDb = c.gainDb;
        in.envelope = &state.CurrentEnvelope();
        Params().GetEnvelope(SynthesisParam::HLNLeadVoice_TimbreMapping, &in.timbreMap);
        Params().GetEnvelope(SynthesisParam::DbSineShapeFilter, &in.sineShapeFilter);
        in.outputLevel = c.outputLevel;
        // Read when the step runs, which in the chain's order is after RenderVoices; the time
        // offset below likewise comes from the renderer that RenderVoices used.
        in.leadPhaseAccumulator = state.voicePhases[0];
        in.outputTimeOffset = renderer_.GetOutputTimeOffset();
        in.framesSynthesized = synth_.GetFramesSynthesized();
        in.framePeriod = c.framePeriod;
        in.stereo = synth_.IsStereo();
        return in;
    }

    CSmsSynthesizer& synth_;
    CVoiceRenderer renderer_;
};

} // namespace

// The caller owns the result and sees only the interface, as VoiceSteps is local to this file.
std::unique_ptr<VoiceRenderSteps> MakeVoiceRenderSteps(CSmsSynthesizer& synthesizer)
{
    return std::make_unique<VoiceSteps>(synthesizer);
}
