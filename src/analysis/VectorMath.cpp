/*
 * Computes arctangents, sines and cosines, and polar-to-rectangular conversions over whole arrays.
 * Each entry point picks a 512-bit, a wide or a plain loop for the processor at hand; the vector
 * loops work in blocks and either mask the last partial block or hand it to the plain loop. The
 * sine and cosine polynomials hold only up to kPolarLimit, so the entry points scan their input
 * with AllWithinPolarLimit and turn to the library for the rest. SinCosOf and PolarToComplex
 * repair such elements afterwards, while AddPolarDouble, which accumulates, must decide before it
 * writes. Its choice of loop also obeys a process-wide limit, maskedVectorLimit, which the other
 * entry points do not consult.
 */
#include "analysis/VectorMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "analysis/MaskedVectors.h"
#include "core/CpuFeatures.h"
#include "core/VectorLimit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Selects between two floats by a mask of all ones (a) or all zeros (b), without a branch.
inline float Select(uint32_t mask, float a, float b)
{
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

// Turns a condition into the mask Select expects: true gives 0u - 1 = 0xffffffff, false gives 0.
inline uint32_t MaskOf(bool condition)
{
    return 0u - static_cast<uint32_t>(condition);
}

// atan(a) / a for s = a^2 in 0..1: a near-minimax polynomial (absolute error of atan below 1e-7).
constexpr float kAtan[8] = {0.9999993443489075f,  -0.33329859375953674f, 0.19946566224098206f,  -0.1390862911939621f,
                            0.09642196446657181f, -0.0559123158454895f,  0.021862950176000595f, -0.004054564982652664f};

// Folds the point into the first octant, evaluates the polynomial there and unfolds by
// reflections. For y = 1, x = -1 the ratio is 1 and r is about 0.7854; ay > ax is false, so octant
// stays 0.7854; the sign of x makes it pi - 0.7854 = 2.3562, and y adds no sign.
__attribute__((always_inline)) inline float Atan2Value(float y, float x)
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hi = std::max(ax, ay), lo = std::min(ax, ay);
    const float a = lo / std::max(hi, 1e-37f); // 0 for the origin
    const float s = a * a;
    float p = kAtan[7];
    // Horner's scheme from the highest coefficient down; the trip count is fixed, so the loop can
    // be unrolled within a vectorised caller.
    for (int k = 6; k >= 0; --k)
        p = p * s + kAtan[k];
    const float r = p * a;
    // Above the diagonal lo / hi is the tangent of the complementary angle, hence pi / 2 - r.
    const float octant = Select(MaskOf(ay > ax), 1.5707963267948966f - r, r);
    // Tests the sign bit of x rather than x < 0, so that x = -0.0 counts as negative and atan2(0,
    // -0.0) comes out as pi.
    const float half = Select(0u - (std::bit_cast<uint32_t>(x) >> 31), 3.14159265358979323846f - octant, octant);
    // half is never negative here, so setting the sign bit of y is enough to negate it, and y =
    // -0.0 keeps its sign.
    return std::bit_cast<float>(std::bit_cast<uint32_t>(half) | (std::bit_cast<uint32_t>(y) & 0x80000000u));
}

// The shared body is forced inline so that each wrapper below compiles it with its own vector
// attributes; as an ordinary call it would keep the baseline instructions.
__attribute__((always_inline)) inline void Atan2Loop(const float* y, const float* x, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = Atan2Value(y[i], x[i]);
}

LUMEROS_WIDE_VECTORS void Atan2Wide(const float* y, const float* x, float* out, int count)
{
    Atan2Loop(y, x, out, count);
}

LUMEROS_512_BIT_VECTORS void Atan2Widest(const float* y, const float* x, float* out, int count)
{
    Atan2Loop(y, x, out, count);
}

// Phases beyond this size (and NaN or infinite ones) take the library's sine and cosine.
constexpr double kPolarLimit = 1.0e5;

