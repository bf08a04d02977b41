// CSmsSynthesizer::SynthesizeFrame, one hop of output from one frame, and the output steps it shares
// with the frame batch and the stereo pair: accumulator shift, overlap-add, conversion to 16 bits and
// emission to the outputs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/CpuFeatures.h"
#include "core/NumberConversion.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "core/Units.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/WaveOutWriter.h"

namespace {

// Turns a frame of sinusoids and residual into hop samples of 16-bit sound. The frame is brought
// to Hz, copied into up to three harmony voices and transformed; the phases are then aligned or
// cleared, and the voices are summed into a spectrum whose inverse FFT is overlap-added into an
// accumulator of two hops. The first hop of the accumulator is finished and goes out; the second
// waits for the next call, which moves it down before adding its own frame. Each step thus relies
// on state left by the call before: accumulators, comb delay line, previous frames, phase states
// and output position. The position and frame counters move last, because emission and track times
// read their old values.
constexpr int kVoiceCount = 4;
// Upper bound on the phases set aside for the output track; savedPhases_ has to hold at least this
// many.
constexpr int kSavedPhaseCount = 10000;
// What a harmoniser voice takes of the frame: sinusoids, spectral shape, the EpR rows, and the pitch
// and level that it transposes and scales.
constexpr unsigned kHarmonizerCopyMask = 0x07F00087u | CSmsFrame::Pitch | CSmsFrame::Level;
constexpr unsigned kAllComponents = 0xFFFFFFFFu;

// One entry per sounding voice, with borrowed pointers. Entry 0 is the frame itself and the others
// are harmony voices. previous and state belong to the harmoniser slot, not to the place in the
// list, so a voice keeps its own history when a lower slot is switched on or off.
struct Voice {
    CSmsFrame* frame = nullptr;
    CSmsFrame* previous = nullptr;
    PhaseAlignState* state = nullptr;
    int align = 0;
    int useAnalysis = 0;
};

// The pitch in Hz of a frame that holds one above 0, else 0.
float VoicedPitch(const CSmsFrame& frame)
{
    if (!(frame.GetFlags() & CSmsFrame::Pitch))
        return 0.0f;
    const float pitch = frame.GetPitch();
    return pitch > 0.0f ? pitch : 0.0f;
}

// A pitch kept in cents becomes Hz.
void PitchToHz(CSmsFrame* frame)
{
    // The value is read while the flag is still set and the flag is dropped afterwards, so a
    // second call changes nothing. Null is accepted because the hybrid frame is optional.
    if (frame && (frame->GetFlags() & CSmsFrame::PitchInCents)) {
        frame->SetStoredPitch(frame->GetPitch());
        frame->SetFlags(frame->GetFlags() & ~CSmsFrame::PitchInCents);
    }
}

// Moves the frame in time so that its first phase becomes pi: harmonic j (from 0) turns by (j + 1) d,
// d being pi minus the first phase brought into [-pi, pi].
void MoveFirstPhaseToPi(CSmsFrame* frame)
{
    float* phases = frame->GetPhases();
    const int count = frame->GetSineCount();
    if (!phases || count < 1)
        return;
    // A shift in time turns a harmonic in proportion to its number. With a first phase of pi/2, d
    // is pi/2: the fundamental lands on pi and the second harmonic turns by pi. The results are
    // not wrapped again.
    const double d = WrapPhaseOneTurn(kPi - phases[0]);
    for (int j = 0; j < count; ++j)
        phases[j] = static_cast<float>(phases[j] + (j + 1) * d);
}

// The residual of the frame from dB and phases into real and imaginary parts, in place.
void ResidualToComplex(CSmsFrame* frame)
{
    float* magnitudes = frame->GetResidualMagnitudes();
    float* phases = frame->GetResidualPhases();
    if (!magnitudes || !phases)
        return;
    // Amplitude and phase are both read before either array is overwritten. 0 dB at phase pi/2
    // becomes real 0, imaginary 1. Afterwards the arrays no longer hold dB and radians, so a
    // second pass over the same residual would give nonsense.
    for (int k = 0; k < frame->GetResidualSize(); ++k) {
        const double a = DbToAmplitude(magnitudes[k]);
        const double phi = phases[k];
        magnitudes[k] = static_cast<float>(a * std::cos(phi));
        phases[k] = static_cast<float>(a * std::sin(phi));
    }
}

// A harmoniser voice of the frame, transposed by factor and scaled by amplitude. Absolute frequencies
// move with the pitch; above the original pitch the magnitudes are read again from the spectral shape
// at the new frequencies.
std::unique_ptr<CSmsFrame> MakeHarmonyVoice(const CSmsFrame& frame, float pitch, float factor, float amplitude,
                                            int sizeValue, float nyquist)
{
    auto voice = std::make_unique<CSmsFrame>();
    frame.CopyTo(voice.get(), kHarmonizerCopyMask, /*copyTime=*/1);
    const float newPitch = pitch * factor;
    voice->AllocatePitch(0);
    voice->SetStoredPitch(newPitch);
    // The level is in dB, so it goes to linear amplitude for the scaling and back again.
    voice->SetLevel(AmplitudeToDb(DbToAmplitude(frame.GetLevel()) * amplitude));
    // Normalised frequencies are left alone, since they follow the new pitch when Denormalize
    // rebuilds them. Absolute ones are scaled here: 440 Hz with factor 1.5 becomes 660 Hz.
    if (!(voice->GetFlags() & CSmsFrame::NormalizedFrequencies) && voice->GetFrequencies())
        for (int k = 0; k < voice->GetSineCount(); ++k)
            voice->GetFrequencies()[k] *= factor;
    // Dropping the copied magnitudes makes Denormalize take them from the shape. At a factor of 1
    // or below, or without a shape, the copied magnitudes stay.
    if (factor > 1.0f && voice->GetSpectralShape())
        voice->Clear(CSmsFrame::SineMagnitudes, /*keepMemory=*/1);
    voice->Denormalize(63, sizeValue, 0.0f, nullptr, nyquist, nyquist, 0.0f, nullptr, 0.0f, 0, /*keepMemory=*/1, 0);
    voice->AllocatePitch(0); // rebuilding the frequencies spends the pitch; the voice keeps its own
    voice->SetStoredPitch(newPitch);
    return voice;
}

// Samples [from, to) of the accumulator: NaN taken as 0, clamped to +-32765, and rounded half away
// from zero (as lround does) into 16 bits.
__attribute__((always_inline)) inline void ClampAndRoundLoop(float* a, int16_t* out, int from, int to)
{
    for (int i = from; i < to; ++i) {
        float v = a[i];
        // A NaN is the one value that differs from itself, so this comparison finds it before the
        // clamp.
        v = v == v ? v : 0.0f;
        v = std::min(std::max(v, -32765.0f), 32765.0f);
        a[i] = v;
        // A float's v + 1/2 is exact in double, so truncating it rounds.
        const double d = static_cast<double>(v);
        // The cast truncates towards zero, so the half is added away from zero: 2.5 gives 3 and
        // -2.5 gives -3. In float arithmetic 0.49999997 + 0.5 would round up to 1 and give 1; in
        // double it stays below 1 and gives 0.
        out[i] = static_cast<int16_t>(static_cast<int>(d < 0.0 ? d - 0.5 : d + 0.5));
    }
}

// Does eight samples at a time what ClampAndRoundLoop does singly, and must give the same results,
// because ConvertHop picks one or the other by processor. The scalar loop finishes the last 0 to 7
// samples, or the whole block where the vector part is not built.
LUMEROS_WIDE_VECTORS void ClampAndRoundWide(float* a, int16_t* out, int n)
{
    int i = 0;
#if defined(__x86_64__)
    const __m256 low = _mm256_set1_ps(-32765.0f);
    const __m256 high = _mm256_set1_ps(32765.0f);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d zero = _mm256_setzero_pd();
    for (; i + 8 <= n; i += 8) {
        __m256 v = _mm256_loadu_ps(a + i);
        // The ordered comparison gives all ones for a number and zero bits for a NaN, so the AND
        // turns NaN into 0. This has to precede the clamp: _mm256_max_ps returns its second
        // operand for a NaN, which would make it -32765.
        v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
        v = _mm256_min_ps(_mm256_max_ps(v, low), high);
        _mm256_storeu_ps(a + i, v);
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            // Eight floats widen to two sets of four doubles, low half first, so that the packing
            // below keeps the samples in order.
            const __m256d d = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1));
            const __m256d negative = _mm256_cmp_pd(d, zero, _CMP_LT_OQ);
            // Picks d - 0.5 where d is negative and d + 0.5 elsewhere; the conversion that follows
            // truncates.
            const __m256d rounded = _mm256_blendv_pd(_mm256_add_pd(d, half), _mm256_sub_pd(d, half), negative);
            halves[h] = _mm256_cvttpd_epi32(rounded);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(halves[0], halves[1]));
    }
