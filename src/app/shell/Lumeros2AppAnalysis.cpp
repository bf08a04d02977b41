// The Analysis and Synthesis commands of the application: they prepare the current workspace's
// SMS file object and hand its tracks to the workspace operations, and they load and save the
// analysis and synthesis parameter sets.
#include <cstdio>
#include <memory>

#include "analysis/AnalysisPresets.h"
#include "app/ViewKinds.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/ParamFile.h"
#include "core/ParamSetList.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "platform/FileWrites.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "platform/WindowHandle.h"
#include "resources/ResourceIds.h"
#include "singerdb/SingerDBBuilding.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"

namespace {

// These values are the kind argument of the load and save helpers below and are also passed to
// CParamFile. The helpers test for the analysis value and treat everything else as synthesis, so a
// third kind would need its own branch in each of them.
constexpr int kAnalysisParamFile = 1;
constexpr int kSynthesisParamFile = 2;
const char* const kAllFilesFilter = "All files (*.*)|*.*||";

} // namespace

// Loads from InputSmsName only when the workspace holds no SMS file yet; later calls return the
// same object. The workspace keeps ownership, and null means the load failed.
CSmsFile* CLumeros2App::EnsureSmsFile(CWorkspace& workspace)
{
    if (!workspace.SmsFile && m_WorkspaceManager.LoadSmsFile(&workspace, workspace.InputSmsName) != kWorkspaceOk)
        return nullptr;
    return workspace.SmsFile.get();
}

// Null has three causes: no hybrid track is set, its file cannot be loaded, or the loaded file
// does not contain the track. Callers that need to tell the first case apart test HybridTrack
// themselves.
CSmsTrack* CLumeros2App::EnsureHybridTrack(CWorkspace& workspace)
{
    if (!workspace.HybridTrack.IsValid())
        return nullptr;
    // The file is loaded only when the lookup fails, so repeated calls are cheap. The lookup is
    // then repeated, because only the load could have made the track available.
    if (!workspace.FindTrack(workspace.HybridTrack) &&
        m_WorkspaceManager.LoadSmsFile(&workspace, workspace.HybridSmsName) != kWorkspaceOk)
        return nullptr;
    return workspace.FindTrack(workspace.HybridTrack);
}

// Track pointers fetched before this call must not be used after it, since the generics may be
// renumbered; look them up again through their references.
void CLumeros2App::ClearPreviousOutput(CWorkspace& workspace)
{
    if (workspace.OutputSound || workspace.OutputTrack.IsValid())
        m_WorkspaceManager.RemoveOutputData(workspace);
}

// This only switches commands on, never off, and it checks the data itself. Callers can therefore
// run it after an operation without first testing whether that operation succeeded.
void CLumeros2App::EnableOutputViewCommands(CWorkspace& workspace)
{
    // The output views' commands stay greyed until an analysis or synthesis makes their data; the
    // views make the output sound themselves when it is missing.
    if (!workspace.FindTrack(workspace.OutputTrack) && !workspace.OutputSound)
        return;
    for (int kind = 20; kind <= 28; ++kind)
        workspace.Menu.enable(ViewKindCommand(kind), true);
    // A sound alone is enough for the view commands, but OnSynthesize works from the output track,
    // so its command needs that track to exist.
    if (workspace.FindTrack(workspace.OutputTrack))
        workspace.Menu.enable(resources::command::kSynthesize, true);
}

void CLumeros2App::OnAnalyze()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || (ws->WorkspaceType != kSoundAnalysisWorkspace && ws->WorkspaceType != kSmsFileWorkspace))
        return;
    // Without an input sound nothing can be analysed: the loaded SMS data stays.
    if (!ws->InputSound) {
        platform::messages().show("There is no input sound to analyse");
        return;
    }
    platform::WaitCursor wait;
    // The analysis fills a separate object, so a failure frees that object on return and leaves
    // the workspace's current SMS file untouched.
    std::unique_ptr<CSmsFile> file = std::make_unique<CSmsFile>();
    if (m_WorkspaceManager.AnalyzeWorkspace(ws, &file) != kWorkspaceOk)
        return;
    // The workspace takes the new object over; the previous one is freed once no view shows or plays it.
    CSmsFile* raw = file.release();
    m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kSetSmsFile, &raw, 0);
    // This has to follow the kSetSmsFile command, which is what retires the previous file.
    CWorkspaceManager::ReleaseRetiredSmsFiles(*ws);
    EnableOutputViewCommands(*ws);
}

// Resynthesizes the output track. An analysis runs first only when the workspace has no SMS file;
// an existing one is used as it is.
void CLumeros2App::OnSynthesize()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    platform::WaitCursor wait;
    if (!ws->SmsFile) {
        std::unique_ptr<CSmsFile> file = std::make_unique<CSmsFile>();
        if (m_WorkspaceManager.AnalyzeWorkspace(ws, &file) != kWorkspaceOk)
            return;
        // A plain assignment is enough here, unlike in OnAnalyze, because this branch runs only
        // when there is no earlier file that a view could still be using.
        ws->SmsFile = std::move(file);
    }
    if (CSmsTrack* track = ws->FindTrack(ws->OutputTrack))
        m_WorkspaceManager.SynthesizeWorkspace(ws, track, nullptr, 0);
    EnableOutputViewCommands(*ws);
}