// The sine and cosine of x (|x| <= kPolarLimit): x less the nearest multiple of pi / 2 in three
// parts, then the sine and cosine polynomials of [-pi/4, pi/4] (within an ulp).
__attribute__((always_inline)) inline void SinCosDouble(double x, double* sine, double* cosine)
{
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kPart1 = 1.57079632673412561417e+00;
    constexpr double kPart2 = 6.07710050630396597660e-11;
    constexpr double kPart3 = 2.02226624871116645580e-21;
    constexpr double kMagic = 6755399441055744.0; // 1.5 * 2^52: a sum's low bits hold the rounded number
    // Adding the constant pushes the fraction bits out of the significand, which rounds to the
    // nearest integer. For x = 2 the product is 1.273, so j becomes 1 and r is 2 - 1.5708 =
    // 0.4292.
    const double shifted = x * kTwoOverPi + kMagic;
    // The subtraction must be evaluated as written; arithmetic that cancels the two uses of kMagic
    // would lose the rounding.
    const double j = shifted - kMagic;
    // kPart1 has few enough significant bits for j * kPart1 to be exact while |j| stays below
    // about 63662, the most that kPolarLimit allows. The two smaller parts then restore the digits
    // of pi / 2 that it lacks, so the order from large to small matters.
    const double r = ((x - j * kPart1) - j * kPart2) - j * kPart3;
    const double z = r * r;
    const double s = r + z * r *
                             (-1.66666666666666324348e-01 +
                              z * (8.33333333332248946124e-03 +
                                   z * (-1.98412698298579493134e-04 +
                                        z * (2.75573137070700676789e-06 +
                                             z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double q = z * (4.16666666666666019037e-02 +
                          z * (-1.38888888888741095749e-03 +
                               z * (2.48015872894767294178e-05 +
                                    z * (-2.75573143513906633035e-07 +
                                         z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const double hz = 0.5 * z;
    // w is rounded, and (1 - w) - hz recovers what that rounding lost; adding it back with the
    // small terms keeps the cosine accurate to the last place.
    const double w = 1.0 - hz;
    const double c = w + (((1.0 - w) - hz) + z * q);
    // The magic constant is a multiple of 4, so the two lowest bits of the sum are j modulo 4, for
    // negative j as well: j = -1 gives 3.
    const int64_t quadrant = std::bit_cast<int64_t>(shifted) & 3;
    // An odd number of quarter turns exchanges sine and cosine. For x = 2 the quadrant is 1, so
    // the sine is cos(0.4292) = 0.9093 and the cosine is -sin(0.4292) = -0.4161.
    const bool swap = (quadrant & 1) != 0;
    const double sv = swap ? c : s;
    const double cv = swap ? s : c;
    *sine = quadrant >= 2 ? -sv : sv;
    *cosine = (quadrant == 1 || quadrant == 2) ? -cv : cv;
}

__attribute__((always_inline)) inline void PolarLoop(const float* amplitude, const float* phase, float* real,
                                                     float* imag, int count)
{
    for (int i = 0; i < count; ++i) {
        // The clamp keeps the reduction within its valid range; an element it changes gets a wrong
        // result here, which PolarToComplex then overwrites.
        const double x = std::clamp(static_cast<double>(phase[i]), -kPolarLimit, kPolarLimit);
        double s = 0.0, c = 0.0;
        SinCosDouble(x, &s, &c);
        const double a = amplitude[i];
        real[i] = static_cast<float>(a * c);
        imag[i] = static_cast<float>(a * s);
    }
}

__attribute__((always_inline)) inline void AddPolarDoubleLoop(const double* amplitude, const double* phase,
                                                              float* real, float* imag, int count)
{
    for (int i = 0; i < count; ++i) {
        // AddPolarDouble has already turned away phases beyond the limit, so the clamp alters
        // nothing on that path.
        const double x = std::clamp(phase[i], -kPolarLimit, kPolarLimit);
        double s = 0.0, c = 0.0;
        SinCosDouble(x, &s, &c);
        // Each product is rounded to float before it is added, so the sum itself runs in single
        // precision.
        real[i] += static_cast<float>(amplitude[i] * c);
        imag[i] += static_cast<float>(amplitude[i] * s);
    }
}

LUMEROS_WIDE_VECTORS void AddPolarDoubleWide(const double* amplitude, const double* phase, float* real, float* imag,
                                             int count)
{
    AddPolarDoubleLoop(amplitude, phase, real, imag, count);
}

#if defined(__x86_64__)
bool HasMaskedWideVectors()
{
    // Determined on the first call and kept, since the answer cannot change while the program
    // runs.
    static const bool has = Has512BitVectors() && __builtin_cpu_supports("fma");
    return has;
}

// Eight phases reduced by quarter turns in double precision (as SinCosDouble): the remainders as floats
// and the quarter turns.
LUMEROS_MASKED_WIDE_VECTORS __attribute__((always_inline)) inline __m256 QuarterTurnsOf(__m512d x, __m256i* quadrant)
{
    // Rounds to the nearest integer directly, so no magic constant is needed and j itself carries
    // the quarter turns.
    const __m512d j = _mm512_roundscale_pd(_mm512_mul_pd(x, _mm512_set1_pd(6.36619772367581382433e-01)),
                                           _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // The fused form subtracts each product without rounding it first, again from the largest part
    // of pi / 2 to the smallest.
    __m512d r = _mm512_fnmadd_pd(j, _mm512_set1_pd(1.57079632673412561417e+00), x);
    r = _mm512_fnmadd_pd(j, _mm512_set1_pd(6.07710050630396597660e-11), r);
    r = _mm512_fnmadd_pd(j, _mm512_set1_pd(2.02226624871116645580e-21), r);
    *quadrant = _mm512_cvtpd_epi32(j);
    // Narrowing to float comes only after the reduction: the remainder is at most about pi / 4,
    // whereas a phase near 1e5 held as a float would already be off by several thousandths of a
    // radian.
    return _mm512_cvtpd_ps(r);
}

// The sine and cosine and the sums in single precision, sixteen at a time.
LUMEROS_MASKED_WIDE_VECTORS void AddPolarDoubleMasked(const double* amplitude, const double* phase, float* real,
                                                      float* imag, int count)
{
    const __m512d low = _mm512_set1_pd(-kPolarLimit), high = _mm512_set1_pd(kPolarLimit);
    for (int i = 0; i < count; i += 16) {
        // One bit for each element still to do: with 5 left the mask is (1 << 5) - 1 = 0x1f, so m0
        // is 0x1f and m1 is 0. Masked loads do not touch the elements left out, which lets the
        // last block run past the end of the arrays without reading there.
        const __mmask16 m = static_cast<__mmask16>(count - i >= 16 ? 0xffffu : (1u << (count - i)) - 1u);
        const __mmask8 m0 = static_cast<__mmask8>(m), m1 = static_cast<__mmask8>(m >> 8);
        __m256i q0, q1;
        const __m256 r0 =
            QuarterTurnsOf(_mm512_min_pd(_mm512_max_pd(_mm512_maskz_loadu_pd(m0, phase + i), low), high), &q0);
        const __m256 r1 =
            QuarterTurnsOf(_mm512_min_pd(_mm512_max_pd(_mm512_maskz_loadu_pd(m1, phase + i + 8), low), high), &q1);
        __m512 s, c;
        // Joins the two halves so that lanes 0 to 7 come from r0 and 8 to 15 from r1, the order in
        // which the amplitudes are joined below.
        SinCosOfQuarterTurns(_mm512_insertf32x8(_mm512_castps256_ps512(r0), r1, 1),
                             _mm512_inserti32x8(_mm512_castsi256_si512(q0), q1, 1), &s, &c);
        const __m256 a0 = _mm512_cvtpd_ps(_mm512_maskz_loadu_pd(m0, amplitude + i));
        const __m256 a1 = _mm512_cvtpd_ps(_mm512_maskz_loadu_pd(m1, amplitude + i + 8));
        const __m512 a = _mm512_insertf32x8(_mm512_castps256_ps512(a0), a1, 1);
        // The same mask guards load and store, so floats beyond count are neither read nor
        // written.
        _mm512_mask_storeu_ps(real + i, m, _mm512_fmadd_ps(a, c, _mm512_maskz_loadu_ps(m, real + i)));
        _mm512_mask_storeu_ps(imag + i, m, _mm512_fmadd_ps(a, s, _mm512_maskz_loadu_ps(m, imag + i)));
    }
}
#else
bool HasMaskedWideVectors()
{
    return false;
}

// Lets AddPolarDouble name this function on every platform; with HasMaskedWideVectors false, level
// 2 is not reported and this form is not chosen.
void AddPolarDoubleMasked(const double* amplitude, const double* phase, float* real, float* imag, int count)
{
    AddPolarDoubleLoop(amplitude, phase, real, imag, count);
}
#endif

// Masked level 2 is the 512-bit form (which also needs fused multiply-adds), 1 the wide form, 0 none.
VectorLimit maskedVectorLimit;

#if defined(__x86_64__)
// c + z p, four at a time.
LUMEROS_WIDE_VECTORS inline __m256d HornerStep(__m256d z, double c, __m256d p)
{
    return _mm256_add_pd(_mm256_set1_pd(c), _mm256_mul_pd(z, p));
}

// SinCosDouble on four values with the same operations in the same order (no fused multiply-add), so
// the results are those of the scalar form bit for bit.
LUMEROS_WIDE_VECTORS inline void SinCosFour(__m256d x, __m256d* sine, __m256d* cosine)
{
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(6.36619772367581382433e-01)), magic);
    const __m256d j = _mm256_sub_pd(shifted, magic);
    const __m256d r =
        _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(j, _mm256_set1_pd(1.57079632673412561417e+00))),
                                    _mm256_mul_pd(j, _mm256_set1_pd(6.07710050630396597660e-11))),
                      _mm256_mul_pd(j, _mm256_set1_pd(2.02226624871116645580e-21)));
    const __m256d z = _mm256_mul_pd(r, r);
    // The polynomial is evaluated from its innermost term outwards, one HornerStep for each
    // remaining coefficient.
    __m256d ps = _mm256_add_pd(_mm256_set1_pd(-2.50507602534068634195e-08),
                               _mm256_mul_pd(z, _mm256_set1_pd(1.58969099521155010221e-10)));
    ps = HornerStep(z, 2.75573137070700676789e-06, ps);
    ps = HornerStep(z, -1.98412698298579493134e-04, ps);
    ps = HornerStep(z, 8.33333333332248946124e-03, ps);
    ps = HornerStep(z, -1.66666666666666324348e-01, ps);
    // z * r is formed before the polynomial is multiplied in, as the scalar expression groups from
    // left to right; another grouping could change the last bit.
    const __m256d s = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(z, r), ps));
    __m256d pc = _mm256_add_pd(_mm256_set1_pd(2.08757232129817482790e-09),
                               _mm256_mul_pd(z, _mm256_set1_pd(-1.13596475577881948265e-11)));
    pc = HornerStep(z, -2.75573143513906633035e-07, pc);
    pc = HornerStep(z, 2.48015872894767294178e-05, pc);
    pc = HornerStep(z, -1.38888888888741095749e-03, pc);
    pc = HornerStep(z, 4.16666666666666019037e-02, pc);
    const __m256d q = _mm256_mul_pd(z, pc);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d hz = _mm256_mul_pd(_mm256_set1_pd(0.5), z);
    const __m256d w = _mm256_sub_pd(one, hz);
    const __m256d c = _mm256_add_pd(w, _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(one, w), hz), _mm256_mul_pd(z, q)));
    // The low bits of shifted, not of j, hold the quarter turns, so the sum must be kept until
    // here.
    const __m256i quadrant = _mm256_and_si256(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(3));
    const __m256d swap = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(quadrant, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));
    const __m256i two = _mm256_set1_epi64x(2);
    const __m256d sineNegative = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, two), two));
    // Adding 1 maps quadrants 0, 1, 2, 3 to 1, 2, 3, 4, and bit 1 is set in just 2 and 3; the
    // cosine is thus negated in quadrants 1 and 2.
    const __m256d cosineNegative = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_add_epi64(quadrant, _mm256_set1_epi64x(1)), two), two));
    // Only the sign bit of -0.0 is set, so the exclusive or flips the sign and leaves the
    // magnitude alone, as negation does in the scalar form.
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d sv = _mm256_blendv_pd(s, c, swap);
    const __m256d cv = _mm256_blendv_pd(c, s, swap);
    *sine = _mm256_xor_pd(sv, _mm256_and_pd(sineNegative, sign));
    *cosine = _mm256_xor_pd(cv, _mm256_and_pd(cosineNegative, sign));
}
#endif

