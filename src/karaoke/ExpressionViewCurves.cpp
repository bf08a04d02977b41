/*
 * Turns tracks and scores into what a pane can plot: pixel positions, the times to visit and a
 * value for each time. Map computes the mapping that Column and Row apply, and Walk the frame
 * times. The feature lookups turn a missing region, frame or block into 0, which a caller cannot
 * tell from a real 0. BuildTimingCurve and TimingValue share the time scale t / 1000, so the two
 * must change together.
 */
#include "karaoke/ExpressionViewCurves.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr double kFarPixel = 1.0e6;

// The clamp comes before the cast because converting a double outside the int range is undefined.
// NaN has no place on the pane and goes to the far right or bottom.
int Truncated(double v)
{
    if (!(v == v))
        return static_cast<int>(kFarPixel);
    return static_cast<int>(std::clamp(v, -kFarPixel, kFarPixel));
}

float BlockValue(const CSmsFrame* frame, int feature)
{
    const SmsFrameExpressionBlocks* blocks = frame ? frame->GetExpressionBlocks() : nullptr;
    if (!blocks || feature < 0 || feature >= static_cast<int>(blocks->values.size()))
        return 0.0f;
    return blocks->values[static_cast<std::size_t>(feature)];
}

const CSmsRegion* FirstRegion(const CSmsTrack& track)
{
    return track.GetRegionCount() > 0 ? track.GetRegion(0) : nullptr;
}

// The frame index within the region holding t, or -1.
int RegionFrameAt(const CSmsTrack& track, double t, int* regionIndex)
{
    // Two steps: the region holding t, then the frame at the time counted from that region's
    // start. regionIndex is written only on success.
    int r = 0;
    if (track.GetRegionIndexAtTime(t, &r) != 0)
        return -1;
    const CSmsRegion* region = track.GetRegion(r);
    int index = 0;
    if (!region || region->GetFrameIndexAtTime(t - track.GetRegionStart(r), &index, nullptr) != 0)
        return -1;
    if (regionIndex)
        *regionIndex = r;
    return index;
}

} // namespace

int ExpressionViewMapping::Column(double t) const
{
    return q > 0.0 ? Truncated((t - s) / q) : 0;
}

// Rows grow downward, so vb falls on bottom and larger values lie above it.
int ExpressionViewMapping::Row(double v) const
{
    return Truncated(bottom - (v - vb) * k);
}

// The offsets are fractions of the full range, x from the left and y from the top, and the zooms
// divide it. x 0 .. 100 with offset 0.25, zoom 4 and W = 500 shows 25 .. 50 at q = 0.05; y 0 .. 80
// with offset 0.25, zoom 2 and H = 400 shows 20 .. 60 at k = 10. A zero zoom or a non-finite
// result leaves q or k at 0, which makes Valid() false.
ExpressionViewMapping ExpressionViewCurves::Map(double xmin, double xmax, double xOffset, double xZoom, double ymin,
                                                double ymax, double yOffset, double yZoom, int left, int bottom, int W,
                                                int H)
{
    ExpressionViewMapping m;
    m.left = left;
    m.bottom = bottom;
    m.W = W;
    m.H = H;
    m.s = xmin + (xmax - xmin) * xOffset;
    m.e = xZoom != 0.0 ? m.s + (xmax - xmin) / xZoom : m.s;
    m.q = W > 0 ? (m.e - m.s) / W : 0.0;
    const double R = ymax - ymin;
    m.vt = ymax - R * yOffset;
    m.vb = yZoom != 0.0 ? m.vt - R / yZoom : m.vt;
    m.k = m.vt > m.vb ? H / (m.vt - m.vb) : 0.0;
    if (!std::isfinite(m.q) || !std::isfinite(m.s))
        m.q = 0.0;
    if (!std::isfinite(m.k))
        m.k = 0.0;
    return m;
}

