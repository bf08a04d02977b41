// Loops written for the 512-bit vector processors' instructions: masked loads and stores (so that short
// runs go in whole vectors without a scalar tail) and fused multiply-adds. Their results lie within a
// few units in the last place of the plain forms'.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#define LUMEROS_MASKED_WIDE_VECTORS __attribute__((target("avx2,fma,avx512f,avx512dq,avx512vl,avx512bw")))

// The sine and cosine of sixteen angles given as r (|r| <= pi / 4) plus quadrant quarter turns: the
// polynomials of [-pi/4, pi/4], then the quadrant's swap and signs.
LUMEROS_MASKED_WIDE_VECTORS __attribute__((always_inline)) inline void
SinCosOfQuarterTurns(__m512 r, __m512i quadrant, __m512* sine, __m512* cosine)
{
    const __m512 r2 = _mm512_mul_ps(r, r);
    __m512 ps = _mm512_fmadd_ps(r2, _mm512_set1_ps(-1.9515295891e-4f), _mm512_set1_ps(8.3321608736e-3f));
    ps = _mm512_fmadd_ps(r2, ps, _mm512_set1_ps(-1.6666654611e-1f));
    const __m512 s = _mm512_fmadd_ps(_mm512_mul_ps(r, r2), ps, r);
    __m512 pc = _mm512_fmadd_ps(r2, _mm512_set1_ps(2.443315711809948e-5f), _mm512_set1_ps(-1.388731625493765e-3f));
    pc = _mm512_fmadd_ps(r2, pc, _mm512_set1_ps(4.166664568298827e-2f));
    const __m512 c =
        _mm512_fmadd_ps(_mm512_mul_ps(r2, r2), pc, _mm512_fnmadd_ps(_mm512_set1_ps(0.5f), r2, _mm512_set1_ps(1.0f)));
    const __mmask16 swap = _mm512_test_epi32_mask(quadrant, _mm512_set1_epi32(1));
    const __m512 negative = _mm512_set1_ps(-0.0f);
    const __m512 sv = _mm512_mask_blend_ps(swap, s, c);
    const __m512 cv = _mm512_mask_blend_ps(swap, c, s);
    *sine = _mm512_mask_xor_ps(sv, _mm512_test_epi32_mask(quadrant, _mm512_set1_epi32(2)), sv, negative);
    *cosine = _mm512_mask_xor_ps(
        cv, _mm512_test_epi32_mask(_mm512_add_epi32(quadrant, _mm512_set1_epi32(1)), _mm512_set1_epi32(2)), cv,
        negative);
}
#endif

// The vector level the masked loops' users take: 2 the masked form (where the processor has it), 1
// 256-bit vectors, 0 none; the highest the processor has up to the limit.
int MaskedVectorLevel();
// Lowers (or raises back) the limit, so that tests can compare the forms; returns the level now in use.
int LimitMaskedVectors(int level);
