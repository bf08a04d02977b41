/*
 * Rewrites analysis data in place: partial tracks, the EpR model of a row, residual magnitudes and
 * the region layout. Whole-track edits first collect the frames into one list and hold the track's
 * lock for their full run; region edits visit one frame at a time. The estimations keep a fixed
 * order on each frame: estimate the model, change its resonances, then estimate the shape residual
 * from the changed model. ArticulationJoin carries state between two calls, since Split needs the
 * boundary that Join recorded.
 */
#include "smsmodel/SinesTrackEdits.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "platform/Sync.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace sinesedits {

namespace {

constexpr float kSeedSpacing = 1000.0f;
// Only the smoothing uses this bound, and exactly 20 Hz still counts as unpitched; the glottal
// estimate takes any pitch above 0.
constexpr float kMinPitch = 20.0f;
// Also the width of the ordinary resonances from the third on in EstimateRegionFrames, so a change
// here reaches beyond the excitation.
constexpr double kExcitationBandwidth = 300.0;
constexpr double kExcitationFrequency = 310.0;
constexpr double kFirstBandwidths = 225.0;
constexpr double kModelFloorDb = -200.0;

std::vector<CSmsFrame*> FramesOf(const CSmsTrack& track)
{
    // Region order, then frame order, null entries left out. Neighbours in this list may belong to
    // different regions, so smoothing runs across region boundaries.
    std::vector<CSmsFrame*> frames;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        if (CSmsRegion* region = track.GetRegion(r))
            for (int k = 0; k < region->GetFrameCount(); ++k)
                if (CSmsFrame* frame = region->GetFrame(k))
                    frames.push_back(frame);
    return frames;
}

template <typename Each> void ForEachFrame(CSmsRegion& region, Each each)
{
    for (int k = 0; k < region.GetFrameCount(); ++k)
        if (CSmsFrame* frame = region.GetFrame(k))
            each(*frame);
}

void SetBandwidth(CResonance& r, double bandwidth)
{
    r.Set(r.GetFrequency(), r.GetAmplitudeDb(), bandwidth);
}

// The excitation resonance's amplitude fitted to the shape between the points around it.
void FitExcitationResonance(CSmsFrame& frame, float nyquist)
{
    // Needs at least one excitation resonance (the caller checks) with frequency and bandwidth
    // already set: the fit reads both and changes only the amplitude.
    SmsEpRRow& row = frame.GetEpRRow(0);
    CResonance& first = *row.excitationResonances[0];
    CSmsFrame copy;
    // Normalize may have to run to obtain a shape, so it works on a copy and leaves the frame's
    // own data as it was.
    frame.CopyTo(&copy, CSmsFrame::kSinusoidalComponents, /*copyTime=*/1);
    if (!copy.GetSpectralShape())
        copy.Normalize(0x03, 22050.0f, /*keepMemory=*/1);
    const CEnvelope* shape = copy.GetSpectralShape();
    // Returning here keeps the estimated amplitude. Two points make last at least 1, without which
    // the clamp below would have an invalid range.
    if (!shape || shape->GetPointCount() < 2 || nyquist <= 0.0f)
        return;
    const double f = first.GetFrequency();
    const int last = shape->GetPointCount() - 1;
    // Shape positions are fractions of nyquist. When o is the last point, o1 is the same point.
    const int o = std::clamp(shape->FindSegment(f / nyquist), 1, last);
    const int o1 = std::min(o + 1, last);
    // Only the first value is truncated, toward zero: -42.7 and -45.0 give b = -42, so the fit
    // gets -52 and -32.
    const double b = std::max<double>(std::trunc(shape->GetValueAt(o)), shape->GetValueAt(o1));
    const double fitted =
        copy.FitResonanceAmplitude(shape, o, o1, f, first.GetBandwidth(), b - 10.0, b + 10.0, 40, nyquist);
    // The shape is relative to the frame's level and the amplitude to the excitation curve: fitted
    // -30, level -10 and curve -35 store -5.
    const double curve = row.excitationGain + frame.GetExcitationSlopeCurve(0, static_cast<float>(f));
    first.Set(f, fitted + copy.GetLevel() - curve, first.GetBandwidth());
}

} // namespace

