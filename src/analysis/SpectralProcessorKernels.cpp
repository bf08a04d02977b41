// The synthesis kernels of the spectral engine: sinusoids as main lobes of the analysis window and
// the residual bin by bin, both written into a half-complex spectrum of 2B points
// (S[k] = Re k, S[2B - k] = Im k).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "analysis/SpectralProcessor.h"
#include "analysis/VectorMath.h"
#include "core/CpuFeatures.h"
#include "core/Phase.h"
#include "core/Units.h"
#include "core/VectorLimit.h"
#include "platform/Random.h"
#include "smsmodel/SmsFrame.h"

namespace {

VectorLimit sineKernelLimit;

constexpr int kLobeTableSize = 4096;
constexpr int kLobeTableStep = 512; // entries per bin

double Sinc(double y)
{
    return y == 0.0 ? 1.0 : std::sin(kPi * y) / (kPi * y);
}

double RoundToSignificantDigits(double v, int digits)
{
    if (v == 0.0 || !std::isfinite(v))
        return v;
    const double scale = std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
    return std::round(v * scale) / scale;
}

// T[m]: the 92 dB Blackman-Harris transform at bin offset m / 512 - 4, 1 at offset 0, to seven digits.
const std::array<double, kLobeTableSize>& MainLobeTable()
{
    static const std::array<double, kLobeTableSize> table = [] {
        std::array<double, kLobeTableSize> t{};
        for (int m = 0; m < kLobeTableSize; ++m) {
            const double x = static_cast<double>(m) / kLobeTableStep - 4.0;
            const double v = 0.35875 * Sinc(x) + 0.244145 * (Sinc(x - 1) + Sinc(x + 1)) +
                             0.07064 * (Sinc(x - 2) + Sinc(x + 2)) + 0.00584 * (Sinc(x - 3) + Sinc(x + 3));
            t[static_cast<size_t>(m)] = RoundToSignificantDigits(v / 0.35875, 7);
        }
        return t;
    }();
    return table;
}

// The lobe table by fraction: row m holds T[m + 512 r] for r = 0..7 (m = 0..511), the eight bins a
// sinusoid whose table offset is m covers.
using LobeRow = std::array<double, 8>;
const std::array<LobeRow, kLobeTableStep>& LobeRows()
{
    static const std::array<LobeRow, kLobeTableStep> rows = [] {
        std::array<LobeRow, kLobeTableStep> t{};
        for (int m = 0; m < kLobeTableStep; ++m)
            for (int r = 0; r < 8; ++r)
                t[static_cast<size_t>(m)][static_cast<size_t>(r)] =
                    MainLobeTable()[static_cast<size_t>(m + kLobeTableStep * r)];
        return t;
    }();
    return rows;
}

// A lobe that folds nowhere: real parts added to re[0..7], imaginary parts to im[7..0] (the same
// operations as bin by bin).
__attribute__((always_inline)) inline void AddLobeLoop(const LobeRow& row, double amplitude, double c, double s,
                                                       float* re, float* im)
{
    for (int r = 0; r < 8; ++r) {
        const double v = amplitude * row[static_cast<size_t>(r)];
        re[r] += static_cast<float>(v * c);
        im[7 - r] += static_cast<float>(v * s);
    }
}

LUMEROS_WIDE_VECTORS inline void AddLobeWide(const LobeRow& row, double amplitude, double c, double s, float* re,
                                             float* im)
{
#if defined(__x86_64__)
    const __m256d a = _mm256_set1_pd(amplitude);
    const __m256d v0 = _mm256_mul_pd(a, _mm256_loadu_pd(row.data()));
    const __m256d v1 = _mm256_mul_pd(a, _mm256_loadu_pd(row.data() + 4));
    const __m256d cc = _mm256_set1_pd(c);
    const __m256d ss = _mm256_set1_pd(s);
    const __m256 real = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(v1, cc)), _mm256_cvtpd_ps(_mm256_mul_pd(v0, cc)));
    const __m256 imaginary =
        _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(v1, ss)), _mm256_cvtpd_ps(_mm256_mul_pd(v0, ss)));
    const __m256 reversed = _mm256_permutevar8x32_ps(imaginary, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_storeu_ps(re, _mm256_add_ps(_mm256_loadu_ps(re), real));
    _mm256_storeu_ps(im, _mm256_add_ps(_mm256_loadu_ps(im), reversed));
#else
    AddLobeLoop(row, amplitude, c, s, re, im);
#endif
}

