// Filling the singer database from recordings: load a recording at the database's rate, analyse it in two
// passes (or along the marked articulation regions), and store a frame in the timbre model, a region as a
// new PhU or a vibrato part; write the workspace's data back into the selected PhU, reload it, and change
// volumes (the category popups of the singer-database workspace).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/AnalysisParamIds.h"
#include "app/Workspace.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/Envelope.h"
#include "core/SmsAnalysisParams.h"
#include "epr/windows/TimbreDBWnd.h"
#include "epr/windows/TimbreModelWnd.h"
#include "gui/GetDataDlg.h"
#include "gui/MainFrame.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "platform/qt/Settings.h"
#include "recognition/PhoneticDictionary.h"
#include "singerdb/PhU.h"
#include "singerdb/SingerDB.h"
#include "singerdb/SingerDBBuilding.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/TemplateUnit.h"
#include "singerdb/TimbreModel.h"
#include "singerdb/VibratoSegment.h"
#include "singerdb/VibratoUnit.h"
#include "singerdb/VoiceDB.h"
#include "singerdb/windows/ArticulationPhUWnd.h"
#include "singerdb/windows/NotePhUWnd.h"
#include "singerdb/windows/PhUWnd.h"
#include "singerdb/windows/StationaryPhUWnd.h"
#include "singerdb/windows/VibratoPhUWnd.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "views/SinesWnd.h"
#include "views/TrackCurveWnd.h"

namespace {

// Turns a recording into singer-database entries. Loading a sound replaces the workspace's
// recording and drops its earlier analysis, the analysis fills the SMS file that OutputTrack and
// LinkedTrack refer to, and the add commands store a selected frame or region from it. The
// voice-database category steers most handlers: 2 works on marked articulation regions, 3 on
// vibrato parts. NewVibratoPhU decides whether the next vibrato part starts a new PhU or joins the
// selected one. The update and revert commands move data between the workspace and the selected
// PhU.
constexpr const char* kNoSelectedFrame = "There is no a selected frame in the sine window";
constexpr const char* kNoPitch = "One or more frames of the region have no pitch!";
constexpr const char* kNotModeled = "One or more frames have not been modeled!";
constexpr const char* kOpenOutputSine = "Open the Output Sine window first!";
constexpr int kOutputSineKind = 22;
constexpr int kPitchKind = 25;

void SetConstant(CSmsAnalysisParams* params, unsigned id, float value)
{
    // The kWholeEnvelope marker in place of a time makes the value hold for the whole curve
    // instead of adding a single point.
    params->SetParameter(id, value, static_cast<float>(CEnvelope::kWholeEnvelope));
}

// The settings of a full analysis: with pitch detection (and attack reanalysis), or along DefaultPitch.
void SetFullAnalysis(CSmsAnalysisParams* params, bool pitchDetection)
{
    using namespace AnalysisParam;
    // SineModel and ResModel must be set here because the pitch pass of AnalyzeInTwoPasses
    // switches both to 0. HarmonicSPPAnalysis is not touched; that method puts it back itself.
    SetConstant(params, TryToUseWindowTables, 0.0f);
    SetConstant(params, PitchDetection, pitchDetection ? 1.0f : 0.0f);
    SetConstant(params, AttackReanalysis, pitchDetection ? 1.0f : 0.0f);
    SetConstant(params, SineUseResidualWindow, 1.0f);
    SetConstant(params, SineModel, 1.0f);
    SetConstant(params, ResModel, 4.0f);
}

bool FrameHasPitch(const CSmsFrame* frame)
{
    // A frame counts as pitched only with the flag set and a value above 0, so a null frame, a
    // flagged frame with pitch 0 and a NaN all fail.
    return frame && (frame->GetFlags() & CSmsFrame::Pitch) && frame->GetPitch() > 0.0f;
}

// The first frame of the region without a pitch or without both EpR rows says so; false then.
bool RegionFramesModelled(const CSmsRegion* region)
{
    // A null region or one without frames passes, so a caller that goes on to read frame 0 must
    // test the frame count itself.
    for (int f = 0; region && f < region->GetFrameCount(); ++f) {
        const CSmsFrame* frame = region->GetFrame(f);
        if (!FrameHasPitch(frame)) {
            platform::messages().show(kNoPitch);
            return false;
        }
        if (!frame->HasExcitation(0) || !frame->HasResonances(0)) {
            platform::messages().show(kNotModeled);
            return false;
        }
    }
    return true;
}

// A new SMS file object with one generic holding one track of frame period 0 and one region without frames
// lasting `duration` seconds.
std::unique_ptr<CSmsFile> MakeEmptyRegionFile(double duration)
{
    auto file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = file->AddNewGeneric(-1);
    CSmsTrack* track = generic ? generic->AddNewTrack(-1) : nullptr;
    // If the generic or the track cannot be made, the file comes back without a track and looking
    // one up later has to cope with null.
    if (!track)
        return file;
    track->SetFramePeriod(0.0);
    auto region = std::make_unique<CSmsRegion>();
    region->SetDuration(duration);
    track->AddRegion(std::move(region), -1);
    return file;
}

// The PhU view lists the phoneme's unit again (a new unit or PhU shows).
void ReselectPhonemeUnit(CPhUWnd* view, int phoneme)
{
    // A null view or a vibrato view matches none of the casts and is left as it is.
    if (auto* stationary = dynamic_cast<CStationaryPhUWnd*>(view))
        stationary->SelectUnit(phoneme);
    else if (auto* note = dynamic_cast<CNotePhUWnd*>(view))
        note->SelectUnit(phoneme);
    else if (auto* articulation = dynamic_cast<CArticulationPhUWnd*>(view))
        articulation->SelectUnit(phoneme);
}

double SoundDuration(const CSound* sound)
{
    // The count is converted before dividing, so fractions of a second survive: 66150 samples at
    // 44100 give 1.5. A missing sound or a rate of 0 gives 0.0, which callers can test for.
    return sound && sound->GetSampleRate() > 0 ? static_cast<double>(sound->GetSampleCount()) / sound->GetSampleRate()
                                               : 0.0;
}

} // namespace

