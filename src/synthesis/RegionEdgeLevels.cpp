/*
 * Measures how loud a region is at its two ends by synthesising a few frames from each and taking
 * the peak-to-peak range of the result. MeasureRegionEdgeLevels sets up the parameters and picks
 * the frames, SynthesiseEdge renders copies of them in a temporary track, and EdgeLevelDb turns
 * the range into decibels. The region's own frames are changed only by the level stored in the
 * first and last one. The three parameters it sets keep their new values after the call.
 */
#include "synthesis/RegionEdgeLevels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr int kEdgeFrames = 4;

// Synthesises copies of region frames [first, last] (times shifted by -shift) and, when given, a copy of
// next one frame period after them; the level of the samples, leaving out next's hop, or of the
// synthesiser's float output buffer when the sound holds no samples in memory. False when the
// synthesiser gave no sound.
bool SynthesiseEdge(const CSmsRegion& region, int first, int last, double shift, const CSmsTrack& track,
                    CSynthesisParams* params, const CSmsFrame* next, float* level)
{
    // Declared before the synthesiser, which is given its address, so that it is destroyed after
    // it.
    std::unique_ptr<CSound> sound;
    CSmsSynthesizer synthesizer(params, nullptr, &sound, nullptr, nullptr, nullptr);
    {
        CSmsTrack temporary;
        temporary.SetNyquistFrequency(track.GetNyquistFrequency());
        temporary.SetFramePeriod(track.GetFramePeriod());
        temporary.SetResidualModel(track.GetResidualModel());
        temporary.SetWindowType(track.GetWindowType());
        auto copy = std::make_unique<CSmsRegion>();
        for (int i = first; i <= last; ++i) {
            auto frame = std::make_unique<CSmsFrame>();
            region.GetFrame(i)->CopyTo(frame.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
            frame->SetTime(frame->GetTime() - shift);
            copy->AddFrame(std::move(frame));
        }
        if (next) {
            auto frame = std::make_unique<CSmsFrame>();
            next->CopyTo(frame.get(), CSmsFrame::kComponentBits, /*copyTime=*/1);
            // The next frame goes one period after the copied frames, whatever its own time was,
            // so the last edge is synthesised with a successor.
            frame->SetTime(copy->GetDuration() + track.GetFramePeriod());
            copy->AddFrame(std::move(frame));
        }
        copy->SetUniformHop(1);
        copy->SetDuration(copy->GetDuration() + track.GetFramePeriod());
        temporary.AddRegion(std::move(copy), -1);
        synthesizer.SynthesizeTrack(&temporary, nullptr);
    }
    if (!sound)
        return false;
    // The start values are crossed on purpose: if no sample widens them, the range is -200000 and
    // EdgeLevelDb gives its lowest value.
    double max = -100000.0;
    double min = 100000.0;
    auto widen = [&](double value) {
        max = std::max(max, value);
        min = std::min(min, value);
    };
    if (sound->GetMemoryCapacity() == 0) {
        // A sound without a sample buffer (written to a file): the synthesiser's float output buffer,
        // all of it.
        for (const float value : synthesizer.GetAccumulator())
            widen(value);
        *level = EdgeLevelDb(max, min);
        return true;
    }
    int count = sound->GetSampleCount();
    if (next) {
        // Twice the Nyquist frequency is the sampling rate, so this is one frame period in
        // samples: 22050 Hz and 0.01 s leave out the last 441.
        const double nextHop = 2.0 * static_cast<double>(track.GetNyquistFrequency()) * track.GetFramePeriod();
        count = static_cast<int>(static_cast<double>(count) - nextHop);
    }
    if (count > 0) {
        std::vector<short> samples(static_cast<size_t>(count));
        sound->GetSoundData(samples.data(), count, 0);
        for (const short value : samples)
            widen(value);
    }
    *level = EdgeLevelDb(max, min);
    return true;
}

} // namespace

void SetFrameWaveformLevel(CSmsFrame* frame, float level)
{
    // Features that already exist are kept, and only the level in them is overwritten.
    if (!frame->GetFeatures())
        frame->CreateFeatures(/*clear=*/1);
    frame->GetFeatures()->value[SmsFrameFeatures::kWaveformLevelDb] = level;
}

float EdgeLevelDb(double max, double min)
{
    const double range = max - min;
    // Written as a negated test so that a NaN range is caught too; silence gives range 0 and would
    // otherwise reach the logarithm.
    if (!(range > 0.0))
        return -FLT_MAX;
    // A range of 16384 gives about -6 dB, and a full 16-bit swing of 65535 about +6 dB, so levels
    // above 0 are normal.
    return static_cast<float>(20.0 * std::log10(range / 32768.0));
}

int MeasureRegionEdgeLevels(CSmsRegion* region, const CSmsTrack* track, CSynthesisParams* params, const CSmsFrame* next)
{
    if (!region || !track || !params)
        return 0;
    const int n = region->GetFrameCount();
    if (n == 0)
        return 0;
    using namespace SynthesisParam;
    // The added 0.5 makes the cast below round to the nearest sample instead of cutting off.
    const double hop = 2.0 * static_cast<double>(track->GetNyquistFrequency()) * track->GetFramePeriod() + 0.5;
    params->SetParameter(FrameSize, static_cast<float>(static_cast<int>(hop)), CEnvelope::kWholeEnvelope);
    params->SetParameter(WindowSize, std::clamp(track->GetResidualModel(), 1.0f, 64.0f), CEnvelope::kWholeEnvelope);
    params->SetParameter(WindowType, static_cast<float>(std::clamp(track->GetWindowType(), 0, 12)),
                         CEnvelope::kWholeEnvelope);

    float level = 0.0f;
    const int firstCount = std::min(n, kEdgeFrames);
    // With a single frame both edges store into the same frame, so the level of the last edge is
    // the one that remains.
    if (SynthesiseEdge(*region, 0, firstCount - 1, 0.0, *track, params, nullptr, &level))
        SetFrameWaveformLevel(region->GetFrame(0), level);
    // Ten frames give 6 to 9 for the last edge. With five, the edges overlap: 0 to 3 and 1 to 4.
    const int lastStart = n >= kEdgeFrames + 1 ? n - kEdgeFrames : 0;
    // Subtracting the first copied frame's time makes the last edge start at time 0, as a short
    // sound of its own.
    const double shift = region->GetFrame(lastStart)->GetTime();
    if (SynthesiseEdge(*region, lastStart, n - 1, shift, *track, params, next, &level))
        SetFrameWaveformLevel(region->GetFrame(n - 1), level);
    return 0;
}
