#include "analysis/PitchDetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "analysis/AnalysisParamIds.h"
#include "analysis/FrameMeasures.h"
#include "analysis/FrameSlot.h"
#include "core/CpuFeatures.h"
#include "core/SmsAnalysisParams.h"
#include "core/Units.h"
#include "core/VectorLimit.h"

// The errors of up to kErrorLanes candidates up to their octave terms, one per lane. A lane given up
// (open 0) holds in value a lower bound of its error at or above the bound; an open lane holds the exact
// mismatch mean, level-term sum and level terms (that sum over used), its error being the mismatch plus
// (level sum + octave terms) / used.
struct PitchErrorLanes {
    static constexpr int kLanes = CPitchDetector::kErrorLanes;
    // Left uninitialised: scoring writes every lane of every field before any is read.
    alignas(32) std::array<float, kLanes> frequency;
    alignas(32) std::array<float, kLanes> value;
    alignas(32) std::array<float, kLanes> mismatch;
    alignas(32) std::array<float, kLanes> level;
    alignas(32) std::array<float, kLanes> levelTerms;
    alignas(32) std::array<int, kLanes> open;
    alignas(32) std::array<int, kLanes> harmonics;
    int used;
};

namespace {

VectorLimit scoringVectors; // the side-by-side scoring's

// The nearest peak to each of a few rising targets, multiples of one frequency, eight targets at a time.
// Over peaks in ascending frequency at least 0.01 Hz apart, the distances to a target fall up to the last
// peak below it and rise from the next one on, so the nearest of all (the first of two equally near) is
// one of those two: one pass over the peaks counts, per lane, the peaks below the target and keeps the
// frequencies of those two, with no branch on the data.
constexpr int kTargetLanes = 8;
constexpr int kMaxTargetGroups = 3;

// Multipliers of the targets, padded to whole groups with the last.
struct TargetMultipliers {
    alignas(32) std::array<float, kMaxTargetGroups * kTargetLanes> factor{};
    int count = 0;
};

// k + 1 for k < count.
TargetMultipliers Multiples(int count)
{
    TargetMultipliers m;
    m.count = count;
    for (int k = 0; k < kMaxTargetGroups * kTargetLanes; ++k)
        m.factor[static_cast<size_t>(k)] = static_cast<float>(std::min(k, count - 1) + 1);
    return m;
}

// (k + 1) / 2 for k < count.
TargetMultipliers HalfMultiples(int count)
{
    TargetMultipliers m;
    m.count = count;
    for (int k = 0; k < kMaxTargetGroups * kTargetLanes; ++k)
        m.factor[static_cast<size_t>(k)] = static_cast<float>(std::min(k, count - 1) + 1) * 0.5f;
    return m;
}

#if defined(__x86_64__) || defined(__i386__)
// The targets are factor[k] f[g] for the Groups * 8 factors, group g's from its frequency f[g] (each
// group's factors rising). Peaks past the first beyond every target are not looked at.
template <int Groups>
LUMEROS_WIDE_VECTORS void NearestPeaksWideOf(const float* pf, int np, const float* factor, const float* f, int* nearest)
{
    const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    __m256 t[Groups], before[Groups], after[Groups];
    __m256i below[Groups];
    float reach = 0.0f;
    for (int g = 0; g < Groups; ++g) {
        t[g] = _mm256_mul_ps(_mm256_load_ps(factor + kTargetLanes * g), _mm256_set1_ps(f[g]));
        below[g] = _mm256_setzero_si256();
        before[g] = infinity;
        after[g] = infinity;
        reach = std::max(reach, factor[kTargetLanes * g + kTargetLanes - 1] * f[g]);
    }
    for (int i = 0; i < np; ++i) {
        const __m256 p = _mm256_set1_ps(pf[i]);
        for (int g = 0; g < Groups; ++g) {
            const __m256 lower = _mm256_cmp_ps(p, t[g], _CMP_LT_OQ);
            below[g] = _mm256_sub_epi32(below[g], _mm256_castps_si256(lower));
            before[g] = _mm256_blendv_ps(before[g], p, lower);
            // The peaks come in ascending order: the first at or above the target is the least of them.
            after[g] = _mm256_min_ps(after[g], _mm256_blendv_ps(p, infinity, lower));
        }
        if (pf[i] > reach)
            break;
    }
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i count = _mm256_set1_epi32(np);
    for (int g = 0; g < Groups; ++g) {
        const __m256 beforeDistance = _mm256_andnot_ps(sign, _mm256_sub_ps(t[g], before[g]));
        const __m256 afterDistance = _mm256_andnot_ps(sign, _mm256_sub_ps(t[g], after[g]));
        // The peak after when none lies below, or when one lies after and is strictly nearer.
        const __m256i none = _mm256_cmpeq_epi32(below[g], zero);
        const __m256i nearer =
            _mm256_andnot_si256(_mm256_cmpeq_epi32(below[g], count),
                                _mm256_castps_si256(_mm256_cmp_ps(afterDistance, beforeDistance, _CMP_LT_OQ)));
        // below - 1, or below where the mask of the peak after is all ones (-1).
        const __m256i index = _mm256_sub_epi32(_mm256_sub_epi32(below[g], one), _mm256_or_si256(none, nearer));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(nearest + kTargetLanes * g), index);
    }
}

bool CanFindNearestPeaksWide()
{
    return HasWideVectors();
}

// The nearest peak to each of the targets factor[k] f, k < multipliers.count (1 .. kMaxTargetGroups * 8).
void NearestPeaksWide(const float* pf, int np, const TargetMultipliers& multipliers, float f, int* nearest)
{
    const int groups = (multipliers.count + kTargetLanes - 1) / kTargetLanes;
    const float* factor = multipliers.factor.data();
    const float base[kMaxTargetGroups] = {f, f, f};
    if (groups == 1)
        NearestPeaksWideOf<1>(pf, np, factor, base, nearest);
    else if (groups == 2)
        NearestPeaksWideOf<2>(pf, np, factor, base, nearest);
    else
        NearestPeaksWideOf<3>(pf, np, factor, base, nearest);
}

// The nearest peaks to the first seven multiples of f, at nearest[0 .. 6], and of g, at nearest[8 .. 14],
// in one pass over the peaks.
void NearestHarmonicPeaksOfTwoWide(const float* pf, int np, float f, float g, int* nearest)
{
    static const TargetMultipliers twice = [] {
        TargetMultipliers m;
        m.count = 2 * kTargetLanes;
        for (int k = 0; k < 2 * kTargetLanes; ++k)
            m.factor[static_cast<size_t>(k)] = static_cast<float>(std::min(k % kTargetLanes, 6) + 1);
        return m;
    }();
    const float base[2] = {f, g};
    NearestPeaksWideOf<2>(pf, np, twice.factor.data(), base, nearest);
}
#else
bool CanFindNearestPeaksWide()
{
    return false;
}

void NearestPeaksWide(const float*, int, const TargetMultipliers&, float, int*)
{
}

void NearestHarmonicPeaksOfTwoWide(const float*, int, float, float, int*)
{
}
#endif

// A frequency mismatch well inside a twentieth of the fundamental counts for little.
float ShrinkSmallMismatch(float d, float f0)
{
    const float near = 0.05f * f0;
    if (d < near) {
        const float r = d / near;
        d *= r * r * r;
    }
    return d;
}

// What the error of a candidate reads from one frame's detector peaks.
struct ErrorFrame {
    const float* pf = nullptr; // ascending, at least 0.01 Hz apart
    const float* pa = nullptr;
    int np = 0;                 // at least 1
    const int* order = nullptr; // the loudest min(np, 4) peaks, loudest first
    float aL = 0.0f, fL = 0.0f, second = 0.0f, third = 0.0f, loudestAboveLower = 0.0f, slopeTerm = 0.0f;
    int loudest = 0;
};

#if defined(__x86_64__) || defined(__i386__)
// ShrinkSmallMismatch in each lane.
LUMEROS_WIDE_VECTORS inline __m256 ShrinkSmallMismatchWide(__m256 d, __m256 f0)
{
    const __m256 near = _mm256_mul_ps(_mm256_set1_ps(0.05f), f0);
    const __m256 r = _mm256_div_ps(d, near);
    const __m256 shrunk = _mm256_mul_ps(d, _mm256_mul_ps(_mm256_mul_ps(r, r), r));
    return _mm256_blendv_ps(d, shrunk, _mm256_cmp_ps(d, near, _CMP_LT_OQ));
}

LUMEROS_WIDE_VECTORS inline __m256 AbsWide(__m256 x)
{
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
}

// The least and the greatest lane (no lane NaN).
LUMEROS_WIDE_VECTORS inline float LeastOf(__m256 x)
{
    __m128 m = _mm_min_ps(_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1));
    m = _mm_min_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_min_ss(m, _mm_movehdup_ps(m)));
}

LUMEROS_WIDE_VECTORS inline float GreatestOf(__m256 x)
{
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    return _mm_cvtss_f32(_mm_max_ss(m, _mm_movehdup_ps(m)));
}

// The peaks of one harmonic's window (low, high] offered to every lane: b gets the loudest (the first of
// equals), below counts the offered peaks under the harmonic fh on top of its start, and the peaks either
// side of fh are kept on the way. Start: b -1, loudest, found and windowFrequency 0, before the last peak
// below the start, after infinity.
struct WindowScan {
    __m256 low, high, fh;
    __m256i b;
    __m256 loudest, found, windowFrequency;
    __m256i below;
    __m256 before, beforeLevel, after, afterLevel;

