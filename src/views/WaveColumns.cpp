/*
 * Maps a range of samples onto the pixel columns of a pane. The constructor turns the zooms and
 * offsets into a first sample, a samples-per-column ratio and a value-to-row scale, which the
 * other geometry methods read without changing. ColumnSamples is the common step: Compute, SpanOf
 * and WindowOverlay go through it, so they agree on which samples a column holds.
 */
#include "views/WaveColumns.h"

#include <algorithm>

#include "views/WavePeakCache.h"

CWaveColumns::CWaveColumns(int n, double xZoom, double xOffset, double yZoom, double yOffset, int w, int h,
                           bool halfHeight)
    : sampleCount(n), width(w), height(h)
{
    first = n * xOffset;
    // With n = 1000, xZoom = 2 and xOffset = 0.25, first is 250 and last is 750; over 100 columns
    // that is 5 samples each.
    last = std::min(n / xZoom + first, static_cast<double>(n - 1));
    firstIndex = static_cast<int>(first);
    fraction = first - firstIndex;
    top = 32768.0 - yOffset * 65536.0;
    bottom = top - 65536.0 / yZoom;
    samplesPerColumn = w > 0 ? (last - first) / w : 0.0;
    rowLimit = halfHeight ? h / 2 : h;
    // bottom is the smaller value, so the scale is negative and larger values get smaller rows.
    pixelsPerValue = rowLimit / (bottom - top);
}

void CWaveColumns::ColumnSamples(int c, int* s, int* e) const
{
    // A column ends where the next begins, so no sample falls between them; below one sample per
    // column s and e may be equal, which ColumnExtremes reads as the single sample s.
    const int from = static_cast<int>(c * samplesPerColumn + fraction);
    const int to = static_cast<int>(fraction + samplesPerColumn * (c + 1));
    // Nothing outside the sound is read.
    const int limit = std::max(sampleCount - 1, 0);
    *s = std::clamp(firstIndex + from, 0, limit);
    *e = std::clamp(firstIndex + to, 0, std::max(sampleCount, 0));
}

std::vector<platform::Point> CWaveColumns::WindowOverlay(int c0, int c1, int start, const float* values, int count,
                                                         int zeroRow) const
{
    std::vector<platform::Point> points;
    if (!values || count < 1)
        return points;
    const float centre = values[(count - 1) / 2];
    if (!(centre > 0.0f))
        return points;
    for (int c = c0; c < c1; ++c) {
        int s, e;
        ColumnSamples(c, &s, &e);
        const long long m = (static_cast<long long>(s) + e) / 2;
        if (m < start || m >= static_cast<long long>(start) + count)
            continue;
        const double v = values[m - start] / centre;
        points.push_back({c - c0, zeroRow - static_cast<int>(v * 0.5 * rowLimit)});
    }
    return points;
}

void CWaveColumns::SpanOf(int c0, int c1, int* from, int* to) const
{
    int s, e;
    ColumnSamples(c0, from, &e);
    // The max keeps an empty range on column c0, and *to is then raised so that a column with s ==
    // e still has its sample in the span.
    ColumnSamples(std::max(c0, c1 - 1), &s, to);
    *to = std::max(*to, s + 1);
}

std::vector<CWaveColumns::Column> CWaveColumns::Compute(int c0, int c1, const CWavePeakCache* cache,
                                                        const short* samples, int base) const
{
    static const CWavePeakCache kNoCache;
    const CWavePeakCache& peaks = cache ? *cache : kNoCache;
    std::vector<Column> columns(static_cast<std::size_t>(std::max(0, c1 - c0)));
    for (int c = c0; c < c1; ++c) {
        int s, e;
        ColumnSamples(c, &s, &e);
        Column& col = columns[static_cast<std::size_t>(c - c0)];
        const CWavePeakCache::Extremes x = peaks.ColumnExtremes(s, e, samples, base);
        col.max = x.max;
        col.min = x.min;
        col.yMax = Row(x.max);
        col.yMin = Row(x.min);
        // yMin is the lower row on screen, hence the larger number; a column wholly off the pane
        // keeps its unclipped rows and stays undrawn.
        if (col.yMin >= 0 && col.yMax <= rowLimit) {
            col.yMax = std::max(col.yMax, 0);
            col.yMin = std::min(col.yMin, rowLimit);
            col.drawn = true;
        }
    }
    return columns;
}

double CWaveColumns::DarkenFactor(double samplesPerColumn)
{
    if (samplesPerColumn <= 1.0)
        return 1.0;
    return std::max(0.8, 1.0 - (samplesPerColumn - 1.0) * 0.005);
}

platform::Colour CWaveColumns::Darken(platform::Colour c, double factor)
{
    return platform::Colour::rgb(static_cast<int>(c.red() * factor), static_cast<int>(c.green() * factor),
                                 static_cast<int>(c.blue() * factor));
}

platform::Colour CWaveColumns::GradientColour(int i, int h)
{
    const double t = static_cast<double>(i) / h;
    return platform::Colour::rgb(static_cast<int>(184 * t), static_cast<int>(184 * t + 36), static_cast<int>(168 * t));
}