LUMEROS_WIDE_VECTORS void PolarWide(const float* amplitude, const float* phase, float* real, float* imag, int count)
{
    // Counts the elements the vector loop has done. Without that loop it stays 0 and the call at
    // the end handles the whole array.
    int i = 0;
#if defined(__x86_64__)
    // A NaN phase becomes -kPolarLimit in this form, because the maximum returns its second
    // operand when either is NaN. The ordinary number that results has to be replaced by the
    // caller.
    const __m256d low = _mm256_set1_pd(-kPolarLimit);
    const __m256d high = _mm256_set1_pd(kPolarLimit);
    for (; i + 4 <= count; i += 4) {
        // Out-of-range phases are redone by the caller; min and max only keep the arithmetic tame.
        const __m256d x = _mm256_min_pd(_mm256_max_pd(_mm256_cvtps_pd(_mm_loadu_ps(phase + i)), low), high);
        __m256d s, c;
        SinCosFour(x, &s, &c);
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(amplitude + i));
        _mm_storeu_ps(real + i, _mm256_cvtpd_ps(_mm256_mul_pd(a, c)));
        _mm_storeu_ps(imag + i, _mm256_cvtpd_ps(_mm256_mul_pd(a, s)));
    }
#endif
    // Finishes the last 0 to 3 elements; since SinCosFour matches SinCosDouble, a value's result
    // does not depend on its place in the array.
    PolarLoop(amplitude + i, phase + i, real + i, imag + i, count - i);
}

