#include "smsmodel/ResidualSpectrogram.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/CpuFeatures.h"
#include "core/Envelope.h"
#include "core/Units.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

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
    bool FromEnvelope() const { return fromEnvelope_; }

private:
    std::vector<float> own_;
    const float* data_ = nullptr;
    int count_ = 0;
    bool fromEnvelope_ = false;
};

// The spectrum at every row, interpolated between the row's two bins.
void RowMagnitudes(const ResidualBins& bins, const std::vector<ResidualSpectrogram::RowBin>& rows,
                   std::vector<float>* out)
{
    out->assign(rows.size(), -FLT_MAX);
    const float* m = bins.Data();
    const int n = bins.Count();
    if (!m || n <= 0)
        return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int k = std::min(rows[i].bin, n - 1);
        const int k1 = std::min(k + 1, n - 1);
        (*out)[i] = m[k] + (m[k1] - m[k]) * rows[i].fraction;
    }
}

// RampLevel through a table of buckets of v; a bucket whose two ends give different levels is
// computed exactly.
class RampTable {
public:
    RampTable(bool normalize, int levelCount) : offset_(normalize ? 50.0 : 100.0), top_(levelCount - 1)
    {
        int previous = Exact(0.0);
        for (int i = 0; i < kBuckets; ++i) {
            const int next = Exact(static_cast<double>(i + 1) / kBuckets);
            bucket_[i] = previous == next ? previous : -1;
            previous = next;
        }
    }
    int operator()(double m) const
    {
        double v = (m + offset_) * 0.01;
        if (!(v > 0.0))
            return Exact(0.0);
        if (v >= 1.0)
            return top_;
        const int level = bucket_[static_cast<int>(v * kBuckets)];
        return level >= 0 ? level : Exact(v);
    }

private:
    static constexpr int kBuckets = 8192;
    int Exact(double v) const { return static_cast<int>(std::min(std::pow(v, 0.8), 1.0) * top_); }

    double offset_;
    int top_;
    std::array<int, kBuckets> bucket_{}; // the level of a bucket, -1 where it changes inside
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

void ResidualSpectrogram::Render(const CSmsTrack& track, const View& view, std::vector<std::int16_t>* levels)
{
    levels->assign(static_cast<std::size_t>(std::max(view.width, 0)) * std::max(view.height, 0), -1);
    if (view.width <= 0 || view.height <= 0)
        return;
    platform::Lock lock(track.GetLock());
    FramePair pair(track);
    if (!pair.Seek(view.start))
        return;
    ResidualBins binsA, binsB;
    binsA.Load(pair.A(), false);
    const int binCount = binsA.Count();
    // Residual magnitudes span 0 .. 22050 Hz; an envelope spans the track's Nyquist frequency.
    View mapped = view;
    if (binsA.FromEnvelope())
        mapped.binTop = track.GetNyquistFrequency();
    const std::vector<RowBin> rows = RowMap(mapped, std::max(binCount, 1));
    // The tables of the usual ramp are made once.
    static const RampTable plain(false, 201), normalized(true, 201);
    std::unique_ptr<RampTable> own;
    if (view.levelCount != 201)
        own = std::make_unique<RampTable>(view.normalize, view.levelCount);
    const RampTable& ramp = own ? *own : view.normalize ? normalized : plain;
    const double period = track.GetFramePeriod() > 0.0 ? track.GetFramePeriod() : CSmsTrack::kDefaultFramePeriod;
    std::vector<float> rowsA, rowsB;
    bool loaded = false;
    for (int c = 0; c < view.width; ++c) {
        const double t = c * view.secondsPerPixel + view.start;
        const bool moved = pair.Advance(t);
        if (t < pair.TimeA())
            continue; // before the first frame
        const CSmsFrame* a = pair.A();
        if (moved || !loaded) {
            binsA.Load(a, false);
            RowMagnitudes(binsA, rows, &rowsA);
            if (binsB.Load(pair.B(), false))
                RowMagnitudes(binsB, rows, &rowsB);
            else
                rowsB = rowsA;
            loaded = true;
        }
        if (!binsA.Data())
            continue;
        const float w = static_cast<float>((t - pair.TimeA()) / period);
        float level = 0.0f;
        if (a->GetFlags() & CSmsFrame::ResidualLevel) {
            const float la = a->GetResidualLevel();
            const float lb = (pair.B()->GetFlags() & CSmsFrame::ResidualLevel) ? pair.B()->GetResidualLevel() : la;
            level = la + (lb - la) * w;
        }
        std::int16_t* column = levels->data() + static_cast<std::size_t>(c) * view.height;
        for (int i = 0; i < view.height; ++i) {
            const float m = rowsA[i] + (rowsB[i] - rowsA[i]) * w + level;
            column[view.height - 1 - i] = static_cast<std::int16_t>(ramp(m));
        }
    }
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
    std::vector<float> bins;
    ResidualBins binsA, binsB;
    for (int c = 0; c < view.width; ++c) {
        const double t = c * view.secondsPerPixel + view.start;
        pair.Advance(t);
        if (t < pair.TimeA())
            continue;
        if (!binsA.Load(pair.A(), true))
            continue;
        const float* ma = binsA.Data();
        const int n = binsA.Count();
        const float* mb = binsB.Load(pair.B(), true) ? binsB.Data() : nullptr;
        const int nb = mb ? binsB.Count() : 0;
        const float w = static_cast<float>((t - pair.TimeA()) / period);
        if (nb < n) {
            bins.assign(ma, ma + n);
            std::copy(mb, mb + nb, bins.begin());
            mb = bins.data();
        }
        (*values)[static_cast<std::size_t>(c)] = PairLevel(ma, mb ? mb : ma, w, n);
    }
}
