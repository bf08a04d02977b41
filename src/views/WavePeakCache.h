// The two-level peak cache of a one-channel waveform window: the extremes of buckets of 10
// samples centred on their index (level 1) and of runs of 10 such buckets (level 2), so that a
// pane column of many samples reads a few buckets instead of its samples. The window owns one,
// builds it once per sound and sample count and invalidates it when samples change in place.
#pragma once

#include <cstddef>
#include <vector>

class CWavePeakCache {
public:
    // A column's extremes.
    struct Extremes {
        float max = 0.0f;
        float min = 0.0f;
    };

    // Rebuilds both levels over n samples for `sound` (any identity). A sound of fewer than two
    // samples gets no buckets: its columns are read from the samples.
    void Build(const short* samples, int n, const void* sound);
    // The cache is for that sound and count, and no sample changed since.
    bool IsValidFor(const void* sound, int n) const
    {
        return sound == cachedSound && n == cachedCount && peakCount1 != 0;
    }
    void Invalidate() { peakCount1 = peakCount2 = 0; }
    // Bytes of the four arrays.
    std::size_t MemoryBytes() const;

    // The extremes of samples [s, e) (absolute indices; e <= s: the single sample s). Columns of 201
    // or more samples read level 2, of 21 to 200 level 1, narrower ones the samples; `samples` points
    // at sample `base` and covers what a narrow column reads.
    Extremes ColumnExtremes(int s, int e, const short* samples, int base) const;

    std::vector<float> peakMax1, peakMin1;
    int peakCount1 = 0;
    std::vector<float> peakMax2, peakMin2;
    int peakCount2 = 0;
    const void* cachedSound = nullptr;
    int cachedCount = 0;
};