    // Peak i to every lane, at or past each one's start.
    LUMEROS_WIDE_VECTORS void Offer(__m256 p, __m256 a, __m256i i)
    {
        const __m256 in = _mm256_and_ps(_mm256_cmp_ps(p, low, _CMP_GT_OQ), _mm256_cmp_ps(p, high, _CMP_LE_OQ));
        const __m256 take =
            _mm256_and_ps(in, _mm256_or_ps(_mm256_andnot_ps(found, _mm256_castsi256_ps(_mm256_set1_epi32(-1))),
                                           _mm256_cmp_ps(a, loudest, _CMP_GT_OQ)));
        b = _mm256_blendv_epi8(b, i, _mm256_castps_si256(take));
        loudest = _mm256_blendv_ps(loudest, a, take);
        windowFrequency = _mm256_blendv_ps(windowFrequency, p, take);
        found = _mm256_or_ps(found, take);
        const __m256 lower = _mm256_cmp_ps(p, fh, _CMP_LT_OQ);
        below = _mm256_sub_epi32(below, _mm256_castps_si256(lower));
        before = _mm256_blendv_ps(before, p, lower);
        beforeLevel = _mm256_blendv_ps(beforeLevel, a, lower);
        // The first at or above fh (the peaks rise) is the least of them.
        const __m256 first = _mm256_and_ps(_mm256_cmp_ps(p, fh, _CMP_GE_OQ), _mm256_cmp_ps(p, after, _CMP_LT_OQ));
        after = _mm256_blendv_ps(after, p, first);
        afterLevel = _mm256_blendv_ps(afterLevel, a, first);
    }

    // The nearest peak n to fh (the last below it or the next one, the first of two equally near) of
    // count peaks, with its frequency and level, and the window's loudest peak's (n's where none).
    LUMEROS_WIDE_VECTORS void Settle(__m256i count, __m256i* n, __m256* fn, __m256* an, __m256* fb, __m256* ab) const
    {
        // After where none lies below, or where one lies after and is strictly nearer.
        const __m256i none = _mm256_cmpeq_epi32(below, _mm256_setzero_si256());
        const __m256 nearer =
            _mm256_cmp_ps(AbsWide(_mm256_sub_ps(fh, after)), AbsWide(_mm256_sub_ps(fh, before)), _CMP_LT_OQ);
        const __m256i toAfter =
            _mm256_or_si256(none, _mm256_andnot_si256(_mm256_cmpeq_epi32(below, count), _mm256_castps_si256(nearer)));
        *n = _mm256_sub_epi32(_mm256_sub_epi32(below, _mm256_set1_epi32(1)), toAfter);
        *fn = _mm256_blendv_ps(before, after, _mm256_castsi256_ps(toAfter));
        *an = _mm256_blendv_ps(beforeLevel, afterLevel, _mm256_castsi256_ps(toAfter));
        *fb = _mm256_blendv_ps(*fn, windowFrequency, found);
        *ab = _mm256_blendv_ps(*an, loudest, found);
    }
};

// Each lane takes, for its frequency above 1e-8 Hz, the float operations of CPitchDetector::CandidateError
// in the same order, so each open lane's terms equal the one-candidate ones bit for bit.
__attribute__((always_inline)) LUMEROS_WIDE_VECTORS inline void CandidateErrorsOf(const ErrorFrame& frame, float bound,
                                                                                  PitchErrorLanes* out)
{
    const float* pf = frame.pf;
    const float* pa = frame.pa;
    const int np = frame.np;
    const __m256 f0 = _mm256_load_ps(out->frequency.data());
    const __m256 fL = _mm256_set1_ps(frame.fL);
    const __m256 boundWide = _mm256_set1_ps(bound);
    const __m256 unit = _mm256_set1_ps(1.0f);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i allOnes = _mm256_set1_epi32(-1);

    // The harmonics the mismatch sum takes.
    __m256i harmonics = _mm256_setzero_si256();
    const __m256 reach =
        _mm256_min_ps(_mm256_set1_ps(3.5f * frame.fL),
                      _mm256_add_ps(_mm256_set1_ps(pf[np - 1]), _mm256_mul_ps(_mm256_set1_ps(0.5f), f0)));
    for (int h = 1; h <= std::min(np, 10); ++h) {
        const __m256 fh = _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(h)), f0);
        harmonics = _mm256_sub_epi32(harmonics, _mm256_castps_si256(_mm256_cmp_ps(fh, reach, _CMP_LE_OQ)));
    }

    // The loudest measured peaks against the predicted harmonics.
    __m256 S = _mm256_setzero_ps(), G = _mm256_setzero_ps();
    const __m256 zero = _mm256_setzero_ps();
    const __m256 veryHigh = _mm256_cmp_ps(f0, _mm256_set1_ps(1000.0f), _CMP_GT_OQ);
    const __m256 aboveLimit = _mm256_cmp_ps(f0, _mm256_set1_ps(600.0f), _CMP_GT_OQ);
    const __m256 lowForLoudest = _mm256_set1_ps(0.4f * frame.fL);
    int used = 0;
    for (int r = 0; r < std::min(np, 4); ++r) {
        const int p = frame.order[r];
        if (pa[p] < frame.aL - 30.0f)
            break;
        const __m256 fp = _mm256_set1_ps(pf[p]);
        const __m256 ratio = _mm256_div_ps(fp, f0);
        const __m256i k = _mm256_max_epi32(
            one, _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(ratio, _mm256_set1_ps(0.5f)), _mm256_set1_ps(1e9f))));
        const __m256 d =
            ShrinkSmallMismatchWide(AbsWide(_mm256_sub_ps(fp, _mm256_mul_ps(_mm256_cvtepi32_ps(k), f0))), f0);
        // A low peak counts nothing against a high candidate ...
        __m256 o = _mm256_blendv_ps(
            d, zero,
            _mm256_and_ps(veryHigh, _mm256_and_ps(_mm256_cmp_ps(fp, _mm256_mul_ps(_mm256_set1_ps(0.6f), f0), _CMP_LT_OQ),
                                              _mm256_cmp_ps(fp, lowForLoudest, _CMP_LT_OQ))));
        // ... and a weak one below the fundamental less when a louder one lies nearer it.
        const __m256 weak =
            r > 0 ? _mm256_and_ps(aboveLimit, _mm256_and_ps(_mm256_cmp_ps(o, _mm256_mul_ps(_mm256_set1_ps(0.1f), f0),
                                                                          _CMP_GT_OQ),
                                                            _mm256_cmp_ps(fp, f0, _CMP_LT_OQ)))
                  : zero;
        if (_mm256_movemask_ps(weak) != 0) {
            __m256 fg = _mm256_set1_ps(pf[frame.order[0]]), ag = _mm256_set1_ps(pa[frame.order[0]]);
            for (int q = 1; q < std::min(used, 3); ++q) {
                const __m256 fq = _mm256_set1_ps(pf[frame.order[q]]);
                const __m256 nearer = _mm256_cmp_ps(AbsWide(_mm256_sub_ps(fq, f0)), AbsWide(_mm256_sub_ps(fg, f0)),
                                                    _CMP_LT_OQ);
                fg = _mm256_blendv_ps(fg, fq, nearer);
                ag = _mm256_blendv_ps(ag, _mm256_set1_ps(pa[frame.order[q]]), nearer);
            }
            const __m256 slope = _mm256_xor_ps(_mm256_div_ps(_mm256_set1_ps(20.0f), f0), _mm256_set1_ps(-0.0f));
            const __m256 t = _mm256_mul_ps(
                _mm256_set1_ps(0.1f),
                _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(slope, _mm256_sub_ps(fg, fp)), ag), _mm256_set1_ps(pa[p])));
            const __m256 reduced =
                _mm256_and_ps(weak, _mm256_and_ps(_mm256_cmp_ps(fp, fg, _CMP_LT_OQ), _mm256_cmp_ps(t, zero, _CMP_GT_OQ)));
            o = _mm256_blendv_ps(o, _mm256_mul_ps(o, _mm256_sub_ps(unit, _mm256_min_ps(unit, t))), reduced);
        }
        G = _mm256_blendv_ps(G, _mm256_add_ps(G, _mm256_div_ps(d, f0)),
                             _mm256_cmp_ps(ratio, _mm256_set1_ps(3.3f), _CMP_LT_OQ));
        S = _mm256_add_ps(
            S, _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.125f), _mm256_cvtepi32_ps(_mm256_sub_epi32(k, one))),
                             _mm256_mul_ps(_mm256_set1_ps(0.05f), o)));
        ++used;
    }
    __m256 Q = _mm256_add_ps(S, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), G), _mm256_cvtepi32_ps(harmonics)));

    // The level structure around the loudest peak.
    const __m256 offset = AbsWide(_mm256_sub_ps(f0, fL));
    if (np > 1 && frame.aL - 25.0f > frame.second)
        Q = _mm256_add_ps(
            Q, _mm256_mul_ps(_mm256_div_ps(_mm256_mul_ps(offset, _mm256_set1_ps(frame.aL - 25.0f - frame.second)), fL),
                             _mm256_set1_ps(25.0f)));
    if (np > 1 && frame.loudest > 0 && frame.loudestAboveLower > 40.0f) {
        const __m256 x = _mm256_mul_ps(_mm256_div_ps(offset, fL), _mm256_set1_ps(frame.loudestAboveLower - 40.0f));
        const __m256d factor = _mm256_set1_pd(2.6666666666666665);
        const __m128 lower = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), factor));
        const __m128 upper = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), factor));
        Q = _mm256_add_ps(Q, _mm256_set_m128(upper, lower));
    }
    if (frame.slopeTerm > 0.0f)
        Q = _mm256_blendv_ps(Q, _mm256_add_ps(Q, _mm256_mul_ps(_mm256_set1_ps(frame.slopeTerm), _mm256_sub_ps(fL, f0))),
                             _mm256_cmp_ps(fL, f0, _CMP_GT_OQ));
    const __m256 highLoudest = _mm256_set1_ps(1.2f * frame.fL);
    Q = _mm256_blendv_ps(
        Q, _mm256_add_ps(Q, _mm256_mul_ps(_mm256_div_ps(_mm256_sub_ps(f0, highLoudest), fL), _mm256_set1_ps(20.0f))),
        _mm256_cmp_ps(highLoudest, f0, _CMP_LT_OQ));
    const __m256 levelTerms = _mm256_div_ps(Q, _mm256_set1_ps(static_cast<float>(std::max(used, 1))));
    __m256 value = levelTerms;
    __m256 done = _mm256_cmp_ps(levelTerms, boundWide, _CMP_GE_OQ);

    // Predicted harmonics against the measured peaks. One pass over the peaks per harmonic serves all
    // lanes: every peak before start lies below each open lane's previous window, so below its harmonic
    // and outside its window.
    const __m256 count = _mm256_cvtepi32_ps(_mm256_max_epi32(harmonics, one));
    const __m256 nearBound =
        _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(boundWide, levelTerms), count), _mm256_set1_ps(0.99999f));
    const __m256 halfWidth = _mm256_mul_ps(_mm256_set1_ps(0.35f), f0);
    const __m256 third = _mm256_set1_ps(frame.third - 12.0f);
    const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const __m256i peaks = _mm256_set1_epi32(np);
    __m256 E = _mm256_setzero_ps();
    int start = 0;
    for (int h = 1;; ++h) {
        const __m256 active = _mm256_andnot_ps(
            _mm256_or_ps(done, _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(h), harmonics))),
            _mm256_castsi256_ps(allOnes));
        if (_mm256_movemask_ps(active) == 0)
            break;
        const __m256 fh = _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(h)), f0);
        const __m256 low = _mm256_sub_ps(fh, halfWidth);
        const __m256 high = _mm256_add_ps(fh, halfWidth);
        WindowScan scan{low, high, fh, allOnes, zero, zero, zero, _mm256_setzero_si256(), zero, zero, infinity, zero};
        // The pass ends at the first peak beyond every window, the last one looked at.
        const float leastHigh = LeastOf(_mm256_blendv_ps(infinity, high, active));
        const float greatestHigh = GreatestOf(_mm256_blendv_ps(-infinity, high, active));
        scan.below = _mm256_set1_epi32(start);
        if (start > 0) {
            scan.before = _mm256_set1_ps(pf[start - 1]);
            scan.beforeLevel = _mm256_set1_ps(pa[start - 1]);
        }
        int next = start;
        for (int i = start; i < np; ++i) {
            scan.Offer(_mm256_set1_ps(pf[i]), _mm256_set1_ps(pa[i]), _mm256_set1_epi32(i));
            if (pf[i] <= leastHigh)
                next = i + 1;
            if (pf[i] > greatestHigh)
                break;
        }
        start = next;
        __m256i n;
        __m256 fn, an, fb, ab;
        scan.Settle(peaks, &n, &fn, &an, &fb, &ab);
        const __m256i b = _mm256_blendv_epi8(n, scan.b, _mm256_castps_si256(scan.found));
        __m256 d = AbsWide(_mm256_sub_ps(fb, fh));
        const __m256 dn = AbsWide(_mm256_sub_ps(fn, fh));
        const __m256 mix =
            _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(n, b)),
                             _mm256_and_ps(_mm256_cmp_ps(dn, d, _CMP_LT_OQ),
                                           _mm256_cmp_ps(_mm256_sub_ps(ab, _mm256_set1_ps(15.0f)), an, _CMP_LT_OQ)));
        if (_mm256_movemask_ps(mix) != 0) {
            __m256 w = _mm256_sub_ps(unit, _mm256_div_ps(_mm256_sub_ps(ab, an), _mm256_set1_ps(15.0f)));
            if (np > 2)
                w = _mm256_blendv_ps(
                    w,
                    _mm256_mul_ps(w, _mm256_sub_ps(unit, _mm256_min_ps(
                                                             _mm256_mul_ps(_mm256_set1_ps(0.1f), _mm256_sub_ps(third, an)),
                                                             unit))),
                    _mm256_cmp_ps(an, third, _CMP_LT_OQ));
            d = _mm256_blendv_ps(d, _mm256_add_ps(d, _mm256_mul_ps(w, _mm256_sub_ps(dn, d))), mix);
        }
        d = ShrinkSmallMismatchWide(d, f0);
        const __m256 octave =
            _mm256_and_ps(_mm256_cmp_ps(fh, _mm256_mul_ps(_mm256_set1_ps(1.2f), f0), _CMP_LT_OQ),
                          _mm256_and_ps(_mm256_cmp_ps(fb, _mm256_mul_ps(_mm256_set1_ps(1.8f), fh), _CMP_GT_OQ),
                                        _mm256_cmp_ps(fb, _mm256_mul_ps(_mm256_set1_ps(2.2f), fh), _CMP_LT_OQ)));
        d = _mm256_blendv_ps(d, _mm256_mul_ps(d, _mm256_set1_ps(0.4f)), octave);
        if (h == 1)
            d = _mm256_mul_ps(_mm256_set1_ps(0.7f), d);
        E = _mm256_blendv_ps(E, _mm256_add_ps(E, _mm256_mul_ps(_mm256_div_ps(d, fh), _mm256_set1_ps(80.0f))), active);
        // The terms are at least 0: a lane whose partial error reaches the bound is given up. Below
        // nearBound it cannot have (a lane missed goes on to the exact test after the last harmonic).
        if (_mm256_movemask_ps(_mm256_and_ps(active, _mm256_cmp_ps(E, nearBound, _CMP_GE_OQ))) != 0) {
            const __m256 partial = _mm256_add_ps(_mm256_div_ps(E, count), levelTerms);
            const __m256 reached = _mm256_and_ps(active, _mm256_cmp_ps(partial, boundWide, _CMP_GE_OQ));
            value = _mm256_blendv_ps(value, partial, reached);
            done = _mm256_or_ps(done, reached);
        }
    }
    E = _mm256_div_ps(E, count);
    const __m256 partial = _mm256_add_ps(E, levelTerms);
    const __m256 reached = _mm256_andnot_ps(done, _mm256_cmp_ps(partial, boundWide, _CMP_GE_OQ));
    value = _mm256_blendv_ps(value, partial, reached);
    done = _mm256_or_ps(done, reached);

    _mm256_store_ps(out->value.data(), value);
    _mm256_store_ps(out->mismatch.data(), E);
    _mm256_store_ps(out->level.data(), Q);
    _mm256_store_ps(out->levelTerms.data(), levelTerms);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out->open.data()),
                       _mm256_andnot_si256(_mm256_castps_si256(done), allOnes));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out->harmonics.data()), harmonics);
    out->used = used;
}
// The same code where 512-bit vectors are available: twice the registers, and mask compares.
LUMEROS_512_BIT_VECTORS void CandidateErrorsWidest(const ErrorFrame& frame, float bound, PitchErrorLanes* out)
{
    CandidateErrorsOf(frame, bound, out);
}

