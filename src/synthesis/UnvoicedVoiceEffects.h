// The voice-effect chain's way through an unvoiced frame (no pitch, or below 35 Hz): no harmonics are
// rendered; the lead keeps the frame's fine structure under its spectral envelope read at the lead's
// formant shift, and each harmony (or choir) voice gets the frame's envelope with the frame's phases,
// delayed by a slowly varying amount so that the voices do not sum coherently. The finished spectrum
// goes into the frame's residual arrays as real and imaginary parts.
#pragma once

#include <array>

class CEnvelope;
class CSmsFrame;
class CSynthesisParams;
struct PulsePatternCounters;
struct PulseTrainState;
struct VoiceEffectState;

// What one unvoiced frame reads and writes. All borrowed.
struct UnvoicedFrameInputs {
    const CSynthesisParams* params = nullptr;
    VoiceEffectState* state = nullptr;
    CSmsFrame* frame = nullptr;
    CSmsFrame* rightFrame = nullptr; // stereo mode: receives the right pair
    CEnvelope* envelope = nullptr;   // the chain's current envelope, rebuilt from the frame here
    const std::array<float, 4>* harmonyFactors = nullptr;
    PulseTrainState* pulseTrain = nullptr; // emptied when pulse synthesis is on
    PulsePatternCounters* pulsePattern = nullptr;
    float leadFactor = 1.0f;  // after the pitch shaping
    float outputLevel = 1.0f; // the working output level
    int framesSynthesized = 0;
    bool stereo = false;
    bool choir = false;
};

// The formant factor of a voice transposed by factor: 5 % of the way to 1 / factor when going down.
float UnvoicedFormantFactor(float factor);
// How many of the newest min(frames synthesised, 5) recent frame times lie at the frame's time or
// later: the frame handed in again at the same time.
int CountFrameRepeats(const VoiceEffectState& state, double frameTime, int framesSynthesized);
// The whole unvoiced path, ending with the previous factors at -1.
void RenderUnvoicedFrame(const UnvoicedFrameInputs& in);