#endif
    ClampAndRoundLoop(a, out, i, n);
}

} // namespace

// Keeps the first count sinusoids with whichever of the three arrays the frame had. The values are
// copied out first because clearing and reallocating does not preserve them; a frame with count or
// fewer is left untouched.
void CSmsSynthesizer::LimitSinusoids(CSmsFrame* frame, int count)
{
    if (frame->GetSineCount() <= count)
        return;
    const unsigned bits = frame->GetFlags() & CSmsFrame::kSineBits;
    std::vector<float> kept[3];
    const float* arrays[3] = {frame->GetFrequencies(), frame->GetMagnitudes(), frame->GetPhases()};
    for (int k = 0; k < 3; ++k)
        if (arrays[k])
            kept[k].assign(arrays[k], arrays[k] + count);
    frame->Clear(CSmsFrame::kSineBits, /*keepMemory=*/1);
    frame->AllocateSines(count, bits, /*zeroFill=*/1);
    float* targets[3] = {frame->GetFrequencies(), frame->GetMagnitudes(), frame->GetPhases()};
    // An array that the frame lacked has an empty copy and is skipped.
    for (int k = 0; k < 3; ++k)
        if (targets[k] && !kept[k].empty())
            std::copy(kept[k].begin(), kept[k].end(), targets[k]);
}