LUMEROS_WIDE_VECTORS void CandidateErrorsWide(const ErrorFrame& frame, float bound, PitchErrorLanes* out)
{
    if (scoringVectors.Uses512())
        CandidateErrorsWidest(frame, bound, out);
    else
        CandidateErrorsOf(frame, bound, out);
}
#else
void CandidateErrorsWide(const ErrorFrame&, float, PitchErrorLanes*)
{
}
#endif

float Clamp01(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

// Writes a decision into the frame of a slot that holds one.
void WritePitch(SmsFrameSlot* slot, float pitch, float error)
{
    CSmsFrame* frame = FrameInFlight(slot);
    if (!frame)
        return;
    frame->AllocatePitch(0);
    frame->SetStoredPitch(pitch);
    if (SmsFrameFeatures* features = frame->GetFeatures())
        features->value[SmsFrameFeatures::kPitchError] = error;
}

} // namespace

CPitchDetector::CPitchDetector(const CSmsAnalysisParams* params)
    : params_(params), peakFrequency_(kMaxPeaks), peakMagnitude_(kMaxPeaks)
{
    reanalysisFrames_ = params_->nAttackReanalysisFrames;
    attackReanalysis_ = (params_->AttackReanalysis && reanalysisFrames_ > 0) ? 1 : 0;
    lookAhead_ = attackReanalysis_ ? reanalysisFrames_ + 1 : 1;
    history_.assign(static_cast<size_t>(std::max(reanalysisFrames_, 0) + 10), PitchRecord());
    lowest_ = params_->GetValue(AnalysisParam::LowestPitch, 0.0f);
    default_ = params_->GetValue(AnalysisParam::DefaultPitch, 0.0f);
    highest_ = params_->GetValue(AnalysisParam::HighestPitch, 0.0f);
    ReadLevelLimits();
}

void CPitchDetector::ReadLevelLimits()
{
    oscillationLimit_ = params_->GetValue(AnalysisParam::MaxHarmonicAmplitudeOscillation, 0.0f);
    variationLimit_ = params_->GetValue(AnalysisParam::MaxHarmonicAmplitudeVariation, 0.0f);
}

void CPitchDetector::SetPitchLimits(float lowest, float defaultPitch, float highest)
{
    lowest_ = lowest;
    default_ = defaultPitch;
    highest_ = highest;
}

void CPitchDetector::SetAttackReanalysis(int on)
{
    attackReanalysis_ = (on && reanalysisFrames_ > 0) ? 1 : 0;
    lookAhead_ = attackReanalysis_ ? reanalysisFrames_ + 1 : 1;
}

float CPitchDetector::Param(unsigned id) const
{
    return params_->GetValue(id, static_cast<float>(time_));
}

void CPitchDetector::Rotate(std::vector<PitchRecord>* history)
{
    std::rotate(history->begin(), history->begin() + 1, history->end());
    history->back() = PitchRecord();
}

float CPitchDetector::Reference(const PitchRecord* history, int count) const
{
    if (runningPitch_ > 0.0f)
        return runningPitch_;
    if (history[count - 2].pitch > 0.0f)
        return history[count - 2].pitch;
    return default_;
}

// ---------------------------------------------------------------------------------------------------------
// Per-frame entry
// ---------------------------------------------------------------------------------------------------------