// Shared body of the two input-track commands. With soundOnly set, the synthesis call gets 1 as
// its last argument and view 20 is opened afterwards if it is not open yet.
void CLumeros2App::SynthesizeInputTrack(bool soundOnly)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !EnsureSmsFile(*ws))
        return;
    // Tested before the old output is cleared, so a missing input track does not cost the user the
    // previous result.
    if (!ws->FindTrack(ws->InputTrack))
        return;
    platform::WaitCursor wait;
    ClearPreviousOutput(*ws);
    // Removing the output generic may renumber the generics: the input track is looked up again.
    CSmsTrack* input = ws->FindTrack(ws->InputTrack);
    if (!input)
        return;
    m_WorkspaceManager.SynthesizeWorkspace(ws, input, nullptr, soundOnly ? 1 : 0);
    EnableOutputViewCommands(*ws);
    // The command is a toggle, so it is sent only when the view is absent; otherwise it would act
    // on a view that is already open.
    if (soundOnly && !ws->GetView(20))
        OnViewToggle(ViewKindCommand(20));
}

void CLumeros2App::OnSynthesizeSms()
{
    SynthesizeInputTrack(false);
}

void CLumeros2App::OnSynthesizeOnlySound()
{
    SynthesizeInputTrack(true);
}

void CLumeros2App::OnEnsureSmsFile()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (ws && EnsureSmsFile(*ws))
        ws->FindTrack(ws->InputTrack);
}

// True means that the file was read, not that a set was replaced: if it has no set at index 0 for
// this kind, the workspace keeps its old one. An unreadable file also leaves the old set in place.
bool CLumeros2App::InstallParameterFile(CWorkspace& workspace, int kind, const std::string& path)
{
    std::unique_ptr<CParamSetList> sets;
    const CParamFile file(path.c_str(), kind);
    if (file.ReadParams(&sets) != 0 || !sets)
        return false;
    // The first set replaces the old one; the file's other sets go with the list.
    if (kind == kAnalysisParamFile) {
        if (auto set = sets->TakeAnalysisSet(0))
            workspace.AnalysisParams = std::move(set);
    } else if (auto set = sets->TakeSynthesisSet(0)) {
        workspace.SynthesisParams = std::move(set);
    }
    return true;
}

void CLumeros2App::LoadParameters(int kind, const char* title)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    const std::string path = appfiles::ChooseOpenFile(title, kAllFilesFilter);
    if (!path.empty())
        InstallParameterFile(*ws, kind, path);
}

// Returns false only when the user answers No. A file that cannot be read brings the question
// back, so the loop ends with a refusal, a cancelled file dialog or a successful read.
bool CLumeros2App::AskMorphParameters(CWorkspace& workspace)
{
    for (;;) {
        if (platform::messages().show("Do you want to load a morph parameters file?", platform::Buttons::YesNo) !=
            platform::kAnswerYes)
            return false;
        const std::string path = appfiles::ChooseOpenFile("Open morph parameters file", kAllFilesFilter);
        // A cancelled dialog leaves the workspace without a set.
        if (path.empty() || InstallParameterFile(workspace, kSynthesisParamFile, path))
            return true;
    }
}

void CLumeros2App::SaveParameters(int kind, const char* title)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    // Checked before the file dialog, so the user is not asked for a name when there is nothing to
    // write.
    if (kind == kAnalysisParamFile ? !ws->AnalysisParams : !ws->SynthesisParams) {
        platform::messages().show(kind == kAnalysisParamFile
                                      ? "There are no analysis parameters to save: load a parameter file first!"
                                      : "There are no synthesis parameters to save: load a parameter file first!");
        return;
    }
    const std::string path = appfiles::ChooseSaveFile(title, kAllFilesFilter, "");
    if (path.empty())
        return;
    // The set is written to a partial file beside the real name, and PutInPlace runs only after a
    // complete write. A failure while writing therefore leaves an existing file at the chosen path
    // as it was.
    const std::string partial = appfiles::PartialPath(path);
    std::FILE* out = platform::files::OpenStream(partial, "w+");
    if (!out) {
        platform::ShowFormattedMessage("Cannot write the parameter file %s", path.c_str());
        return;
    }
    const int written = kind == kAnalysisParamFile ? CParamFile::WriteAnalysisParams(ws->AnalysisParams.get(), out)
                                                   : CParamFile::WriteSynthesisParams(ws->SynthesisParams.get(), out);
    // Buffered data may reach the disk only at fclose, so its result counts as part of the write.
    // It is taken in a separate statement so that the stream is closed even when writing failed.
    const bool closed = std::fclose(out) == 0;
    if (written != 0 || !closed || !platform::files::PutInPlace(partial, path)) {
        platform::files::Remove(partial);
        platform::ShowFormattedMessage("Cannot write the parameter file %s", path.c_str());
    }
}

