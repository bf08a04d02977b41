#include "views/WavePeakCache.h"

#include <algorithm>

namespace {

// Bucket i of a level over `count` entries of the level below: from max(0, (int)((i - 0.5) x 10))
// (at most count - 2) up to min(count, (int)((i + 0.5) x 10)), exclusive.
void BucketRange(int i, int count, int* from, int* to)
{
    *from = std::min(std::max(0, static_cast<int>((i - 0.5) * 10.0)), count - 2);
    *to = std::min(count, static_cast<int>((i + 0.5) * 10.0));
}

} // namespace

void CWavePeakCache::Build(const short* samples, int n, const void* sound)
{
    peakMax1.clear();
    peakMin1.clear();
    peakMax2.clear();
    peakMin2.clear();
    peakCount1 = peakCount2 = 0;
    cachedSound = sound;
    cachedCount = n;
    if (!samples || n < 2)
        return;
    const int count1 = n / 10 + 1;
    peakMax1.resize(static_cast<std::size_t>(count1));
    peakMin1.resize(static_cast<std::size_t>(count1));
    // Level 1: the interior buckets cover samples 10 i - 5 .. 10 i + 4; the ends are cut by the sound.
    for (int i = 0; i < count1; ++i) {
        int s, e;
        BucketRange(i, n, &s, &e);
        const short* p = samples + s;
        short hi = *p, lo = *p;
        for (const short* q = p + 1; q < samples + e; ++q) {
            hi = *q > hi ? *q : hi;
            lo = *q < lo ? *q : lo;
        }
        peakMax1[static_cast<std::size_t>(i)] = hi;
        peakMin1[static_cast<std::size_t>(i)] = lo;
    }
    const int count2 = count1 / 10 + 1;
    peakMax2.resize(static_cast<std::size_t>(count2));
    peakMin2.resize(static_cast<std::size_t>(count2));
    const float* maxima = peakMax1.data();
    const float* minima = peakMin1.data();
    for (int j = 0; j < count2; ++j) {
        int s, e;
        BucketRange(j, count1, &s, &e);
        // A one-bucket level (n < 20) starts at bucket 0 as the samples level does.
        s = std::max(s, 0);
        float hi = maxima[s], lo = minima[s];
        for (int k = s + 1; k < e; ++k) {
            hi = maxima[k] > hi ? maxima[k] : hi;
            lo = minima[k] < lo ? minima[k] : lo;
        }
        peakMax2[static_cast<std::size_t>(j)] = hi;
        peakMin2[static_cast<std::size_t>(j)] = lo;
    }
    peakCount1 = count1;
    peakCount2 = count2;
}

std::size_t CWavePeakCache::MemoryBytes() const
{
    return (peakMax1.capacity() + peakMin1.capacity() + peakMax2.capacity() + peakMin2.capacity()) * sizeof(float);
}

CWavePeakCache::Extremes CWavePeakCache::ColumnExtremes(int s, int e, const short* samples, int base) const
{
    auto fromLevel = [](const std::vector<float>& maxima, const std::vector<float>& minima, int count, int from,
                        int to) {
        from = std::min(from, count - 1);
        to = std::min(to, count - 1);
        Extremes x{maxima[static_cast<std::size_t>(from)], minima[static_cast<std::size_t>(from)]};
        for (int k = from + 1; k <= to; ++k) {
            x.max = std::max(x.max, maxima[static_cast<std::size_t>(k)]);
            x.min = std::min(x.min, minima[static_cast<std::size_t>(k)]);
        }
        return x;
    };
    const int width = e - s;
    if (width >= 201 && peakCount2 > 0)
        return fromLevel(peakMax2, peakMin2, peakCount2, static_cast<int>(s * 0.01), static_cast<int>(e * 0.01) - 1);
    if (width >= 21 && peakCount1 > 0)
        return fromLevel(peakMax1, peakMin1, peakCount1, static_cast<int>(s * 0.1), static_cast<int>(e * 0.1) - 1);
    if (width <= 0) {
        const float v = samples[s - base];
        return {v, v};
    }
    Extremes x{-32768.0f, 32768.0f};
    for (int k = s; k < e; ++k) {
        const float v = samples[k - base];
        x.max = std::max(x.max, v);
        x.min = std::min(x.min, v);
    }
    return x;
}
