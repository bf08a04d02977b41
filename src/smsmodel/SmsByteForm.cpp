#include "smsmodel/SmsByteForm.h"
#include "core/Phase.h"
#include "core/VectorLimit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr float kNoPeak = 10000.0f;
constexpr double kPhaseScale = 40.58451048843331; // 255 / 2 pi
// The steps of the values bytes read back as.
constexpr double kMagnitudeLevelStep = 0.7874015748031495;
constexpr double kMagnitudeStep = 0.39370078740157477;
constexpr double kPhaseStep = 0.024639942381096416;
constexpr double kFrequencyStep = 0.00784313725490196;
// Frequencies are settled on a level (below) at indices under this bound, where a level reads back
// within a quarter level of its exact value (and so one step settles any truncation).
constexpr int kSettledIndices = 32768;

// The value level k reads back as: float(k * step + offset).
inline float ReadBack(int k, double step, double offset)
{
    return static_cast<float>(k * step + offset);
}

// The largest level whose read-back value does not exceed v, from t, the truncated scaled form of
// v: float rounding can put the truncation one level off it, and a byte read back would then save
// as its neighbour.
inline int Settle(int t, float v, double step, double offset)
{
    if (ReadBack(t + 1, step, offset) <= v)
        return t + 1;
    if (ReadBack(t, step, offset) > v)
        return t - 1;
    return t;
}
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

// Which of the three forms an array takes.
enum class Form { Magnitude, Phase, Frequency };

#if defined(__SSE2__)
// The arrays go sixteen values at a time through SSE2 (AVX2 where the processor has it) in the same
// double arithmetic as the single forms. A block with a value whose scaled form could leave int32
// range (or is NaN) is taken again one value at a time. Below these bounds no scaled value can:
constexpr float kPhaseBound = 33554432.0f;     // 2^25: (2^25 + 2 pi) * 40.6 < 2^31
constexpr float kFrequencyBound = 8388608.0f; // 2^23, with indices below 2^23: 2^24 * 127.5 < 2^31
constexpr int kMaxBlockIndex = 1 << 23; // blocks take indices up to this plus their padding
constexpr int kBlock = 16;

