#include "analysis/FrameMeasures.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/CpuFeatures.h"
#include "core/Units.h"
#include "core/VectorLimit.h"
#include "smsmodel/SmsRegion.h"

namespace {

// What MeasureWaveform takes from the samples besides their mean: the extremes, the crossings of the
// mean, and the level sum kept whole with whether a sample came near a whole number (see there).
struct WaveformSums {
    float highest = -FLT_MAX;
    float lowest = FLT_MAX;
    int crossings = 0;
    int sum = 0;
    int nearWhole = 0;
};

// Samples first .. count - 1 into s.
__attribute__((always_inline)) inline void AddWaveformSums(const float* x, int first, int count, double mean,
                                                           WaveformSums* s)
{
    for (int i = first; i < count; ++i) {
        s->highest = std::max(s->highest, x[i]);
        s->lowest = std::min(s->lowest, x[i]);
        if (i + 1 < count)
            s->crossings += ((x[i] - mean) * (x[i + 1] - mean) < 0.0) | (x[i] == mean);
        const double a = std::fabs(x[i] - mean);
        const bool large = !(a < 1048576.0);
        const int t = large ? 0 : static_cast<int>(a);
        s->sum += t;
        s->nearWhole |= large | (a - t > 1.0 - 0x1p-28);
    }
}

#if defined(__x86_64__)
// Four samples at a time in the same double arithmetic; the counts and the whole sum do not depend on
// the order, nor do the extremes of finite samples (but for the sign of a zero, which no user sees).
LUMEROS_WIDE_VECTORS WaveformSums WaveformSumsWide(const float* x, int count, double mean)
{
    const __m256d m = _mm256_set1_pd(mean);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d limit = _mm256_set1_pd(1048576.0);
    const __m256d nearOne = _mm256_set1_pd(1.0 - 0x1p-28);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m128 highest = _mm_set1_ps(-FLT_MAX);
    __m128 lowest = _mm_set1_ps(FLT_MAX);
    __m128i sum = _mm_setzero_si128();
    int crossings = 0, near = 0;
    int i = 0;
    for (; i + 4 < count; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        highest = _mm_max_ps(highest, v);
        lowest = _mm_min_ps(lowest, v);
        const __m256d d = _mm256_cvtps_pd(v);
        const __m256d y = _mm256_sub_pd(d, m);
        const __m256d z = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + i + 1)), m);
        const __m256d crossing =
            _mm256_or_pd(_mm256_cmp_pd(_mm256_mul_pd(y, z), zero, _CMP_LT_OQ), _mm256_cmp_pd(d, m, _CMP_EQ_OQ));
        crossings += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(crossing)));
        const __m256d a = _mm256_andnot_pd(sign, y);
        const __m256d small = _mm256_cmp_pd(a, limit, _CMP_LT_OQ);
        const __m128i t = _mm256_cvttpd_epi32(_mm256_and_pd(a, small));
        sum = _mm_add_epi32(sum, t);
        const __m256d fraction = _mm256_sub_pd(a, _mm256_cvtepi32_pd(t));
        near |= _mm256_movemask_pd(
            _mm256_or_pd(_mm256_cmp_pd(fraction, nearOne, _CMP_GT_OQ), _mm256_cmp_pd(a, limit, _CMP_NLT_UQ)));
    }
    alignas(16) float high[4], low[4];
    alignas(16) int sums[4];
    _mm_store_ps(high, highest);
    _mm_store_ps(low, lowest);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    WaveformSums s;
    for (int k = 0; k < 4; ++k) {
        s.highest = std::max(s.highest, high[k]);
        s.lowest = std::min(s.lowest, low[k]);
    }
    s.crossings = crossings;
    // Added as unsigned: the lanes wrap as the single sum would.
    s.sum = static_cast<int>(static_cast<unsigned>(sums[0]) + static_cast<unsigned>(sums[1]) +
                             static_cast<unsigned>(sums[2]) + static_cast<unsigned>(sums[3]));
    s.nearWhole = near != 0;
    AddWaveformSums(x, i, count, mean, &s);
    return s;
}

