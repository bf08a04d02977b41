#include "synthesis/VoiceSpectrum.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "analysis/MaskedVectors.h"
#include "core/CpuFeatures.h"


// The inside of a moved region: bins whose four spline neighbours lie in the spectrum. Single
// precision and selects, so that the loop runs on vectors; the phases are those of InterpolatePhase
// plus the offset, wrapped by whole turns.
struct RegionKernel {
    const float* v;     // spline magnitudes from the region's base on
    const float* ph;    // phases from the region's base on
    const float* steps; // null, or PhaseStepsOf's steps from the region's base on
    float w0, w1, w2, w3, gain, fraction, offset;
    int last; // the last index of v and ph inside the spectrum
};

namespace {

// 32768 * 10^(db / 20): 2^x with x = dB log2(10) / 20 + 15, a whole power of two from the exponent
// bits times 2^f, |f| <= 1/2, by a polynomial.
__attribute__((always_inline)) inline float DbToAmplitudeOne(float db)
{
    constexpr float kScale = 0.166096404744368f; // log2(10) / 20
    constexpr float kMagic = 12582912.0f;        // 1.5 * 2^23: a sum's low bits hold the rounded number
    const int32_t magicBits = std::bit_cast<int32_t>(kMagic);
    float x = db * kScale + 15.0f;
    x = x > -126.0f ? x : -127.0f; // also NaN; 2^-127 is made 0 below
    x = x < 127.0f ? x : 127.0f;
    const float shifted = x + kMagic;
    const float f = x - (shifted - kMagic);
    const int32_t n = std::bit_cast<int32_t>(shifted) - magicBits;
    float p = 1.535336188319500e-4f;
    p = p * f + 1.339887440266574e-3f;
    p = p * f + 9.618437357674640e-3f;
    p = p * f + 5.550332471162809e-2f;
    p = p * f + 2.402264791363012e-1f;
    p = p * f + 6.931472028550421e-1f;
    p = p * f + 1.0f;
    return p * std::bit_cast<float>((n + 127) << 23);
}

__attribute__((always_inline)) inline void DbToAmplitudesLoop(const float* db, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = DbToAmplitudeOne(db[i]);
}

// The sine and cosine of x: quadrant reduction with pi / 2 in three parts, then the sine and cosine
// polynomials of [-pi/4, pi/4].
__attribute__((always_inline)) inline void SinCosOne(float x, float* sineOut, float* cosineOut)
{
    constexpr float kTwoOverPi = 0.636619772367581f;
    constexpr float kPart1 = 1.5703125f;
    constexpr float kPart2 = 4.837512969970703125e-4f;
    constexpr float kPart3 = 7.54978995489188216e-8f;
    // The whole number sits in the low bits of the shifted sum: the quadrant without a conversion.
    const float shifted = x * kTwoOverPi + 12582912.0f;
    const float j = shifted - 12582912.0f;
    const float r = ((x - j * kPart1) - j * kPart2) - j * kPart3;
    const float r2 = r * r;
    const float sine = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
    const float cosine = 1.0f - 0.5f * r2 +
                         r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
    const int quadrant = std::bit_cast<int32_t>(shifted) & 3;
    const bool swap = (quadrant & 1) != 0;
    float s = swap ? cosine : sine;
    float c = swap ? sine : cosine;
    *sineOut = quadrant >= 2 ? -s : s;
    *cosineOut = (quadrant == 1 || quadrant == 2) ? -c : c;
}

__attribute__((always_inline)) inline void AddPolarLoop(const float* amplitude, const float* phase, int count,
                                                        float scale, float* real, float* imag)
{
    for (int i = 0; i < count; ++i) {
        float s = 0.0f, c = 0.0f;
        SinCosOne(phase[i], &s, &c);
        const float a = amplitude[i] * scale;
        real[i] += a * c;
        imag[i] += a * s;
    }
}

constexpr float kTwoPiF = static_cast<float>(kTwoPi);

// ph[k + 1] - ph[k] with ph[k + 1] brought within pi of ph[k] by a turn.
__attribute__((always_inline)) inline float PhaseStepOne(const float* ph, int k)
{
    constexpr float kPiF = static_cast<float>(kPi);
    const float a = ph[k];
    float b = ph[k + 1];
    b = b > a + kPiF ? b - kTwoPiF : b;
    b = b < a - kPiF ? b + kTwoPiF : b;
    return b - a;
}

// Bin k of the inside of a moved region: its level (dB) and its phase in [0, 2 pi); with steps, the
// phase steps are read rather than worked out.
template <bool kSteps>
__attribute__((always_inline)) inline void RegionBinOne(const RegionKernel& r, int k, float* magnitude, float* phase)
{
    constexpr float kTurn = static_cast<float>(1.0 / kTwoPi);
    constexpr float kMagic = 12582912.0f; // 1.5 * 2^23: adding and taking it away rounds to a whole number
    const float* v = r.v;
    *magnitude = r.w0 * v[k - 1] + r.w1 * v[k] + r.w2 * v[k + 1] + r.w3 * v[k + 2] + r.gain;
    const float a = r.ph[k];
    const float step = kSteps ? r.steps[k] : PhaseStepOne(r.ph, k);
    float p = a + step * r.fraction + r.offset;
    p -= kTwoPiF * (((p * kTurn - 0.5f) + kMagic) - kMagic); // about floor(p / 2 pi) turns
    p = p < 0.0f ? p + kTwoPiF : p;
    p = p >= kTwoPiF ? p - kTwoPiF : p;
    *phase = p;
}

template <bool kSteps = false>
__attribute__((always_inline)) inline void RegionLoop(const RegionKernel& r, int from, int to, float* outMagnitude,
                                                      float* outPhase)
{
    for (int k = from; k < to; ++k)
        RegionBinOne<kSteps>(r, k, &outMagnitude[k], &outPhase[k]);
}

__attribute__((always_inline)) inline void PhaseStepsLoop(const float* phases, int bins, float* steps)
{
    for (int k = 0; k + 1 < bins; ++k)
        steps[k] = PhaseStepOne(phases, k);
}

// Where the bins of a moved region go: added at two scales into two complex spectra (the second
// optional), their levels and phases kept (optional). Arrays indexed by bin.
struct RegionTargets {
    float leftScale, rightScale;
    float *leftReal, *leftImag, *rightReal, *rightImag, *levels, *phases;
};

// One bin of level (dB) and phase into the targets, as DbToAmplitudesFast and AddPolar give it.
__attribute__((always_inline)) inline void AddBinOne(const RegionTargets& t, int k, float level, float phase)
{
    const float amplitude = DbToAmplitudeOne(level);
    float s = 0.0f, c = 0.0f;
    SinCosOne(phase, &s, &c);
    const float a = amplitude * t.leftScale;
    t.leftReal[k] += a * c;
    t.leftImag[k] += a * s;
    if (t.rightReal) {
        const float b = amplitude * t.rightScale;
        t.rightReal[k] += b * c;
        t.rightImag[k] += b * s;
    }
    if (t.levels) {
        t.levels[k] = level;
        t.phases[k] = phase;
    }
}

LUMEROS_WIDE_VECTORS void DbToAmplitudesWide(const float* db, float* out, int count)
{
    DbToAmplitudesLoop(db, out, count);
}

LUMEROS_WIDE_VECTORS void AddPolarWide(const float* amplitude, const float* phase, int count, float scale, float* real,
                                       float* imag)
{
    AddPolarLoop(amplitude, phase, count, scale, real, imag);
}

LUMEROS_WIDE_VECTORS void RegionWide(const RegionKernel& r, int from, int to, float* outMagnitude, float* outPhase)
{
    RegionLoop(r, from, to, outMagnitude, outPhase);
}

// real[i] += amplitude[i] * scale * cosine[i], imag[i] likewise with sine[i], for count bins.
__attribute__((always_inline)) inline void AddScaledPhasors(const float* __restrict amplitude,
                                                            const float* __restrict cosine,
                                                            const float* __restrict sine, int count, float scale,
                                                            float* __restrict real, float* __restrict imag)
{
    for (int i = 0; i < count; ++i) {
        const float a = amplitude[i] * scale;
        real[i] += a * cosine[i];
        imag[i] += a * sine[i];
    }
}

constexpr int kRegionBlock = 64; // bins of a moved region worked out at a time
constexpr int kRegionLanes = 8;  // the widest vector's floats: blocks are worked out in whole vectors

// Bins at .. at + count - 1 (count at most kRegionBlock) of the inside of a moved region through the
// region, level and polar loops into the targets. The levels, phases, sines and cosines are worked out
// for count rounded up to whole vectors (the bins past count read from the spectrum, or near its end
// from a copy with zeros past it), so that no bin of a short region falls to a scalar tail; only the
// count bins are added and kept.
template <bool kSteps>
__attribute__((always_inline)) inline void RegionBlockLoop(const RegionKernel& kernel, int at, int count,
                                                           const RegionTargets& t)
{
    const int padded = (count + kRegionLanes - 1) / kRegionLanes * kRegionLanes;
    alignas(32) float level[kRegionBlock], phase[kRegionBlock], amplitude[kRegionBlock], sine[kRegionBlock],
        cosine[kRegionBlock];
    // Bin k reads the spline magnitudes k - 1 .. k + 2 and the phases k, k + 1 (or phase k and step k).
    if (at + padded + 1 <= kernel.last) {
        RegionLoop<kSteps>(kernel, at, at + padded, level - at, phase - at);
    } else {
        float v[kRegionBlock + 4], ph[kRegionBlock + 4], steps[kRegionBlock];
        std::copy_n(kernel.v + at - 1, count + 3, v);
        std::fill(v + count + 3, v + padded + 3, 0.0f);
        std::copy_n(kernel.ph + at, count + 1, ph);
        std::fill(ph + count + 1, ph + padded + 1, 0.0f);
        RegionKernel r = kernel;
        r.v = v + 1;
        r.ph = ph;
        if (kSteps) {
            std::copy_n(kernel.steps + at, count, steps);
            std::fill(steps + count, steps + padded, 0.0f);
            r.steps = steps;
        }
        RegionLoop<kSteps>(r, 0, padded, level, phase);
    }
    DbToAmplitudesLoop(level, amplitude, padded);
    for (int i = 0; i < padded; ++i)
        SinCosOne(phase[i], &sine[i], &cosine[i]);
    AddScaledPhasors(amplitude, cosine, sine, count, t.leftScale, t.leftReal + at, t.leftImag + at);
    if (t.rightReal)
        AddScaledPhasors(amplitude, cosine, sine, count, t.rightScale, t.rightReal + at, t.rightImag + at);
    if (t.levels) {
        std::copy_n(level, count, t.levels + at);
        std::copy_n(phase, count, t.phases + at);
    }
}

LUMEROS_WIDE_VECTORS void RegionBlockWide(const RegionKernel& kernel, int at, int count, const RegionTargets& t)
{
    RegionBlockLoop<false>(kernel, at, count, t);
}

void RegionBlockNarrow(const RegionKernel& kernel, int at, int count, const RegionTargets& t)
{
    RegionBlockLoop<false>(kernel, at, count, t);
}

LUMEROS_WIDE_VECTORS void RegionBlockStepsWide(const RegionKernel& kernel, int at, int count, const RegionTargets& t)
{
    RegionBlockLoop<true>(kernel, at, count, t);
}

void RegionBlockStepsNarrow(const RegionKernel& kernel, int at, int count, const RegionTargets& t)
{
    RegionBlockLoop<true>(kernel, at, count, t);
}

LUMEROS_WIDE_VECTORS void PhaseStepsWide(const float* phases, int bins, float* steps)
{
    PhaseStepsLoop(phases, bins, steps);
}

#if defined(__x86_64__)
// real[i] += amplitude * scale * cosine, imag[i] += amplitude * scale * sine on the lanes of the mask: the
// products rounded before the sums (not fused), so that terms kept apart and added later (the voices
// rendered on several threads) give the same sums.
LUMEROS_MASKED_WIDE_VECTORS __attribute__((always_inline)) inline void
AddScaledPhasorsMasked(__m512 amplitude, __m512 scale, __m512 cosine, __m512 sine, __mmask16 m, float* real,
                       float* imag)
{
    const __m512 scaled = _mm512_mul_ps(amplitude, scale);
    _mm512_mask_storeu_ps(real, m, _mm512_add_ps(_mm512_maskz_loadu_ps(m, real), _mm512_mul_ps(scaled, cosine)));
    _mm512_mask_storeu_ps(imag, m, _mm512_add_ps(_mm512_maskz_loadu_ps(m, imag), _mm512_mul_ps(scaled, sine)));
}

// Bins from .. to - 1 of the inside of a moved region into the targets, sixteen at a time, the last
// ones under a mask: the operations of RegionBinOne, DbToAmplitudeOne, SinCosOne and AddBinOne with the
// multiply-adds fused.
template <bool kSteps>
LUMEROS_MASKED_WIDE_VECTORS void RegionInsideMasked(const RegionKernel& r, int from, int to, const RegionTargets& t)
{
    const __m512 w0 = _mm512_set1_ps(r.w0), w1 = _mm512_set1_ps(r.w1), w2 = _mm512_set1_ps(r.w2),
                 w3 = _mm512_set1_ps(r.w3), gain = _mm512_set1_ps(r.gain), fraction = _mm512_set1_ps(r.fraction),
                 offset = _mm512_set1_ps(r.offset);
    const __m512 twoPi = _mm512_set1_ps(kTwoPiF);
    const __m512 leftScale = _mm512_set1_ps(t.leftScale), rightScale = _mm512_set1_ps(t.rightScale);
    for (int k = from; k < to; k += 16) {
        const __mmask16 m = static_cast<__mmask16>(to - k >= 16 ? 0xffffu : (1u << (to - k)) - 1u);
        // The level (dB): the spline through four source bins plus the gain.
        // (In two halves, so that the level is ready sooner.)
        const __m512 low = _mm512_fmadd_ps(w0, _mm512_maskz_loadu_ps(m, r.v + k - 1), gain);
        const __m512 high = _mm512_mul_ps(w2, _mm512_maskz_loadu_ps(m, r.v + k + 1));
        const __m512 level = _mm512_add_ps(_mm512_fmadd_ps(w1, _mm512_maskz_loadu_ps(m, r.v + k), low),
                                           _mm512_fmadd_ps(w3, _mm512_maskz_loadu_ps(m, r.v + k + 2), high));
        // The phase: along the step to the next source bin, turned by the offset, into [0, 2 pi).
        const __m512 a = _mm512_maskz_loadu_ps(m, r.ph + k);
        __m512 step;
        if constexpr (kSteps) {
            step = _mm512_maskz_loadu_ps(m, r.steps + k);
        } else {
            const __m512 pi = _mm512_set1_ps(static_cast<float>(kPi));
            __m512 b = _mm512_maskz_loadu_ps(m, r.ph + k + 1);
            b = _mm512_mask_sub_ps(b, _mm512_cmp_ps_mask(b, _mm512_add_ps(a, pi), _CMP_GT_OQ), b, twoPi);
            b = _mm512_mask_add_ps(b, _mm512_cmp_ps_mask(b, _mm512_sub_ps(a, pi), _CMP_LT_OQ), b, twoPi);
            step = _mm512_sub_ps(b, a);
        }
        const __m512 unwrapped = _mm512_add_ps(_mm512_fmadd_ps(step, fraction, a), offset);
        __m512 p = unwrapped;
        const __m512 turns = _mm512_roundscale_ps(_mm512_mul_ps(p, _mm512_set1_ps(static_cast<float>(1.0 / kTwoPi))),
                                                  _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        p = _mm512_fnmadd_ps(twoPi, turns, p);
        p = _mm512_mask_add_ps(p, _mm512_cmp_ps_mask(p, _mm512_setzero_ps(), _CMP_LT_OQ), p, twoPi);
        p = _mm512_mask_sub_ps(p, _mm512_cmp_ps_mask(p, twoPi, _CMP_GE_OQ), p, twoPi);
        // The amplitude 32768 * 10^(level / 20) = 2^x: 2^n from the exponent bits times 2^f by a polynomial.
        __m512 x = _mm512_fmadd_ps(level, _mm512_set1_ps(0.166096404744368f), _mm512_set1_ps(15.0f));
        const __mmask16 audible = _mm512_cmp_ps_mask(x, _mm512_set1_ps(-126.0f), _CMP_GT_OQ); // also not NaN
        x = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-127.0f)), _mm512_set1_ps(127.0f));
        const __m512i n = _mm512_cvtps_epi32(x);
        const __m512 f = _mm512_sub_ps(x, _mm512_cvtepi32_ps(n));
        // The polynomial by powers of f in pairs (Estrin), the terms worked out side by side.
        const __m512 f2 = _mm512_mul_ps(f, f);
        const __m512 e01 = _mm512_fmadd_ps(f, _mm512_set1_ps(6.931472028550421e-1f), _mm512_set1_ps(1.0f));
        const __m512 e23 =
            _mm512_fmadd_ps(f, _mm512_set1_ps(5.550332471162809e-2f), _mm512_set1_ps(2.402264791363012e-1f));
        const __m512 e45 =
            _mm512_fmadd_ps(f, _mm512_set1_ps(1.339887440266574e-3f), _mm512_set1_ps(9.618437357674640e-3f));
        const __m512 e46 = _mm512_fmadd_ps(f2, _mm512_set1_ps(1.535336188319500e-4f), e45);
        const __m512 e = _mm512_fmadd_ps(_mm512_mul_ps(f2, f2), e46, _mm512_fmadd_ps(f2, e23, e01));
        const __m512 power = _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_add_epi32(n, _mm512_set1_epi32(127)), 23));
        const __m512 amplitude = _mm512_maskz_mul_ps(audible, e, power);
        // The sine and cosine: the quadrant off in three parts of pi / 2, then the polynomials.
        const __m512 j = _mm512_roundscale_ps(_mm512_mul_ps(unwrapped, _mm512_set1_ps(0.636619772367581f)),
                                              _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        __m512 u = _mm512_fnmadd_ps(j, _mm512_set1_ps(1.5703125f), unwrapped);
        u = _mm512_fnmadd_ps(j, _mm512_set1_ps(4.837512969970703125e-4f), u);
        u = _mm512_fnmadd_ps(j, _mm512_set1_ps(7.54978995489188216e-8f), u);
        __m512 s, c;
        SinCosOfQuarterTurns(u, _mm512_cvtps_epi32(j), &s, &c);
        AddScaledPhasorsMasked(amplitude, leftScale, c, s, m, t.leftReal + k, t.leftImag + k);
        if (t.rightReal)
            AddScaledPhasorsMasked(amplitude, rightScale, c, s, m, t.rightReal + k, t.rightImag + k);
        if (t.levels) {
            _mm512_mask_storeu_ps(t.levels + k, m, level);
            _mm512_mask_storeu_ps(t.phases + k, m, p);
        }
    }
}
#else
template <bool kSteps> void RegionInsideMasked(const RegionKernel& r, int from, int to, const RegionTargets& t)
{
    for (int at = from; at < to; at += kRegionBlock)
        RegionBlockLoop<kSteps>(r, at, std::min(kRegionBlock, to - at), t);
}
#endif

} // namespace