#if defined(__x86_64__)
// AddLobeWide with the eight bins in one register.
LUMEROS_512_BIT_VECTORS inline void AddLobeWidest(const LobeRow& row, double amplitude, double c, double s, float* re,
                                                  float* im)
{
    using EightDoubles = double __attribute__((vector_size(64)));
    using EightFloats = float __attribute__((vector_size(32)));
    EightDoubles v;
    std::memcpy(&v, row.data(), sizeof v);
    v = amplitude * v;
    const EightFloats real = __builtin_convertvector(v * c, EightFloats);
    EightFloats imaginary = __builtin_convertvector(v * s, EightFloats);
    imaginary = __builtin_shufflevector(imaginary, imaginary, 7, 6, 5, 4, 3, 2, 1, 0);
    EightFloats sum;
    std::memcpy(&sum, re, sizeof sum);
    sum += real;
    std::memcpy(re, &sum, sizeof sum);
    std::memcpy(&sum, im, sizeof sum);
    sum += imaginary;
    std::memcpy(im, &sum, sizeof sum);
}
#else
__attribute__((always_inline)) inline void AddLobeWidest(const LobeRow& row, double amplitude, double c, double s,
                                                         float* re, float* im)
{
    AddLobeLoop(row, amplitude, c, s, re, im);
}
#endif

// Adds the complex value of bin k into a half-complex spectrum of 2B points. Bins below 0 and above
// B are the mirrors of negative frequencies and of frequencies past the Nyquist: they fold back as
// conjugates. At bins 0 and B only the real part counts, weighted by edgeWeight.
void AddFoldedBin(float* s, int b, int k, double re, double im, double edgeWeight)
{
    if (k > 0 && k < b) {
        s[k] += static_cast<float>(re);
        s[2 * b - k] += static_cast<float>(im);
    } else if (k == 0 || k == b) {
        s[k] += static_cast<float>(edgeWeight * re);
    } else if (k < 0) {
        if (-k < b) {
            s[-k] += static_cast<float>(re);
            s[2 * b + k] -= static_cast<float>(im);
        }
    } else if (k < 2 * b) {
        s[2 * b - k] += static_cast<float>(re);
        s[k] -= static_cast<float>(im);
    }
}

// The lobes of a frame's sounding sinusoids, in order: sinusoid j at frequencies[index[j]] with
// amplitude level[j] and phase of cosine and sine cosine[j], sine[j].
struct SoundingLobes {
    const float* frequencies;
    const int* index;
    const float* level;
    const double* cosine;
    const double* sine;
    int count;
    int b;
    int samplingRate;
    bool dirichletLobe;
    float zeroPadding;
};

enum LobeForm { kLobeLoop, kLobeWide, kLobeWidest };

template <LobeForm Form> __attribute__((always_inline)) inline void AddLobesOf(const SoundingLobes& l, float* spectrum)
{
    const std::array<double, kLobeTableSize>& lobe = MainLobeTable();
    const std::array<LobeRow, kLobeTableStep>& rows = LobeRows();
    const int b = l.b;
    for (int j = 0; j < l.count; ++j) {
        const double amplitude = l.level[j];
        const double x = static_cast<double>(l.frequencies[l.index[j]]) * 2.0 * b / l.samplingRate;
        const int k0 = static_cast<int>(x);
        const double frac = x - k0;
        const double c = l.cosine[j];
        const double s = l.sine[j];
        if (l.dirichletLobe) {
            for (int r = -6; r <= 6; ++r) {
                const float offset = static_cast<float>(r < 0 ? -r + frac : (r > 0 ? r - frac : frac));
                const double v = amplitude * WindowTransformAtBin(offset, l.zeroPadding);
                AddFoldedBin(spectrum, b, k0 + r, v * c, v * s, 2.0);
            }
            continue;
        }
        const int m = static_cast<int>((1.0 - frac) * kLobeTableStep + 0.5);
        const bool inside = k0 - 3 > 0 && k0 + 4 < b; // no bin of the lobe folds
        if (inside && m < kLobeTableStep) {
            const LobeRow& row = rows[static_cast<size_t>(m)];
            float* re = spectrum + k0 - 3;
            float* im = spectrum + 2 * b - k0 - 4;
            if constexpr (Form == kLobeWidest)
                AddLobeWidest(row, amplitude, c, s, re, im);
            else if constexpr (Form == kLobeWide)
                AddLobeWide(row, amplitude, c, s, re, im);
            else
                AddLobeLoop(row, amplitude, c, s, re, im);
            continue;
        }
        for (int r = 0; r < 8; ++r) {
            const int index = m + kLobeTableStep * r;
            if (index >= kLobeTableSize)
                break;
            const double v = amplitude * lobe[static_cast<size_t>(index)];
            const int k = k0 - 3 + r;
            if (inside) {
                spectrum[k] += static_cast<float>(v * c);
                spectrum[2 * b - k] += static_cast<float>(v * s);
            } else {
                AddFoldedBin(spectrum, b, k, v * c, v * s, 2.0);
            }
        }
    }
}

