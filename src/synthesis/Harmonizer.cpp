/*
 * Works out a pitch factor for each harmony voice, then turns factors, parameters and frame into a
 * list of render calls that is handed over in one go. ComputeFactors overwrites the whole factor
 * array, so ApplyMicroVariation, which multiplies into it, has to come after it, and RenderVoices
 * after both. With a chord mode set, ChordFactor first picks a degree through NearestChordDegree
 * and then the octave for it. Read positions, warp maps, phases and spectra belong to the caller,
 * and the render calls hold pointers into them.
 */
#include "synthesis/Harmonizer.h"

#include <algorithm>
#include <cmath>

#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceRenderPool.h"
#include "synthesis/VoiceRenderer.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

// The ids of harmony voice k (0-based) are those of voice 1 moved by ten per voice.
unsigned VoiceParam(int k, unsigned voice1Id)
{
    // Holds for ids of voice 1 only: its gain id with k = 2 gives the id 20 higher, the gain of
    // the third voice.
    return voice1Id + 10u * static_cast<unsigned>(k);
}

double Control(const CSynthesisParams& params, unsigned id)
{
    return params.GetValue(id, 0.0);
}

// Reset, then (0, 0) and (1, 1).
void MakeIdentity(CEnvelope* envelope)
{
    // The maps live in the chain state and are filled again for each frame; without the reset,
    // points would pile up from frame to frame.
    envelope->Reset();
    envelope->AddPoint(0.0, 0.0f);
    envelope->AddPoint(1.0, 1.0f);
}

const CEnvelope* EnvelopeOf(const CSynthesisParams& params, unsigned id)
{
    const CEnvelope* envelope = nullptr;
    params.GetEnvelope(id, &envelope);
    return envelope;
}

} // namespace

// Truncation comes before the clamp, so 2.9 selects entry 2 and a negative value selects entry 0.
const Chord& CHarmonizer::ChordOf(double value)
{
    // HLNChord goes up to 20; the values past the table take its last chord.
    const double index = std::clamp(std::trunc(value), 0.0, static_cast<double>(kChordCount - 1));
    return kChords[static_cast<int>(index)];
}

int CHarmonizer::NearestChordDegree(int pitchClass, const Chord& chord)
{
    int best = 100;
    int chosen = 0;
    const int count = std::clamp(chord.count, 0, 10);
    // The second pass lets a class near the top of the octave reach the root above it. For class
    // 11 and offsets 0, 4, 7 the first pass finds 7 at distance 4, the second finds 0 at distance
    // 1, so 0 is returned. An empty chord also gives 0.
    for (int octave : {0, 12})
        for (int i = 0; i < count; ++i) {
            const int distance = std::abs(pitchClass - octave - chord.offsets[i]);
            if (distance < best) {
                best = distance;
                chosen = chord.offsets[i];
            }
        }
    return chosen;
}

// Example with key 0 and offsets 0, 3, 7: a lead at 220 Hz on note 24 with transposition 1.26 has
// interval 4, so note 28, class 4 and degree 3. The target t climbs from 3 by octaves to 27,
// within 6 of x = 28, and the factor is 2^(3/12), about 1.19.
float CHarmonizer::ChordFactor(float pitch, int currentNote, float transposition, double key, const Chord& chord)
{
    const int interval = static_cast<int>(std::trunc(12.0 * std::log2(transposition) + 0.5));
    const int note = currentNote + interval;
    // The added 12 keeps the remainder from going negative for notes up to an octave below the
    // key.
    const int pitchClass = static_cast<int>(std::trunc(note - key + 12.0)) % 12;
    const int degree = NearestChordDegree(pitchClass, chord);
    const double x = 12.0 * std::log2(pitch / 55.0) + interval;
    double t = key + degree;
    while (t > x + 6.0)
        t -= 12.0;
    while (t < x - 6.0)
        t += 12.0;
    // Dividing by the sung pitch removes the lead's detuning: for t = 27 the voice lands on 261.6
    // Hz whether the lead is at 220 or 225 Hz.
    return static_cast<float>(55.0 * std::pow(2.0, t / 12.0) / pitch);
}

void CHarmonizer::ComputeFactors(const CSynthesisParams& params, float pitch, int currentNote, Factors* factors)
{
    Factors& out = *factors;
    out.fill(1.0f);
    if (!(pitch > 0.0f))
        return;
    const int mode = static_cast<int>(std::trunc(Control(params, SynthesisParam::HLNChordMode)));
    const Chord& chord = ChordOf(Control(params, SynthesisParam::HLNChord));
    const double key = Control(params, SynthesisParam::HLNKey);
    for (int k = 0; k < kHarmonyVoices; ++k) {
        const float transposition =
            static_cast<float>(Control(params, VoiceParam(k, SynthesisParam::HLNVoice1_PitchTransposition)));
        // Mode 0 also fills in the factors of voices that are switched off; RenderVoices leaves
        // those out by its own test.
        if (mode == 0) {
            out[k] = transposition;
            continue;
        }
        // A skipped voice keeps the factor 1 set above. The logarithm in ChordFactor needs a
        // transposition above zero.
        if (Control(params, VoiceParam(k, SynthesisParam::HLNVoice1)) == 0.0 || !(transposition > 0.0f))
            continue;
        out[k] = ChordFactor(pitch, currentNote, transposition, key, chord);
    }
}

