// The harmoniser of the voice-effect chain: the pitch factors of the four harmony voices (fixed
// transpositions, or the notes of a chord in a key nearest to the requested intervals), their slow
// pitch micro-variation, the formant warp of the lead voice, and the rendering of the lead and the
// harmony voices, the harmony voices through the ring of frame delays. It keeps nothing itself: the
// factors are the chain's working values and the warp maps live in the chain state.
#pragma once

#include <array>
#include <cstdint>

#include "core/Envelope.h"
#include "synthesis/VoiceEffectState.h"

class CSmsFrame;
class CSynthesisParams;
class CVoiceRenderer;

// What the voices of one voiced frame are rendered from. All borrowed.
struct HarmonizerFrame {
    const CSynthesisParams* params = nullptr;
    VoiceEffectState* state = nullptr;             // its warp maps, spectra, ring, phases and previous factors
    const std::array<float, 4>* factors = nullptr; // the harmony factors
    CSmsFrame* frame = nullptr;
    float pitch = 0.0f;      // the frame pitch, Hz
    float leadFactor = 1.0f; // the lead's final pitch factor
    const CEnvelope* envelope = nullptr;
    float whisper = 0.0f;
    float robot = 0.0f;
    float breath = 0.0f;
    float gainDb = 0.0f; // the lead's
    const int* regionMap = nullptr;
    double bandPhaseRate = 0.0;
    int framesSynthesized = 0;
    bool stereo = false;
};

class CHarmonizer {
public:
    static constexpr int kHarmonyVoices = 4;
    using Factors = std::array<float, kHarmonyVoices>;

    // The harmony factors of a frame of that pitch (Hz): 1 for an unvoiced frame; with chord mode 0 the
    // voices' transpositions, otherwise, for each switched-on voice, the chord note of the key nearest
    // to its interval above the quantiser's current note (semitones above 55 Hz).
    static void ComputeFactors(const CSynthesisParams& params, float pitch, int currentNote, Factors* factors);
    // Each switched-on voice's factor drifts by the "Steady state" ratios, one entry every 10 frames,
    // interpolated in between, from its own read position (positions[k], advanced here).
    static void ApplyMicroVariation(const CSynthesisParams& params, std::array<int32_t, 4>* positions,
                                    int framesSynthesized, Factors* factors);
    // The lead's frequency warp into warp: transposing down reads the envelope up to 97 Hz higher around
    // 628 Hz and up to 132 Hz higher around 3391 Hz.
    static void BuildLeadWarpMap(float pitch, float leadFactor, CEnvelope* warp);
    // The lead voice into the main pair (when HLNLeadVoice is on), harmony voice k into delay-ring
    // slot k - 1, then slot 0 (and its right twin) added into the main (and right) pair.
    static void RenderVoices(CVoiceRenderer& renderer, const HarmonizerFrame& frame);

    // The chord table entry of an HLNChord value: truncated and held inside the table.
    static const Chord& ChordOf(double value);
    // The degree of the chord nearest to the pitch class (also an octave down); the first of equally
    // near degrees.
    static int NearestChordDegree(int pitchClass, const Chord& chord);
    // The factor that makes a voice at interval `transposition` above a lead of that pitch (Hz,
    // singing currentNote) sing the nearest chord note of the key, within half an octave.
    static float ChordFactor(float pitch, int currentNote, float transposition, double key, const Chord& chord);
};
