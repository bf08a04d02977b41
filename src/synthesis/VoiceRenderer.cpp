/*
 * Renders the voices of a synthesis frame by moving regions of a source spectrum, given in dB and
 * radians, to new harmonic places, and adds the sum to the caller's real and imaginary bins. A
 * voice goes through SetUpVoice, RenderLaneHarmonics, RenderLaneRest and AddLaneOutput in that
 * order, passing its results along in its own lane. The first two steps and the last touch state
 * or output that voices can share, so they run one voice after another; the rest step can run on
 * several threads once the frame's caches are filled. Partial maps and phase corrections outlive
 * the frame, so a harmonic's phase can go on smoothly when its source partial changes. A pulse
 * variant builds the voice from the envelope and an unwrapped phase curve instead of moving
 * regions.
 */
#include "synthesis/VoiceRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/CpuFeatures.h"
#include "core/Phase.h"
#include "core/SynthesisParams.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsRegion.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"
#include "synthesis/VoiceSpectrum.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The top of the frequency axis: bin j of n lies at j * 22050 / (n - 1) Hz, and envelope positions
// 0 .. 1 cover the same range.
constexpr double kNyquist = 22050.0;

double Control(const CSynthesisParams* params, unsigned id)
{
    // Without parameters a control reads 0.
    return params ? params->GetValue(id, 0.0) : 0.0;
}

// The map with x and y exchanged on its inner points (its inverse); identity for no map.
void InvertMap(const CEnvelope* map, CEnvelope* out)
{
    ConfigurePointEnvelope(out, CEnvelope::kLinear, -20000.0f, 20000.0f);
    const int n = map ? map->GetPointCount() : 0;
    // A map needs both end points to be inverted; with fewer than two points it counts as no map.
    if (n < 2) {
        out->AddPoint(1.0, 1.0f);
        return;
    }
    double x = 0.0;
    float y = 0.0f;
    map->GetPoint(0, &x, &y);
    out->AddPoint(0.0, y);
    map->GetPoint(n - 1, &x, &y);
    out->AddPoint(1.0, y);
    for (int i = 1; i < n - 1; ++i) {
        map->GetPoint(i, &x, &y);
        // An inner point (0.3, 0.4) becomes (0.4, 0.3). The end points above keep their y and are
        // pinned to 0 and 1, so the inverse covers the whole axis.
        out->AddPoint(y, static_cast<float>(x));
    }
}

// Whether bin j (of bins over 0 .. 22050 Hz) lies near an old harmonic: the partial k or k + 1 nearest
// to it (k the partial below the bin by the pitch), existing (frequency above 0), within 110 Hz for
// the fundamental and 55 Hz for the others. Bins first .. bins - 1 into mask.
__attribute__((always_inline)) inline void NearOldHarmonicsLoop(const float* frequencies, int count, float pitch,
                                                                int bins, int first, uint8_t* mask)
{
    // The index is tested before the frequency is read, as k can be -1 or run past the last
    // partial.
    auto exists = [&](int p) { return p >= 0 && p < count && frequencies[p] > 0.0f; };
    for (int j = first; j < bins; ++j) {
        // With 1025 bins and a pitch of 200 Hz, bin 20 lies at 430.7 Hz and k becomes 1. If
        // partial 1 is at 400 Hz, the distance of 30.7 Hz is within 55 and the bin is marked. At
        // least two bins are needed for the division.
        const double fj = j * kNyquist / (bins - 1);
        const int k = TruncToBin(fj / pitch - 1.0);
        int nearest = -1;
        if (exists(k))
            nearest = k;
        // The comparison is strict, so a bin exactly between two partials stays with the lower
        // one. The wide version keeps the same rule.
        if (exists(k + 1) && (nearest < 0 || std::fabs(frequencies[k + 1] - fj) < std::fabs(frequencies[k] - fj)))
            nearest = k + 1;
        // The old harmonics themselves stay out of the gap fill; the noise between them stays in.
        mask[j] = nearest >= 0 && std::fabs(frequencies[nearest] - fj) < (nearest == 0 ? 110.0 : 55.0);
    }
}

#if defined(__x86_64__)
// 32-bit lane masks of the 64-bit lane masks of m, and back.
LUMEROS_WIDE_VECTORS inline __m128i NarrowMask(__m256d m)
{
    // A lane of all ones is a NaN, and its conversion to float keeps the sign and the top bits, so
    // it stays all ones; a zero lane stays zero. This holds for full masks, not for arbitrary
    // values.
    return _mm_castps_si128(_mm256_cvtpd_ps(m));
}

LUMEROS_WIDE_VECTORS inline __m256d WidenMask(__m128i m)
{
    // Sign extension turns -1 into a 64-bit -1 and leaves 0 as 0, so full masks keep their
    // meaning.
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(m));
}

// The frequencies (*f) of partials p of the ones that exist (0 for the others), and the lanes where they do.
LUMEROS_WIDE_VECTORS inline __m128i ExistingPartials(const float* frequencies, int count, __m128i p, __m128* f)
{
    // The masked gather loads nothing for lanes outside 0 .. count - 1, so an index such as -1
    // cannot read beyond the array.
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(p, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(_mm_set1_epi32(count), p));
    *f = _mm_mask_i32gather_ps(_mm_setzero_ps(), frequencies, p, _mm_castsi128_ps(inside), 4);
    return _mm_and_si128(inside, _mm_castps_si128(_mm_cmpgt_ps(*f, _mm_setzero_ps())));
}

// |f - fj|, f widened.
LUMEROS_WIDE_VECTORS inline __m256d DistanceTo(__m128 f, __m256d fj)
{
    // Clearing the sign bit gives the absolute value.
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(_mm256_cvtps_pd(f), fj));
}

// NearOldHarmonicsLoop four bins at a time, with the same masks.
LUMEROS_WIDE_VECTORS void NearOldHarmonicsWide(const float* frequencies, int count, float pitch, int bins,
                                               uint8_t* mask)
{
    const __m256d nyquist = _mm256_set1_pd(kNyquist);
    const __m256d span = _mm256_set1_pd(bins - 1);
    const __m256d perPitch = _mm256_set1_pd(pitch);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d limit = _mm256_set1_pd(1 << 28);
    const __m256d fundamentalReach = _mm256_set1_pd(110.0);
    const __m256d reach = _mm256_set1_pd(55.0);
    const __m128i none = _mm_set1_epi32(-1);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    int j = 0;
    for (; j + 4 <= bins; j += 4) {
        // Multiplied first and divided after, as in the scalar loop: another order could round
        // differently and change a mask at the edge of the reach.
        const __m256d fj = _mm256_div_pd(
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(j), steps)), nyquist), span);
        const __m256d q = _mm256_sub_pd(_mm256_div_pd(fj, perPitch), one);
        // TruncToBin: held within +-2^28, NaN to 0.
        const __m256d held = _mm256_min_pd(_mm256_max_pd(q, _mm256_sub_pd(_mm256_setzero_pd(), limit)), limit);
        // For a NaN q the clamp yields -2^28; the ordered comparison zeroes that lane, so it
        // converts to 0 like the scalar path.
        const __m128i k = _mm256_cvttpd_epi32(_mm256_and_pd(held, _mm256_cmp_pd(q, q, _CMP_ORD_Q)));
        // Subtracting the lanes of -1 adds 1.
        const __m128i k1 = _mm_sub_epi32(k, none);
        __m128 fk, fk1;
        const __m128i hasK = ExistingPartials(frequencies, count, k, &fk);
        const __m128i hasK1 = ExistingPartials(frequencies, count, k1, &fk1);
        const __m256d dk = DistanceTo(fk, fj);
        const __m256d dk1 = DistanceTo(fk1, fj);
        const __m128i closer = NarrowMask(_mm256_cmp_pd(dk1, dk, _CMP_LT_OQ));
        // Partial k + 1 wins when it exists and either k does not or k + 1 is strictly closer. The
        // distance of a partial that does not exist is meaningless, so the existence masks have to
        // take part.
        const __m128i takeK1 = _mm_and_si128(hasK1, _mm_or_si128(_mm_andnot_si128(hasK, none), closer));
        const __m128i nearest = _mm_blendv_epi8(k, k1, takeK1);
        const __m256d d = _mm256_blendv_pd(dk, dk1, WidenMask(takeK1));
        const __m256d reachOf = _mm256_blendv_pd(reach, fundamentalReach,
                                                 WidenMask(_mm_cmpeq_epi32(nearest, _mm_setzero_si128())));
        const __m128i near =
            _mm_and_si128(_mm_or_si128(hasK, takeK1), NarrowMask(_mm256_cmp_pd(d, reachOf, _CMP_LT_OQ)));
        // The saturating packs shrink a lane of -1 to a byte of -1, and the final mask turns it
        // into 1, so the low four bytes hold the 0 or 1 values of four bins.
        const __m128i bytes = _mm_and_si128(_mm_packs_epi16(_mm_packs_epi32(near, near), near), _mm_set1_epi8(1));
        const int packed = _mm_cvtsi128_si32(bytes);
        std::memcpy(mask + j, &packed, 4);
    }
    // The last zero to three bins go through the scalar loop: with 1025 bins the vectors cover 0
    // .. 1023 and the loop does bin 1024.
    NearOldHarmonicsLoop(frequencies, count, pitch, bins, j, mask);
}
#endif

} // namespace

