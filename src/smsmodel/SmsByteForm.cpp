#include "smsmodel/SmsByteForm.h"

#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kNoPeak = 10000.0f;
constexpr double kPhaseScale = 40.58451048843331; // 255 / 2 pi
constexpr double kTwoPi = 6.283185307179586;
// Below this magnitude a double truncates exactly into an int32.
constexpr double kInt32Range = 2147483648.0;

// The low 8 bits of trunc(v) for values out of int32 range; 0 for infinities and NaN.
unsigned char WideLowByte(double v)
{
    if (!std::isfinite(v))
        return 0;
    double r = std::fmod(std::trunc(v), 256.0);
    if (r < 0)
        r += 256.0;
    return static_cast<unsigned char>(r);
}

// The low 8 bits of trunc(v), for any double.
unsigned char LowByte(double v)
{
    if (std::fabs(v) < kInt32Range)
        return static_cast<unsigned char>(static_cast<int32_t>(v));
    return WideLowByte(v);
}

double PhaseScaled(float p)
{
    return p >= 0.0f ? p * kPhaseScale : (p + kTwoPi) * kPhaseScale;
}

double FrequencyScaled(float f, int index)
{
    return (f - static_cast<float>(index)) * 127.5;
}

// The arrays go four values at a time through SSE2 where there is SSE2; prepare(values, i) gives
// the two pairs of doubles whose truncations are the bytes of values i .. i + 3 (0.0 where a value
// leaves no byte of its own), and whether any of them lies outside int32 range (then the bytes of
// the block are taken again one by one). The rest of an array goes one by one.
#if defined(__SSE2__)
struct Quad {
    __m128d low;
    __m128d high;
};

__m128i TruncateQuad(const Quad& q, bool* wide)
{
    const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d range = _mm_set1_pd(kInt32Range);
    const __m128d lowIn = _mm_cmplt_pd(_mm_and_pd(q.low, abs), range);
    const __m128d highIn = _mm_cmplt_pd(_mm_and_pd(q.high, abs), range);
    *wide = *wide || (_mm_movemask_pd(lowIn) & _mm_movemask_pd(highIn)) != 3;
    const __m128i low = _mm_cvttpd_epi32(_mm_and_pd(q.low, lowIn));
    const __m128i high = _mm_cvttpd_epi32(_mm_and_pd(q.high, highIn));
    return _mm_unpacklo_epi64(low, high);
}

// Bytes of values 0 .. n - n % 16 through prepare; returns how many were done.
template <typename Prepare, typename Single>
int BlockBytes(const float* values, int n, unsigned char* bytes, Prepare prepare, Single single)
{
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        bool wide = false;
        __m128i ints[4];
        for (int k = 0; k < 4; ++k)
            ints[k] = _mm_and_si128(prepare(values, i + 4 * k, &wide), lowByte);
        const __m128i packed =
            _mm_packus_epi16(_mm_packs_epi32(ints[0], ints[1]), _mm_packs_epi32(ints[2], ints[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), packed);
        if (wide)
            for (int k = i; k < i + 16; ++k)
                bytes[k] = single(values[k], k);
    }
    return i;
}

Quad Widen(__m128 v)
{
    return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
}
#endif

// The values the 256 bytes read back as.
struct ReadTables {
    std::array<float, 256> magnitudeLevel;
    std::array<float, 256> magnitude;
    std::array<float, 256> phase;
    std::array<double, 256> frequencyStep; // b / 127.5; the index is added per entry
    ReadTables()
    {
        for (int b = 0; b < 256; ++b) {
            magnitudeLevel[b] = static_cast<float>(b * 0.7874015748031495 - 100.0);
            magnitude[b] = static_cast<float>(b * 0.39370078740157477 - 100.0);
            phase[b] = static_cast<float>(b * 0.024639942381096416);
            frequencyStep[b] = b * 0.00784313725490196;
        }
        magnitudeLevel[255] = kNoPeak;
        magnitude[255] = kNoPeak;
    }
};

const ReadTables& Tables()
{
    static const ReadTables tables;
    return tables;
}

} // namespace

unsigned char SmsByteForm::Magnitude(float m, bool levelTakenOut)
{
    if (m == kNoPeak)
        return 255;
    if (levelTakenOut)
        return (m > -100.0f && m <= 100.0f) ? LowByte((m + 100.0f) * 1.27) : 0;
    return (m > -100.0f && m <= 0.0f) ? LowByte((m + 100.0f) * 2.54) : 0;
}

unsigned char SmsByteForm::Phase(float p)
{
    return LowByte(PhaseScaled(p));
}

unsigned char SmsByteForm::Frequency(float f, int index)
{
    return LowByte(FrequencyScaled(f, index));
}

float SmsByteForm::MagnitudeOf(unsigned char b, bool levelTakenOut)
{
    return levelTakenOut ? Tables().magnitudeLevel[b] : Tables().magnitude[b];
}