void CLumeros2App::OnLoadAnalysisParameters()
{
    LoadParameters(kAnalysisParamFile, "Open analysis parameters file");
}

void CLumeros2App::OnSaveAnalysisParameters()
{
    SaveParameters(kAnalysisParamFile, "Save analysis parameters file");
}

void CLumeros2App::OnLoadSynthesisParameters()
{
    LoadParameters(kSynthesisParamFile, "Open synthesis parameters file");
}

void CLumeros2App::OnSaveSynthesisParameters()
{
    SaveParameters(kSynthesisParamFile, "Save synthesis parameters file");
}

void CLumeros2App::OnAnalysisMatchMorph()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    if (!m_WorkspaceManager.HasMatchMorphEngine()) {
        platform::messages().show("The analysis-match-morph engine is not available.");
        return;
    }
    platform::WaitCursor wait;
    // The owning pointer itself is passed, so the operation can put a new SMS file into the
    // workspace.
    const int result = m_WorkspaceManager.AnalysisMatchMorph(ws, &ws->SmsFile);
    if (result == kWorkspaceBadArgument)
        platform::messages().show("There is no input sound to analyse");
    else if (result == kWorkspaceNoData)
        platform::messages().show("The morph SMS file cannot be read");
    EnableOutputViewCommands(*ws);
}

void CLumeros2App::OnMatch()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !EnsureSmsFile(*ws))
        return;
    CSmsTrack* input = ws->FindTrack(ws->InputTrack);
    // HybridTrack is only tested for being set here; EnsureHybridTrack does the loading and
    // reports a track that cannot be found.
    if (!input || !ws->HybridTrack.IsValid() || input->GetRegionCount() < 1) {
        platform::messages().show("Matching needs an input track with regions and a morph track");
        return;
    }
    CSmsTrack* hybrid = EnsureHybridTrack(*ws);
    if (!hybrid) {
        platform::messages().show("The morph track cannot be found");
        return;
    }
    // Loading the hybrid file may have added generics: the input track is looked up again.
    input = ws->FindTrack(ws->InputTrack);
    platform::WaitCursor wait;
    m_WorkspaceManager.MatchTracks(ws, input, hybrid);
}

void CLumeros2App::OnMorphSynthesize()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !EnsureSmsFile(*ws) || !ws->HybridTrack.IsValid())
        return;
    // Done before ClearPreviousOutput, so an unavailable morph track leaves the earlier output in
    // place. The returned pointer is not kept, because clearing may invalidate it.
    if (!EnsureHybridTrack(*ws)) {
        platform::messages().show("The morph track cannot be found");
        return;
    }
    platform::WaitCursor wait;
    ClearPreviousOutput(*ws);
    // Removing the output generic may renumber the generics: both tracks are looked up again.
    CSmsTrack* input = ws->FindTrack(ws->InputTrack);
    CSmsTrack* hybrid = ws->FindTrack(ws->HybridTrack);
    if (hybrid)
        m_WorkspaceManager.SynthesizeWorkspace(ws, input, hybrid, 0);
    EnableOutputViewCommands(*ws);
}

void CLumeros2App::OnLoadMorphParameters()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    // Comparing addresses is a reliable test for a new set: InstallParameterFile holds the new
    // object before the old one is freed, so the two cannot share an address. A cancelled dialog
    // or failed read leaves the pointer equal.
    const CSynthesisParams* before = ws->SynthesisParams.get();
    LoadParameters(kSynthesisParamFile, "Open morph parameters file");
    if (ws->SynthesisParams.get() == before)
        return;
    // The sine, residual-spectrum and residual-waveform views of both inputs redraw with the new set.
    for (int kind : {2, 3, 4, 12, 13, 14})
        if (CChildWnd* view = ws->GetView(kind))
            platform::postRedrawAll(view->Handle(), CChildWnd::kDrawFull);
}

void CLumeros2App::OnSaveMorphParameters()
{
    SaveParameters(kSynthesisParamFile, "Save morph parameters file");
}

// The leading :: in the call below is required: inside this member function the plain name would
// find the member itself, which takes a workspace, and hide the free function that takes the
// parameters.
void CLumeros2App::ApplySingerDBAnalysisPreset(CWorkspace* workspace)
{
    if (!workspace)
        return;
    if (!workspace->AnalysisParams)
        workspace->AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    ::ApplySingerDBAnalysisPreset(workspace->AnalysisParams.get());
}

void CLumeros2App::ApplyKaraokeAnalysisPreset(CWorkspace* workspace)
{
    if (!workspace)
        return;
    // A workspace without parameters gets a default set first, so the preset has an object to
    // write into; an existing set is changed in place.
    if (!workspace->AnalysisParams)
        workspace->AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    ApplyAnalysisPreset(workspace->AnalysisParams.get(), KaraokeAnalysisPreset());
}
