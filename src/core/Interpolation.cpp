/*
 * Reads sampled float arrays at fractional positions: the functions split x into a whole index and
 * a fraction, then weight the neighbouring samples. An empty array gives 0 before an element is
 * touched, and clamped neighbour indices reuse the end samples at the edges.
 */
#include "core/Interpolation.h"

#include <algorithm>
#include <cmath>

#include "core/Phase.h"

double InterpolateCubic(const float* values, int count, double x)
{
    if (count <= 0)
        return 0.0;
    const double t = std::trunc(x);
    // Far outside the array every index clamps to an end; keep i representable (NaN too).
    int i;
    if (!(t >= -2.0))
        i = -2;
    else if (t > count + 1.0)
        i = count + 1;
    else
        i = static_cast<int>(t);
    const double d = x - t;
    auto at = [&](int k) { return static_cast<double>(values[std::clamp(k, 0, count - 1)]); };
    return CubicThroughFour(d, at(i - 1), at(i), at(i + 1), at(i + 2));
}

double InterpolatePhase(const float* phases, int count, double x, double /*unused*/, double* delta)
{
    // Written as !(x >= 0.0) so that NaN stops here too and takes phases[0]; end values are
    // returned as stored, unwrapped.
    if (count <= 0 || !(x >= 0.0) || x > count - 1) {
        if (delta)
            *delta = 0.0;
        if (count <= 0)
            return 0.0;
        return !(x >= 0.0) ? phases[0] : phases[count - 1];
    }
    const int i = static_cast<int>(x);
    const double d = x - i;
    const double a = phases[i];
    double b = phases[std::min(i + 1, count - 1)];
    // With a = 3 and b = -3, b becomes 3.283, so halfway gives 3.142 rather than 0.
    if (b > a + kPi)
        b -= kTwoPi;
    else if (b < a - kPi)
        b += kTwoPi;
    const double result = WrapPhasePositive(a + (b - a) * d);
    if (delta)
        *delta = WrapPhasePositive((d < 0.5 ? a : b) - result);
    return result;
}

double CubicBSplineInterpolate(const float* values, int count, double x)
{
    if (count < 1)
        return 0.0;
    const double base = std::floor(x);
    const double d = x - base;
    const double e = 1.0 - d;
    // The weights sum to 1; at d = 0 they are 1/6, 2/3, 1/6 and 0, so the curve smooths the
    // samples instead of passing through them.
    const double w[4] = {e * e * e / 6.0, 2.0 / 3.0 - d * d + d * d * d / 2.0, 2.0 / 3.0 - e * e + e * e * e / 2.0,
                         d * d * d / 6.0};
    const long long i = static_cast<long long>(std::clamp(base, -1.0, static_cast<double>(count)));
    double sum = 0.0;
    for (int k = 0; k < 4; ++k)
        sum += w[k] * values[std::clamp<long long>(i - 1 + k, 0, count - 1)];
    return sum;
}