int CPitchDetector::DetectPitch(SmsFrameSlot** slots, float* pitchOut, double time)
{
    if (!slots)
        return 0;
    slots_ = slots;
    time_ = time;
    if (reanalysing_)
        return DetectPitchReanalysis(pitchOut);

    const int n = static_cast<int>(history_.size());
    PitchRecord* r = history_.data();
    if (Param(AnalysisParam::PitchDetection) == 0.0f) {
        r[n - 1].pitch = Param(AnalysisParam::DefaultPitch);
        outputPitch_ = r[n - 1].pitch;
    } else {
        DecideFrame(r, n, slots[lookAhead_], Reference(r, n));
        SmoothHistory(r, n);
    }
    WritePitch(slots[lookAhead_ - 1], r[n - 2].pitch, r[n - 2].error);
    WritePitch(slots[lookAhead_], r[n - 1].best[0].frequency, r[n - 1].best[0].error);

    // Runs of voiced (positive) and unvoiced (negative) frames.
    if (r[n - 2].pitch > 0.0f)
        runCounter_ = runCounter_ < 0 ? 1 : runCounter_ + 1;
    else
        runCounter_ = runCounter_ < 1 ? runCounter_ - 1 : 0;

    if (runCounter_ < 4) {
        runningPitch_ = 0.0f;
        runningDeviation_ = 0.0f;
    } else {
        const float p1 = r[n - 1].pitch, p2 = r[n - 2].pitch, p3 = r[n - 3].pitch, p5 = r[n - 5].pitch;
        runningPitch_ = 0.3f * p3 + 0.3f * p2 + 0.4f * p1;
        runningDeviation_ =
            (std::fabs(p3 - runningPitch_) + std::fabs(p2 - runningPitch_) + std::fabs(p1 - runningPitch_)) /
            runningPitch_ / 3.0f;
        // A jump against four frames back (any jump from an unvoiced newest frame) restarts the run.
        const bool jumped = p1 > 0.0f ? std::fabs(p5 - p1) / p1 > 0.06f : p5 != p1;
        if (jumped)
            runCounter_ = 4;
        if ((p2 - p3) * (p1 - p2) > 0.0f)
            runningPitch_ = p1 + ((p2 - p3) + (p1 - p2)) / 2.0f;
    }

    if (r[n - 2].pitch > 0.0f) {
        lastVoicedPitch_ = r[n - 2].pitch;
        voicedSince_ = voicedSince_ < 0 ? 1 : voicedSince_ + 1;
    } else if (voicedSince_ > 0) {
        ++voicedSince_;
    }
    if (runCounter_ < -1)
        voicedSince_ = 0;

    if (pitchOut)
        *pitchOut = outputPitch_;
    if (attackReanalysis_ && voicedSince_ == reanalysisFrames_)
        SaveState();
    Rotate(&history_);
    return 0;
}

int CPitchDetector::DetectPitchReanalysis(float* pitchOut)
{
    lowest_ = params_->AttackReanalysisLowPitchMargin * runningPitch_;
    highest_ = params_->AttackReanalysisHighPitchMargin * runningPitch_;
    const int n = static_cast<int>(saved_.size());
    PitchRecord* r = saved_.data();
    DecideFrame(r, n, slots_[1], Reference(r, n));
    SmoothHistory(r, n);
    WritePitch(slots_[0], r[n - 2].pitch, r[n - 2].error);
    WritePitch(slots_[1], r[n - 1].best[0].frequency, r[n - 1].best[0].error);

    float sum = 0.0f;
    int voiced = 0;
    for (int i = n - 6; i <= n - 2; ++i) {
        if (r[i].pitch > 0.0f) {
            sum += r[i].pitch;
            ++voiced;
        }
    }
    if (voiced > 0) {
        runningPitch_ = sum / static_cast<float>(voiced);
        float spread = 0.0f;
        for (int i = n - 6; i <= n - 2; ++i)
            if (r[i].pitch > 0.0f)
                spread += std::fabs(r[i].pitch - runningPitch_);
        runningDeviation_ = spread / static_cast<float>(voiced) / runningPitch_;
    }
    if (pitchOut)
        *pitchOut = outputPitch_;
    Rotate(&saved_);
    return 0;
}

void CPitchDetector::SaveState()
{
    saved_.assign(history_.size(), history_.back());
    reanalysing_ = true;
    savedRunningPitch_ = runningPitch_;
    savedRunningDeviation_ = runningDeviation_;
    if (runningPitch_ <= 0.0f) {
        runningPitch_ = lastVoicedPitch_;
        runningDeviation_ = 0.1f;
    }
    savedOutputPitch_ = outputPitch_;
    savedRunCounter_ = reanalysisFrames_;
    Rotate(&saved_);
}

void CPitchDetector::RestoreState()
{
    if (!reanalysing_)
        return;
    reanalysing_ = false;
    const int n = static_cast<int>(history_.size());
    const int saved = static_cast<int>(saved_.size());
    // The earliest re-analysed frame lands on the earliest record.
    for (int i = 1; i <= reanalysisFrames_; ++i)
        history_[static_cast<size_t>(n - 1 - i)] = saved_[static_cast<size_t>(saved - reanalysisFrames_ - 2 + i)];
    saved_.clear();
    runningPitch_ = savedRunningPitch_;
    runningDeviation_ = savedRunningDeviation_;
    outputPitch_ = savedOutputPitch_;
    runCounter_ = savedRunCounter_;
}

// ---------------------------------------------------------------------------------------------------------
// Decision of one frame
// ---------------------------------------------------------------------------------------------------------

int CPitchDetector::CollectPeaks(const SmsFrameSlot* slot)
{
    peakCount_ = 0;
    if (!slot || slot->peakCount <= 0)
        return 0;
    const int count = std::min(slot->peakCount, static_cast<int>(slot->peaks.size()));
    const SpectralPeak* peaks = slot->peaks.data();
    float loudest = peaks[0].magnitude;
    float loudestFrequency = peaks[0].frequency;
    for (int i = 1; i < count; ++i) {
        if (peaks[i].magnitude > loudest) {
            loudest = peaks[i].magnitude;
            loudestFrequency = peaks[i].frequency;
        }
    }
    const float limit = std::min(std::max(4.4f * loudestFrequency, 3000.0f), 5000.0f);
    float* f = peakFrequency_.data();
    float* a = peakMagnitude_.data();
    int kept = 0;
    for (int i = 0; i < count && kept < kMaxPeaks; ++i) {
        const float fi = peaks[i].frequency;
        const float ai = peaks[i].magnitude;
        const int w = peaks[i].lobeWidth;
        // Peaks come in ascending frequency: none after the first at the limit can enter.
        if (!(fi < limit))
            break;
        if (!(0.9f * lowest_ < fi))
            continue;
        if (!(w > 2 || w == -1 || fi > 1000.0f))
            continue;
        if (!(ai > loudest - 50.0f))
            continue;
        // Peaks fall off at most 0.75 dB per Hz below the last kept one ...
        if (kept > 0 && ai < a[kept - 1] - 0.75f * (fi - f[kept - 1]))
            continue;
        // ... and a new peak removes the earlier ones that lie further below it: only ones within
        // 70 Hz can, as every kept peak lies less than 50 dB below the loudest.
        int to = kept;
        while (to > 0 && f[to - 1] > fi - 70.0f)
            --to;
        for (int j = to; j < kept; ++j) {
            if (a[j] < ai - 0.75f * (fi - f[j]))
                continue;
            f[to] = f[j];
            a[to] = a[j];
            ++to;
        }
        f[to] = fi;
        a[to] = ai;
        kept = to + 1;
    }
    peakCount_ = kept;
    // Peaks of one spectrum lie bins apart; only much closer ones could make two distances to a
    // target round equal, and a nearest-peak scan stop before the nearest.
    separated_ = true;
    for (int i = 1; i < kept; ++i)
        if (!(f[i] - f[i - 1] >= 0.01f))
            separated_ = false;
    return kept;
}

void CPitchDetector::SortPeaksByMagnitude()
{
    const int n = peakCount_;
    const float* f = peakFrequency_.data();
    const float* a = peakMagnitude_.data();
    // Only the loudest few are read: insertion into a list of that many, stable as a full sort would be
    // (a peak passes only those strictly weaker than itself).
    int* order = magnitudeOrder_.data();
    const int top = std::min(n, kOrderedPeaks);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (kept == top && !(a[order[top - 1]] < a[i]))
            continue;
        int j = kept < top ? kept++ : top - 1;
        while (j > 0 && a[order[j - 1]] < a[i]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }

    loudest_ = 0;
    FindLoudestPeak(&loudest_);
    secondMagnitude_ = n > 1 ? a[magnitudeOrder_[1]] : 0.0f;
    thirdMagnitude_ = n > 2 ? a[magnitudeOrder_[2]] : 0.0f;
    if (n == 0)
        return;
    const float fL = f[loudest_];
    const float aL = a[loudest_];
    loudestFrequency_ = fL;

    loudestAboveLower_ = 0.0f;
    if (loudest_ > 0) {
        float below = a[0];
        for (int i = 1; i < loudest_; ++i)
            below = std::max(below, a[i]);
        loudestAboveLower_ = aL - below;
    }

    // A loud peak high up with nothing between it and a weak low peak speaks against pitches below it.
    slopeTerm_ = 0.0f;
    if (loudest_ >= 3) {
        // The loudest peak below the loudest one (the first of equals).
        int q = 0;
        for (int i = 1; i < loudest_; ++i)
            if (a[i] > a[q])
                q = i;
        const float fq = f[q], aq = a[q];
        if (fL > 800.0f && fq < 0.2f * fL) {
            float slope = (aL - 55.0f - aq) / (fL - fq);
            for (int i = 1; i < loudest_; ++i)
                if (f[i] >= 0.2f * fL && f[i] != fq)
                    slope = std::max(slope, (a[i] - aq) / (f[i] - fq));
            const float v = aq + (fL - fq) * slope;
            if (v < -45.0f)
                slopeTerm_ = (-45.0f - v) / fL * 20.0f;
        }
    }
}

bool CPitchDetector::LacksOddHarmonics(float f0) const
{
    // Linear amplitudes of the detector peaks within a quarter of f0 of each harmonic up to 2 kHz.
    double odd = 0.0, even = 0.0;
    int start = 0;
    for (int h = 1; h <= 20 && h * f0 <= 2000.0f; ++h) {
        const float f = h * f0;
        start = FindNearestPeak(f, start);
        if (start >= peakCount_)
            break;
        if (std::fabs(peakFrequency_[static_cast<size_t>(start)] - f) > 0.25f * f0)
            continue;
        const double a = std::pow(10.0, peakMagnitude_[static_cast<size_t>(start)] / 20.0);
        (h % 2 ? odd : even) += a;
    }
    return even > 0.0 && odd < 0.1 * even;
}

float CPitchDetector::FindLoudestPeak(int* index) const
{
    float loudest = -200.0f;
    int at = 0;
    for (int i = 0; i < peakCount_; ++i) {
        if (peakMagnitude_[static_cast<size_t>(i)] > loudest) {
            loudest = peakMagnitude_[static_cast<size_t>(i)];
            at = i;
        }
    }
    if (index)
        *index = at;
    return loudest;
}