// The low bytes of sixteen int32 values, four to a register.
inline void StoreLowBytes(unsigned char* out, const __m128i* quads)
{
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i first = _mm_packs_epi32(_mm_and_si128(quads[0], low), _mm_and_si128(quads[1], low));
    const __m128i second = _mm_packs_epi32(_mm_and_si128(quads[2], low), _mm_and_si128(quads[3], low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
}

inline __m128 Abs(__m128 v)
{
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

struct FormConstants {
    __m128 bottom = _mm_set1_ps(-100.0f);
    __m128 top;
    __m128 hundred = _mm_set1_ps(100.0f);
    __m128 noPeak = _mm_set1_ps(kNoPeak);
    __m128i peakByte = _mm_set1_epi32(255);
    __m128 phaseBound = _mm_set1_ps(kPhaseBound);
    __m128 frequencyBound = _mm_set1_ps(kFrequencyBound);
    __m128 steps = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
    __m128i levels = _mm_set1_epi32(256); // truncations below this are levels a byte reads back as
    double magnitudeScale;
    double readStep; // the read-back step of the form
    explicit FormConstants(Form form, bool levelTakenOut)
        : top(_mm_set1_ps(levelTakenOut ? 100.0f : 0.0f)), magnitudeScale(levelTakenOut ? 1.27 : 2.54),
          readStep(form == Form::Phase       ? kPhaseStep
                   : form == Form::Frequency ? kFrequencyStep
                   : levelTakenOut           ? kMagnitudeLevelStep
                                             : kMagnitudeStep)
    {
    }
};

// The lanes whose truncation t (of the narrowed values n) is settled on a level: magnitudes in range
// (narrowed above 0), phases and frequencies at or above their level 0 with t a level.
inline __m128 Settled(Form form, const FormConstants& c, __m128 n, __m128i t)
{
    if (form == Form::Magnitude)
        return _mm_cmpgt_ps(n, _mm_setzero_ps());
    return _mm_and_ps(_mm_cmpge_ps(n, _mm_setzero_ps()), _mm_castsi128_ps(_mm_cmplt_epi32(t, c.levels)));
}

// The read-back offsets of four values whose first has index `at`, two doubles at a time.
inline void Offsets(Form form, int at, __m128d* low, __m128d* high)
{
    if (form == Form::Frequency) {
        *low = _mm_set_pd(at + 1.0, at);
        *high = _mm_set_pd(at + 3.0, at + 2.0);
    } else {
        *low = *high = _mm_set1_pd(form == Form::Magnitude ? -100.0 : 0.0);
    }
}

// The float-side work of the four values at v (the first of index at): what is widened to doubles,
// and the wide flags.
inline __m128 Narrow(Form form, const FormConstants& c, const float* v, int at, __m128* wide)
{
    const __m128 x = _mm_loadu_ps(v);
    switch (form) {
    case Form::Magnitude: {
        // Out of range: +0.0, which scales to byte 0.
        const __m128 inRange = _mm_and_ps(_mm_cmpgt_ps(x, c.bottom), _mm_cmple_ps(x, c.top));
        return _mm_and_ps(_mm_add_ps(x, c.hundred), inRange);
    }
    case Form::Phase:
        *wide = _mm_or_ps(*wide, _mm_cmpnlt_ps(Abs(x), c.phaseBound));
        return x;
    case Form::Frequency:
        *wide = _mm_or_ps(*wide, _mm_cmpnlt_ps(Abs(x), c.frequencyBound));
        return _mm_sub_ps(x, _mm_add_ps(_mm_set1_ps(static_cast<float>(at)), c.steps));
    }
    return x;
}

// Peaks of four magnitudes take byte 255.
inline __m128i WithPeaks(Form form, const FormConstants& c, const float* v, __m128i ints)
{
    if (form != Form::Magnitude)
        return ints;
    const __m128 peak = _mm_cmpeq_ps(_mm_loadu_ps(v), c.noPeak);
    return _mm_or_si128(ints, _mm_and_si128(_mm_castps_si128(peak), c.peakByte));
}

// Two doubles of the widened values into their scaled form.
inline __m128d Scale2(Form form, const FormConstants& c, __m128d d)
{
    switch (form) {
    case Form::Magnitude:
        return _mm_mul_pd(d, _mm_set1_pd(c.magnitudeScale));
    case Form::Phase: {
        // p * scale for p >= 0, else (p + 2 pi) * scale; adding 0.0 first changes no byte (-0.0
        // becomes +0.0, both giving 0).
        const __m128d add = _mm_andnot_pd(_mm_cmpge_pd(d, _mm_setzero_pd()), _mm_set1_pd(kTwoPi));
        return _mm_mul_pd(_mm_add_pd(d, add), _mm_set1_pd(kPhaseScale));
    }
    case Form::Frequency:
        return _mm_mul_pd(d, _mm_set1_pd(127.5));
    }
    return d;
}

// Four doubles of the widened values into their scaled form.
LUMEROS_WIDE_VECTORS inline __m256d Scale4(Form form, const FormConstants& c, __m256d d)
{
    switch (form) {
    case Form::Magnitude:
        return _mm256_mul_pd(d, _mm256_set1_pd(c.magnitudeScale));
    case Form::Phase: {
        const __m256d add = _mm256_andnot_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_set1_pd(kTwoPi));
        return _mm256_mul_pd(_mm256_add_pd(d, add), _mm256_set1_pd(kPhaseScale));
    }
    case Form::Frequency:
        return _mm256_mul_pd(d, _mm256_set1_pd(127.5));
    }
    return d;
}

// ReadBack of four levels.
inline __m128 ReadBack4Sse2(__m128i k, double step, __m128d offsetLow, __m128d offsetHigh)
{
    const __m128d s = _mm_set1_pd(step);
    const __m128 low = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(k), s), offsetLow));
    const __m128 high = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(k, k)), s), offsetHigh));
    return _mm_movelh_ps(low, high);
}

LUMEROS_WIDE_VECTORS inline __m128 ReadBack4Avx2(__m128i k, double step, __m256d offset)
{
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(step)), offset));
}

// Settle on the lanes of the mask `settled`, from the truncations t, the whole numbers c nearest the
// scaled values (those lanes' scaled values are not negative) and the read-back values of c. A level
// reads back within a quarter level of its exact value, so the largest level whose read-back value does
// not exceed v is c, or c - 1 when c reads back above v.
inline __m128i Settle4(__m128i t, __m128i c, __m128 v, __m128 settled, __m128 readBackOfC)
{
    const __m128i level = _mm_add_epi32(c, _mm_castps_si128(_mm_cmpgt_ps(readBackOfC, v)));
    const __m128i mask = _mm_castps_si128(settled);
    return _mm_or_si128(_mm_and_si128(mask, level), _mm_andnot_si128(mask, t));
}

// A truncation whose scaled value lies farther than this from a whole number (in levels) is its level
// already: the read-back values and the scaled values are both closer than this to their exact values
// (frequencies at indices from 512 are always settled).
inline double Margin(Form form, int at)
{
    return form != Form::Frequency ? 1e-3 : at < 512 ? 1e-2 : 1.0;
}

