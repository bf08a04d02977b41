/*
 * Sets up and maintains the state that the voice effects carry from frame to frame. Build comes
 * first: it configures the envelopes, fills the interval curves and choir voices from the tables
 * here, and allocates the spectra that the other methods clear, grow and turn. A pair left
 * unallocated stays empty throughout, which is how the right-channel ring is recognised as unused.
 * EvenSegmentLines stands apart: it keeps a pointer to the envelope it was built from, so it has
 * to be forgotten or rebuilt when that envelope changes.
 */
#include "synthesis/VoiceEffectState.h"

#include <algorithm>
#include <cmath>

#include "core/Phase.h"
#include "synthesis/VoiceSpectrum.h"

// clang-format off
const Chord kChords[kChordCount] = {
    {3, {0, 4, 7}},
    {3, {0, 3, 7}},
    {4, {0, 4, 7, 11}},
    {4, {0, 4, 7, 10}},
    {4, {0, 3, 7, 10}},
    {3, {0, 4, 8}},
    {3, {0, 4, 7}},
    {4, {0, 4, 6, 10}},
    {4, {0, 3, 6, 10}},
    {3, {0, 3, 6}},
    {4, {0, 3, 9, 6}}, // the diminished seventh
    {4, {0, 4, 8, 11}},
    {5, {0, 2, 4, 7, 11}},
    {5, {0, 2, 3, 7, 10}},
};
// clang-format on

namespace {

// Values at x = 0, 2, 4, 5, 7, 9, 11 and 12 semitones (/ 12) of the intervals 1 .. 11.
constexpr float kIntervalValues[12][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},        {2, 2, 1, 2, 2, 2, 1, 2},       {2, 2, 1, 2, 2, 2, 1, 2},
    {4, 3, 3, 4, 4, 3, 3, 4},        {4, 3, 3, 4, 4, 3, 3, 4},       {5, 5, 5, 6, 5, 5, 5, 5},
    {7, 7, 7, 7, 7, 7, 6, 7},        {7, 7, 7, 7, 7, 7, 6, 7},       {9, 9, 8, 9, 9, 8, 8, 9},
    {9, 9, 8, 9, 9, 8, 8, 9},        {11, 10, 10, 11, 10, 10, 10, 11}, {11, 10, 10, 11, 10, 10, 10, 11},
};
// The columns of kIntervalValues; both are read with the same index in Build.
constexpr int kIntervalSemitones[8] = {0, 2, 4, 5, 7, 9, 11, 12};

struct ChoirVoiceRow {
    float gain;
    double leftPan, rightPan;
    int bus;
    float pitchFactor;
    int pitchLags[2], envelopeLags[2];
    std::vector<std::pair<double, double>> map; // Hz to Hz
};

} // namespace

void EvenSegmentLines::Build(const CEnvelope& source)
{
    // The envelope pointer is cleared first and set only at the very end, so every early return
    // leaves the lines marked as none, even with the arrays partly filled.
    Forget();
    const int n = source.GetPointCount();
    const CEnvelope::Point* p = source.GetPoints();
    if (n < 2 || source.GetInterpolationKind() != CEnvelope::kLinear || source.GetFloorGuard() ||
        !source.ArePointsSorted() || p[0].x != 0.0 || p[n - 1].x != 1.0 || !(p[1].x > 0.0))
        return;
    // The first segment sets the grid. Points at 0, 0.25, 0.5, 0.75 and 1 give perWidth 4 and
    // lastSegment 3, and a read at 0.6 takes segment 2.
    const double width = p[1].x;
    perWidth = 1.0 / width;
    lastSegment = n - 2;
    start.resize(static_cast<size_t>(n - 1));
    value.resize(static_cast<size_t>(n - 1));
    slope.resize(static_cast<size_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i) {
        // Inner points off the even grid by more than rounding would put reads on the wrong line.
        if ((i > 0 && std::fabs(p[i].x * perWidth - i) > 1e-12 * i) || !(p[i + 1].x > p[i].x))
            return;
        start[static_cast<size_t>(i)] = p[i].x;
        value[static_cast<size_t>(i)] = p[i].y;
        slope[static_cast<size_t>(i)] = static_cast<float>(p[i + 1].y - p[i].y) / (p[i + 1].x - p[i].x);
    }
    envelope = &source;
}

void SpectrumPair::Allocate()
{
    real.assign(kVoiceEffectSpectrumLength, 0.0f);
    imaginary.assign(kVoiceEffectSpectrumLength, 0.0f);
}

void SpectrumPair::Clear(int bins)
{
    // The clamp makes this harmless on an unallocated pair, and floats beyond bins keep their
    // values.
    const int n = std::clamp(bins, 0, static_cast<int>(real.size()));
    std::fill_n(real.begin(), n, 0.0f);
    std::fill_n(imaginary.begin(), n, 0.0f);
}

void SpectrumPair::Grow(int bins)
{
    if (real.empty() || bins <= static_cast<int>(real.size()))
        return;
    real.resize(static_cast<size_t>(bins), 0.0f);
    imaginary.resize(static_cast<size_t>(bins), 0.0f);
}

void VoiceEffectState::GrowSpectra(int bins)
{
    // The main pair stands for all of them, so the pairs must only be grown together.
    if (bins <= SpectrumLength())
        return;
    main.Grow(bins);
    right.Grow(bins);
    for (SpectrumPair& slot : delayRing)
        slot.Grow(bins);
    for (SpectrumPair& slot : rightDelayRing)
        slot.Grow(bins);
}