// Hands the file over to the workspace and returns its first track, or null if it has none. Output
// and linked references are made equal, which the add commands read as "no separate residual
// track".
CSmsTrack* CLumeros2App::InstallSmsFile(CWorkspace& ws, std::unique_ptr<CSmsFile> file)
{
    // The command takes the address of a raw pointer, so ownership has to leave the unique_ptr
    // before the call.
    CSmsFile* raw = file.release();
    m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kSetSmsFile, &raw, 0);
    ws.OutputTrack = TrackReference::Of(0, 0);
    ws.LinkedTrack = ws.OutputTrack;
    return ws.FindTrack(ws.OutputTrack);
}

void CLumeros2App::OnDBLoadSound()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open sound file for timber database creation",
                                                      "Sound files (*.snd;*.wav)|*.snd;*.wav||");
    if (path.empty())
        return;
    platform::Settings::setValue("RecentDirectory", "SoundFile",
                                 std::filesystem::path(path).parent_path().generic_string() + "/");
    // The recording is read before anything changes: one that cannot be read, or (with a database) has
    // another rate, leaves the workspace as it was.
    auto probe = std::make_unique<CSound>(path.c_str());
    if (probe->Open(/*loadAll=*/1) != 0) {
        platform::ShowFormattedMessage("Cannot load the sound file %s", path.c_str());
        return;
    }
    probe->CloseFile();
    // Without a database any rate is accepted, since there is nothing yet for the recording to
    // agree with.
    if (ws->SingerDB && std::fabs(probe->GetSampleRate() - ws->SingerDB->samplingRate) > 1e-8) {
        platform::ShowFormattedMessage("All the sounds must have the singer sampling rate (%.0f)",
                                       static_cast<double>(ws->SingerDB->samplingRate));
        return;
    }
    const int index = m_WorkspaceManager.CurrentIndex;
    m_WorkspaceManager.WorkspaceCommand(index, kSetInputSoundName, const_cast<char*>(path.c_str()), 0);
    platform::WaitCursor wait;
    // These views are closed before the SMS file goes, because they can hold pointers to its
    // tracks and frames. The articulation views, kinds 50 to 52, are not in the list and stay
    // open.
    for (int kind : {0, 1, 22, 26, 25, 23, 24, 27, 20, 53, 54, 55, 56, 57, 58, 59, 60})
        m_WorkspaceManager.CloseView(index, static_cast<signed char>(kind), 0);
    ws->SmsFile.reset();
    ws->OutputTrack = TrackReference();
    ws->LinkedTrack = TrackReference();
    ws->SelectedPhU = -1;
    // The view keeps its own selected index beside the workspace's, so both are cleared.
    if (CPhUWnd* view = GetCurrentPhUView())
        view->m_SelectedPhU = -1;
    // The next vibrato part belongs to this recording and must start a new PhU instead of joining
    // the one from the previous sound.
    ws->NewVibratoPhU = 1;
    ws->OutputSound.reset();
    ws->InputSound = std::move(probe);
    SetViewShown(0, true, 0);
    CSmsTrack* track = nullptr;
    // Articulations are marked before they are analysed, so they need a track at once: one region
    // as long as the recording, which the user then divides. In other categories the track stays
    // null and the views are attached to nothing.
    if (m_WorkspaceManager.GetVoiceDBCategory() == 2)
        track = InstallSmsFile(*ws, MakeEmptyRegionFile(SoundDuration(ws->InputSound.get())));
    m_WorkspaceManager.AttachTrackToViews(track, nullptr);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

