// What pane 0 of a waveform window shows, column by column: the visible samples for the pane's
// zoom and offsets, each column's samples and extremes (from the peak cache or the samples) and
// the rows they cover. The windows paint these columns; tests and benchmarks use them without a
// window.
#pragma once

#include <vector>

#include "platform/Geometry.h"

class CWavePeakCache;

class CWaveColumns {
public:
    // One column: its extremes and rows (y_max above y_min); `drawn` when the rows meet the pane.
    struct Column {
        float max = 0.0f, min = 0.0f;
        int yMax = 0, yMin = 0;
        bool drawn = false;
    };

    // The geometry of n samples on a pane of width x height pixels with the pane's zooms and
    // offsets; `halfHeight` scales values to half the pane (the two-channel window).
    CWaveColumns(int n, double xZoom, double xOffset, double yZoom, double yOffset, int width, int height,
                 bool halfHeight = false);

    // Samples [*s, *e) of column c (absolute indices within the sound).
    void ColumnSamples(int c, int* s, int* e) const;
    // The first and one past the last sample that columns c0 .. c1 - 1 read.
    void SpanOf(int c0, int c1, int* from, int* to) const;
    // Columns c0 .. c1 - 1: extremes from the cache (null: from the samples) and their rows.
    // `samples` points at sample `base` and covers SpanOf(c0, c1) when a column reads samples.
    std::vector<Column> Compute(int c0, int c1, const CWavePeakCache* cache, const short* samples, int base) const;
    // The analysis-window overlay over columns c0 .. c1 - 1: for each column whose centre sample
    // m = (s + e) / 2 lies in [start, start + count), the point (c - c0, zeroRow - values[m - start] /
    // values[(count - 1) / 2] x 0.5 x rowLimit). Empty when the centre value is not positive.
    std::vector<platform::Point> WindowOverlay(int c0, int c1, int start, const float* values, int count,
                                               int zeroRow) const;
    // The pixel row of a value (truncated toward zero).
    int Row(double value) const { return static_cast<int>((value - top) * pixelsPerValue); }
    // Whether columns of this geometry may read samples (20 or fewer per column, or no cache).
    bool ReadsSamples() const { return samplesPerColumn < 21.0; }

    // The darkening of the waveform colour: 1 at one sample per column, 0.8 from 41 on.
    static double DarkenFactor(double samplesPerColumn);
    static platform::Colour Darken(platform::Colour c, double factor);
    // Row i of h of the selection gradient.
    static platform::Colour GradientColour(int i, int h);

    int sampleCount = 0;
    double first = 0.0, last = 0.0; // visible samples
    int firstIndex = 0;
    double fraction = 0.0; // of the first visible sample
    double top = 0.0, bottom = 0.0;
    double samplesPerColumn = 0.0;
    double pixelsPerValue = 0.0;
    int width = 0, height = 0;
    int rowLimit = 0; // the height the values span (half the pane for two channels)
};