std::vector<double> ExpressionViewCurves::Walk(double s, double e, double T)
{
    std::vector<double> times;
    if (!(T > 0.0) || !std::isfinite(s) || !std::isfinite(e) || (e - s) / T > 1e7)
        return times;
    // The walk starts two frames before s, but not below 0, and ends less than one frame past e,
    // so lines reach across the pane's edges. s = 1.0, e = 1.025 and T = 0.01 give 0.98 .. 1.03,
    // six times. The 1e-8 keeps a quotient just under a whole number from losing a frame.
    const double b = std::trunc(s / T + 1e-8 - 2.0);
    const double t0 = b * T > 0.0 ? b * T : 0.0;
    const auto steps = static_cast<long long>(std::max(0.0, std::ceil((e + T - t0) / T)) + 1);
    times.reserve(static_cast<std::size_t>(steps));
    for (long long n = 0;; ++n) {
        // Multiplying from t0 avoids the rounding drift of adding T repeatedly.
        const double t = t0 + static_cast<double>(n) * T;
        if (!(t < e + T))
            break;
        times.push_back(t);
    }
    return times;
}

int ExpressionViewCurves::FrameAt(const CSmsTrack& track, double t)
{
    const double T = track.GetFramePeriod();
    const CSmsRegion* region = FirstRegion(track);
    if (!region || !(T > 0.0) || !(t >= 0.0))
        return -1;
    const double j = std::trunc(t / T);
    // The comparison is made in double, so a huge t is rejected before the cast to int.
    return j < region->GetFrameCount() ? static_cast<int>(j) : -1;
}

bool ExpressionViewCurves::CurveValue(const std::vector<float>& curve, int j, float* v)
{
    // *v is left untouched when j is outside the curve.
    if (j < 0 || j >= static_cast<int>(curve.size()))
        return false;
    *v = curve[static_cast<std::size_t>(j)];
    return true;
}

namespace {

// The first region's value(i) at t: (1 - f) value(i) + f value(i + 1) about the frame i and fraction f
// at t; value(i) alone at a fraction of 0 or at the last frame; 0 when no frame is found.
template <class Value> float Interpolated(const CSmsTrack& track, double t, const Value& value)
{
    const CSmsRegion* region = FirstRegion(track);
    int i = 0;
    float f = 0.0f;
    if (!region || region->GetFrameIndexAtTime(t, &i, &f) != 0)
        return 0.0f;
    const float a = value(i);
    if (!(f > 0.0f) || i + 1 >= region->GetFrameCount())
        return a;
    return (1.0f - f) * a + f * value(i + 1);
}

} // namespace

float ExpressionViewCurves::InterpolatedFeature(const CSmsTrack& track, int feature, double t)
{
    const CSmsRegion* region = FirstRegion(track);
    // The region needs no check in the lambda: Interpolated returns 0 without calling it when
    // there is no first region.
    return Interpolated(track, t, [&](int i) { return BlockValue(region->GetFrame(i), feature); });
}

float ExpressionViewCurves::FrameFeature(const CSmsFrame* frame, int feature)
{
    return BlockValue(frame, feature);
}

// values must hold an entry for each frame of the first region, since it is indexed by frame
// without a bounds check.
float ExpressionViewCurves::InterpolatedValue(const CSmsTrack& track, const std::vector<float>& values, double t)
{
    return Interpolated(track, t, [&](int i) { return values[static_cast<std::size_t>(i)]; });
}

// Unlike InterpolatedFeature this looks in whichever region holds t and takes that one frame
// without blending.
float ExpressionViewCurves::RegionFeature(const CSmsTrack& track, int feature, double t)
{
    int r = 0;
    const int index = RegionFrameAt(track, t, &r);
    return index < 0 ? 0.0f : BlockValue(track.GetRegion(r)->GetFrame(index), feature);
}

