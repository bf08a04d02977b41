// Tracks of known partials for the sinusoidal-track window's models and window: frames without a
// level (so magnitudes read as stored), every `period` seconds, Nyquist 1000 Hz.
#pragma once

#include <memory>
#include <vector>

#include "smsmodel/Resonance.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace sinestest {

struct Partial {
    float frequency;
    float magnitude;
};

inline std::unique_ptr<CSmsFrame> MakeFrame(double time, float pitch, const std::vector<Partial>& partials)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::kSineBits | (pitch > 0.0f ? CSmsFrame::Pitch : 0u);
    request.sineCount = static_cast<int>(partials.size());
    frame->Allocate(request);
    frame->SetStoredPitch(pitch);
    for (std::size_t k = 0; k < partials.size(); ++k) {
        frame->GetFrequencies()[k] = partials[k].frequency;
        frame->GetMagnitudes()[k] = partials[k].magnitude;
        frame->GetPhases()[k] = 0.0f;
    }
    return frame;
}

// One region of `frames` frames, each from make(k).
template <typename Make> std::unique_ptr<CSmsTrack> MakeTrack(int frames, double period, float nyquist, Make make)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(period);
    track->SetNyquistFrequency(nyquist);
    auto region = std::make_unique<CSmsRegion>();
    region->SetHop(period);
    for (int k = 0; k < frames; ++k)
        region->AddFrame(make(k));
    region->SetDuration(frames * period);
    track->AddRegion(std::move(region), -1);
    return track;
}

// The EpR model of row `row`: excitation G + D (e^(S f) - 1) and one resonance.
inline void AddEpR(CSmsFrame* frame, char row, float gain, float depth, float slope, double centre, double amplitude,
                   double bandwidth)
{
    SmsFrameAllocRequest request;
    request.mask = CSmsFrame::ExcitationBit(row) | CSmsFrame::ResonanceBit(row);
    request.resonanceCount[row ? 1 : 0] = 1;
    frame->Allocate(request);
    SmsEpRRow& epr = frame->GetEpRRow(row);
    epr.excitationGain = gain;
    epr.excitationSlopeDepth = depth;
    epr.excitationSlope = slope;
    epr.resonances[0]->Set(centre, amplitude, bandwidth);
}

} // namespace sinestest