// Allocates the working buffers up front, so later frames reallocate just when the bin count
// grows. The voice memories hold raw pointers into the harmony vectors, so those vectors must keep
// their size for the renderer's whole life.
CVoiceRenderer::CVoiceRenderer(const VoiceRenderBindings& bindings)
    : bindings_(bindings), complexAmplitudes_(kVoiceEffectSpectrumLength, 0.0f),
      complexReal_(kVoiceEffectSpectrumLength, 0.0f), complexImag_(kVoiceEffectSpectrumLength, 0.0f),
      nearMask_(kVoiceEffectSpectrumLength, 0), harmonyPreviousMaps_((kRenderedVoiceCount - 1) * kPartialLimit, -1),
      harmonyCorrections_((kRenderedVoiceCount - 1) * kPartialLimit, 0.0)
{
    // Voice 0 has no slice here, so voice v starts at (v - 1) * kPartialLimit.
    for (int v = 1; v < kRenderedVoiceCount; ++v) {
        memory_[v].previousMap = harmonyPreviousMaps_.data() + (v - 1) * kPartialLimit;
        memory_[v].corrections = harmonyCorrections_.data() + (v - 1) * kPartialLimit;
        memory_[v].alignmentTimeOffset = &harmonyAlignmentTimeOffsets_[v];
    }
    // The lead's memory is the chain's, which the chain clears when a voiced passage ends.
    if (VoiceEffectState* state = bindings_.state) {
        memory_[0].previousMap = state->previousPartialMap.data();
        memory_[0].corrections = state->partialPhaseCorrections.data();
        memory_[0].alignmentTimeOffset = &state->alignmentTimeOffset;
    } else {
        // Without a chain state the lead borrows the first harmony voice's memory, so the getters
        // still have storage to return; SetUpVoice renders nothing in that case.
        memory_[0] = memory_[1];
    }
    ConfigurePointEnvelope(&phaseEnvelope_, CEnvelope::kCubic, -20000.0f, 20000.0f);
    for (std::unique_ptr<Lane>& lane : lanes_) {
        lane = std::make_unique<Lane>();
        lane->voiceReal.assign(kVoiceEffectSpectrumLength, 0.0f);
        lane->voiceImag.assign(kVoiceEffectSpectrumLength, 0.0f);
        lane->gapMarks.assign(kVoiceEffectSpectrumLength, 0);
        // Rests at silence between harmonics. RenderHarmonics writes a harmonic's core bins and
        // puts them back afterwards; a leftover value would leak into the next harmonic's blend.
        lane->coreMagnitudes.assign(kVoiceEffectSpectrumLength, kSilenceDb);
        lane->amplitudes.assign(kVoiceEffectSpectrumLength, 0.0f);
        lane->coreAmplitudes.assign(kVoiceEffectSpectrumLength, 0.0f);
        lane->mapA.assign(kPartialLimit, -1);
        lane->mapB.assign(kPartialLimit, -1);
        lane->newFrequencies.assign(kPartialLimit, 0.0f);
        lane->regionGains.assign(kPartialLimit, 0.0f);
    }
}

CVoiceRenderer::~CVoiceRenderer() = default;

// Forgets the harmony voices' phase continuity. A map entry of -1 means no earlier partial, so the
// next frame finds no change of partial to make up for.
void CVoiceRenderer::ClearPassage()
{
    std::fill(harmonyPreviousMaps_.begin(), harmonyPreviousMaps_.end(), -1);
    std::fill(harmonyCorrections_.begin(), harmonyCorrections_.end(), 0.0);
    harmonyAlignmentTimeOffsets_.fill(0.0);
}

// Buffers grow and never shrink. Growing can move them, so pointers from ComplexBins or
// NearOldHarmonics must not be held across it; the bin count is part of both caches' keys, so a
// different size refills them.
void CVoiceRenderer::GrowScratch(int bins)
{
    if (bins <= static_cast<int>(complexReal_.size()))
        return;
    const size_t n = static_cast<size_t>(bins);
    for (std::vector<float>* values : {&complexAmplitudes_, &complexReal_, &complexImag_})
        values->resize(n, 0.0f);
    nearMask_.resize(n, 0);
}

void CVoiceRenderer::GrowLane(Lane& lane, int bins)
{
    if (bins <= static_cast<int>(lane.voiceReal.size()))
        return;
    const size_t n = static_cast<size_t>(bins);
    for (std::vector<float>* values : {&lane.voiceReal, &lane.voiceImag, &lane.amplitudes, &lane.coreAmplitudes})
        values->resize(n, 0.0f);
    // New bins start at silence, not at 0, because these values are in dB and 0 dB would be full
    // level.
    lane.coreMagnitudes.resize(n, kSilenceDb);
    lane.gapMarks.resize(n, 0);
}

const int32_t* CVoiceRenderer::GetPreviousPartialMap(int voice) const
{
    // An index out of range is clamped to the nearest voice. The pointer leads to live memory that
    // the voice's next frame overwrites.
    return memory_[std::clamp(voice, 0, kRenderedVoiceCount - 1)].previousMap;
}

const double* CVoiceRenderer::GetPhaseCorrections(int voice) const
{
    return memory_[std::clamp(voice, 0, kRenderedVoiceCount - 1)].corrections;
}

// Finds the zero-based source partial that output harmonic i is taken from: the timbre map places
// the harmonic on the source's axis and the nearest multiple of the source pitch is picked.
// Returns -1 without partials or a positive pitch.
int CVoiceRenderer::MapPartial(const CSmsFrame& frame, const EnvelopeReader& timbreMap, float sourcePitch,
                               float newPitch, int i)
{
    const int count = frame.GetSineCount();
    const float* frequencies = frame.GetFrequencies();
    if (count <= 0 || !frequencies || !(sourcePitch > 0.0f))
        return -1;
    const float s = timbreMap.At((i + 1) * static_cast<double>(newPitch) / kNyquist) * 22050.0f;
    // With a source pitch of 200 Hz, a new pitch of 300 Hz and an identity map, harmonic i = 1
    // lies at 600 Hz: 3.500001 truncates to 3, so h = 2. The small excess over one half sends ties
    // upward, so 500 Hz also gives h = 2.
    int h = TruncToBin(s / sourcePitch + 0.500001) - 1;
    const float* magnitudes = frame.GetMagnitudes();
    // A neighbour more than 15 dB stronger takes over: with -60 dB at h and -40 dB at h + 1, h
    // moves up. The second test cannot undo the first, as the partial just left is the weaker one.
    // The fundamental is left out and keeps its nearest partial.
    if (i > 0 && magnitudes) {
        if (h >= 0 && h < count - 1 && frequencies[h] > 0.0f && frequencies[h + 1] > 0.0f &&
            magnitudes[h + 1] > magnitudes[h] + 15.0f)
            h = h + 1;
        if (h > 0 && h < count - 1 && frequencies[h] > 0.0f && frequencies[h - 1] > 0.0f &&
            magnitudes[h - 1] > magnitudes[h] + 15.0f)
            h = h - 1;
    }
    // Harmonics mapped above the last partial reuse it, and a place near 0 Hz falls back to the
    // first.
    return std::clamp(h, 0, count - 1);
}

