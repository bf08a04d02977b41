// The rendering steps of the voice-effect chain (CSmsSynthesizer::ApplyVoiceEffects): the harmony
// factors and the rendering of the lead and harmony voices, the breath, whisper, robot, creak and
// growl components, and the unvoiced path. The chain owns the order and the state between frames
// (VoiceEffectState); it hands each step the working values of one frame in a VoiceFrameContext and
// calls the steps in this order for a voiced frame:
//   ComputeHarmonyFactors, ApplyHarmonyMicroVariation, RenderVoices, AddBreath (breath above 1e-8),
//   AddWhisperOrRobot (whisper or robot above 1e-8), AddCreak, AddGrowl;
// for an unvoiced frame: ComputeHarmonyFactors, RenderUnvoicedFrame;
// and EndVoicedPassage when the first unvoiced frame after a voiced passage has cleared the chain's
// passage state. The steps write into the synthesiser's voice-effect state and the frame.
#pragma once

#include <array>
#include <memory>

class CSmsFrame;
class CSmsSynthesizer;

// The working values of one call of the voice-effect chain.
struct VoiceFrameContext {
    CSmsSynthesizer* synthesizer = nullptr; // its voice-effect state exists (the SPP mode)
    CSmsFrame* frame = nullptr;             // the frame: source and band source of every voice
    CSmsFrame* rightFrame = nullptr;        // stereo mode: receives the right output; else null
    float pitch = 0.0f;                     // p, Hz; 0 when unvoiced or below 35 Hz
    float entryPitchFactor = 1.0f;          // the caller's lead factor
    float pitchFactor = 1.0f;               // the lead factor after pitch shaping (a1)
    float gainDb = 0.0f;                    // lead gain; from the micro-variation step on with the output level
    float outputLevel = 1.0f;               // HLNOutLevel at x = 0
    float workingOutputLevel = 1.0f;        // the output level after the tremolo
    float whisper = 0.0f;                   // HLNWhisper, HLNRobotizer and HLNBreathiness at the frame time
    float robot = 0.0f;
    float breath = 0.0f;
    double framePeriod = 0.0;   // seconds
    double bandPhaseRate = 0.0; // handed to the voice renderer
    int residualBins = 0;       // R: the frame's residual bins, at most the length of a spectrum pair
    std::array<float, 4> harmonyFactors{1.0f, 1.0f, 1.0f, 1.0f};
};

// The steps, made once for each synthesiser of the voice-effect mode; they may keep memory of their
// own from frame to frame (the voice renderer's, the harmoniser's warp maps).
class VoiceRenderSteps {
public:
    virtual ~VoiceRenderSteps() = default;
    // The pitch factors of harmony voices 1 to 4 (fixed intervals or key and chord) into
    // context.harmonyFactors; 1.0 when the frame is unvoiced.
    virtual void ComputeHarmonyFactors(VoiceFrameContext& context) = 0;
    // The slow pitch micro-variation of the switched-on voices' factors.
    virtual void ApplyHarmonyMicroVariation(VoiceFrameContext& context) = 0;
    // The lead voice (when HLNLeadVoice is on) into the main spectrum pair and harmony voices 1 to 4 into
    // delay-ring slots 0 to 3; then slot 0 (and its right twin) added into the main (and right) pair.
    virtual void RenderVoices(VoiceFrameContext& context) = 0;
    // The noise components of the lead voice, into the voice-effect output frame (breath) or the main
    // and right pairs; creak and growl act only when their own switch (HLNCreaky, HLNGrowl) is on.
    virtual void AddBreath(VoiceFrameContext& context) = 0;
    virtual void AddWhisperOrRobot(VoiceFrameContext& context) = 0;
    virtual void AddCreak(VoiceFrameContext& context) = 0;
    virtual void AddGrowl(VoiceFrameContext& context) = 0;
    // An unvoiced frame: its re-shaped spectrum (lead, harmony or choir voices, delay-ring slot 0) into
    // its residual arrays as complex values, and the previous lead and harmony factors set to -1.0.
    virtual void RenderUnvoicedFrame(VoiceFrameContext& context) = 0;
    // A voiced passage has ended: memory the steps keep for it is forgotten.
    virtual void EndVoicedPassage() = 0;
};

// The steps of a synthesiser in the voice-effect mode (called once its voice-effect state and preset
// data exist; the synthesiser outlives them).
std::unique_ptr<VoiceRenderSteps> MakeVoiceRenderSteps(CSmsSynthesizer& synthesizer);