void CLumeros2App::OnDBLoadAnalysisParameters()
{
    OnLoadAnalysisParameters();
}

// Analyses the recording and shows the result. Articulations get one full pass with pitch
// detection and then their marked regions back; every other category goes through
// AnalyzeInTwoPasses. Both paths join at the residual split.
void CLumeros2App::OnDBAnalyzeSound()
{
    using namespace AnalysisParam;
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    platform::WaitCursor wait;
    ApplySingerDBAnalysisPreset(ws);
    CSmsAnalysisParams* params = ws->AnalysisParams.get();
    if (m_WorkspaceManager.GetVoiceDBCategory() == 2) {
        CSmsTrack* marked = ws->SmsFile ? ws->FindTrack(ws->OutputTrack) : nullptr;
        if (!marked)
            return;
        // A single region is how the track starts after loading, so it means that nothing has been
        // marked yet.
        if (marked->GetRegionCount() == 1) {
            platform::messages().show("First you have to specify the articulation region and the phonetic units");
            return;
        }
        // The marks are copied out first because the analysis result replaces the file that holds
        // them.
        CSmsTrack layout;
        marked->CopyTimeRange(&layout, /*withFrames=*/1, -1.0, -1.0);
        SetFullAnalysis(params, /*pitchDetection=*/true);
        auto file = std::make_unique<CSmsFile>();
        if (m_WorkspaceManager.AnalyzeWorkspace(ws, &file) != kWorkspaceOk)
            return;
        CSmsFile* raw = file.release();
        m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kSetSmsFile, &raw, 0);
        // The track is looked up again, since the earlier pointer belongs to the file that has
        // just been replaced.
        CSmsTrack* output = ws->FindTrack(ws->OutputTrack);
        if (output)
            layout.CopyRegionLayoutTo(output);
        // Clears the flag that makes OnAddRegionToDatabase ask whether to go on without an
        // analysis.
        ws->ArticulationNotAnalysed = 0;
    } else if (!AnalyzeInTwoPasses(*ws))
        return;
    m_WorkspaceManager.SplitResidualTrack();
    // The references are resolved only after the split, so that the views receive the tracks as it
    // left them.
    m_WorkspaceManager.AttachTrackToViews(ws->FindTrack(ws->OutputTrack), ws->FindTrack(ws->LinkedTrack));
    // Replaced files are released only now, after the views have been attached to the new tracks;
    // earlier, a view could still point into one of them.
    CWorkspaceManager::ReleaseRetiredSmsFiles(*ws);
    ws->NewVibratoPhU = 1;
    EnableOutputViewCommands(*ws);
}

// Finds the pitch first and then runs the full analysis along that curve instead of detecting the
// pitch again. Returns true only when the workspace ends up with an output track.
bool CLumeros2App::AnalyzeInTwoPasses(CWorkspace& ws)
{
    using namespace AnalysisParam;
    CSmsAnalysisParams* params = ws.AnalysisParams.get();
    // Pass 1: the pitch only.
    SetConstant(params, SineModel, 0.0f);
    // With the sine model above and the residual model both at 0, the first pass leaves the
    // modelling to the second.
    SetConstant(params, ResModel, 0.0f);
    SetConstant(params, HarmonicSPPAnalysis, 0.0f);
    // The views get only the full analysis: the pitch pass is not handed out, and the full pass is redrawn
    // once it is split.
    auto file = std::make_unique<CSmsFile>();
    const int first = m_WorkspaceManager.AnalyzeWorkspace(&ws, &file, CWorkspaceManager::HandOut::kNone);
    // Set back before the result is examined, so a failed pitch pass does not leave it at 0.
    SetConstant(params, HarmonicSPPAnalysis, 1.0f);
    CSmsTrack* pitchTrack = first == kWorkspaceOk ? file->GetTrack(0, 0) : nullptr;
    CSmsRegion* region = pitchTrack ? pitchTrack->GetRegion(0) : nullptr;
    const double duration = SoundDuration(ws.InputSound.get());
    // The frame count guards the reads of the first and last frame below, and the duration is a
    // divisor there, so neither may be 0.
    if (!region || region->GetFrameCount() == 0 || duration <= 0.0) {
        platform::messages().show("The recording could not be analysed");
        return false;
    }
    // Pass 2 follows the pitch curve of pass 1 through DefaultPitch, restored afterwards.
    CEnvelope* defaultPitch = nullptr;
    params->GetEnvelope(DefaultPitch, &defaultPitch);
    // Reset below empties the envelope in place, so a copy is needed to bring the user's curve
    // back. Without a DefaultPitch envelope the second pass simply runs without the curve.
    std::unique_ptr<CEnvelope> saved = defaultPitch ? defaultPitch->Clone() : nullptr;
    if (defaultPitch) {
        const auto hz = [](const CSmsFrame* frame) {
            if (!(frame->GetFlags() & CSmsFrame::PitchInCents))
                return frame->GetStoredPitch();
            // Stored cents count from 440 Hz, with 1200 to the octave: 0 gives 440, 1200 gives 880
            // and -1200 gives 220. The value -FLT_MAX marks a frame without pitch and becomes 0.
            const float cents = frame->GetStoredPitch();
            return cents == -FLT_MAX ? 0.0f : static_cast<float>(440.0 * std::pow(2.0, cents / 1200.0));
        };
        defaultPitch->Reset();
        // Points at 0 and 1 carry the first and last frame's pitch to the ends, so the curve
        // covers the whole recording even where the frames do not.
        defaultPitch->AddPoint(0.0, hz(region->GetFrame(0)));
        defaultPitch->AddPoint(1.0, hz(region->GetFrame(region->GetFrameCount() - 1)));
        // Envelope positions run from 0 to 1 over the recording, so a frame at 0.5 s of a 2 s
        // sound lands at 0.25.
        for (int f = 0; f < region->GetFrameCount(); ++f)
            defaultPitch->AddPoint(region->GetFrame(f)->GetTime() / duration, hz(region->GetFrame(f)));
    }
    SetFullAnalysis(params, /*pitchDetection=*/false);
    // The full analysis goes into a new generic of the same object; the references name it.
    const int second = m_WorkspaceManager.AnalyzeWorkspace(&ws, &file, CWorkspaceManager::HandOut::kAttachOnly);
    // The curve is restored before the result is tested, so a failed second pass does not leave
    // this recording's pitch in the settings.
    if (defaultPitch && saved)
        saved->CopyTo(defaultPitch);
    if (second != kWorkspaceOk)
        return false;
    CSmsFile* raw = file.release();
    m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kSetSmsFile, &raw, 0);
    return ws.FindTrack(ws.OutputTrack) != nullptr;
}