void CVoiceRenderer::LowBandBins(int b, int* m, int* n)
{
    // n is the exclusive end of the low band and m the bin where its fade begins. For b = 20, a =
    // 13, n = 9 and m = 6, so bins 0 .. 6 stay at full level and bins 7 and 8 drop to 2/3 and 1/3.
    const int a = b >= 9 ? b - 7 : b;
    *n = (a == 7 || a == 8) ? 2 : std::max(a - 4, 0);
    *m = std::max(*n - 3, 0);
}

float CVoiceRenderer::LoudnessLookup::At(double x) const
{
    // A missing first shape reads as 0 dB and a missing second one repeats the first, so the blend
    // is defined in either case. Values of -60 and -40 dB at fraction 0.25 give -55, and the fixed
    // 50 dB makes that -5.
    const float va = a ? a->GetValue(x) : 0.0f;
    const float vb = b ? b->GetValue(x) : va;
    return va + (vb - va) * fraction + 50.0f;
}

void CVoiceRenderer::PrepareLoudness(LoudnessLookup* lookup) const
{
    *lookup = LoudnessLookup{};
    const CSmsRegion* region = bindings_.loudnessPreset;
    if (!region)
        return;
    // Set before the frame search, so it says that a preset exists, not that its shapes were
    // found; callers test this flag and not the pointers.
    lookup->loaded = true;
    const double loudness = Control(bindings_.params, SynthesisParam::HLNLeadVoice_Loudness);
    // Loudness 1 reads the preset's start and loudness 0 one hop before its end. With 1 s, a hop
    // of 0.01 s and loudness 0.25, t is 0.7425 s.
    const double t = (region->GetDuration() - region->GetHop()) * (1.0 - loudness);
    int index = 0;
    float fraction = 0.0f;
    if (region->GetFrameIndexAtTime(t, &index, &fraction) != 0)
        return;
    const CSmsFrame* a = region->GetFrame(index);
    // With no fraction the next frame is not asked for, as the index may already be the last.
    const CSmsFrame* b = fraction > 0.0f ? region->GetFrame(index + 1) : a;
    lookup->a = a ? a->GetSpectralShape() : nullptr;
    lookup->b = b ? b->GetSpectralShape() : lookup->a;
    lookup->fraction = fraction;
}

// Moves the source frame's resonances in place and adds the filter and loudness gains to them, so
// later readers of the frame see the moved values. Returns false when the frame carries none, and
// the level then comes from the envelope.
bool CVoiceRenderer::PrepareResonances(const VoiceRenderCall& call, const LoudnessLookup& loudness, Lane& lane)
{
    CSmsFrame& source = *call.source;
    if (!(source.GetFlags() & CSmsFrame::Resonances0))
        return false;
    InvertMap(call.warp, &lane.inverseWarp);
    InvertMap(call.timbreMap, &lane.inverseTimbre);
    ConfigurePointEnvelope(&lane.resonanceMap, CEnvelope::kLinear, 0.0f, 1.0f);
    lane.resonanceMap.AddPoint(1.0, 1.0f);
    auto move = [&](CResonance* resonance) {
        if (!resonance)
            return;
        const double f = resonance->GetFrequency();
        const double x2 = lane.inverseTimbre.GetValue(lane.inverseWarp.GetValue(f / kNyquist));
        double g = call.sineShapeFilter ? call.sineShapeFilter->GetValue(x2) : 0.0;
        if (loudness.loaded)
            g += loudness.At(x2);
        resonance->Set(x2 * kNyquist, resonance->GetAmplitudeDb() + g, resonance->GetBandwidth());
        // The new place is the x and the old one the y, so the level sweep can look up from an
        // output frequency where the resonance came from.
        lane.resonanceMap.AddPoint(x2, static_cast<float>(f / kNyquist));
    };
    // The stored counts are held to the arrays' capacities, and empty slots are skipped inside
    // move.
    SmsEpRRow& row = source.GetEpRRow(0);
    for (int i = 0; i < std::min(row.excitationResonanceCount, SmsEpRRow::kMaxExcitationResonances); ++i)
        move(row.excitationResonances[static_cast<size_t>(i)].get());
    for (int i = 0; i < std::min(row.resonanceCount, SmsEpRRow::kMaxResonances); ++i)
        move(row.resonances[static_cast<size_t>(i)].get());
    return true;
}

// Writes a smoothed copy of the envelope as the newest entry of the choir's history. Inner point i
// is taken as partial i and placed at i times the source pitch; the two end values are copied
// unsmoothed.
void CVoiceRenderer::RebuildChoirEnvelope(const CEnvelope& envelope, float sourcePitch)
{
    CEnvelope& newest = bindings_.state->TurnChoirEnvelopeHistory();
    ConfigurePointEnvelope(&newest, CEnvelope::kLinear, -20000.0f, 20000.0f);
    const int count = envelope.GetPointCount();
    if (count < 2)
        return;
    newest.AddPoint(0.0, envelope.GetValueAt(0));
    newest.AddPoint(1.0, envelope.GetValueAt(count - 1));
    for (int i = 1; i <= count - 2; ++i) {
        const double hz = i * static_cast<double>(sourcePitch);
        // The half width of the average grows with frequency: 0 up to 1300 Hz, and 1 is reached at
        // 6500 Hz, where (5 - 1) * 0.25 = 1.
        const int w = hz > 1300.0 ? std::min(TruncToBin((hz / 1300.0 - 1.0) * 0.25), 10) : 0;
        double sum = 0.0;
        // Near the ends the outermost inner point is repeated, so the sum always has 2w + 1 terms
        // to match the divisor.
        for (int j = i - w; j <= i + w; ++j)
            sum += envelope.GetValueAt(std::clamp(j, 1, count - 2));
        newest.AddPoint(hz / kNyquist, static_cast<float>(sum / (2 * w + 1)));
    }
    bindings_.state->ChoirLinesAtLag(0).Build(newest);
}

// Shifts the source phases in place so that the fundamental reaches the alignment phase. The
// phases from before are kept, because the accumulator has to follow the source's own progress and
// not the alignment.
void CVoiceRenderer::AlignSourceOnce(const VoiceRenderCall& call, double pAvg)
{
    CSmsFrame* source = call.source;
    // The pointer alone does not identify a frame, since the same object can be filled again; time
    // and frame stamp complete the key.
    if (alignedFrame_ == source && alignedTime_ == source->GetTime() && alignedStamp_ == call.framesSynthesized)
        return;
    alignedFrame_ = source;
    alignedTime_ = source->GetTime();
    alignedStamp_ = call.framesSynthesized;
    float* phases = source->GetPhases();
    const int count = std::min(source->GetSineCount(), kPartialLimit);
    unalignedPhases_.assign(phases, phases + count);
    // Later voices of the frame see it aligned already; aligning again would not move it.
    VoiceEffectState& state = *bindings_.state;
    const float alignment =
        bindings_.services.estimatePhaseAlignment
            ? bindings_.services.estimatePhaseAlignment(state.fundamentalAlignmentPhase, call.sourcePitch, source)
            : phases[0];
    state.fundamentalAlignmentPhase = alignment;
    // The phase difference becomes one time shift, so partial i turns i + 1 times as far and the
    // waveform keeps its shape. For a difference of 0.5 rad the first partial turns by 0.5 and the
    // third by 1.5; pAvg cancels out.
    const double shift = WrapPhaseSigned(alignment - phases[0]) / (kTwoPi * pAvg);
    for (int i = 0; i < source->GetSineCount(); ++i)
        phases[i] = static_cast<float>(WrapPhasePositive(phases[i] + kTwoPi * (i + 1) * pAvg * shift));
}

