#include "analysis/SpectralPeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "analysis/VectorMath.h"
#include "core/CpuFeatures.h"
#include "core/Phase.h"
#include "core/Units.h"

namespace {

// Work lists of one call, kept per thread so that no call allocates. Entry kMaxPeaks of the peak lists
// takes the writes of steps that record nothing.
struct PeakScratch {
    static constexpr size_t kLists = SpectralPeak::kMaxPeaks + 1;
    std::vector<int> bin, closeOffset, splitAt;
    std::vector<unsigned char> split, closeKind;
    std::vector<float> delta, re, im, phase, frequency;
    std::vector<double> unwrapped; // interpolated peak phases before the time shift
    std::vector<unsigned char> kind; // per bin: kNothing, kFlat, kValley or kPeak
    std::vector<int> events;         // the bins of some kind, in order
    PeakScratch()
        : bin(kLists), closeOffset(kLists), splitAt(kLists), split(kLists), closeKind(kLists), delta(kLists),
          re(2 * kLists), im(2 * kLists), phase(2 * kLists), frequency(kLists), unwrapped(kLists)
    {
    }
};

constexpr unsigned char kStillOpen = 0;
constexpr unsigned char kClosedByValley = 1; // a valley or a flat stretch
constexpr unsigned char kClosedByPeak = 2;   // the next peak came first: the bins are split between them

constexpr unsigned char kNothing = 0;
constexpr unsigned char kFlat = 1; // equal to both neighbours
constexpr unsigned char kValley = 2;
constexpr unsigned char kPeak = 3; // not below either neighbour, above the floor

// kind[j] for bins 1..n-2 of power: flat, valley, peak above floor (a power) or nothing. A bin both a
// valley and a peak is flat.
__attribute__((always_inline)) inline void ClassifyLoop(const float* __restrict power, int n, float floor,
                                                        unsigned char* __restrict kind)
{
    for (int j = 1; j < n - 1; ++j) {
        const float previous = power[j - 1], p = power[j], next = power[j + 1];
        const int flat = (p == previous) & (next == p);
        const int valley = (p <= previous) & (p <= next) & ~flat;
        const int peak = (p >= previous) & (p >= next) & (p > floor) & ~flat;
        kind[j] = static_cast<unsigned char>(flat * kFlat | valley * kValley | peak * kPeak);
    }
}

LUMEROS_WIDE_VECTORS void ClassifyWide(const float* power, int n, float floor, unsigned char* kind)
{
    ClassifyLoop(power, n, floor, kind);
}

// Peak k's phase from the phases of its two bins, pairs[2k] and pairs[2k + 1], and its offset delta[k]:
// the pair made continuous, then interpolated; and the same wrapped at pi, as floats. Written with
// selects (the phases of neighbouring peaks are unrelated, so branches on them would be mispredicted
// half the time).
__attribute__((always_inline)) inline void InterpolatePhasesLoop(const float* __restrict pairs,
                                                                 const float* __restrict delta,
                                                                 double* __restrict unwrapped,
                                                                 float* __restrict wrapped, int count)
{
    for (int k = 0; k < count; ++k) {
        double phi1 = pairs[2 * k];
        double phi2 = pairs[2 * k + 1];
        const bool wrap = std::fabs(phi2 - phi1) > kPi;
        const bool upper = phi2 > 0.0;
        phi1 = wrap && upper ? phi1 + kTwoPi : phi1;
        phi2 = wrap && !upper ? phi2 + kTwoPi : phi2;
        const double phase = phi1 + (delta[k] >= 0.0f ? delta[k] : delta[k] + 1.0f) * (phi2 - phi1);
        unwrapped[k] = phase;
        wrapped[k] = static_cast<float>(phase > kPi ? phase - kTwoPi : phase);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four peaks at a time, each step the loop's own operation on the same doubles.
LUMEROS_WIDE_VECTORS void InterpolatePhasesWide(const float* pairs, const float* delta, double* unwrapped,
                                                float* wrapped, int count)
{
    const __m256d pi = _mm256_set1_pd(kPi), twoPi = _mm256_set1_pd(kTwoPi), zero = _mm256_setzero_pd();
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256i firstThenSecond = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256 both = _mm256_permutevar8x32_ps(_mm256_loadu_ps(pairs + 2 * k), firstThenSecond);
        const __m256d phi1 = _mm256_cvtps_pd(_mm256_castps256_ps128(both));
        const __m256d phi2 = _mm256_cvtps_pd(_mm256_extractf128_ps(both, 1));
        const __m256d wrap = _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(phi2, phi1)), pi, _CMP_GT_OQ);
        const __m256d upper = _mm256_cmp_pd(phi2, zero, _CMP_GT_OQ);
        const __m256d p1 = _mm256_blendv_pd(phi1, _mm256_add_pd(phi1, twoPi), _mm256_and_pd(wrap, upper));
        const __m256d p2 = _mm256_blendv_pd(phi2, _mm256_add_pd(phi2, twoPi), _mm256_andnot_pd(upper, wrap));
        const __m128 d = _mm_loadu_ps(delta + k);
        const __m128 t = _mm_blendv_ps(_mm_add_ps(d, _mm_set1_ps(1.0f)), d, _mm_cmpge_ps(d, _mm_setzero_ps()));
        const __m256d phase = _mm256_add_pd(p1, _mm256_mul_pd(_mm256_cvtps_pd(t), _mm256_sub_pd(p2, p1)));
        _mm256_storeu_pd(unwrapped + k, phase);
        const __m256d above = _mm256_cmp_pd(phase, pi, _CMP_GT_OQ);
        _mm_storeu_ps(wrapped + k, _mm256_cvtpd_ps(_mm256_blendv_pd(phase, _mm256_sub_pd(phase, twoPi), above)));
    }
    InterpolatePhasesLoop(pairs + 2 * k, delta + k, unwrapped + k, wrapped + k, count - k);
}
#else
void InterpolatePhasesWide(const float* pairs, const float* delta, double* unwrapped, float* wrapped, int count)
{
    InterpolatePhasesLoop(pairs, delta, unwrapped, wrapped, count);
}
#endif

