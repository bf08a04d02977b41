// The array forms of the bin trigonometry; this file is built so that their loops vectorise, each in a
// plain, a 256-bit and a 512-bit form chosen when the program runs.
#include "singing/BinTrig.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/VectorLimit.h"

namespace singing {

namespace {

VectorLimit limit;

__attribute__((always_inline)) inline void PhaseAnglesOf(const float* y, const float* x, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = PhaseAngle(y[i], x[i]);
}

__attribute__((always_inline)) inline void PackedPhaseAnglesOf(const float* packed, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = PhaseAngle(packed[2 * i + 1], packed[2 * i]);
}

__attribute__((always_inline)) inline void SinCosArrayOf(const float* x, double* s, double* c, int n)
{
    for (int i = 0; i < n; ++i)
        SinCos(x[i], &s[i], &c[i]);
}

void PhaseAnglesPlain(const float* y, const float* x, float* out, int n)
{
    PhaseAnglesOf(y, x, out, n);
}
LUMEROS_WIDE_VECTORS void PhaseAnglesWide(const float* y, const float* x, float* out, int n)
{
    PhaseAnglesOf(y, x, out, n);
}
LUMEROS_512_BIT_VECTORS void PhaseAngles512(const float* y, const float* x, float* out, int n)
{
    PhaseAnglesOf(y, x, out, n);
}

void PackedPhaseAnglesPlain(const float* packed, float* out, int n)
{
    PackedPhaseAnglesOf(packed, out, n);
}
LUMEROS_WIDE_VECTORS void PackedPhaseAnglesWide(const float* packed, float* out, int n)
{
    PackedPhaseAnglesOf(packed, out, n);
}
LUMEROS_512_BIT_VECTORS void PackedPhaseAngles512(const float* packed, float* out, int n)
{
    PackedPhaseAnglesOf(packed, out, n);
}

void SinCosArrayPlain(const float* x, double* s, double* c, int n)
{
    SinCosArrayOf(x, s, c, n);
}
LUMEROS_WIDE_VECTORS void SinCosArrayWide(const float* x, double* s, double* c, int n)
{
    SinCosArrayOf(x, s, c, n);
}
LUMEROS_512_BIT_VECTORS void SinCosArray512(const float* x, double* s, double* c, int n)
{
    SinCosArrayOf(x, s, c, n);
}

// ln x for a positive normal double: x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) for
// s = (m - 1) / (m + 1) by its series to s^21, e ln 2 added in two parts. Within a few units of the last
// place; no branch, so that loops of it vectorise.
__attribute__((always_inline)) inline double NaturalLog(double x)
{
    constexpr double kLn2High = 6.93147180369123816490e-01, kLn2Low = 1.90821492927058770002e-10;
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t field = (bits + (0x3FF0000000000000ull - 0x3FE6A09E667F3BCDull)) >> 52;
    const double m = std::bit_cast<double>(bits - ((field - 1023) << 52));
    // The exponent as a double through the mantissa of 2^52 (vector units of 256 bits convert no integers).
    const double e = std::bit_cast<double>(0x4330000000000000ull | field) - (4503599627370496.0 + 1023.0);
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    const double p =
        1.0 / 3 + z * (1.0 / 5 + z * (1.0 / 7 + z * (1.0 / 9 + z * (1.0 / 11 + z * (1.0 / 13 + z * (1.0 / 15 +
            z * (1.0 / 17 + z * (1.0 / 19 + z * (1.0 / 21)))))))));
    return e * kLn2High + ((2.0 * s + 2.0 * s * z * p) + e * kLn2Low);
}

// The levels of up to kLevelBlock bins by the series; true when one of them may round to another float
// than the library's logarithm gives. The series and the library differ by far less than kMidpointMargin
// dB, so a value farther than that from the midpoints next to its float rounds the same either way: its
// distance d from the float is checked against half the float spacing above it, h, and below a power of
// two, h / 2. Bitwise ands and ors, so that the loop vectorises.
constexpr int kLevelBlock = 256;
constexpr double kMidpointMargin = 1e-10;
__attribute__((always_inline)) inline bool PowerLevelsBlock(const float* re, const float* im, double offset,
                                                            float noLevel, float* out, int n)
{
    constexpr double kTenOverLn10 = 4.3429448190325182765;
    uint64_t unsure = 0;
    for (int i = 0; i < n; ++i) {
        const double r = re[i], m = im[i];
        const double power = r * r + m * m;
        const bool positive = power > 0.0;
        const double v = NaturalLog(positive ? power : 1.0) * kTenOverLn10 - offset;
        const float f = static_cast<float>(v);
        const double fd = f;
        const uint64_t exponent = (std::bit_cast<uint64_t>(fd) >> 52) & 0x7FF;
        const double h = std::bit_cast<double>((exponent - 24) << 52);
        const double d = std::fabs(v - fd);
        const bool clear = (std::fabs(d - h) > kMidpointMargin) & (std::fabs(d - 0.5 * h) > kMidpointMargin) &
                           (std::fabs(v) > 1e-30) & (std::fabs(v) < 1e30) & (power < 1e300);
        unsure |= static_cast<uint64_t>(positive & !clear);
        out[i] = positive ? f : noLevel;
    }
    return unsure != 0;
}

__attribute__((always_inline)) inline void PowerLevelsOf(const float* re, const float* im, double offset,
                                                         float noLevel, float* out, int n)
{
    for (int b = 0; b < n; b += kLevelBlock) {
        const int count = std::min(kLevelBlock, n - b);
        if (!PowerLevelsBlock(re + b, im + b, offset, noLevel, out + b, count))
            continue;
        for (int i = b; i < b + count; ++i) {
            const double r = re[i], m = im[i];
            const double power = r * r + m * m;
            out[i] = power > 0.0 ? static_cast<float>(10.0 * std::log10(power) - offset) : noLevel;
        }
    }
}

void PowerLevelsPlain(const float* re, const float* im, double offset, float noLevel, float* out, int n)
{
    PowerLevelsOf(re, im, offset, noLevel, out, n);
}
LUMEROS_WIDE_VECTORS void PowerLevelsWide(const float* re, const float* im, double offset, float noLevel, float* out,
                                          int n)
{
    PowerLevelsOf(re, im, offset, noLevel, out, n);
}
LUMEROS_512_BIT_VECTORS void PowerLevels512(const float* re, const float* im, double offset, float noLevel,
                                            float* out, int n)
{
    PowerLevelsOf(re, im, offset, noLevel, out, n);
}

} // namespace

void PowerLevels(const float* re, const float* im, double offset, float noLevel, float* out, int n)
{
    limit.FormInUse(&PowerLevelsPlain, &PowerLevelsWide, &PowerLevels512)(re, im, offset, noLevel, out, n);
}

void PhaseAngles(const float* y, const float* x, float* out, int n)
{
    limit.FormInUse(&PhaseAnglesPlain, &PhaseAnglesWide, &PhaseAngles512)(y, x, out, n);
}

void PackedPhaseAngles(const float* packed, float* out, int n)
{
    limit.FormInUse(&PackedPhaseAnglesPlain, &PackedPhaseAnglesWide, &PackedPhaseAngles512)(packed, out, n);
}

void SinCosArray(const float* x, double* s, double* c, int n)
{
    limit.FormInUse(&SinCosArrayPlain, &SinCosArrayWide, &SinCosArray512)(x, s, c, n);
}

int LimitBinTrigVectors(int level)
{
    return limit.Limit(level);
}

} // namespace singing
