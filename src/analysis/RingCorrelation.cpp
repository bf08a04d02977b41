/*
 * Reads samples from a circular buffer and measures how alike two stretches of it are; both
 * functions wrap their starting indices first, so callers may pass positions before or beyond the
 * ring.
 */
#include "analysis/RingCorrelation.h"

#include <algorithm>
#include <cmath>

void CopyFromRing(const float* ring, int size, int first, int count, float* out)
{
    int at = WrapRingIndex(first, size);
    while (count > 0) {
        const int n = std::min(count, size - at);
        std::copy(ring + at, ring + at + n, out);
        out += n;
        count -= n;
        // Only the first piece can start inside the ring; each later one starts at its beginning.
        at = 0;
    }
}

bool RingCorrelation(const float* ring, int size, int a, int b, int length, double* r)
{
    if (!ring || size <= 0)
        return false;
    a = WrapRingIndex(a, size);
    b = WrapRingIndex(b, size);
    double cross = 0.0;
    double energyA = 0.0;
    double energyB = 0.0;
    for (int k = 0; k < length; ++k) {
        const double x = ring[(a + k) % size];
        const double y = ring[(b + k) % size];
        cross += x * y;
        energyA += x * x;
        energyB += y * y;
    }
    const double product = energyA * energyB;
    if (!(product > 0.0))
        return false;
    *r = cross / std::sqrt(product);
    return true;
}
