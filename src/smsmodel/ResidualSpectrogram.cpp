#include "smsmodel/ResidualSpectrogram.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "core/CpuFeatures.h"
#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The frame pair around a time, advanced along the track: A the last frame at or before the time,
// B the one after it (into the next region after a region's last frame; A itself past the end).
class FramePair {
public:
    explicit FramePair(const CSmsTrack& track) : track_(track) {}

    // Positions A at the frame at or before t; false when the track has no frame.
    bool Seek(double t)
    {
        int r = 0;
        if (track_.GetRegionIndexAtTime(t, &r) != 0)
            return false;
        region_ = r;
        frame_ = 0;
        const CSmsRegion* region = track_.GetRegion(r);
        int j = 0;
        if (region && region->GetFrameIndexAtTime(t - track_.GetRegionStart(r), &j, nullptr) == 0)
            frame_ = j;
        if (!Valid(region_, frame_) && !Next(&region_, &frame_))
            return false;
        Load();
        return true;
    }
    // Moves A on to the last frame at or before t (a jump by the region's time lookup, not frame by
    // frame); true when the pair changed.
    bool Advance(double t)
    {
        int r = region_, j = frame_;
        while (r + 1 < track_.GetRegionCount() && Valid(r + 1, 0) && TimeOf(r + 1, 0) <= t) {
            ++r;
            j = 0;
        }
        const CSmsRegion* region = track_.GetRegion(r);
        int k = 0;
        if (region && region->GetFrameIndexAtTime(t - track_.GetRegionStart(r), &k, nullptr) == 0 && k > j &&
            Valid(r, k) && TimeOf(r, k) <= t)
            j = k;
        // The lookup's tolerance may leave a frame at exactly t behind.
        int nr = r, nj = j;
        while (Next(&nr, &nj) && TimeOf(nr, nj) <= t) {
            r = nr;
            j = nj;
        }
        if (r == region_ && j == frame_)
            return false;
        region_ = r;
        frame_ = j;
        Load();
        return true;
    }
    const CSmsFrame* A() const { return a_; }
    const CSmsFrame* B() const { return b_; }
    double TimeA() const { return timeA_; }

private:
    bool Valid(int r, int j) const
    {
        const CSmsRegion* region = track_.GetRegion(r);
        return region && j >= 0 && j < region->GetFrameCount();
    }
    bool Next(int* r, int* j) const
    {
        int rr = *r, jj = *j + 1;
        while (rr < track_.GetRegionCount()) {
            if (Valid(rr, jj)) {
                *r = rr;
                *j = jj;
                return true;
            }
            ++rr;
            jj = 0;
        }
        return false;
    }
    double TimeOf(int r, int j) const { return track_.GetRegionStart(r) + track_.GetRegion(r)->TimeAt(j); }
    void Load()
    {
        a_ = track_.GetRegion(region_)->GetFrameContent(frame_, &scratchA_);
        timeA_ = TimeOf(region_, frame_);
        int r = region_, j = frame_;
        b_ = Next(&r, &j) ? track_.GetRegion(r)->GetFrameContent(j, &scratchB_) : a_;
        if (!b_)
            b_ = a_;
    }

    const CSmsTrack& track_;
    int region_ = 0, frame_ = 0;
    const CSmsFrame* a_ = nullptr;
    const CSmsFrame* b_ = nullptr;
    double timeA_ = 0.0;
    CSmsFrame scratchA_, scratchB_;
};

