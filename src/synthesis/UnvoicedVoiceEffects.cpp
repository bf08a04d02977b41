/*
 * Renders one unvoiced frame into the spectra of the effect state and then writes them over the
 * frame's own residual arrays. The envelope is rebuilt from the frame's sinusoids first, because
 * the voices take their levels from it. Without choir a lead goes to the main pair and up to four
 * harmony voices go to the delay ring; with choir each voice goes to the main pair or to the ring
 * slot of its bus. DelayedCopy does the work the delayed voices share, and slot 0 of the ring
 * joins the output last. The ring is not turned here.
 */
#include "synthesis/UnvoicedVoiceEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/VectorMath.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"
#include "synthesis/PitchMicroVariation.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceEffectState.h"
#include "synthesis/VoiceRenderer.h"
#include "synthesis/VoiceSpectrum.h"

namespace {

constexpr double kNyquist = 22050.0;

double Control(const CSynthesisParams& params, unsigned id)
{
    return params.GetValue(id, 0.0);
}

// The current envelope through the frame's sinusoids; its ends 3 dB under the lowest and at the highest.
void RebuildEnvelope(const CSmsFrame& frame, CEnvelope* envelope)
{
    envelope->Reset();
    const float* frequencies = frame.GetFrequencies();
    const float* magnitudes = frame.GetMagnitudes();
    // The low end starts 3 dB above silence because 3 dB come off it below: a frame without usable
    // sinusoids then gets kSilenceDb at both ends.
    float lowest = 0.0f, highest = 0.0f, low = kSilenceDb + 3.0f, high = kSilenceDb;
    bool any = false;
    for (int i = 0; frequencies && magnitudes && i < frame.GetSineCount(); ++i) {
        const float f = frequencies[i];
        // Skips zero, negative and NaN frequencies alike.
        if (!(f > 0.0f))
            continue;
        envelope->AddPoint(f / kNyquist, magnitudes[i]);
        if (!any || f < lowest) {
            lowest = f;
            low = magnitudes[i];
        }
        if (!any || f > highest) {
            highest = f;
            high = magnitudes[i];
        }
        any = true;
    }
    // Sinusoids of -20 dB at 2205 Hz and -40 dB at 11025 Hz give points at x = 0.1 and 0.5, with
    // -40 at x = 1 and -23 at x = 0.
    envelope->AddPoint(1.0, high);
    envelope->AddPoint(0.0, low - 3.0f);
}

// Whether two envelopes read the same everywhere: equal point lists, interpolation and spacing, no floor guard.
bool SamePoints(const CEnvelope& a, const CEnvelope& b)
{
    const int n = a.GetPointCount();
    // A false answer only makes the caller read a map afresh, so a doubtful case, such as an
    // absent point list, counts as different.
    if (!a.IsPointList() || !b.IsPointList() || n != b.GetPointCount() ||
        a.GetInterpolationKind() != b.GetInterpolationKind() || a.GetFloorGuard() != 0 || b.GetFloorGuard() != 0 ||
        a.IsUniformlySpaced() != b.IsUniformlySpaced() || a.GetPoints() == nullptr || b.GetPoints() == nullptr)
        return false;
    for (int i = 0; i < n; ++i)
        if (a.GetPoints()[i].x != b.GetPoints()[i].x || a.GetPoints()[i].y != b.GetPoints()[i].y)
            return false;
    return true;
}

// The micro-variation ratio at a read position, raised to the fourth power and interpolated, less 1:
// the delay in seconds of a voice.
double DelayRatio(const std::vector<float>& table, int index, int before, double fraction)
{
    // Entries of 1.001 and 1.002 with fraction 0.5 give about 0.006, a delay of 6 ms.
    const double a = std::pow(static_cast<double>(table[static_cast<size_t>(before)]), 4.0);
    const double b = std::pow(static_cast<double>(table[static_cast<size_t>(index)]), 4.0);
    return a + (b - a) * fraction - 1.0;
}

// The frame's phases delayed by r seconds under envelope levels, added into pairs at a gain each: the
// levels and the delayed phases are made once for all the pairs, in buffers reused from copy to copy.
class DelayedCopy {
public:
    template <typename LevelAt> void Prepare(const float* phases, int bins, double r, LevelAt&& levelAt)
    {
        // The levels come first, since they set the bin count that the phases go by.
        PrepareLevels(bins, levelAt);
        PreparePhases(phases, r);
    }
    // The levels alone (kept for the next copies while they stay the same).
    template <typename LevelAt> void PrepareLevels(int bins, LevelAt&& levelAt)
    {
        bins_ = std::max(bins, 0);
        const size_t n = static_cast<size_t>(bins_);
        levels_.resize(n);
        for (int j = 0; j < bins; ++j)
            levels_[static_cast<size_t>(j)] = levelAt(j);
        // Converted in place: from here on levels_ holds linear amplitudes, no longer dB.
        DbToAmplitudes(levels_.data(), levels_.data(), bins);
    }
    // The phases delayed by r seconds, for the bins of the levels.
    void PreparePhases(const float* phases, double r)
    {
        const int bins = bins_;
        const size_t n = static_cast<size_t>(bins);
        rho_.resize(n);
        amplitudes_.resize(n);
        // The table depends on the bin count alone, so it is rebuilt only when that changes. Five
        // bins lie 5512.5 Hz apart with the last at 22050 Hz; the division needs at least two
        // bins, which RenderUnvoicedFrame checks beforehand.
        if (frequencies_.size() != n) {
            frequencies_.resize(n);
            for (int j = 0; j < bins; ++j)
                frequencies_[static_cast<size_t>(j)] = j * kNyquist / (bins - 1);
        }
        // A delay turns each bin in proportion to its frequency: 0.004 s adds 4 whole turns at
        // 1000 Hz but 4.5 at 1125 Hz, which reverses the sign there.
        for (size_t j = 0; j < n; ++j)
            rho_[j] = phases[j] + kTwoPi * frequencies_[j] * r;
    }
    void AddTo(double gain, SpectrumPair* into)
    {
        // The scaled values go to a buffer of their own, so that levels_ serves the next pan or
        // voice unchanged.
        for (size_t j = 0; j < static_cast<size_t>(bins_); ++j)
            amplitudes_[j] = levels_[j] * gain;
        AddPolarDouble(amplitudes_.data(), rho_.data(), into->real.data(), into->imaginary.data(), bins_);
    }

private:
    int bins_ = 0;
    std::vector<float> levels_;
    std::vector<double> rho_, amplitudes_;
    std::vector<double> frequencies_; // of each bin, Hz
};

} // namespace

