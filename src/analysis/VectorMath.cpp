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

} // namespace

void Atan2Of(const float* y, const float* x, float* out, int count)
{
    if (HasWideVectors())
        Atan2Wide(y, x, out, count);
    else
        Atan2Loop(y, x, out, count);
}