#if defined(__x86_64__)
using EightDoubles = double __attribute__((vector_size(64)));
using EightLongs = long long __attribute__((vector_size(64)));
using EightFloats = float __attribute__((vector_size(32)));

// SinCosDouble on eight values with the same operations in the same order.
__attribute__((always_inline)) inline void SinCosEight(const EightDoubles& x, EightDoubles& sine, EightDoubles& cosine)
{
    const double magic = 6755399441055744.0;
    const EightDoubles shifted = x * 6.36619772367581382433e-01 + magic;
    const EightDoubles j = shifted - magic;
    const EightDoubles r =
        ((x - j * 1.57079632673412561417e+00) - j * 6.07710050630396597660e-11) - j * 2.02226624871116645580e-21;
    const EightDoubles z = r * r;
    EightDoubles ps = -2.50507602534068634195e-08 + z * 1.58969099521155010221e-10;
    ps = 2.75573137070700676789e-06 + z * ps;
    ps = -1.98412698298579493134e-04 + z * ps;
    ps = 8.33333333332248946124e-03 + z * ps;
    ps = -1.66666666666666324348e-01 + z * ps;
    const EightDoubles s = r + z * r * ps;
    EightDoubles pc = 2.08757232129817482790e-09 + z * -1.13596475577881948265e-11;
    pc = -2.75573143513906633035e-07 + z * pc;
    pc = 2.48015872894767294178e-05 + z * pc;
    pc = -1.38888888888741095749e-03 + z * pc;
    pc = 4.16666666666666019037e-02 + z * pc;
    const EightDoubles q = z * pc;
    const EightDoubles hz = 0.5 * z;
    const EightDoubles w = 1.0 - hz;
    const EightDoubles c = w + (((1.0 - w) - hz) + z * q);
    const EightLongs quadrant = __builtin_bit_cast(EightLongs, shifted) & 3;
    // Comparing vectors gives all ones or zero in each lane, and the conditional operator then
    // selects lane by lane.
    const EightLongs swap = (quadrant & 1) != 0;
    const EightDoubles sv = swap ? c : s;
    const EightDoubles cv = swap ? s : c;
    // Bit 1 of the quadrant is set for 2 and 3, the same cases as quadrant >= 2 in the scalar
    // form.
    sine = (quadrant & 2) != 0 ? -sv : sv;
    cosine = ((quadrant + 1) & 2) != 0 ? -cv : cv;
}