void InterpolatePhases(const float* pairs, const float* delta, double* unwrapped, float* wrapped, int count)
{
    if (HasWideVectors())
        InterpolatePhasesWide(pairs, delta, unwrapped, wrapped, count);
    else
        InterpolatePhasesLoop(pairs, delta, unwrapped, wrapped, count);
}

// Linear interpolation of count peaks at bins bin[k] of power: each peak's offset delta[k], amplitude
// level[k] and frequency[k] (Hz), n the bin count.
__attribute__((always_inline)) inline void InterpolateLinearLoop(const float* __restrict power,
                                                                 const int* __restrict bin, int count,
                                                                 float samplingRate, int n, float* __restrict delta,
                                                                 float* __restrict level, float* __restrict frequency)
{
    // For a power-of-two n the division by n is exact, so the reciprocal (a power of two too) gives the
    // same value.
    const bool powerOfTwo = (n & (n - 1)) == 0;
    const double binScale = 0.5 / n;
    for (int k = 0; k < count; ++k) {
        const int b = bin[k];
        const float left = std::sqrt(power[b - 1]), centre = std::sqrt(power[b]), right = std::sqrt(power[b + 1]);
        const float denominator = left - 2.0f * centre + right;
        const float d = denominator != 0.0f ? 0.5f * (left - right) / denominator : 0.0f;
        level[k] = centre - (left - right) * d / 4.0f;
        frequency[k] = powerOfTwo ? static_cast<float>(static_cast<double>((b + d) * samplingRate) * binScale)
                                  : static_cast<float>((b + d) * samplingRate * 0.5 / n);
        delta[k] = d;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight peaks at a time, each step the loop's own operation on the same floats and doubles.
LUMEROS_WIDE_VECTORS void InterpolateLinearWide(const float* power, const int* bin, int count, float samplingRate,
                                                int n, float* delta, float* level, float* frequency)
{
    const bool powerOfTwo = (n & (n - 1)) == 0;
    const __m256d binScale = _mm256_set1_pd(0.5 / n), half = _mm256_set1_pd(0.5),
                  bins = _mm256_set1_pd(static_cast<double>(n));
    const __m256 zero = _mm256_setzero_ps(), rate = _mm256_set1_ps(samplingRate);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bin + k));
        // The four bins from b - 1 of each peak read whole (bin b + 2 is at most n), peaks i and i + 4
        // side by side, then turned into the three bins of the eight peaks.
        __m256 rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(power + bin[k + i] - 1)),
                                           _mm_loadu_ps(power + bin[k + i + 4] - 1), 1);
        const __m256 low01 = _mm256_unpacklo_ps(rows[0], rows[1]), low23 = _mm256_unpacklo_ps(rows[2], rows[3]);
        const __m256 high01 = _mm256_unpackhi_ps(rows[0], rows[1]), high23 = _mm256_unpackhi_ps(rows[2], rows[3]);
        const __m256 left = _mm256_sqrt_ps(_mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(1, 0, 1, 0)));
        const __m256 centre = _mm256_sqrt_ps(_mm256_shuffle_ps(low01, low23, _MM_SHUFFLE(3, 2, 3, 2)));
        const __m256 right = _mm256_sqrt_ps(_mm256_shuffle_ps(high01, high23, _MM_SHUFFLE(1, 0, 1, 0)));
        const __m256 denominator =
            _mm256_add_ps(_mm256_sub_ps(left, _mm256_mul_ps(_mm256_set1_ps(2.0f), centre)), right);
        const __m256 difference = _mm256_sub_ps(left, right);
        const __m256 quotient = _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), difference), denominator);
        const __m256 d = _mm256_blendv_ps(zero, quotient, _mm256_cmp_ps(denominator, zero, _CMP_NEQ_UQ));
        _mm256_storeu_ps(delta + k, d);
        _mm256_storeu_ps(level + k,
                         _mm256_sub_ps(centre, _mm256_div_ps(_mm256_mul_ps(difference, d), _mm256_set1_ps(4.0f))));
        const __m256 x = _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(b), d), rate);
        const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
        const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
        if (powerOfTwo) {
            _mm_storeu_ps(frequency + k, _mm256_cvtpd_ps(_mm256_mul_pd(low, binScale)));
            _mm_storeu_ps(frequency + k + 4, _mm256_cvtpd_ps(_mm256_mul_pd(high, binScale)));
        } else {
            _mm_storeu_ps(frequency + k, _mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(low, half), bins)));
            _mm_storeu_ps(frequency + k + 4, _mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(high, half), bins)));
        }
    }
    InterpolateLinearLoop(power, bin + k, count - k, samplingRate, n, delta + k, level + k, frequency + k);
}
#else
void InterpolateLinearWide(const float* power, const int* bin, int count, float samplingRate, int n, float* delta,
                           float* level, float* frequency)
{
    InterpolateLinearLoop(power, bin, count, samplingRate, n, delta, level, frequency);
}
#endif

