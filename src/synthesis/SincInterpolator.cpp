#include "synthesis/SincInterpolator.h"

#include <algorithm>
#include <cmath>

#include "core/Phase.h"

CSincInterpolator::CSincInterpolator(float ratio) : ratio_(ratio)
{
    BuildTable(6, 100, 30);
}

CSincInterpolator::~CSincInterpolator() = default;

int CSincInterpolator::BuildTable(int windowType, int zeroCrossings, int pointsPerCrossing)
{
    return kernel_.Build(windowType, zeroCrossings, pointsPerCrossing);
}

int CSincInterpolator::AddSample(float* ring, int length, float position, float value)
{
    if (!ring || length <= 0 || !kernel_.IsBuilt())
        return 3;
    if (position < 0.0f)
        return 7;
    double x = position;
    if (x >= length)
        x = std::fmod(x, static_cast<double>(length));
    // Up in rate the kernel spans crossings input samples each side (offsets in input samples); down
    // in rate it spans crossings output samples, scaled by the ratio to keep the level.
    const double stretch = std::max(1.0, static_cast<double>(ratio_));
    const double gain = std::min(1.0, static_cast<double>(ratio_));
    const int crossings = kernel_.GetZeroCrossings();
    const long long centre = std::llround(x);
    const long long half = std::llround(crossings * stretch);
    // Going down in rate the offsets step by whole samples: sin(pi (j - x)) = -(-1)^j sin(pi x).
    const bool wholeSteps = stretch == 1.0;
    const double sineOfPosition = std::sin(kPi * x);
    for (long long j = centre - half; j <= centre + half; ++j) {
        const double offset = (j - x) / stretch;
        if (offset < -crossings || offset > crossings)
            continue;
        double sinc;
        if (offset == 0.0)
            sinc = 1.0;
        else if (wholeSteps)
            sinc = ((j & 1) ? sineOfPosition : -sineOfPosition) / (kPi * offset);
        else
            sinc = CSincKernel::Sinc(offset);
        ring[WrapRingIndex(j, length)] += static_cast<float>(value * gain * sinc * kernel_.WindowAt(offset));
    }
    return 0;
}