// A frame's residual spectrum in dB: its residual magnitudes, else the samples of its residual
// envelope (relative to its residual level, which withLevel adds).
class ResidualBins {
public:
    bool Load(const CSmsFrame* frame, bool withLevel)
    {
        data_ = nullptr;
        count_ = 0;
        fromEnvelope_ = false;
        if (!frame)
            return false;
        if (const float* m = frame->GetResidualMagnitudes(); m && frame->GetResidualSize() > 0) {
            data_ = m;
            count_ = frame->GetResidualSize();
            return true;
        }
        const CEnvelope* envelope = frame->GetResidualEnvelope();
        const int n = envelope ? envelope->GetSampleCount() : 0;
        if (n <= 0)
            return false;
        const float level = withLevel && (frame->GetFlags() & CSmsFrame::ResidualLevel) ? frame->GetResidualLevel() : 0.0f;
        own_.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            own_[static_cast<std::size_t>(i)] = envelope->GetValueAt(i) + level;
        data_ = own_.data();
        count_ = n;
        fromEnvelope_ = true;
        return true;
    }
    const float* Data() const { return data_; }
    int Count() const { return count_; }
    void Prefetch() const
    {
        for (int k = 0; k < count_; k += 16)
            __builtin_prefetch(data_ + k);
    }
    bool FromEnvelope() const { return fromEnvelope_; }

private:
    std::vector<float> own_;
    const float* data_ = nullptr;
    int count_ = 0;
    bool fromEnvelope_ = false;
};

// The spectrum at every row, interpolated between the row's two bins; the bins limited to a spectrum's
// count are found once for each count.
class RowSpectrum {
public:
    explicit RowSpectrum(const std::vector<ResidualSpectrogram::RowBin>& rows) : rows_(rows)
    {
        fraction_.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            fraction_[i] = rows[i].fraction;
    }

    void Read(const ResidualBins& bins, std::vector<float>* out)
    {
        const int height = static_cast<int>(rows_.size());
        out->resize(rows_.size());
        const float* m = bins.Data();
        const int n = bins.Count();
        if (!m || n <= 0) {
            std::fill(out->begin(), out->end(), -FLT_MAX);
            return;
        }
        if (n != count_) {
            count_ = n;
            lower_.resize(rows_.size());
            upper_.resize(rows_.size());
            for (int i = 0; i < height; ++i) {
                lower_[i] = std::min(rows_[i].bin, n - 1);
                upper_[i] = std::min(lower_[i] + 1, n - 1);
            }
        }
        int i = HasWideVectors() ? ReadWide(m, height, out->data()) : 0;
        for (float* o = out->data(); i < height; ++i) {
            const float a = m[lower_[i]];
            o[i] = a + (m[upper_[i]] - a) * fraction_[i];
        }
    }

private:
    // Eight rows at a time; returns how many rows were read.
    LUMEROS_WIDE_VECTORS int ReadWide(const float* m, int height, float* o) const
    {
        int i = 0;
#if defined(__x86_64__)
        for (; i + 8 <= height; i += 8) {
            const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower_.data() + i));
            const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper_.data() + i));
            const __m256 a = _mm256_i32gather_ps(m, lower, 4);
            const __m256 b = _mm256_i32gather_ps(m, upper, 4);
            const __m256 f = _mm256_loadu_ps(fraction_.data() + i);
            _mm256_storeu_ps(o + i, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f)));
        }
#endif
        return i;
    }

    const std::vector<ResidualSpectrogram::RowBin>& rows_;
    std::vector<float> fraction_;
    int count_ = 0;
    std::vector<int> lower_, upper_;
};