// Whether any of the scaled values s of the truncations t lies within the margin of a whole number.
inline bool NearWhole(__m128d s, __m128i t, double margin)
{
    const __m128d fraction = _mm_sub_pd(s, _mm_cvtepi32_pd(t));
    return _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(fraction, _mm_set1_pd(margin)),
                                     _mm_cmpgt_pd(fraction, _mm_set1_pd(1.0 - margin)))) != 0;
}

// Four values v (the first of index at; narrowed to x) into four int32 truncations settled on their
// levels, two doubles at a time.
inline __m128i QuadSse2(Form form, const FormConstants& c, const float* v, int at, __m128 x)
{
    const __m128d low = Scale2(form, c, _mm_cvtps_pd(x));
    const __m128d high = Scale2(form, c, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    const __m128i truncatedLow = _mm_cvttpd_epi32(low);
    const __m128i truncatedHigh = _mm_cvttpd_epi32(high);
    const __m128i t = _mm_unpacklo_epi64(truncatedLow, truncatedHigh);
    if (form == Form::Frequency && at >= kSettledIndices)
        return t;
    const double margin = Margin(form, at);
    if (!NearWhole(low, truncatedLow, margin) && !NearWhole(high, truncatedHigh, margin))
        return t;
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i nearest = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(low, half)),
                                               _mm_cvttpd_epi32(_mm_add_pd(high, half)));
    __m128d offsetLow, offsetHigh;
    Offsets(form, at, &offsetLow, &offsetHigh);
    const __m128 readBack = ReadBack4Sse2(nearest, c.readStep, offsetLow, offsetHigh);
    return Settle4(t, nearest, _mm_loadu_ps(v), Settled(form, c, x, t), readBack);
}

// The same four at once.
LUMEROS_WIDE_VECTORS inline __m128i QuadAvx2(Form form, const FormConstants& c, const float* v, int at, __m128 x)
{
    const __m256d scaled = Scale4(form, c, _mm256_cvtps_pd(x));
    const __m128i t = _mm256_cvttpd_epi32(scaled);
    if (form == Form::Frequency && at >= kSettledIndices)
        return t;
    const __m256d fraction = _mm256_sub_pd(scaled, _mm256_cvtepi32_pd(t));
    const double margin = Margin(form, at);
    const __m256d near = _mm256_or_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(margin), _CMP_LT_OQ),
                                      _mm256_cmp_pd(fraction, _mm256_set1_pd(1.0 - margin), _CMP_GT_OQ));
    if (_mm256_movemask_pd(near) == 0)
        return t;
    const __m128i nearest = _mm256_cvttpd_epi32(_mm256_add_pd(scaled, _mm256_set1_pd(0.5)));
    __m128d offsetLow, offsetHigh;
    Offsets(form, at, &offsetLow, &offsetHigh);
    const __m256d offset = _mm256_insertf128_pd(_mm256_castpd128_pd256(offsetLow), offsetHigh, 1);
    const __m128 readBack = ReadBack4Avx2(nearest, c.readStep, offset);
    return Settle4(t, nearest, _mm_loadu_ps(v), Settled(form, c, x, t), readBack);
}

// Sixteen values at x (the first of index `index`) into bytes at out, four at a time through
// quad(form, constants, values, index, narrowed values); false when a value may be wide (the bytes are
// then unsure). Macros, so that the AVX2 forms compile the same code for AVX2.
#define SMS_BYTE_FORM_BLOCK(quad)                                                                              \
    __m128 wide = _mm_setzero_ps();                                                                            \
    __m128i quads[4];                                                                                          \
    for (int k = 0; k < 4; ++k) {                                                                              \
        const __m128 narrowed = Narrow(form, c, x + 4 * k, index + 4 * k, &wide);                              \
        quads[k] = WithPeaks(form, c, x + 4 * k, quad(form, c, x + 4 * k, index + 4 * k, narrowed));           \
    }                                                                                                          \
    StoreLowBytes(out, quads);                                                                                 \
    return _mm_movemask_ps(wide) == 0

// Values 0 .. n - 1 in blocks through block(x, index, out, constants), the last one padded with zeros;
// single(i) redoes value i of an unsure block.
#define SMS_BYTE_FORM_BLOCKS(block)                                                                            \
    int i = 0;                                                                                                 \
    for (; i + kBlock <= n; i += kBlock)                                                                       \
        if (!block(v + i, i, bytes + i, c))                                                                    \
            for (int k = i; k < i + kBlock; ++k)                                                               \
                bytes[k] = single(k);                                                                          \
    if (i < n) {                                                                                               \
        float padded[kBlock] = {};                                                                             \
        unsigned char out[kBlock];                                                                             \
        std::copy(v + i, v + n, padded);                                                                       \
        const bool sure = block(padded, i, out, c);                                                            \
        for (int k = i; k < n; ++k)                                                                            \
            bytes[k] = sure ? out[k - i] : single(k);                                                          \
    }

