/*
 * Runs a fresh analysis of a workspace sound with a known pitch and copies the outcome into the
 * window's track. Both commands go the same way: FindSources picks the sound and pitch track for
 * the view kind, Analyze writes that pitch into the parameters' envelope and returns a temporary
 * file with the analysed track, and the command copies from it under the target track's lock. The
 * analysed track belongs to that file, so the file must live until the copy is done.
 */
#include "views/ResidualReanalysis.h"

#include <cfloat>
#include <cmath>
#include <memory>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "app/Workspace.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "platform/MessageSink.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "smsmodel/TrackCurve.h"
#include "views/AnalysisSettingsGuard.h"

namespace {

constexpr float kConstant = 123456.0f;

// Borrowed pointers into the workspace, complete only when FindSources has returned true.
struct Sources {
    CWorkspace* workspace = nullptr;
    CSound* sound = nullptr;
    CSmsTrack* pitchTrack = nullptr;
};

// The checks of both commands; false after the message that refuses.
bool FindSources(gui::ViewWorkspace* view, int kind, Sources* out)
{
    out->workspace = dynamic_cast<CWorkspace*>(view);
    CWorkspace* w = out->workspace;
    if (!w || !w->AnalysisParams) {
        platform::messages().show("You need to load analysis parameters!");
        return false;
    }
    // Kind 14 pairs the hybrid sound with the hybrid track. The other kinds analyse the input
    // sound, kind 4 with the input track's pitch and the rest with the output track's.
    out->sound = kind == 14 ? w->HybridSound.get() : w->InputSound.get();
    if (!out->sound) {
        platform::messages().show("There is no sound!");
        return false;
    }
    out->pitchTrack = w->FindTrack(kind == 4 ? w->InputTrack : kind == 14 ? w->HybridTrack : w->OutputTrack);
    if (!out->pitchTrack) {
        platform::messages().show("There is no pitch envelope!");
        return false;
    }
    return true;
}

// The whole sound analysed with the pitch track's pitch as the given pitch; the analysed track takes
// the pitch track's region layout. Null after a message when the analysis gives no track.
std::unique_ptr<CSmsFile> Analyze(const Sources& s)
{
    CSmsAnalysisParams& params = *s.workspace->AnalysisParams;
    AnalysisSettingsGuard saved(params, {AnalysisParam::SineModel, AnalysisParam::PitchDetection,
                                         AnalysisParam::AttackReanalysis, AnalysisParam::ResModel,
                                         AnalysisParam::SineUseResidualWindow});
    CEnvelope* pitch = nullptr;
    const double length = s.sound->GetSampleRate() > 0
                              ? static_cast<double>(s.sound->GetSampleCount()) / s.sound->GetSampleRate()
                              : 0.0;
    if (params.GetEnvelope(AnalysisParam::DefaultPitch, &pitch) == 0 && pitch && length > 0.0) {
        pitch->Reset();
        pitch->AddPoint(0.0, 0.0f);
        pitch->AddPoint(1.0, 0.0f);
        // Held only while the pitch is read: the block ends before the analysis, which therefore
        // runs without this lock.
        platform::Lock lock(s.pitchTrack->GetLock());
        for (int r = 0; r < s.pitchTrack->GetRegionCount(); ++r) {
            const CSmsRegion* region = s.pitchTrack->GetRegion(r);
            for (int j = 0; region && j < region->GetFrameCount(); ++j) {
                const CSmsFrame* frame = region->GetFrame(j);
                if (!frame)
                    continue;
                // The envelope's x is a fraction of the sound's length: a frame 0.5 s into a
                // region that starts at 1 s of a 3 s sound goes to 0.5.
                const double x = (s.pitchTrack->GetRegionStart(r) + region->TimeAt(j)) / length;
                pitch->AddPoint(x, frame->GetPitch());
            }
        }
    }
    params.SetParameter(AnalysisParam::SineModel, 1.0f, kConstant);
    params.SetParameter(AnalysisParam::PitchDetection, 0.0f, kConstant);
    params.SetParameter(AnalysisParam::AttackReanalysis, 0.0f, kConstant);
    params.SetParameter(AnalysisParam::SineUseResidualWindow, 1.0f, kConstant);
    params.SetParameter(AnalysisParam::ResModel, 4.0f, kConstant);
    auto file = std::make_unique<CSmsFile>();
    CSmsRegionAnalyzer analyzer(s.sound->GetSampleRate(), &params);
    // An analyzer that is not usable counts as a failed analysis and ends in the same message.
    const int result = analyzer.IsUsable() ? analyzer.AnalyzeSound(s.sound, file.get(), 1, nullptr) : 1;
    CSmsTrack* analysed = file->GetTrack(-1, -1);
    if (result != 0 || !analysed) {
        platform::messages().show("The residual analysis gave no track: nothing was changed.");
        return nullptr;
    }
    // The callers pair analysed and target regions by index, which only fits when both have the
    // same layout.
    s.pitchTrack->CopyRegionLayoutTo(analysed);
    return file;
}

void ClearSinusoidal(CSmsRegion* region)
{
    for (int j = 0; region && j < region->GetFrameCount(); ++j)
        if (CSmsFrame* frame = region->GetFrame(j))
            frame->Clear(CSmsFrame::kSinusoidalComponents, 0);
}

} // namespace

