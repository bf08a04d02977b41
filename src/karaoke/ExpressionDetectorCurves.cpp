#include "karaoke/ExpressionDetectorCurves.h"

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

} // namespace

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

CExpressionDetector::FrameCache::FrameCache(const CSmsTrack* track)
{
    const CSmsRegion* region = FirstRegion(track);
    if (!region)
        return;
    T = track->GetFramePeriod();
    const int n = region->GetFrameCount();
    times.resize(static_cast<std::size_t>(n));
    for (auto& v : values)
        v.assign(static_cast<std::size_t>(n), -FLT_MAX);
    CSmsFrame scratch;
    for (int i = 0; i < n; ++i) {
        times[static_cast<std::size_t>(i)] = region->TimeAt(i);
        const CSmsFrame* frame = region->GetFrameContent(i, &scratch);
        if (!frame || !frame->GetExpressionBlocks())
            continue;
        for (int c = 0; c < kCurveCount; ++c)
            values[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                frame->GetExpressionBlocks()->values[static_cast<std::size_t>(Feature(c))];
    }
}

void CExpressionDetector::FrameCache::Curve(int c, int first, int last, CEnvelope* out) const
{
    ConfigureFeatureCurve(out);
    const std::vector<float>& v = values[static_cast<std::size_t>(c)];
    if (first == last) {
        out->AddPoint(0.0, v[static_cast<std::size_t>(first)]);
        out->AddPoint(1.0, v[static_cast<std::size_t>(first)]);
        return;
    }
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

double FramePitch(const CSmsTrack* track, int j)
{
    const CSmsRegion* region = FirstRegion(track);
    if (!region || j < 0 || j >= region->GetFrameCount())
        return -FLT_MAX;
    CSmsFrame scratch;
    const CSmsFrame* frame = region->GetFrameContent(j, &scratch);
    return frame ? frame->GetPitchInCents() : -FLT_MAX;
}
