/*
 * Reads, redraws and compares the energy stored in the feature records of frames. DrawEnergy,
 * Nearest and Distance look frames up by time while holding the track's lock; Energy, Aperiodicity
 * and SetEnergy work on a single frame and take no lock themselves.
 */
#include "karaoke/KaraokeEnergyEdits.h"

#include <cmath>

#include "platform/Sync.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// The region and frame index at t, or false.
bool Locate(const CSmsTrack& track, double t, int* region, int* index)
{
    CSmsFrame* frame = nullptr;
    return track.FindFrameAtTime(t, &frame, region, nullptr, index) == 0 && frame;
}

} // namespace

float KaraokeEnergyEdits::Energy(const CSmsFrame& frame)
{
    const SmsFrameFeatures* record = frame.GetFeatures();
    return record ? record->value[kEnergy] : 0.0f;
}

// A frame without a record gives 0, not 1, so it reads as fully periodic.
float KaraokeEnergyEdits::Aperiodicity(const CSmsFrame& frame)
{
    const SmsFrameFeatures* record = frame.GetFeatures();
    return record ? 1.0f - record->value[kPeriodicity] : 0.0f;
}

bool KaraokeEnergyEdits::SetEnergy(CSmsFrame* frame, float y)
{
    SmsFrameFeatures* record = frame ? frame->GetFeatures() : nullptr;
    if (!record)
        return false;
    // The negated test raises NaN to the floor as well, which leaves positive infinity for the
    // next check to refuse.
    if (!(y > kEnergyFloor))
        y = kEnergyFloor;
    if (!std::isfinite(y))
        return false;
    const float old = record->value[kEnergy];
    record->value[kEnergy] = y;
    // Without a positive finite old energy there is no ratio to scale by, so the new energy is
    // stored and the magnitudes stay as they are.
    if (!(old > 0.0f) || !std::isfinite(old))
        return true;
    // The magnitudes are in decibels, so one added gain scales all sines alike and keeps the
    // spectrum's shape: 0.1 to 0.2 adds about 6.02.
    const auto gain = static_cast<float>(20.0 * std::log10(static_cast<double>(y) / old));
    float* magnitudes = frame->GetMagnitudes();
    for (int i = 0; magnitudes && i < frame->GetSineCount(); ++i)
        magnitudes[i] += gain;
    return true;
}

int KaraokeEnergyEdits::DrawEnergy(CSmsTrack* track, double ta, double tb, double step, float y)
{
    if (!track || !(step > 0.0) || !std::isfinite(ta) || !std::isfinite(tb) || (tb - ta) / step > 1e7)
        return 0;
    platform::Lock lock(track->GetLock());
    int changed = 0;
    for (long long n = 0;; ++n) {
        const double t = ta + static_cast<double>(n) * step;
        if (!(t <= tb))
            break;
        CSmsFrame* frame = nullptr;
        if (track->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) != 0 || !frame)
            continue;
        // This counts steps, not distinct frames. A step shorter than a frame can hit the same
        // frame again, where the gain is then 0.
        changed += SetEnergy(frame, y) ? 1 : 0;
    }
    return changed;
}

int KaraokeEnergyEdits::Nearest(const CSmsTrack* const* tracks, int count, double t, float y)
{
    int best = -1;
    double nearest = 1e10;
    for (int i = 0; i < count; ++i) {
        if (!tracks[i])
            continue;
        platform::Lock lock(tracks[i]->GetLock());
        CSmsFrame* frame = nullptr;
        if (tracks[i]->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) != 0 || !frame)
            continue;
        const double distance = std::fabs(static_cast<double>(Energy(*frame)) - y);
        // The strict comparison keeps the lower index on a tie; -1 remains when no track has a
        // frame at t.
        if (distance < nearest) {
            nearest = distance;
            best = i;
        }
    }
    return best;
}

// The mean absolute energy difference over frames present in both tracks. A missing track gives
// -1, while no regions or no shared frames give 0.
float KaraokeEnergyEdits::Distance(const CSmsTrack* a, const CSmsTrack* b, double ta, double tb)
{
    if (!a || !b)
        return -1.0f;
    platform::Lock lockA(a->GetLock());
    platform::Lock lockB(b->GetLock());
    const int regions = a->GetRegionCount();
    if (regions == 0)
        return 0.0f;
    int ra = 0, fa = 0, rb = regions - 1, fb = 0;
    // A bound with no frame of a is the track's start or end.
    if (!Locate(*a, ta, &ra, &fa)) {
        ra = 0;
        fa = 0;
    }
    if (!Locate(*a, tb, &rb, &fb)) {
        rb = regions - 1;
        fb = a->GetRegion(rb) ? a->GetRegion(rb)->GetFrameCount() : 0;
    }
    // fb is exclusive, so equal indices would compare nothing; the frame range is widened to 0 ..
    // the last region's frame count instead.
    if (fa == fb) {
        fa = 0;
        fb = a->GetRegion(regions - 1) ? a->GetRegion(regions - 1)->GetFrameCount() : 0;
    }
    double sum = 0.0;
    int pairs = 0;
    for (int r = ra; r <= rb && fa < fb; ++r) {
        const CSmsRegion* regionA = a->GetRegion(r);
        const CSmsRegion* regionB = r < b->GetRegionCount() ? b->GetRegion(r) : nullptr;
        if (!regionA || !regionB)
            continue;
        for (int f = fa; f < fb; ++f) {
            const CSmsFrame* frameA = regionA->GetFrame(f);
            const CSmsFrame* frameB = regionB->GetFrame(f);
            // A pair lacking either frame counts in neither the sum nor the divisor: differences
            // of 0.1 and 0.3 beside a missing third give 0.2.
            if (!frameA || !frameB)
                continue;
            sum += std::fabs(static_cast<double>(Energy(*frameB)) - Energy(*frameA));
            ++pairs;
        }
    }
    return pairs > 0 ? static_cast<float>(sum / pairs) : 0.0f;
}
