// The track- and region-wide commands of the sinusoidal-track window: smoothing the partial tracks,
// re-analysis with the track's own pitch, and the region EpR commands (with the articulation rule).
#include <memory>

#include "analysis/AnalysisParamIds.h"
#include "analysis/SmsAnalyzer.h"
#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "core/ParamFile.h"
#include "core/ParamSetList.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "smsmodel/SinesTrackEdits.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/SynthesisParamIds.h"
#include "views/AnalysisSettingsGuard.h"
#include "views/SinesWnd.h"

namespace {

constexpr float kConstant = 123456.0f;
// Frame components that a re-analysis carries over from the old frames. The whole-track command
// adds the zone points to this mask, the region command uses it alone.
constexpr unsigned kRowZeroModel = 0xE00000;
// Compared with the manager's voice-database category. At this value the commands that follow the
// articulation rule accept only regions 1 and 2, and refuse the one whose unit is unvoiced.
constexpr int kArticulationCategory = 2;
constexpr int kAnalysisParamFile = 1;
const char* const kSelectRegion = "You have to select the region you want to estimate!";

void ShowMessage(const char* text)
{
    platform::messages().show(text);
}

// The cast comes before the division so that fractions of a second survive: 66150 samples at 44100
// Hz give 1.5. A sample rate of zero or less gives 0.0, which SetGivenPitch takes as a reason to
// do nothing.
double SoundDuration(const CSound& sound)
{
    return sound.GetSampleRate() > 0 ? static_cast<double>(sound.GetSampleCount()) / sound.GetSampleRate() : 0.0;
}

// DefaultPitch becomes the region's pitch curve over the sound: its first and last pitch at 0 and 1,
// then every frame at (start + frame time) / duration.
void SetGivenPitch(CSmsAnalysisParams& params, const CSmsRegion& region, double start, double duration)
{
    // The envelope is borrowed from params and edited in place. With no envelope or no duration
    // the old curve stays, since the times below are divided by duration.
    CEnvelope* pitch = nullptr;
    if (params.GetEnvelope(AnalysisParam::DefaultPitch, &pitch) != 0 || !pitch || duration <= 0.0)
        return;
    const int n = region.GetFrameCount();
    // A missing frame counts as pitch 0, so the curve still gets a point for its time.
    auto pitchOf = [&region](int k) {
        const CSmsFrame* frame = region.GetFrame(k);
        return frame ? frame->GetPitch() : 0.0f;
    };
    pitch->Reset();
    // The end points make the curve span the whole sound even when the region covers only part of
    // it. For a region starting at 2.0 s in a 10 s sound, the frame at 0.5 s lands at (2.0 + 0.5)
    // / 10 = 0.25.
    pitch->AddPoint(0.0, n > 0 ? pitchOf(0) : 0.0f);
    pitch->AddPoint(1.0, n > 0 ? pitchOf(n - 1) : 0.0f);
    for (int k = 0; k < n; ++k)
        pitch->AddPoint((start + region.TimeAt(k)) / duration, pitchOf(k));
}

// Frames present in both regions: the new frame takes the old one's components of mask.
void CopyModelFrames(const CSmsRegion& from, CSmsRegion& to, unsigned mask)
{
    // Frames are paired by index, not by time, and the surplus of the longer region is left alone:
    // with 120 old and 118 new frames, the last two old ones are not copied.
    const int n = std::min(from.GetFrameCount(), to.GetFrameCount());
    for (int k = 0; k < n; ++k)
        if (const CSmsFrame* old = from.GetFrame(k))
            if (CSmsFrame* fresh = to.GetFrame(k))
                old->CopyTo(fresh, mask, /*copyTime=*/0);
}

} // namespace

// Shared precondition check of the region commands: null means no track, an index out of range
// (including -1 for no selection) or a region without frames. A non-null result therefore also
// proves that m_pDataObject is set and that frame index 0 is in range.
CSmsRegion* CSinesWnd::UsableRegion(int index) const
{
    if (!m_pDataObject || index < 0 || index >= m_pDataObject->GetRegionCount())
        return nullptr;
    CSmsRegion* region = m_pDataObject->GetRegion(index);
    return region && region->GetFrameCount() > 0 ? region : nullptr;
}

