#include "core/Units.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/CpuFeatures.h"
#include "core/VectorLimit.h"

namespace {

// The factors between dB and natural logarithms, shared by the single-value and the array forms so
// that both give the same floats.
constexpr double kLnPerDb = 0.11512925464970229; // ln(10) / 20
constexpr double kDbPerLn = 8.685889638065035;   // 20 / ln(10)
// ln 2 split into a high and a low part, so that n ln 2 is taken off an argument without rounding
// away its low bits.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;

} // namespace

float HzToCents(float hz)
{
    if (!(hz > 0.0f))
        return kNoValue;
    return static_cast<float>(1200.0 * std::log2(hz / 440.0));
}

float CentsToHz(float cents)
{
    if (cents == kNoValue)
        return 0.0f;
    return static_cast<float>(440.0 * std::exp2(cents / 1200.0));
}

float DbToAmplitude(float db)
{
    if (!(db > kNoValue))
        return 0.0f;
    // exp and log take less than half the time of pow and log10 and give the same floats.
    return static_cast<float>(32768.0 * std::exp(db * kLnPerDb));
}

float AmplitudeToDb(float amplitude)
{
    if (!(amplitude > 0.0f))
        return kNoValue;
    return static_cast<float>(kDbPerLn * std::log(amplitude / 32768.0));
}

namespace {

// The array forms first take each value with a short polynomial (within 2^-44 of the full one) and
// keep it unless the double lies within kNearMidpoint units of its last place of a midpoint between
// two floats: elsewhere both round to the same float. A block with such a value (about one value in
// 2^17) is taken again with the full series, which gives the scalar floats.
constexpr int kBlock = 256;
constexpr uint32_t kNearMidpoint = 1u << 12;

// The 29 bits of the double v below a normal float's last place, offset so that v lies within
// kNearMidpoint units of its last place of a midpoint between two floats where they are below
// 2 kNearMidpoint. A block keeps the smallest: one compare per block rather than per value.
__attribute__((always_inline)) inline uint32_t MidpointOffset(double v)
{
    return (static_cast<uint32_t>(std::bit_cast<uint64_t>(v)) + ((1u << 28) + kNearMidpoint)) & ((1u << 29) - 1);
}

// 2^k for k in -1022..1023.
__attribute__((always_inline)) inline double PowerOfTwo(int64_t k)
{
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// c[0] x^(N-1) + ... + c[N-1] by Horner's rule, the highest power first.
template <size_t N> __attribute__((always_inline)) inline double Polynomial(double x, const double (&c)[N])
{
    double p = c[0];
    for (size_t i = 1; i < N; ++i)
        p = p * x + c[i];
    return p;
}

// e^r for |r| <= ln 2 / 2: its Taylor series to r^13, and a polynomial of degree 9 within 2^-45.
constexpr double kExpSeries[] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                                 1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,      1.0 / 720.0,
                                 1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,         0.5,
                                 1.0,                1.0};
constexpr double kExpShort[] = {2.7632053114518637e-06, 2.4884460224783556e-05, 0.00019841192307463318,
                                0.0013888801756162569,  0.008333333365881494,   0.04166666704044989,
                                0.16666666666619087,    0.4999999999943886,     1.0000000000000013,
                                1.0000000000000135};
// (atanh(s) / s - 1) / s^2 in z = s^2: the series 1/3 + z/5 + ... to z^9, and to z^6 for the short form.
constexpr double kAtanhSeries[] = {1.0 / 21.0, 1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0,
                                   1.0 / 11.0, 1.0 / 9.0,  1.0 / 7.0,  1.0 / 5.0,  1.0 / 3.0};
constexpr double kAtanhShort[] = {1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0};

// 2^scale e^x for x in -150..100 in double precision (within two units of the last place): x = n ln 2 + r
// with |r| <= ln 2 / 2, e^r by its Taylor series to r^13 (or, short, a polynomial of degree 9 within
// 2^-45), then 2^(n + scale) put into the exponent, exactly as a multiply by each power. No branch, so
// the loops below run on several values at once.
template <bool kShort> __attribute__((always_inline)) inline double ExpInRange(double x, int scale)
{
    constexpr double kShifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const double t = x * 1.4426950408889634 + kShifter;
    const double n = t - kShifter;
    const int64_t ni = static_cast<int64_t>(std::bit_cast<uint64_t>(t) - std::bit_cast<uint64_t>(kShifter));
    const double r = (x - n * kLn2High) - n * kLn2Low;
    const double p = kShort ? Polynomial(r, kExpShort) : Polynomial(r, kExpSeries);
    return p * PowerOfTwo(ni + scale);
}

// ln(x 2^scale) for x > 0 (a normal double, x 2^scale too) in double precision: x 2^scale = m 2^e with
// m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) for s = (m - 1) / (m + 1) by its series to s^21 (or, short,
// to s^15, within 2^-44), e ln 2 added in two parts.
template <bool kShort> __attribute__((always_inline)) inline double LogOfPositive(double x, int scale)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    // The exponent counted from sqrt(1/2) on, so that the mantissa lands in [sqrt(1/2), sqrt(2)).
    const uint64_t field = (bits + (0x3FF0000000000000ull - 0x3FE6A09E667F3BCDull)) >> 52;
    const double m = std::bit_cast<double>(bits - ((field - 1023) << 52));
    const double n = static_cast<double>(static_cast<int>(field) - 1023 + scale);
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    const double p = kShort ? Polynomial(z, kAtanhShort) : Polynomial(z, kAtanhSeries);
    const double lnM = 2.0 * s + 2.0 * s * z * p;
    return n * kLn2High + (lnM + n * kLn2Low);
}

