/*
 * Advances arrays of phases and takes wrapped phase differences. Where wide vectors are available,
 * whole groups of four go through them and the scalar loop finishes the rest; otherwise that loop
 * does all the work.
 */
#include "core/Phase.h"
#include "core/PhaseVectors.h"

#include <cmath>

#include "core/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// AdvancePhases four at a time, with the same double steps. Returns how many were advanced (a multiple
// of four).
LUMEROS_WIDE_VECTORS int AdvancePhasesWide(float* phases, const float* frequencies, double seconds, int count)
{
    const __m256d time = _mm256_set1_pd(seconds);
    const __m256d turn = _mm256_set1_pd(kTwoPi);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // Multiplies in the scalar loop's order, frequency by seconds and then by 2 pi, since
        // another order could round differently.
        const __m256d step = _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(frequencies + i)), time), turn);
        const __m256d x = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(phases + i)), step);
        _mm_storeu_ps(phases + i, _mm256_cvtpd_ps(WrapPhasePositiveFour(x)));
    }
    return i;
}
#endif

} // namespace

double PhaseDifference(double a, double b)
{
    // With a = 6 and b = 0.2, b + pi is 3.34, below 6, so the result is 5.8 - 6.28 = -0.48.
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
    // Starts where the vector loop stopped: of 10 phases it takes 8 and 9.
    for (; i < count; ++i)
        phases[i] = static_cast<float>(WrapPhasePositive(phases[i] + frequencies[i] * seconds * kTwoPi));
}
