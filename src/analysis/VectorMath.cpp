#include "analysis/VectorMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/CpuFeatures.h"

namespace {

// Selects between two floats by a mask of all ones (a) or all zeros (b), without a branch.
inline float Select(uint32_t mask, float a, float b)
{
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

inline uint32_t MaskOf(bool condition)
{
    return 0u - static_cast<uint32_t>(condition);
}

// atan(a) / a for s = a^2 in 0..1: a near-minimax polynomial (absolute error of atan below 1e-7).
constexpr float kAtan[8] = {0.9999993443489075f,  -0.33329859375953674f, 0.19946566224098206f,  -0.1390862911939621f,
                            0.09642196446657181f, -0.0559123158454895f,  0.021862950176000595f, -0.004054564982652664f};

__attribute__((always_inline)) inline float Atan2Value(float y, float x)
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hi = std::max(ax, ay), lo = std::min(ax, ay);
    const float a = lo / std::max(hi, 1e-37f); // 0 for the origin
    const float s = a * a;
    float p = kAtan[7];
    for (int k = 6; k >= 0; --k)
        p = p * s + kAtan[k];
    const float r = p * a;
    const float octant = Select(MaskOf(ay > ax), 1.5707963267948966f - r, r);
    const float half = Select(0u - (std::bit_cast<uint32_t>(x) >> 31), 3.14159265358979323846f - octant, octant);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(half) | (std::bit_cast<uint32_t>(y) & 0x80000000u));
}

__attribute__((always_inline)) inline void Atan2Loop(const float* y, const float* x, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = Atan2Value(y[i], x[i]);
}

LUMEROS_WIDE_VECTORS void Atan2Wide(const float* y, const float* x, float* out, int count)
{
    Atan2Loop(y, x, out, count);
}

// Phases beyond this size (and NaN or infinite ones) take the library's sine and cosine.
constexpr double kPolarLimit = 1.0e5;

// The sine and cosine of x (|x| <= kPolarLimit): x less the nearest multiple of pi / 2 in three
// parts, then the sine and cosine polynomials of [-pi/4, pi/4] (within an ulp).
__attribute__((always_inline)) inline void SinCosDouble(double x, double* sine, double* cosine)
{
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kPart1 = 1.57079632673412561417e+00;
    constexpr double kPart2 = 6.07710050630396597660e-11;
    constexpr double kPart3 = 2.02226624871116645580e-21;
    constexpr double kMagic = 6755399441055744.0; // 1.5 * 2^52: a sum's low bits hold the rounded number
    const double shifted = x * kTwoOverPi + kMagic;
    const double j = shifted - kMagic;
    const double r = ((x - j * kPart1) - j * kPart2) - j * kPart3;
    const double z = r * r;
    const double s = r + z * r *
                             (-1.66666666666666324348e-01 +
                              z * (8.33333333332248946124e-03 +
                                   z * (-1.98412698298579493134e-04 +
                                        z * (2.75573137070700676789e-06 +
                                             z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double q = z * (4.16666666666666019037e-02 +
                          z * (-1.38888888888741095749e-03 +
                               z * (2.48015872894767294178e-05 +
                                    z * (-2.75573143513906633035e-07 +
                                         z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    const double c = w + (((1.0 - w) - hz) + z * q);
    const int64_t quadrant = std::bit_cast<int64_t>(shifted) & 3;
    const bool swap = (quadrant & 1) != 0;
    const double sv = swap ? c : s;
    const double cv = swap ? s : c;
    *sine = quadrant >= 2 ? -sv : sv;
    *cosine = (quadrant == 1 || quadrant == 2) ? -cv : cv;
}

__attribute__((always_inline)) inline void PolarLoop(const float* amplitude, const float* phase, float* real,
                                                     float* imag, int count)
{
    for (int i = 0; i < count; ++i) {
        const double x = std::clamp(static_cast<double>(phase[i]), -kPolarLimit, kPolarLimit);
        double s = 0.0, c = 0.0;
        SinCosDouble(x, &s, &c);
        const double a = amplitude[i];
        real[i] = static_cast<float>(a * c);
        imag[i] = static_cast<float>(a * s);
    }
}

__attribute__((always_inline)) inline void AddPolarDoubleLoop(const double* amplitude, const double* phase,
                                                              float* real, float* imag, int count)
{
    for (int i = 0; i < count; ++i) {
        const double x = std::clamp(phase[i], -kPolarLimit, kPolarLimit);
        double s = 0.0, c = 0.0;
        SinCosDouble(x, &s, &c);
        real[i] += static_cast<float>(amplitude[i] * c);
        imag[i] += static_cast<float>(amplitude[i] * s);
    }
}

LUMEROS_WIDE_VECTORS void AddPolarDoubleWide(const double* amplitude, const double* phase, float* real, float* imag,
                                             int count)
{
    AddPolarDoubleLoop(amplitude, phase, real, imag, count);
}

LUMEROS_WIDE_VECTORS void PolarWide(const float* amplitude, const float* phase, float* real, float* imag, int count)
{
    PolarLoop(amplitude, phase, real, imag, count);
}

} // namespace

void Atan2Of(const float* y, const float* x, float* out, int count)
{
    if (HasWideVectors())
        Atan2Wide(y, x, out, count);
    else
        Atan2Loop(y, x, out, count);
}

void PolarToComplex(const float* amplitude, const float* phase, float* real, float* imag, int count)
{
    if (HasWideVectors())
        PolarWide(amplitude, phase, real, imag, count);
    else
        PolarLoop(amplitude, phase, real, imag, count);
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(phase[i]) <= kPolarLimit)) {
            const double a = amplitude[i];
            real[i] = static_cast<float>(a * std::cos(static_cast<double>(phase[i])));
            imag[i] = static_cast<float>(a * std::sin(static_cast<double>(phase[i])));
        }
}

void AddPolarDouble(const double* amplitude, const double* phase, float* real, float* imag, int count)
{
    // Phases out of the polynomial's range are left for the library's sine and cosine.
    bool outside = false;
    for (int i = 0; i < count; ++i)
        outside |= !(std::fabs(phase[i]) <= kPolarLimit);
    if (outside) {
        for (int i = 0; i < count; ++i) {
            real[i] += static_cast<float>(amplitude[i] * std::cos(phase[i]));
            imag[i] += static_cast<float>(amplitude[i] * std::sin(phase[i]));
        }
        return;
    }
    if (HasWideVectors())
        AddPolarDoubleWide(amplitude, phase, real, imag, count);
    else
        AddPolarDoubleLoop(amplitude, phase, real, imag, count);
}