// Up to kBlock values; the short form returns whether a value might round otherwise than by the full
// form.
template <bool kShort>
__attribute__((always_inline)) inline bool AmplitudesToDbBlock(const float* amplitude, float* out, int count)
{
    uint32_t nearest = ~0u;
    for (int i = 0; i < count; ++i) {
        const float a = amplitude[i];
        const uint64_t positive = 0ull - static_cast<uint64_t>(a > 0.0f);
        // Values not above 0 (and NaN) are taken as 32768, whose level 0 lies on no midpoint, and
        // replaced by kNoValue after.
        const double x = std::bit_cast<double>((std::bit_cast<uint64_t>(static_cast<double>(a)) & positive) |
                                               (std::bit_cast<uint64_t>(32768.0) & ~positive));
        // Scaled by 1/32768 first (exactly) rather than 15 ln 2 taken off after: near 32768 the
        // difference of two logarithms lost the low bits that the scalar form keeps.
        const double level = kDbPerLn * LogOfPositive<kShort>(x, -15);
        const float db = static_cast<float>(level);
        // Infinity stays infinite; values not above 0 have no level.
        const uint32_t infinite = 0u - static_cast<uint32_t>(std::bit_cast<uint32_t>(a) == 0x7F800000u);
        const uint32_t keep = static_cast<uint32_t>(positive);
        const uint32_t bits = (std::bit_cast<uint32_t>(db) & ~infinite) | (0x7F800000u & infinite);
        out[i] = std::bit_cast<float>((bits & keep) | (std::bit_cast<uint32_t>(kNoValue) & ~keep));
        if constexpr (kShort)
            nearest = std::min(nearest, MidpointOffset(level));
    }
    return nearest < 2 * kNearMidpoint;
}