void CSmsSynthesizer::ShiftAccumulator(std::vector<float>& accumulator, std::vector<float>& spectrum, int hop)
{
    // Drops the hop already put out and makes room for the new one. With a hop of 256, samples
    // 256..511 move to 0..255 and 256..511 become 0. An accumulator shorter than two hops is left
    // as it is, while the spectrum is zeroed in either case.
    if (static_cast<int>(accumulator.size()) >= 2 * hop) {
        std::memmove(accumulator.data(), accumulator.data() + hop, sizeof(float) * static_cast<size_t>(hop));
        std::fill(accumulator.begin() + hop, accumulator.begin() + 2 * hop, 0.0f);
    }
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
}

// Converts the finished first hop, limited to what both buffers hold. The clamp is written back to
// that part of the accumulator; the second hop keeps its unclamped floats, since the next frame
// still adds to it.
void CSmsSynthesizer::ConvertHop(std::vector<float>& accumulator, std::vector<int16_t>& block, int hop)
{
    const int n = std::min({hop, static_cast<int>(accumulator.size()), static_cast<int>(block.size())});
    if (HasWideVectors())
        ClampAndRoundWide(accumulator.data(), block.data(), n);
    else
        ClampAndRoundLoop(accumulator.data(), block.data(), 0, n);
}