// RampLevel of single-precision magnitudes through a table of buckets of m. The level rises with m: each
// step of the ramp is found once as the first float that reaches it, and a bucket holding one step reads
// its upper level from there on; a bucket holding more steps (a ramp of many levels) is computed exactly.
class RampTable {
public:
    RampTable(bool normalize, int levelCount)
        : offset_(normalize ? 50.0 : 100.0), top_(levelCount - 1), bucketOffset_(static_cast<float>(offset_))
    {
        std::array<int, kBuckets> steps{};
        step_.fill(FLT_MAX);
        for (int level = 1; level <= top_; ++level) {
            // Halved down to two neighbouring floats: Exact(lo) < level <= Exact(hi).
            float lo = static_cast<float>(-offset_ - 1.0), hi = static_cast<float>(101.0 - offset_);
            while (std::nextafter(lo, hi) != hi) {
                float mid = static_cast<float>((static_cast<double>(lo) + hi) / 2);
                if (mid == lo || mid == hi)
                    mid = std::nextafter(lo, hi);
                (Exact(mid) >= level ? hi : lo) = mid;
            }
            const int b = Bucket(hi);
            if (steps[b]++ == 0)
                step_[b] = hi;
        }
        int below = Exact(-FLT_MAX); // the level below the bucket's first step
        for (int b = 0; b < kBuckets; ++b) {
            const int above = below + steps[b];
            bucket_[b] = steps[b] > 1 ? -1 : below | (above << 16);
            below = above;
        }
    }
    int operator()(float m) const
    {
        const int b = Bucket(m);
        const int packed = bucket_[b];
        if (packed < 0)
            return Exact(m);
        return m >= step_[b] ? packed >> 16 : packed & 0xFFFF;
    }
    // The levels of a + (b - a) w + level at count rows.
    void Column(const float* a, const float* b, float w, float level, int count, int* out) const
    {
        int i = HasWideVectors() ? ColumnWide(a, b, w, level, count, out) : 0;
        for (; i < count; ++i)
            out[i] = (*this)(a[i] + (b[i] - a[i]) * w + level);
    }

private:
    static constexpr int kBuckets = 1024; // 0.1 dB each: the 201-level ramp steps at most once in one
    static constexpr float kPerDb = kBuckets / 100.0f;

    int Exact(float m) const
    {
        const double v = (m + offset_) * 0.01;
        if (!(v > 0.0))
            return static_cast<int>(std::min(std::pow(0.0, 0.8), 1.0) * top_);
        if (v >= 1.0)
            return top_;
        return static_cast<int>(std::min(std::pow(v, 0.8), 1.0) * top_);
    }
    // Rises with m; NaN reads bucket 0.
    int Bucket(float m) const
    {
        float x = (m + bucketOffset_) * kPerDb;
        x = x > 0.0f ? x : 0.0f;
        x = x < kBuckets - 1 ? x : kBuckets - 1;
        return static_cast<int>(x);
    }

    // Eight rows at a time while no bucket holds more than one step; returns how many rows were read.
    LUMEROS_WIDE_VECTORS int ColumnWide(const float* a, const float* b, float w, float level, int count, int* out) const
    {
        int i = 0;
#if defined(__x86_64__)
        const __m256 w8 = _mm256_set1_ps(w), level8 = _mm256_set1_ps(level);
        const __m256 offset = _mm256_set1_ps(bucketOffset_), perDb = _mm256_set1_ps(kPerDb);
        const __m256 zero = _mm256_setzero_ps(), last = _mm256_set1_ps(kBuckets - 1);
        const __m256i lowMask = _mm256_set1_epi32(0xFFFF);
        for (; i + 8 <= count; i += 8) {
            const __m256 va = _mm256_loadu_ps(a + i), vb = _mm256_loadu_ps(b + i);
            const __m256 m = _mm256_add_ps(_mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(vb, va), w8)), level8);
            // As Bucket: max takes 0 for NaN.
            __m256 x = _mm256_max_ps(_mm256_mul_ps(_mm256_add_ps(m, offset), perDb), zero);
            x = _mm256_min_ps(x, last);
            const __m256i index = _mm256_cvttps_epi32(x);
            const __m256i packed = _mm256_i32gather_epi32(bucket_.data(), index, 4);
            const __m256 step = _mm256_i32gather_ps(step_.data(), index, 4);
            if (_mm256_movemask_ps(_mm256_castsi256_ps(packed)) != 0) {
                for (int k = i; k < i + 8; ++k)
                    out[k] = (*this)(a[k] + (b[k] - a[k]) * w + level);
                continue;
            }
            const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(m, step, _CMP_GE_OQ));
            const __m256i levels =
                _mm256_blendv_epi8(_mm256_and_si256(packed, lowMask), _mm256_srli_epi32(packed, 16), above);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), levels);
        }