// Redraws this window, then invalidates the views numbered from 53 upwards, one for each of kinds:
// a value of 2 reaches views 53 and 54. Without a manager only this window is redrawn.
void CSinesWnd::RefreshEpRViews(int kinds)
{
    platform::postRedrawAll(Handle(), 0);
    if (m_pWorkspaceManager)
        for (int k = 0; k < kinds; ++k)
            m_pWorkspaceManager->InvalidateView(static_cast<signed char>(53 + k));
}

// The link group is taken from the first pane, so a window without panes has no group to move and
// returns early.
void CSinesWnd::MoveLinkedCursors(double t)
{
    if (!m_pWorkspaceManager || m_Panes.empty())
        return;
    m_pWorkspaceManager->SetLinkedCursor(m_Panes[0].XLinkGroup, t);
    m_pWorkspaceManager->SetLinkedValue(0, nullptr, t);
}

// Without a workspace both units are 255. A unit that is outside the dictionary, or has no
// dictionary to be looked up in, is reported as voiced, so the callers go on with it instead of
// refusing it.
void CSinesWnd::ArticulationUnits(int* first, int* second, bool* firstUnvoiced, bool* secondUnvoiced) const
{
    *first = m_pWorkspace ? m_pWorkspace->GetArticulationUnit(0) : 255;
    *second = m_pWorkspace ? m_pWorkspace->GetArticulationUnit(1) : 255;
    const CPhoneticDictionary* dictionary = m_pWorkspace ? m_pWorkspace->GetPhoneticDictionary() : nullptr;
    auto unvoiced = [dictionary](int unit) {
        return dictionary && unit >= 0 && unit < dictionary->GetUnitCount() &&
               dictionary->IsUnitUnvoiced(static_cast<unsigned char>(unit)) != 0;
    };
    *firstUnvoiced = unvoiced(*first);
    *secondUnvoiced = unvoiced(*second);
}

// ---- 6003, 872 ------------------------------------------------------------------------------------

void CSinesWnd::OnSmoothSineTracks()
{
    if (!m_pDataObject)
        return;
    sinesedits::SmoothTrackSines(*m_pDataObject);
    // The manager redraws the other views as well; without one, only this window can be asked to
    // repaint.
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(true);
    else
        platform::postRedrawAll(Handle(), 0);
}

void CSinesWnd::OnDeleteResonancesFrom()
{
    CSmsRegion* region = UsableRegion(m_CurrentRegion);
    // A missing track ends the command silently, while a track without a usable region gets the
    // message. Both cases leave region null, so the track has to be tested first.
    if (!m_pDataObject)
        return;
    if (!region) {
        ShowMessage(kSelectRegion);
        return;
    }
    double index = 0.0;
    Prompt("Resonance index", &index);
    if (index < 0.0) {
        ShowMessage("Invalid index!");
        return;
    }
    // The index is capped before the cast because converting a double beyond the range of int is
    // undefined: an entry of 3e9 becomes 1000000.
    region->DeleteResonancesFrom(0, static_cast<float>(Nyquist()), static_cast<int>(std::min(index, 1e6)));
    RefreshEpRViews();
}

// Common frame for estimates passed in as a function: it picks the region, holds the track's lock
// during the work and refreshes afterwards. With nothing selected it selects region 0, and that
// selection remains after the command.
void CSinesWnd::RunFrameEstimate(void (*estimate)(CSmsRegion&, float))
{
    if (m_CurrentRegion == -1)
        m_CurrentRegion = 0;
    CSmsRegion* region = UsableRegion(m_CurrentRegion);
    if (!region) {
        ShowMessage(kSelectRegion);
        return;
    }
    {
        // The inner block ends the wait cursor and the lock before the views are refreshed.
        // UsableRegion has already shown that m_pDataObject is not null.
        platform::WaitCursor wait;
        platform::Lock lock(m_pDataObject->GetLock());
        estimate(*region, static_cast<float>(Nyquist()));
    }
    RefreshEpRViews();
}

