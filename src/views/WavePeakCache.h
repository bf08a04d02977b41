// The two-level peak cache of a one-channel waveform window: the extremes of buckets of 10
// samples centred on their index (level 1) and of runs of 10 such buckets (level 2), so that a
// pane column of many samples reads a few buckets instead of its samples. The window owns one,
// builds it once per sound and sample count and invalidates it when samples change in place.
// Level 1 may be filled block by block as drawings reach it: a sound drawn at full width reads
// level 2 only, and the level-1 memory of the parts never zoomed into is never touched.
#pragma once

#include <cstddef>
#include <memory>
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
    // As Build, but level 1 is left to FillLevel1: only level 2 is computed now.
    void BuildLevel2(const short* samples, int n, const void* sound);
    // For columns that read samples [s, e): the samples [*from, *to) that FillLevel1 needs to fill
    // the level-1 buckets they may read; false when those are filled.
    bool Level1Needs(int s, int e, int* from, int* to) const;
    // Fills the level-1 buckets that columns over samples [s, e) may read from `samples`, which
    // holds samples [from, to) (Level1Needs(s, e) tells which are needed).
    void FillLevel1(int s, int e, const short* samples, int from, int to);
    // The cache is for that sound and count, and no sample changed since.
    bool IsValidFor(const void* sound, int n) const
    {
        return sound == cachedSound && n == cachedCount && peakCount1 != 0;
    }
    void Invalidate() { peakCount1 = peakCount2 = 0; }
    // Bytes of the four arrays (level 1 as far as it is filled).
    std::size_t MemoryBytes() const;

    // The extremes of samples [s, e) (absolute indices; e <= s: the single sample s). Columns of 201
    // or more samples read level 2, of 21 to 200 level 1, narrower ones the samples; `samples` points
    // at sample `base` and covers what a narrow column reads. A column whose level-1 buckets are not
    // filled reads level 2.
    Extremes ColumnExtremes(int s, int e, const short* samples, int base) const;

    // Level 1 (sample values are exact in 16 bits), allocated for peakCount1 buckets.
    std::unique_ptr<short[]> peakMax1, peakMin1;
    int peakCount1 = 0;
    std::vector<float> peakMax2, peakMin2;
    int peakCount2 = 0;
    const void* cachedSound = nullptr;
    int cachedCount = 0;

private:
    // Level-1 buckets per block that FillLevel1 fills at once.
    static constexpr int kBlock = 4096;
    bool Level1Filled(int first, int last) const;
    // The level-1 blocks holding buckets [first, last].
    void BlocksOf(int s, int e, int* first, int* last) const;

    int level1Capacity_ = 0;
    std::vector<unsigned char> filled_; // per block of level 1
};