float UnvoicedFormantFactor(float factor)
{
    // A factor of 0.5 gives 1 + 0.05 * (2 - 1) = 1.05; factors from 1 up leave the formants where
    // they are. The factor must be positive.
    return factor < 1.0f ? 1.0f + 0.05f * (1.0f / factor - 1.0f) : 1.0f;
}

int CountFrameRepeats(const VoiceEffectState& state, double frameTime, int framesSynthesized)
{
    // The newest time stands last in the array. The clamp keeps entries not yet filled out of the
    // count: they are 0 and would pass for repeats of a frame at time 0.
    const int n = std::clamp(framesSynthesized, 0, static_cast<int>(state.recentFrameTimes.size()));
    int repeats = 0;
    for (int i = 0; i < n; ++i)
        if (state.recentFrameTimes[state.recentFrameTimes.size() - 1 - static_cast<size_t>(i)] > frameTime - 1e-8)
            ++repeats;
    return repeats;
}

void RenderUnvoicedFrame(const UnvoicedFrameInputs& in)
{
    // Without any one of these nothing is changed, not even the previous factors.
    if (!in.params || !in.state || !in.frame || !in.envelope)
        return;
    const CSynthesisParams& params = *in.params;
    VoiceEffectState& state = *in.state;
    CSmsFrame& frame = *in.frame;

    if (params.PulseSynthesis != 0) {
        if (in.pulseTrain) {
            in.pulseTrain->count = 0;
            in.pulseTrain->index = 0;
        }
        if (in.pulsePattern)
            in.pulsePattern->Reset();
    }
    const float leadFormant = UnvoicedFormantFactor(in.leadFactor);
    RebuildEnvelope(frame, in.envelope);
    const CEnvelope& envelope = *in.envelope;

    // The bins handled are limited to what the state's buffers hold; the caller grows the buffers
    // beforehand if a larger residual is to be rendered whole.
    const int bins = std::min(frame.GetResidualSize(), state.SpectrumLength());
    float* magnitudes = frame.GetResidualMagnitudes();
    float* phases = frame.GetResidualPhases();
    // Two bins are the least that work, as bin positions are divided by bins - 1 throughout.
    const bool hasResidual = bins >= 2 && magnitudes && phases;
    // Only the output pairs are cleared. The ring still holds voices from earlier frames that are
    // due now or later.
    state.main.Clear(bins);
    if (in.stereo)
        state.right.Clear(bins);

    if (hasResidual) {
        const int repeats = CountFrameRepeats(state, frame.GetTime(), in.framesSynthesized);
        const bool synthUnvoiced = Control(params, SynthesisParam::HLNSynthUnvoiced) != 0.0;
        const std::vector<float>& table = PitchMicroVariationTable(0);
        const int tableSize = static_cast<int>(table.size());
        // Runs through 0, 0.1 .. 0.9 and starts again, so frame 23 gives 0.3. Adding 10 before the
        // second remainder keeps a negative count in range: -3 gives 0.7.
        const double fraction = (((in.framesSynthesized % 10) + 10) % 10) * 0.1;
        DelayedCopy copy;
        if (!in.choir) {
            const CEnvelope* timbreMap = nullptr;
            params.GetEnvelope(SynthesisParam::HLNLeadVoice_TimbreMapping, &timbreMap);
            const EnvelopeReader timbre(timbreMap);
            // With no timbre map or with the lead switched off the loop does not run, and the lead
            // adds nothing.
            for (int j = 0; timbreMap && Control(params, SynthesisParam::HLNLeadVoice) != 0.0 && j < bins; ++j) {
                // The fine structure stays; the envelope is read at the shifted frequency.
                const double x = static_cast<double>(j) / (bins - 1);
                const float e = envelope.GetValue(x);
                const double y = timbre.At(x);
                const float shifted = synthUnvoiced ? envelope.GetValue(y * leadFormant) : kSilenceDb;
                // Subtracting the envelope at the bin leaves the fine structure, which then rides
                // on the shifted envelope: -50 dB in the bin, -30 in the envelope there and -36 at
                // the shifted place give -56 dB.
                const double a = DbToAmplitude(shifted + magnitudes[j] - e) * in.outputLevel;
                // One repeat doubles the phases and two triple them, so that a frame rendered
                // again does not put out the same phases each time.
                const double phi = repeats > 0 ? phases[j] * (repeats + 1.0) : phases[j];
                const float re = static_cast<float>(a * std::cos(phi));
                const float im = static_cast<float>(a * std::sin(phi));
                state.main.real[static_cast<size_t>(j)] = re;
                state.main.imaginary[static_cast<size_t>(j)] = im;
                if (in.stereo) {
                    state.right.real[static_cast<size_t>(j)] = re;
                    state.right.imaginary[static_cast<size_t>(j)] = im;
                }
            }
            const double outLevel = Control(params, SynthesisParam::HLNOutLevel);
            for (int k = 0; k < 4; ++k) {
                // The parameters of the harmony voices lie ten ids apart; the first of each ten
                // switches the voice on and the third is its gain.
                const unsigned first = SynthesisParam::HLNVoice1 + 10u * static_cast<unsigned>(k);
                if (Control(params, first) == 0.0)
                    continue;
                const double gain = Control(params, first + 2) * outLevel;
                // The entry before the position is read as well, so the lowest usable position is
                // 1; the first voice's initial 0 is read as 1.
                const int position =
                    std::clamp(state.microVariationPositions[static_cast<size_t>(k)], 1, tableSize - 1);
                const double r = DelayRatio(table, position, position - 1, fraction);
                const float u = UnvoicedFormantFactor(in.harmonyFactors ? (*in.harmonyFactors)[k] : 1.0f);
                copy.Prepare(phases, bins, r, [&](int j) {
                    return synthUnvoiced ? envelope.GetValue(static_cast<double>(j) / (bins - 1) * u) : -100.0f;
                });
                // Voice k goes into slot k: voice 0 is heard in this frame, and voice 3 after the
                // ring has turned three times.
                copy.AddTo(gain, &state.delayRing[static_cast<size_t>(k)]);
            }
        } else {
            // Each voice's levels: the envelope at the voice's mapped frequencies, both read in one sweep;
            // voices with the same map share them, and the amplitudes while they follow each other.
            const size_t n = static_cast<size_t>(bins);
            std::vector<double> binX(n);
            // One row of levels per voice. With unvoiced synthesis off no row is read, and row 0
            // serves all voices at -100 dB.
            std::vector<float> mapped(n), levels(n * kChoirVoiceCount, -100.0f);
            for (int j = 0; j < bins; ++j)
                binX[static_cast<size_t>(j)] = static_cast<double>(j) / (bins - 1);
            std::array<bool, kChoirVoiceCount> read{}; // the voice's levels are read
            int prepared = -1;                         // the voice whose levels the copy holds as amplitudes
            for (int v = 0; v < kChoirVoiceCount; ++v) {
                const ChoirVoice& voice = state.choirVoices[static_cast<size_t>(v)];
                // Each voice starts at its own place in the table (85, 108, 133 .. for voices 0,
                // 1, 2 ..) and moves on by one entry per frame, wrapping at the end.
                const int index = (std::abs((v + 5) * (v + 17)) + in.framesSynthesized) % tableSize;
                const double r = DelayRatio(table, index, index == 0 ? tableSize - 1 : index - 1, fraction);
                const bool left = voice.leftPan > 0.0, right = in.stereo && voice.rightPan > 0.0;
                if (!left && !right)
                    continue;
                int whose = 0; // unread levels stay -100 dB
                if (synthUnvoiced) {
                    whose = v;
                    // Only voices whose own row was read can be matched, so whose always names a
                    // filled row. With the maps set by Build, voices 3 and 5 use the row of voice
                    // 0.
                    for (int u = 0; u < v && whose == v; ++u)
                        if (read[static_cast<size_t>(u)] &&
                            SamePoints(state.choirVoices[static_cast<size_t>(u)].frequencyMap, voice.frequencyMap))
                            whose = u;
                    if (whose == v) {
                        // The map's values at the bins stay from frame to frame while the map does.
                        ChoirVoice& own = state.choirVoices[static_cast<size_t>(v)];
                        // The bin count is part of the test because the same map read at another
                        // count gives other values.
                        if (own.mapAtBins.size() != n || !SamePoints(own.mapAtBinsReadFrom, voice.frequencyMap)) {
                            voice.frequencyMap.GetValues(binX.data(), mapped.data(), bins);
                            own.mapAtBins.assign(mapped.begin(), mapped.end());
                            voice.frequencyMap.CopyTo(&own.mapAtBinsReadFrom);
                        }
                        // The envelope changes with every frame, so only the mapped positions are
                        // kept, never the levels.
                        envelope.GetValues(own.mapAtBins.data(), levels.data() + n * static_cast<size_t>(v), bins);
                        read[static_cast<size_t>(v)] = true;
                    }
                }
                // Voice 3 after voice 2 converts row 0 to amplitudes again but does not read the
                // envelope again.
                if (prepared != whose) {
                    const float* own = levels.data() + n * static_cast<size_t>(whose);
                    copy.PrepareLevels(bins, [&](int j) { return own[j]; });
                    prepared = whose;
                }
                // The delay differs from voice to voice, so the phases are made anew even when the
                // amplitudes are shared.
                copy.PreparePhases(phases, r);
                // Bus 4 means slot 3, heard three turns later. Bus 0, or one beyond the ring, goes
                // straight to the output pair.
                const bool delayed = voice.bus >= 1 && voice.bus <= static_cast<int>(state.delayRing.size());
                if (left)
                    copy.AddTo(voice.gain * voice.leftPan,
                               delayed ? &state.delayRing[static_cast<size_t>(voice.bus - 1)] : &state.main);
                if (right)
                    copy.AddTo(voice.gain * voice.rightPan,
                               delayed ? &state.rightDelayRing[static_cast<size_t>(voice.bus - 1)] : &state.right);
            }
        }
    }

    // This must follow the voices, since harmony voice 0 and bus 1 write into slot 0 for this same
    // frame.
    AddSpectrumPair(state.delayRing[0], &state.main, bins);
    if (in.stereo)
        AddSpectrumPair(state.rightDelayRing[0], &state.right, bins);
    if (hasResidual) {
        // The voices read the frame's magnitudes and phases up to here, so overwriting them has to
        // wait until all are rendered.
        std::copy_n(state.main.real.begin(), bins, magnitudes);
        std::copy_n(state.main.imaginary.begin(), bins, phases);
        // Bins past the spectra carry nothing.
        std::fill(magnitudes + bins, magnitudes + frame.GetResidualSize(), 0.0f);
        std::fill(phases + bins, phases + frame.GetResidualSize(), 0.0f);
    }
    if (in.stereo && in.rightFrame && bins >= 2) {
        CSmsFrame& right = *in.rightFrame;
        // Arrays of the exact size are reused, otherwise new ones are allocated, where 0 means
        // success. They need no zero fill because the copies cover every bin; after a failed
        // allocation nothing is copied.
        if ((right.GetResidualSize() == bins && right.GetResidualMagnitudes() && right.GetResidualPhases()) ||
            right.AllocateResidual(bins, CSmsFrame::kResidualBits, /*zeroFill=*/0) == 0) {
            std::copy_n(state.right.real.begin(), bins, right.GetResidualMagnitudes());
            std::copy_n(state.right.imaginary.begin(), bins, right.GetResidualPhases());
        }
    }
    // For the lead this is also the value after construction; the harmony factors start at 1
    // instead.
    state.previousLeadFactor = -1.0f;
    state.previousHarmonyFactors.fill(-1.0f);
}