void AddLobesLoop(const SoundingLobes& l, float* spectrum)
{
    AddLobesOf<kLobeLoop>(l, spectrum);
}

// flatten: the lobe adders go inline, into a function of their own target.
LUMEROS_WIDE_VECTORS __attribute__((flatten)) void AddLobesWide(const SoundingLobes& l, float* spectrum)
{
    AddLobesOf<kLobeWide>(l, spectrum);
}

LUMEROS_512_BIT_VECTORS __attribute__((flatten)) void AddLobesWidest(const SoundingLobes& l, float* spectrum)
{
    AddLobesOf<kLobeWidest>(l, spectrum);
}

void AddLobes(const SoundingLobes& l, float* spectrum)
{
    sineKernelLimit.FormInUse(&AddLobesLoop, &AddLobesWide, &AddLobesWidest)(l, spectrum);
}

// The sounding sinusoids i = first .. count - 1 of a frame with phases, appended from place n on: index,
// level in dB and phase of each. Returns the new count.
__attribute__((always_inline)) inline int SelectSoundingLoop(const float* frequencies, const float* magnitudes,
                                                             const float* phases, int first, int count, float nyquist,
                                                             int n, int* index, float* level, double* angle)
{
    for (int i = first; i < count; ++i) {
        const float f = frequencies[i];
        if (magnitudes[i] != CSmsFrame::kNoPeak && f > 0.0f && f < nyquist) {
            index[n] = i;
            level[n] = magnitudes[i];
            angle[n] = phases[i];
            ++n;
        }
    }
    return n;
}

#if defined(__x86_64__)
// Sixteen sinusoids at a time, packed in registers and stored whole (the arrays hold count values and
// n <= i, so a whole store stays inside them).
LUMEROS_512_BIT_VECTORS int SelectSoundingWidest(const float* frequencies, const float* magnitudes, const float* phases,
                                                 int count, float nyquist, int* index, float* level, double* angle)
{
    using EightFloats = float __attribute__((vector_size(32)));
    using EightDoubles = double __attribute__((vector_size(64)));
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int n = 0;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 f = _mm512_loadu_ps(frequencies + i);
        const __m512 m = _mm512_loadu_ps(magnitudes + i);
        const __mmask16 keep = _mm512_cmp_ps_mask(m, _mm512_set1_ps(CSmsFrame::kNoPeak), _CMP_NEQ_UQ) &
                               _mm512_cmp_ps_mask(f, _mm512_setzero_ps(), _CMP_GT_OQ) &
                               _mm512_cmp_ps_mask(f, _mm512_set1_ps(nyquist), _CMP_LT_OQ);
        _mm512_storeu_si512(index + n,
                            _mm512_maskz_compress_epi32(keep, _mm512_add_epi32(lanes, _mm512_set1_epi32(i))));
        _mm512_storeu_ps(level + n, _mm512_maskz_compress_ps(keep, m));
        const __m512 p = _mm512_maskz_compress_ps(keep, _mm512_loadu_ps(phases + i));
        const EightFloats low = __builtin_shufflevector(p, p, 0, 1, 2, 3, 4, 5, 6, 7);
        const EightFloats high = __builtin_shufflevector(p, p, 8, 9, 10, 11, 12, 13, 14, 15);
        const EightDoubles lowAngles = __builtin_convertvector(low, EightDoubles);
        const EightDoubles highAngles = __builtin_convertvector(high, EightDoubles);
        std::memcpy(angle + n, &lowAngles, sizeof lowAngles);
        std::memcpy(angle + n + 8, &highAngles, sizeof highAngles);
        n += __builtin_popcount(keep);
    }
    return SelectSoundingLoop(frequencies, magnitudes, phases, i, count, nyquist, n, index, level, angle);
}
#endif

