// Feature values of the expression model over the frames a region covers.
#include <algorithm>
#include <cfloat>

#include "core/Envelope.h"
#include "core/Units.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// The region whose frames are read, and first .. last clamped to its frames; false without frames.
bool FrameRange(const CSmsTrack* track, int* first, int* last, CSmsRegion** region)
{
    *region = track && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
    if (!*region || (*region)->GetFrameCount() == 0)
        return false;
    // A range beyond the end is not empty but shrinks to the last frame. With 100 frames, 120 and
    // -5 become 99 and 0, and the swap below makes that 0 .. 99.
    const int n = (*region)->GetFrameCount();
    *first = std::clamp(*first, 0, n - 1);
    *last = std::clamp(*last, 0, n - 1);
    if (*last < *first)
        std::swap(*first, *last);
    return true;
}

// Feature `feature` of frame i (read from the frame file for a disk-cached region): its time and
// value, the lowest float when the frame has no expression block.
float FrameFeature(const CSmsRegion& region, int i, int feature, double* time)
{
    // The frame pointer may refer to this local, so the value is copied out before it goes out of
    // scope.
    CSmsFrame scratch;
    const CSmsFrame* frame = region.GetFrameContent(i, &scratch);
    *time = region.TimeAt(i);
    if (!frame || !frame->GetExpressionBlocks())
        return -FLT_MAX;
    // The feature is not checked here; callers pass frame features only, having turned away
    // negative and note-level ones.
    return frame->GetExpressionBlocks()->values[static_cast<std::size_t>(feature)];
}

bool Present(float v)
{
    // Strictly greater, so the marker itself, minus infinity and NaN all count as absent.
    return v > -FLT_MAX;
}

} // namespace

void ConfigureFeatureCurve(CEnvelope* out)
{
    // The lower limit is the absent marker itself, since GetFeatureCurve adds absent frames as
    // points too.
    out->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -FLT_MAX, 20000.0f,
                   0.0f, /*count=*/1, /*uniformSpacing=*/0, /*floorGuard=*/0);
}

void CExpressionModel::GetFeatureCurve(int feature, int first, int last, const CSmsTrack* track,
                                       const CExpressionScore*, int, CEnvelope* out) const
{
    if (!out || feature < 0 || IsNoteFeature(feature))
        return;
    ConfigureFeatureCurve(out);
    CSmsRegion* region = nullptr;
    if (!FrameRange(track, &first, &last, &region))
        return;
    const double T = track->GetFramePeriod();
    double time = 0.0;
    // One frame spans no time, and the division below would be by 0, so its value is set at both
    // ends.
    if (first == last) {
        const float v = FrameFeature(*region, first, feature, &time);
        out->AddPoint(0.0, v);
        out->AddPoint(1.0, v);
        return;
    }
    for (int f = first; f <= last; ++f) {
        const float v = FrameFeature(*region, f, feature, &time);
        // Maps the frame time to 0 .. 1 over the range. With first 10, last 14, a period of 0.01
        // and a frame time of 0.12, this is 0.02 / 0.04 = 0.5.
        out->AddPoint((time - first * T) / ((last - first) * T), v);
    }
}

void CExpressionModel::GetRegionFeatureValues(int feature, int count, int first, int last, const CSmsTrack* track,
                                              const CExpressionScore* score, int note, double* out) const
{
    const int n = std::max(count, 1);
    // Cleared first, so that every early return below leaves zeros. At least one value is written,
    // even for a count of 0.
    std::fill(out, out + n, 0.0);
    if (feature < 0 || feature >= kExpressionFeatureCount)
        return;
    // Comes from the score alone, so it is handled before the track is needed. An octave above the
    // note before gives 1200; the first note has no interval and stays 0. Only the first output is
    // set.
    if (feature == CSmsRegion::kNotePitchInterval) {
        if (score && note > 0 && note < score->GetNoteCount())
            out[0] = static_cast<double>(HzToCents(score->Note(note).pitch)) - HzToCents(score->Note(note - 1).pitch);
        return;
    }
    CSmsRegion* region = nullptr;
    if (!FrameRange(track, &first, &last, &region))
        return;
    const double T = track->GetFramePeriod();
    if (IsNoteFeature(feature)) {
        // The results are stored in the region, so this call has to come before GetRegionFeatures.
        region->UpdateRegionFeatures(T, first, last, feature);
        const RegionFeatures* f = region->GetRegionFeatures();
        if (!f)
            return;
        double value = 0.0;
        switch (feature) {
        case CSmsRegion::kAvgPitch:
            value = f->AvgPitch;
            break;
        case CSmsRegion::kPitchInterval:
            value = f->PitchInterval;
            break;
        case CSmsRegion::kDuration:
            value = f->Duration;
            break;
        case CSmsRegion::kPitchSlope:
            value = f->PitchSlope;
            break;
        // The note interval has returned above and four features have their own case, which leaves
        // the energy slope.
        default:
            value = f->EnergySlope;
            break;
        }
        std::fill(out, out + n, value);
        return;
    }
    double time = 0.0;
    if (count <= 1) {
        float sum = 0.0f;
        int present = 0;
        for (int f = first; f <= last; ++f) {
            const float v = FrameFeature(*region, f, feature, &time);
            if (Present(v)) {
                sum += v;
                ++present;
            }
        }
        // Divides by the frames that had a value, not by the length of the range: 2, absent, 4
        // gives 6 / 2 = 3.
        out[0] = present > 0 ? sum / static_cast<float>(present) : 0.0f;
        return;
    }
    // As in GetFeatureCurve, a single frame would make the time scale 0. An absent value becomes 0
    // here.
    if (first == last) {
        const float v = FrameFeature(*region, first, feature, &time);
        std::fill(out, out + n, Present(v) ? v : 0.0);
        return;
    }
    CEnvelope curve;
    curve.Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -20000.0f,
                    20000.0f, 0.0f, /*count=*/1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    int present = 0;
    // Remember whether an end of the range had no value, because the end points of the curve are
    // then corrected below.
    bool firstAbsent = false, lastAbsent = false;
    for (int f = first; f <= last; ++f) {
        const float v = FrameFeature(*region, f, feature, &time);
        if (!Present(v)) {
            firstAbsent = firstAbsent || f == first;
            lastAbsent = f == last;
            continue;
        }
        curve.AddPoint((time - first * T) / ((last - first) * T), v);
        ++present;
    }
    if (present == 0)
        return;
    const int points = curve.GetCount();
    double x = 0.0;
    float y = 0.0f;
    // An end without a value of its own takes that of the neighbouring point, so the means near
    // that end are not drawn towards a value no frame had. This needs at least two points.
    if (firstAbsent && points > 1 && curve.GetPoint(1, &x, &y) == 0)
        curve.SetValueAt(0, y);
    if (lastAbsent && points > 1 && curve.GetPoint(points - 2, &x, &y) == 0)
        curve.SetValueAt(points - 1, y);
    // The windows are one step wide and meet without gaps. For a count of 5 the step is 0.25: the
    // first covers 0 .. 0.125, the middle one 0.375 .. 0.625 and the last 0.875 .. 1. If no mean
    // can be had, the output keeps its 0. The count is at least 2 here, so the divisor is not 0.
    for (int i = 0; i < count; ++i) {
        // Each window is cut to the curve's 0 .. 1.
        const double x0 = std::max(0.0, (i - 0.5) / (count - 1));
        const double x1 = std::min(1.0, (i + 0.5) / (count - 1));
        float mean = 0.0f;
        if (curve.GetMean(x0, x1, &mean) == 0)
            out[i] = mean;
    }
}