// Removes the analysed frames but keeps the track's regions, so the marks of an articulation
// survive and it can be analysed again.
void CLumeros2App::OnDBUndoAnalysis()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    CSmsTrack* track = ws->FindTrack(ws->InputTrack);
    // The input track is preferred; the output track is used only if the input reference leads
    // nowhere.
    if (!track)
        track = ws->FindTrack(ws->OutputTrack);
    // The first region speaks for the track: if it has no frames, there is nothing to undo and the
    // regions are left alone.
    if (track && track->GetRegionCount() > 0 && track->GetRegion(0)->GetFrameCount() > 0) {
        for (int r = 0; r < track->GetRegionCount(); ++r) {
            track->GetRegion(r)->RemoveAll();
            track->GetRegion(r)->SetHop(0.0);
        }
        // A frame period of 0 with empty regions is the same state that MakeEmptyRegionFile sets
        // up for a new recording.
        track->SetFramePeriod(0.0);
    }
    const int index = m_WorkspaceManager.CurrentIndex;
    // Starting at 1 keeps view kind 0, which is shown when a sound is loaded, and the test keeps
    // the three articulation views.
    for (int kind = 1; kind < CWorkspace::kViewKinds; ++kind)
        if (kind != 50 && kind != 51 && kind != 52)
            m_WorkspaceManager.CloseView(index, static_cast<signed char>(kind), 0);
    // The linked range is set to the full track, or to an empty range at 0 when there is no track.
    m_WorkspaceManager.SetLinkedRange(0, nullptr, 0.0, track ? track->GetDuration() : 0.0, 0, false);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

// Stores the frame selected in the sine window into the model shown in the timbre model view. List
// 0 files it by its time and asks nothing, list 1 asks for dynamics, and other lists ask for an
// opening.
void CLumeros2App::AddFrameToTimbre(int list)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !ws->SingerDB)
        return;
    // A cast of a missing view gives null, so a closed window and one of another type are handled
    // alike.
    auto* sines = dynamic_cast<CSinesWnd*>(ws->GetView(kOutputSineKind));
    CSmsTrack* track = sines ? sines->m_pDataObject : nullptr;
    if (!sines || !sines->m_pCurrentFrame || !track) {
        platform::messages().show(kNoSelectedFrame);
        return;
    }
    if (track->GetRegionCount() >= 2) {
        platform::messages().show("There should be only 1 region in the SMS!");
        return;
    }
    const CSmsFrame& frame = *sines->m_pCurrentFrame;
    if (!FrameHasPitch(&frame)) {
        platform::messages().show("The selected frame doesn't have pitch!");
        return;
    }
    // This is the value passed on for list 0 and the starting value of the dialog. The dialog's
    // outcome is not examined, so whatever stands here afterwards is used.
    double value = 1.0;
    if (list != 0) {
        CGetDataDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
        dialog.m_Label = list == 1 ? "Frame Dynamics [0..1]" : "Opening";
        dialog.m_pValue = &value;
        dialog.DoModal();
        // NaN fails every comparison: only a value inside [0, 1] passes.
        if (list == 1 && !(value >= 0.0 && value <= 1.0)) {
            platform::messages().show("Dynamics must be between 0 and 1!");
            return;
        }
    }
    platform::WaitCursor wait;
    // The open timbre model view supplies the destination, so without it, or without a model in
    // it, there is nowhere to put the frame.
    auto* modelView = dynamic_cast<CTimbreModelWnd*>(ws->GetView(CTimbreModelWnd::kKind));
    if (!modelView || !modelView->model) {
        platform::messages().show(kNoSelectedFrame);
        return;
    }
    // Only list 0 uses the frame's position in the recording; for the others the time is 0 and the
    // entered value tells the entries apart.
    const double time = list == 0 ? sines->m_CurrentFrameTime : 0.0;
    AddFrameToTimbreModel(ws->SingerDB.get(), modelView->model, frame, time, list, static_cast<float>(value),
                          ws->InputSound.get(), track);
    modelView->RedrawAll();
    // Redrawing the strip is optional, because that window may be closed.
    if (CChildWnd* strip = ws->GetView(CTimbreDBWnd::kKind))
        strip->RedrawAll();
}

