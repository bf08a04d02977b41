// The phase wrap of core/Phase.h on four doubles at once, for the vector loops that advance phases.
#pragma once

#include "core/CpuFeatures.h"
#include "core/Phase.h"

#if defined(__x86_64__)
#include <immintrin.h>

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

// The same on eight values.
LUMEROS_512_BIT_VECTORS __attribute__((always_inline)) inline __m512d WrapPhasePositiveEight(__m512d x)
{
    const __m512d turn = _mm512_set1_pd(kTwoPi);
    const __m512d turns = _mm512_roundscale_pd(_mm512_div_pd(x, turn), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m512d rest = _mm512_sub_pd(x, _mm512_mul_pd(turn, turns));
    const __m512d wrapped = _mm512_mask_mov_pd(x, _mm512_cmp_pd_mask(x, turn, _CMP_GE_OQ), rest);
    return _mm512_mask_mov_pd(wrapped, _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ),
                              _mm512_add_pd(rest, turn));
}
#endif
