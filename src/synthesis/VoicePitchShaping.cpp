/*
 * Turns the pitch controls into a pitch factor, a gain and a working output level for one frame.
 * The pitch history is first analysed for steadiness, then vibrato removal or addition, elastic
 * pull, onset bend and note quantising each rework the factor left by the step before. Counters,
 * ramps and the vibrato phase live in the effect state, so ShapePitch has to run once per frame
 * and in time order, unvoiced frames included, because those reset them. The histories are inputs
 * here; the one change made to them is the clearing of history B at a new note.
 */
#include "synthesis/VoicePitchShaping.h"

#include <algorithm>
#include <cmath>

#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceEffectState.h"

namespace {

constexpr int kHistory = 25;
constexpr int kLateEntries = 14; // the entries after the eleventh oldest
constexpr int kSlowVariationFrames = 172;
constexpr float kQuantizerBase = 55.0f; // note 0

// a / b at most limit, for positive b (no division, and a history holding 0 never passes).
bool WithinRatio(float a, float b, float limit)
{
    return b > 0.0f && a <= limit * b;
}

// The slow variation of the added vibrato: 2 pi (frames mod 172) / 172.
double SlowVariationAngle(int framesSynthesized)
{
    // With a frame period of 256 / 44100 s one turn takes about a second.
    return kTwoPi * (framesSynthesized % kSlowVariationFrames) / kSlowVariationFrames;
}

// The common step of vibrato addition with the scaled depth and tremolo and the rate variation a.
void StepVibrato(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                 float depth, float tremolo, float a, PitchShapingValues* values)
{
    // Each voiced stretch starts its vibrato at phase 0, so the pitch leaves the note without a
    // jump.
    if (state.voicedRun == 1)
        state.vibratoPhase = 0.0f;
    // The factors amount to 2 pi times 12 * rate Hz: a rate of 0.5 gives 6 Hz before the variation
    // a. The phase moves on even when depth and tremolo are both 0.
    state.vibratoPhase += static_cast<float>((1.0 + a) * controls.vibratoRate * 1.2 * frame.framePeriod * 20.0 * kPi);
    const double s = std::sin(state.vibratoPhase);
    // The depth counts in octaves, so 1 / 12 swings the pitch by a semitone each way.
    if (depth > 0.0f)
        values->pitchFactor *= static_cast<float>(std::exp2(s * depth));
    // The minus sign makes the level fall while the pitch rises: a tremolo of 1 gives a factor of
    // 0.87 at the top of the swing. The result starts from the control's level and replaces any
    // earlier working level.
    if (tremolo > 0.0f)
        values->workingOutputLevel = static_cast<float>(controls.outputLevel * std::exp2(-0.2 * s * tremolo));
}

} // namespace

PitchShapingControls PitchShapingControls::Read(const CSynthesisParams& set)
{
    using namespace SynthesisParam;
    // Everything is read at time 0, so one set of controls holds for all frames.
    auto at0 = [&](unsigned id) { return static_cast<float>(set.GetValue(id, 0.0)); };
    PitchShapingControls c;
    c.vibratoRemove = at0(HLNVibratoRemove);
    c.vibratoAdd = at0(HLNVibratoAdd);
    c.vibratoDepth = at0(HLNVibratoDepth);
    c.vibratoRate = at0(HLNVibratoFreq);
    c.vibratoTremolo = at0(HLNVibratoTremolo);
    c.elasticPitch = at0(HLNElasticPitch);
    // The onset bend is kept under the two HybSpec ids. The cast truncates, so a value below 1
    // reads as off.
    c.onsetBend = static_cast<int>(at0(HybSpecSpectralShape));
    c.onsetBendSemitones = at0(HybSpecShapeWeight1);
    c.pitchQuantize = static_cast<int>(at0(HLNPitchQuantize));
    c.outputLevel = at0(HLNOutLevel);
    return c;
}

VibratoAnalysis AnalyseVibrato(VoiceEffectState& state, const PitchShapingFrame& frame)
{
    VibratoAnalysis a;
    // An unvoiced frame returns the default analysis, so later steps must test the pitch or the
    // stable count before using it.
    if (frame.pitch <= 0.0f) {
        state.stablePitchCount = 0;
        return a;
    }
    float pitchSum = 0.0f, levelSum = 0.0f;
    for (int i = 0; i < kHistory; ++i) {
        const float p = state.pitchHistoryA[i];
        pitchSum += p;
        levelSum += state.levelHistory[i];
        a.minimum = std::min(a.minimum, p);
        a.maximum = std::max(a.maximum, p);
        if (i >= kHistory - kLateEntries) {
            a.lateMinimum = std::min(a.lateMinimum, p);
            a.lateMaximum = std::max(a.lateMaximum, p);
        }
    }
    a.meanPitch = pitchSum / kHistory;
    a.meanLevel = levelSum / kHistory;
    // Counts frames in a row whose whole history stays within a ratio of 1.5, such as 200 to 300
    // Hz. One zero in the history sets it back to 0.
    state.stablePitchCount = WithinRatio(a.maximum, a.minimum, 1.5f) ? state.stablePitchCount + 1 : 0;
    return a;
}