template <bool kShort> __attribute__((always_inline)) inline bool DbToAmplitudesBlock(const float* db, float* out, int count)
{
    uint32_t nearest = ~0u;
    for (int i = 0; i < count; ++i) {
        const float d = db[i];
        // Below -150 the amplitude rounds to 0, above 100 to infinity, as the scalar form gives them.
        double x = d * kLnPerDb;
        const uint64_t low = 0ull - static_cast<uint64_t>(x < -150.0);
        const uint64_t high = 0ull - static_cast<uint64_t>(x > 100.0);
        x = std::bit_cast<double>((std::bit_cast<uint64_t>(x) & ~(low | high)) |
                                  (std::bit_cast<uint64_t>(-150.0) & low) | (std::bit_cast<uint64_t>(100.0) & high));
        const double amplitude = ExpInRange<kShort>(x, 15); // times 32768
        const float a = static_cast<float>(amplitude);
        const uint32_t keep = 0u - static_cast<uint32_t>(d > kNoValue); // all ones, or 0 for no value
        out[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(a) & keep);
        if constexpr (kShort)
            // Float subnormals (below 2^-126) have their midpoints elsewhere; from x = -117 down the
            // amplitude lies below 2^-153 and rounds to 0 in either form. Values without a level
            // (x = -150 or NaN) need no test, but may take one.
            nearest = std::min(nearest, MidpointOffset(amplitude) &
                                            ~((0u - static_cast<uint32_t>(std::bit_cast<uint32_t>(a) < 0x01000000u)) &
                                              (0u - static_cast<uint32_t>(x > -117.0))));
    }
    return nearest < 2 * kNearMidpoint;
}

// Converts one block with the short form, again with the full form where it might differ.
template <bool (*kShortForm)(const float*, float*, int), bool (*kFullForm)(const float*, float*, int)>
__attribute__((always_inline)) inline void ConvertBlock(const float* in, float* out, int count)
{
    if (kShortForm(in, out, count))
        kFullForm(in, out, count);
}

// Converts a block at a time; out may be the input.
template <bool (*kShortForm)(const float*, float*, int), bool (*kFullForm)(const float*, float*, int)>
__attribute__((always_inline)) inline void ConvertInBlocks(const float* in, float* out, int count)
{
    float block[kBlock];
    for (int i = 0; i < count; i += kBlock) {
        const int n = std::min(kBlock, count - i);
        ConvertBlock<kShortForm, kFullForm>(in + i, block, n);
        std::copy(block, block + n, out + i);
    }
}

__attribute__((always_inline)) inline void AmplitudesToDbOf(const float* amplitude, float* out, int count)
{
    ConvertInBlocks<&AmplitudesToDbBlock<true>, &AmplitudesToDbBlock<false>>(amplitude, out, count);
}

__attribute__((always_inline)) inline void DbToAmplitudesOf(const float* db, float* out, int count)
{
    ConvertInBlocks<&DbToAmplitudesBlock<true>, &DbToAmplitudesBlock<false>>(db, out, count);
}

LUMEROS_WIDE_VECTORS void AmplitudesToDbWide(const float* amplitude, float* out, int count)
{
    AmplitudesToDbOf(amplitude, out, count);
}

LUMEROS_WIDE_VECTORS void DbToAmplitudesWide(const float* db, float* out, int count)
{
    DbToAmplitudesOf(db, out, count);
}

// The exponent of the lowest bit set in a positive double.
__attribute__((always_inline)) inline int LowestBitOf(double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const int exponent = static_cast<int>(bits >> 52);
    const uint64_t mantissa = (bits & ((1ull << 52) - 1)) | (exponent > 0 ? 1ull << 52 : 0);
    return std::max(exponent, 1) - 1075 + std::countr_zero(mantissa);
}

