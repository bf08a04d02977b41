#include "views/WavePeakCache.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bucket i of a level over `count` entries of the level below: from max(0, (int)((i - 0.5) x 10))
// (at most count - 2) up to min(count, (int)((i + 0.5) x 10)), exclusive.
void BucketRange(int i, int count, int* from, int* to)
{
    *from = std::min(std::max(0, static_cast<int>((i - 0.5) * 10.0)), count - 2);
    *to = std::min(count, static_cast<int>((i + 0.5) * 10.0));
}

// The extremes of bucket i over `count` entries whose maxima and minima are maxIn and minIn, entry k
// at [k - base]. A one-bucket level (count < 20) starts at entry 0 as the samples level does.
void Bucket(const short* maxIn, const short* minIn, int base, int count, int i, short* hi, short* lo)
{
    int s, e;
    BucketRange(i, count, &s, &e);
    s = std::max(s, 0);
    short h = maxIn[s - base], l = minIn[s - base];
    for (int k = s + 1; k < e; ++k) {
        h = std::max(h, maxIn[k - base]);
        l = std::min(l, minIn[k - base]);
    }
    *hi = h;
    *lo = l;
}

#if defined(__SSE2__)
// Lane b of the result: op over the eight lanes of v[b].
template <class Op> __m128i Fold(const __m128i (&v)[8], Op op)
{
    __m128i x[4], y[2];
    for (int k = 0; k < 4; ++k)
        x[k] = op(_mm_unpacklo_epi16(v[2 * k], v[2 * k + 1]), _mm_unpackhi_epi16(v[2 * k], v[2 * k + 1]));
    for (int k = 0; k < 2; ++k)
        y[k] = op(_mm_unpacklo_epi32(x[2 * k], x[2 * k + 1]), _mm_unpackhi_epi32(x[2 * k], x[2 * k + 1]));
    return op(_mm_unpacklo_epi64(y[0], y[1]), _mm_unpackhi_epi64(y[0], y[1]));
}

// Eight buckets of ten entries each, bucket b over maxIn[10 b .. 10 b + 9] and minIn likewise.
void EightBuckets(const short* maxIn, const short* minIn, short* outMax, short* outMin)
{
    __m128i hi[8], lo[8];
    for (int b = 0; b < 8; ++b) {
        // Entries 0 .. 7 and 2 .. 9 of the bucket: an overlap changes no extreme.
        const auto* mx = reinterpret_cast<const __m128i*>(maxIn + 10 * b);
        const auto* mn = reinterpret_cast<const __m128i*>(minIn + 10 * b);
        hi[b] = _mm_max_epi16(_mm_loadu_si128(mx), _mm_loadu_si128(reinterpret_cast<const __m128i*>(maxIn + 10 * b + 2)));
        lo[b] = _mm_min_epi16(_mm_loadu_si128(mn), _mm_loadu_si128(reinterpret_cast<const __m128i*>(minIn + 10 * b + 2)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outMax), Fold(hi, [](__m128i a, __m128i b) { return _mm_max_epi16(a, b); }));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outMin), Fold(lo, [](__m128i a, __m128i b) { return _mm_min_epi16(a, b); }));
}
#endif

// Buckets [i0, i1) of a level over `count` entries (entry k at [k - base]) into outMax[i - i0] and
// outMin[i - i0].
void Buckets(const short* maxIn, const short* minIn, int base, int count, int i0, int i1, short* outMax, short* outMin)
{
    // An interior bucket covers entries 10 i - 5 .. 10 i + 4 exactly.
    const auto interior = [count](int i) { return i >= 1 && 10LL * i + 5 <= count; };
    for (int i = i0; i < i1;) {
#if defined(__SSE2__)
        if (i + 8 <= i1 && interior(i) && interior(i + 7)) {
            const int first = 10 * i - 5 - base;
            EightBuckets(maxIn + first, minIn + first, outMax + (i - i0), outMin + (i - i0));
            i += 8;
            continue;
        }
#endif
        Bucket(maxIn, minIn, base, count, i, &outMax[i - i0], &outMin[i - i0]);
        ++i;
    }
}

} // namespace