LUMEROS_512_BIT_VECTORS void PolarWidest(const float* amplitude, const float* phase, float* real, float* imag,
                                              int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // The copies below load and store without asking the caller's arrays for vector alignment.
        EightFloats p, a;
        std::memcpy(&p, phase + i, sizeof p);
        std::memcpy(&a, amplitude + i, sizeof a);
        // Out-of-range phases are redone by the caller; the limits only keep the arithmetic tame.
        EightDoubles x = __builtin_convertvector(p, EightDoubles);
        // Both comparisons are false for NaN, so here, unlike in PolarWide, a NaN phase passes
        // through.
        x = x < -kPolarLimit ? -kPolarLimit : x;
        x = x > kPolarLimit ? kPolarLimit : x;
        EightDoubles sine, cosine;
        SinCosEight(x, sine, cosine);
        const EightDoubles ad = __builtin_convertvector(a, EightDoubles);
        const EightFloats re = __builtin_convertvector(ad * cosine, EightFloats);
        const EightFloats im = __builtin_convertvector(ad * sine, EightFloats);
        std::memcpy(real + i, &re, sizeof re);
        std::memcpy(imag + i, &im, sizeof im);
    }
    PolarLoop(amplitude + i, phase + i, real + i, imag + i, count - i);
}
#else
void PolarWidest(const float* amplitude, const float* phase, float* real, float* imag, int count)
{
    PolarLoop(amplitude, phase, real, imag, count);
}
#endif