#endif
        return i;
    }

    double offset_;
    int top_;
    float bucketOffset_;
    std::array<int, kBuckets> bucket_{}; // the levels below and from the step (low | high << 16); -1: several steps
    std::array<float, kBuckets> step_{}; // the first m of the upper level (FLT_MAX where none)
};

// 10^(m / 10) with m interpolated from a toward b by w (0 far below any level, -FLT_MAX): 2^x in
// single precision as 2^floor(x) times a polynomial of the fraction (relative error below 2e-7).
__attribute__((always_inline)) inline float PowerTerm(float a, float b, float w)
{
    constexpr float kLog2TenTenths = 0.33219280948873623f; // log2(10) / 10
    float x = (a + (b - a) * w) * kLog2TenTenths;
    const float keep = x >= -126.0f ? 1.0f : 0.0f;
    x = std::clamp(x, -126.0f, 127.0f);
    // x + 128 > 0: truncation is the floor.
    const std::int32_t i = static_cast<std::int32_t>(x + 128.0f) - 128;
    const float f = x - static_cast<float>(i);
    const float p =
        1.0f + f * (0.69314718f + f * (0.24022652f + f * (0.05550411f + f * (0.00961813f + f * 0.00133336f))));
    return keep * p * std::bit_cast<float>((i + 127) << 23);
}

// The power sum eight bins at a time in vector registers (the same terms as PowerTerm).
typedef float Floats8 __attribute__((vector_size(32)));
typedef std::int32_t Ints8 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline float PairPowerOf(const float* a, const float* b, float w, int count)
{
    const Floats8 low = Floats8{} - 126.0f, high = Floats8{} + 127.0f;
    Floats8 lanes{};
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        Floats8 va, vb;
        std::memcpy(&va, a + k, sizeof va);
        std::memcpy(&vb, b + k, sizeof vb);
        Floats8 x = (va + (vb - va) * w) * 0.33219280948873623f;
        const Ints8 keep = x >= low;
        x = x < low ? low : x;
        x = x > high ? high : x;
        const Ints8 i = __builtin_convertvector(x + 128.0f, Ints8) - 128;
        const Floats8 f = x - __builtin_convertvector(i, Floats8);
        const Floats8 p =
            1.0f + f * (0.69314718f + f * (0.24022652f + f * (0.05550411f + f * (0.00961813f + f * 0.00133336f))));
        const Floats8 term = p * __builtin_bit_cast(Floats8, (i + 127) << 23);
        const Ints8 kept = __builtin_bit_cast(Ints8, term) & keep;
        lanes += __builtin_bit_cast(Floats8, kept);
    }
    float sum = 0.0f;
    for (; k < count; ++k)
        sum += PowerTerm(a[k], b[k], w);
    for (int j = 0; j < 8; ++j)
        sum += lanes[j];
    return sum;
}

LUMEROS_WIDE_VECTORS float PairPowerWide(const float* a, const float* b, float w, int count)
{
    return PairPowerOf(a, b, w, count);
}

} // namespace

std::vector<ResidualSpectrogram::RowBin> ResidualSpectrogram::RowMap(const View& view, int binCount)
{
    std::vector<RowBin> rows(static_cast<std::size_t>(std::max(view.height, 0)));
    for (int i = 0; i < view.height; ++i) {
        double f = view.bottom + static_cast<double>(i) / view.height * (view.top - view.bottom);
        if (view.logScale)
            f = 440.0 * std::exp2(f);
        const double q = std::max(f, 0.0) * (binCount - 1) / view.binTop;
        RowBin& row = rows[static_cast<std::size_t>(i)];
        if (q >= binCount - 1) {
            row.bin = std::max(binCount - 1, 0);
            row.fraction = 0.0f;
        } else {
            row.bin = static_cast<int>(q);
            row.fraction = static_cast<float>(q - row.bin);
        }
    }
    return rows;
}