void DbToAmplitudesFast(const float* db, float* out, int count)
{
    if (HasWideVectors())
        DbToAmplitudesWide(db, out, count);
    else
        DbToAmplitudesLoop(db, out, count);
}

void AddPolar(const float* amplitude, const float* phase, int count, float* real, float* imag, float scale)
{
    if (HasWideVectors())
        AddPolarWide(amplitude, phase, count, scale, real, imag);
    else
        AddPolarLoop(amplitude, phase, count, scale, real, imag);
}

void PhaseStepsOf(const float* phases, int bins, float* steps)
{
    if (HasWideVectors())
        PhaseStepsWide(phases, bins, steps);
    else
        PhaseStepsLoop(phases, bins, steps);
}

EnvelopeReader::EnvelopeReader(const CEnvelope* envelope, float fallback) : envelope_(envelope)
{
    if (!envelope) {
        kind_ = Kind::kFlat;
        value_ = fallback;
        return;
    }
    if (!envelope->IsPointList() || envelope->GetPointCount() < 1)
        return;
    const int n = envelope->GetPointCount();
    double x0 = 0.0, x1 = 0.0;
    float y0 = 0.0f, y1 = 0.0f;
    envelope->GetPoint(0, &x0, &y0);
    envelope->GetPoint(n - 1, &x1, &y1);
    if (n == 2 && envelope->GetInterpolationKind() == CEnvelope::kLinear && x0 == 0.0 && y0 == 0.0f && x1 == 1.0 &&
        y1 == 1.0f) {
        kind_ = Kind::kIdentity;
        return;
    }
    for (int i = 0; i < n; ++i)
        if (envelope->GetValueAt(i) != y0)
            return;
    kind_ = Kind::kFlat;
    value_ = y0;
}