// The accumulator holds how far the output fundamental runs ahead of source partial h0. At pAvg =
// 200 Hz, a period of 5 ms, h0 = 0 and k = 1.5, the partial advances one turn a frame, so the
// accumulator gains half a turn.
void CVoiceRenderer::AdvancePhaseAccumulator(const VoiceRenderCall& call, VoiceMemory& memory, int h0, double pAvg,
                                             double k, bool changed)
{
    const VoiceEffectState& state = *bindings_.state;
    const double period = bindings_.framePeriod;
    const double frameTime = call.source->GetTime();
    const double lastTime = state.lastFrameTime;
    const double phase = unalignedPhases_[static_cast<size_t>(h0)];
    const double expected = kTwoPi * (h0 + 1) * pAvg * period;
    const bool skipped = frameTime >= lastTime + 1.5 * period;
    // A step of three periods means two skipped frames. The small excess keeps a ratio such as
    // 2.9999999999 from truncating one too low.
    const int skippedFrames = skipped ? TruncToBin((frameTime - lastTime) / period + 1e-8 - 1.0) : 0;
    double advance = 0.0;
    // With a previous frame and the same partial, the measured phase corrects the nominal advance;
    // otherwise the old phase belongs to nothing comparable and the pitch alone decides.
    if (call.framesSynthesized > 1 && state.pitchHistoryA.back() > 0.0f && !changed) {
        double p0 = memory.phaseX;
        // An unchanged phase means the remembered value is this frame's own, so the prediction
        // starts from the entry before it, carried over the frames in between.
        if (std::fabs(phase - memory.phaseX) <= 1e-8) {
            p0 = memory.phaseY;
            const int n = TruncToBin((frameTime - memory.timeY) / period + 1e-8 - 1.0);
            if (n > 0)
                p0 += expected * n;
        }
        if (skippedFrames > 0)
            p0 += expected * skippedFrames;
        const double d = WrapPhaseSigned(phase - (p0 + expected));
        advance = (d + expected) * (k - 1.0);
    } else {
        advance = expected * (k - 1.0);
    }
    double& accumulator = *call.phaseAccumulator;
    accumulator += advance;
    if (frameTime <= lastTime)
        accumulator += advance;
    else if (skippedFrames > 0)
        accumulator -= expected * skippedFrames;

    // The history moves just when time does, so a held frame cannot push out the last distinct
    // phase.
    if (frameTime > lastTime) {
        memory.phaseY = memory.phaseX;
        memory.timeY = memory.timeX;
        memory.phaseX = static_cast<float>(phase);
        memory.timeX = frameTime;
    }
}

// Checks the call and fills the voice's lane with bins, pitches, partial maps, levels and time
// offset. When it returns false the voice must not go on to the later steps, whose lane data would
// be an earlier frame's.
bool CVoiceRenderer::SetUpVoice(const VoiceRenderCall& call)
{
    VoiceEffectState* state = bindings_.state;
    CSmsFrame* source = call.source;
    CSmsFrame* band = call.bandSource;
    // The voice range is tested before the lane and memory arrays are indexed.
    if (!state || !source || !band || !call.outReal || !call.outImag || !call.envelope || !call.timbreMap ||
        !call.phaseAccumulator || call.voice < 0 || call.voice >= kRenderedVoiceCount)
        return false;
    // The output pairs are the chain state's, whose spectra hold the band source's bins.
    const int bins = std::min(band->GetResidualSize(), state->SpectrumLength());
    // Bin positions divide by bins - 1, so a single bin has no spacing.
    if (bins < 2 || !band->GetResidualMagnitudes() || !band->GetResidualPhases())
        return false;
    Lane& lane = *lanes_[static_cast<size_t>(call.voice)];
    GrowScratch(bins);
    GrowLane(lane, bins);
    const float sourcePitch = call.sourcePitch;
    const float newPitch = sourcePitch * call.pitchFactor;
    // Written as negations so that a NaN pitch is rejected as well.
    if (!(sourcePitch > 0.0f) || !(newPitch > 0.0f))
        return false;

    // Setup.
    lastLane_ = call.voice;
    lane.bins = bins;
    const bool pulse = bindings_.params && bindings_.params->PulseSynthesis != 0;
    lane.pulse = pulse;
    std::fill_n(lane.voiceReal.begin(), bins, 0.0f);
    std::fill_n(lane.voiceImag.begin(), bins, 0.0f);
    // Counts the harmonics up to 22050 Hz, rounded: at 200 Hz, 110.25 gives 110. The cap is the
    // size of the lane's partial arrays.
    const int harmonics = std::min(TruncToBin(22050.0f / newPitch + 0.5f), kPartialLimit);
    lane.harmonics = harmonics;
    CSmsFrame& voiceFrame = lane.voiceFrame;
    voiceFrame.Clear(CSmsFrame::kComponentBits, /*keepMemory=*/1);
    voiceFrame.AllocateSines(harmonics, CSmsFrame::kSineBits, /*zeroFill=*/1);
    voiceFrame.AllocateResidual(bins, CSmsFrame::kResidualBits, /*zeroFill=*/1);
    voiceFrame.SetTime(source->GetTime());

    const float* sourceFrequencies = source->GetFrequencies();
    const EnvelopeReader timbre(call.timbreMap);
    for (int i = 0; i < harmonics; ++i) {
        // Two maps are kept: mapA gives frequency and phase from the source, mapB gives the
        // spectral region from the band source. When both are one frame the search is not
        // repeated.
        lane.mapB[i] = MapPartial(*band, timbre, sourcePitch, newPitch, i);
        if (pulse)
            continue;
        const int h = band == source ? lane.mapB[i] : MapPartial(*source, timbre, sourcePitch, newPitch, i);
        lane.mapA[i] = h;
        const float f = h >= 0 ? call.pitchFactor * sourceFrequencies[h] : 0.0f;
        // Brings a borrowed partial to the harmonic's place and keeps its relative detuning. At a
        // factor of 1.5, harmonic i = 1 from partial h = 2 at 603 Hz gives 904.5 * 2 / 3 = 603 Hz,
        // where the exact harmonic of 300 Hz is 600.
        lane.newFrequencies[i] = h == i ? f : f * static_cast<float>(i + 1) / static_cast<float>(h + 1);
    }
    // A previous factor of -1 means there was none, so the present one stands in.
    const double ref = call.previousFactor == -1.0f ? call.pitchFactor : call.previousFactor;
    double pRef = ref > 0.0 ? state->pitchHistoryA.back() / ref : 0.0;
    if (!(pRef > 0.0))
        pRef = sourcePitch;
    // Means over the step from the last frame to this one. With a last output pitch of 300 Hz, a
    // factor of 1.5 throughout and a source pitch now of 210 Hz, pRef is 200, pAvg 205 and pOut
    // 307.5.
    const double pAvg = (pRef + sourcePitch) / 2.0;
    const double pOut = (pRef * ref + newPitch) / 2.0;
    lane.pAvg = pAvg;
    lane.pOut = pOut;
    const int h0 = !pulse && harmonics > 0 ? lane.mapA[0] : -1;
    // The output fundamental's advance over that of partial h0. Dividing by h0 + 1 keeps the
    // output at the mean pitch factor even when the fundamental is taken from a higher partial.
    const double k = (call.pitchFactor + ref) / (2.0 * (std::max(h0, 0) + 1));
    // Reset under the same condition as FillGaps runs; for other factors the marks are neither
    // written nor read.
    if (!pulse && call.pitchFactor > 1.0f)
        std::fill_n(lane.gapMarks.begin(), bins, 0);

    PrepareLoudness(&lane.loudness);
    // Has to follow PrepareLoudness, whose lookup is added to the resonances' levels.
    lane.epr = PrepareResonances(call, lane.loudness, lane);
    lane.envelope = call.envelope;
    // Works on a copy, so the caller's envelope stays as it was for other voices.
    if (call.pitchFactor < 1.0f && bindings_.services.enhanceFormantPeaks) {
        call.envelope->CopyTo(&lane.workEnvelope);
        bindings_.services.enhanceFormantPeaks(call.pitchFactor, &lane.workEnvelope);
        lane.envelope = &lane.workEnvelope;
    }
    if (call.breath > 1e-8f && bindings_.services.buildHarmonicLevelCurve)
        bindings_.services.buildHarmonicLevelCurve();
    // The history turns once a frame, so its lags count frames whatever the number of voices.
    if (bindings_.choir && choirStamp_ != call.framesSynthesized) {
        // The first voice set up in a frame supplies the history's entry, including any peak
        // enhancement of its envelope.
        choirStamp_ = call.framesSynthesized;
        RebuildChoirEnvelope(*lane.envelope, sourcePitch);
    }

    if (!pulse) {
        VoiceMemory& memory = memory_[call.voice];
        outputTimeOffset_ = 0.0;
        if (h0 >= 0 && source->GetPhases()) {
            // Alignment comes first, since it stores the unaligned phases that the accumulator and
            // the lines below read.
            AlignSourceOnce(call, pAvg);
            // The first voiced frame does not count as a change, nor does an entry of -1.
            const bool changed = state->voicedRun > 1 && memory.previousMap[0] != h0 && memory.previousMap[0] != -1;
            AdvancePhaseAccumulator(call, memory, h0, pAvg, k, changed);
            const double unaligned = unalignedPhases_[static_cast<size_t>(h0)];
            if (changed && memory.previousMap[0] < static_cast<int>(unalignedPhases_.size())) {
                // The fundamental's output phase goes on from the partial it used before.
                const double before = unalignedPhases_[static_cast<size_t>(memory.previousMap[0])];
                *memory.alignmentTimeOffset += WrapPhaseSigned(before - unaligned) / (kTwoPi * pOut);
            }
            // The wanted phase of the output fundamental is turned into seconds at the output
            // pitch, so one number serves all harmonics. A quarter turn at 250 Hz is 1 ms, which
            // RenderHarmonics makes three quarters of a turn for the third harmonic.
            const double psi = WrapPhasePositive(unaligned + *call.phaseAccumulator);
            outputTimeOffset_ =
                WrapPhaseSigned(psi - source->GetPhases()[h0]) / (kTwoPi * pOut) + *memory.alignmentTimeOffset;
        }
        lane.outputTimeOffset = outputTimeOffset_;
    }
    return true;
}

