// The pitch track the analyser itself gives a sound: CSmsRegionAnalyzer over samples at 16-bit scale with
// the given parameter set, each output frame's time, pitch and pitch error (feature word 9), in time
// order. For the pitch tests and benchmarks, which test the analyser as a user runs it.
#pragma once

#include <vector>

#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace testsupport {

struct PitchFrame {
    double time = 0.0;
    float pitch = 0.0f; // Hz, 0 = unvoiced
    float error = 0.0f; // feature word 9
};

// The frames of the file's last track.
inline std::vector<PitchFrame> PitchFramesOf(const CSmsFile& file)
{
    std::vector<PitchFrame> out;
    const CSmsTrack* track = file.GetTrack(-1, -1);
    for (int r = 0; track && r < track->GetRegionCount(); ++r) {
        const CSmsRegion* region = track->GetRegion(r);
        for (int i = 0; i < region->GetFrameCount(); ++i) {
            const CSmsFrame* frame = region->GetFrame(i);
            const SmsFrameFeatures* features = frame->GetFeatures();
            out.push_back(PitchFrame{region->TimeAt(i) + track->GetRegionStart(r), frame->GetPitch(),
                                     features ? features->value[SmsFrameFeatures::kPitchError] : 0.0f});
        }
    }
    return out;
}

// The analysis of the samples; empty when the analyser refused the set or the input.
inline std::vector<PitchFrame> AnalysePitch(CSmsAnalysisParams* params, int rate, const std::vector<float>& samples)
{
    CSmsRegionAnalyzer analyzer(rate, params);
    CSmsFile file;
    SampleBlock block{samples.data(), static_cast<int>(samples.size()), rate};
    if (analyzer.AnalyzeSound(nullptr, &file, 0, &block) != 0)
        return {};
    return PitchFramesOf(file);
}

} // namespace testsupport