int ResidualReanalysis::ReanalyzeTrack(gui::ViewWorkspace* workspace, int viewKind, CSmsTrack* track)
{
    Sources s;
    if (!track || !FindSources(workspace, viewKind, &s))
        return 1;
    std::unique_ptr<CSmsFile> file = Analyze(s);
    if (!file)
        return 1;
    CSmsTrack* analysed = file->GetTrack(-1, -1);
    // Taken after Analyze, which locks the pitch track itself, and that may be this very track.
    // The long analysis thus leaves the window's track free.
    platform::Lock lock(track->GetLock());
    if (s.pitchTrack == track) {
        // The shorter side sets the limit for regions and frames alike: with 120 frames here and
        // 118 analysed, the last two keep their old residual. Sinusoidal parts are not touched in
        // this case.
        for (int r = 0; r < track->GetRegionCount() && r < analysed->GetRegionCount(); ++r) {
            CSmsRegion* to = track->GetRegion(r);
            const CSmsRegion* from = analysed->GetRegion(r);
            for (int j = 0; to && from && j < to->GetFrameCount() && j < from->GetFrameCount(); ++j)
                if (CSmsFrame* dest = to->GetFrame(j))
                    if (const CSmsFrame* source = from->GetFrame(j))
                        source->CopyTo(dest, CSmsFrame::kResidualComponents, 0);
        }
        return 0;
    }
    // The window's track object stays (every view keeps pointing at it); its content becomes the
    // analysed track without the sinusoidal part.
    analysed->CopyTimeRange(track, 1, -1, -1);
    for (int r = 0; r < track->GetRegionCount(); ++r)
        ClearSinusoidal(track->GetRegion(r));
    return 0;
}

int ResidualReanalysis::ReanalyzeRegion(gui::ViewWorkspace* workspace, int viewKind, CSmsTrack* track, int region)
{
    Sources s;
    if (!track || region < 0 || region >= track->GetRegionCount() || !FindSources(workspace, viewKind, &s))
        return 1;
    // One region index addresses both tracks, so differing counts would pick a region of another
    // stretch of sound.
    if (s.pitchTrack->GetRegionCount() != track->GetRegionCount()) {
        platform::messages().show("Sinusoidal and residual track have different segmentation!");
        return 1;
    }
    std::unique_ptr<CSmsFile> file = Analyze(s);
    if (!file)
        return 1;
    const CSmsRegion* from = file->GetTrack(-1, -1)->GetRegion(region);
    if (!from)
        return 1;
    platform::Lock lock(track->GetLock());
    CSmsRegion* to = track->GetRegion(region);
    // The region is taken over whole, unlike in ReanalyzeTrack: when the window shows the pitch
    // track, its sinusoidal part here becomes the analysed one too.
    from->CopyTo(to, 1);
    if (s.pitchTrack != track)
        ClearSinusoidal(to);
    return 0;
}
