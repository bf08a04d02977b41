// Template tracks of a phoneme model built in memory: regions of one phoneme and kind whose frames carry
// both EpR rows (resonances, excitation, shape residual) at rising keys. Header-only (needs smsmodel).
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace testsupport {

// One template frame at a pitch (Hz): row 0 with resonances at f1 and f2 Hz (amplitude ampDb), an
// excitation (gain, slope depth 10 dB, slope -0.0005) and a shape residual with a bump at f1, a point every 100 Hz; row
// 1 with one resonance at 3000 Hz and an excitation of gain - 20 dB. With hoarseness >= 0 the frame also carries a
// features record whose entry 136 is that hoarseness.
inline std::unique_ptr<CSmsFrame> MakeTemplateFrame(double time, float pitch, float f1, float f2, float ampDb,
                                                    float gain, float hoarseness = -1.0f)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    frame->AllocatePitch(0);
    frame->SetStoredPitch(pitch);
    frame->AllocateResonances(0, 2, 1);
    frame->GetEpRRow(0).resonances[0]->Set(f1, ampDb, 80.0);
    frame->GetEpRRow(0).resonances[1]->Set(f2, ampDb - 6.0f, 120.0);
    frame->AllocateExcitationResonances(0, 0, 1);
    SmsEpRRow& row0 = frame->GetEpRRow(0);
    row0.excitationGain = gain;
    row0.excitationSlopeDepth = 10.0f;
    row0.excitationSlope = -0.0005f;
    frame->AllocateSpectralShapeResidual(0, 1);
    CEnvelope* shape = frame->GetEpRRow(0).shapeResidual.get();
    shape->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -100.0f, 100.0f,
                     0.0f, 2, 0, 0);
    for (int k = 0; k <= 220; ++k) { // every 100 Hz: a 4 dB bump of 100 Hz width at f1
        const double f = 100.0 * k;
        const double d = (f - f1) / 100.0;
        shape->AddPoint(f / 22050.0, static_cast<float>(4.0 * std::exp(-d * d)));
    }
    frame->AllocateResonances(1, 1, 1);
    frame->GetEpRRow(1).resonances[0]->Set(3000.0, -10.0, 400.0);
    frame->AllocateExcitationResonances(1, 0, 1);
    SmsEpRRow& row1 = frame->GetEpRRow(1);
    row1.excitationGain = gain - 20.0f;
    row1.excitationSlopeDepth = 0.0f;
    row1.excitationSlope = 0.0f;
    if (hoarseness >= 0.0f) {
        frame->CreateFeatures(1);
        frame->GetFeatures()->value[136] = hoarseness;
    }
    return frame;
}

struct TemplateRegionSpec {
    int phoneme;
    int kind;
    std::vector<float> keys; // pitches in Hz (or hoarseness values with byHoarseness)
    float f1 = 700.0f, f2 = 1200.0f;
    bool byHoarseness = false;
};

// A track of 22050 Hz Nyquist and 256/44100 s frames with one region per spec; frame k of a region has
// key keys[k], resonances f1 + 10 k and f2 + 10 k, amplitude -10 - k dB and gain -20 + k dB.
inline std::unique_ptr<CSmsTrack> MakeTemplateTrack(const std::vector<TemplateRegionSpec>& specs)
{
    auto track = std::make_unique<CSmsTrack>();
    const double period = 256.0 / 44100.0;
    track->SetFramePeriod(period);
    track->SetNyquistFrequency(22050.0f);
    for (const TemplateRegionSpec& spec : specs) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(period);
        region->SetKind(spec.kind);
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
        region->SetPhoneticUnit(static_cast<uint8_t>(static_cast<signed char>(spec.phoneme)));
        for (size_t k = 0; k < spec.keys.size(); ++k) {
            const float step = static_cast<float>(k);
            const float key = spec.keys[k];
            region->AddFrame(MakeTemplateFrame(static_cast<double>(k) * period, spec.byHoarseness ? 200.0f : key,
                                               spec.f1 + 10.0f * step, spec.f2 + 10.0f * step, -10.0f - step,
                                               -20.0f + step, spec.byHoarseness ? key : -1.0f));
        }
        region->SetDuration(static_cast<double>(spec.keys.size()) * period);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

} // namespace testsupport