void CWavePeakCache::BuildLevel2(const short* samples, int n, const void* sound)
{
    peakCount1 = peakCount2 = 0;
    cachedSound = sound;
    cachedCount = n;
    if (!samples || n < 2) {
        peakMax2.clear();
        peakMin2.clear();
        return;
    }
    const int count1 = n / 10 + 1;
    // Left unset: a block is touched first by the drawing that fills it.
    if (level1Capacity_ < count1) {
        peakMax1.reset(new short[static_cast<std::size_t>(count1)]);
        peakMin1.reset(new short[static_cast<std::size_t>(count1)]);
        level1Capacity_ = count1;
    }
    filled_.assign(static_cast<std::size_t>((count1 + kBlock - 1) / kBlock), 0);
    const int count2 = count1 / 10 + 1;
    peakMax2.resize(static_cast<std::size_t>(count2));
    peakMin2.resize(static_cast<std::size_t>(count2));
    // Level 2 in runs of its buckets, from the level-1 buckets of each run computed on the way.
    constexpr int kRun = 512;
    std::vector<short> max1(10 * kRun + 10), min1(10 * kRun + 10), max2(kRun), min2(kRun);
    for (int j0 = 0; j0 < count2; j0 += kRun) {
        const int j1 = std::min(count2, j0 + kRun);
        int a, b, unused;
        BucketRange(j0, count1, &a, &unused);
        a = std::max(a, 0);
        BucketRange(j1 - 1, count1, &unused, &b);
        Buckets(samples, samples, 0, n, a, b, max1.data(), min1.data());
        Buckets(max1.data(), min1.data(), a, count1, j0, j1, max2.data(), min2.data());
        std::copy(max2.begin(), max2.begin() + (j1 - j0), peakMax2.begin() + j0);
        std::copy(min2.begin(), min2.begin() + (j1 - j0), peakMin2.begin() + j0);
    }
    peakCount1 = count1;
    peakCount2 = count2;
}

void CWavePeakCache::Build(const short* samples, int n, const void* sound)
{
    BuildLevel2(samples, n, sound);
    if (peakCount1 > 0)
        FillLevel1(0, n, samples, 0, n);
}

void CWavePeakCache::BlocksOf(int s, int e, int* first, int* last) const
{
    // A margin of a bucket on each side of the buckets (int)(s x 0.1) .. (int)(e x 0.1).
    const int b0 = std::clamp(s / 10 - 1, 0, peakCount1 - 1);
    const int b1 = std::clamp(e / 10 + 1, 0, peakCount1 - 1);
    *first = b0 / kBlock;
    *last = b1 / kBlock;
}

bool CWavePeakCache::Level1Needs(int s, int e, int* from, int* to) const
{
    if (peakCount1 <= 0)
        return false;
    int k0, k1;
    BlocksOf(s, e, &k0, &k1);
    while (k0 <= k1 && filled_[static_cast<std::size_t>(k0)])
        ++k0;
    while (k1 >= k0 && filled_[static_cast<std::size_t>(k1)])
        --k1;
    if (k0 > k1)
        return false;
    int unused;
    BucketRange(k0 * kBlock, cachedCount, from, &unused);
    BucketRange(std::min((k1 + 1) * kBlock, peakCount1) - 1, cachedCount, &unused, to);
    return true;
}

void CWavePeakCache::FillLevel1(int s, int e, const short* samples, int from, int to)
{
    if (peakCount1 <= 0 || !samples)
        return;
    int k0, k1;
    BlocksOf(s, e, &k0, &k1);
    for (int k = k0; k <= k1; ++k) {
        if (filled_[static_cast<std::size_t>(k)])
            continue;
        const int i0 = k * kBlock, i1 = std::min(i0 + kBlock, peakCount1);
        int a, b, unused;
        BucketRange(i0, cachedCount, &a, &unused);
        BucketRange(i1 - 1, cachedCount, &unused, &b);
        if (a < from || b > to)
            continue; // not within the samples given
        Buckets(samples, samples, from, cachedCount, i0, i1, peakMax1.get() + i0, peakMin1.get() + i0);
        filled_[static_cast<std::size_t>(k)] = 1;
    }
}

bool CWavePeakCache::Level1Filled(int first, int last) const
{
    for (int k = first / kBlock; k <= last / kBlock; ++k)
        if (!filled_[static_cast<std::size_t>(k)])
            return false;
    return true;
}

std::size_t CWavePeakCache::MemoryBytes() const
{
    return 2 * static_cast<std::size_t>(level1Capacity_) * sizeof(short) +
           (peakMax2.capacity() + peakMin2.capacity()) * sizeof(float);
}

CWavePeakCache::Extremes CWavePeakCache::ColumnExtremes(int s, int e, const short* samples, int base) const
{
    auto fromLevel = [](const auto* maxima, const auto* minima, int count, int from, int to) {
        from = std::min(from, count - 1);
        to = std::min(to, count - 1);
        Extremes x{static_cast<float>(maxima[from]), static_cast<float>(minima[from])};
        for (int k = from + 1; k <= to; ++k) {
            x.max = std::max(x.max, static_cast<float>(maxima[k]));
            x.min = std::min(x.min, static_cast<float>(minima[k]));
        }
        return x;
    };
    const auto level2 = [&] {
        return fromLevel(peakMax2.data(), peakMin2.data(), peakCount2, static_cast<int>(s * 0.01),
                         static_cast<int>(e * 0.01) - 1);
    };
    const int width = e - s;
    if (width >= 201 && peakCount2 > 0)
        return level2();
    if (width >= 21 && peakCount1 > 0) {
        const int from = std::min(static_cast<int>(s * 0.1), peakCount1 - 1);
        const int to = std::max(from, std::min(static_cast<int>(e * 0.1) - 1, peakCount1 - 1));
        if (!Level1Filled(from, to))
            return level2();
        return fromLevel(peakMax1.get(), peakMin1.get(), peakCount1, from, to);
    }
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