void VoiceEffectState::ClearPassage()
{
    std::fill(partialPhaseCorrections.begin(), partialPhaseCorrections.end(), 0.0);
    std::fill(subharmonicPhases.begin(), subharmonicPhases.end(), 0.0);
    std::fill(previousPartialMap.begin(), previousPartialMap.end(), -1);
    voicePhases.fill(0.0);
    growlReferencePhase = 0.0;
    growlPeriodPosition = 0.0;
    alignmentTimeOffset = 0.0;
}

void VoiceEffectState::TurnDelayRing(int bins, int rightBins)
{
    // The old slot 0 has had its turn; cleared at the back, it cannot be heard again eleven turns
    // later. Floats beyond bins survive the clearing, so bins must cover all that was written to
    // it.
    std::rotate(delayRing.begin(), delayRing.begin() + 1, delayRing.end());
    delayRing.back().Clear(bins);
    if (!rightDelayRing.back().real.empty()) {
        std::rotate(rightDelayRing.begin(), rightDelayRing.begin() + 1, rightDelayRing.end());
        rightDelayRing.back().Clear(rightBins);
    }
}

void VoiceEffectState::Build(bool stereo, bool choir)
{
    for (CEnvelope& envelope : cubicEnvelopes)
        ConfigurePointEnvelope(&envelope, CEnvelope::kCubic, -20000.0f, 20000.0f);
    for (CEnvelope& envelope : linearEnvelopes)
        ConfigurePointEnvelope(&envelope, CEnvelope::kLinear, -20000.0f, 20000.0f);
    ConfigurePointEnvelope(&ramp, CEnvelope::kLinear, 0.0f, 1.0f);
    for (double x : {0.0, 0.01, 0.31, 0.35, 1.0})
        ramp.AddPoint(x, static_cast<float>(x));

    for (int k = 0; k < 12; ++k) {
        CEnvelope& curve = diatonicIntervals[k];
        ConfigurePointEnvelope(&curve, CEnvelope::kLinear, 0.0f, 12.0f);
        if (k == 0)
            continue; // 0 throughout
        // Row 4 has 3 at 2 semitones: a major third over the second degree becomes a minor third,
        // which stays on the scale.
        for (int p = 0; p < 8; ++p)
            curve.AddPoint(kIntervalSemitones[p] / 12.0, kIntervalValues[k][p]);
    }

    main.Allocate();
    for (SpectrumPair& slot : delayRing)
        slot.Allocate();
    if (stereo) {
        right.Allocate();
        for (SpectrumPair& slot : rightDelayRing)
            slot.Allocate();
    }
    if (!choir)
        return;

    // The pans of each row add up to 1. A bus must not exceed the 12 slots of the ring, or the
    // unvoiced path sends the voice to the main pair undelayed.
    const ChoirVoiceRow rows[kChoirVoiceCount] = {
        {0.8f, 0.5, 0.5, 0, 1.0f, {0, 3}, {0, 5}, {}},
        {1.3f, 0.4, 0.6, 0, 1.0f, {3, 8}, {3, 7}, {{1000, 1000}, {2000, 2400}}},
        {0.7f, 0.65, 0.35, 4, 0.999f, {2, 10}, {4, 14}, {{1100, 1100}, {2100, 2050}, {3000, 3200}, {7000, 7500}}},
        {1.5f, 0.3, 0.7, 3, 0.998f, {6, 13}, {8, 12}, {}},
        {0.65f, 0.75, 0.25, 7, 1.0f, {8, 18}, {3, 9}, {{2450, 2550}}},
        {1.7f, 0.25, 0.75, 9, 1.001f, {12, 20}, {3, 6}, {}},
    };
    for (int v = 0; v < kChoirVoiceCount; ++v) {
        const ChoirVoiceRow& row = rows[v];
        ChoirVoice& voice = choirVoices[v];
        voice.gain = row.gain;
        voice.leftPan = row.leftPan;
        voice.rightPan = row.rightPan;
        voice.bus = row.bus;
        voice.pitchFactor = row.pitchFactor;
        std::copy_n(row.pitchLags, 2, voice.pitchLags);
        std::copy_n(row.envelopeLags, 2, voice.envelopeLags);
        ConfigurePointEnvelope(&voice.frequencyMap, CEnvelope::kLinear, 0.0f, 1.0f);
        // These two ends make the identity, which is the whole map for rows without points of
        // their own.
        voice.frequencyMap.AddPoint(0.0, 0.0f);
        voice.frequencyMap.AddPoint(1.0, 1.0f);
        // Row 1 moves 2000 Hz to 2400 Hz, a point at about (0.0907, 0.1088); between the points
        // the shift grows and fades linearly.
        for (const auto& [from, to] : row.map)
            voice.frequencyMap.AddPoint(from / 22050.0, static_cast<float>(to / 22050.0));
    }
    for (CEnvelope& envelope : choirEnvelopeHistory)
        ConfigurePointEnvelope(&envelope, CEnvelope::kLinear, -20000.0f, 20000.0f);
    for (EvenSegmentLines& lines : choirLineHistory)
        lines.Forget();
    choirPhaseTables.assign(6, std::vector<double>(kVoiceEffectPartials, 0.0));
    // Table 0 keeps its zeros; the other five get the same values.
    for (int t = 1; t < 6; ++t)
        for (int i = 0; i < kVoiceEffectPartials; ++i) {
            const double phase = kTwoPi * i * (i + 1) / 10.0;
            // Takes off the whole turns: partial 3 has 3 * 4 / 10 = 1.2 turns and keeps 0.2 of a
            // turn.
            choirPhaseTables[t][i] = phase - std::floor(phase / kTwoPi) * kTwoPi;
        }
}