RegionSource::RegionSource(const float* magnitudes, const float* phases, const float* splineMagnitudes, int bins,
                           double shift, float gain, double offset, bool splineAtZeroShift)
    : magnitudes_(magnitudes), phases_(phases), splineMagnitudes_(splineMagnitudes), bins_(bins), shift_(shift),
      copy_(shift == 0.0 && !splineAtZeroShift), gain_(gain),
      offset_(offset >= 0.0 && offset < kTwoPi ? offset : WrapPhasePositive(offset))
{
    const double base = std::floor(shift);
    base_ = static_cast<int>(std::clamp(base, -2.0 * bins, 2.0 * bins));
    fraction_ = shift - base;
}

void RegionSource::Weights(double* weights) const
{
    // Multiplied rather than divided: a division takes as long as the rest.
    const double d = fraction_;
    const double e = 1.0 - d;
    const double d3 = d * d * d;
    const double e3 = e * e * e;
    weights[0] = e3 * (1.0 / 6.0);
    weights[1] = 2.0 / 3.0 - d * d + d3 * 0.5;
    weights[2] = 2.0 / 3.0 - e * e + e3 * 0.5;
    weights[3] = d3 * (1.0 / 6.0);
}

void RegionSource::At(int j, float* magnitude, float* phase) const
{
    if (copy_) {
        *magnitude = magnitudes_[j] + gain_;
        *phase = static_cast<float>(WrapPhaseQuick(phases_[j] + offset_));
        return;
    }
    const double q = j + shift_;
    const int last = bins_ - 1;
    double interpolated = 0.0;
    if (q < 0.0) {
        *magnitude = kSilenceDb;
        interpolated = phases_[0];
    } else if (q > last) {
        *magnitude = kSilenceDb;
        interpolated = phases_[last];
    } else {
        const int i = j + base_;
        double weights[4];
        Weights(weights);
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += weights[k] * splineMagnitudes_[std::clamp(i - 1 + k, 0, last)];
        *magnitude = static_cast<float>(sum + gain_);
        const double a = phases_[i];
        double b = phases_[std::min(i + 1, last)];
        if (b > a + kPi)
            b -= kTwoPi;
        else if (b < a - kPi)
            b += kTwoPi;
        interpolated = WrapPhaseQuick(a + (b - a) * fraction_);
    }
    *phase = static_cast<float>(WrapPhaseQuick(interpolated + offset_));
}