// WaveformSumsWide with eight samples at a time.
LUMEROS_512_BIT_VECTORS WaveformSums WaveformSumsWidest(const float* x, int count, double mean)
{
    const __m512d m = _mm512_set1_pd(mean), limit = _mm512_set1_pd(1048576.0);
    const __m512d nearOne = _mm512_set1_pd(1.0 - 0x1p-28);
    __m256 highest = _mm256_set1_ps(-FLT_MAX), lowest = _mm256_set1_ps(FLT_MAX);
    __m256i sum = _mm256_setzero_si256();
    int crossings = 0, i = 0;
    __mmask8 near = 0;
    for (; i + 8 < count; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m512d d = _mm512_maskz_cvtps_pd(0xFF, v), y = _mm512_sub_pd(d, m);
        const __m512d z = _mm512_sub_pd(_mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(x + i + 1)), m);
        highest = _mm256_max_ps(highest, v);
        lowest = _mm256_min_ps(lowest, v);
        const __mmask8 crossing = _mm512_cmp_pd_mask(_mm512_mul_pd(y, z), _mm512_setzero_pd(), _CMP_LT_OQ) |
                                  _mm512_cmp_pd_mask(d, m, _CMP_EQ_OQ);
        crossings += __builtin_popcount(_cvtmask8_u32(crossing));
        const __m512d a = _mm512_abs_pd(y);
        const __mmask8 small = _mm512_cmp_pd_mask(a, limit, _CMP_LT_OQ);
        const __m256i t = _mm512_maskz_cvttpd_epi32(0xFF, _mm512_maskz_mov_pd(small, a));
        sum = _mm256_add_epi32(sum, t);
        const __m512d fraction = _mm512_sub_pd(a, _mm512_maskz_cvtepi32_pd(0xFF, t));
        near |= _mm512_cmp_pd_mask(fraction, nearOne, _CMP_GT_OQ) | static_cast<__mmask8>(~small);
    }
    // The lanes in halves; the sums as unsigned, wrapping as the single sum would.
    for (int half = 4; half >= 1; half /= 2) {
        const __m256i across = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        const __m256i turned = _mm256_add_epi32(across, _mm256_set1_epi32(half)) & _mm256_set1_epi32(7);
        highest = _mm256_max_ps(highest, _mm256_permutevar8x32_ps(highest, turned));
        lowest = _mm256_min_ps(lowest, _mm256_permutevar8x32_ps(lowest, turned));
        sum = _mm256_add_epi32(sum, _mm256_permutevar8x32_epi32(sum, turned));
    }
    WaveformSums s;
    s.highest = std::max(s.highest, _mm256_cvtss_f32(highest));
    s.lowest = std::min(s.lowest, _mm256_cvtss_f32(lowest));
    s.crossings = crossings;
    s.sum = _mm256_cvtsi256_si32(sum);
    s.nearWhole = near != 0;
    AddWaveformSums(x, i, count, mean, &s);
    return s;
}

// The sum of x[i] over i < count in *sum when every sample is a whole number of at most 2^24 in size:
// then each partial sum is a whole number below 2^53, so any order of adding gives the same double.
// False (and *sum untouched) otherwise.
LUMEROS_512_BIT_VECTORS bool WholeSumWidest(const float* x, int count, double* sum)
{
    const __m256 limit = _mm256_set1_ps(16777216.0f);
    __m512d total = _mm512_setzero_pd();
    __mmask8 odd = 0;
    for (int i = 0; i < count; i += 8) {
        const __mmask8 live = count - i >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << (count - i)) - 1);
        const __m256 v = _mm256_maskz_loadu_ps(live, x + i);
        odd |= _mm256_cmp_ps_mask(_mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), v, _CMP_NEQ_UQ) |
               _mm256_cmp_ps_mask(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), v), limit, _CMP_NLE_UQ);
        total = _mm512_add_pd(total, _mm512_maskz_cvtps_pd(0xFF, v));
    }
    if (odd != 0)
        return false;
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, total);
    double whole = 0.0;
    for (double lane : lanes)
        whole += lane;
    *sum = whole;
    return true;
}
#endif

VectorLimit waveformVectors;

WaveformSums SumWaveform(const float* x, int count, double mean)
{
#if defined(__x86_64__)
    if (waveformVectors.Uses512())
        return WaveformSumsWidest(x, count, mean);
    if (waveformVectors.UsesWide())
        return WaveformSumsWide(x, count, mean);
#endif
    WaveformSums s;
    AddWaveformSums(x, 0, count, mean, &s);
    return s;
}

} // namespace

int LimitWaveformVectors(int level)
{
    return waveformVectors.Limit(level);
}