int CPitchDetector::FindNearestPeak(float f, int start) const
{
    if (start < 0)
        start = 0;
    if (start >= peakCount_)
        return start;
    const float* p = peakFrequency_.data();
    int i = start;
    float d = std::fabs(f - p[i]);
    while (i + 1 < peakCount_) {
        const float next = std::fabs(f - p[i + 1]);
        if (!(next < d))
            break;
        d = next;
        ++i;
    }
    return i;
}

int CPitchDetector::AcceptBeforeLevels(float f, float lowest, float highest) const
{
    if (f < lowest || f > highest)
        return 0;
    if (peakCount_ <= 1)
        return 1;
    if (oscillationLimit_ <= 0.0f && variationLimit_ <= 0.0f)
        return 1;
    if (peakCount_ <= 6)
        return 1;
    return -1;
}

int CPitchDetector::AcceptCandidate(float f, float /*reference*/, float lowest, float highest)
{
    if (const int early = AcceptBeforeLevels(f, lowest, highest); early >= 0)
        return early;
    alignas(32) std::array<int, kTargetLanes> nearest;
    if (separated_ && CanFindNearestPeaksWide()) {
        static const TargetMultipliers harmonics = Multiples(7);
        NearestPeaksWide(peakFrequency_.data(), peakCount_, harmonics, f, nearest.data());
    } else {
        // Nearest indices grow with the target when the peaks are separated.
        nearest[0] = FindNearestPeak(f, 0);
        for (int k = 1; k < 7; ++k)
            nearest[static_cast<size_t>(k)] =
                FindNearestPeak(static_cast<float>(k + 1) * f, separated_ ? nearest[static_cast<size_t>(k - 1)] : 0);
    }
    return AcceptHarmonicLevels(nearest.data());
}

void CPitchDetector::AcceptCandidates(float f, float g, float lowest, float highest, int* accepted)
{
    const int earlyF = AcceptBeforeLevels(f, lowest, highest);
    const int earlyG = AcceptBeforeLevels(g, lowest, highest);
    if (earlyF >= 0 || earlyG >= 0 || !separated_ || !CanFindNearestPeaksWide()) {
        accepted[0] = earlyF >= 0 ? earlyF : AcceptCandidate(f, 0.0f, lowest, highest);
        accepted[1] = earlyG >= 0 ? earlyG : AcceptCandidate(g, 0.0f, lowest, highest);
        return;
    }
    alignas(32) std::array<int, 2 * kTargetLanes> nearest;
    NearestHarmonicPeaksOfTwoWide(peakFrequency_.data(), peakCount_, f, g, nearest.data());
    accepted[0] = AcceptHarmonicLevels(nearest.data());
    accepted[1] = AcceptHarmonicLevels(nearest.data() + kTargetLanes);
}

int CPitchDetector::AcceptHarmonicLevels(const int* nearest) const
{
    // The steps between the levels of the peaks nearest the first seven harmonics.
    const float* pa = peakMagnitude_.data();
    std::array<float, 6> step;
    float previous = pa[nearest[0]];
    for (int k = 0; k < 6; ++k) {
        const float next = pa[nearest[k + 1]];
        step[static_cast<size_t>(k)] = next - previous;
        previous = next;
    }
    if (oscillationLimit_ > 0.0f) {
        bool alternating = true;
        float size = 0.0f;
        for (int k = 0; k < 6; ++k) {
            const float s = step[static_cast<size_t>(k)];
            if (k % 2 == 0 ? !(s > 0.0f) : !(s < 0.0f))
                alternating = false;
            size += std::fabs(s);
        }
        if (alternating && size / 6.0f > oscillationLimit_)
            return 0;
    }
    if (variationLimit_ > 0.0f) {
        // A single harmonic standing out above both neighbours by more than the limit.
        for (int k = 0; k < 5; ++k)
            if (step[static_cast<size_t>(k)] > variationLimit_ && step[static_cast<size_t>(k + 1)] < -variationLimit_)
                return 0;
    }
    return 1;
}

void CPitchDetector::OfferCandidate(float f, float reference)
{
    if (!(f > 0.0f) || candidateCount_ >= kMaxCandidates)
        return;
    OfferJudged(f, AcceptCandidate(f, reference, lowest_, highest_));
}

void CPitchDetector::OfferJudged(float f, int accepted)
{
    if (f > 0.0f && candidateCount_ < kMaxCandidates && accepted)
        candidates_[static_cast<size_t>(candidateCount_++)] = PitchCandidate{f, 0.0f};
}

void CPitchDetector::Refine(PitchCandidate* candidate, float low, float high, float step, float loudestMagnitude)
{
    PitchCandidate best = *candidate;
    std::array<float, kErrorLanes> trial{};
    PitchErrorLanes lanes;
    float f = low;
    while (f <= high) {
        int count = 0;
        for (; count < kErrorLanes && f <= high; f += step)
            trial[static_cast<size_t>(count++)] = f;
        // A trial that cannot beat the best so far is given up as soon as its error is known to be larger;
        // the trials of one group are scored side by side against the best before them, which is no lower.
        const bool grouped = ScoreSideBySide(trial.data(), count, loudestMagnitude, best.error, &lanes);
        for (int i = 0; i < count; ++i) {
            const float t = trial[static_cast<size_t>(i)];
            const float e = grouped ? FinishError(lanes, i, best.error)
                                    : CandidateError(t, loudestMagnitude, best.error, nullptr, nullptr);
            if (e < best.error)
                best = PitchCandidate{t, e};
        }
    }
    *candidate = best;
}

int CPitchDetector::LimitVectors(int level)
{
    return scoringVectors.Limit(level);
}

bool CPitchDetector::CandidateErrors(const float* frequencies, int count, float loudestMagnitude, float bound,
                                     float* errors)
{
    PitchErrorLanes lanes;
    if (!ScoreSideBySide(frequencies, count, loudestMagnitude, bound, &lanes))
        return false;
    for (int i = 0; i < count; ++i)
        errors[i] = FinishError(lanes, i, bound);
    return true;
}

bool CPitchDetector::ScoreSideBySide(const float* frequencies, int count, float loudestMagnitude, float bound,
                                     PitchErrorLanes* lanes)
{
    if (count < 2 || count > kErrorLanes || peakCount_ == 0 || !separated_ || !CanFindNearestPeaksWide())
        return false;
    for (int i = 0; i < kErrorLanes; ++i) {
        const float f = frequencies[std::min(i, count - 1)];
        if (!(f > 1e-8f && f < std::numeric_limits<float>::infinity()))
            return false;
        lanes->frequency[static_cast<size_t>(i)] = f;
    }
    const ErrorFrame frame{peakFrequency_.data(),
                           peakMagnitude_.data(),
                           peakCount_,
                           magnitudeOrder_.data(),
                           loudestMagnitude,
                           loudestFrequency_,
                           secondMagnitude_,
                           thirdMagnitude_,
                           loudestAboveLower_,
                           slopeTerm_,
                           loudest_};
    CandidateErrorsWide(frame, bound, lanes);
    return true;
}

// As the end of CandidateError: the octave terms are added only to a lane still below the bound, which
// may be lower than the one the lanes were scored with.
float CPitchDetector::FinishError(const PitchErrorLanes& lanes, int lane, float bound)
{
    const auto at = static_cast<size_t>(lane);
    if (!lanes.open[at])
        return lanes.value[at];
    const float E = lanes.mismatch[at];
    if (const float partial = E + lanes.levelTerms[at]; partial >= bound)
        return partial;
    const float f0 = lanes.frequency[at];
    NearestToHalfMultiples(f0, f0 < 200.0f ? 24 : (f0 < 300.0f ? 15 : 12), 2 * lanes.harmonics[at]);
    const float Q = lanes.level[at] + OctaveTerms(f0);
    return E + Q / static_cast<float>(std::max(lanes.used, 1));
}

namespace {

// SelectBestThree with each candidate's error asked for when the selection reaches it, together with
// the error it must stay below to be kept and a ceiling that no later candidate's bound exceeds; errorOf
// may return any value at or above that bound for a candidate whose error is not below it.
template <class ErrorOf>
int SelectBestThreeOf(const PitchCandidate* candidates, int candidateCount, ErrorOf errorOf, PitchRecord* record)
{
    std::array<PitchCandidate, 3> held{};
    int count = 0;
    for (int c = 0; c < candidateCount; ++c) {
        const float frequency = candidates[c].frequency;
        int near = -1;
        for (int i = 0; i < count && near < 0; ++i) {
            const float ratio = frequency / held[static_cast<size_t>(i)].frequency;
            if (ratio > 0.93f && ratio < 1.07f)
                near = i;
        }
        int replaced = near;
        float bound = 0.0f;
        if (near >= 0) {
            bound = held[static_cast<size_t>(near)].error;
        } else if (count < 3) {
            replaced = count;
            bound = CPitchDetector::kNoCandidateError;
        } else {
            replaced = 0;
            for (int i = 1; i < 3; ++i)
                if (held[static_cast<size_t>(i)].error > held[static_cast<size_t>(replaced)].error)
                    replaced = i;
            bound = held[static_cast<size_t>(replaced)].error;
        }
        // No later candidate's bound exceeds this one: the held errors only fall once three are held.
        float ceiling = CPitchDetector::kNoCandidateError;
        if (count == 3)
            ceiling = std::max(std::max(held[0].error, held[1].error), held[2].error);
        const float error = errorOf(c, bound, ceiling);
        if (error < bound) {
            held[static_cast<size_t>(replaced)] = PitchCandidate{frequency, error};
            if (replaced == count)
                ++count;
        }
    }
    if (count == 0)
        return 0;
    for (int i = count; i < 3; ++i)
        held[static_cast<size_t>(i)] = held[static_cast<size_t>(count - 1)];
    std::stable_sort(held.begin(), held.end(),
                     [](const PitchCandidate& x, const PitchCandidate& y) { return x.error < y.error; });
    record->best = held;
    return count;
}

} // namespace