// Stores the selected region, or a marked articulation, as a new PhU. The checks run from the
// workspace's data to the views, and each one protects a later dereference, so their order
// matters.
void CLumeros2App::OnAddRegionToDatabase()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    const int category = m_WorkspaceManager.GetVoiceDBCategory();
    if (!ws || !ws->SingerDB || category < 1)
        return;
    auto* node = static_cast<CTemplateCategory*>(ws->CurrentCategory);
    if (category != 2 && !node) {
        platform::messages().show("You have to create an ID before!");
        return;
    }
    // The flag is tested before the question, so the user is asked only for an articulation that
    // has not been analysed.
    if (category == 2 && ws->ArticulationNotAnalysed &&
        platform::messages().show("You have not analyzed this phonetic articulation yet! Proceed?",
                                  platform::Buttons::YesNo) != platform::kAnswerYes)
        return;
    CSmsTrack* output = ws->SmsFile ? ws->FindTrack(ws->OutputTrack) : nullptr;
    if (!ws->SmsFile) {
        platform::messages().show("there is no SMS data!");
        // An articulation carries on from here with a null output; the test just before the input
        // is filled then ends the command.
        if (category != 2)
            return;
    } else if (!output) {
        platform::messages().show("You must analyze before!");
        return;
    }
    auto* sines = dynamic_cast<CSinesWnd*>(ws->GetView(kOutputSineKind));
    if (category != 2) {
        if (!sines) {
            platform::messages().show(kOpenOutputSine);
            return;
        }
        // The selection is an index kept by the view, so it is checked against the present track
        // before it is used.
        if (sines->m_CurrentRegion < 0 || !output || sines->m_CurrentRegion >= output->GetRegionCount()) {
            platform::messages().show("You must select a region in the sine window that will be the stationary!");
            return;
        }
    }
    platform::WaitCursor wait;
    // Both pointers are known to be valid here: categories other than 2 have returned above if the
    // sine window or the track was missing.
    if (category >= 4 && !RegionFramesModelled(output->GetRegion(sines->m_CurrentRegion)))
        return;
    // Fewer than three regions brings only a warning, and the articulation is still added.
    if (category == 2 && output && output->GetRegionCount() <= 2)
        platform::messages().show("This track has not been correctly segmented!", platform::Buttons::Ok,
                                  platform::Icon::Warning);
    // Vibrato parts are added with their own commands.
    CPhUWnd* view = category == 3 ? nullptr : GetCurrentPhUView();
    if (!view) {
        platform::messages().show(kOpenOutputSine);
        return;
    }
    if (view->m_SelectedPhoneme < 0) {
        platform::messages().show("You need to select a phoneme first!");
        return;
    }
    // The last guard for articulations, which were let through above without a track or a category
    // node.
    if (!output || (category == 2 && !node))
        return;
    RegionTemplate input;
    // The kind counts from 0 where the category counts from 1, so category 2 gives kind 1 and
    // category 4 gives kind 3.
    input.kind = category - 1;
    input.category = node;
    input.phoneme = view->m_SelectedPhoneme;
    input.beginPhoneme = ws->PrecedingPhoneme;
    input.sound = ws->InputSound.get();
    input.track = output;
    CSmsTrack* residual = ws->FindTrack(ws->LinkedTrack);
    // When the linked track is the output track itself there is no separate residual, and null
    // says so.
    input.residual = residual != output ? residual : nullptr;
    // An articulation does not depend on the sine window's selection: region 1, the one after the
    // first, is taken. Reading sines here would fail in that case, since it may be null.
    input.selectedRegion = category == 2 ? 1 : sines->m_CurrentRegion;
    if (AddRegionToDatabase(ws->SingerDB.get(), input) != 0)
        return;
    // The view's list is refreshed only after a successful add, and before the redraw that shows
    // it.
    ReselectPhonemeUnit(view, input.phoneme);
    RedrawCategoryViews(category);
}