int SelectSounding(const float* frequencies, const float* magnitudes, const float* phases, int count, float nyquist,
                   int* index, float* level, double* angle)
{
#if defined(__x86_64__)
    if (sineKernelLimit.Uses512())
        return SelectSoundingWidest(frequencies, magnitudes, phases, count, nyquist, index, level, angle);
#endif
    return SelectSoundingLoop(frequencies, magnitudes, phases, 0, count, nyquist, 0, index, level, angle);
}

// A phase drawn from rand: (r - 16383.5) / 16383.5 times span.
double RandomPhase(double span)
{
    return (platform::crand() - 16383.5) / 16383.5 * span;
}

double ReduceByTurns(double phi)
{
    return phi - std::trunc(phi / kTwoPi) * kTwoPi;
}

// values resampled at step g onto bins 0..b: linear between the e source points; past the last
// point, fill (or the destination left as it is when keepBeyond).
// out[m] for m in [from, to), where every source index floor(g m) lies below e - 1.
__attribute__((always_inline)) inline void ResampleInsideLoop(const float* values, double g, int from, int to,
                                                              float* out)
{
    for (int m = from; m < to; ++m) {
        const double y = g * m;
        const int i = static_cast<int>(y);
        out[m] = static_cast<float>(values[i] + (y - i) * (values[i + 1] - values[i]));
    }
}

