#include "smsmodel/ResidualSpectrogram.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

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
    // Moves A on while the next frame starts at or before t; true when the pair changed.
    bool Advance(double t)
    {
        bool moved = false;
        int r = region_, j = frame_;
        while (Next(&r, &j) && TimeOf(r, j) <= t) {
            region_ = r;
            frame_ = j;
            moved = true;
        }
        if (moved)
            Load();
        return moved;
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

// The frame's residual magnitudes at every row, interpolated between the row's two bins.
void RowMagnitudes(const CSmsFrame* frame, const std::vector<ResidualSpectrogram::RowBin>& rows,
                   std::vector<float>* out)
{
    out->assign(rows.size(), -FLT_MAX);
    const float* m = frame ? frame->GetResidualMagnitudes() : nullptr;
    const int n = frame ? frame->GetResidualSize() : 0;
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
        for (int i = 0; i <= kBuckets; ++i)
            edge_[i] = Exact(static_cast<double>(i) / kBuckets);
    }
    int operator()(double m) const
    {
        double v = (m + offset_) * 0.01;
        if (!(v > 0.0))
            return Exact(0.0);
        if (v >= 1.0)
            return top_;
        const int i = static_cast<int>(v * kBuckets);
        if (edge_[i] == edge_[i + 1])
            return edge_[i];
        return Exact(v);
    }

private:
    static constexpr int kBuckets = 8192;
    int Exact(double v) const { return static_cast<int>(std::min(std::pow(v, 0.8), 1.0) * top_); }

    double offset_;
    int top_;
    std::array<int, kBuckets + 1> edge_{};
};

} // namespace

std::vector<ResidualSpectrogram::RowBin> ResidualSpectrogram::RowMap(const View& view, int binCount)
{
    std::vector<RowBin> rows(static_cast<std::size_t>(std::max(view.height, 0)));
    for (int i = 0; i < view.height; ++i) {
        double f = view.bottom + static_cast<double>(i) / view.height * (view.top - view.bottom);
        if (view.logScale)
            f = 440.0 * std::exp2(f);
        const double q = std::max(f, 0.0) * (binCount - 1) / kBinTop;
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
    const CSmsFrame* first = pair.A();
    const int binCount = first ? first->GetResidualSize() : 0;
    const std::vector<RowBin> rows = RowMap(view, std::max(binCount, 1));
    const RampTable ramp(view.normalize, view.levelCount);
    const double period = track.GetFramePeriod() > 0.0 ? track.GetFramePeriod() : CSmsTrack::kDefaultFramePeriod;
    std::vector<float> rowsA, rowsB;
    bool loaded = false;
    for (int c = 0; c < view.width; ++c) {
        const double t = c * view.secondsPerPixel + view.start;
        const bool moved = pair.Advance(t);
        if (t < pair.TimeA())
            continue; // before the first frame
        const CSmsFrame* a = pair.A();
        if (!a || a->GetResidualSize() <= 0 || !a->GetResidualMagnitudes())
            continue;
        if (moved || !loaded) {
            RowMagnitudes(a, rows, &rowsA);
            RowMagnitudes(pair.B(), rows, &rowsB);
            if (!pair.B()->GetResidualMagnitudes())
                rowsB = rowsA;
            loaded = true;
        }
        const float w = static_cast<float>((t - pair.TimeA()) / period);
        float level = 0.0f;
        if (a->GetFlags() & CSmsFrame::ResidualLevel) {
            const float la = a->GetResidualLevel();
            const float lb = (pair.B()->GetFlags() & CSmsFrame::ResidualLevel) ? pair.B()->GetResidualLevel() : la;
            level = la + (lb - la) * w;
        }
        for (int i = 0; i < view.height; ++i) {
            const float m = rowsA[i] + (rowsB[i] - rowsA[i]) * w + level;
            (*levels)[static_cast<std::size_t>(view.height - 1 - i) * view.width + c] =
                static_cast<std::int16_t>(ramp(m));
        }
    }
}

double ResidualSpectrogram::FrameLevel(const float* magnitudes, int count)
{
    // DbToAmplitudes gives 32768 x 10^(dB / 20), and 0 for -FLT_MAX.
    thread_local std::vector<float> amplitudes;
    amplitudes.resize(static_cast<std::size_t>(std::max(count, 0)));
    DbToAmplitudes(magnitudes, amplitudes.data(), count);
    double power = 0.0;
    for (int k = 0; k < count; ++k)
        power += static_cast<double>(amplitudes[k]) * amplitudes[k];
    if (!(power > 0.0))
        return -FLT_MAX;
    return 20.0 * std::log10(std::sqrt(power) / 32768.0) + 100.0;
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
    for (int c = 0; c < view.width; ++c) {
        const double t = c * view.secondsPerPixel + view.start;
        pair.Advance(t);
        if (t < pair.TimeA())
            continue;
        const CSmsFrame* a = pair.A();
        const float* ma = a ? a->GetResidualMagnitudes() : nullptr;
        if (!ma || a->GetResidualSize() <= 0)
            continue;
        const int n = a->GetResidualSize();
        const float* mb = pair.B()->GetResidualMagnitudes();
        const int nb = mb ? pair.B()->GetResidualSize() : 0;
        const float w = static_cast<float>((t - pair.TimeA()) / period);
        bins.resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            const float b = k < nb ? mb[k] : ma[k];
            bins[k] = (ma[k] == -FLT_MAX || b == -FLT_MAX) ? (w < 0.5f ? ma[k] : b) : ma[k] + (b - ma[k]) * w;
        }
        (*values)[static_cast<std::size_t>(c)] = FrameLevel(bins.data(), n);
    }
}