int CPitchDetector::SelectBestThree(const PitchCandidate* candidates, int candidateCount, PitchRecord* record)
{
    return SelectBestThreeOf(
        candidates, candidateCount, [candidates](int c, float, float) { return candidates[c].error; }, record);
}

int CPitchDetector::DecideFrame(PitchRecord* history, int count, SmsFrameSlot* slot, float reference)
{
    if (!history || count < 5)
        return 0;
    PitchRecord& R = history[count - 1];
    R = PitchRecord();
    candidateCount_ = 0;
    peakCount_ = 0;
    ReadLevelLimits();
    if (Param(AnalysisParam::PitchDetection) == 0.0f) {
        R.pitch = default_;
        return 0;
    }
    if (!slot || slot->peakCount <= 0)
        return 0;

    if (CollectPeaks(slot) == 0)
        return 0;
    SortPeaksByMagnitude();
    int loudest = 0;
    const float aL = FindLoudestPeak(&loudest);
    const float fL = peakFrequency_[static_cast<size_t>(loudest)];
    // Candidates: the reference, the trend of the last two pitches, and sub-multiples of the two
    // loudest peaks.
    OfferCandidate(reference, reference);
    bool predicted = false;
    if (runCounter_ > 1) {
        const int before = candidateCount_;
        OfferCandidate(history[count - 2].pitch + (history[count - 2].pitch - history[count - 3].pitch), reference);
        predicted = candidateCount_ > before;
    }
    auto series = [&](float top, int stopAt) {
        for (int k = 0; candidateCount_ < stopAt; ++k) {
            const float first = top / static_cast<float>(k + 1);
            if (!(first >= lowest_ && first >= 0.5f))
                break;
            // Both of a step judged together (judging has no effect of its own).
            const float second = top / (static_cast<float>(k) + 1.5f);
            std::array<int, 2> accepted{};
            AcceptCandidates(first, second, lowest_, highest_, accepted.data());
            OfferJudged(first, accepted[0]);
            if (candidateCount_ >= stopAt)
                break;
            OfferJudged(second, accepted[1]);
        }
    };
    series(fL, kMaxCandidates - 1);
    if (peakCount_ >= 2) {
        const float f2 = peakFrequency_[static_cast<size_t>(magnitudeOrder_[1])];
        if (f2 >= lowest_)
            series(f2, kMaxCandidates);
    }
    if (candidateCount_ == 0)
        return 0;
    while (candidateCount_ < 3)
        candidates_[static_cast<size_t>(candidateCount_++)] = candidates_[0];

    // The first two candidates are scored now (refinement starts from them); the others as the selection
    // of the best three reaches them.
    ComputeCandidateError(&candidates_[0], aL);
    ComputeCandidateError(&candidates_[1], aL);

    const float c0 = candidates_[0].frequency;
    Refine(&candidates_[0], 0.95f * c0, 1.06f * c0, std::max(0.01f * c0, 1.0f), aL);
    if (predicted) {
        const float c = candidates_[0].frequency;
        const float d = candidates_[1].frequency;
        float low = 0.95f * d, high = 1.06f * d;
        if (d > c) {
            if (low < 1.06f * c)
                low = 1.06f * c;
        } else if (high > 0.95f * c) {
            high = 0.95f * c;
        }
        Refine(&candidates_[1], low, high, std::max(0.01f * d, 1.0f), aL);
    }

    // From the third candidate on, errors are scored side by side for the next few candidates at once,
    // bounded by the ceiling of the first of them.
    PitchErrorLanes grouped;
    int groupStart = 2, scored = 2;
    auto errorOf = [&](int c, float bound, float ceiling) {
        PitchCandidate& k = candidates_[static_cast<size_t>(c)];
        if (c < 2)
            return k.error;
        if (c >= scored && ceiling < kNoCandidateError) {
            std::array<float, kErrorLanes> frequencies{};
            const int count = std::min(kErrorLanes, candidateCount_ - c);
            for (int i = 0; i < count; ++i)
                frequencies[static_cast<size_t>(i)] = candidates_[static_cast<size_t>(c + i)].frequency;
            if (ScoreSideBySide(frequencies.data(), count, aL, ceiling, &grouped)) {
                groupStart = c;
                scored = c + count;
            }
        }
        k.error = c < scored ? FinishError(grouped, c - groupStart, bound)
                             : CandidateError(k.frequency, aL, bound, nullptr, nullptr);
        return k.error;
    };
    if (SelectBestThreeOf(candidates_.data(), candidateCount_, errorOf, &R) == 0) {
        R.error = kNoCandidateError;
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        PitchCandidate& b = R.best[static_cast<size_t>(i)];
        bool nearEarlier = false;
        for (int e = 0; e < i; ++e) {
            const float ratio = b.frequency / R.best[static_cast<size_t>(e)].frequency;
            if (ratio > 0.95f && ratio < 1.06f)
                nearEarlier = true;
        }
        if (!nearEarlier)
            Refine(&b, 0.97f * b.frequency, 1.03f * b.frequency, std::max(0.01f * b.frequency, 1.0f), aL);
    }
    int u = 0;
    for (int i = 1; i < 3; ++i)
        if (R.best[static_cast<size_t>(i)].error <= R.best[static_cast<size_t>(u)].error)
            u = i;
    float U = R.best[static_cast<size_t>(u)].frequency;
    const float m = R.best[static_cast<size_t>(u)].error;
    R.error = m;
    if (m >= kNoCandidateError || Param(AnalysisParam::MaxPitchError) < m)
        return 0;

    // Voicing tests on the waveform measures.
    const FrameWaveformMeasures w = FrameWaveformMeasures::Of(slot->frame.get());
    const float consonantZc = Param(AnalysisParam::ConsonantZeroCrossing);
    bool lowHarmonic = false;
    if (w.present && (w.zeroCrossingRate > consonantZc || w.bandRatio > 0.9f)) {
        int v = 0;
        for (int i = 0; i < peakCount_; ++i) {
            const float fi = peakFrequency_[static_cast<size_t>(i)];
            if (fi > 45.0f && fi < 450.0f &&
                peakMagnitude_[static_cast<size_t>(i)] > peakMagnitude_[static_cast<size_t>(v)])
                v = i;
        }
        const float fv = peakFrequency_[static_cast<size_t>(v)];
        const float av = peakMagnitude_[static_cast<size_t>(v)];
        int above = 0;
        for (int i = v + 1; i < peakCount_ && peakFrequency_[static_cast<size_t>(i)] < 1000.0f; ++i)
            if (peakMagnitude_[static_cast<size_t>(i)] > av - 0.03f * (peakFrequency_[static_cast<size_t>(i)] - fv))
                ++above;
        // The slot's peaks come in ascending frequency: only those of the band are looked at.
        float high = -1000.0f;
        const SpectralPeak* first = slot->peaks.data();
        const SpectralPeak* end = first + std::min(slot->peakCount, static_cast<int>(slot->peaks.size()));
        for (const SpectralPeak* p =
                 std::partition_point(first, end, [](const SpectralPeak& q) { return !(q.frequency > 6500.0f); });
             p < end && p->frequency < 12500.0f; ++p)
            high = std::max(high, p->magnitude);
        lowHarmonic = above == 0 && av > high - 5.0f;
    }
    if (w.present && consonantZc > 0.0f && !lowHarmonic) {
        const float silenceZc = Param(AnalysisParam::SilenceZeroCrossing);
        const float silenceLevel = Param(AnalysisParam::SilenceEnergy);
        bool unvoiced = w.zeroCrossingRate > consonantZc;
        if (silenceZc > 0.0f && silenceLevel > 0.0f && w.zeroCrossingRate > silenceZc && w.level < silenceLevel)
            unvoiced = true;
        if (silenceLevel > 0.0f) {
            if (w.level < 0.2f * silenceLevel)
                unvoiced = true;
            if (w.level < 0.4f * silenceLevel) {
                const FrameWaveformMeasures earlier =
                    FrameWaveformMeasures::Of(slots_ ? FrameInFlight(slots_[0]) : nullptr);
                if (earlier.present && earlier.level < w.level)
                    unvoiced = true;
            }
        }
        if (unvoiced)
            return 0;
    }
    if (Param(AnalysisParam::MaxFreqEnergyForHarmonic) < fL && !lowHarmonic)
        return 0;

    // A pitch whose odd harmonics the spectrum lacks is an octave below the voice (a low limit lets the
    // candidates reach it): the voice is at twice the frequency.
    if (2.0f * U <= highest_ && LacksOddHarmonics(U))
        U *= 2.0f;
    // Voiced; continuity with a stable run may prefer the candidate nearest the reference.
    R.pitch = U;
    if (reference > 0.0f && runCounter_ > 3 && runningDeviation_ < 0.125f) {
        PitchCandidate nearest = R.best[0];
        for (int i = 1; i < 3; ++i)
            if (std::fabs(R.best[static_cast<size_t>(i)].frequency - reference) <
                std::fabs(nearest.frequency - reference))
                nearest = R.best[static_cast<size_t>(i)];
        const float ratio = nearest.frequency / reference;
        if (ratio < 0.8f || ratio > 1.25f)
            nearest = candidates_[0];
        const float fs = nearest.frequency;
        const float es = nearest.error;
        const float p2 = history[count - 2].pitch, p3 = history[count - 3].pitch;
        const bool trackedBefore = std::fabs(p2 - fs) / fs < 0.06f && std::fabs(p3 - fs) / fs < 0.06f &&
                                   history[count - 2].error > 1.5f * m + 2.0f &&
                                   history[count - 3].error > 1.5f * m + 2.0f;
        if (runCounter_ < 6 && std::fabs(fs - U) / U > 0.06f && es > m && ((m < 0.8f && es > 2.0f) || trackedBefore)) {
            // keep U
        } else {
            const float r = fs / U;
            const bool harmonic = (r > 1.9f && r < 2.12f) || (r > 2.9f && r < 3.12f) || (r > 3.9f && r < 4.12f) ||
                                  (r > 1.43f && r < 1.57f) || (r > 0.45f && r < 0.55f);
            if ((es < m + 10.0f && harmonic) || es < 1.5f * m + 2.0f) {
                R.pitch = fs;
                R.error = es;
            }
        }
    }

    // Final voicing tests.
    if (w.present && !lowHarmonic && R.error > 3.5f && w.zeroCrossingRate > 0.12f && w.bandRatio > 0.15f) {
        R.pitch = 0.0f;
        return 0;
    }
    if (lowHarmonic)
        return 0;
    if (params_->GetValue(AnalysisParam::UseHarmonicHighLowEnergyRatio, 0.0f) != 0.0f && R.error > 0.5f &&
        w.bandRatio > 0.9f) {
        R.pitch = 0.0f;
        return 0;
    }
    if (R.error > 2.5f && w.present) {
        // How far the spectrum between the loudest harmonic in range and the next one falls below it.
        // The slot's peaks come in ascending frequency: none from the first at the highest pitch on counts.
        int c = 0;
        for (int i = 0; i < slot->peakCount && !(slot->peaks[static_cast<size_t>(i)].frequency >= highest_); ++i) {
            const SpectralPeak& p = slot->peaks[static_cast<size_t>(i)];
            if (p.frequency > lowest_ && p.frequency < highest_ &&
                p.magnitude > slot->peaks[static_cast<size_t>(c)].magnitude)
                c = i;
        }
        const float fc = slot->peaks[static_cast<size_t>(c)].frequency;
        const float ac = slot->peaks[static_cast<size_t>(c)].magnitude;
        const int n = std::min(slot->spectrumSize, static_cast<int>(slot->power.size()) - 1);
        const float top = static_cast<float>(n) * (fc + U) * 2.0f / 44100.0f;
        float sum = 0.0f;
        for (int l = static_cast<int>(static_cast<float>(n) * fc * 2.0f / 44100.0f);
             static_cast<float>(l) <= top && l < n; l += 2) {
            const float p = slot->power[static_cast<size_t>(l)];
            sum += ac - (p > 0.0f ? static_cast<float>(20.0 * std::log10(p / 32768.0)) : -FLT_MAX);
        }
        float q = sum / U * 0.002f;
        q = w.zeroCrossingRate / (q + 1.0f);
        // A silent frame has no such measure; it is unvoiced.
        if (!(w.level > 0.0f)) {
            R.pitch = 0.0f;
            return 0;
        }
        q = q / (100.0f * w.level);
        q = q * (0.0005f * fc + 0.5f);
        if (SmsFrameFeatures* features = slot->frame ? slot->frame->GetFeatures() : nullptr)
            features->value[SmsFrameFeatures::kResidualToInputRatio] = q;
        if (q > 0.06f)
            R.pitch = 0.0f;
    }
    return 0;
}