// ---- 634 ------------------------------------------------------------------------------------------

void CSinesWnd::OnEstimateRegionFromEnds()
{
    CSmsTrack* track = m_pDataObject;
    if (!track)
        return;
    const float nyquist = static_cast<float>(Nyquist());
    const int type = WorkspaceType();
    if (type == 0 || type == 1) {
        RunFrameEstimate(sinesedits::EstimateRegionFrames);
        return;
    }
    // Without a manager the category is -1, so the articulation rule is skipped and the current
    // selection is used as it is.
    const int category = m_pWorkspaceManager ? m_pWorkspaceManager->GetVoiceDBCategory() : -1;
    // Declared outside the branch because Split at the end needs the same object that Join used.
    sinesedits::ArticulationJoin join;
    int first = 255, second = 255;
    if (category == kArticulationCategory) {
        bool firstUnvoiced = false, secondUnvoiced = false;
        ArticulationUnits(&first, &second, &firstUnvoiced, &secondUnvoiced);
        // With no selection the voicing decides: both units voiced joins the track and takes
        // region 1, only the first voiced takes region 1, only the second takes region 2. The
        // returns in this chain lie on branches that have not joined anything, so none of them
        // skips a needed Split.
        if (m_CurrentRegion < 0) {
            if (!firstUnvoiced && !secondUnvoiced) {
                m_CurrentRegion = 1;
                join.Join(*track);
            } else if (!firstUnvoiced) {
                m_CurrentRegion = 1;
            } else if (!secondUnvoiced) {
                m_CurrentRegion = 2;
            } else {
                ShowMessage("You do not have to estimate unvoiced regions!");
                return;
            }
        } else if ((m_CurrentRegion == 1 && firstUnvoiced) || (m_CurrentRegion == 2 && secondUnvoiced)) {
            ShowMessage("You do not have to estimate an unvoiced region!");
            return;
        } else if (m_CurrentRegion != 1 && m_CurrentRegion != 2) {
            ShowMessage("You are trying to estimate an invalid region!");
            return;
        }
    }
    // Looked up only after a possible Join, since the join works on the track's regions and an
    // earlier pointer might no longer fit.
    CSmsRegion* region = UsableRegion(m_CurrentRegion);
    if (!region) {
        ShowMessage(kSelectRegion);
    } else {
        const CSmsFrame* firstFrame = region->GetFrame(0);
        const CSmsFrame* lastFrame = region->GetFrame(region->GetFrameCount() - 1);
        const double start = track->GetRegionStart(m_CurrentRegion);
        if (!firstFrame || !firstFrame->HasResonances(0)) {
            ShowMessage("The first frame of the region has to be already modeled");
            MoveLinkedCursors(start);
        } else if (!lastFrame || !lastFrame->HasResonances(0)) {
            ShowMessage("The last frame of the region has to be already modeled");
            // The region's own end for the last region, which has no next one.
            const double end = m_CurrentRegion + 1 < track->GetRegionCount()
                                   ? track->GetRegionStart(m_CurrentRegion + 1)
                                   : start + region->GetDuration();
            // One frame period before the end puts the cursor on the last frame. If the next
            // region starts at 1.25 s and the period is 0.005 s, the cursor goes to 1.245 s.
            MoveLinkedCursors(end - FramePeriod());
        } else {
            region->EstimateEpRModel(0, nyquist, category);
            RefreshEpRViews();
        }
    }
    // Outside the if chain on purpose: a joined track has to be split again even when the estimate
    // was refused for lack of a usable region or a modeled end frame.
    join.Split(*track, first, second);
}

// ---- The region EpR commands ------------------------------------------------------------------------

