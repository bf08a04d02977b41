// The analyse operation: a workspace's input sound (and a split-off right channel) into new
// tracks of its SMS file, handed to the open views.
#include "analysis/SmsAnalyzer.h"
#include "app/WorkspaceManager.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

// Analyses the sound into a new generic of the file; the reference to its track 0, or an untagged
// reference when the analyser appended nothing (a refused parameter set, an empty sound).
TrackReference AnalyzeIntoNewGeneric(CSound& sound, CSmsAnalysisParams& params, CSmsFile& file)
{
    const int before = file.GetGenericCount();
    CSmsRegionAnalyzer analyzer(sound.GetSampleRate(), &params);
    analyzer.AnalyzeSound(&sound, &file, /*showProgress=*/1, nullptr);
    if (file.GetGenericCount() <= before)
        return TrackReference{};
    return TrackReference::Of(file.GetGenericCount() - 1, 0);
}

} // namespace

int CWorkspaceManager::AnalyzeWorkspace(CWorkspace* workspace, std::unique_ptr<CSmsFile>* file, HandOut handOut)
{
    if (!workspace || !file || !workspace->InputSound)
        return kWorkspaceBadArgument;
    CWorkspace& ws = *workspace;
    if (!ws.AnalysisParams)
        ws.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    ws.AnalysisParams->TimeMode = 2;
    if (!*file)
        *file = std::make_unique<CSmsFile>();
    CSmsFile& sms = **file;

    const TrackReference first = AnalyzeIntoNewGeneric(*ws.InputSound, *ws.AnalysisParams, sms);
    // Without a new generic the count would name an earlier track as the analysis result.
    if (!first.IsValid())
        return kWorkspaceAnalysisFailed;
    ws.OutputTrack = first;
    ws.LinkedTrack = first;
    CSmsTrack* track = sms.GetTrack(first.GenericIndex, first.TrackIndex);
    if (!track)
        return kWorkspaceAnalysisFailed;

    // The output sound belongs to an earlier analysis.
    DetachOutputViews(ws, nullptr);
    ws.OutputSound.reset();

    if (ws.SynthesisParams && ws.SynthesisParams->GetValue(SynthesisParam::PulseSynthesis, 0.0) != 0.0)
        ComputeMfpaAndPulses(track, &ws);

    CSmsTrack* rightTrack = nullptr;
    if (ws.InputRightChannel) {
        const TrackReference right = AnalyzeIntoNewGeneric(*ws.InputRightChannel, *ws.AnalysisParams, sms);
        if (!right.IsValid())
            return kWorkspaceAnalysisFailed;
        ws.RightTrack = right;
        ws.LinkedRightTrack = right;
        rightTrack = sms.GetTrack(right.GenericIndex, right.TrackIndex);
        if (!rightTrack)
            return kWorkspaceAnalysisFailed;
        ws.OutputRightChannel.reset();
    }

    if (handOut != HandOut::kNone)
        AttachTrackToViews(track, rightTrack, handOut == HandOut::kAttachAndRedraw);
    return kWorkspaceOk;
}