int ResidualSpectrogram::RampLevel(double magnitude, bool normalize, int levelCount)
{
    double v = (magnitude + (normalize ? 50.0 : 100.0)) * 0.01;
    v = std::clamp(v, 0.0, 1.0);
    v = std::min(std::pow(v, 0.8), 1.0);
    return static_cast<int>(v * (levelCount - 1));
}

namespace {

// The levels column by column: put(c, levels) for a drawn column (levels[i] of the row i from the
// bottom), skip(c) for a column without a frame; false when the track has no frame at the view's start.
// With curve (width values of -FLT_MAX), the level curve of the drawn columns too, while their frames are
// at hand.
// The level curve at a time w of the way from the pair's A to its B (spectra with their residual level);
// -FLT_MAX where A has no residual.
class CurveColumn {
public:
    double Value(const FramePair& pair, float w)
    {
        if (!binsA_.Load(pair.A(), true))
            return -FLT_MAX;
        const float* ma = binsA_.Data();
        const int n = binsA_.Count();
        const float* mb = binsB_.Load(pair.B(), true) ? binsB_.Data() : nullptr;
        const int nb = mb ? binsB_.Count() : 0;
        if (nb < n) {
            bins_.assign(ma, ma + n);
            std::copy(mb, mb + nb, bins_.begin());
            mb = bins_.data();
        }
        return ResidualSpectrogram::PairLevel(ma, mb ? mb : ma, w, n);
    }

private:
    ResidualBins binsA_, binsB_;
    std::vector<float> bins_;
};

template <typename Put, typename Skip>
bool RenderColumns(const CSmsTrack& track, const ResidualSpectrogram::View& view, Put put, Skip skip,
                   std::vector<double>* curve = nullptr)
{
    FramePair pair(track);
    if (!pair.Seek(view.start))
        return false;
    ResidualBins binsA, binsB;
    binsA.Load(pair.A(), false);
    const int binCount = binsA.Count();
    // Residual magnitudes span 0 .. 22050 Hz; an envelope spans the track's Nyquist frequency.
    ResidualSpectrogram::View mapped = view;
    if (binsA.FromEnvelope())
        mapped.binTop = track.GetNyquistFrequency();
    const std::vector<ResidualSpectrogram::RowBin> rows = ResidualSpectrogram::RowMap(mapped, std::max(binCount, 1));
    RowSpectrum spectrum(rows);
    // The tables of the usual ramp are made once.
    static const RampTable plain(false, 201), normalized(true, 201);
    std::unique_ptr<RampTable> own;
    if (view.levelCount != 201)
        own = std::make_unique<RampTable>(view.normalize, view.levelCount);
    const RampTable& ramp = own ? *own : view.normalize ? normalized : plain;
    const double period = track.GetFramePeriod() > 0.0 ? track.GetFramePeriod() : CSmsTrack::kDefaultFramePeriod;
    std::vector<float> rowsA, rowsB;
    std::vector<int> column(static_cast<std::size_t>(view.height));
    CurveColumn curveColumn;
    bool loaded = false;
    const int h = view.height;
    for (int c = 0; c < view.width; ++c) {
        const double t = c * view.secondsPerPixel + view.start;
        const bool moved = pair.Advance(t);
        if (t < pair.TimeA()) {
            skip(c); // before the first frame
            continue;
        }
        const CSmsFrame* a = pair.A();
        if (moved || !loaded) {
            binsA.Load(a, false);
            const bool withB = binsB.Load(pair.B(), false);
            // Both spectra asked for at once (a zoomed-out view reads frames far apart).
            binsA.Prefetch();
            if (withB)
                binsB.Prefetch();
            spectrum.Read(binsA, &rowsA);
            if (withB)
                spectrum.Read(binsB, &rowsB);
            else
                rowsB = rowsA;
            loaded = true;
        }
        if (!binsA.Data()) {
            skip(c);
            continue;
        }
        const float w = static_cast<float>((t - pair.TimeA()) / period);
        float level = 0.0f;
        if (a->GetFlags() & CSmsFrame::ResidualLevel) {
            const float la = a->GetResidualLevel();
            const float lb = (pair.B()->GetFlags() & CSmsFrame::ResidualLevel) ? pair.B()->GetResidualLevel() : la;
            level = la + (lb - la) * w;
        }
        ramp.Column(rowsA.data(), rowsB.data(), w, level, h, column.data());
        put(c, column.data());
        if (curve)
            (*curve)[static_cast<std::size_t>(c)] = curveColumn.Value(pair, w);
    }
    return true;
}

} // namespace