float SmsByteForm::PhaseOf(unsigned char b)
{
    return Tables().phase[b];
}

float SmsByteForm::FrequencyOf(unsigned char b, int index)
{
    return static_cast<float>(Tables().frequencyStep[b] + index);
}

void SmsByteForm::Magnitudes(const float* values, int n, bool levelTakenOut, unsigned char* bytes)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 bottom = _mm_set1_ps(-100.0f);
    const __m128 top = _mm_set1_ps(levelTakenOut ? 100.0f : 0.0f);
    const __m128 noPeak = _mm_set1_ps(kNoPeak);
    const __m128d scale = _mm_set1_pd(levelTakenOut ? 1.27 : 2.54);
    // In range the scaled value lies in [0, 254]: never wide.
    auto prepare = [&](const float* v, int at, bool* wide) {
        const __m128 m = _mm_loadu_ps(v + at);
        const __m128 inRange = _mm_and_ps(_mm_cmpgt_ps(m, bottom), _mm_cmple_ps(m, top));
        const Quad q = Widen(_mm_add_ps(m, _mm_set1_ps(100.0f)));
        const Quad kept = {_mm_and_pd(_mm_mul_pd(q.low, scale), _mm_castps_pd(_mm_unpacklo_ps(inRange, inRange))),
                           _mm_and_pd(_mm_mul_pd(q.high, scale), _mm_castps_pd(_mm_unpackhi_ps(inRange, inRange)))};
        const __m128i ints = TruncateQuad(kept, wide);
        return _mm_or_si128(ints, _mm_and_si128(_mm_castps_si128(_mm_cmpeq_ps(m, noPeak)), _mm_set1_epi32(255)));
    };
    i = BlockBytes(values, n, bytes, prepare, [levelTakenOut](float m, int) { return Magnitude(m, levelTakenOut); });
#endif
    for (; i < n; ++i)
        bytes[i] = Magnitude(values[i], levelTakenOut);
}

void SmsByteForm::Phases(const float* values, int n, unsigned char* bytes)
{
    int i = 0;
#if defined(__SSE2__)
    // p * scale for p >= 0, else (p + 2 pi) * scale; adding 0.0 first changes no byte (-0.0 becomes
    // +0.0, both giving 0).
    const __m128d zero = _mm_setzero_pd();
    const __m128d twoPi = _mm_set1_pd(kTwoPi);
    const __m128d scale = _mm_set1_pd(kPhaseScale);
    auto scaled = [&](__m128d p) {
        return _mm_mul_pd(_mm_add_pd(p, _mm_andnot_pd(_mm_cmpge_pd(p, zero), twoPi)), scale);
    };
    auto prepare = [&](const float* v, int at, bool* wide) {
        const Quad q = Widen(_mm_loadu_ps(v + at));
        return TruncateQuad({scaled(q.low), scaled(q.high)}, wide);
    };
    i = BlockBytes(values, n, bytes, prepare, [](float p, int) { return Phase(p); });
#endif
    for (; i < n; ++i)
        bytes[i] = Phase(values[i]);
}

void SmsByteForm::Frequencies(const float* values, int n, unsigned char* bytes)
{
    int i = 0;
#if defined(__SSE2__)
    // Indices below 2^24 are exact floats, as the single form's conversion of the index.
    const __m128d scale = _mm_set1_pd(127.5);
    auto prepare = [&](const float* v, int at, bool* wide) {
        const __m128 index = _mm_add_ps(_mm_set1_ps(static_cast<float>(at)), _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f));
        const Quad q = Widen(_mm_sub_ps(_mm_loadu_ps(v + at), index));
        return TruncateQuad({_mm_mul_pd(q.low, scale), _mm_mul_pd(q.high, scale)}, wide);
    };
    if (n <= (1 << 24))
        i = BlockBytes(values, n, bytes, prepare, Frequency);
#endif
    for (; i < n; ++i)
        bytes[i] = Frequency(values[i], i);
}

void SmsByteForm::MagnitudesOf(const unsigned char* bytes, int n, bool levelTakenOut, float* values)
{
    const std::array<float, 256>& table = levelTakenOut ? Tables().magnitudeLevel : Tables().magnitude;
    for (int i = 0; i < n; ++i)
        values[i] = table[bytes[i]];
}

void SmsByteForm::PhasesOf(const unsigned char* bytes, int n, float* values)
{
    const std::array<float, 256>& table = Tables().phase;
    for (int i = 0; i < n; ++i)
        values[i] = table[bytes[i]];
}

void SmsByteForm::FrequenciesOf(const unsigned char* bytes, int n, float* values)
{
    const std::array<double, 256>& table = Tables().frequencyStep;
    for (int i = 0; i < n; ++i)
        values[i] = static_cast<float>(table[bytes[i]] + i);
}