void CLumeros2App::RedrawCategoryViews(int category)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    // One row per category, filled up with -1, which the loop skips. Category 3 redraws views 48
    // and 49, while 4, 5 and 6 share 46 and 47. The clamp keeps any other number inside the table.
    static constexpr int kKinds[7][3] = {{41, 42, -1}, {44, 45, -1}, {50, 51, 52}, {48, 49, -1},
                                         {46, 47, -1}, {46, 47, -1}, {46, 47, -1}};
    for (int kind : kKinds[std::clamp(category, 0, 6)])
        if (CChildWnd* view = kind >= 0 && ws ? ws->GetView(kind) : nullptr)
            view->RedrawAll();
}

// Adds the selected region as one segment of a vibrato PhU, making the unit and the PhU when they
// are missing, and saves the database.
void CLumeros2App::OnAddVibratoPart(int part)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !ws->SingerDB || m_WorkspaceManager.GetVoiceDBCategory() != 3)
        return;
    CSmsTrack* output = ws->SmsFile ? ws->FindTrack(ws->OutputTrack) : nullptr;
    auto* sines = dynamic_cast<CSinesWnd*>(ws->GetView(kOutputSineKind));
    // The conditions are tried in order and the first that holds gives the message. Those that
    // read sines and output must stay behind the tests that these exist.
    const char* refusal = !ws->SmsFile ? "You must open a sound and analyze it before!"
                          : !output    ? "You must analyze before!"
                          : !sines     ? kOpenOutputSine
                          : sines->m_CurrentRegion < 0 || sines->m_CurrentRegion >= output->GetRegionCount()
                              ? "You must select a region in the sine window!"
                          : !ws->CurrentCategory ? "You have to create an ID before!"
                                                 : nullptr;
    if (refusal) {
        platform::messages().show(refusal);
        return;
    }
    platform::WaitCursor wait;
    const int regionIndex = sines->m_CurrentRegion;
    CSmsRegion* region = output->GetRegion(regionIndex);
    // RegionFramesModelled accepts an empty region, so the frame count is tested as well:
    // DescribeVibratoRegion reads frame 0.
    if (!RegionFramesModelled(region) || region->GetFrameCount() == 0)
        return;
    auto* view = dynamic_cast<CVibratoPhUWnd*>(ws->GetView(49));
    if (!view)
        return;
    // Without a selected phoneme the part goes to phoneme 0.
    if (view->m_SelectedPhoneme < 0)
        view->m_SelectedPhoneme = 0;
    auto* node = static_cast<CTemplateCategory*>(ws->CurrentCategory);
    auto* unit = dynamic_cast<CVibratoUnit*>(view->m_pUnit);
    if (!unit) {
        // The new unit stays in the unique_ptr until its type has been checked and its name set,
        // so an early return frees it.
        std::unique_ptr<CTemplateUnit> made = CVoiceDB::CreateUnit(CVoiceDB::kVibrato);
        const char* name = ws->Dictionary ? ws->Dictionary->GetUnitName(view->m_SelectedPhoneme) : nullptr;
        unit = dynamic_cast<CVibratoUnit*>(made.get());
        if (!unit)
            return;
        unit->id = view->m_SelectedPhoneme;
        // A unit past the dictionary's (the engine asks for unit 25 in most languages) is named by its id,
        // so that it has a file of its own.
        unit->SetName((name && *name ? std::string(name) : std::to_string(unit->id)).c_str());
        unit->SetModified(1);
        // The category takes ownership here; the raw unit pointer remains usable because the
        // object lives on as its child.
        node->AddChild(made.release());
        node->SetModified(1);
        view->m_pUnit = unit;
    }
    auto* pitchView = dynamic_cast<CTrackCurveWnd*>(ws->GetView(kPitchKind));
    if (!pitchView) {
        platform::messages().show("Open the pitch window!");
        return;
    }
    std::unique_ptr<CVibratoPhU> created;
    // With the flag set, a new PhU is made even if one is selected in the view. Otherwise the part
    // joins the selected one, if there is one.
    CVibratoPhU* phu = ws->NewVibratoPhU ? nullptr : view->m_pSelectedVibratoPhU;
    if (!phu) {
        created = std::make_unique<CVibratoPhU>();
        phu = created.get();
    }
    // The description refers to the pitch view's own curve, so the segment must be built from it
    // while that view is open.
    VibratoSegmentDesc desc = DescribeVibratoRegion(*output, regionIndex, *pitchView);
    desc.part = static_cast<int8_t>(part);
    phu->value1 = desc.deviation1;
    phu->value2 = desc.startRate;
    phu->value3 = desc.deviation1;
    phu->value4 = desc.gainDepth1;
    phu->AddSegment(std::make_unique<CVibratoSegment>(desc));
    // Taken after the segment is added, so that the new part counts in the mean pitch; the first
    // region on the next line depends on the same order.
    phu->key = phu->GetMeanSegmentPitch();
    phu->selectedRegion = static_cast<int16_t>(phu->GetFirstSegmentRegion());
    // Only a PhU made in this call is handed to the unit; one selected earlier already has an
    // owner. The raw pointer stays valid after the release.
    if (created)
        unit->AddChild(created.release());
    view->m_pSelectedVibratoPhU = phu;
    ws->SelectedVibratoPhU = phu;
    // Further parts now join this PhU until a sound is loaded or analysed again.
    ws->NewVibratoPhU = 0;
    phu->SetEpRTrack(output, 0, 0);
    CSmsTrack* linked = ws->FindTrack(ws->LinkedTrack);
    // A residual is stored only when the linked track is a track of its own.
    if (linked && linked != output)
        phu->SetResidualTrack(linked, 0);
    phu->SetSound(ws->InputSound.get());
    // PhU and unit are marked as changed before the save that follows.
    phu->SetModified(1);
    unit->SetModified(1);
    ws->SingerDB->SaveFile(0);
    RedrawCategoryViews(3);
}