void CSmsSynthesizer::CountHop()
{
    outputPosition_ += GetHopSize();
    ++framesSynthesized_;
}

void CSmsSynthesizer::OverlapAddSignal(const float* signal, std::vector<float>& accumulator) const
{
    const int hop = GetHopSize();
    float* out = accumulator.data();
    // With overlap, the second half of the signal joins the hop going out now and the first half
    // joins the hop that waits. signal must hold two hops.
    if (spectral_.GetOverlap() != 0.0f) {
        for (int i = 0; i < hop; ++i) {
            out[i] += signal[hop + i];
            out[hop + i] += signal[i];
        }
        return;
    }
    // The frame centred in the accumulator, the samples around its middle bridged by a line.
    const int c = std::clamp(transformer_.GetSize(), 4, hop);
    const int half = c / 2;
    for (int i = half; i < half + c; ++i)
        out[i] += signal[i - half];
    const float u = out[half - 2];
    const float v = out[half + 2];
    // Overwrites out[half - 1] to out[half + 1], around the index where the added signal begins,
    // with quarter steps between the neighbours: u = 0 and v = 8 give 2, 4, 6.
    for (int k = 1; k <= 3; ++k)
        out[half - 2 + k] = u + static_cast<float>(k) * (v - u) / 4.0f;
}

void CSmsSynthesizer::EmitHop()
{
    if (framesSynthesized_ <= 0)
        return; // the first hop after construction is never emitted
    const int hop = GetHopSize();
    if ((outputFlags_ & kRealTimeOutput) && realTimeOpen_ && writer_)
        writer_->Write(outputBlock_.data());
    // The position still counts the hops before this one, and the first of them was not emitted,
    // so writing starts one hop back: the second call writes where the position stood at the
    // first. A failed write is remembered in soundWriteFailed_ and does not stop the synthesis.
    if ((outputFlags_ & kSoundOutput) && outputSound_) {
        if (outputSound_->MixSamples(outputBlock_.data(), hop, outputPosition_ - hop) != 0)
            soundWriteFailed_ = true;
        CountClipped(outputBlock_, hop);
        if (stereo_ && rightSound_) {
            if (rightSound_->MixSamples(rightOutputBlock_.data(), hop, outputPosition_ - hop) != 0)
                soundWriteFailed_ = true;
            CountClipped(rightOutputBlock_, hop);
        }
    }
}

void CSmsSynthesizer::CountClipped(const std::vector<int16_t>& block, int hop)
{
    const int n = std::min(hop, static_cast<int>(block.size()));
    // The limits are those of the clamp in ConvertHop, so this must run on converted samples. A
    // sample that reaches 32765 exactly counts too.
    for (int i = 0; i < n; ++i)
        clippedSamples_ += block[static_cast<std::size_t>(i)] >= 32765 || block[static_cast<std::size_t>(i)] <= -32765;
}