void CSinesWnd::OnRegionEpRCommand(int id)
{
    CSmsTrack* track = m_pDataObject;
    if (!track)
        return;
    const float nyquist = static_cast<float>(Nyquist());
    const char row = Row();
    switch (id) {
    case kCopyShapeResidual:
        sinesedits::CopyShapeResidualToSpectra(*track, row, nyquist);
        return;
    case kDeleteEpRModel:
        if (m_CurrentRegion < 0) {
            // There is no fallback to region 0 here, as there is for the amplitude estimate:
            // deleting needs an explicit selection.
            ShowMessage("You have to select the region in which you want to delete EpR Model!");
        } else if (CSmsRegion* region = UsableRegion(m_CurrentRegion)) {
            platform::Lock lock(track->GetLock());
            sinesedits::DeleteRowModel(*region, row);
        }
        return;
    case kEstimateAmplitudes: {
        // With no selection region 0 is used, but m_CurrentRegion is left as it was, unlike in
        // RunFrameEstimate.
        CSmsRegion* region = UsableRegion(m_CurrentRegion < 0 ? 0 : m_CurrentRegion);
        if (!region) {
            ShowMessage(kSelectRegion);
            return;
        }
        region->EstimateResonanceAmplitudes(0, nyquist);
        region->EstimateResidualSpectralShape(0, nyquist);
        // Two kinds, so views 53 and 54 are invalidated.
        RefreshEpRViews(2);
        return;
    }
    case kEstimateStationary: {
        CSmsRegion* region = UsableRegion(m_CurrentRegion);
        if (!region)
            return;
        const CSmsFrame* first = region->GetFrame(0);
        // A row that exists but holds no resonances is refused too, because the estimate starts
        // from the first frame's model.
        if (!first || !first->HasResonances(0) || first->GetEpRRow(0).resonanceCount <= 0) {
            ShowMessage("The first frame of the region has to be already modeled");
            MoveLinkedCursors(track->GetRegionStart(m_CurrentRegion));
            return;
        }
        region->EstimateEpRStationaryModel(nyquist);
        RefreshEpRViews();
        return;
    }
    case kEstimateGlottalModel:
        RunFrameEstimate(sinesedits::EstimateGlottalModel);
        return;
    case kEstimateShapeResidual:
    // Both ids need the same region check and refresh, and differ only in the call in between.
    case kDeltaOverAverage: {
        CSmsRegion* region = UsableRegion(m_CurrentRegion);
        if (!region) {
            ShowMessage(kSelectRegion);
            return;
        }
        if (id == kEstimateShapeResidual)
            region->EstimateResidualSpectralShape(0, nyquist);
        else
            region->ComputeEpRDeltaOverAverage(0, nyquist);
        RefreshEpRViews();
        return;
    }
    default:
        break;
    }
    // 868, 871 and 898, with the articulation rule.
    auto run = [id, nyquist](CSmsRegion& region) {
        if (id == kInterpolateBandwidths)
            region.InterpolateResonanceBandwidths(0, nyquist);
        else if (id == kSmoothEpR)
            region.SmoothEpRModel(0, nyquist);
        else
            region.SmoothEpRResonances(0, nyquist);
    };
    const int category = m_pWorkspaceManager ? m_pWorkspaceManager->GetVoiceDBCategory() : -1;
    // Outside the articulation category there is no voicing rule: the selected region is processed
    // directly and nothing is joined.
    if (category != kArticulationCategory) {
        CSmsRegion* region = UsableRegion(m_CurrentRegion);
        if (!region) {
            ShowMessage(kSelectRegion);
            return;
        }
        run(*region);
        RefreshEpRViews();
        return;
    }
    int first = 255, second = 255;
    bool firstUnvoiced = false, secondUnvoiced = false;
    ArticulationUnits(&first, &second, &firstUnvoiced, &secondUnvoiced);
    sinesedits::ArticulationJoin join;
    // The choice ends as in the estimate command: region 2 if only the second unit is voiced,
    // otherwise region 1, joined first when both are voiced. Join happens only on the branch
    // without a selection, which then runs on to Split.
    if (m_CurrentRegion < 0) {
        if (firstUnvoiced && secondUnvoiced) {
            ShowMessage("You cannot smooth unvoiced regions!");
            return;
        }
        if (firstUnvoiced) {
            m_CurrentRegion = 2;
        } else {
            m_CurrentRegion = 1;
            if (!secondUnvoiced)
                join.Join(*track);
        }
    } else if (m_CurrentRegion >= track->GetRegionCount()) {
        return;
    } else if (m_CurrentRegion == 1 && firstUnvoiced) {
        ShowMessage("You cannot smooth an unvoiced region!");
        return;
    } else if (m_CurrentRegion == 2 && secondUnvoiced) {
        ShowMessage("You cannot smooth estimate an unvoiced region!");
        return;
    } else if (m_CurrentRegion != 1 && m_CurrentRegion != 2) {
        ShowMessage("You are trying to smooth an invalid region!");
        return;
    }
    // No return inside this block, so that the Split below is reached whether or not the region
    // was usable.
    if (CSmsRegion* region = UsableRegion(m_CurrentRegion)) {
        run(*region);
        RefreshEpRViews();
    }
    join.Split(*track, first, second);
}