void RemoveVibrato(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                   const VibratoAnalysis& analysis, PitchShapingValues* values)
{
    // The starting slope fails the test below, so the first five voiced frames never count as
    // stable.
    float slope = 10.0f;
    if (state.voicedRun > 5) {
        const int n = std::min(state.voicedRun, kHistory);
        float x[kHistory];
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<float>(i);
        float intercept = 0.0f;
        // The line is fitted to the n newest entries, which stand at the end of the history. The
        // slope is thus a pitch change per frame.
        CSmsFrame::FitLineToArrays(n, x, state.pitchHistoryA.data() + (kHistory - n), &intercept, &slope);
    }
    // A stable count above 0 also means that the frame is voiced, which the division by its pitch
    // below relies on.
    const bool stable = state.stablePitchCount > 0 && analysis.meanPitch > 0.0f && std::fabs(slope) < 1.5f;
    const float centre = (analysis.lateMaximum + analysis.lateMinimum) / 2.0f;
    float w = 0.0f;
    if (stable) {
        ++state.vibratoRemovalRamp;
        ++state.vibratoRemovalHold;
        w = std::min(0.1f * state.vibratoRemovalRamp, 1.0f);
        // Blends the factor towards the one that lands on the centre, fully after ten frames. With
        // pitch 206, centre 200, factor 1 and w = 0.5 the result is 203 Hz. At w = 1 nothing of
        // the incoming factor remains.
        values->pitchFactor += w * (centre / frame.pitch - values->pitchFactor);
        if (frame.hasLevel)
            values->gainDb += w * (analysis.meanLevel - frame.level);
    } else if (state.vibratoRemovalRamp > 0) {
        if (frame.pitch > 0.0f) {
            // Capping at 10 first makes the fade-out last ten frames at most, however long the
            // note was stable: a ramp of 40 goes to 9 and w to 0.9.
            state.vibratoRemovalRamp = std::max(std::min(state.vibratoRemovalRamp, 10) - 1, 0);
            w = 0.1f * state.vibratoRemovalRamp;
            state.vibratoRemovalHold = std::max(state.vibratoRemovalHold - 1, 0);
            values->pitchFactor += w * (centre / frame.pitch - values->pitchFactor);
        } else {
            state.vibratoRemovalRamp = 0;
            state.vibratoRemovalHold = 0;
        }
    }
    // The new vibrato is scaled along with the removal and stops once the ramp is back at 0.
    if (controls.vibratoAdd > 0.0f && state.vibratoRemovalRamp > 0) {
        const int f = state.vibratoRemovalHold;
        const float g = f >= 5 ? w : (stable ? 0.2f * f : w * 0.2f * f);
        const float a = static_cast<float>(0.2 * std::sin(SlowVariationAngle(frame.framesSynthesized)));
        StepVibrato(state, controls, frame, controls.vibratoDepth * g, controls.vibratoTremolo * g, a, values);
    }
}

void AddVibrato(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                PitchShapingValues* values)
{
    const int c = state.stablePitchCount;
    if (c <= 0)
        return;
    float depth = controls.vibratoDepth;
    float tremolo = controls.vibratoTremolo;
    // Fades the vibrato in over the first stable frames: 0.2, 0.4, 0.6, 0.8, then full.
    if (c < 5) {
        depth *= 0.2f * c;
        tremolo *= 0.2f * c;
    }
    const double theta = SlowVariationAngle(frame.framesSynthesized);
    // The rate varies unevenly, from 10 percent slower to 5 percent faster.
    float a = static_cast<float>(0.1 * std::sin(theta));
    if (a > 0.0f)
        a *= 0.5f;
    // Depth moves against the rate: at the fastest point it is 0.95 of the control, at the slowest
    // 1.1.
    depth *= 1.0f - a;
    tremolo *= static_cast<float>(1.0 + 0.1 * std::cos(theta));
    StepVibrato(state, controls, frame, depth, tremolo, a, values);
}

void ApplyElasticPitch(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                       PitchShapingValues* values)
{
    const float v = controls.elasticPitch;
    // Waits until 25 frames have passed, the length of the history.
    if (!(v > 0.0f) || !(frame.framePeriod > 0.0) || std::trunc(frame.time / frame.framePeriod) < kHistory)
        return;
    // Only voiced entries take part: a history mixing zeros and pitches would otherwise read as a new
    // note on every frame and never pull.
    float sum = 0.0f, maximum = 0.0f, minimum = 1e10f;
    int count = 0;
    for (int j = 0; j < kHistory; ++j) {
        const float entry = state.pitchHistoryB[kHistory - 1 - j];
        if (!(entry > 0.0f))
            continue;
        sum += entry;
        // The walk goes from newest to oldest, so the extremes come from the 19 newest voiced
        // entries, while the mean takes in all of them.
        if (count < 19) {
            maximum = std::max(maximum, entry);
            minimum = std::min(minimum, entry);
        }
        ++count;
    }
    if (count > 0 && !WithinRatio(maximum, minimum, 1.25f)) {
        state.pitchHistoryB.fill(0.0f); // a new note
        return;
    }
    const float P = frame.rawPitch;
    if (!(P > 0.0f))
        return;
    // The history holds transposed pitches: the pull works on the transposed pitch.
    const float transposed = values->pitchFactor * P;
    const float mean = count > 0 ? sum / count : transposed;
    // With v = 0.25, a mean of 200 and a transposed pitch of 208 the target is 206. At v = 1 it is
    // the mean itself, and with no voiced history the pitch stays as it is.
    const float target = mean + (1.0f - v) * (transposed - mean);
    values->pitchFactor = target / P;
}

