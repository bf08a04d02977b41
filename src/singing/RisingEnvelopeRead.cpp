/*
 * Evaluates an envelope at many x in one pass, keeping a segment index between reads so that a
 * rising x only moves it forward. Envelopes the walk cannot handle go whole to GetValues. Linear
 * segments are computed one read at a time, cubic ones in runs that share a segment.
 */
#include "singing/RisingEnvelopeRead.h"

#include <algorithm>

namespace singing {

void ReadRising(const CEnvelope& envelope, const double* x, float* out, int count)
{
    const int n = envelope.GetPointCount();
    const CEnvelope::Point* p = envelope.GetPoints();
    const signed char kind = envelope.GetInterpolationKind();
    // The walk stops at the first point above the read, so it needs points sorted by x; equal x
    // are accepted.
    const bool walk = envelope.IsPointList() && !envelope.IsUniformlySpaced() && n >= 2 &&
                      (kind == CEnvelope::kLinear || kind == CEnvelope::kCubic) &&
                      std::is_sorted(p, p + n, [](const CEnvelope::Point& a, const CEnvelope::Point& b) {
                          return a.x < b.x;
                      });
    if (!walk) {
        envelope.GetValues(x, out, count);
        return;
    }
    const bool cubic = kind == CEnvelope::kCubic;
    const bool floorGuard = envelope.GetFloorGuard() != 0;
    const float floor = envelope.GetRangeMin();
    int j = 1;
    double previous = 0.0;
    int i = 0;
    while (i < count) {
        const double xi = x[i];
        // The negated comparisons send a NaN to GetValue as well.
        if (!(xi > 0.0) || !(xi < 1.0)) {
            out[i++] = envelope.GetValue(xi);
            continue;
        }
        // The first point above xi, as the envelope's search finds it in a sorted list.
        if (xi < previous)
            j = 1;
        previous = xi;
        while (j < n && !(xi < p[j].x))
            ++j;
        // At or past the last point there is no segment, and the last value holds.
        if (j >= n) {
            out[i++] = p[n - 1].y;
            continue;
        }
        const int a = j - 1;
        const float yi = p[a].y, yn = p[j].y;
        // With the guard on, a segment touching the floor is not interpolated: a read on the left
        // point, or one whose right end is on the floor, takes the left value, others the right.
        if (floorGuard && (yn <= floor || yi <= floor)) {
            out[i++] = xi == p[a].x ? yi : yn <= floor ? yi : yn;
            continue;
        }
        if (!cubic) {
            out[i] = xi == p[a].x ? yi : static_cast<float>((xi - p[a].x) * (yn - yi) / (p[j].x - p[a].x) + yi);
            ++i;
            continue;
        }
        // The run of rising x from here that stays in this segment: one cubic, read for all of them.
        int e = i + 1;
        while (e < count && x[e] >= x[e - 1] && x[e] < p[j].x)
            ++e;
        const double left = p[a].x, width = p[j].x - p[a].x;
        const double y0 = p[std::max(a - 1, 0)].y, y1 = yi, y2 = yn, y3 = p[std::min(a + 2, n - 1)].y;
        for (int k = i; k < e; ++k) {
            // The four-point cubic through the neighbours (ends repeated), as the envelope evaluates it.
            const double t = (x[k] - left) / width;
            // Halfway, at t = 0.5, the weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum
            // to 1.
            const double w0 = -t * (t - 1.0) * (t - 2.0) / 6.0;
            const double w1 = (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0;
            const double w2 = -(t + 1.0) * t * (t - 2.0) / 2.0;
            const double w3 = (t + 1.0) * t * (t - 1.0) / 6.0;
            out[k] = static_cast<float>(w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3);
        }
        for (int k = i; k < e; ++k)
            if (x[k] == left)
                out[k] = yi;
        previous = x[e - 1];
        i = e;
    }
}

} // namespace singing