// Measures one vibrato region from the track and the points set in the pitch window. The region
// must have at least one frame, which both callers check.
VibratoSegmentDesc CLumeros2App::DescribeVibratoRegion(const CSmsTrack& track, int regionIndex,
                                                       const CTrackCurveWnd& pitchView)
{
    VibratoSegmentDesc desc;
    const CSmsRegion* region = track.GetRegion(regionIndex);
    desc.region = regionIndex;
    desc.startTime = track.GetRegionStart(regionIndex);
    desc.duration = region->GetDuration();
    const CSmsFrame* first = region->GetFrame(0);
    desc.pitch = first->GetPitchInCents();
    const CEnvelope& points = pitchView.GetVibratoPoints();
    const int n = points.GetCount();
    // Rates need at least three points; with fewer they keep the description's defaults.
    if (n > 2) {
        // A rate is one over the length of a cycle. With the region starting at 1.0 s and the
        // second point at 1.2 s, the start rate is 1 / 0.2 = 5 per second.
        desc.startRate = static_cast<float>(1.0 / (points.GetValueAt(1) - desc.startTime));
        // The last cycle is measured between the last two points: 2.75 s and 3.0 s give 4 per
        // second.
        desc.endRate = static_cast<float>(1.0 / (points.GetValueAt(n - 1) - points.GetValueAt(n - 2)));
    }
    desc.deviation1 = pitchView.GetBeginVibratoDepth();
    desc.deviation2 = pitchView.GetEndVibratoDepth();
    // This stores the address of the view's envelope, so the description must not outlive the
    // view.
    desc.curve = &points;
    desc.gain = first->HasExcitation(0) ? first->GetEpRRow(0).excitationGain : 0.0f;
    // Both limits start from the first frame's gain, so a region in which no other frame has
    // excitation ends with a depth of 0.
    float low = desc.gain, high = desc.gain;
    for (int f = 0; f < region->GetFrameCount(); ++f)
        if (region->GetFrame(f)->HasExcitation(0)) {
            low = std::min(low, region->GetFrame(f)->GetEpRRow(0).excitationGain);
            high = std::max(high, region->GetFrame(f)->GetEpRRow(0).excitationGain);
        }
    // The depth is half the spread of the gains: values between -20 and -14 give 3. Beginning and
    // end share it, since the region is measured as a whole.
    desc.gainDepth1 = desc.gainDepth2 = (high - low) / 2.0f;
    return desc;
}

// A vibrato view holds a pointer to its selected PhU, while the other views hold an index into
// their unit. Null stands for no view, no unit or an index out of range.
CPhU* CLumeros2App::SelectedPhU()
{
    CPhUWnd* view = GetCurrentPhUView();
    CTemplateUnit* unit = view ? view->m_pUnit : nullptr;
    if (auto* vibrato = dynamic_cast<CVibratoPhUWnd*>(view))
        return vibrato->m_pSelectedVibratoPhU;
    const int index = view ? view->m_SelectedPhU : -1;
    return unit && index >= 0 && index < unit->GetChildCount() ? unit->GetPhU(index) : nullptr;
}

