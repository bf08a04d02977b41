/*
 * Reads the per-frame expression values of a track's first region and turns them into feature
 * curves, range statistics and mean vibrato rates. The cache constructor copies the values once,
 * and Curve then builds its envelopes from those arrays alone, so the track isn't read again for
 * each region. MeanVibratoRate can take either the cache or the track and applies the same
 * validity test to both, so the two routes agree.
 */
#include "karaoke/ExpressionDetectorCurves.h"

#include <algorithm>
#include <cfloat>

#include "karaoke/ExpressionModel.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

const CSmsRegion* FirstRegion(const CSmsTrack* track)
{
    return track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
}

const std::size_t kVibratoFreq = 92;

// A rate a vibrato fit can give (positive and finite; the no-value marker is neither).
bool IsRate(float r)
{
    return r > 0.0f && r < 1000.0f;
}

} // namespace

// The name lookups run once, on the first call, because the table is a function static. Its order
// defines the curve index used by values and Curve, so reordering it would swap the curves the
// callers get.
int CExpressionDetector::FrameCache::Feature(int c)
{
    static const int features[kCurveCount] = {FindFeatureIndex("Energy"),
                                              FindFeatureIndex("Pitch"),
                                              FindFeatureIndex("DeltaPitch"),
                                              FindFeatureIndex("DeltaTimbre"),
                                              FindFeatureIndex("PitchMFPhaseFlatness"),
                                              FindFeatureIndex("VibratoProb")};
    return features[c];
}

// Without a region the arrays stay empty and T stays 0, so Curve has nothing to index in that
// case.
CExpressionDetector::FrameCache::FrameCache(const CSmsTrack* track)
{
    const CSmsRegion* region = FirstRegion(track);
    if (!region)
        return;
    T = track->GetFramePeriod();
    const int n = region->GetFrameCount();
    times.resize(static_cast<std::size_t>(n));
    // Frames without expression blocks are skipped below and keep these fills: the lowest float in
    // the curves, and rate 0, which IsRate rejects.
    for (auto& v : values)
        v.assign(static_cast<std::size_t>(n), -FLT_MAX);
    rates.assign(static_cast<std::size_t>(n), 0.0f);
    CSmsFrame scratch;
    for (int i = 0; i < n; ++i) {
        times[static_cast<std::size_t>(i)] = region->TimeAt(i);
        const CSmsFrame* frame = region->GetFrameContent(i, &scratch);
        if (!frame || !frame->GetExpressionBlocks())
            continue;
        for (int c = 0; c < kCurveCount; ++c)
            values[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                frame->GetExpressionBlocks()->values[static_cast<std::size_t>(Feature(c))];
        rates[static_cast<std::size_t>(i)] = frame->GetExpressionBlocks()->values[kVibratoFreq];
    }
}

void CExpressionDetector::FrameCache::Curve(int c, int first, int last, CEnvelope* out) const
{
    ConfigureFeatureCurve(out);
    const std::vector<float>& v = values[static_cast<std::size_t>(c)];
    // A single frame would make the divisor below zero, so its value is laid out as a flat line
    // from 0 to 1 instead.
    if (first == last) {
        out->AddPoint(0.0, v[static_cast<std::size_t>(first)]);
        out->AddPoint(1.0, v[static_cast<std::size_t>(first)]);
        return;
    }
    // Time is mapped so that the region spans about 0 to 1: with T = 0.01, first = 20 and last =
    // 30, a frame at 0.25 s lands at (0.25 - 0.20) / 0.10 = 0.5.
    for (int f = first; f <= last; ++f)
        out->AddPoint((times[static_cast<std::size_t>(f)] - first * T) / ((last - first) * T),
                      v[static_cast<std::size_t>(f)]);
}

double CurveMax(const CEnvelope& e, double x0, double x1)
{
    float v = -FLT_MAX;
    e.GetMaximum(&v, nullptr, x0, x1, nullptr);
    return v;
}

double CurveMin(const CEnvelope& e, double x0, double x1)
{
    float v = FLT_MAX;
    e.GetMinimum(&v, nullptr, x0, x1);
    return v;
}

double CurveMean(const CEnvelope& e, double x0, double x1)
{
    float v = 0.0f;
    e.GetMean(x0, x1, &v);
    return v;
}

double MeanVibratoRate(const CExpressionDetector::FrameCache* cache, const CSmsTrack* track, int first, int last)
{
    double sum = 0.0;
    int count = 0;
    if (cache) {
        // Both ends are clamped to the frames held, so a range reaching outside the take averages
        // only the part inside it.
        for (int f = std::max(first, 0); f <= last && f < static_cast<int>(cache->rates.size()); ++f)
            if (IsRate(cache->rates[static_cast<std::size_t>(f)])) {
                sum += cache->rates[static_cast<std::size_t>(f)];
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    }
    const CSmsRegion* region = FirstRegion(track);
    if (!region)
        return 0.0;
    CSmsFrame scratch;
    for (int f = std::max(first, 0); f <= last && f < region->GetFrameCount(); ++f) {
        const CSmsFrame* frame = region->GetFrameContent(f, &scratch);
        if (frame && frame->GetExpressionBlocks() && IsRate(frame->GetExpressionBlocks()->values[kVibratoFreq])) {
            sum += frame->GetExpressionBlocks()->values[kVibratoFreq];
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

double FramePitch(const CSmsTrack* track, int j)
{
    const CSmsRegion* region = FirstRegion(track);
    if (!region || j < 0 || j >= region->GetFrameCount())
        return -FLT_MAX;
    CSmsFrame scratch;
    const CSmsFrame* frame = region->GetFrameContent(j, &scratch);
    return frame ? frame->GetPitchInCents() : -FLT_MAX;
}