void CountSteadyNote(VoiceEffectState& state, const PitchShapingFrame& frame, const VibratoAnalysis& analysis)
{
    // Tested here because the analysis of an unvoiced frame holds only defaults. The ratio of 1.06
    // is about one semitone.
    if (frame.pitch <= 0.0f)
        state.steadyNoteCount = 0;
    else
        state.steadyNoteCount = WithinRatio(analysis.maximum, analysis.minimum, 1.06f) ? state.steadyNoteCount + 1 : 0;
}

void ApplyOnsetBend(const VoiceEffectState& state, const PitchShapingControls& controls, PitchShapingValues* values)
{
    const int c = state.steadyNoteCount;
    if (controls.onsetBend == 0 || c <= 1 || c >= 28)
        return;
    // A squared sine over counts 2 to 27: it rises from near 0 to almost the full bend at 14 and
    // 15 and returns to 0 at 28, so both ends join smoothly.
    const double s = std::sin(kPi * (c - 1) / 27.0);
    values->pitchFactor *= static_cast<float>(std::exp2(controls.onsetBendSemitones * s * s / 12.0));
}

void QuantizePitch(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                   PitchShapingValues* values)
{
    const float p = frame.pitch;
    if (p <= 0.0f) {
        state.quantiserTargetNote = -1;
        state.quantiserGlideStep = 0;
        state.quantiserCurrentNote = -1;
        state.quantiserFrequency = -1.0f;
        return;
    }
    const float y = 12.0f * std::log2(p / kQuantizerBase);
    // For the first two voiced frames the target is picked anew each time, so an unsettled onset
    // does not fix the note.
    if (state.voicedRun < 3)
        state.quantiserTargetNote = -1;
    const int n = static_cast<int>(y + 0.5f);
    int& target = state.quantiserTargetNote;
    // The margin of 0.7 semitone stops flicker between two notes: from target 24 a pitch at 24.6
    // stays, while 24.8 moves to 25.
    if (target == -1 || (n != target && std::fabs(y - static_cast<float>(target)) > 0.7f))
        target = n;
    auto noteFrequency = [](int note) { return kQuantizerBase * static_cast<float>(std::exp2(note / 12.0)); };
    float f = 0.0f;
    if (state.quantiserCurrentNote == -1 || state.quantiserCurrentNote == target) {
        state.quantiserCurrentNote = target;
        f = state.quantiserFrequency = noteFrequency(target);
    } else {
        ++state.quantiserGlideStep;
        const float F = noteFrequency(target);
        // The glide takes a quarter of the way per frame and lands on the fourth: from 220 to
        // 233.1 Hz it passes 223.3, 226.5 and 229.8. Early in a voiced stretch it jumps at once.
        if (state.voicedRun > 5 && state.quantiserGlideStep < 4) {
            f = state.quantiserFrequency + state.quantiserGlideStep / 4.0f * (F - state.quantiserFrequency);
        } else {
            state.quantiserCurrentNote = target;
            state.quantiserGlideStep = 0;
            f = state.quantiserFrequency = F;
        }
    }
    // The note tracking above runs even with quantising off. Only the frame's own pitch is
    // replaced, so earlier shaping stays as a ratio: factor 1.02, p = 225 and f = 220 give 224.4
    // Hz.
    if (controls.pitchQuantize != 0)
        values->pitchFactor = values->pitchFactor / p * f;
}

void ShapePitch(VoiceEffectState& state, const PitchShapingControls& controls, const PitchShapingFrame& frame,
                PitchShapingValues* values)
{
    // Has to come first, since it updates the stable count that removal and addition read.
    const VibratoAnalysis analysis = AnalyseVibrato(state, frame);
    if (controls.vibratoRemove != 0.0f)
        RemoveVibrato(state, controls, frame, analysis, values);
    else if (controls.vibratoAdd > 0.0f)
        AddVibrato(state, controls, frame, values);
    // Runs before the onset bend, as the pull towards the mean would otherwise flatten the bend.
    ApplyElasticPitch(state, controls, frame, values);
    CountSteadyNote(state, frame, analysis);
    ApplyOnsetBend(state, controls, values);
    QuantizePitch(state, controls, frame, values);
}
