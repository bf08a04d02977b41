// The rendering steps of the voice-effect chain (CSmsSynthesizer::ApplyVoiceEffects): the harmony
// factors and the rendering of the lead and harmony voices, the breath, whisper, robot, creak and
// growl components, and the unvoiced path. The chain owns the order and the state between frames
// (VoiceEffectState); it hands each step the working values of one frame in a VoiceFrameContext and
// calls the steps in this order for a voiced frame:
//   ComputeHarmonyFactors, ApplyHarmonyMicroVariation, RenderVoices, (the chain adds delay-ring slot 0
//   into the main pair), AddBreathComponent (breath above 1e-8), AddWhisperOrRobotComponent (whisper
//   or robot above 1e-8), AddCreakComponent, AddGrowlComponent;
// and for an unvoiced frame: ComputeHarmonyFactors, RenderUnvoicedFrame.
// The steps write into the synthesiser's voice-effect state and the frame; none keeps the context.
#pragma once

#include <array>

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

// The pitch factors of harmony voices 1 to 4 (fixed intervals or key and chord); 1.0 when the frame
// is unvoiced.
void ComputeHarmonyFactors(VoiceFrameContext& context);
// The slow pitch micro-variation of the harmony factors of the switched-on voices.
void ApplyHarmonyMicroVariation(VoiceFrameContext& context);
// The lead voice (when HLNLeadVoice is on) into the main spectrum pair and harmony voices 1 to 4 into
// delay-ring slots 0 to 3.
void RenderVoices(VoiceFrameContext& context);
// The noise components of the lead voice, into the voice-effect output frame (breath) or the main and
// right spectrum pairs.
void AddBreathComponent(VoiceFrameContext& context);
void AddWhisperOrRobotComponent(VoiceFrameContext& context);
// Act only when their own switch (HLNCreaky, HLNGrowl) is on.
void AddCreakComponent(VoiceFrameContext& context);
void AddGrowlComponent(VoiceFrameContext& context);
// An unvoiced frame: its re-shaped spectrum (lead, harmony or choir voices, delay-ring slot 0) into
// its residual arrays as complex values, and the previous lead and harmony factors set to -1.0.
void RenderUnvoicedFrame(VoiceFrameContext& context);
