/*
 * Builds tracks that hold structure but no sound data. A silent track gets one region of frames
 * carrying only their times, while a timbre skeleton gets a pair of frameless regions for each
 * phonetic unit. Both take their regions from MakeRegion.
 */
#include "smsmodel/BlankTrack.h"

#include <cmath>

#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

// Quotients this close below a whole number count as that number.
constexpr double kWholeTolerance = 1e-6;

} // namespace

int CBlankTrack::FramesIn(double seconds, double period)
{
    // The negated comparisons also turn NaN away.
    if (!(period > 0.0) || !(seconds > 0.0))
        return 0;
    // In doubles 0.3 / 0.1 comes out just below 3; the tolerance makes it 3 frames instead of 2.
    const double frames = std::floor(seconds / period + kWholeTolerance);
    return frames < 2147483647.0 ? static_cast<int>(frames) : 2147483647;
}

std::unique_ptr<CSmsRegion> CBlankTrack::MakeRegion(int kind, int frames, double period)
{
    auto region = std::make_unique<CSmsRegion>();
    region->SetKind(kind);
    region->SetHop(period);
    region->SetUniformHop(1);
    for (int i = 0; i < frames; ++i) {
        auto frame = std::make_unique<CSmsFrame>();
        // Multiplying by the index avoids the rounding error that a running sum would gather.
        frame->SetTime(i * period);
        region->AddFrameLarge(std::move(frame));
    }
    region->SetDuration(frames * period);
    return region;
}

int CBlankTrack::AppendSilence(CSmsTrack& track, double seconds)
{
    const double period = track.GetFramePeriod();
    // -1 means nothing was appended. A silence shorter than one period returns 0 instead, yet
    // still adds a region without frames.
    if (!(period > 0.0) || !(seconds > 0.0))
        return -1;
    const int frames = FramesIn(seconds, period);
    track.AddRegion(MakeRegion(CSmsRegion::kSilence, frames, period), -1);
    return frames;
}

std::unique_ptr<CSmsTrack> CBlankTrack::MakeSilentTrack(double rate, double seconds, double frameSize)
{
    if (!(rate > 0.0) || !(seconds > 0.0) || !(frameSize > 0.0))
        return nullptr;
    auto track = std::make_unique<CSmsTrack>();
    track->SetNyquistFrequency(static_cast<float>(rate / 2.0));
    // Must be set before AppendSilence, which reads the period back from the track.
    track->SetFramePeriod(frameSize / rate);
    AppendSilence(*track, seconds);
    return track;
}

std::unique_ptr<CSmsTrack> CBlankTrack::MakeTimbreSkeleton(float nyquist, const std::vector<uint8_t>& units)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetNyquistFrequency(nyquist);
    track->SetFramePeriod(CSmsTrack::kDefaultFramePeriod);
    for (uint8_t unit : units) {
        for (int kind : {CSmsRegion::kVoicedSteadyState, CSmsRegion::kUnvoicedFricative}) {
            std::unique_ptr<CSmsRegion> region = MakeRegion(kind, 0, CSmsTrack::kDefaultFramePeriod);
            region->SetPhoneticUnit(unit);
            region->SetRegionFlags(static_cast<uint8_t>(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit));
            // With 0 frames MakeRegion set a duration of 0, so one period is given here.
            region->SetDuration(CSmsTrack::kDefaultFramePeriod);
            track->AddRegion(std::move(region), -1);
        }
    }
    return track;
}
