// The pitch shaping of the voice-effect chain: before any voice is rendered it decides the lead
// voice's pitch factor for the frame and may change the gain and the working output level. In order:
// vibrato analysis, vibrato removal (with addition) or addition alone, elastic pitch, the steady-note
// count, the onset pitch bend and the pitch quantiser. The running values live in the chain's
// VoiceEffectState, whose histories already hold this frame's entries.
#pragma once

class CSynthesisParams;
struct VoiceEffectState;

// The controls of the pitch shaping, read at x = 0 (constants for a run).
struct PitchShapingControls {
    float vibratoRemove = 0.0f;   // HLNVibratoRemove
    float vibratoAdd = 0.0f;      // HLNVibratoAdd
    float vibratoDepth = 0.0f;    // HLNVibratoDepth, octaves
    float vibratoRate = 0.0f;     // HLNVibratoFreq: v gives 12 v Hz
    float vibratoTremolo = 0.0f;  // HLNVibratoTremolo
    float elasticPitch = 0.0f;    // HLNElasticPitch
    int onsetBend = 0;            // trunc(HybSpecSpectralShape)
    float onsetBendSemitones = 0; // HybSpecShapeWeight1
    int pitchQuantize = 0;        // trunc(HLNPitchQuantize)
    float outputLevel = 1.0f;     // HLNOutLevel

    static PitchShapingControls Read(const CSynthesisParams& set);
};

// What the steps know of the frame.
struct PitchShapingFrame {
    float pitch = 0.0f;        // p: Hz, 0 when unvoiced or below 35 Hz
    float rawPitch = 0.0f;     // the frame's pitch without the 35 Hz rule
    float level = 0.0f;        // waveform level, dB
    bool hasLevel = false;     // the frame has a feature record that gives the level
    double time = 0.0;         // seconds
    double framePeriod = 0.0;  // T, seconds
    int framesSynthesized = 0; // the synthesiser's count
};

// The values the steps change: in, the caller's; out, shaped.
struct PitchShapingValues {
    float pitchFactor = 1.0f;
    float gainDb = 0.0f;
    float workingOutputLevel = 1.0f;
};

// All steps in their order.
void ShapePitch(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                PitchShapingValues* values);

// The steps one by one (ShapePitch runs them in this order).
// Means and ranges of the histories; updates the stable-pitch count.
struct VibratoAnalysis {
    float meanPitch = 0.0f;
    float meanLevel = 0.0f;
    float minimum = 10000.0f; // of pitch history A
    float maximum = -10000.0f;
    float lateMinimum = 10000.0f; // of its 14 newest entries
    float lateMaximum = -10000.0f;
};
VibratoAnalysis AnalyseVibrato(VoiceEffectState& state, const PitchShapingFrame& frame);
void RemoveVibrato(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                   const VibratoAnalysis& analysis, PitchShapingValues* values);
void AddVibrato(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                PitchShapingValues* values);
void ApplyElasticPitch(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                       PitchShapingValues* values);
void CountSteadyNote(VoiceEffectState& state, const PitchShapingFrame& frame, const VibratoAnalysis& analysis);
void ApplyOnsetBend(const VoiceEffectState& state, const PitchShapingControls& controls, PitchShapingValues* values);
void QuantizePitch(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                   PitchShapingValues* values);