void CSmsSynthesizer::AddWaveformAndComb(const CSmsFrame* frame, int type, int comb, float combFrequency,
                                         float* signal)
{
    const CSynthesisParams& set = *params_;
    const double time = frame->GetTime();
    const int hop = GetHopSize();
    const float gain =
        static_cast<float>(set.GetValue(SynthesisParam::Amp, time) * set.GetValue(SynthesisParam::AmpSpec, time));
    const bool combOn = comb != 0 && !combDelayLine_.empty();
    // Start of the last two hops of the delay line, where the current frame is added; what lies
    // before it is the past that the comb reads. With the comb on, the line must hold at least two
    // hops.
    const int lineOffset = static_cast<int>(combDelayLine_.size()) - 2 * hop;
    float* line = combDelayLine_.data();
    const float feedback = static_cast<float>(set.GetValue(SynthesisParam::ResCombFilterDelayCont, time));
    // Below 60 Hz, which includes the 0 passed for unvoiced frames, no echo is added and the
    // direct sound keeps its full gain. The line still fills, so it has a past when the pitch
    // returns.
    const bool feedbackOn = combOn && combFrequency >= 60.0f;
    if (combOn) {
        std::memmove(line, line + hop, sizeof(float) * (combDelayLine_.size() - static_cast<size_t>(hop)));
        std::fill(combDelayLine_.end() - hop, combDelayLine_.end(), 0.0f);
    }
    const int16_t* s = frame->GetSamples();
    if ((type & 4) && s && frame->GetSampleCount() > 0) {
        // An even count lets both ends be filled in one pass, so an odd last sample is dropped:
        // 513 samples with a hop of 256 give n = 512 and h = 256. A single sample gives h = 0 and
        // adds nothing.
        const int n = std::min(frame->GetSampleCount(), 2 * hop) & ~1;
        const int h = n / 2;
        const bool fir = set.GetValue(SynthesisParam::ResWaveFIR, time) != 0.0;
        const float direct = feedbackOn ? (1.0f - feedback) * gain : gain;
        for (int i = 0; i < h; ++i) {
            // Triangular fade from both ends towards the middle: with h = 256, i = 128 weighs 0.5,
            // and the first and last samples weigh 0.
            const float r = static_cast<float>(i) / static_cast<float>(h);
            float a = 0.0f, b = 0.0f;
            if (!fir) {
                a = s[i] * r;
                b = s[n - 1 - i] * r;
            } else if (i > 0) {
                // Smooths with weights 1/4, 1/2, 1/4. i = 0 is excluded because it would read
                // s[-1] and s[n]; its fade weight is 0 anyway.
                a = ((s[i - 1] + s[i + 1]) / 2.0f + s[i]) * r / 2.0f;
                b = ((s[n - i - 2] + s[n - i]) / 2.0f + s[n - i - 1]) * r / 2.0f;
            }
            signal[i] += a * direct;
            signal[n - 1 - i] += b * direct;
            if (combOn) {
                // The line stores the samples without gain or feedback share, because the read
                // below applies both.
                line[lineOffset + i] += a;
                line[lineOffset + n - 1 - i] += b;
            }
        }
    }
    if (feedbackOn) {
        // Goes back one period of the comb frequency: 44100 Hz at 441 Hz is 100 samples, so k =
        // lineOffset - 100. The clamp keeps all two hops read from k inside the line, and a period
        // longer than the stored past starts at its oldest sample.
        const int k = std::clamp(TruncateToInt(lineOffset - samplingRate_ / combFrequency), 0, lineOffset);
        for (int i = 0; i < 2 * hop; ++i) {
            const float tri = i < hop ? static_cast<float>(i) / hop : static_cast<float>(2 * hop - i) / hop;
            signal[i] += tri * line[k + i] * gain * feedback;
        }
    }
}

int CSmsSynthesizer::SynthesizeFrame(CSmsFrame* frame, CSmsFrame* hybrid, float nyquist,
                                     const AnalysisSource* source)
{
    // The frame stays the caller's, yet it is changed in place: pitch, phases and sinusoids may
    // differ afterwards.
    return SynthesizeOwnedOrBorrowed(frame, hybrid, nyquist, source, nullptr);
}

int CSmsSynthesizer::SynthesizeFrame(std::unique_ptr<CSmsFrame> frame, std::unique_ptr<CSmsFrame> hybrid,
                                     float nyquist, const AnalysisSource* source)
{
    // Read before the call because the order in which arguments are evaluated is unspecified;
    // after the move, frame.get() would be null. Both frames live until the synthesis returns,
    // unless the track takes the first.
    CSmsFrame* raw = frame.get();
    return SynthesizeOwnedOrBorrowed(raw, hybrid.get(), nyquist, source, std::move(frame));
}