void CVoiceRenderer::RenderLaneHarmonics(const VoiceRenderCall& call)
{
    Lane& lane = *lanes_[static_cast<size_t>(call.voice)];
    VoiceMemory& memory = memory_[call.voice];
    if (lane.pulse) {
        RenderPulseVariant(call, lane, memory, lane.pAvg, lane.bins, *lane.envelope);
        return;
    }
    // Whisper and robot leave the harmonics out, but the maps below are still recorded, so the
    // next frame compares against this frame's partials.
    if (!(call.whisper > 1e-8f || call.robot > 1e-8f))
        RenderHarmonics(call, lane, memory);
    const int harmonics = lane.harmonics;
    // Stored after rendering, because RenderHarmonics still needs the last frame's map. The unused
    // tail is cleared, so a harmonic that appears later starts without an old partial or
    // correction.
    std::copy_n(lane.mapA.begin(), harmonics, memory.previousMap);
    std::fill(memory.previousMap + harmonics, memory.previousMap + kPartialLimit, -1);
    std::fill(memory.corrections + harmonics, memory.corrections + kPartialLimit, 0.0);
}

// May run on a pool thread next to other voices, so it has to keep to its own lane and find the
// frame caches already filled. The gap fill depends on the marks left by the harmonic step.
void CVoiceRenderer::RenderLaneRest(const VoiceRenderCall& call)
{
    Lane& lane = *lanes_[static_cast<size_t>(call.voice)];
    if (lane.pulse)
        return;
    if (lane.choir.pending && bindings_.services.renderPlannedChoir)
        bindings_.services.renderPlannedChoir(&lane.choir);
    AddLowBand(call, lane, lane.bins);
    if (call.pitchFactor > 1.0f)
        FillGaps(call, lane, lane.bins);
}

// Adds to the output and does not overwrite it. Voices may write to the same pair, so this must
// not run for two of them at once.
void CVoiceRenderer::AddLaneOutput(const VoiceRenderCall& call)
{
    const Lane& lane = *lanes_[static_cast<size_t>(call.voice)];
    for (int j = 0; j < lane.bins; ++j) {
        call.outReal[j] += lane.voiceReal[j];
        call.outImag[j] += lane.voiceImag[j];
    }
}

void CVoiceRenderer::RenderVoice(const VoiceRenderCall& call)
{
    if (!SetUpVoice(call))
        return;
    RenderLaneHarmonics(call);
    RenderLaneRest(call);
    AddLaneOutput(call);
}

bool CVoiceRenderer::CanRenderTogether(const VoiceRenderCall* calls, int count) const
{
    // The choir's harmonics are the only ones whose rendering touches no state the voices share in turn
    // (the other voices follow one sweetness level); the pulse variant moves a shared pulse train.
    if (!bindings_.choir || (bindings_.params && bindings_.params->PulseSynthesis != 0) || count < 2)
        return false;
    // A lane and its memory belong to one voice number, so two calls for the same voice cannot run
    // together.
    std::array<bool, kRenderedVoiceCount> seen{};
    for (int i = 0; i < count; ++i) {
        const VoiceRenderCall& call = calls[i];
        // The frame caches hold one frame: every voice reads the same.
        if (call.source != call.bandSource || call.source != calls[0].source || call.voice < 0 ||
            call.voice >= kRenderedVoiceCount || seen[static_cast<size_t>(call.voice)])
            return false;
        seen[static_cast<size_t>(call.voice)] = true;
    }
    return true;
}

// Gives the threaded path when it is allowed, or else plain RenderVoice calls in order. A thread
// count of 0 or less asks for the default.
void CVoiceRenderer::RenderVoices(const VoiceRenderCall* calls, int count, int threads)
{
    if (threads <= 0)
        threads = VoiceRenderPool::DefaultThreads();
    if (threads < 2 || !CanRenderTogether(calls, count)) {
        for (int i = 0; i < count; ++i)
            RenderVoice(calls[i]);
        return;
    }
    // The steps the voices share or take in turn, in their order: setup, source alignment, choir
    // envelope, phase accumulators, partial maps, and the choir's plans and phase tables; the choir's
    // additions into the shared spectra are recorded.
    if (!pool_ || pool_->Threads() != threads)
        pool_ = std::make_unique<VoiceRenderPool>(threads);
    pool_->Announce();
    std::array<const VoiceRenderCall*, kRenderedVoiceCount> ready{};
    int readyCount = 0;
    bool gaps = false;
    if (bindings_.services.readChoirFrames)
        bindings_.services.readChoirFrames();
    for (int i = 0; i < count; ++i) {
        if (!SetUpVoice(calls[i]))
            continue;
        // Voices that fail setup are left out, and the others keep the callers' order, on which
        // the final additions depend.
        ready[static_cast<size_t>(readyCount++)] = &calls[i];
        gaps = gaps || calls[i].pitchFactor > 1.0f;
        VoiceRenderChoirWork& work = lanes_[static_cast<size_t>(calls[i].voice)]->choir;
        work.ClearRecord();
        // Recording stays on until the replay below, while deferring covers just the harmonic
        // step: the choir is planned here in order and rendered later by RenderLaneRest.
        work.record = true;
        work.defer = true;
        RenderLaneHarmonics(calls[i]);
        work.defer = false;
    }
    if (readyCount == 0)
        return;
    // The frame's caches, filled before the voices read them together.
    const VoiceRenderCall& first = *ready[0];
    // The ready voices read one frame, so the first one's bin count holds for the others. The
    // calls must also agree on framesSynthesized and sourcePitch, which are parts of the cache
    // keys: a mismatch would refill a cache while other threads read it.
    const int bins = lanes_[static_cast<size_t>(first.voice)]->bins;
    const float* imag = nullptr;
    ComplexBins(*first.bandSource, bins, first.framesSynthesized, &imag);
    if (gaps)
        NearOldHarmonics(*first.source, first.sourcePitch, bins, first.framesSynthesized);

    // The rest of each voice on its own, on the pool's threads.
    const std::function<void(int)> job = [this, &ready](int r) { RenderLaneRest(*ready[static_cast<size_t>(r)]); };
    // The job holds ready by reference and the replay needs finished lanes, so both rely on Run
    // returning after the last voice.
    pool_->Run(readyCount, job);
    // The additions into the shared spectra in the voices' order.
    for (int r = 0; r < readyCount; ++r) {
        const VoiceRenderCall& call = *ready[static_cast<size_t>(r)];
        VoiceRenderChoirWork& work = lanes_[static_cast<size_t>(call.voice)]->choir;
        // Floating-point sums depend on their order. Replaying by voice keeps thread timing out of
        // the result.
        work.Replay();
        work.record = false;
        AddLaneOutput(call);
    }
}

