// Phase angle and sine-cosine pair of a residual bin without the library calls: the per-bin residual loops
// turn thousands of bins a frame between magnitude-phase and real-imaginary parts.
#pragma once

#include <cmath>

namespace singing {

// atan2(y, x) in (-pi, pi], within a float step of the library's; 0 for (0, 0).
__attribute__((always_inline)) inline float PhaseAngle(float y, float x)
{
    constexpr double kPi = 3.14159265358979323846;
    const double ax = std::fabs(static_cast<double>(x)), ay = std::fabs(static_cast<double>(y));
    const double hi = ax > ay ? ax : ay, lo = ax > ay ? ay : ax;
    double a = hi > 0.0 ? lo / hi : 0.0;
    // atan on [0, 1]: above tan(pi/8) through atan(a) = pi/4 + atan((a - 1)/(a + 1)).
    const bool upper = a > 0.41421356237309503;
    const double base = upper ? kPi / 4.0 : 0.0;
    a = upper ? (a - 1.0) / (a + 1.0) : a;
    // The series to a^17: below tan(pi/8) the next term is under 3e-9.
    const double z = a * a;
    const double r0 =
        a * (1.0 + z * (-1.0 / 3 + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11 + z * (1.0 / 13 +
                    z * (-1.0 / 15 + z * (1.0 / 17)))))))));
    double r = base + r0;
    if (ay > ax)
        r = kPi / 2.0 - r;
    if (std::signbit(x))
        r = kPi - r;
    return static_cast<float>(std::signbit(y) ? -r : r);
}

// sin(x) and cos(x) within 1e-15 of the library's for |x| < 1e5 (the phases of bins and envelopes).
// Without branches, so that loops over arrays of it vectorise.
__attribute__((always_inline)) inline void SinCos(double x, double* s, double* c)
{
    // x = n pi/2 + r with |r| <= pi/4, pi/2 in two parts so that r keeps its digits.
    constexpr double kTwoOverPi = 0.63661977236758134308;
    constexpr double kHalfPiHi = 1.5707963267341256, kHalfPiLo = 6.077100506506192e-11;
    // Adding and taking away 1.5 * 2^52 rounds to the nearest integer, ties to even, as nearbyint does
    // in the default rounding mode (for |v| < 2^51, far beyond the phases read here).
    constexpr double kRound = 6755399441055744.0;
    const double n = (x * kTwoOverPi + kRound) - kRound;
    const double r = (x - n * kHalfPiHi) - n * kHalfPiLo;
    const double z = r * r;
    const double sr =
        r + r * z *
                (-1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 +
                    z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0)))))));
    const double cr =
        1.0 + z * (-0.5 + z * (1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 +
                    z * (1.0 / 479001600.0 + z * (-1.0 / 87178291200.0)))))));
    // Quadrant n mod 4 from q = n - 4 round(n / 4) in {-2, -1, 0, 1, 2}, in doubles so that arrays of it
    // vectorise: (s, c) = (sr, cr), (cr, -sr), (-sr, -cr), (-cr, sr) for n mod 4 = 0, 1, 2, 3.
    const double q = n - 4.0 * ((n * 0.25 + kRound) - kRound);
    const bool odd = std::fabs(q) == 1.0;
    const double sa = odd ? cr : sr, ca = odd ? sr : cr;
    *s = (q == 2.0 || q == -2.0 || q == -1.0) ? -sa : sa;
    *c = (q == 1.0 || q == 2.0 || q == -2.0) ? -ca : ca;
}

// PhaseAngle(y[i], x[i]) into out[i] and SinCos(x[i]) into s[i], c[i] for n values: loops the compiler
// runs on several values at once, in 512- or 256-bit vectors where the processor has them (every form
// gives the same values).
void PhaseAngles(const float* y, const float* x, float* out, int n);
// PhaseAngle(packed[2i + 1], packed[2i]) into out[i]: the bins of a packed real-imaginary spectrum.
void PackedPhaseAngles(const float* packed, float* out, int n);
void SinCosArray(const float* x, double* s, double* c, int n);
// float(10 log10(re[i]^2 + im[i]^2) - offset) into out[i] (the library's logarithm, so the very floats of
// that expression), noLevel where the power is not above 0. The logarithm is taken by a series first and
// again by the library for a block where a value lies too near the midpoint between two floats.
void PowerLevels(const float* re, const float* im, double offset, float noLevel, float* out, int n);
// Limits the vector forms of the array loops to a VectorLimit level (tests compare the forms); returns
// the level in use.
int LimitBinTrigVectors(int level);

} // namespace singing
