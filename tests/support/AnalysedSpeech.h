// Real material for the recognition dialogs: espeak-ng speech (MakeSpeech) analysed by the system's own
// analysis with Mel analysis on (or at the default settings, which make no mel data), saved as a one-track SMS file
// whose track is cut into 2^splits regions labelled with the unit codes 0, 1, ..., units - 1 in turn. False when a peer
// or a step fails.
#pragma once

#include <string>

#include "analysis/SmsAnalyzer.h"
#include "core/SmsAnalysisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "support/Recordings.h"
#include "support/TempDir.h"

namespace testsupport {

inline bool MakeAnalysedSpeech(const TempDir& dir, const std::string& wavPath, const std::string& smsPath, int splits,
                               int units, bool melAnalysis = true)
{
    if (!MakeSpeech(dir, wavPath))
        return false;
    CSound sound(wavPath.c_str());
    if (sound.Open(1) != 0)
        return false;
    constexpr unsigned kMelAnalysisId = 80;
    CSmsAnalysisParams params;
    params.TimeMode = 2;
    if (melAnalysis)
        params.SetParameter(kMelAnalysisId, 1.0f, 0.0f);
    CSmsRegionAnalyzer analyzer(sound.GetSampleRate(), &params);
    CSmsFile file;
    analyzer.AnalyzeSound(&sound, &file, /*showProgress=*/0, nullptr);
    CSmsTrack* track = file.GetGenericCount() == 1 ? file.GetTrack(0, 0) : nullptr;
    if (!track)
        return false;
    if (track->GetRegionCount() > 1)
        track->MergeAllRegions(1);
    for (int s = 0; s < splits; ++s)
        for (int r = track->GetRegionCount() - 1; r >= 0; --r)
            track->InsertRegion(r);
    for (int r = 0; r < track->GetRegionCount(); ++r) {
        CSmsRegion* region = track->GetRegion(r);
        region->SetPhoneticUnit(static_cast<uint8_t>(r % units));
        region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
    }
    return file.SaveTrack(smsPath.c_str(), track, 0xFFFFFFFu, /*diskCache=*/0, nullptr) == 0;
}

} // namespace testsupport