// For each harmonic, places a region of the band source around its new bin, with one gain and one
// phase offset, and adds it to the lane. With the choir, frequencies and phases are worked out
// here and the harmonics are handed over as a list after the loop.
void CVoiceRenderer::RenderHarmonics(const VoiceRenderCall& call, Lane& lane, VoiceMemory& memory)
{
    const int harmonicCount = lane.harmonics;
    const double pOut = lane.pOut;
    const CEnvelope& envelope = *lane.envelope;
    const LoudnessLookup& loudness = lane.loudness;
    VoiceEffectState& state = *bindings_.state;
    const CSmsFrame& source = *call.source;
    const CSmsFrame& band = *call.bandSource;
    const int bins = std::min(band.GetResidualSize(), state.SpectrumLength());
    const float* sourceFrequencies = source.GetFrequencies();
    const float* phases = source.GetPhases();
    const float* bandFrequencies = band.GetFrequencies();
    const float* bandMagnitudes = band.GetMagnitudes();
    const float* bandResidual = band.GetResidualMagnitudes();
    const float* bandPhases = band.GetResidualPhases();
    // The source serves here if it has enough bins; a shorter one would be read past its end, so
    // the band source takes its place.
    const float* splineSource = source.GetResidualMagnitudes() && source.GetResidualSize() >= bins
                                    ? source.GetResidualMagnitudes()
                                    : bandResidual;
    if (!sourceFrequencies || !bandFrequencies)
        return;
    float* frequencies = lane.voiceFrame.GetFrequencies();
    float* magnitudes = lane.voiceFrame.GetMagnitudes();
    float* voicePhases = lane.voiceFrame.GetPhases();
    float* regionMagnitudes = lane.voiceFrame.GetResidualMagnitudes();
    float* regionPhases = lane.voiceFrame.GetResidualPhases();

    const CSynthesisParams* params = bindings_.params;
    const double shiftWithPitch = Control(params, SynthesisParam::AttSineShapeShiftWithPitch);
    const double frequencyShift = Control(params, SynthesisParam::FreqSineShift);
    const double sweetness = Control(params, SynthesisParam::HLNSweetness);
    const float sourcePitch = call.sourcePitch;
    const float fundamentalLevel = envelope.GetValue(sourcePitch / kNyquist);
    const int fftSize = std::max(bindings_.fftSize, 1);
    // How many bins the lowest region may reach below its centre: 4, or proportionally more on a
    // finer grid. With 4097 bins and an FFT size of 1024, 4096 * 4 / 1024 gives 16.
    const int fundamentalReach = bins > fftSize + 1 ? static_cast<int>((bins - 1) * 4 / fftSize) : 4;
    const bool marks = call.pitchFactor > 1.0f;
    const SmsFrameFeatures* features = source.GetFeatures();
    const EnvelopeReader warp(call.warp);
    const EnvelopeReader timbre(call.timbreMap);
    const EnvelopeReader filter(call.sineShapeFilter);
    // The choir renders its own levels, without the resonances.
    std::optional<EpRModelSweep> sweep;
    if (lane.epr && !bindings_.choir)
        sweep.emplace(source, 0, 22050.0f);

    lane.choirHarmonics.clear();
    for (int i = 0; i < harmonicCount; ++i) {
        const int h = lane.mapA[i];
        const int hb = lane.mapB[i];
        // A frequency of 0 marks a missing partial. Both have to exist, one for pitch and phase,
        // the other for the region.
        if (h < 0 || !(sourceFrequencies[h] > 0.0f) || hb < 0 || !(bandFrequencies[hb] > 0.0f))
            continue;
        const float f = lane.newFrequencies[i];
        const float fb = bandFrequencies[hb];
        const float mb = bandMagnitudes ? bandMagnitudes[hb] : 0.0f;

        // Centre bins.
        const double binB = fb * static_cast<double>(bins - 1) / kNyquist;
        const int cB = std::clamp(TruncToBin(binB + 0.5), 0, bins - 1);
        const double binNew = static_cast<double>(f / fb) * binB;
        const int c0 = TruncToBin(binNew + 0.5);
        const int cNew = std::clamp(c0, 0, bins);
        // Added to an output bin, this gives the fractional bin to read from. With 1025 bins, 600
        // Hz moved to 900 Hz goes from 27.86 to 41.80, so the shift is -13.93 and output bin 42
        // reads at 28.07.
        const double shift = binB - binNew;

        // Region width.
        int dl = cB;
        int dr = 2;
        if (call.regionMap) {
            // The map gives the exclusive end bin of a partial's region, and the nearest lower
            // partial with another valid end gives the start. With ends 20 and 34 and a centre of
            // 28, the region reaches 8 bins down and 6 up. Without a lower end it starts at bin 0.
            const int end = call.regionMap[hb];
            for (int n = 1; n <= hb; ++n) {
                const int lower = call.regionMap[hb - n];
                if (lower != -1 && lower != end) {
                    dl = cB - lower;
                    break;
                }
            }
            dr = end - cB;
        }
        dl = std::max(dl, 2);
        dr = std::max(dr, 2);
        // Rounding puts the centre bin on one side of the true peak, and the region is widened to
        // 3 bins on the side where the peak lies: for 41.8 the centre is 42, so the left side
        // grows.
        const int floorBin = TruncToBin(binNew);
        if (floorBin == cNew)
            dr = std::max(dr, 3);
        if (floorBin == cNew - 1)
            dl = std::max(dl, 3);
        int lo = std::clamp(c0 - dl, 0, bins - 1);
        const int hi = std::clamp(c0 + dr, 0, bins);

        // Level and region gain (the choir renders its own levels).
        frequencies[i] = f;
        if (!bindings_.choir) {
            const double x = f / kNyquist;
            float level = 0.0f;
            if (sweep && fb < 3000.0f) {
                level = sweep->LevelAt(f, nullptr, &lane.resonanceMap);
            } else {
                const double w = call.warp ? warp.At(x) : x;
                // The output position is warped first and then sent through the timbre map. The
                // filter is read before the frequency shift is applied, so that shift moves the
                // envelope alone.
                const double y1 = timbre.At(w) - shiftWithPitch * sourcePitch / kNyquist;
                const double y = y1 - frequencyShift / kNyquist;
                level = envelope.GetValue(y);
                float g = filter.At(y1);
                // A boost never lifts a harmonic above 10 dB below the fundamental's envelope level.
                if (g > 0.0f && fundamentalLevel - 10.0f < level + g)
                    g = std::max(fundamentalLevel - 10.0f - level, 0.0f);
                // With the fundamental's envelope at -20 dB, a level of -35 and a boost of 10, the
                // boost is cut to 5 and the harmonic ends at -30. A level already above -30 gets
                // no boost, and negative gains pass unchanged.
                level += g;
                if (loudness.loaded)
                    level += loudness.At(x);
            }
            level = std::min(level + call.gainDb, -2.0f);
            magnitudes[i] = level;
            // The gain is relative to the partial the region is taken from: a source at -30 dB and
            // a target of -20 give +10 for the whole region.
            float gain = level - mb;
            if (call.breath > 1e-8f && bindings_.harmonicBreathCurve)
                gain += bindings_.harmonicBreathCurve->GetValue(x);
            lane.regionGains[i] = gain;
        }
        // Leaves out harmonics beyond the last bin, those whose centre would read below bin 0, and
        // empty regions.
        if (cNew >= bins || cNew + shift < 0.0 || hi <= 0)
            continue;
        // The lowest region would otherwise reach down to bin 0 and carry the low bins along with
        // the fundamental.
        if (i == 0 || h == 0)
            lo = std::max(lo, cNew - fundamentalReach);

        // Phase correction: a change of source partial does not make the harmonic's phase jump.
        double& correction = memory.corrections[i];
        if (f > 3500.0f) {
            correction = 0.0;
        } else {
            const int before = memory.previousMap[i];
            if (state.voicedRun > 1 && before != h && before != -1 && before < source.GetSineCount())
                correction = WrapPhaseSigned(correction + PhaseDifference(phases[before], phases[h]));
            // The correction fades by 0.2 rad a frame, starting in the frame of the change: 1.0
            // rad is gone after five frames. The phase thus slides back to the source's without a
            // jump.
            correction = correction > 0.0 ? std::max(correction - 0.2, 0.0) : std::min(correction + 0.2, 0.0);
        }
        // The time offset turns harmonic i by i + 1 times the fundamental's angle, so the
        // harmonics stay in step with each other.
        const double target = correction + kTwoPi * (i + 1) * pOut * lane.outputTimeOffset + phases[h];
        voicePhases[i] = static_cast<float>(WrapPhasePositive(target));
        if (bindings_.choir) {
            lane.choirHarmonics.push_back(i);
            continue;
        }
        // The band's phase is read at the peak's fractional bin, so adding the offset to the whole
        // region gives the peak the target phase and keeps the phase differences around it.
        double offset = target - InterpolatePhase(bandPhases, bins, binB, kNyquist, nullptr);
        if (call.bandPhaseRate != 0.0)
            offset += kTwoPi * pOut * (i + 1) * call.bandPhaseRate;

        // The region moved bin by bin.
        const RegionSource region(bandResidual, bandPhases, splineSource, bins, shift, lane.regionGains[i], offset);
        region.Fill(lo, hi, regionMagnitudes + lo, regionPhases + lo);
        // The core is up to eight bins about the centre, cut at the ends of the spectrum.
        const int coreLo = std::max(cNew - 4, 0);
        const int coreHi = std::min(cNew + 4, bins);
        // Marks the core as well as the region, since a narrow region can be smaller than the
        // core; the gap fill then stays clear of the peak.
        if (marks) {
            std::fill(lane.gapMarks.begin() + lo, lane.gapMarks.begin() + hi, 1);
            std::fill(lane.gapMarks.begin() + coreLo, lane.gapMarks.begin() + std::max(coreLo, coreHi), 1);
        }

        // Sweetness: the voice's clarity, smoothed.
        if (features) {
            // Clarity rises slowly and falls fast. From 0.4, a c8 of 0.8 gives (19 * 0.4 + 0.8) /
            // 20 = 0.42, while a c8 below 0.2 halves it to 0.2. The update runs per rendered
            // harmonic and carries over to the next voice, so the order of voices matters.
            const float c8 = features->value[8];
            const float c3 = features->value[3];
            const float weight = c8 >= 0.2f ? 20.0f : 2.0f;
            const float target8 = c8 >= 0.2f ? c8 : 0.0f;
            if (c3 > 0.04f)
                state.sweetnessLevel = ((weight - 1.0f) * state.sweetnessLevel + target8) / weight;
        }
        float s = std::clamp(state.sweetnessLevel, 0.0f, 1.0f);
        if (s < 0.02f)
            s = 0.0f;
        const double a = s * sweetness;
        const double coreWeight = std::min(1.25 * a, 1.0);
        // Up to a = 0.8 just harmonics below 13 kHz are thinned; the limit then rises to 17525 Hz
        // at 0.9 and 22050 Hz at 1.
        const double cutoff = a > 0.8 ? 13000.0 + 9050.0 * (a - 0.8) * 5.0 : 13000.0;
        const bool thinned = coreWeight > 0.0 && cutoff > f;
        if (thinned) {
            float unusedPhase = 0.0f;
            for (int j = coreLo; j < coreHi; ++j)
                region.At(j, &lane.coreMagnitudes[j], &unusedPhase);
        }
        float* amplitudes = lane.amplitudes.data();
        DbToAmplitudesFast(regionMagnitudes + lo, amplitudes + lo, hi - lo);
        if (thinned) {
            DbToAmplitudesFast(lane.coreMagnitudes.data() + lo, lane.coreAmplitudes.data() + lo, hi - lo);
            // Outside the core the second buffer is at silence, so those bins fade by 1 -
            // coreWeight while the peak keeps its level. With a = 0.4 the weight is 0.5 and they
            // drop to about half.
            for (int j = lo; j < hi; ++j)
                amplitudes[j] = static_cast<float>(coreWeight * lane.coreAmplitudes[static_cast<size_t>(j)] +
                                                   (1.0 - coreWeight) * amplitudes[j]);
        }
        AddPolar(amplitudes + lo, regionPhases + lo, hi - lo, lane.voiceReal.data() + lo, lane.voiceImag.data() + lo);
        if (thinned)
            std::fill(lane.coreMagnitudes.begin() + coreLo, lane.coreMagnitudes.begin() + std::max(coreLo, coreHi), kSilenceDb);
    }
    // The choir's harmonics touch none of the values above: they are rendered together.
    if (!lane.choirHarmonics.empty() && bindings_.services.addChoirHarmonics)
        bindings_.services.addChoirHarmonics(lane.choirHarmonics.data(), static_cast<int>(lane.choirHarmonics.size()),
                                             &lane.voiceFrame, call.pitchFactor, &lane.choir);
}