void RegionSource::Fill(int lo, int hi, float* magnitude, float* phase) const
{
    if (copy_) {
        for (int j = lo; j < hi; ++j) {
            magnitude[j - lo] = magnitudes_[j] + gain_;
            phase[j - lo] = static_cast<float>(WrapPhaseQuick(phases_[j] + offset_));
        }
        return;
    }
    // Bins whose four spline neighbours all lie inside the spectrum go without clamping.
    const int last = bins_ - 1;
    const int innerLo = std::max(lo, 1 - base_);
    const int innerHi = std::min(hi, last - 2 - base_ + 1);
    int j = lo;
    for (; j < std::min(innerLo, hi); ++j)
        At(j, &magnitude[j - lo], &phase[j - lo]);
    const RegionKernel kernel = Kernel();
    const int end = std::max(innerHi, j);
    if (HasWideVectors())
        RegionWide(kernel, j, end, magnitude - lo, phase - lo);
    else
        RegionLoop(kernel, j, end, magnitude - lo, phase - lo);
    j = end;
    for (; j < hi; ++j)
        At(j, &magnitude[j - lo], &phase[j - lo]);
}

RegionKernel RegionSource::Kernel() const
{
    RegionKernel kernel;
    kernel.v = splineMagnitudes_ + base_;
    kernel.ph = phases_ + base_;
    kernel.steps = phaseSteps_ ? phaseSteps_ + base_ : nullptr;
    double weights[4];
    Weights(weights);
    kernel.w0 = static_cast<float>(weights[0]);
    kernel.w1 = static_cast<float>(weights[1]);
    kernel.w2 = static_cast<float>(weights[2]);
    kernel.w3 = static_cast<float>(weights[3]);
    kernel.gain = gain_;
    kernel.fraction = static_cast<float>(fraction_);
    kernel.offset = static_cast<float>(offset_);
    kernel.last = bins_ - 1 - base_;
    return kernel;
}