// ---- Re-analysis ------------------------------------------------------------------------------------

void CSinesWnd::OnLoadAnalysisParams()
{
    CWorkspace* ws = Workspace();
    if (!ws)
        return;
    const std::string path = platform::prompts().openFile("Open analysis parameters file",
                                                          platform::Filter::fromLegacy("All files (*.*)|*.*||"));
    if (path.empty())
        return;
    std::unique_ptr<CParamSetList> sets;
    const CParamFile file(path.c_str(), kAnalysisParamFile);
    if (file.ReadParams(&sets) != 0 || !sets)
        return; // the reader said why
    // TakeAnalysisSet hands over ownership, and the assignment frees the previous set, so
    // references to the old parameters must not be kept across this call.
    if (auto set = sets->TakeAnalysisSet(0))
        ws->AnalysisParams = std::move(set);
}

// Analyzes the whole input sound again with the track's present pitch curve in place of a detected
// one. The region layout is set aside and the regions are merged, so that one continuous curve can
// be read. The new frames then take over the old model components, replace the track's content and
// get the saved layout back.
void CSinesWnd::OnReanalyzeWithGivenPitch()
{
    CSmsTrack* track = m_pDataObject;
    CWorkspace* ws = Workspace();
    if (!track)
        return;
    CSound* sound = ws ? ws->InputSound.get() : nullptr;
    if (!sound) {
        ShowMessage("There is no input sound file!");
        return;
    }
    // Keeps the region boundaries while the track is merged. The exits after the merge copy it
    // back, and a new exit has to do the same or the track stays one region.
    CSmsTrack layout;
    track->CopyTimeRange(&layout, 1, -1.0, -1.0);
    track->MergeAllRegions(1);
    if (!ws->AnalysisParams) {
        ShowMessage("You need to load analysis parameters!");
        OnLoadAnalysisParams();
        // The nested call starts from the already merged track and so saves only the merged
        // layout. The copy after it restores the real boundaries from this call's layout.
        if (ws->AnalysisParams)
            OnReanalyzeWithGivenPitch();
        layout.CopyRegionLayoutTo(track);
        return;
    }
    CSmsAnalysisParams& params = *ws->AnalysisParams;
    auto file = std::make_unique<CSmsFile>();
    int result = 1;
    {
        // The guard is declared before the analyzer, so the analyzer is destroyed first and does
        // not outlive the temporary settings. The block closes before the result is examined.
        AnalysisSettingsGuard saved(params, {AnalysisParam::SineModel, AnalysisParam::PitchDetection,
                                             AnalysisParam::AttackReanalysis, AnalysisParam::ResModel});
        // After the merge region 0 begins the track, hence the start of 0.0.
        if (const CSmsRegion* merged = track->GetRegion(0))
            SetGivenPitch(params, *merged, 0.0, SoundDuration(*sound));
        params.SetParameter(AnalysisParam::SineModel, 1.0f, kConstant);
        params.SetParameter(AnalysisParam::TryToUseWindowTables, 0.0f, kConstant);
        params.SetParameter(AnalysisParam::PitchDetection, 0.0f, kConstant);
        params.SetParameter(AnalysisParam::AttackReanalysis, 0.0f, kConstant);
        if (ws->WorkspaceType == kVoiceSynthesisWorkspace) {
            params.SetParameter(AnalysisParam::ResModel, 0.0f, kConstant);
            params.SetParameter(AnalysisParam::PeakContribution, 0.0f, kConstant);
        }
        CSmsAnalyzer analyzer(sound->GetSampleRate(), &params);
        // An unusable analyzer yields 1, which the check below treats like a failed analysis.
        result = analyzer.IsUsable() ? analyzer.AnalyzeSound(sound, file.get(), 1, nullptr) : 1;
    }
    // The track belongs to file, so file has to live until the region has been detached from it.
    CSmsTrack* analysed = file->GetTrack(-1, -1);
    if (result != 0 || !analysed || analysed->GetRegionCount() < 1) {
        ShowMessage("The analysis gave no track: nothing was changed.");
        layout.CopyRegionLayoutTo(track);
        return;
    }
    // Playback is stopped before the regions it may be playing are exchanged.
    StopRegionPlayer();
    {
        platform::Lock lock(track->GetLock());
        // m_pCurrentFrame points into the regions about to be removed. It is let go here and
        // looked up again by time at the end.
        ReleaseCurrentFrame();
        // Merging the result as well gives both tracks a single region 0, so the frame indices of
        // old and new line up for the copy.
        analysed->MergeAllRegions(1);
        if (CSmsRegion* old = track->GetRegion(0))
            if (CSmsRegion* fresh = analysed->GetRegion(0))
                CopyModelFrames(*old, *fresh, kRowZeroModel | CSmsFrame::ZonePoints);
    }
    std::unique_ptr<CSmsRegion> region;
    // The merged result has one region, so the last one is the whole analysis. Ownership goes from
    // the analyzed track through region to the track; the old frames disappear in between, which
    // is why their model was copied beforehand.
    analysed->DetachLastRegion(&region);
    track->RemoveAllRegions();
    track->AddRegion(std::move(region), -1);
    layout.CopyRegionLayoutTo(track);
    if (CWorkspaceManager* manager = Manager()) {
        // With pulse synthesis on, the pulse data has to be computed for the new frames before the
        // views are attached to them and redrawn.
        if (ws->SynthesisParams && ws->SynthesisParams->GetValue(SynthesisParam::PulseSynthesis, 0.0f) != 0.0f)
            manager->ComputeMfpaAndPulses(track, ws);
        manager->ReattachViewData();
        manager->RedrawAllViews(true);
    }
    m_pCurrentFrame = GetFrameAtTime(m_CurrentTime);
    platform::postRedrawAll(Handle(), 0);
}