void CPitchDetector::SmoothHistory(PitchRecord* history, int count)
{
    if (!history || count < 4)
        return;
    float s = history[count - 2].pitch;
    const float a = history[count - 3].pitch;
    const float p = history[count - 1].pitch;
    const float o = history[count - 4].pitch;
    if (runCounter_ < -2 && s > 0.0f && p == 0.0f)
        s = 0.0f;
    if (runningPitch_ > 0.0f && runningDeviation_ < 0.1f && s > 0.0f && a > 0.0f && s / a > 1.4f && p / s < 0.75f)
        s = (p + a) / 2.0f;
    if (runCounter_ > 3 && a > 0.0f && o > 0.0f && std::fabs(a / o - 1.0f) < 0.2f && std::fabs(p / a - 1.0f) < 0.2f &&
        std::fabs(s / a - 1.0f) > 0.35f)
        s = (a + p) / 2.0f;
    if (s <= 0.0f && a > 0.0f && p > 0.0f && p / a > 0.9f && p / a < 1.1f)
        s = (a + p) / 2.0f;
    history[count - 2].pitch = s;
}

// ---------------------------------------------------------------------------------------------------------
// Candidate error
// ---------------------------------------------------------------------------------------------------------

// nearest_[m] = FindNearestPeak(m/2 f0, 0) for m = 1 .. count; over separated peaks the even entries up
// to known are in place already (the harmonics' nearest peaks of the mismatch sum).
void CPitchDetector::NearestToHalfMultiples(float f0, int count, int known)
{
    if (separated_ && CanFindNearestPeaksWide() && count <= kMaxTargetGroups * kTargetLanes) {
        static const std::array<TargetMultipliers, kMaxTargetGroups* kTargetLanes + 1> halves = [] {
            std::array<TargetMultipliers, kMaxTargetGroups * kTargetLanes + 1> all{};
            for (int c = 1; c <= kMaxTargetGroups * kTargetLanes; ++c)
                all[static_cast<size_t>(c)] = HalfMultiples(c);
            return all;
        }();
        // Whole groups of targets are written.
        static_assert(std::tuple_size_v<decltype(nearest_)> >= 1 + kMaxTargetGroups * kTargetLanes);
        NearestPeaksWide(peakFrequency_.data(), peakCount_, halves[static_cast<size_t>(count)], f0, nearest_.data() + 1);
        return;
    }
    int at = 0;
    for (int m = 1; m <= count; ++m) {
        if (separated_ && m % 2 == 0 && m <= known) {
            at = nearest_[static_cast<size_t>(m)];
            continue;
        }
        const float target = (static_cast<float>(m) * 0.5f) * f0;
        // Nearest indices grow with the target when the peaks are separated.
        at = FindNearestPeak(target, separated_ ? at : 0);
        nearest_[static_cast<size_t>(m)] = at;
    }
}

float CPitchDetector::OctaveTerms(float f0) const
{
    const float* pf = peakFrequency_.data();
    const float* pa = peakMagnitude_.data();
    // Peaks nearest x f0, indexed by m = 2x.
    auto P = [this](int m) { return nearest_[static_cast<size_t>(m)]; };
    auto F = [&](int m) { return pf[P(m)]; };
    auto A = [&](int m) { return pa[P(m)]; };
    // How far peak P(z) stands above the line through P(x) and P(y).
    auto above = [&](int x, int y, int z) {
        const float fx = F(x), ax = A(x);
        return A(z) - (ax + (F(z) - fx) / (F(y) - fx) * (A(y) - ax));
    };
    auto below = [&](int x, int y, int z) { return -above(x, y, z); };
    auto c = [](float x) { return Clamp01(x / 6.0f); };
    auto off = [&](int m) { return std::fabs(F(m) - static_cast<float>(m) * 0.5f * f0); };
    // a(x) against a(k) for the level a harmonic at x gains over a lower one at k.
    auto rise = [&](int x, int k, float weight) { return A(x) - weight * (1.0f - F(k) / F(x)) - A(k); };

    // Each term is worked out only where its condition holds (the conditions come first).
    float Q = 0.0f;
    // Half: the true pitch may be f0 / 2.
    if (P(2) != P(4) && P(4) != P(6)) {
        const float B1 = above(2, 4, 3);
        if (B1 > -5.0f) {
            const float Fh = A(1) - A(2) + 40.0f * (1.0f - F(1) / F(2));
            const float B2 = above(4, 6, 5);
            const float T = std::max(3.0f * (0.4f * (2.0f * Fh + 2.0f * B1) + 0.2f * B2) - 15.0f, 0.0f);
            const float v = 5.0f * (0.4f * (off(1) + off(3)) + 0.2f * off(5)) / (0.5f * f0);
            Q += 2.0f * std::min(std::max(Fh, 0.0f) * 0.1f, 1.0f) * std::min((B1 + 5.0f) * 0.2f, 1.0f) * T *
                 (1.0f - std::min(v, 1.0f));
        }
    }
    // Double: the true pitch may be 2 f0.
    const bool shortCase = 6.0f * f0 > pf[peakCount_ - 1];
    if (P(4) != P(8) && (shortCase || P(8) != P(12))) {
        const float J = rise(4, 2, 40.0f);
        if (J > -5.0f) {
            const float w = std::min(f0 / 120.0f, 1.0f);
            const float H = below(4, 8, 6);
            const float I = shortCase ? 0.0f : below(8, 12, 10);
            const float K = 2.0f * w * w * J + H + I;
            const float Mv = off(4) + off(8) + (shortCase ? 0.0f : off(12));
            float N = std::max(K - 15.0f, 0.0f) * (1.0f - std::min(Mv / (2.0f * f0), 1.0f));
            if (f0 > 200.0f)
                N *= std::max((420.0f - f0) / 220.0f, 0.0f);
            Q += 2.0f * w * w * N * std::min((J + 5.0f) / 12.0f, 1.0f);
        }
    }
    if (f0 < 200.0f && P(6) != P(12) && P(12) != P(18)) {
        // Triple.
        const float S1 = rise(6, 2, 30.0f);
        const float S2 = rise(6, 4, 40.0f);
        if (S1 > -10.0f && S2 > -15.0f) {
            const float b4 = below(6, 12, 8), b5 = below(6, 12, 10);
            const float b7 = below(12, 18, 14), b8 = below(12, 18, 16);
            const float T = std::max(S1 + 2.0f * S2 + b4 + b5 + b7 + b8 - 20.0f, 0.0f) *
                            (1.0f - std::min(5.0f * (off(6) + off(12) + off(18)) / (3.0f * f0), 1.0f));
            if (S1 > 0.0f && S2 > 0.0f)
                Q += 2.0f * T;
            else if (b4 > 0.0f && b5 > 0.0f)
                Q += 2.0f * T * (std::min(b4 / 8.0f, 1.0f) + std::min(b5 / 8.0f, 1.0f)) / 2.0f *
                     (0.5f + 0.25f * (c(b7) + c(b8)));
        }
    }
    if (f0 < 300.0f && P(3) != P(6) && P(6) != P(9)) {
        // Three halves.
        const float S = rise(3, 2, 40.0f);
        if (S > -15.0f) {
            const float b2 = below(3, 6, 4), b25 = below(3, 6, 5);
            const float b35 = below(6, 9, 7), b4 = below(6, 9, 8);
            const float T = std::max(2.0f * S + b2 + b25 + b35 + b4 - 20.0f, 0.0f) *
                            (1.0f - std::min(5.0f * (off(3) + off(6) + off(9)) / (1.5f * f0), 1.0f));
            if (S > 0.0f)
                Q += 2.0f * T;
            else if (b2 > 0.0f && b25 > 0.0f)
                Q += 2.0f * T * (std::min(b2 / 8.0f, 1.0f) + std::min(b25 / 8.0f, 1.0f)) / 2.0f *
                     (0.5f + 0.25f * (c(b35) + c(b4)));
        }
    }
    if (f0 < 300.0f && P(5) != P(10) && P(10) != P(15)) {
        // Five halves.
        const float S1 = rise(5, 4, 40.0f);
        const float S2 = rise(5, 3, 40.0f);
        const float S3 = rise(5, 2, 40.0f);
        if (S1 > -15.0f && S2 > -15.0f && S3 > -15.0f) {
            float sumB = 0.0f, sumU = 0.0f, meanB = 0.0f, meanU = 0.0f;
            bool allB = true;
            for (int m = 6; m <= 9; ++m) {
                const float b = below(5, 10, m);
                sumB += b;
                meanB += std::min(b / 8.0f, 1.0f) / 4.0f;
                allB = allB && b > 0.0f;
            }
            for (int m = 11; m <= 14; ++m) {
                const float u = below(10, 15, m);
                sumU += u;
                meanU += c(u) / 4.0f;
            }
            const float T = std::max(2.0f * (S1 + S2) + S3 + sumB + sumU - 20.0f, 0.0f) *
                            (1.0f - std::min(5.0f * (off(5) + off(10) + off(15)) / (2.5f * f0), 1.0f));
            if (S1 > 0.0f && S2 > 0.0f && S3 > 0.0f)
                Q += 2.0f * T;
            else if (allB)
                Q += 2.0f * T * meanB * 0.5f * (1.0f + meanU) * Clamp01((S1 + S2 + S3 + 30.0f) / 30.0f);
        }
    }
    if (f0 < 200.0f && P(8) != P(16) && P(16) != P(24)) {
        // Quadruple.
        const float S1 = rise(8, 2, 40.0f);
        const float S2 = rise(8, 4, 40.0f);
        if (S1 > 0.0f && S2 > 0.0f) {
            const float S3 = rise(8, 6, 40.0f);
            const float T = std::max(S1 + 2.0f * S2 + 3.0f * S3 + below(8, 16, 10) + below(8, 16, 12) +
                                         below(8, 16, 14) + below(16, 24, 18) + below(16, 24, 20) + below(16, 24, 22) -
                                         20.0f,
                                     0.0f);
            Q += 2.0f * T * (1.0f - std::min(5.0f * (off(8) + off(16) + off(24)) / (4.0f * f0), 1.0f));
        }
    }
    return Q;
}

