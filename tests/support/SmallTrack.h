// Small SMS tracks built in memory, for the tests of the model and of the code that reads tracks.
// Header-only: it needs the smsmodel library, which the support library does not link.
#pragma once

#include <memory>
#include <vector>

#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace testsupport {

// A frame at `time` (pitch in Hz, level -6 dB, residual level -30 dB) whose partial k has frequency
// (k + 1) x pitch, magnitude -3 - k dB and phase k / 10, and whose residual bin k has magnitude
// -40 - k dB. No partial or residual arrays when the counts are 0.
inline std::unique_ptr<CSmsFrame> MakeSmsFrame(double time, float pitchHz, int sines = 0, int residualSize = 0)
{
    auto frame = std::make_unique<CSmsFrame>();
    frame->SetTime(time);
    unsigned mask = CSmsFrame::Pitch | CSmsFrame::Level | CSmsFrame::ResidualLevel;
    if (sines > 0)
        mask |= CSmsFrame::kSineBits;
    if (residualSize > 0)
        mask |= CSmsFrame::ResidualMagnitudes;
    SmsFrameAllocRequest request;
    request.mask = mask;
    request.sineCount = sines;
    request.residualSize = residualSize;
    frame->Allocate(request);
    frame->SetStoredPitch(pitchHz);
    frame->SetLevel(-6.0f);
    frame->SetResidualLevel(-30.0f);
    for (int k = 0; k < sines; ++k) {
        frame->GetFrequencies()[k] = static_cast<float>(k + 1) * pitchHz;
        frame->GetMagnitudes()[k] = -3.0f - static_cast<float>(k);
        frame->GetPhases()[k] = static_cast<float>(k) / 10.0f;
    }
    for (int k = 0; k < residualSize; ++k)
        frame->GetResidualMagnitudes()[k] = -40.0f - static_cast<float>(k);
    return frame;
}

// A track whose regions have the given durations, each with frames every framePeriod from its
// start (region times 0, p, 2p, ... below its duration); the n-th frame of the track is pitched
// 100 + n Hz.
inline std::unique_ptr<CSmsTrack> MakeSmallTrack(const std::vector<double>& durations, double framePeriod,
                                                 int sines = 0, int residualSize = 0)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(framePeriod);
    int n = 0;
    for (double duration : durations) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(framePeriod);
        for (int k = 0; k * framePeriod < duration - 1e-9; ++k)
            region->AddFrame(MakeSmsFrame(k * framePeriod, 100.0f + static_cast<float>(n++), sines, residualSize));
        region->SetDuration(duration);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

} // namespace testsupport