// Analyzes the sound with the pitch of one region, but takes over only that region's frames. If
// the linked track is a separate one of equal duration, the new frames are then divided:
// sinusoidal components stay here, residual components go there.
void CSinesWnd::OnReanalyzeResidualRegionWithPitch()
{
    CSmsTrack* track = m_pDataObject;
    CWorkspace* ws = Workspace();
    if (!track)
        return;
    CSound* sound = ws ? ws->InputSound.get() : nullptr;
    if (!sound) {
        ShowMessage("There is no input sound file!");
        return;
    }
    // A track with a single region leaves no doubt about the choice, so it is selected without
    // asking.
    if (m_CurrentRegion == -1 && track->GetRegionCount() == 1)
        m_CurrentRegion = 0;
    CSmsRegion* region = UsableRegion(m_CurrentRegion);
    if (!region) {
        ShowMessage(kSelectRegion);
        return;
    }
    if (!ws->AnalysisParams) {
        ShowMessage("You need to load analysis parameters!");
        ShowMessage(kSelectRegion);
        return;
    }
    CSmsAnalysisParams& params = *ws->AnalysisParams;
    auto file = std::make_unique<CSmsFile>();
    int result = 1;
    {
        AnalysisSettingsGuard saved(params, {AnalysisParam::SineModel, AnalysisParam::PitchDetection,
                                             AnalysisParam::AttackReanalysis, AnalysisParam::ResModel,
                                             AnalysisParam::SineUseResidualWindow});
        // The region's start shifts its frame times to their place in the whole sound, because the
        // analysis below runs over the entire sound.
        SetGivenPitch(params, *region, track->GetRegionStart(m_CurrentRegion), SoundDuration(*sound));
        params.SetParameter(AnalysisParam::SineModel, 1.0f, kConstant);
        params.SetParameter(AnalysisParam::PitchDetection, 0.0f, kConstant);
        params.SetParameter(AnalysisParam::AttackReanalysis, 0.0f, kConstant);
        params.SetParameter(AnalysisParam::SineUseResidualWindow, 1.0f, kConstant);
        params.SetParameter(AnalysisParam::ResModel, 4.0f, kConstant);
        CSmsRegionAnalyzer analyzer(sound->GetSampleRate(), &params);
        result = analyzer.IsUsable() ? analyzer.AnalyzeSound(sound, file.get(), 1, nullptr) : 1;
    }
    CSmsTrack* analysed = file->GetTrack(-1, -1);
    if (result != 0 || !analysed) {
        ShowMessage("The analysis gave no track: nothing was changed.");
        return;
    }
    StopRegionPlayer();
    {
        platform::Lock lock(track->GetLock());
        // The analysis gets the track's region boundaries, so m_CurrentRegion names the same
        // stretch of time in both tracks.
        track->CopyRegionLayoutTo(analysed);
        if (CSmsRegion* fresh = analysed->GetRegion(m_CurrentRegion)) {
            // The old model has to be saved into the new frames first, since the copy two steps
            // later overwrites the old ones. That copy fills the existing region object, so the
            // pointer region remains usable for the split below.
            CopyModelFrames(*region, *fresh, kRowZeroModel);
            ReleaseCurrentFrame();
            fresh->CopyTo(region, /*withFrames=*/1);
        }
    }
    CSmsTrack* residual = ws->FindTrack(CWorkspace::TrackSlot::Linked);
    if (!residual) {
        ShowMessage("There is no residual track --> No EpR/Residual split now...");
    } else if (residual == track) {
        // The linked slot can hold this very track; splitting it into itself would clear both
        // halves of the same frames.
        ShowMessage("This track has not yet been splitted into EpR and Res!");
    } else if (residual->GetDuration() != track->GetDuration()) {
        ShowMessage("Residual track has different duration than EpR track!");
    } else {
        if (residual->GetRegionCount() != track->GetRegionCount())
            track->CopyRegionLayoutTo(residual);
        CSmsRegion* target = residual->GetRegion(m_CurrentRegion);
        // The split pairs frames by index, so both regions need the same number of frames.
        if (!target || target->GetFrameCount() != region->GetFrameCount()) {
            ShowMessage("Found some problem while splitting EpR and residual into different tracks!");
        } else {
            for (int k = 0; k < region->GetFrameCount(); ++k) {
                CSmsFrame* frame = region->GetFrame(k);
                CSmsFrame* copy = target->GetFrame(k);
                if (!frame || !copy)
                    continue;
                // The complete frame is copied before either side is cleared; clearing first would
                // lose the residual part.
                frame->CopyTo(copy, CSmsFrame::kComponentBits, /*copyTime=*/1);
                copy->Clear(CSmsFrame::kSinusoidalComponents, 0);
                frame->Clear(CSmsFrame::kResidualComponents, 0);
            }
        }
    }
    // Done even when the split was refused, because the region's frames have been replaced by
    // then.
    if (CWorkspaceManager* manager = Manager()) {
        manager->ReattachViewData();
        manager->RedrawAllViews(true);
    }
    m_pCurrentFrame = GetFrameAtTime(m_CurrentTime);
    platform::postRedrawAll(Handle(), 0);
}