// The sum in order of the amplitudes of count levels, converted a block at a time. Adds kept in order
// wait for each other; but amplitudes are not negative, so no partial sum of a block, with the sum so
// far, exceeds that sum plus the block's length times its largest amplitude. When that bound lies below
// 2^52 times the lowest bit of the sum and of the block's amplitudes, every partial sum in any order is
// exact: the block is added in several lanes at once and gives the same double. Otherwise (a wide range
// of levels, infinity) its adds are made in order.
__attribute__((always_inline)) inline double SumOfDbToAmplitudesOf(const float* db, int count)
{
    constexpr int kLanes = 8;
    float amplitude[kBlock];
    double sum = 0.0;
    for (int i = 0; i < count; i += kBlock) {
        const int n = std::min(kBlock, count - i);
        ConvertBlock<&DbToAmplitudesBlock<true>, &DbToAmplitudesBlock<false>>(db + i, amplitude, n);
        // Not negative, so ordered as their bits are; 0 wraps round to the largest for the smallest above 0.
        uint32_t largestBits = 0, smallestBits = ~0u;
        for (int k = 0; k < n; ++k) {
            const uint32_t bits = std::bit_cast<uint32_t>(amplitude[k]);
            largestBits = std::max(largestBits, bits);
            smallestBits = std::min(smallestBits, bits - 1u);
        }
        if (largestBits == 0)
            continue; // zeros leave the sum as it is
        // The lowest bit of the smallest amplitude above 0 is 2^(e - 150) for its biased exponent e (1 for
        // subnormals).
        int lowest = std::max(static_cast<int>((smallestBits + 1u) >> 23), 1) - 150;
        if (sum > 0.0)
            lowest = std::min(lowest, LowestBitOf(sum));
        const double bound = sum + static_cast<double>(std::bit_cast<float>(largestBits)) * n;
        if (!(bound < PowerOfTwo(lowest + 52))) {
            for (int k = 0; k < n; ++k)
                sum += amplitude[k];
            continue;
        }
        double lane[kLanes] = {};
        int k = 0;
        for (; k + kLanes <= n; k += kLanes)
            for (int j = 0; j < kLanes; ++j)
                lane[j] += amplitude[k + j];
        for (; k < n; ++k)
            lane[0] += amplitude[k];
        double part = 0.0;
        for (double v : lane)
            part += v;
        sum += part;
    }
    return sum;
}

LUMEROS_WIDE_VECTORS double SumOfDbToAmplitudesWide(const float* db, int count)
{
    return SumOfDbToAmplitudesOf(db, count);
}

// The same loops in 512-bit vectors: the same operations on each value (the build contracts no
// multiply-add), so the same floats, in less than half the time where the processor has them.
LUMEROS_512_BIT_VECTORS void AmplitudesToDb512(const float* amplitude, float* out, int count)
{
    AmplitudesToDbOf(amplitude, out, count);
}

LUMEROS_512_BIT_VECTORS void DbToAmplitudes512(const float* db, float* out, int count)
{
    DbToAmplitudesOf(db, out, count);
}

LUMEROS_512_BIT_VECTORS double SumOfDbToAmplitudes512(const float* db, int count)
{
    return SumOfDbToAmplitudesOf(db, count);
}

static_assert(kUnitsNoVectors == VectorLimit::kNoVectors && kUnitsWideVectors == VectorLimit::kWideVectors &&
              kUnits512BitVectors == VectorLimit::k512BitVectors);

VectorLimit unitsVectors;

} // namespace

int LimitUnitsVectors(int level)
{
    return unitsVectors.Limit(level);
}

double SumOfDbToAmplitudes(const float* db, int count)
{
    return unitsVectors.FormInUse(&SumOfDbToAmplitudesOf, &SumOfDbToAmplitudesWide, &SumOfDbToAmplitudes512)(db, count);
}

void AmplitudesToDb(const float* amplitude, float* out, int count)
{
    unitsVectors.FormInUse(&AmplitudesToDbOf, &AmplitudesToDbWide, &AmplitudesToDb512)(amplitude, out, count);
}

void DbToAmplitudes(const float* db, float* out, int count)
{
    unitsVectors.FormInUse(&DbToAmplitudesOf, &DbToAmplitudesWide, &DbToAmplitudes512)(db, out, count);
}