void RegionSource::AddTo(int lo, int hi, float leftScale, float* leftReal, float* leftImag, float rightScale,
                         float* rightReal, float* rightImag, float* levels, float* phases) const
{
    if (hi <= lo || !leftReal || !leftImag)
        return;
    RegionTargets targets{leftScale,
                          rightScale,
                          leftReal,
                          leftImag,
                          rightReal && rightImag ? rightReal : nullptr,
                          rightImag,
                          levels && phases ? levels : nullptr,
                          phases};
    const int last = bins_ - 1;
    const int innerLo = copy_ ? hi : std::max(lo, 1 - base_);
    const int innerHi = copy_ ? hi : std::min(hi, last - 2 - base_ + 1);
    auto scalar = [&](int j) {
        float level = 0.0f, phase = 0.0f;
        At(j, &level, &phase);
        AddBinOne(targets, j, level, phase);
    };
    int j = lo;
    for (; j < std::min(innerLo, hi); ++j)
        scalar(j);
    const int end = std::max(innerHi, j);
    if (end > j) {
        const RegionKernel kernel = Kernel();
        const int level = MaskedVectorLevel();
        if (level == 2) {
            (phaseSteps_ ? RegionInsideMasked<true> : RegionInsideMasked<false>)(kernel, j, end, targets);
        } else {
            // Blocks of bins through the vector loops: levels and phases, amplitudes, the polar adds.
            const auto block = level == 1 ? (phaseSteps_ ? RegionBlockStepsWide : RegionBlockWide)
                                          : (phaseSteps_ ? RegionBlockStepsNarrow : RegionBlockNarrow);
            for (int at = j; at < end; at += kRegionBlock)
                block(kernel, at, std::min(kRegionBlock, end - at), targets);
        }
    }
    for (j = end; j < hi; ++j)
        scalar(j);
}

