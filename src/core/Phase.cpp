#include "core/Phase.h"

#include <cmath>

#include "core/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// AdvancePhases four at a time, with the same double steps; the wrap's two cases chosen by masks (a
// phase in [0, 2 pi) keeps x - 2 pi * 0). Returns how many were advanced (a multiple of four).
LUMEROS_WIDE_VECTORS int AdvancePhasesWide(float* phases, const float* frequencies, double seconds, int count)
{
    const __m256d time = _mm256_set1_pd(seconds);
    const __m256d turn = _mm256_set1_pd(kTwoPi);
    const __m256d zero = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d step = _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(frequencies + i)), time), turn);
        const __m256d x = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(phases + i)), step);
        const __m256d turns = _mm256_round_pd(_mm256_div_pd(x, turn), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d rest = _mm256_sub_pd(x, _mm256_mul_pd(turn, turns));
        __m256d wrapped = _mm256_blendv_pd(x, rest, _mm256_cmp_pd(x, turn, _CMP_GE_OQ));
        wrapped = _mm256_blendv_pd(wrapped, _mm256_add_pd(rest, turn), _mm256_cmp_pd(x, zero, _CMP_LT_OQ));
        _mm_storeu_ps(phases + i, _mm256_cvtpd_ps(wrapped));
    }
    return i;
}
#endif

} // namespace

double PhaseDifference(double a, double b)
{
    if (b + kPi < a)
        return a - b - kTwoPi;
    if (b - kPi > a)
        return a - b + kTwoPi;
    return a - b;
}

void AdvancePhases(float* phases, const float* frequencies, double seconds, int count)
{
    int i = 0;
#if defined(__x86_64__)
    if (HasWideVectors())
        i = AdvancePhasesWide(phases, frequencies, seconds, count);
#endif
    for (; i < count; ++i)
        phases[i] = static_cast<float>(WrapPhasePositive(phases[i] + frequencies[i] * seconds * kTwoPi));
}