// Whether every value lies within the polynomial's range (none NaN): one branch-free pass, so that
// the values left for the library are looked for only when there are any.
template <typename T> bool AllWithinPolarLimit(const T* x, int count)
{
    // An empty array counts as inside. NaN fails the comparison and clears the flag, and there is
    // no early exit, which would hinder vectorisation.
    bool inside = true;
    for (int i = 0; i < count; ++i)
        inside &= std::fabs(x[i]) <= kPolarLimit;
    return inside;
}

__attribute__((always_inline)) inline void SinCosLoop(const double* x, double* sine, double* cosine, int count)
{
    for (int i = 0; i < count; ++i)
        SinCosDouble(std::clamp(x[i], -kPolarLimit, kPolarLimit), &sine[i], &cosine[i]);
}

#if defined(__x86_64__)
LUMEROS_512_BIT_VECTORS void SinCosWidest(const double* x, double* sine, double* cosine, int count)
{
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        EightDoubles v;
        std::memcpy(&v, x + i, sizeof v);
        v = v < -kPolarLimit ? -kPolarLimit : v;
        v = v > kPolarLimit ? kPolarLimit : v;
        EightDoubles s, c;
        SinCosEight(v, s, c);
        std::memcpy(sine + i, &s, sizeof s);
        std::memcpy(cosine + i, &c, sizeof c);
    }
    // With count = 13 the loop above does 8 values and this call the other 5.
    SinCosLoop(x + i, sine + i, cosine + i, count - i);
}
#else
void SinCosWidest(const double* x, double* sine, double* cosine, int count)
{
    SinCosLoop(x, sine, cosine, count);
}
#endif

LUMEROS_WIDE_VECTORS void SinCosWide(const double* x, double* sine, double* cosine, int count)
{
    int i = 0;
#if defined(__x86_64__)
    const __m256d low = _mm256_set1_pd(-kPolarLimit);
    const __m256d high = _mm256_set1_pd(kPolarLimit);
    for (; i + 4 <= count; i += 4) {
        __m256d s, c;
        SinCosFour(_mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(x + i), low), high), &s, &c);
        _mm256_storeu_pd(sine + i, s);
        _mm256_storeu_pd(cosine + i, c);
    }