int CSmsSynthesizer::SynthesizeOwnedOrBorrowed(CSmsFrame* frame, CSmsFrame* hybrid, float nyquist,
                                               const AnalysisSource* source, std::unique_ptr<CSmsFrame> taken)
{
    // Nothing is shifted, emitted or counted here, and the result is the same 0 as after a full
    // hop.
    if (!frame || !params_)
        return 0;
    CSynthesisParams& set = *params_;
    const int hop = GetHopSize();
    const double time = frame->GetTime();
    auto at = [&](unsigned id) { return set.GetValue(id, time); };

    if (fundamentalOnly_ && frame->GetSineCount() >= 2)
        LimitSinusoids(frame, 1);
    // Copied before the transformer sees the frame, so the right channel starts from the residual
    // as it came in.
    if (stereo_ && !rightFrame_) {
        rightFrame_ = std::make_unique<CSmsFrame>();
        frame->CopyTo(rightFrame_.get(), CSmsFrame::kResidualBits, /*copyTime=*/1);
    }
    // Must precede the vibrato and harmony steps, which do their arithmetic in Hz.
    PitchToHz(frame);
    PitchToHz(hybrid);

    ShiftAccumulator(accumulator_, spectrum_, hop);
    if (voiceEffects_)
        ShiftAccumulator(voiceAccumulator_, voiceSpectrum_, hop);
    if (stereo_)
        ShiftAccumulator(rightAccumulator_, rightSpectrum_, hop);

    Voice voices[kVoiceCount];
    int voiceCount = 1;
    phaseAlign_[0].source = source;
    voices[0] = {frame, &previousFrames_[0], &phaseAlign_[0], static_cast<int>(at(SynthesisParam::PhaseAlign)),
                 static_cast<int>(at(SynthesisParam::PhaseAlignUseAnalysis))};
    // Owns the harmony voices until the call ends; voices holds bare pointers to them.
    std::unique_ptr<CSmsFrame> harmony[kVoiceCount - 1];
    float pitch = VoicedPitch(*frame);
    if (pitch > 0.0f) {
        if (frame->GetFlags() & CSmsFrame::NormalizedFrequencies) {
            const float q = frame->GetAuxiliaryValue();
            // Scales the distance of the pitch from the auxiliary value: q = 200, pitch = 210 and
            // weight 0.5 give 205. Weight 0 flattens the pitch to q and weight 1 leaves it. The
            // harmony voices below start from the result.
            pitch = q + (pitch - q) * static_cast<float>(at(SynthesisParam::VibratoWeight));
            frame->SetStoredPitch(pitch);
        }
        for (int n = 1; n < kVoiceCount; ++n) {
            // A slot takes five consecutive parameters: switch, amplitude, factor, phase
            // alignment, use of analysis. Slot 2 therefore begins at Harmonizer1 + 5.
            const unsigned first = SynthesisParam::Harmonizer1 + 5u * static_cast<unsigned>(n - 1);
            if (at(first) == 0.0)
                continue;
            float factor = static_cast<float>(at(first + 2));
            const float attribute = static_cast<float>(at(SynthesisParam::AttSinePitchTransposition));
            // A value of 0 counts as no extra transposition, rather than a factor that would bring
            // the pitch to 0.
            if (attribute != 0.0f)
                factor *= attribute;
            // Made before transformer_.Apply, which is then given the main frame and not these
            // voices.
            harmony[n - 1] = MakeHarmonyVoice(*frame, pitch, factor, static_cast<float>(at(first + 1)),
                                              transformer_.GetSize(), nyquist);
            // State is indexed by slot n, while the list is packed through voiceCount: with slot 2
            // alone switched on, voices[1] uses phaseAlign_[2].
            phaseAlign_[n].source = source;
            voices[voiceCount++] = {harmony[n - 1].get(), &previousFrames_[n], &phaseAlign_[n],
                                    static_cast<int>(at(first + 3)), static_cast<int>(at(first + 4))};
        }
    }

    // The pitch value counts: rebuilding the frequencies from it spends the pitch bit.
    const bool hadPitch = (frame->GetFlags() & CSmsFrame::Pitch) != 0;
    transformer_.Apply(frame, nyquist, hybrid, nullptr);
    // The value outlives the pitch bit, so hadPitch stands in for the flag here.
    pitch = hadPitch && frame->GetPitch() > 0.0f ? frame->GetPitch() : 0.0f;
    const bool voiced = pitch > 0.0f;

    int savedCount = 0;
    if (!set.SPPSynthesis && frame->GetPhases()) {
        // Set aside before the alignment below rewrites or clears the phases, so that the track
        // can receive the transformed frame's own phases.
        if ((outputFlags_ & kTrackOutput) && outputTrack_ && voiced) {
            savedCount = std::min(frame->GetSineCount(), kSavedPhaseCount);
            std::copy_n(frame->GetPhases(), savedCount, savedPhases_.begin());
        }
        // -1 marks that no period start is known. Slots without a sounding voice are reset too, so
        // none resumes from a period before the unvoiced stretch.
        if (!voiced)
            for (PhaseAlignState& state : phaseAlign_)
                state.periodStart = state.nextPeriodStart = -1.0;
        for (int v = 0; v < voiceCount; ++v) {
            Voice& voice = voices[v];
            if (voiced && voice.align) {
                if (!voice.useAnalysis)
                    voice.frame->Clear(CSmsFrame::SinePhases, /*keepMemory=*/1);
                MoveFirstPhaseToPi(voice.frame);
                AlignPhases(voice.frame, voice.previous, voice.state, voice.useAnalysis, nyquist);
            } else {
                // Without alignment the phases are dropped and the period forgotten, so a later
                // aligned frame does not continue from a stale start.
                voice.frame->Clear(CSmsFrame::SinePhases, /*keepMemory=*/1);
                voice.state->periodStart = voice.state->nextPeriodStart = -1.0;
            }
        }
    }

    if (set.SPPSynthesis) {
        const float transposition = static_cast<float>(at(SynthesisParam::HLNLeadVoice_PitchTransposition));
        set.SetParameter(SynthesisParam::HLNLeadVoice, 1.0f, CEnvelope::kWholeEnvelope);
        ApplyVoiceEffects(transposition, frame, samplingRate_, framePeriod_, /*bandPhaseRate=*/0.0, rightFrame_.get());
        // The sinusoids go only after ApplyVoiceEffects has been given the frame; with them gone,
        // the main spectrum below gets none from it.
        frame->Clear(CSmsFrame::kSineBits, /*keepMemory=*/1);
    }

    const int comb = static_cast<int>(at(SynthesisParam::ResCombFilter));
    const float combFrequency = voiced ? pitch * static_cast<float>(at(SynthesisParam::FreqSine)) : 0.0f;
    // Read at time 0, unlike the other settings, so a change along the envelope has no effect.
    const int type = static_cast<int>(set.GetValue(SynthesisParam::Type, 0.0));
    const int twiceNyquist = TruncateToInt(2.0f * nyquist);
    CSmsFrame* frames[kVoiceCount];
    CSmsFrame* previous[kVoiceCount];
    for (int v = 0; v < voiceCount; ++v) {
        frames[v] = voices[v].frame;
        previous[v] = voices[v].previous;
    }
    AddFramesToSpectrum(type, spectrum_.data(), samplingRate_, twiceNyquist, hop, hop, voiceCount, frames, previous,
                        comb, combFrequency);
    const int fftSize = spectral_.GetFftSize();
    const int bins = spectral_.GetOverlap() != 0.0f ? fftSize / 2 : fftSize / 4;
    if (stereo_ && (type & 2) && !(type & 1) && rightFrame_ && rightFrame_->GetResidualSize() >= 1 &&
        (rightFrame_->GetFlags() & CSmsFrame::kResidualBits))
        spectral_.AddResidualToSpectrum(rightFrame_.get(), rightSpectrum_.data(), samplingRate_, twiceNyquist / 2,
                                        bins, comb, combFrequency);

    float* signal = spectrum_.data();
    spectral_.InverseFft(&signal, hop);
    if (stereo_) {
        float* right = rightSpectrum_.data();
        spectral_.InverseFft(&right, hop);
    }
    // Works on samples, hence after the inverse FFT, and on the main signal alone.
    AddWaveformAndComb(frame, type, comb, combFrequency, signal);

    CSmsFrame* voiceOutput = voiceOutputFrame_.get();
    if (set.SPPSynthesis && voiceOutput && (voiceOutput->GetFlags() & CSmsFrame::kResidualBits) &&
        voiceOutput->GetResidualMagnitudes() && voiceOutput->GetResidualPhases()) {
        ResidualToComplex(voiceOutput);
        CSmsFrame* one[1] = {voiceOutput};
        CSmsFrame* mainPrevious[1] = {&previousFrames_[0]};
        AddFramesToSpectrum(type, voiceSpectrum_.data(), samplingRate_, twiceNyquist, hop, hop, 1, one, mainPrevious,
                            comb, combFrequency);
        float* voiceSignal = voiceSpectrum_.data();
        spectral_.InverseFft(&voiceSignal, hop);
        if (spectral_.GetOverlap() != 0.0f) {
            // Copied over the old contents, not added: accumulator_ already holds the previous
            // frame's waiting half, and keeping it here as well would count it twice.
            std::copy_n(voiceSignal + hop, hop, voiceAccumulator_.begin());
            std::copy_n(voiceSignal, hop, voiceAccumulator_.begin() + hop);
        } else {
            OverlapAddSignal(voiceSignal, voiceAccumulator_);
        }
        // Consumed: a later frame that gets no residual from the chain adds nothing.
        voiceOutput->Clear(CSmsFrame::kResidualBits, /*keepMemory=*/1);
        // An unvoiced frame leaves the voice signal out of the mix.
        if (voiced)
            for (int i = 0; i < 2 * hop; ++i)
                accumulator_[i] += voiceAccumulator_[i];
    }

    OverlapAddSignal(signal, accumulator_);
    // Conversion clamps the first hop, so both the voice signal and the main signal have to be in
    // the accumulator by now.
    ConvertHop(accumulator_, outputBlock_, hop);
    if (stereo_) {
        OverlapAddSignal(rightSpectrum_.data(), rightAccumulator_);
        ConvertHop(rightAccumulator_, rightOutputBlock_, hop);
    }
    EmitHop();

    if ((outputFlags_ & kTrackOutput) && outputTrack_) {
        // The track takes the frame, or a copy of one that stays the caller's.
        std::unique_ptr<CSmsFrame> out = taken ? std::move(taken) : std::make_unique<CSmsFrame>();
        if (out.get() != frame) {
            frame->CopyTo(out.get(), kAllComponents, /*copyTime=*/1);
        }
        // Puts back the phases from before the alignment. The array is allocated again because the
        // alignment step may have cleared it.
        if (savedCount > 0) {
            out->AllocateSines(out->GetSineCount(), CSmsFrame::SinePhases, /*zeroFill=*/1);
            if (float* phases = out->GetPhases())
                std::copy_n(savedPhases_.begin(), std::min(savedCount, out->GetSineCount()), phases);
        }
        // The track runs on output time, not on the frame's own: position 44100 at 44100 Hz is 1
        // second.
        out->SetTime(static_cast<double>(outputPosition_) / samplingRate_);
        out->Normalize(voiced ? 63 : 61, transformer_.GetNyquist(), 0);
        // Ownership passes to the track here, so frame must not be used after this point when it
        // was handed over.
        outputTrack_->AddFrame(std::move(out));
    }
    CountHop();
    return 0;
}