void CPitchDetector::ComputeCandidateError(PitchCandidate* candidate, float loudestMagnitude,
                                           float* measuredToPredicted, float* predictedToMeasured)
{
    if (!candidate)
        return;
    candidate->error = CandidateError(candidate->frequency, loudestMagnitude, std::numeric_limits<float>::infinity(),
                                      measuredToPredicted, predictedToMeasured);
}

// Every term of the error is at least 0, and float sums, quotients by a positive count and the final
// sum grow with their terms: once a partial error reaches the bound, the whole one does too, and a
// value at or above the bound is returned in its place.
float CPitchDetector::CandidateError(float frequency, float loudestMagnitude, float bound, float* measuredToPredicted,
                                     float* predictedToMeasured)
{
    const float f0 = frequency > 1e-8f ? frequency : 1e-8f;
    const int np = peakCount_;
    if (measuredToPredicted)
        *measuredToPredicted = 0.0f;
    if (predictedToMeasured)
        *predictedToMeasured = 0.0f;
    if (np == 0)
        return 0.0f;
    const float* pf = peakFrequency_.data();
    const float* pa = peakMagnitude_.data();
    const float aL = loudestMagnitude;
    const float fL = loudestFrequency_;

    // The harmonics the mismatch sum A takes; B weighs by their count.
    int harmonics = 0;
    {
        // h f0 grows with h, so the harmonics that pass come first: counting them needs no early stop.
        const int top = std::min(np, 10);
        const float reach = std::min(3.5f * fL, pf[np - 1] + 0.5f * f0);
        for (int h = 1; h <= 10; ++h)
            harmonics += (h <= top && !(static_cast<float>(h) * f0 > reach)) ? 1 : 0;
    }

    // B: the loudest measured peaks against the predicted harmonics.
    float S = 0.0f, G = 0.0f;
    int used = 0;
    for (int r = 0; r < std::min(np, 4); ++r) {
        const int p = magnitudeOrder_[static_cast<size_t>(r)];
        const float fp = pf[p], ap = pa[p];
        if (ap < aL - 30.0f)
            break;
        const int k = std::max(1, static_cast<int>(std::min(fp / f0 + 0.5f, 1e9f)));
        const float d = ShrinkSmallMismatch(std::fabs(fp - static_cast<float>(k) * f0), f0);
        float o = d;
        if (f0 > 1000.0f && fp < 0.6f * f0 && fp < 0.4f * fL)
            o = 0.0f;
        if (r > 0 && f0 > 600.0f && o > 0.1f * f0 && fp < f0) {
            // A weak peak below the fundamental counts less when a louder one lies nearer f0.
            int g = magnitudeOrder_[0];
            for (int q = 1; q < std::min(used, 3); ++q)
                if (std::fabs(pf[magnitudeOrder_[static_cast<size_t>(q)]] - f0) < std::fabs(pf[g] - f0))
                    g = magnitudeOrder_[static_cast<size_t>(q)];
            if (fp < pf[g]) {
                const float t = 0.1f * (-(20.0f / f0) * (pf[g] - fp) + pa[g] - ap);
                if (t > 0.0f)
                    o *= 1.0f - std::min(t, 1.0f);
            }
        }
        if (fp / f0 < 3.3f)
            G += d / f0;
        S += 0.125f * static_cast<float>(k - 1) + 0.05f * o;
        ++used;
    }
    float Q = S + 2.0f * G * static_cast<float>(harmonics);

    // C: the level structure around the loudest peak.
    if (np > 1 && aL - 25.0f > secondMagnitude_)
        Q += std::fabs(f0 - fL) * (aL - 25.0f - secondMagnitude_) / fL * 25.0f;
    if (np > 1 && loudest_ > 0 && loudestAboveLower_ > 40.0f)
        Q += static_cast<float>(std::fabs(f0 - fL) / fL * (loudestAboveLower_ - 40.0f) * 2.6666666666666665);
    if (slopeTerm_ > 0.0f && fL > f0)
        Q += slopeTerm_ * (fL - f0);
    if (1.2f * fL < f0)
        Q += (f0 - 1.2f * fL) / fL * 20.0f;

    // B and C are cheap and A only adds to them: a candidate whose level terms reach the bound alone is
    // given up before the mismatch sum.
    const float levelTerms = Q / static_cast<float>(std::max(used, 1));
    if (levelTerms >= bound)
        return levelTerms;

    // A: predicted harmonics against the measured peaks.
    float E = 0.0f;
    {
        const float count = static_cast<float>(std::max(harmonics, 1));
        // Below this sum the mean plus the level terms stays under the bound; above it the exact test
        // decides (the margin keeps the division out of most steps without missing an exit).
        const float nearBound = (bound - levelTerms) * count * 0.99999f;
        int previousB = 0, previousN = 0;
        int previousEnd = 0; // the first peak beyond the previous harmonic's reach, below this one's
        for (int h = 1; h <= harmonics; ++h) {
            const float fh = static_cast<float>(h) * f0;
            const float low = fh - 0.35f * f0, high = fh + 0.35f * f0;
            int b = -1;
            int n = 0;
            if (separated_) {
                // Every peak before the previous harmonic's reach lies below fh, every one past this
                // window above it: the peaks below fh are counted on the way through the window, and the
                // nearest peak is the last of them or the next one (the first of two equally near).
                int i = previousEnd;
                int below = i;
                for (; i < np && pf[i] <= high; ++i) {
                    if (pf[i] > low && (b < 0 || pa[i] > pa[b]))
                        b = i;
                    below += pf[i] < fh ? 1 : 0;
                }
                previousEnd = i;
                if (below == 0)
                    n = 0;
                else if (below == np)
                    n = np - 1;
                else
                    n = std::fabs(fh - pf[below]) < std::fabs(fh - pf[below - 1]) ? below : below - 1;
                if (b < 0)
                    b = n;
            } else {
                int i = std::max(std::max(previousB - 1, 0), previousEnd);
                for (; i < np && pf[i] <= high; ++i)
                    if (pf[i] > low && (b < 0 || pa[i] > pa[b]))
                        b = i;
                previousEnd = i;
                if (b < 0)
                    b = FindNearestPeak(fh, previousB);
                n = FindNearestPeak(fh, previousN);
            }
            nearest_[static_cast<size_t>(2 * h)] = n;
            float d = std::fabs(pf[b] - fh);
            if (n != b) {
                const float dn = std::fabs(pf[n] - fh);
                if (dn < d && pa[b] - 15.0f < pa[n]) {
                    float w = 1.0f - (pa[b] - pa[n]) / 15.0f;
                    if (np > 2 && pa[n] < thirdMagnitude_ - 12.0f)
                        w *= 1.0f - std::min(0.1f * (thirdMagnitude_ - 12.0f - pa[n]), 1.0f);
                    d += w * (dn - d);
                }
            }
            d = ShrinkSmallMismatch(d, f0);
            if (fh < 1.2f * f0 && pf[b] > 1.8f * fh && pf[b] < 2.2f * fh)
                d *= 0.4f;
            E += (h == 1 ? 0.7f * d : d) / fh * 80.0f;
            // The terms are at least 0, so the whole sum over the count is at least this one's.
            if (E >= nearBound)
                if (const float partial = E / count + levelTerms; partial >= bound)
                    return partial;
            previousB = b;
            previousN = n;
        }
        E /= count;
    }
    if (const float partial = E + levelTerms; partial >= bound)
        return partial;

    // D: octave and sub-harmonic structure.
    NearestToHalfMultiples(f0, f0 < 200.0f ? 24 : (f0 < 300.0f ? 15 : 12), 2 * harmonics);
    Q += OctaveTerms(f0);

    const float measured = Q / static_cast<float>(std::max(used, 1));
    if (measuredToPredicted)
        *measuredToPredicted = measured;
    if (predictedToMeasured)
        *predictedToMeasured = E;
    return E + measured;
}