// On a hit nothing is written, which lets pool threads call it together once it has been filled.
// The cache holds one frame, so calls that alternate between two frames convert each time.
const float* CVoiceRenderer::ComplexBins(const CSmsFrame& frame, int bins, int stamp, const float** imag)
{
    // Once a frame: the band source's bins as real and imaginary parts, for the low band and gap fill.
    if (complexFrame_ != &frame || complexTime_ != frame.GetTime() || complexStamp_ != stamp || complexBins_ != bins) {
        complexFrame_ = &frame;
        complexTime_ = frame.GetTime();
        complexStamp_ = stamp;
        complexBins_ = bins;
        // AddPolar adds to its target, so the last frame's values have to go first.
        std::fill_n(complexReal_.begin(), bins, 0.0f);
        std::fill_n(complexImag_.begin(), bins, 0.0f);
        DbToAmplitudesFast(frame.GetResidualMagnitudes(), complexAmplitudes_.data(), bins);
        AddPolar(complexAmplitudes_.data(), frame.GetResidualPhases(), bins, complexReal_.data(), complexImag_.data());
    }
    *imag = complexImag_.data();
    return complexReal_.data();
}

void CVoiceRenderer::AddLowBand(const VoiceRenderCall& call, Lane& lane, int bins)
{
    const double scale = (bins - 1) / kNyquist;
    // The lower of the old and new pitch sets the limit, so the copied bins stay below both
    // fundamentals. With 1025 bins, 400 Hz and a factor of 1.2, b = 18, which gives n = 7 and m =
    // 4.
    const int b = std::min(TruncToBin(call.sourcePitch * call.pitchFactor * scale), TruncToBin(call.sourcePitch * scale));
    int m = 0, n = 0;
    LowBandBins(b, &m, &n);
    n = std::min(n, bins);
    if (n <= 0)
        return;
    const float* imag = nullptr;
    const float* real = ComplexBins(*call.bandSource, bins, call.framesSynthesized, &imag);
    for (int j = 0; j < n; ++j) {
        // For n = 7 and m = 4, bins 4, 5 and 6 get 1, 2/3 and 1/3. If the bin limit has cut n to m
        // or less, no j reaches the division.
        const float fade = j >= m ? static_cast<float>(n - j) / static_cast<float>(n - m) : 1.0f;
        lane.voiceReal[j] += real[j] * fade;
        lane.voiceImag[j] += imag[j] * fade;
    }
}

// Raising the pitch spreads the regions apart and leaves bins between them unwritten. These take
// the source's own bins, except near its old harmonics, which would sound as leftovers of the old
// pitch.
void CVoiceRenderer::FillGaps(const VoiceRenderCall& call, Lane& lane, int bins)
{
    const CSmsFrame& source = *call.source;
    const bool own = source.GetResidualMagnitudes() && source.GetResidualPhases() && source.GetResidualSize() >= bins;
    const float* imag = nullptr;
    const float* real = ComplexBins(own ? source : *call.bandSource, bins, call.framesSynthesized, &imag);
    const uint8_t* near = NearOldHarmonics(source, call.sourcePitch, bins, call.framesSynthesized);
    for (int j = 0; j < bins; ++j) {
        if (lane.gapMarks[j] || near[j])
            continue;
        lane.voiceReal[j] += real[j];
        lane.voiceImag[j] += imag[j];
    }
}