void InterpolateLinear(const float* power, const int* bin, int count, float samplingRate, int n, float* delta,
                       float* level, float* frequency)
{
    if (HasWideVectors())
        InterpolateLinearWide(power, bin, count, samplingRate, n, delta, level, frequency);
    else
        InterpolateLinearLoop(power, bin, count, samplingRate, n, delta, level, frequency);
}

// The two bins each peak's phase is interpolated between (b and b + 1 for an offset of at least 0, else
// b - 1 and b): their real and imaginary parts from the packed spectrum, as pairs 2k, 2k + 1.
__attribute__((always_inline)) inline void GatherPhaseBinsLoop(const float* __restrict packed,
                                                               const int* __restrict bin,
                                                               const float* __restrict delta, int count,
                                                               float* __restrict re, float* __restrict im)
{
    for (int k = 0; k < count; ++k) {
        const int first = delta[k] >= 0.0f ? bin[k] : bin[k] - 1;
        for (int i = 0; i < 2; ++i) {
            re[2 * k + i] = packed[2 * (first + i)];
            im[2 * k + i] = packed[2 * (first + i) + 1];
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight peaks at a time: the four floats of each peak's two bins (real, imaginary, real, imaginary) read
// whole from where the offsets say (worked out in a register: their signs are unforeseeable), and the
// reals and the imaginaries of two peaks picked out of each pair of them.
LUMEROS_WIDE_VECTORS void GatherPhaseBinsWide(const float* packed, const int* bin, const float* delta, int count,
                                              float* re, float* im)
{
    const __m256i ones = _mm256_set1_epi32(-1);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 atOrAbove = _mm256_cmp_ps(_mm256_loadu_ps(delta + k), _mm256_setzero_ps(), _CMP_GE_OQ);
        // b, less one where the offset is not at least 0; then the float index of its real part.
        const __m256i first = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bin + k)),
                                               _mm256_xor_si256(_mm256_castps_si256(atOrAbove), ones));
        alignas(32) int at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(first, first));
        for (int i = 0; i < 8; i += 4) {
            const __m256 even = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(packed + at[i])),
                                                     _mm_loadu_ps(packed + at[i + 2]), 1);
            const __m256 odd = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(packed + at[i + 1])),
                                                    _mm_loadu_ps(packed + at[i + 3]), 1);
            _mm256_storeu_ps(re + 2 * (k + i), _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm256_storeu_ps(im + 2 * (k + i), _mm256_shuffle_ps(even, odd, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
    GatherPhaseBinsLoop(packed, bin + k, delta + k, count - k, re + 2 * k, im + 2 * k);
}
#else
void GatherPhaseBinsWide(const float* packed, const int* bin, const float* delta, int count, float* re, float* im)
{
    GatherPhaseBinsLoop(packed, bin, delta, count, re, im);
}
#endif

void GatherPhaseBins(const float* packed, const int* bin, const float* delta, int count, float* re, float* im)
{
    if (HasWideVectors())
        GatherPhaseBinsWide(packed, bin, delta, count, re, im);
    else
        GatherPhaseBinsLoop(packed, bin, delta, count, re, im);
}

// Where each peak would split its bins with the next one, were no valley between them: at[k], for k <
// count - 1, the bins before peak k + 1 that the halfway point of the two lies (from peak k's frequency).
__attribute__((always_inline)) inline void SplitPointsLoop(const int* __restrict bin, const float* __restrict frequency,
                                                           int count, int n, float samplingRate, int* __restrict at)
{
    for (int k = 0; k + 1 < count; ++k) {
        const int b = static_cast<int>(2.0 * n * frequency[k] / samplingRate);
        at[k] = static_cast<int>((bin[k + 1] - b) * 0.5);
    }
}

LUMEROS_WIDE_VECTORS void SplitPointsWide(const int* bin, const float* frequency, int count, int n, float samplingRate,
                                          int* at)
{
    SplitPointsLoop(bin, frequency, count, n, samplingRate, at);
}

LUMEROS_512_BIT_VECTORS void SplitPointsWidest(const int* bin, const float* frequency, int count, int n,
                                               float samplingRate, int* at)
{
    SplitPointsLoop(bin, frequency, count, n, samplingRate, at);
}

void SplitPoints(const int* bin, const float* frequency, int count, int n, float samplingRate, int* at)
{
    if (Has512BitVectors())
        SplitPointsWidest(bin, frequency, count, n, samplingRate, at);
    else if (HasWideVectors())
        SplitPointsWide(bin, frequency, count, n, samplingRate, at);
    else
        SplitPointsLoop(bin, frequency, count, n, samplingRate, at);
}

// Per pattern of eight bits, the positions of its set bits in order (the rest 0), and in the last place
// how many there are (a table read rather than a population count the baseline CPU lacks).
constexpr std::array<std::array<unsigned char, 9>, 256> MakeEventOffsets()
{
    std::array<std::array<unsigned char, 9>, 256> table{};
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        unsigned char at = 0;
        for (unsigned char b = 0; b < 8; ++b)
            if (pattern & (1u << b))
                table[pattern][at++] = b;
        table[pattern][8] = at;
    }
    return table;
}
constexpr std::array<std::array<unsigned char, 9>, 256> kEventOffsets = MakeEventOffsets();

#if defined(__x86_64__)
// Sixteen bins at a time: the loop's compares as masks, and the kinds set under them.
LUMEROS_512_BIT_VECTORS void ClassifyWidest(const float* power, int n, float floor, unsigned char* kind)
{
    const __m512 floors = _mm512_set1_ps(floor);
    int j = 1;
    for (; j + 16 <= n - 1; j += 16) {
        const __m512 previous = _mm512_loadu_ps(power + j - 1), p = _mm512_loadu_ps(power + j),
                     next = _mm512_loadu_ps(power + j + 1);
        const __mmask16 flat = _mm512_cmp_ps_mask(p, previous, _CMP_EQ_OQ) & _mm512_cmp_ps_mask(next, p, _CMP_EQ_OQ);
        const __mmask16 valley = _mm512_cmp_ps_mask(p, previous, _CMP_LE_OQ) & _mm512_cmp_ps_mask(p, next, _CMP_LE_OQ);
        const __mmask16 peak = _mm512_cmp_ps_mask(p, previous, _CMP_GE_OQ) & _mm512_cmp_ps_mask(p, next, _CMP_GE_OQ) &
                               _mm512_cmp_ps_mask(p, floors, _CMP_GT_OQ);
        // A flat bin is also taken for a valley, and may be for a peak: flat is set last.
        __m128i kinds = _mm_maskz_mov_epi8(valley, _mm_set1_epi8(kValley));
        kinds = _mm_mask_mov_epi8(kinds, peak, _mm_set1_epi8(kPeak));
        kinds = _mm_mask_mov_epi8(kinds, flat, _mm_set1_epi8(kFlat));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(kind + j), kinds);
    }
    ClassifyLoop(power + j - 1, n - j + 1, floor, kind + j - 1);
}
#else
void ClassifyWidest(const float* power, int n, float floor, unsigned char* kind)
{
    ClassifyLoop(power, n, floor, kind);
}
#endif