template <Form form> inline bool BlockSse2(const float* x, int index, unsigned char* out, const FormConstants& c)
{
    SMS_BYTE_FORM_BLOCK(QuadSse2);
}

template <Form form>
LUMEROS_WIDE_VECTORS inline bool BlockAvx2(const float* x, int index, unsigned char* out, const FormConstants& c)
{
    SMS_BYTE_FORM_BLOCK(QuadAvx2);
}

template <Form form, typename Single>
void BlocksSse2(const float* v, int n, unsigned char* bytes, const FormConstants& c, Single single)
{
    SMS_BYTE_FORM_BLOCKS(BlockSse2<form>)
}

template <Form form, typename Single>
LUMEROS_WIDE_VECTORS void BlocksAvx2(const float* v, int n, unsigned char* bytes, const FormConstants& c, Single single)
{
    SMS_BYTE_FORM_BLOCKS(BlockAvx2<form>)
}
#undef SMS_BYTE_FORM_BLOCK
#undef SMS_BYTE_FORM_BLOCKS

#endif

static_assert(SmsByteForm::kNoVectors == VectorLimit::kNoVectors && SmsByteForm::kSse2 == VectorLimit::kBaseVectors &&
              SmsByteForm::kAvx2 == VectorLimit::kWideVectors);

// The widest form here is the AVX2 one.
VectorLimit byteFormVectors{SmsByteForm::kAvx2};

// All n values of v into bytes; single(i) gives byte i alone.
template <Form form, typename Single>
void Convert(const float* v, int n, unsigned char* bytes, bool levelTakenOut, Single single)
{
    const int level = byteFormVectors.Level();
#if defined(__SSE2__)
    if (level != SmsByteForm::kNoVectors && (form != Form::Frequency || n <= kMaxBlockIndex)) {
        const FormConstants c(form, levelTakenOut);
        if (level == SmsByteForm::kAvx2)
            BlocksAvx2<form>(v, n, bytes, c, single);
        else
            BlocksSse2<form>(v, n, bytes, c, single);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        bytes[i] = single(i);
}

// The values the 256 bytes read back as.
struct ReadTables {
    std::array<float, 256> magnitudeLevel;
    std::array<float, 256> magnitude;
    std::array<float, 256> phase;
    std::array<double, 256> frequencyStep; // b / 127.5; the index is added per entry
    ReadTables()
    {
        for (int b = 0; b < 256; ++b) {
            magnitudeLevel[b] = ReadBack(b, kMagnitudeLevelStep, -100.0);
            magnitude[b] = ReadBack(b, kMagnitudeStep, -100.0);
            phase[b] = ReadBack(b, kPhaseStep, 0.0);
            frequencyStep[b] = b * kFrequencyStep;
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
    if (!(m > -100.0f && m <= (levelTakenOut ? 100.0f : 0.0f)))
        return 0;
    const int t = static_cast<int>((m + 100.0f) * (levelTakenOut ? 1.27 : 2.54));
    return static_cast<unsigned char>(Settle(t, m, levelTakenOut ? kMagnitudeLevelStep : kMagnitudeStep, -100.0));
}

unsigned char SmsByteForm::Phase(float p)
{
    const double scaled = PhaseScaled(p);
    if (p >= 0.0f && scaled < 256.0)
        return static_cast<unsigned char>(Settle(static_cast<int>(scaled), p, kPhaseStep, 0.0));
    return LowByte(scaled);
}

unsigned char SmsByteForm::Frequency(float f, int index)
{
    const double scaled = FrequencyScaled(f, index);
    if (index >= 0 && index < kSettledIndices && scaled >= 0.0 && scaled < 256.0)
        return static_cast<unsigned char>(Settle(static_cast<int>(scaled), f, kFrequencyStep, index));
    return LowByte(scaled);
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
    Convert<Form::Magnitude>(values, n, bytes, levelTakenOut,
                             [=](int i) { return Magnitude(values[i], levelTakenOut); });
}

void SmsByteForm::Phases(const float* values, int n, unsigned char* bytes)
{
    Convert<Form::Phase>(values, n, bytes, false, [=](int i) { return Phase(values[i]); });
}

void SmsByteForm::Frequencies(const float* values, int n, unsigned char* bytes)
{
    Convert<Form::Frequency>(values, n, bytes, false, [=](int i) { return Frequency(values[i], i); });
}

int SmsByteForm::LimitVectors(int level)
{
    return byteFormVectors.Limit(level);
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