void CHarmonizer::ApplyMicroVariation(const CSynthesisParams& params, std::array<int32_t, 4>* positions,
                                      int framesSynthesized, Factors* factors)
{
    Factors& out = *factors;
    const std::vector<float>& table = PitchMicroVariationTable(0);
    const int size = static_cast<int>(table.size());
    // The double remainder gives 0 to 9 even for a negative frame count.
    const int step = ((framesSynthesized % 10) + 10) % 10;
    const float fraction = step * 0.1f;
    for (int k = 0; k < kHarmonyVoices; ++k) {
        if (Control(params, VoiceParam(k, SynthesisParam::HLNVoice1)) == 0.0)
            continue;
        int32_t& position = (*positions)[static_cast<size_t>(k)];
        // Position 0 means not started or wrapped round, and becomes 1. The clamp keeps both
        // position - 1 and position inside the table.
        position = std::clamp(position == 0 ? 1 : position, 1, size - 1);
        const float before = table[static_cast<size_t>(position - 1)];
        const float ratio = before + (table[static_cast<size_t>(position)] - before) * fraction;
        out[k] *= ratio;
        if (step == 0)
            position = position + 1 > size - 1 ? 0 : position + 1;
    }
}

void CHarmonizer::BuildLeadWarpMap(float pitch, float leadFactor, CEnvelope* warp)
{
    warp->Reset();
    warp->AddPoint(0.0, 0.0f);
    if (pitch > 0.0f && leadFactor < 1.0f) {
        // The shift grows as the lead goes down and is full from half pitch on: factor 0.75 gives
        // t = 0.5 and moves 0.0285 to 0.0307. The fixed points at 0.014 and 0.453 confine it to
        // the range between them.
        const float t = std::min(2.0f * (1.0f - leadFactor), 1.0f);
        warp->AddPoint(0.014, 0.014f);
        warp->AddPoint(0.0285, 0.0285f + 0.0044f * t);
        warp->AddPoint(0.1538, 0.1538f + 0.006f * t);
        warp->AddPoint(0.453, 0.453f);
    }
    warp->AddPoint(1.0, 1.0f);
}

void CHarmonizer::RenderVoices(CVoiceRenderer& renderer, const HarmonizerFrame& frame)
{
    if (!frame.params || !frame.state || !frame.frame || !frame.factors)
        return;
    const CSynthesisParams& params = *frame.params;
    VoiceEffectState& state = *frame.state;
    const CEnvelope* filter = EnvelopeOf(params, SynthesisParam::DbSineShapeFilter);

    // Holds what the lead and harmony voices share; each copy then gets its own output pair, warp
    // map and phase accumulator, so no voice writes over another's.
    VoiceRenderCall call;
    call.sourcePitch = frame.pitch;
    call.source = frame.frame;
    call.bandSource = frame.frame;
    call.envelope = frame.envelope;
    call.sineShapeFilter = filter;
    call.regionMap = frame.regionMap;
    call.bandPhaseRate = frame.bandPhaseRate;
    call.framesSynthesized = frame.framesSynthesized;

    std::array<VoiceRenderCall, kRenderedVoiceCount> calls;
    int count = 0;
    if (Control(params, SynthesisParam::HLNLeadVoice) != 0.0) {
        BuildLeadWarpMap(frame.pitch, frame.leadFactor, &state.LeadWarpMap());
        VoiceRenderCall lead = call;
        lead.pitchFactor = frame.leadFactor;
        lead.outReal = state.main.real.data();
        lead.outImag = state.main.imaginary.data();
        lead.whisper = frame.whisper;
        lead.robot = frame.robot;
        lead.warp = &state.LeadWarpMap();
        lead.timbreMap = EnvelopeOf(params, SynthesisParam::HLNLeadVoice_TimbreMapping);
        lead.gainDb = frame.gainDb;
        lead.breath = frame.breath;
        lead.phaseAccumulator = &state.voicePhases[0];
        lead.previousFactor = state.previousLeadFactor;
        lead.voice = 0;
        calls[count++] = lead;
    }

    for (int k = 0; k < kHarmonyVoices; ++k) {
        const float factor = (*frame.factors)[static_cast<size_t>(k)];
        if (!(factor > 0.0f) || Control(params, VoiceParam(k, SynthesisParam::HLNVoice1)) == 0.0)
            continue;
        const double gain = Control(params, VoiceParam(k, SynthesisParam::HLNVoice1_Gain));
        VoiceRenderCall voice = call;
        voice.pitchFactor = factor;
        voice.outReal = state.delayRing[static_cast<size_t>(k)].real.data();
        voice.outImag = state.delayRing[static_cast<size_t>(k)].imaginary.data();
        CEnvelope& warp = state.HarmonyWarpMap(k);
        MakeIdentity(&warp);
        voice.warp = &warp;
        voice.timbreMap = EnvelopeOf(params, VoiceParam(k, SynthesisParam::HLNVoice1_TimbreMapping));
        // The factor adds 6 dB per octave up: factor 2 with gain 0.5 gives 6 - 6.02, about 0 dB. A
        // gain of zero has no logarithm, so -200 dB stands in for silence.
        voice.gainDb = gain > 0.0 ? static_cast<float>(6.0 * std::log2(factor) + 20.0 * std::log10(gain)) : -200.0f;
        voice.phaseAccumulator = &state.voicePhases[static_cast<size_t>(k + 1)];
        voice.previousFactor = state.previousHarmonyFactors[static_cast<size_t>(k)];
        voice.voice = k + 1;
        calls[count++] = voice;
    }
    renderer.RenderVoices(calls.data(), count, VoiceRenderThreads());

    const int bins = frame.frame->GetResidualSize();
    // Has to follow the rendering, because the first harmony voice writes into slot 0 in this same
    // call. Slots 1 to 3 are not mixed here.
    AddSpectrumPair(state.delayRing[0], &state.main, bins);
    if (frame.stereo)
        AddSpectrumPair(state.rightDelayRing[0], &state.right, bins);
}