LUMEROS_WIDE_VECTORS void ResampleInsideWide(const float* values, double g, int from, int to, float* out)
{
#if defined(__x86_64__)
    // The loop's operations four bins at a time: the same doubles and floats.
    const __m256d step = _mm256_set1_pd(g);
    for (; from + 4 <= to; from += 4) {
        const __m256d m = _mm256_add_pd(_mm256_set1_pd(from), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
        const __m256d y = _mm256_mul_pd(step, m);
        const __m128i i = _mm256_cvttpd_epi32(y);
        // One point per bin (the usual case) reads them in a row.
        const __m128 v0 = g == 1.0 ? _mm_loadu_ps(values + from) : _mm_i32gather_ps(values, i, 4);
        const __m128 v1 = g == 1.0 ? _mm_loadu_ps(values + from + 1) : _mm_i32gather_ps(values + 1, i, 4);
        const __m256d frac = _mm256_sub_pd(y, _mm256_cvtepi32_pd(i));
        const __m256d r = _mm256_add_pd(_mm256_cvtps_pd(v0), _mm256_mul_pd(frac, _mm256_cvtps_pd(_mm_sub_ps(v1, v0))));
        _mm_storeu_ps(out + from, _mm256_cvtpd_ps(r));
    }
#endif
    ResampleInsideLoop(values, g, from, to, out);
}

// The loop at a step of exactly 1, where y - i is 0 for every bin: the same sums (a point keeps its
// value, or turns NaN beside an infinite or NaN neighbour), eight at a time.
LUMEROS_512_BIT_VECTORS void ResampleUnitStepWidest(const float* values, int to, float* out)
{
    for (int m = 0; m < to; ++m)
        out[m] = static_cast<float>(values[m] + 0.0 * (values[m + 1] - values[m]));
}

void ResampleOntoBins(const float* values, int e, double g, int b, float* out, float fill, bool keepBeyond)
{
    if (e < 1) {
        if (!keepBeyond)
            std::fill(out, out + b + 1, fill);
        return;
    }
    // The bins read between two source points come first (floor(g m) grows with m).
    int inside = 0;
    if (g >= 0.0) {
        const double estimate = g > 0.0 ? std::ceil((e - 1) / g) : b + 1.0;
        inside = static_cast<int>(std::clamp(estimate, 0.0, b + 1.0));
        while (inside > 0 && static_cast<int>(g * (inside - 1)) >= e - 1)
            --inside;
        while (inside <= b && static_cast<int>(g * inside) < e - 1)
            ++inside;
        if (g == 1.0 && Has512BitVectors())
            ResampleUnitStepWidest(values, inside, out);
        else if (HasWideVectors())
            ResampleInsideWide(values, g, 0, inside, out);
        else
            ResampleInsideLoop(values, g, 0, inside, out);
    }
    for (int m = inside; m <= b; ++m) {
        const double y = g * m;
        const int i = static_cast<int>(y);
        if (i < e - 1)
            out[m] = static_cast<float>(values[i] + (y - i) * (values[i + 1] - values[i]));
        else if (i == e - 1)
            out[m] = values[i];
        else if (!keepBeyond)
            out[m] = fill;
    }
}

// Residual levels in dB and phases into bins 0..b of a half-complex spectrum of 2b points, in single
// precision. The amplitude 32768 * 10^(dB / 20) is 2^(n + 15) 2^(u log2(10) / 20), u the level less n
// steps of 20 log10(2) dB taken off in two exact parts, 2^r by a degree-6 polynomial (no amplitude where
// the level is no value); the phase loses j quarter turns in three exact parts, and its sine and cosine
// come from polynomials on [-pi/4, pi/4]. Each part lies within a few units of the float's last place
// of the double forms, far below a 16-bit step after the inverse transform. Every form runs the same
// operations lane by lane, so the widths agree bit for bit. Phases beyond kFloatPhaseLimit (or NaN) are
// left for the caller.
template <int N> struct ResidualLanes;
#define LUMEROS_RESIDUAL_LANES(n)                                                                                      \
    template <> struct ResidualLanes<n> {                                                                              \
        using Floats = float __attribute__((vector_size(4 * n)));                                                      \
        using Ints = int __attribute__((vector_size(4 * n)));                                                          \
    };
LUMEROS_RESIDUAL_LANES(4)
LUMEROS_RESIDUAL_LANES(8)
LUMEROS_RESIDUAL_LANES(16)
#undef LUMEROS_RESIDUAL_LANES

// Within it j pi / 2 is taken off a phase exactly (j below 2^13).
constexpr float kFloatPhaseLimit = 8192.0f;

template <int N>
__attribute__((always_inline)) inline void LevelsAndPhasesToBins(const float* db, const float* phase, float* re,
                                                                 float* im)
{
    using Floats = typename ResidualLanes<N>::Floats;
    using Ints = typename ResidualLanes<N>::Ints;
    Floats d, p;
    std::memcpy(&d, db, sizeof d);
    std::memcpy(&p, phase, sizeof p);
    const float magic = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer, kept in the low bits
    const Ints magicBits = __builtin_bit_cast(Ints, Floats{} + magic);

    // Levels beyond +-1385 dB give 0 or infinity all the same.
    const Ints keep = d > kNoValue;
    d = keep != 0 ? d : 0.0f;
    d = d < -1385.0f ? -1385.0f : d;
    d = d > 1385.0f ? 1385.0f : d;
    const Floats shiftedLevel = d * 0.166096404744368f + magic;
    const Floats n = shiftedLevel - magic;
    const Floats u = (d - n * 6.0205078125f) - n * 9.21007796241824e-5f; // |u| <= 3.02 dB
    const Floats r = u * 0.166096404744368f;
    Floats e = 1.535336188319500e-4f * r + 1.339887440266574e-3f;
    e = e * r + 9.618437357674640e-3f;
    e = e * r + 5.550332471162809e-2f;
    e = e * r + 2.402264791363012e-1f;
    e = e * r + 6.931472028550421e-1f;
    e = e * r + 1.0f;
    // 2^(n + 15) in two factors, each a normal float.
    const Ints m = (__builtin_bit_cast(Ints, shiftedLevel) - magicBits) + 15;
    const Ints m1 = m >> 1;
    const Ints m2 = m - m1;
    Floats a = (e * __builtin_bit_cast(Floats, (m1 + 127) << 23)) * __builtin_bit_cast(Floats, (m2 + 127) << 23);
    a = keep != 0 ? a : 0.0f;

    Floats x = p < -kFloatPhaseLimit ? -kFloatPhaseLimit : p;
    x = x > kFloatPhaseLimit ? kFloatPhaseLimit : x;
    const Floats shiftedPhase = x * 0.636619772367581f + magic;
    const Floats j = shiftedPhase - magic;
    const Floats y = ((x - j * 1.5703125f) - j * 4.837512969970703125e-4f) - j * 7.54978995489188216e-8f;
    const Floats z = y * y;
    Floats ps = -1.9515295891e-4f * z + 8.3321608736e-3f;
    ps = ps * z - 1.6666654611e-1f;
    const Floats sine = y + y * z * ps;
    Floats pc = 2.443315711809948e-5f * z - 1.388731625493765e-3f;
    pc = pc * z + 4.166664568298827e-2f;
    const Floats cosine = (1.0f - 0.5f * z) + z * z * pc;
    const Ints quadrant = (__builtin_bit_cast(Ints, shiftedPhase) - magicBits) & 3;
    const Ints swap = (quadrant & 1) != 0;
    const Floats sv = swap != 0 ? cosine : sine;
    const Floats cv = swap != 0 ? sine : cosine;
    const Floats reOut = a * (((quadrant + 1) & 2) != 0 ? -cv : cv);
    const Floats imOut = a * ((quadrant & 2) != 0 ? -sv : sv);
    std::memcpy(re, &reOut, sizeof reOut);
    std::memcpy(im, &imOut, sizeof imOut);
}

// Bins 0..b: the real parts in order, the imaginary parts of 1..b - 1 turned round into s[2b - k].
template <int N>
__attribute__((always_inline)) inline void LevelsAndPhasesToSpectrumOf(const float* db, const float* phase, int b,
                                                                       float* s)
{
    float re[N], im[N];
    int k = 0;
    for (; k + N <= b + 1; k += N) {
        LevelsAndPhasesToBins<N>(db + k, phase + k, s + k, im);
        if (k >= 1 && k + N <= b) {
            float* out = s + 2 * b - k - (N - 1);
            for (int i = 0; i < N; ++i)
                out[i] = im[N - 1 - i];
        } else {
            for (int i = 0; i < N; ++i)
                if (k + i >= 1 && k + i < b)
                    s[2 * b - k - i] = im[i];
        }
    }
    if (k <= b) {
        float d[N], p[N];
        const int left = b + 1 - k;
        for (int i = 0; i < N; ++i) {
            d[i] = i < left ? db[k + i] : kNoValue;
            p[i] = i < left ? phase[k + i] : 0.0f;
        }
        LevelsAndPhasesToBins<N>(d, p, re, im);
        for (int i = 0; i < left; ++i) {
            s[k + i] = re[i];
            if (k + i >= 1 && k + i < b)
                s[2 * b - k - i] = im[i];
        }
    }
}

void LevelsAndPhasesToSpectrumPlain(const float* db, const float* phase, int b, float* s)
{
    LevelsAndPhasesToSpectrumOf<4>(db, phase, b, s);
}

LUMEROS_WIDE_VECTORS void LevelsAndPhasesToSpectrumWide(const float* db, const float* phase, int b, float* s)
{
    LevelsAndPhasesToSpectrumOf<8>(db, phase, b, s);
}

LUMEROS_512_BIT_VECTORS void LevelsAndPhasesToSpectrumWidest(const float* db, const float* phase, int b, float* s)
{
    LevelsAndPhasesToSpectrumOf<16>(db, phase, b, s);
}

void LevelsAndPhasesToSpectrum(const float* db, const float* phase, int b, float* s)
{
    using Form = void (*)(const float*, const float*, int, float*);
    static const Form form = Has512BitVectors() ? &LevelsAndPhasesToSpectrumWidest
                             : HasWideVectors() ? &LevelsAndPhasesToSpectrumWide
                                                : &LevelsAndPhasesToSpectrumPlain;
    form(db, phase, b, s);
    // Phases beyond the reduction's range (or NaN) through the library, in double; one branch-free
    // pass tells whether there are any.
    int outside = 0;
    for (int k = 0; k <= b; ++k)
        outside += !(std::fabs(phase[k]) <= kFloatPhaseLimit);
    for (int k = 0; k <= b && outside > 0; ++k) {
        if (std::fabs(phase[k]) <= kFloatPhaseLimit)
            continue;
        --outside;
        const double a = DbToAmplitude(db[k]);
        s[k] = static_cast<float>(a * std::cos(static_cast<double>(phase[k])));
        if (k >= 1 && k < b)
            s[2 * b - k] = static_cast<float>(a * std::sin(static_cast<double>(phase[k])));
    }
}

} // namespace

