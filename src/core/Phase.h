// Phase helpers shared by analysis, synthesis and the concatenation of singing templates.
// Phases are in radians.
#pragma once

#include <cmath>
#include <numbers>

#include "core/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// x brought by whole turns of 2 pi into [0, 2 pi); a negative multiple of 2 pi gives 2 pi. Inline:
// synthesis wraps every sinusoid's phase of every frame.
inline double WrapPhasePositive(double x)
{
    if (x < 0.0)
        return x - kTwoPi * std::trunc(x / kTwoPi) + kTwoPi;
    if (x >= kTwoPi)
        return x - kTwoPi * std::trunc(x / kTwoPi);
    return x;
}
#if defined(__x86_64__)
// WrapPhasePositive on four values with the same operations, so that every lane is the scalar's result
// bit for bit; the two cases chosen by masks (a phase in [0, 2 pi) is kept as it is).
LUMEROS_WIDE_VECTORS __attribute__((always_inline)) inline __m256d WrapPhasePositiveFour(__m256d x)
{
    const __m256d turn = _mm256_set1_pd(kTwoPi);
    const __m256d turns = _mm256_round_pd(_mm256_div_pd(x, turn), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d rest = _mm256_sub_pd(x, _mm256_mul_pd(turn, turns));
    const __m256d wrapped = _mm256_blendv_pd(x, rest, _mm256_cmp_pd(x, turn, _CMP_GE_OQ));
    return _mm256_blendv_pd(wrapped, _mm256_add_pd(rest, turn), _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ));
}
#endif
// phases[i] = float(WrapPhasePositive(phases[i] + frequencies[i] * seconds * 2 pi)) for count sinusoids:
// each phase advanced by its frequency (Hz) over the time, the same floats in every vector width.
void AdvancePhases(float* phases, const float* frequencies, double seconds, int count);
// a - b with at most one correction of 2 pi, so the result lies in [-pi, pi] when the
// inputs are within 2 pi of each other.
double PhaseDifference(double a, double b);
// x brought into [-pi, pi] by at most one turn (for x within a turn of that range).
inline double WrapPhaseOneTurn(double x)
{
    if (x > kPi)
        return x - kTwoPi;
    if (x < -kPi)
        return x + kTwoPi;
    return x;
}