bool ExpressionViewCurves::FeatureCurveFrames(const CSmsTrack& track, double t0, double t1, int* first, int* last)
{
    const CSmsRegion* region = FirstRegion(track);
    const double T = track.GetFramePeriod();
    if (!region || region->GetFrameCount() == 0 || !(T > 0.0) || !(t1 >= t0))
        return false;
    const int count = region->GetFrameCount();
    // Times outside every region fall to the region's first or last frame; a view that holds no frame
    // of the region draws nothing.
    if (t1 < 0.0 || t0 > track.GetRegionStart(0) + (count - 1) * T + T)
        return false;
    // Each index counts within the region holding its time, which need not be the first one, hence
    // the clamp. With times in different regions the indices can also come out reversed, and the
    // final comparison then returns false.
    int a = RegionFrameAt(track, t0, nullptr);
    int b = RegionFrameAt(track, t1, nullptr);
    if (a < 0)
        a = 0;
    if (b < 0)
        b = count - 1;
    *first = std::clamp(a, 0, count - 1);
    *last = std::clamp(b, 0, count - 1);
    return *first <= *last;
}

bool ExpressionViewCurves::IsRest(const CExpressionScore& score, int note)
{
    return note >= 0 && note < score.GetNoteCount() && score.Note(note).IsSilence();
}

// Sounding notes add one point each, rests up to three. A note beginning at 2.0 against 1.8 in the
// model gives 0.2; a rest over 3.0 .. 3.5 with T = 0.01 then adds 0.2 at 2.99 and 0 at 3.0 and
// 3.49. The point one frame ahead holds the deviation up to the rest instead of letting it slope
// away from the last note.
void ExpressionViewCurves::BuildTimingCurve(const CExpressionScore& user, const CExpressionScore& model, double T,
                                            CEnvelope* curve, std::vector<std::array<double, 2>>* rests)
{
    curve->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kCubic, -20000.0f,
                     20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    if (rests)
        rests->clear();
    const int n = std::min(user.GetNoteCount(), model.GetNoteCount());
    float latest = 0.0f;
    for (int i = 0; i < n; ++i) {
        const double b = user.Note(i).begin, d = user.Note(i).duration;
        if (!std::isfinite(b) || !std::isfinite(d))
            continue;
        if (model.Note(i).IsSilence()) {
            if (rests)
                rests->push_back({b, b + d});
            if (i > 0)
                curve->AddPoint((b - T) / 1000.0, latest);
            curve->AddPoint(b / 1000.0, 0.0f);
            curve->AddPoint((b + d - T) / 1000.0, 0.0f);
            latest = 0.0f;
        } else {
            latest = static_cast<float>(b - model.Note(i).begin);
            if (!std::isfinite(latest))
                latest = 0.0f;
            curve->AddPoint(b / 1000.0, latest);
        }
    }
}

double ExpressionViewCurves::TimingValue(const CEnvelope& curve, const CExpressionScore& user, double t)
{
    int note = 0;
    double into = 0.0, left = 0.0;
    // Rests are answered before the curve is read, so whatever the cubic gives between its points
    // does not show there.
    if (user.FindNoteAtTime(t, &note, &into, &left) == 1 && IsRest(user, note))
        return 0.0;
    const double v = curve.GetValue(t / 1000.0);
    return std::isfinite(v) ? v : 0.0;
}

std::array<int, 3> ExpressionViewCurves::TimingColour(double v)
{
    // The doubling makes the colour saturate at 0.5. v = 0.25 gives (127, 191, 0), v = 0 takes the
    // lower branch and gives (0, 128, 0), and -0.5 gives (0, 255, 255).
    if (v > 0.0) {
        const double u = std::min(2.0 * v, 1.0);
        return {static_cast<int>(255 * u) & 255, static_cast<int>(127 * u + 128) & 255, 0};
    }
    const double u = std::min(-2.0 * v, 1.0);
    return {0, static_cast<int>(127 * u + 128) & 255, static_cast<int>(255 * u) & 255};
}