int SmoothTrackSines(CSmsTrack& track)
{
    platform::Lock lock(track.GetLock());
    // Per frame, read once: its arrays, its sinusoid count and whether it is pitched.
    struct Row {
        float* f;
        float* m;
        int count;
        bool pitched;
    };
    std::vector<Row> rows;
    int sines = 0;
    for (CSmsFrame* frame : FramesOf(track)) {
        // Count 0 keeps the smoothing from reading or writing this frame's arrays.
        const bool holds = (frame->GetFlags() & CSmsFrame::kSineBits) != 0;
        const int count = holds ? frame->GetSineCount() : 0;
        rows.push_back({frame->GetFrequencies(), frame->GetMagnitudes(), count, frame->GetPitch() > kMinPitch});
        sines = std::max(sines, frame->GetSineCount());
    }
    // Frames after k are read in place (not yet smoothed); frame k and the two before it from a ring
    // of their values before smoothing. Empty: frequency 0, magnitude kNoPeak.
    const int n = static_cast<int>(rows.size());
    const auto width = static_cast<std::size_t>(sines);
    std::vector<float> ringF(3 * width), ringM(3 * width);
    // Must run for frame k before its arrays are overwritten, because steps k + 1 and k + 2 still
    // need the old values.
    auto keep = [&](int k) {
        const Row& r = rows[static_cast<std::size_t>(k)];
        float* fk = &ringF[static_cast<std::size_t>(k % 3) * width];
        float* mk = &ringM[static_cast<std::size_t>(k % 3) * width];
        for (std::size_t i = 0; i < width; ++i) {
            const bool full = r.pitched && r.f && static_cast<int>(i) < r.count && r.f[i] > 0.0f;
            fk[i] = full ? r.f[i] : 0.0f;
            mk[i] = full ? (r.m ? r.m[i] : 0.0f) : CSmsFrame::kNoPeak;
        }
    };
    // The value of partial i of frame j (clamped) as it was before smoothing, for step k.
    auto at = [&](int j, int k, int i, float* fo, float* mo) {
        // At the ends a missing neighbour becomes the first or last frame, so for k = 0 both
        // earlier neighbours are frame 0 itself.
        j = std::clamp(j, 0, n - 1);
        // The ring has three slots, so j may not lie before k - 2: slot k % 3 has replaced frame k
        // - 3.
        if (j <= k) {
            *fo = ringF[static_cast<std::size_t>(j % 3) * width + static_cast<std::size_t>(i)];
            *mo = ringM[static_cast<std::size_t>(j % 3) * width + static_cast<std::size_t>(i)];
            return;
        }
        const Row& r = rows[static_cast<std::size_t>(j)];
        const bool full = r.pitched && r.f && i < r.count && r.f[i] > 0.0f;
        *fo = full ? r.f[i] : 0.0f;
        *mo = full ? (r.m ? r.m[i] : 0.0f) : CSmsFrame::kNoPeak;
    };
    for (int k = 0; k < n; ++k) {
        keep(k);
        Row& r = rows[static_cast<std::size_t>(k)];
        for (int i = 0; i < r.count; ++i) {
            float f0 = 0.0f, m0 = 0.0f;
            at(k, k, i, &f0, &m0);
            float newF = f0, newM = m0;
            if (f0 > 0.0f) {
                // An empty neighbour takes the value next to it on the frame's side.
                float b1f, b1m, b2f, b2m, a1f, a1m, a2f, a2m;
                at(k - 1, k, i, &b1f, &b1m);
                if (!(b1f > 0.0f))
                    b1f = f0, b1m = m0;
                at(k - 2, k, i, &b2f, &b2m);
                if (!(b2f > 0.0f))
                    b2f = b1f, b2m = b1m;
                at(k + 1, k, i, &a1f, &a1m);
                if (!(a1f > 0.0f))
                    a1f = f0, a1m = m0;
                at(k + 2, k, i, &a2f, &a2m);
                if (!(a2f > 0.0f))
                    a2f = a1f, a2m = a1m;
                // The frame's own value is left out of the mean. With b1 = 100, b2 empty, a1 = 104
                // and a2 = 108, b2 takes 100 and the result is 103.
                newF = (b1f + b2f + a1f + a2f) / 4.0f;
                newM = (b1m + b2m + a1m + a2m) / 4.0f;
            }
            // Either array may be missing. Without frequencies each partial counts as empty, so
            // the magnitudes become kNoPeak.
            if (r.f)
                r.f[i] = newF;
            if (r.m)
                r.m[i] = newM;
        }
    }
    return 0;
}

void EstimateGlottalModel(CSmsRegion& region, float nyquist)
{
    ForEachFrame(region, [nyquist](CSmsFrame& frame) {
        if (!(frame.GetPitch() > 0.0f))
            return;
        frame.EstimateEpRModel(0, nyquist, kSeedSpacing);
        frame.Clear(CSmsFrame::Resonances0, 0);
        SmsEpRRow& row = frame.GetEpRRow(0);
        if (frame.HasExcitation(0))
            for (int k = 0; k < row.excitationResonanceCount; ++k)
                SetBandwidth(*row.excitationResonances[k], kExcitationBandwidth);
        // Comes after the list is cleared and the widths are set, so that the residual belongs to
        // the model the frame keeps.
        frame.EstimateSpectralShapeResidual(0, nyquist);
        CEnvelope* residual = (frame.GetFlags() & CSmsFrame::ShapeResidual0) ? row.shapeResidual.get() : nullptr;
        if (frame.HasExcitation(0) && row.excitationResonanceCount > 0 && residual && nyquist > 0.0f) {
            // Point s keeps its value and zeroing starts after it: with s = 3 and 10 points,
            // points 4 to 9 become 0.
            const int s = residual->FindSegment(row.excitationResonances[0]->GetFrequency() / nyquist);
            for (int p = s + 1; p < residual->GetPointCount(); ++p)
                residual->SetValueAt(p, 0.0f);
        }
    });
}