void CLumeros2App::UpdateSelectedPhU(bool keepAmplitudes)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    const int category = m_WorkspaceManager.GetVoiceDBCategory();
    if (!ws || category < 1 || !GetCurrentPhUView())
        return;
    CPhU* phu = SelectedPhU();
    if (!phu) {
        platform::messages().show("No Selected Part!");
        return;
    }
    // The vibrato segment is described anew only when amplitudes are not being kept. If that is
    // impossible the user is told, and the tracks are still written below.
    if (category == 3 && !keepAmplitudes && !UpdateVibratoSegment(*ws, static_cast<CVibratoPhU*>(phu)))
        platform::messages().show("Only the SMS+EpR track will be updated");
    m_WorkspaceManager.UpdateVoiceDB(ws, phu, keepAmplitudes);
}

// Replaces the selected segment by one measured afresh. On false the PhU has not been changed,
// since all the checks come before the first write.
bool CLumeros2App::UpdateVibratoSegment(CWorkspace& ws, CVibratoPhU* phu)
{
    auto* sines = dynamic_cast<CSinesWnd*>(ws.GetView(kOutputSineKind));
    auto* pitchView = dynamic_cast<CTrackCurveWnd*>(ws.GetView(kPitchKind));
    CSmsTrack* output = ws.FindTrack(ws.OutputTrack);
    auto* view = dynamic_cast<CVibratoPhUWnd*>(GetCurrentPhUView());
    if (!sines || !pitchView || !output || !view || sines->m_CurrentRegion < 0 ||
        sines->m_CurrentRegion >= output->GetRegionCount() ||
        output->GetRegion(sines->m_CurrentRegion)->GetFrameCount() == 0)
        return false;
    CVibratoSegment* segment = phu->GetSegment(view->m_SelectedSegment);
    // The segment is renewed only from the region it was made from; another region selected in the
    // sine window would overwrite it with foreign data.
    if (!segment || segment->region != sines->m_CurrentRegion)
        return false;
    const VibratoSegmentDesc desc = DescribeVibratoRegion(*output, sines->m_CurrentRegion, *pitchView);
    phu->value1 = desc.deviation1;
    phu->value2 = desc.startRate;
    phu->value4 = desc.gainDepth1;
    // The segment is described afresh, keeping its part.
    VibratoSegmentDesc fresh = desc;
    // The measurement knows nothing of the part, so it is copied from the old segment while that
    // still exists.
    fresh.part = segment->part;
    // Takes over the old segment, which is then removed from the list and freed when the method
    // returns.
    std::unique_ptr<CChunk> old(segment);
    phu->segments->RemoveChild(view->m_SelectedSegment);
    phu->AddSegment(std::make_unique<CVibratoSegment>(fresh));
    // Mean pitch and first region depend on the list of segments, so they are computed again once
    // the replacement is in it.
    phu->key = phu->GetMeanSegmentPitch();
    phu->selectedRegion = static_cast<int16_t>(phu->GetFirstSegmentRegion());
    return true;
}

void CLumeros2App::OnDBUpdate()
{
    UpdateSelectedPhU(false);
}

void CLumeros2App::OnDBUpdateKeepAmplitudes()
{
    UpdateSelectedPhU(true);
}

// Loads the selected PhU's sound and tracks again and gives them to its view in place of what the
// workspace held.
void CLumeros2App::OnDBRevert()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    CPhUWnd* view = GetCurrentPhUView();
    CPhU* phu = SelectedPhU();
    if (!ws || !view || !phu)
        return;
    platform::WaitCursor wait;
    view->SetPhUData(phu->LoadSound(), phu->LoadEpRTrack(1), phu->LoadResidualTrack(1));
    // The reloaded PhU is the workspace's again: a vibrato part now goes into it.
    ws->NewVibratoPhU = 0;
}

double CLumeros2App::AskVolumeFactor()
{
    // 1.0 is the neutral factor, so a dialog that leaves the value alone asks for no change.
    double value = 1.0;
    CGetDataDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    dialog.m_Label = "Volume change factor";
    dialog.m_pValue = &value;
    dialog.DoModal();
    return value;
}

void CLumeros2App::OnDBChangeVolume()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    // Category 0 is refused before the question, so the user is not asked for a factor that would
    // go unused.
    if (!ws || m_WorkspaceManager.GetVoiceDBCategory() == 0)
        return;
    m_WorkspaceManager.ChangeWorkspaceVolume(ws, AskVolumeFactor());
}

void CLumeros2App::OnDBChangeVolumeAllPitches()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    CPhUWnd* view = GetCurrentPhUView();
    if (!ws || !view)
        return;
    const double factor = AskVolumeFactor();
    // The exact comparison is sound because an untouched value is still the very 1.0 it was set
    // to.
    if (factor == 1.0)
        return;
    // The change is made to the unit's stored PhUs, so after success, result 0, the selected one
    // is loaded again to keep the workspace in step.
    if (m_WorkspaceManager.ChangeVoiceDBVolume(ws, view->m_pUnit, factor) == 0)
        OnDBRevert();
}
