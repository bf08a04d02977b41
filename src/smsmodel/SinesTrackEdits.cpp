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
constexpr float kMinPitch = 20.0f;
constexpr double kExcitationBandwidth = 300.0;
constexpr double kExcitationFrequency = 310.0;
constexpr double kFirstBandwidths = 225.0;
constexpr unsigned kCopyMask = 0x7F00687;
constexpr double kModelFloorDb = -200.0;

std::vector<CSmsFrame*> FramesOf(const CSmsTrack& track)
{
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
    SmsEpRRow& row = frame.GetEpRRow(0);
    CResonance& first = *row.excitationResonances[0];
    CSmsFrame copy;
    frame.CopyTo(&copy, kCopyMask, /*copyTime=*/1);
    if (!copy.GetSpectralShape())
        copy.Normalize(0x03, 22050.0f, /*keepMemory=*/1);
    const CEnvelope* shape = copy.GetSpectralShape();
    if (!shape || shape->GetPointCount() < 2 || nyquist <= 0.0f)
        return;
    const double f = first.GetFrequency();
    const int last = shape->GetPointCount() - 1;
    const int o = std::clamp(shape->FindSegment(f / nyquist), 1, last);
    const int o1 = std::min(o + 1, last);
    const double b = std::max<double>(std::trunc(shape->GetValueAt(o)), shape->GetValueAt(o1));
    const double fitted =
        copy.FitResonanceAmplitude(shape, o, o1, f, first.GetBandwidth(), b - 10.0, b + 10.0, 40, nyquist);
    const double curve = row.excitationGain + frame.GetExcitationSlopeCurve(0, static_cast<float>(f));
    first.Set(f, fitted + copy.GetLevel() - curve, first.GetBandwidth());
}

} // namespace

int SmoothTrackSines(CSmsTrack& track)
{
    platform::Lock lock(track.GetLock());
    const std::vector<CSmsFrame*> frames = FramesOf(track);
    const int n = static_cast<int>(frames.size());
    int sines = 0;
    for (const CSmsFrame* frame : frames)
        sines = std::max(sines, frame->GetSineCount());
    std::vector<float> f(static_cast<std::size_t>(n)), m(f.size()), newF(f.size()), newM(f.size());
    auto holds = [](const CSmsFrame* frame) { return (frame->GetFlags() & CSmsFrame::kSineBits) != 0; };
    for (int i = 0; i < sines; ++i) {
        for (int k = 0; k < n; ++k) {
            const CSmsFrame* frame = frames[static_cast<std::size_t>(k)];
            const float* freqs = frame->GetFrequencies();
            const bool full =
                holds(frame) && frame->GetPitch() > kMinPitch && i < frame->GetSineCount() && freqs && freqs[i] > 0.0f;
            f[static_cast<std::size_t>(k)] = full ? freqs[i] : 0.0f;
            const float* mags = frame->GetMagnitudes();
            m[static_cast<std::size_t>(k)] = full ? (mags ? mags[i] : 0.0f) : CSmsFrame::kNoPeak;
        }
        for (int k = 0; k < n; ++k) {
            const auto at = static_cast<std::size_t>(k);
            newF[at] = f[at];
            newM[at] = m[at];
            if (!(f[at] > 0.0f))
                continue;
            auto pick = [&](int index, std::size_t fallback) {
                const auto j = static_cast<std::size_t>(std::clamp(index, 0, n - 1));
                return f[j] > 0.0f ? j : fallback;
            };
            const std::size_t b1 = pick(k - 1, at), b2 = pick(k - 2, b1);
            const std::size_t a1 = pick(k + 1, at), a2 = pick(k + 2, a1);
            newF[at] = (f[b1] + f[b2] + f[a1] + f[a2]) / 4.0f;
            newM[at] = (m[b1] + m[b2] + m[a1] + m[a2]) / 4.0f;
        }
        for (int k = 0; k < n; ++k) {
            CSmsFrame* frame = frames[static_cast<std::size_t>(k)];
            if (!holds(frame) || i >= frame->GetSineCount())
                continue;
            if (float* freqs = frame->GetFrequencies())
                freqs[i] = newF[static_cast<std::size_t>(k)];
            if (float* mags = frame->GetMagnitudes())
                mags[i] = newM[static_cast<std::size_t>(k)];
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
        frame.EstimateSpectralShapeResidual(0, nyquist);
        CEnvelope* residual = (frame.GetFlags() & CSmsFrame::ShapeResidual0) ? row.shapeResidual.get() : nullptr;
        if (frame.HasExcitation(0) && row.excitationResonanceCount > 0 && residual && nyquist > 0.0f) {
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
        if (!(flags & CSmsFrame::kResidualBits) || !(flags & CSmsFrame::ShapeResidualBit(row)) ||
            !frame->GetSpectralShape() || n <= 0)
            continue;
        frame->Clear(CSmsFrame::ResidualEnvelope | CSmsFrame::ResidualLevel, 0);
        if (frame->AllocateResidual(n, CSmsFrame::ResidualMagnitudes, 1) != 0)
            continue;
        const SmsEpRRow& epr = frame->GetEpRRow(row);
        const bool excitation = frame->HasExcitation(row) != 0;
        const int resonances = frame->HasResonances(row) ? epr.resonanceCount : 0;
        float* magnitudes = frame->GetResidualMagnitudes();
        const CEnvelope* shape = frame->GetSpectralShape();
        for (int j = 0; j < n; ++j) {
            const double x = n > 1 ? static_cast<double>(j) / (n - 1) : 0.0;
            const double f = x * nyquist;
            double sum = 0.0;
            for (int k = 0; k < resonances; ++k)
                sum += epr.resonances[k]->GetLinearResponse(f);
            // Where no resonance reaches, the model stands at the floor (not -FLT_MAX, which would
            // make the residual infinite).
            double model = sum > 0.0 ? std::max(kModelFloorDb, 20.0 * std::log10(sum / 32768.0)) : kModelFloorDb;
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
    boundary = track.GetRegionStart(2);
    joined = track.RemoveRegion(1, /*giveFramesToNeighbour=*/1) == 0;
    return joined;
}

void ArticulationJoin::Split(CSmsTrack& track, int firstUnit, int secondUnit)
{
    if (!joined)
        return;
    joined = false;
    track.InsertRegion(1);
    track.MoveRegionBoundary(1, /*rightSide=*/1, boundary);
    if (CSmsRegion* a = track.GetRegion(1))
        a->SetPhoneticUnit(static_cast<unsigned char>(firstUnit));
    if (CSmsRegion* b = track.GetRegion(2))
        b->SetPhoneticUnit(static_cast<unsigned char>(secondUnit));
}

} // namespace sinesedits