int CSpectralProcessor::AddSinesToSpectrum(CSmsFrame* frame, float* spectrum, int samplingRate, CSmsFrame* previous,
                                           int bins, int hop, float overlap, float zeroPadding)
{
    if (!frame || !spectrum || bins < 1 || samplingRate <= 0)
        return 0;
    const int b = bins;
    if (!frame->GetMagnitudes() || !frame->GetFrequencies())
        frame->Clear(CSmsFrame::kSineBits, /*keepMemory=*/0);
    const int count = frame->GetSineCount();

    // Continuation state: what previous held before this call (nothing without one).
    const int previousCount = previous ? previous->GetSineCount() : 0;
    const bool previousValid = previous && previous->GetMagnitudes() && previous->GetFrequencies();
    if (previous && count > 0 && (previousCount < count || !previous->GetPhases()))
        previous->AllocateSines(std::max(previousCount, count), CSmsFrame::kSineBits, /*zeroFill=*/1);
    const float* previousMagnitudes = previousValid ? previous->GetMagnitudes() : nullptr;
    const float* previousFrequencies = previousValid ? previous->GetFrequencies() : nullptr;
    float* previousPhases = previous ? previous->GetPhases() : nullptr;

    const float* frequencies = frame->GetFrequencies();
    const float* magnitudes = frame->GetMagnitudes();
    const float* phases = frame->GetPhases();
    const bool dirichletLobe = windowType_ == kBlackmanHarris74Window;
    const int nyquist = samplingRate / 2;

    // The sounding sinusoids and their phases, in order (random phases are drawn in that order, and a
    // skipped sinusoid keeps the last phase drawn); then their amplitudes, sines and cosines at once.
    static thread_local std::vector<int> sounding;
    static thread_local std::vector<float> levels;
    static thread_local std::vector<double> angles, sines, cosines;
    sounding.resize(static_cast<size_t>(count));
    levels.resize(static_cast<size_t>(count));
    angles.resize(static_cast<size_t>(count));
    int* soundingAt = sounding.data();
    float* levelAt = levels.data();
    double* angleAt = angles.data();
    int n = 0;
    double phi = 0.0;
    if (phases && !previousPhases)
        n = SelectSounding(frequencies, magnitudes, phases, count, static_cast<float>(nyquist), soundingAt, levelAt,
                           angleAt);
    for (int i = 0; (!phases || previousPhases) && i < count; ++i) {
        const float f = frequencies[i];
        const float magnitude = magnitudes[i];
        if (magnitude != CSmsFrame::kNoPeak && f > 0.0f && f < nyquist) {
            if (phases) {
                phi = phases[i];
            } else {
                const bool newTrack =
                    i >= previousCount || !previousMagnitudes || previousMagnitudes[i] == CSmsFrame::kNoPeak;
                if (newTrack) {
                    phi = RandomPhase(kTwoPi);
                } else {
                    double advance = kPi * (f + previousFrequencies[i]) * hop / samplingRate;
                    if (!(overlap > 0.0f))
                        advance *= 2.0;
                    phi = previousPhases[i] + advance;
                }
                phi = ReduceByTurns(phi);
            }
            soundingAt[n] = i;
            levelAt[n] = magnitude;
            angleAt[n] = phi;
            ++n;
        }
        if (previousPhases)
            previousPhases[i] = static_cast<float>(phi);
    }
    sines.resize(static_cast<size_t>(n));
    cosines.resize(static_cast<size_t>(n));
    DbToAmplitudes(levels.data(), levels.data(), n);
    SinCosOf(angles.data(), sines.data(), cosines.data(), n);

    const SoundingLobes lobes{frequencies, sounding.data(), levels.data(), cosines.data(), sines.data(), n,
                              b,           samplingRate,    dirichletLobe, zeroPadding};
    AddLobes(lobes, spectrum);

    // previous now describes this frame: its sinusoids, with the phases just used.
    if (!previous)
        return 0;
    if (previous != frame) {
        phaseScratch_.assign(previousPhases, previousPhases + (previousPhases ? count : 0));
        previous->Clear(CSmsFrame::kSineBits, /*keepMemory=*/1);
        previous->AllocateSines(count, CSmsFrame::kSineBits, /*zeroFill=*/1);
        if (count > 0 && previous->GetSineCount() == count) {
            std::copy(magnitudes, magnitudes + count, previous->GetMagnitudes());
            std::copy(frequencies, frequencies + count, previous->GetFrequencies());
            std::copy(phaseScratch_.begin(), phaseScratch_.end(), previous->GetPhases());
        }
    }
    constexpr unsigned kPitchBits = CSmsFrame::Pitch | CSmsFrame::PitchInCents;
    previous->SetFlags((previous->GetFlags() & ~kPitchBits) | (frame->GetFlags() & kPitchBits));
    previous->SetStoredPitch(frame->GetStoredPitch());
    return 0;
}