#endif
    SinCosLoop(x + i, sine + i, cosine + i, count - i);
}

} // namespace

// x is read again after the results are written, so neither output may overlap it.
void SinCosOf(const double* x, double* sine, double* cosine, int count)
{
    if (Has512BitVectors())
        SinCosWidest(x, sine, cosine, count);
    else if (HasWideVectors())
        SinCosWide(x, sine, cosine, count);
    else
        SinCosLoop(x, sine, cosine, count);
    // The negated <= also catches NaN, which fabs(x) > kPolarLimit would let through.
    if (!AllWithinPolarLimit(x, count))
        for (int i = 0; i < count; ++i)
            if (!(std::fabs(x[i]) <= kPolarLimit)) {
                // Replaces the value computed from the clamped input; NaN and infinite inputs give
                // NaN.
                sine[i] = std::sin(x[i]);
                cosine[i] = std::cos(x[i]);
            }
}

void Atan2Of(const float* y, const float* x, float* out, int count)
{
    if (Has512BitVectors())
        Atan2Widest(y, x, out, count);
    else if (HasWideVectors())
        Atan2Wide(y, x, out, count);
    else
        Atan2Loop(y, x, out, count);
}

// The fast loop covers the whole array first, then out-of-range elements are recomputed from
// amplitude and phase. Both inputs must therefore still be intact, so real and imag may not
// overlap them.
void PolarToComplex(const float* amplitude, const float* phase, float* real, float* imag, int count)
{
    if (Has512BitVectors())
        PolarWidest(amplitude, phase, real, imag, count);
    else if (HasWideVectors())
        PolarWide(amplitude, phase, real, imag, count);
    else
        PolarLoop(amplitude, phase, real, imag, count);
    if (!AllWithinPolarLimit(phase, count))
        for (int i = 0; i < count; ++i)
            if (!(std::fabs(phase[i]) <= kPolarLimit)) {
                // The product is formed in double and rounded once, as in the fast loops.
                const double a = amplitude[i];
                real[i] = static_cast<float>(a * std::cos(static_cast<double>(phase[i])));
                imag[i] = static_cast<float>(a * std::sin(static_cast<double>(phase[i])));
            }
}

// Because the outputs are running sums, a wrong contribution could not simply be overwritten
// later. The range is therefore checked before anything is added.
void AddPolarDouble(const double* amplitude, const double* phase, float* real, float* imag, int count)
{
    // Phases out of the polynomial's range are left for the library's sine and cosine.
    if (!AllWithinPolarLimit(phase, count)) {
        // A single phase out of range sends the whole array this way, so its other elements may
        // differ in their last digits from the polynomial result.
        for (int i = 0; i < count; ++i) {
            real[i] += static_cast<float>(amplitude[i] * std::cos(phase[i]));
            imag[i] += static_cast<float>(amplitude[i] * std::sin(phase[i]));
        }
        return;
    }
    const int level = MaskedVectorLevel();
    if (level == 2)
        AddPolarDoubleMasked(amplitude, phase, real, imag, count);
    else if (level == 1)
        AddPolarDoubleWide(amplitude, phase, real, imag, count);
    else
        AddPolarDoubleLoop(amplitude, phase, real, imag, count);
}

// If the limit permits 512 bits but HasMaskedWideVectors says no, the answer falls to the wide
// form rather than to none.
int MaskedVectorLevel()
{
    const int level = maskedVectorLimit.Level();
    if (level >= VectorLimit::k512BitVectors && HasMaskedWideVectors())
        return 2;
    return level >= VectorLimit::kWideVectors ? 1 : 0;
}

// Values of 2 and above ask for the 512-bit form, 0 and below for no vectors. The return value is
// the level now in force, which can be lower than the one asked for, so callers comparing forms
// should check it.
int LimitMaskedVectors(int level)
{
    maskedVectorLimit.Limit(level >= 2   ? VectorLimit::k512BitVectors
                            : level == 1 ? VectorLimit::kWideVectors
                                         : VectorLimit::kNoVectors);
    return MaskedVectorLevel();
}
