// The state of the voice-effect mode that a synthesiser keeps from frame to frame: its work
// envelopes, the harmoniser's chord table and diatonic interval curves, the choir voices, the
// spectrum pairs and delay ring, and the running values of the effect chain with their values after
// construction. Built by the synthesiser when the voice-effect mode is on; owned by it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/Envelope.h"

// Partials handled by the voice-effect arrays.
inline constexpr int kVoiceEffectPartials = 700;
// Floats of one spectrum buffer of the voice effects after construction; the buffers grow for frames
// of more residual bins (large FFT sizes).
inline constexpr int kVoiceEffectSpectrumLength = 8194;

// A chord of the harmoniser: semitone offsets from the root.
struct Chord {
    int count;
    int offsets[10];
};
inline constexpr int kChordCount = 14;
extern const Chord kChords[kChordCount];

// One voice of the choir mode.
struct ChoirVoice {
    float gain = 0.0f;
    double leftPan = 0.0;
    double rightPan = 0.0;
    int32_t bus = 0; // 0 the main spectrum pair, n >= 1 slot n - 1 of the delay ring
    float pitchFactor = 1.0f;
    int32_t pitchLags[2] = {0, 0};    // first and last frame lag of the pitch averaging
    int32_t envelopeLags[2] = {0, 0}; // first and last lag of the envelope averaging
    CEnvelope frequencyMap;           // x and y = frequency / 22050
    // The map read at the bins of an unvoiced spectrum (x = j / (bins - 1)), and a copy of the map then.
    std::vector<double> mapAtBins;
    CEnvelope mapAtBinsReadFrom;
};
inline constexpr int kChoirVoiceCount = 6;

// A linear point list from x = 0 to x = 1 whose inner points stand evenly spaced (an envelope of the
// choir's history), kept as one line per segment, so that a read finds its segment by one
// multiplication. Reads agree with the envelope's GetValue to the rounding of the slope: an x on a
// break point may take the neighbouring segment's line, which passes through the same point.
struct EvenSegmentLines {
    const CEnvelope* envelope = nullptr; // the envelope the lines were made from; null when none
    double perWidth = 0.0;               // segments per unit of x
    int lastSegment = 0;
    // Per segment: its start, the value there and the rise per unit of x.
    std::vector<double> start, value, slope;
    // The lines of source when it is such a list; otherwise none (envelope null).
    void Build(const CEnvelope& source);
    void Forget() { envelope = nullptr; }
    // The value at x, rounded to float as the envelope rounds it.
    float At(double x) const
    {
        if (!(x > 0.0 && x < 1.0))
            return envelope->GetValue(x);
        const int i = std::min(static_cast<int>(x * perWidth), lastSegment);
        return static_cast<float>((x - start[i]) * slope[i] + value[i]);
    }
};

// The alternation of pulse polarity in the pulse variant of the voice renderer, shared with pulse
// synthesis, which sets it back when the pulse train empties.
struct PulsePatternCounters {
    int32_t origin = 0;
    int32_t repeats = 0;
    int32_t length = 4;
    int32_t shortLength = 3;
    int32_t nextLength = 4;
    int32_t repeatLimit = 4;
    // Everything but the repeat limit back to its value after construction.
    void Reset()
    {
        origin = 0;
        repeats = 0;
        length = 4;
        shortLength = 3;
        nextLength = 4;
    }
};

// A real and an imaginary spectrum.
struct SpectrumPair {
    std::vector<float> real;
    std::vector<float> imaginary;
    void Allocate();
    void Clear(int bins);
    // At least bins floats each, the new ones 0; a pair never allocated stays empty.
    void Grow(int bins);
};

struct VoiceEffectState {
    // The work envelopes (points, real, -20000..20000, default 0), six cubic and seven linear, and the
    // 0..1 ramp through (0, 0), (0.01, 0.01), (0.31, 0.31), (0.35, 0.35), (1, 1).
    std::array<CEnvelope, 6> cubicEnvelopes;
    std::array<CEnvelope, 7> linearEnvelopes;
    CEnvelope ramp;
    // Interval k (0..11 semitones) mapped over the note's place in the key (x = semitones above the
    // root / 12) to the interval that keeps the note on the major scale.
    std::array<CEnvelope, 12> diatonicIntervals;