void ClassifyBins(const float* power, int n, float floor, unsigned char* kind)
{
    if (Has512BitVectors())
        ClassifyWidest(power, n, floor, kind);
    else if (HasWideVectors())
        ClassifyWide(power, n, floor, kind);
    else
        ClassifyLoop(power, n, floor, kind);
}

// The bins first..n-2 of some kind, in order, into events (which has room for 16 writes past the
// last bin); returns how many.
int ListEventsFrom(const unsigned char* kind, int first, int n, int* events)
{
    int eventCount = 0;
    int j = first;
    for (; j + 8 <= n - 1; j += 8) {
        // Eight bins at a time: their kinds (0..3) as a word, a bit per bin of some kind, and the bins
        // written from the table of that pattern (the list has room for the unused tail writes).
        std::uint64_t word;
        std::memcpy(&word, kind + j, sizeof word);
        word = (word | word >> 1) & 0x0101010101010101ull;
        const unsigned pattern = static_cast<unsigned>((word * 0x0102040810204080ull) >> 56);
        const std::array<unsigned char, 9>& offsets = kEventOffsets[pattern];
        for (int b = 0; b < 8; ++b)
            events[eventCount + b] = j + offsets[static_cast<size_t>(b)];
        eventCount += offsets[8];
    }
    for (; j < n - 1; ++j) {
        events[eventCount] = j;
        eventCount += kind[j] != kNothing ? 1 : 0;
    }
    return eventCount;
}