WaveformLevels MeasureWaveform(const float* x, int count)
{
    WaveformLevels m;
    double mean = 0.0;
    bool summed = false;
#if defined(__x86_64__)
    if (waveformVectors.Uses512() && count <= (1 << 24))
        summed = WholeSumWidest(x, count, &mean);
#endif
    for (int i = 0; !summed && i < count; ++i)
        mean += x[i];
    if (!std::isfinite(mean)) {
        // A sample that is not a finite number counts as 0.
        std::vector<float> finite(x, x + count);
        for (float& v : finite)
            v = std::isfinite(v) ? v : 0.0f;
        return MeasureWaveform(finite.data(), count);
    }
    mean /= count;
    m.mean = mean;
    const WaveformSums s = SumWaveform(x, count, mean);
    m.highest = s.highest;
    m.lowest = s.lowest;
    m.zeroCrossingRate = static_cast<float>(s.crossings / static_cast<double>(count - 2));

    // The level sum is kept whole after each sample: trunc(S + a) for a whole S >= 0 is S + trunc(a),
    // unless S + a rounds up to the next whole number, which needs a fraction of a within 2^-28 of 1 (S
    // stays below 2^25). Such a run, and one of samples far beyond 16 bits, is summed sample by sample.
    const int sum = s.sum;
    const int nearWhole = s.nearWhole;
    long long whole = sum + static_cast<int>(std::min(std::fabs(x[count - 1] - mean), 1048576.0));
    if (nearWhole) {
        auto add = [](long long s, double a) {
            return static_cast<long long>(std::min(static_cast<double>(s) + a, 9.0e18));
        };
        whole = 0;
        for (int i = 0; i < count; ++i)
            whole = add(whole, std::fabs(x[i] - mean));
        whole = add(whole, std::fabs(x[count - 1] - mean));
    }
    m.level = static_cast<float>(whole / 32768.0 / (count - 1));
    float db = m.level > 0.0f ? 20.0f * std::log10(m.level) : -500.0f;
    m.levelDb = std::min(db, 0.0f);
    return m;
}

namespace {

constexpr int kNoTurn = 0, kMinimum = 1, kMaximum = 2;

// The turns of x - mean over samples first .. end - 1 (where a move's direction differs from the last
// move's): the value before each turn and whether it was a maximum or a minimum, appended from
// value[turns], kind[turns]. direction is the last move's (1 up, -1 down, 0 none yet), carried over.
// Returns the new turn count. The value before sample i is always x[i - 1] - mean, worked out alike.
__attribute__((always_inline)) inline int TurnsOf(const float* x, int first, int end, double mean, int* direction,
                                                  double* value, int* kind, int turns)
{
    double previous = x[first - 1] - mean;
    int d0 = *direction;
    for (int i = first; i < end; ++i) {
        const double y = x[i] - mean;
        const double d = y - previous;
        const bool moving = d != 0.0;
        const int next = d > 0.0 ? 1 : -1;
        value[turns] = previous;
        kind[turns] = d0 > 0 ? kMaximum : kMinimum;
        turns += moving && d0 != 0 && next != d0;
        d0 = moving ? next : d0;
        previous = y;
    }
    *direction = d0;
    return turns;
}

#if defined(__x86_64__)
// The eight doubles x[i] - mean for the live lanes (0 for the others).
LUMEROS_512_BIT_VECTORS inline __m512d LessMean(const float* x, __m512d mean, __mmask8 live)
{
    return _mm512_maskz_sub_pd(live, _mm512_maskz_cvtps_pd(live, _mm256_maskz_loadu_ps(live, x)), mean);
}

// Sixty-four samples at a time, in three steps. The bits of the samples that move and of those that
// move up come from vectors of eight. The direction before each sample is the last move's: the bits
// of the moves up are filled forward over the samples that do not move (a scan of six shifts), and
// the samples before the first move take the carried direction. A turn is a move whose direction
// differs from the known one before it; the values before the turns and their kinds are then packed
// eight samples at a time.
LUMEROS_512_BIT_VECTORS int TurnsWidest(const float* x, int first, int end, double mean, int* direction,
                                        double* value, int* kind, int turns)
{
    const __m512d m = _mm512_set1_pd(mean);
    const __m256i maximum = _mm256_set1_epi32(kMaximum), minimum = _mm256_set1_epi32(kMinimum);
    int carried = *direction;
    for (int c = first; c < end; c += 64) {
        const int n = std::min(64, end - c);
        auto liveOf = [n](int g) { return n - g >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << (n - g)) - 1); };
        uint64_t moving = 0, up = 0;
        for (int g = 0; g < n; g += 8) {
            const __mmask8 live = liveOf(g);
            const __m512d d = _mm512_sub_pd(LessMean(x + c + g, m, live), LessMean(x + c + g - 1, m, live));
            moving |=
                static_cast<uint64_t>(_cvtmask8_u32(_mm512_mask_cmp_pd_mask(live, d, _mm512_setzero_pd(), _CMP_NEQ_UQ)))
                << g;
            up |=
                static_cast<uint64_t>(_cvtmask8_u32(_mm512_mask_cmp_pd_mask(live, d, _mm512_setzero_pd(), _CMP_GT_OQ)))
                << g;
        }
        // Bit k: a move at or before sample k, and whether the last such move was up.
        uint64_t known = moving, rising = up & moving;
        for (int shift : {1, 2, 4, 8, 16, 32}) {
            rising |= (rising << shift) & ~known;
            known |= known << shift;
        }
        const uint64_t unknown = ~(known << 1); // no move before sample k
        const uint64_t knownBefore = (known << 1) | (carried != 0 ? unknown : 0);
        const uint64_t risingBefore = (rising << 1) | (carried > 0 ? unknown : 0);
        const uint64_t turn = moving & knownBefore & (up ^ risingBefore);
        carried = (known >> 63) ? ((rising >> 63) ? 1 : -1) : carried;
        for (int g = 0; g < n; g += 8) {
            const __mmask8 at = _cvtu32_mask8(static_cast<unsigned>(turn >> g) & 0xFFu);
            // Packed in registers and stored whole (a masked packing store is slow): the lists have room,
            // as they never hold more turns than the samples before.
            _mm512_storeu_pd(value + turns, _mm512_maskz_compress_pd(at, LessMean(x + c + g - 1, m, liveOf(g))));
            const __m256i kinds = _mm256_mask_blend_epi32(
                _cvtu32_mask8(static_cast<unsigned>(risingBefore >> g) & 0xFFu), minimum, maximum);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(kind + turns), _mm256_maskz_compress_epi32(at, kinds));
            turns += __builtin_popcount(_cvtmask8_u32(at));
        }
    }
    *direction = carried;
    return turns;
}
#else
int TurnsWidest(const float* x, int first, int end, double mean, int* direction, double* value, int* kind, int turns)
{
    return TurnsOf(x, first, end, mean, direction, value, kind, turns);
}
#endif

} // namespace