    // Running values of the effect chain.
    int32_t voicedRun = 0;
    std::array<float, 25> pitchHistoryA{};
    std::array<float, 25> pitchHistoryB{};
    std::array<float, 25> levelHistory{};
    int32_t stablePitchCount = 0;
    int32_t steadyNoteCount = 0;
    int32_t vibratoRemovalRamp = 0;
    int32_t vibratoRemovalHold = 0;
    float vibratoPhase = 0.0f;
    int32_t quantiserTargetNote = -1;
    int32_t quantiserCurrentNote = -1;
    int32_t quantiserGlideStep = 0;
    float quantiserFrequency = -1.0f;
    float previousLeadFactor = -1.0f;
    std::array<float, 4> previousHarmonyFactors{1.0f, 1.0f, 1.0f, 1.0f};
    // Read positions in the "Steady state" micro-variation table, one per harmony voice.
    std::array<int32_t, 4> microVariationPositions{0, 322, 644, 966};
    std::array<double, 5> voicePhases{};
    float fundamentalAlignmentPhase = 0.0f;
    double alignmentTimeOffset = 0.0;
    float sourcePhase = 0.0f;
    double sourcePhaseMemory[2] = {0.0, 0.0};
    std::vector<double> partialPhaseCorrections = std::vector<double>(kVoiceEffectPartials, 0.0);
    std::vector<int32_t> previousPartialMap = std::vector<int32_t>(kVoiceEffectPartials, -1);
    std::vector<double> subharmonicPhases = std::vector<double>(kVoiceEffectPartials, 0.0);
    double growlReferencePhase = 0.0;
    double growlPeriodPosition = 0.0;
    float sweetnessLevel = 0.0f;
    PulsePatternCounters pulsePattern;
    double lastFrameTime = 0.0;
    std::array<double, 5> recentFrameTimes{};
    // Per partial the residual bin at which its spectral region ends (-1: no frequency), rebuilt for
    // every voiced frame.
    std::vector<int32_t> regionMap = std::vector<int32_t>(kVoiceEffectPartials, -1);

    // The output being built and the ring of frame delays (slot k is mixed in k frames later); the
    // right-channel twins exist in stereo mode only.
    SpectrumPair main;
    SpectrumPair right;
    std::array<SpectrumPair, 12> delayRing;
    std::array<SpectrumPair, 12> rightDelayRing;

    // Choir mode: the six voices, the envelope history and the phase tables (table 0 all zero,
    // tables 1 to 5 2 pi i (i + 1) / 10 wrapped into [0, 2 pi) for partial i).
    std::array<ChoirVoice, kChoirVoiceCount> choirVoices;
    // The recent envelopes of the choir, a ring: lag 0 the newest, lag 24 the oldest.
    CEnvelope& ChoirEnvelopeAtLag(int lag) { return choirEnvelopeHistory[(choirHistoryOldest + 24 - lag) % 25]; }
    // The history turns by one frame: the oldest envelope becomes the newest, returned (unchanged).
    CEnvelope& TurnChoirEnvelopeHistory()
    {
        choirHistoryOldest = (choirHistoryOldest + 1) % 25;
        ChoirLinesAtLag(0).Forget();
        return ChoirEnvelopeAtLag(0);
    }
    // The lines of the envelope at a lag, made by whoever rebuilds it (none until then).
    EvenSegmentLines& ChoirLinesAtLag(int lag) { return choirLineHistory[(choirHistoryOldest + 24 - lag) % 25]; }
    const EvenSegmentLines& ChoirLinesAtLag(int lag) const
    {
        return choirLineHistory[(choirHistoryOldest + 24 - lag) % 25];
    }
    std::array<CEnvelope, 25> choirEnvelopeHistory;
    std::array<EvenSegmentLines, 25> choirLineHistory;
    int choirHistoryOldest = 0;
    std::vector<std::vector<double>> choirPhaseTables;
    // Each choir template's shape at the template's harmonics 1 .. kVoiceEffectPartials (index
    // harmonic - 1), read once from the shape it names.
    struct ShapeAtHarmonics {
        const CEnvelope* shape = nullptr;
        float fundamental = 0.0f;
        std::vector<float> levels;
    };
    std::array<ShapeAtHarmonics, 2> choirShapes;

    // The frame's spectral envelope (x = f / 22050, dB), rebuilt per frame; the lead voice's frequency
    // warp; the warps of harmony voices 1 to 4 (index 0 .. 3).
    CEnvelope& CurrentEnvelope() { return cubicEnvelopes[0]; }
    CEnvelope& LeadWarpMap() { return linearEnvelopes[0]; }
    CEnvelope& HarmonyWarpMap(int voice) { return linearEnvelopes[1 + voice]; }
    // The state of the last voiced passage (phases, maps, growl counters) back to its start.
    void ClearPassage();
    // The floats of each spectrum (the main pair's length; every pair has it); GrowSpectra makes it at
    // least bins, keeping what the pairs and the ring hold.
    int SpectrumLength() const { return static_cast<int>(main.real.size()); }
    void GrowSpectra(int bins);
    // The delay ring turns by one: slot k takes slot k + 1 and slot 11 the old slot 0, cleared over
    // bins (the right ring over rightBins).
    void TurnDelayRing(int bins, int rightBins);

    // Configures the envelopes, curves and running values and allocates the spectra (the right-channel
    // ones when stereo); choir adds the choir members.
    void Build(bool stereo, bool choir);
};