int CSpectralProcessor::LimitSineKernelVectors(int level)
{
    return sineKernelLimit.Limit(level);
}

void CSpectralProcessor::AdvanceRandomPhaseRing()
{
    const int n = frameSize_;
    float* ring = residualPhases_.data();
    if (frameCounter_ % n == 0) {
        ring[0] = 0.0f;
        for (int k = 1; k <= n; ++k)
            ring[k] = static_cast<float>(RandomPhase(kPi));
    } else {
        // Bin k takes the phase bin k + 1 had one frame before.
        const float first = ring[1];
        std::memmove(ring + 1, ring + 2, sizeof(float) * static_cast<size_t>(n - 1));
        ring[n] = first;
    }
}

int CSpectralProcessor::AddResidualToSpectrum(CSmsFrame* frame, float* spectrum, int samplingRate, int frameNyquist,
                                              int bins, int comb, float combSpacing)
{
    const int b = bins;
    if (!frame || !spectrum || b < 1 || b >= kResidualBufferSize || samplingRate <= 0 || frameNyquist <= 0)
        return 1;
    const int size = frame->GetResidualSize();
    const float* magnitudes = frame->GetResidualMagnitudes();
    const float* phases = frame->GetResidualPhases();

    // Coverage of the bins by the residual points.
    const double w = static_cast<double>(samplingRate) / (2.0 * frameNyquist);
    int e = size;
    double g = 0.0;
    if (w < 1.0) {
        e = static_cast<int>(size * w);
        g = static_cast<double>(e - 1) / b;
    } else {
        g = (size - 1) * w / b;
    }
    for (double exact : {1.0, 2.0, 4.0})
        if (std::fabs(g - exact) < 1e-8)
            g = exact;

    if (!phases)
        AdvanceRandomPhaseRing();
    ++frameCounter_;

    float* mag = residualMagnitudes_.data();
    float* phase = residualPhases_.data(); // the ring itself when the frame has no phases
    if (magnitudes)
        ResampleOntoBins(magnitudes, e, g, b, mag, -100.0f, false);
    else
        std::fill(mag, mag + b + 1, -100.0f);
    if (phases)
        ResampleOntoBins(phases, e, g, b, phase, 0.0f, true);

    if (comb && combSpacing > 0.0f) {
        for (int m = 0; m <= b; ++m) {
            const double theta = kTwoPi * m * samplingRate / (2.0 * b * combSpacing);
            const double h = (1.0 + std::cos(theta)) / 2.0;
            const double gq = (1.0 - std::sin(theta)) / 2.0;
            const double a = DbToAmplitude(mag[m]);
            const double re = a * (h * std::cos(phase[m]) - gq * std::sin(phase[m]));
            const double im = a * (h * std::sin(phase[m]) + gq * std::cos(phase[m]));
            mag[m] = AmplitudeToDb(static_cast<float>(std::hypot(re, im)));
            phase[m] = static_cast<float>(std::atan2(im, re));
        }
    }

    if (frame->GetFlags() & CSmsFrame::ResidualBins) {
        // Compact form: every bin spreads over its neighbours with the Blackman-Harris kernel, added.
        for (int m = 0; m <= b; ++m) {
            const double a = DbToAmplitude(mag[m]);
            const double c = std::cos(phase[m]);
            const double s = std::sin(phase[m]);
            for (int k = m - 3; k <= m + 3; ++k) {
                if ((k < 0 && m == 0) || (k > b && m == b))
                    continue;
                const double v = a * kBlackmanHarris92Kernel[std::abs(k - m)];
                AddFoldedBin(spectrum, b, k, v * c, v * s, k == m ? 1.0 : 2.0);
            }
        }
    } else if (sppSynthesis_) {
        // The residual arrays hold a complex spectrum.
        spectrum[0] = mag[0];
        spectrum[b] = mag[b];
        for (int k = 1; k < b; ++k) {
            spectrum[k] = mag[k];
            spectrum[2 * b - k] = phase[k];
        }
    } else {
        LevelsAndPhasesToSpectrum(mag, phase, b, spectrum);
    }
    return 1;
}