void ResidualSpectrogram::Render(const CSmsTrack& track, const View& view, std::vector<std::int16_t>* levels)
{
    levels->assign(static_cast<std::size_t>(std::max(view.width, 0)) * std::max(view.height, 0), -1);
    if (view.width <= 0 || view.height <= 0)
        return;
    platform::Lock lock(track.GetLock());
    std::int16_t* out = levels->data();
    const std::size_t h = static_cast<std::size_t>(view.height);
    const auto put = [out, h](int c, const int* levels) {
        std::int16_t* column = out + static_cast<std::size_t>(c) * h;
        for (std::size_t i = 0; i < h; ++i)
            column[h - 1 - i] = static_cast<std::int16_t>(levels[i]);
    };
    RenderColumns(track, view, put, [](int) {});
}

void ResidualSpectrogram::RenderColours(const CSmsTrack& track, const View& view, const std::uint32_t* colours,
                                        std::uint32_t background, std::uint32_t* pixels, std::vector<double>* curve)
{
    if (curve)
        curve->assign(static_cast<std::size_t>(std::max(view.width, 0)), -FLT_MAX);
    if (view.width <= 0 || view.height <= 0)
        return;
    const std::size_t w = static_cast<std::size_t>(view.width);
    const int h = view.height;
    const auto skip = [&](int c) {
        for (int y = 0; y < h; ++y)
            pixels[static_cast<std::size_t>(y) * w + c] = background;
    };
    platform::Lock lock(track.GetLock());
    const auto put = [&](int c, const int* levels) {
        std::uint32_t* bottom = pixels + static_cast<std::size_t>(h - 1) * w + c;
        for (int i = 0; i < h; ++i)
            bottom[-static_cast<std::ptrdiff_t>(i * w)] = colours[levels[i]];
    };
    const bool drawn = RenderColumns(track, view, put, skip, curve);
    if (!drawn)
        std::fill_n(pixels, w * h, background);
}

double ResidualSpectrogram::FrameLevel(const float* magnitudes, int count)
{
    return PairLevel(magnitudes, magnitudes, 0.0f, count);
}

double ResidualSpectrogram::PairLevel(const float* a, const float* b, float w, int count)
{
    const float sum = HasWideVectors() ? PairPowerWide(a, b, w, count) : PairPowerOf(a, b, w, count);
    if (!(sum > 0.0f))
        return -FLT_MAX;
    return 10.0 * std::log10(static_cast<double>(sum)) + 100.0;
}

void ResidualSpectrogram::LevelCurve(const CSmsTrack& track, const View& view, std::vector<double>* values)
{
    values->assign(static_cast<std::size_t>(std::max(view.width, 0)), -FLT_MAX);
    platform::Lock lock(track.GetLock());
    FramePair pair(track);
    if (view.width <= 0 || !pair.Seek(view.start))
        return;
    const double period = track.GetFramePeriod() > 0.0 ? track.GetFramePeriod() : CSmsTrack::kDefaultFramePeriod;
    CurveColumn column;
    for (int c = 0; c < view.width; ++c) {
        const double t = c * view.secondsPerPixel + view.start;
        pair.Advance(t);
        if (t < pair.TimeA())
            continue;
        (*values)[static_cast<std::size_t>(c)] = column.Value(pair, static_cast<float>((t - pair.TimeA()) / period));
    }
}