void RegionBins::Fill(const RegionSource& region, int lo, int hi)
{
    lo_ = lo;
    count_ = std::max(hi - lo, 0);
    if (levels_.size() < static_cast<size_t>(count_)) {
        levels_.resize(static_cast<size_t>(count_));
        phases_.resize(static_cast<size_t>(count_));
        amplitudes_.resize(static_cast<size_t>(count_));
    }
    if (count_ == 0)
        return;
    region.Fill(lo, hi, levels_.data(), phases_.data());
    DbToAmplitudesFast(levels_.data(), amplitudes_.data(), count_);
}

void RegionBins::AddTo(double scale, float* real, float* imag)
{
    AddPolar(amplitudes_.data(), phases_.data(), count_, real + lo_, imag + lo_, static_cast<float>(scale));
}

double LobeTransform(double offset)
{
    // Offsets -5 .. 5 bins in steps of 1/512 bin, read linearly: within 1e-5 of the transform.
    constexpr int kPerBin = 512;
    constexpr int kHalf = 5 * kPerBin;
    static const std::vector<float> table = [] {
        std::vector<float> values(2 * kHalf + 2);
        for (int i = 0; i <= 2 * kHalf + 1; ++i)
            values[static_cast<size_t>(i)] =
                WindowTransformAtBin(static_cast<float>(static_cast<double>(i - kHalf) / kPerBin), 1.0f);
        return values;
    }();
    const double position = (offset + 5.0) * kPerBin;
    if (!(position >= 0.0) || position >= 2.0 * kHalf)
        return WindowTransformAtBin(static_cast<float>(offset), 1.0f);
    const int i = static_cast<int>(position);
    const double d = position - i;
    return table[static_cast<size_t>(i)] + (table[static_cast<size_t>(i) + 1] - table[static_cast<size_t>(i)]) * d;
}