// The pitch is part of the key, as it decides which partials a bin is compared with. The vector
// and scalar paths write the same mask, so the result does not depend on the processor.
const uint8_t* CVoiceRenderer::NearOldHarmonics(const CSmsFrame& source, float sourcePitch, int bins, int stamp)
{
    if (nearFrame_ == &source && nearTime_ == source.GetTime() && nearStamp_ == stamp && nearBins_ == bins &&
        nearPitch_ == sourcePitch)
        return nearMask_.data();
    nearFrame_ = &source;
    nearTime_ = source.GetTime();
    nearStamp_ = stamp;
    nearBins_ = bins;
    nearPitch_ = sourcePitch;
    const float* frequencies = source.GetFrequencies();
    // Without frequencies no partial exists and the mask comes out all 0.
    const int count = frequencies ? source.GetSineCount() : 0;
#if defined(__x86_64__)
    if (HasWideVectors()) {
        NearOldHarmonicsWide(frequencies, count, sourcePitch, bins, nearMask_.data());
        return nearMask_.data();
    }
#endif
    NearOldHarmonicsLoop(frequencies, count, sourcePitch, bins, 0, nearMask_.data());
    return nearMask_.data();
}

// Extends the list of pulse times and weights to a little past the current frame. When the list is
// full the oldest pulse makes room.
void CVoiceRenderer::UpkeepPulseTrain(double period, int framesSynthesized)
{
    PulseTrainState* train = bindings_.pulseTrain;
    PulsePatternCounters* pattern = bindings_.pulsePattern;
    constexpr int kCapacity = 60;
    // The period has to be positive, or the time would never reach the limit, and both arrays need
    // full capacity because slots are written by index.
    if (!train || !pattern || !(period > 0.0) || !std::isfinite(period) ||
        static_cast<int>(train->times.size()) < kCapacity || static_cast<int>(train->weights.size()) < kCapacity)
        return;
    const double now = framesSynthesized * bindings_.framePeriod;
    double next = 0.0;
    if (train->count <= 0) {
        train->times[0] = now;
        train->weights[0] = 1.0f;
        train->count = 1;
        train->index = 1;
        next = now + period;
    } else {
        // Goes on from the last pulse, so a change of pitch alters the spacing from there without
        // a jump.
        next = train->times[static_cast<size_t>(std::min(train->count, kCapacity) - 1)] + period;
    }
    // The look-ahead is windowSizeFactor / 4 frame periods: a factor of 4 gives one period.
    const double limit = now + (bindings_.windowSizeFactor + 1e-8) / 4.0 * bindings_.framePeriod;
    for (int guard = 0; next < limit && guard < 100000; ++guard) {
        if (train->count >= kCapacity) {
            // The parallel arrays move by one place together, so a slot keeps describing the same
            // pulse in each of them.
            auto drop = [](auto& values) { std::move(values.begin() + 1, values.end(), values.begin()); };
            drop(train->times);
            drop(train->weights);
            if (train->secondWeights.size() >= static_cast<size_t>(kCapacity))
                drop(train->secondWeights);
            if (train->extra.size() >= static_cast<size_t>(kCapacity))
                drop(train->extra);
            train->count = kCapacity - 1;
        }
        const size_t slot = static_cast<size_t>(train->count);
        train->times[slot] = next;
        float weight = 1.0f;
        const int length = std::max(pattern->length, 1);
        const int position = (train->index - pattern->origin + train->count) % length;
        // The first one or two positions of a pattern get a negative weight between 0.5 and 1 in
        // size: positions 0 and 1 for length 3, position 0 for length 2, none for length 1. The
        // cosine of the pulse index varies the size the same way on every run.
        if (position < std::min(length - 1, 2))
            weight = -weight * static_cast<float>((std::fabs(std::cos(2.0 * train->index)) + 1.0) / 2.0);
        train->weights[slot] = weight;
        if (position == 0 && ++pattern->repeats > pattern->repeatLimit) {
            // Even frames start a pattern of length 2 to be followed by 3, odd ones 3 to be
            // followed by 4, and the repeat limit runs from 2 to 4. Taking these from the frame
            // count keeps the output repeatable.
            const int q = framesSynthesized % 2;
            pattern->nextLength = q + 3;
            pattern->shortLength = pattern->length = std::min(q + 2, 3);
            pattern->repeats = 0;
            pattern->origin = train->index + train->count;
            pattern->repeatLimit = framesSynthesized % 3 + 2;
        }
        // The short length lasts until its first repeat; then the longer one takes over, with its
        // origin at the current pulse.
        if (pattern->length == pattern->shortLength && pattern->repeats > 0) {
            pattern->length = pattern->nextLength;
            pattern->repeats = 0;
            pattern->origin = train->index + train->count;
        }
        ++train->count;
        ++train->index;
        next += period;
    }
}

// Builds the voice from the envelope's level and a smooth phase curve. The pulse train and the
// phase curve are brought up to date in every frame, while bins are written in even ones.
void CVoiceRenderer::RenderPulseVariant(const VoiceRenderCall& call, Lane& lane, VoiceMemory& memory, double pAvg,
                                        int bins, const CEnvelope& envelope)
{
    VoiceEffectState& state = *bindings_.state;
    const double period = 1.0 / (pAvg * call.pitchFactor);
    UpkeepPulseTrain(period, call.framesSynthesized);

    // The source phases unwrapped along frequency.
    const CSmsFrame& source = *call.source;
    const float* frequencies = source.GetFrequencies();
    const float* phases = source.GetPhases();
    phaseEnvelope_.Reset();
    double last = 0.0;
    float first = 0.0f;
    bool any = false;
    const int count = frequencies && phases ? std::min(source.GetSineCount(), kPartialLimit) : 0;
    for (int i = 0; i < count; ++i) {
        if (!(frequencies[i] > 0.0f))
            continue;
        // Adds the short way round from the last phase, so the curve has no jumps of a full turn.
        // Phases of 6.0 and 0.2 become -0.28 and 0.2, a step of 0.48 and not -5.8.
        const double difference = PhaseDifference(phases[i], WrapPhasePositive(last));
        last += difference;
        state.subharmonicPhases[static_cast<size_t>(i)] = difference;
        // No correction is left over that region rendering could pick up later.
        memory.corrections[i] = 0.0;
        phaseEnvelope_.AddPoint(frequencies[i] / kNyquist, static_cast<float>(last));
        if (!any)
            first = static_cast<float>(last);
        any = true;
    }
    if (any) {
        // Holds the first and last phase out to the ends of the axis, so positions beyond the
        // partials do not follow the cubic's extrapolation.
        phaseEnvelope_.AddPoint(0.0, first);
        phaseEnvelope_.AddPoint(1.0, static_cast<float>(last));
    }

    if (call.framesSynthesized % 2 != 0)
        return;
    const double newPitch = static_cast<double>(call.sourcePitch) * call.pitchFactor;
    // The level grows with the pulse period, so a lower pitch with fewer pulses gets stronger
    // ones: 200 Hz gives 220.5 / 1024, about 0.215.
    const double scale = period * 44100.0 / 1024.0;
    const EnvelopeReader timbre(call.timbreMap);
    for (int j = 0; j < bins; ++j) {
        const double x = static_cast<double>(j) / (bins - 1);
        const double fj = kNyquist * x;
        if (fj < newPitch / 2.0)
            continue;
        const double mapped = timbre.At(x);
        double amplitude = DbToAmplitude(envelope.GetValue(mapped) + call.gainDb) * scale;
        // Ramps up below the fundamental: at 300 Hz, bins under 150 Hz are skipped, 195 Hz gets
        // half and 240 Hz upward the full level.
        if (fj < 0.8 * newPitch)
            amplitude *= (fj - newPitch / 2.0) / (0.3 * newPitch);
        // Read at the mapped position like the level, so phase and envelope move together under
        // the timbre map.
        const double phase = WrapPhasePositive(phaseEnvelope_.GetValue(mapped));
        lane.voiceReal[j] += static_cast<float>(amplitude * std::cos(phase));
        lane.voiceImag[j] += static_cast<float>(amplitude * std::sin(phase));
    }
}