float MeasureSwingRate(const float* x, int count, double mean, double h)
{
    // Two passes a block at a time: the turns of x (where the direction flips), then the accepting of
    // extrema over the turns alone, whose chain of decisions is the slow part. Both are written without
    // branches on the samples (a noisy signal turns at every other sample).
    constexpr int kBlock = 256;
    const double ignore = 0.04 * h, large = 0.15 * h;
    double turnValue[kBlock];
    int turnKind[kBlock];
    int lastKind = kNoTurn;
    double accepted = 0.0;
    int direction = 0, swings = 0;
    const bool widest = waveformVectors.Uses512();
    for (int start = 1; start < count; start += kBlock) {
        const int end = std::min(count, start + kBlock);
        const int turns = widest ? TurnsWidest(x, start, end, mean, &direction, turnValue, turnKind, 0)
                                 : TurnsOf(x, start, end, mean, &direction, turnValue, turnKind, 0);
        for (int t = 0; t < turns; ++t) {
            const double swing = std::fabs(accepted - turnValue[t]);
            const bool accept = swing > ignore;
            swings += accept && swing > large && lastKind != kNoTurn && turnKind[t] != lastKind;
            accepted = accept ? turnValue[t] : accepted;
            lastKind = accept ? turnKind[t] : lastKind;
        }
    }
    return static_cast<float>(swings / static_cast<double>(count - 2));
}

float PeakBandRatio(const SpectralPeak* peaks, int count)
{
    double high = 0.0, low = 0.0;
    int highCount = 0, lowCount = 0;
    for (int i = 0; i < count; ++i) {
        const float f = peaks[i].frequency;
        if (f > 9000.0f)
            break; // the list is in frequency order
        if (f >= 7000.0f) {
            high += DbToAmplitude(peaks[i].magnitude);
            ++highCount;
        }
        if (f >= 100.0f && f <= 1500.0f) {
            low += DbToAmplitude(peaks[i].magnitude);
            ++lowCount;
        }
    }
    if (count == 0 || lowCount == 0 || !(low > 0.0))
        return -1.0f;
    return static_cast<float>((highCount > 0 ? high / highCount : 0.0) / (low / lowCount));
}

float FeatureWord(const CSmsFrame* frame, int word)
{
    const SmsFrameFeatures* features = frame ? frame->GetFeatures() : nullptr;
    return features ? features->value[static_cast<size_t>(word)] : 0.0f;
}

float KindScore(const CSmsFrame* frame, int k)
{
    const SmsFrameClassification* record = frame ? frame->GetClassification() : nullptr;
    return record ? record->score[static_cast<size_t>(k)] : 0.0f;
}

int FrameKind(const CSmsFrame* frame)
{
    const SmsFrameClassification* record = frame ? frame->GetClassification() : nullptr;
    return record ? record->regionKind : CSmsRegion::kNoKind;
}