void EstimateRegionFrames(CSmsRegion& region, float nyquist)
{
    ForEachFrame(region, [nyquist](CSmsFrame& frame) {
        frame.EstimateEpRModel(0, nyquist, kSeedSpacing);
        SmsEpRRow& row = frame.GetEpRRow(0);
        if (frame.HasExcitation(0) && row.excitationResonanceCount > 0) {
            for (int k = 0; k < row.excitationResonanceCount; ++k)
                SetBandwidth(*row.excitationResonances[k], kExcitationBandwidth);
            // Frequency and width are settled before the fit, which reads them from this
            // resonance.
            CResonance& first = *row.excitationResonances[0];
            first.Set(kExcitationFrequency, first.GetAmplitudeDb(), first.GetBandwidth());
            FitExcitationResonance(frame, nyquist);
        }
        if (frame.HasResonances(0))
            for (int k = 0; k < row.resonanceCount; ++k)
                SetBandwidth(*row.resonances[k], k < 2 ? kFirstBandwidths : kExcitationBandwidth);
        frame.EstimateSpectralShapeResidual(0, nyquist);
    });
}

void DeleteRowModel(CSmsRegion& region, char row)
{
    const unsigned bits =
        CSmsFrame::ResonanceBit(row) | CSmsFrame::ExcitationBit(row) | CSmsFrame::ShapeResidualBit(row);
    ForEachFrame(region, [bits](CSmsFrame& frame) { frame.Clear(bits, 0); });
}

void CopyShapeResidualToSpectra(CSmsTrack& track, char row, float nyquist)
{
    platform::Lock lock(track.GetLock());
    for (CSmsFrame* frame : FramesOf(track)) {
        const unsigned flags = frame->GetFlags();
        const int n = frame->GetResidualSize();
        // The shape residual only qualifies the frame; its values are not read below.
        if (!(flags & CSmsFrame::kResidualBits) || !(flags & CSmsFrame::ShapeResidualBit(row)) ||
            !frame->GetSpectralShape() || n <= 0)
            continue;
        // Envelope and level go with the old magnitudes, which are about to be replaced.
        frame->Clear(CSmsFrame::ResidualEnvelope | CSmsFrame::ResidualLevel, 0);
        if (frame->AllocateResidual(n, CSmsFrame::ResidualMagnitudes, 1) != 0)
            continue;
        const SmsEpRRow& epr = frame->GetEpRRow(row);
        const bool excitation = frame->HasExcitation(row) != 0;
        const int resonances = frame->HasResonances(row) ? epr.resonanceCount : 0;
        float* magnitudes = frame->GetResidualMagnitudes();
        const CEnvelope* shape = frame->GetSpectralShape();
        for (int j = 0; j < n; ++j) {
            // Spans 0 to 1 inclusive: n = 5, j = 2 gives 0.5. A single value sits at 0, avoiding a
            // division by zero.
            const double x = n > 1 ? static_cast<double>(j) / (n - 1) : 0.0;
            const double f = x * nyquist;
            // Resonances add up as linear amplitudes, with 32768 as 0 dB: a sum of 3276.8 gives
            // -20 dB.
            double sum = 0.0;
            for (int k = 0; k < resonances; ++k)
                sum += epr.resonances[k]->GetLinearResponse(f);
            // Where no resonance reaches, the model stands at the floor (not -FLT_MAX, which would
            // make the residual infinite).
            double model = sum > 0.0 ? std::max(kModelFloorDb, 20.0 * std::log10(sum / 32768.0)) : kModelFloorDb;
            // Added in dB after the floor, which bounds the resonance sum alone. At f = 0 the
            // slope term vanishes and only the gain remains.
            if (excitation)
                model += epr.excitationGain + epr.excitationSlopeDepth * (std::exp(epr.excitationSlope * f) - 1.0);
            const double value = shape->GetValue(x) + frame->GetLevel() - model;
            magnitudes[j] = static_cast<float>(value);
        }
        frame->Normalize(0x10, nyquist, 0);
    }
}

bool ArticulationJoin::Join(CSmsTrack& track)
{
    if (track.GetRegionCount() < 3)
        return false;
    // Read before the removal, after which region 2 no longer exists under that index.
    boundary = track.GetRegionStart(2);
    joined = track.RemoveRegion(1, /*giveFramesToNeighbour=*/1) == 0;
    return joined;
}

void ArticulationJoin::Split(CSmsTrack& track, int firstUnit, int secondUnit)
{
    if (!joined)
        return;
    // Reset first, so a second Split without a new Join does nothing.
    joined = false;
    track.InsertRegion(1);
    // Region 1 is inserted again before its right edge can move to the recorded boundary; the
    // phoneme codes follow once both regions exist.
    track.MoveRegionBoundary(1, /*rightSide=*/1, boundary);
    // The cast keeps the low 8 bits, so codes must lie within 0 to 255.
    if (CSmsRegion* a = track.GetRegion(1))
        a->SetPhoneticUnit(static_cast<unsigned char>(firstUnit));
    if (CSmsRegion* b = track.GetRegion(2))
        b->SetPhoneticUnit(static_cast<unsigned char>(secondUnit));
}

} // namespace sinesedits
