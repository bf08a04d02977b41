/*
 * Finds the bins of the spectral peak around a partial's frequency, averages their phase steps
 * weighted by power, and sums such slopes by frequency band.
 */
#include "analysis/PhaseSlopes.h"

#include <algorithm>
#include <cmath>

void SlopeBand::Add(double slope)
{
    sum += slope;
    ++count;
    if (slope > CPhaseSlopes::kLargeSlope)
        largeSum += slope;
}

int CPhaseSlopes::BandOf(double frequency)
{
    // Edges are inclusive, so 1500 Hz falls in band 0; anything above 19500 Hz falls through to
    // band 13.
    for (int band = 0; band < kBandCount - 1; ++band)
        if (BandHigh(band) >= frequency)
            return band;
    return kBandCount - 1;
}

double CPhaseSlopes::BandLow(int band)
{
    return band * kBandWidth;
}

double CPhaseSlopes::BandHigh(int band)
{
    return band >= kBandCount - 1 ? 22050.0 : (band + 1) * kBandWidth;
}

double CPhaseSlopes::Slope(const float* power, const float* phase, int n, double frequency, double halfRate,
                           bool currentFrame)
{
    if (!power || !phase || n < 2 || !(halfRate > 0.0))
        return 0.0;
    const double position = (n - 1) * frequency / halfRate + 0.5;
    // Clamped while still a double, since casting an out-of-range value to int is undefined.
    const int b = std::clamp(static_cast<int>(std::min(std::max(position, 0.0), double(n - 1))), 0, n - 1);
    auto valley = [&](int i) { return power[i] < power[i + 1] && power[i] < power[i - 1]; };
    int lo = 0;
    // The search starts at b itself, so a partial sitting on a valley gets lo = hi = b.
    for (int i = std::min(b, n - 2); i > 0; --i)
        if (valley(i)) {
            lo = i;
            break;
        }
    int hi = n - 1;
    for (int i = std::max(b, 1); i < n - 1; ++i)
        if (valley(i)) {
            hi = i;
            break;
        }
    if (currentFrame) {
        // Narrowing stops at b: lo 20 with b 21 gives 21, not 22.
        lo = std::min(lo + 2, b);
        hi = std::min(std::max(hi - 2, b), n - 1);
    }
    // The loop reads phase[i - 1], so bin 0 cannot take part.
    lo = std::max(lo, 1);
    double numerator = 0.0, denominator = 0.0;
    for (int i = lo; i <= hi; ++i) {
        // Unwraps by one turn: 3.0 followed by -3.0 becomes a step of about +0.28, not -6.
        double next = phase[i];
        if (next > phase[i - 1] + M_PI)
            next -= 2.0 * M_PI;
        else if (next < phase[i - 1] - M_PI)
            next += 2.0 * M_PI;
        numerator -= power[i] * (next - phase[i - 1]);
        denominator += power[i];
    }
    const double slope = denominator > 0.0 ? 0.5 * numerator / denominator : 0.5 * numerator;
    if (!currentFrame && hi - lo < 3)
        return 0.0;
    return slope;
}