#if defined(__x86_64__)
// Sixteen bins at a time: those of some kind picked out by mask, packed in a register and stored
// whole.
LUMEROS_512_BIT_VECTORS int ListEventsWidest(const unsigned char* kind, int n, int* events)
{
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int eventCount = 0;
    int j = 1;
    for (; j + 16 <= n - 1; j += 16) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kind + j));
        const __mmask16 some = _mm_test_epi8_mask(k, k);
        const __m512i bins = _mm512_add_epi32(_mm512_set1_epi32(j), lanes);
        _mm512_storeu_si512(events + eventCount, _mm512_maskz_compress_epi32(some, bins));
        eventCount += __builtin_popcount(_cvtmask16_u32(some));
    }
    return eventCount + ListEventsFrom(kind, j, n, events + eventCount);
}
#else
int ListEventsWidest(const unsigned char* kind, int n, int* events)
{
    return ListEventsFrom(kind, 1, n, events);
}
#endif

// The bins 1..n-2 of some kind, in order, into events (room for 16 writes past the last bin).
int ListEvents(const unsigned char* kind, int n, int* events)
{
    return Has512BitVectors() ? ListEventsWidest(kind, n, events) : ListEventsFrom(kind, 1, n, events);
}

} // namespace

int FindSpectralPeaks(const float* packed, const float* power, int n, SpectralPeak** peaks, int* peakCount,
                      float samplingRate, int dbInterpolation, float threshold, double timeShift)
{
    if (peakCount)
        *peakCount = 0;
    if (!power || !peaks || !peakCount || n < 3)
        return 0;
    thread_local PeakScratch scratch;
    PeakScratch& w = scratch;
    if (w.kind.size() < static_cast<size_t>(n))
        w.kind.resize(static_cast<size_t>(n));
    if (w.events.size() < static_cast<size_t>(n) + 16)
        w.events.resize(static_cast<size_t>(n) + 16);

    // Each bin's kind, all at once, then the bins of some kind in order.
    unsigned char* kind = w.kind.data();
    ClassifyBins(power, n, threshold * threshold, kind);
    int* events = w.events.data();
    const int eventCount = ListEvents(kind, n, events);

    // The scan over those bins: the peaks, and for each the event that closes its lobe with the bins
    // counted from the lobe's start. A lobe starts after a valley or flat stretch, or at a peak that
    // splits the bins with the peak before it (at a point that needs that peak's frequency, so it is
    // added below). The bin after a peak is passed over. Peaks and valleys alternate, so the branch on
    // the kind is foreseeable; the rest is done without branching on the spectrum, steps that record
    // nothing writing to the spare entry.
    constexpr int kSpare = SpectralPeak::kMaxPeaks;
    // The lists' storage, read once: stores through them could otherwise be taken to move it.
    int* bins = w.bin.data();
    int* closeOffset = w.closeOffset.data();
    unsigned char* closeKind = w.closeKind.data();
    unsigned char* splits = w.split.data();
    int found = 0;
    int open = kSpare; // the last peak while its lobe is not closed
    int start = 1;     // the bin the current count starts from
    int skip = 0;      // the bin passed over
    for (int e = 0; e < eventCount; ++e) {
        const int j = events[e];
        if (kind[j] != kPeak) {
            const bool taken = j != skip;
            const int closed = taken ? open : kSpare;
            closeKind[closed] = kClosedByValley;
            closeOffset[closed] = j - start;
            open = taken ? kSpare : open;
            start = taken ? j : start;
            continue;
        }
        if (j == skip)
            continue;
        const bool split = open != kSpare;
        closeKind[open] = kClosedByPeak;
        closeOffset[open] = j - start;
        start = split ? j : start;
        bins[found] = j;
        splits[found] = split ? 1 : 0;
        closeKind[found] = kStillOpen;
        open = found;
        skip = j + 1;
        if (++found == SpectralPeak::kMaxPeaks)
            break;
    }
    *peakCount = found;
    if (found == 0)
        return 0;
    std::unique_ptr<SpectralPeak[]> allocated;
    SpectralPeak* list = *peaks;
    if (!list) {
        allocated = std::make_unique<SpectralPeak[]>(SpectralPeak::kMaxPeaks);
        list = allocated.get();
    }

    // Frequencies and magnitudes by parabolic interpolation over the three bins of each peak.
    if (!dbInterpolation) {
        // Over amplitudes, all peaks at once, then the interpolated amplitudes to dB.
        float* level = w.re.data();
        float* frequency = w.frequency.data();
        InterpolateLinear(power, w.bin.data(), found, samplingRate, n, w.delta.data(), level, frequency);
        AmplitudesToDb(level, level, found);
        for (int k = 0; k < found; ++k) {
            list[k].frequency = frequency[k];
            list[k].magnitude = level[k];
            list[k].bin = bins[k];
        }
    } else {
        const bool powerOfTwo = (n & (n - 1)) == 0;
        const double binScale = 0.5 / n;
        for (int k = 0; k < found; ++k) {
            const int b = bins[k];
            const float left = AmplitudeToDb(std::sqrt(power[b - 1])), centre = AmplitudeToDb(std::sqrt(power[b])),
                        right = AmplitudeToDb(std::sqrt(power[b + 1]));
            const float denominator = left - 2.0f * centre + right;
            const float delta = denominator != 0.0f ? 0.5f * (left - right) / denominator : 0.0f;
            SpectralPeak& peak = list[k];
            peak.magnitude = centre - (left - right) * delta / 4.0f;
            peak.frequency = powerOfTwo
                                 ? static_cast<float>(static_cast<double>((b + delta) * samplingRate) * binScale)
                                 : static_cast<float>((b + delta) * samplingRate * 0.5 / n);
            peak.bin = b;
            w.delta[static_cast<size_t>(k)] = delta;
            w.frequency[static_cast<size_t>(k)] = peak.frequency;
        }
    }

    // Phases, interpolated between the two bins around each peak; all bin phases in one pass. Bin 0
    // reads the pair at 0, 1 as it stands.
    if (packed) {
        GatherPhaseBins(packed, w.bin.data(), w.delta.data(), found, w.re.data(), w.im.data());
        Atan2Of(w.im.data(), w.re.data(), w.phase.data(), 2 * found);
    }
    // Without a time shift the wrapped phases are final; a shift works on the unwrapped ones.
    float* wrapped = w.re.data();
    if (packed)
        InterpolatePhases(w.phase.data(), w.delta.data(), w.unwrapped.data(), wrapped, found);
    else
        std::fill(wrapped, wrapped + found, 0.0f);
    for (int k = 0; k < found; ++k) {
        if (timeShift == 0.0) {
            list[k].phase = wrapped[k];
            continue;
        }
        double phase = packed ? w.unwrapped[static_cast<size_t>(k)] : 0.0;
        phase -= kTwoPi * list[k].frequency * timeShift;
        phase -= std::trunc(phase / kTwoPi) * kTwoPi;
        list[k].phase = static_cast<float>(phase > kPi ? phase - kTwoPi : phase);
    }

    // Lobe widths: bins from the valley before to the valley after; two peaks without a valley between
    // them split their bins halfway, at a point g bins before the later one. The split points of all
    // peaks at once, then picked by masks (all bits or none), as how each lobe closed is not foreseeable.
    const int* splitAt = w.splitAt.data();
    SplitPoints(bins, w.frequency.data(), found, n, samplingRate, w.splitAt.data());
    int g = 0; // the split point of peak k, when it split
    for (int k = 0; k < found; ++k) {
        const unsigned char kind = closeKind[k];
        const int start = g & -static_cast<int>(splits[k]);
        const int next = splitAt[k] & -static_cast<int>(kind == kClosedByPeak);
        list[k].lobeWidth = (start + closeOffset[k] - next) | -static_cast<int>(kind == kStillOpen);
        g = next;
    }

    if (allocated)
        *peaks = allocated.release();
    return 0;
}
