// The File and window commands of the application: opening and closing workspaces, saving
// SMS files and the output sound, the region strips and the tiling of the views.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "analysis/AnalysisParamIds.h"
#include "app/PhonemeSampleFile.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "gui/GetStringDlg.h"
#include "platform/FileWrites.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "platform/WindowHandle.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsMatlabExporter.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

// Each filter string alternates a label with its pattern, bar by bar, and ends in a double bar.
// Several patterns of one entry are joined with semicolons, so the first entry here offers three
// extensions at once.
const char* const kOpenFilter = "Sms and sound files (*.snd;*.wav;*.sms)|*.snd;*.wav;*.sms|Timbre DB files "
                                "(*tdb)|*.tdb|Sms files (*.sms)|*.sms|Sound files (*.snd;*.wav)|*.snd;*.wav|All "
                                "Files (*.*)|*.*||";
const char* const kSmsSaveFilter = "Sms files (*.sms)|*.sms|All files (*.*)|*.*||";
const char* const kSoundSaveFilter = "Sound files (*.wav,*.snd)|*.wav;*.snd|All files (*.*)|*.*||";
const char* const kSmsFilter = "Sms files (*.sms)|*.sms||";
const char* const kSoundFilter = "Sound files (*.snd;*.wav)|*.snd;*.wav||";
const char* const kMatlabFilter = "Matlab files (*.m)|*.m|All files (*.*)|*.*||";
// Said when a save or export command finds nothing to write.
const char* const kNoTrackToSave = "There is no track to save: open or analyze a sound first!";
const char* const kNoTrackToExport = "There is no track to export: open or analyze a sound first!";
const char* const kNoOutputSound = "There is no output sound to save: synthesize first!";
constexpr int kSoundSaveBlock = 128;
// The stage is a whole multiple of the block, 512 * 128 = 65536 samples, so full blocks fill it
// exactly and the buffer reserved at this size need not grow.
constexpr std::size_t kSoundSaveStage = 512 * kSoundSaveBlock; // samples written to the file at once

} // namespace

// The main window goes back to its frame menu once the last workspace is gone; with other
// workspaces left the menu is not touched here. A main window that does not exist is skipped.
void CLumeros2App::CloseWorkspaceAt(int index)
{
    m_WorkspaceManager.CloseWorkspace(index);
    if (m_WorkspaceManager.WorkspaceCount == 0 && m_pMainWnd)
        m_pMainWnd->Frame().setMenu(m_pMainWnd->GetFrameMenu());
}

// Returns the new workspace's index, or -1 once the user has been told. Callers only test for a
// negative index and leave without a second message.
int CLumeros2App::CreateWorkspaceOrSay(signed char type)
{
    int index = -1;
    if (m_WorkspaceManager.CreateWorkspace(type, &index, m_pMainWnd.get()) != kWorkspaceOk) {
        platform::messages().show("Cannot create new workspace");
        return -1;
    }
    return index;
}

// False means the manager did not carry out the show command. The open commands use that answer to
// grey out the view's menu item.
bool CLumeros2App::ShowViewKind(int index, signed char kind)
{
    ViewRequest request{kind, 1};
    return m_WorkspaceManager.WorkspaceCommand(index, kShowView, &request, kShowNormal) == kWorkspaceOk;
}

// On failure the workspace at this index is closed here, so a caller that gets false must return
// at once and drop any reference to it. The generic argument is the index the track is expected at
// after loading: 0 for a first file, the earlier generic count for a file added to it.
bool CLumeros2App::ReadSmsFileInto(int index, const std::string& path, bool hybrid, int generic)
{
    CWorkspace& ws = *m_WorkspaceManager.GetWorkspace(index);
    platform::WaitCursor wait;
    m_WorkspaceManager.WorkspaceCommand(index, hybrid ? kSetHybridSmsName : kSetInputSmsName,
                                        const_cast<char*>(path.c_str()), 0);
    // The same reference serves twice: it is stored as the workspace's input or hybrid track, and
    // it is looked up after the load to prove that the file really brought that track.
    TrackReference track = TrackReference::Of(generic, 0);
    m_WorkspaceManager.WorkspaceCommand(index, hybrid ? kSetHybridTrack : kSetInputTrack, &track, 0);
    // The file is read now, so that a bad file leaves no workspace behind.
    if (m_WorkspaceManager.LoadSmsFile(&ws, path) == kWorkspaceOk && ws.FindTrack(track))
        return true;
    // This message is for a workspace that has a file object but no track at the expected place.
    // Without a file object nothing is said at this point, and in both cases the workspace is
    // closed below.
    if (ws.SmsFile && !ws.FindTrack(track))
        platform::ShowFormattedMessage("The SMS file %s holds no track", path.c_str());
    CloseWorkspaceAt(index);
    return false;
}

// The sound is optional, so declining, cancelling the dialog and a failed load all give false and
// leave the workspace open, unlike a failed ReadSmsFileInto. Callers use the result to decide
// whether to show the matching sound view.
bool CLumeros2App::AskForSound(int index, bool hybrid)
{
    if (platform::messages().show(hybrid ? "Do you want to load the input hybrid sound file?"
                                         : "Do you want to load the input sound file?",
                                  platform::Buttons::YesNo) != platform::kAnswerYes)
        return false;
    const std::string sound =
        appfiles::ChooseOpenFile(hybrid ? "Open morph sound file" : "Open sound file", kSoundFilter);
    if (sound.empty())
        return false;
    CWorkspace* ws = m_WorkspaceManager.GetWorkspace(index);
    platform::WaitCursor wait;
    const int loaded =
        hybrid ? m_WorkspaceManager.LoadHybridSound(ws, sound) : m_WorkspaceManager.LoadInputSound(ws, sound);
    if (loaded != kWorkspaceOk)
        return false;
    // The name is set only after the load has succeeded, so a sound that could not be read does
    // not leave its name in the workspace.
    m_WorkspaceManager.WorkspaceCommand(index, hybrid ? kSetHybridSoundName : kSetInputSoundName,
                                        const_cast<char*>(sound.c_str()), 0);
    return true;
}

// The current workspace is closed before the file dialog appears, so cancelling the dialog does
// not bring it back. The extension then chooses between an SMS workspace with an optional sound
// and a sound analysis workspace.
void CLumeros2App::OnFileOpen()
{
    if (!CloseCurrentWorkspace())
        return;
    const std::string path = appfiles::ChooseOpenFile("Open file", kOpenFilter);
    if (path.empty())
        return;

    // Only these two extensions take the SMS path. Whatever else is chosen, through "All Files"
    // for instance, goes to the sound loader, which accepts or refuses it.
    if (appfiles::HasExtension(path, ".sms") || appfiles::HasExtension(path, ".tdb")) {
        const int index = CreateWorkspaceOrSay(kSmsFileWorkspace);
        if (index < 0 || !ReadSmsFileInto(index, path, /*hybrid=*/false, 0))
            return;
        CWorkspace& ws = *m_WorkspaceManager.GetWorkspace(index);
        const bool soundLoaded = AskForSound(index, /*hybrid=*/false);
        m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
        // The menu item of a view is 210 plus its kind: 212 for kind 2 and 215 for kind 5. A view
        // that could not be shown has its item disabled.
        if (!ShowViewKind(index, 2))
            ws.Menu.enable(212, false);
        if (!ShowViewKind(index, 5))
            ws.Menu.enable(215, false);
        // The command takes the view kind by address, so the value needs a variable that lives
        // through the call.
        signed char active = 2;
        m_WorkspaceManager.WorkspaceCommand(index, kSetActiveView, &active, 0);
        if (soundLoaded)
            ShowViewKind(index, 0);
        m_WorkspaceManager.ShowAllViews(kShowNormal);
        return;
    }

    const int index = CreateWorkspaceOrSay(kSoundAnalysisWorkspace);
    // ReadSoundInto has already closed the workspace when it fails, so nothing is left to undo
    // here.
    if (index < 0 || !ReadSoundInto(index, path))
        return;
    m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    ShowViewKind(index, 0);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

// Keeps the same contract as ReadSmsFileInto: after false the workspace at this index no longer
// exists. The name is set last, once the sound is known to be readable.
bool CLumeros2App::ReadSoundInto(int index, const std::string& path)
{
    platform::WaitCursor wait;
    // The sound is read now: a file that is no sound gives the loader's message and no workspace.
    if (m_WorkspaceManager.LoadInputSound(m_WorkspaceManager.GetWorkspace(index), path) != kWorkspaceOk) {
        CloseWorkspaceAt(index);
        return false;
    }
    m_WorkspaceManager.WorkspaceCommand(index, kSetInputSoundName, const_cast<char*>(path.c_str()), 0);
    return true;
}

void CLumeros2App::OnCloseWorkspace()
{
    if (m_WorkspaceManager.WorkspaceCount <= 0)
        return;
    CloseWorkspaceAt(m_WorkspaceManager.CurrentIndex);
    // The next workspace left (if any) becomes the shown one.
    if (m_WorkspaceManager.WorkspaceCount > 0) {
        // The index is held inside the shorter list. If the last of three workspaces was shown,
        // index 2 becomes min(2, 1) = 1; if the first was shown, index 0 stays 0.
        m_WorkspaceManager.CurrentIndex =
            std::min(m_WorkspaceManager.CurrentIndex, m_WorkspaceManager.WorkspaceCount - 1);
        m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kActivateWorkspace, nullptr, kShowNormal);
    }
}

// Serves the three save commands. The output flag lets the analysis parameters decide whether
// frequencies are written, and phonemeSamples permits the averaged samples to take the track's
// place. Nothing is asked of the user until a valid track reference and an SMS file are known to
// exist.
void CLumeros2App::SaveSmsGeneric(const TrackReference& reference, const char* title, bool output, bool phonemeSamples)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    if (!ws->SmsFile || !reference.IsValid()) {
        platform::messages().show(kNoTrackToSave);
        return;
    }
    const std::string path = appfiles::ChooseSaveFile(title, kSmsSaveFilter, "sms");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    // With phoneme samples asked for, the file holds the averaged samples instead of the track.
    if (phonemeSamples && ws->AnalysisParams && ws->AnalysisParams->GetValue(AnalysisParam::nPhonemes, 0.0f) > 0.0f) {
        // The helper writes the file and reports its own failures, so the normal save below must
        // not run as well.
        SavePhonemeSamples(*ws, reference, path);
        return;
    }
    // A negative generic index counts from the end of the file: with three generics, -1 becomes 2.
    // The selector needs the resolved index to pick the one generic to save.
    int generic = reference.GenericIndex;
    if (generic < 0)
        generic += ws->SmsFile->GetGenericCount();
    SelectorRecord selector;
    selector.index = generic;
    // Input and hybrid tracks are saved with frequencies, and so is an output track without
    // analysis parameters. Only an output track with parameters follows KeepSineFreqDeviations,
    // where a missing value reads as 0 and leaves the frequencies out.
    int withFrequencies = 1;
    if (output && ws->AnalysisParams)
        withFrequencies = ws->AnalysisParams->GetValue(AnalysisParam::KeepSineFreqDeviations, 0.0f) != 0.0f;
    // Save writes a new file completely before it replaces the old one.
    if (ws->SmsFile->Save(path.c_str(), 0, nullptr, 0, &selector, withFrequencies, 0xFFFFFFFu) != 0)
        platform::ShowFormattedMessage("Cannot save the SMS file %s", path.c_str());
}

void CLumeros2App::OnSaveInputSmsFile()
{
    if (CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace())
        SaveSmsGeneric(ws->InputTrack, "Save input SMS file", false, true);
}

// The hybrid track is saved as it is even when the parameters ask for phoneme samples, because the
// last argument keeps that branch closed.
void CLumeros2App::OnSaveHybridSmsFile()
{
    if (CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace())
        SaveSmsGeneric(ws->HybridTrack, "Save input morph SMS file", false, false);
}

void CLumeros2App::OnSaveOutputSmsFile()
{
    if (CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace())
        SaveSmsGeneric(ws->OutputTrack, "Save output SMS file", true, true);
}

// Copies the sound in blocks of 128 samples to a partial file and moves that over the chosen one
// at the end. Until then the chosen file is not touched, so a failure while copying cannot leave
// it half written.
void CLumeros2App::OnSaveOutputSound()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    if (!ws->OutputSound) {
        platform::messages().show(kNoOutputSound);
        return;
    }
    const std::string path = appfiles::ChooseSaveFile("Save output sound file", kSoundSaveFilter, "wav");
    if (path.empty())
        return;
    // Written beside the chosen file under a name of the same extension, then moved over it.
    const std::string partial = appfiles::PartialPath(path);
    CSound& source = *ws->OutputSound;
    bool written = false;
    {
        // The writer lives in this inner scope so that it is destroyed before the partial file is
        // moved or removed below.
        CSound sound(partial.c_str());
        sound.SetSampleRate(source.GetSampleRate());
        // A source that reports no channels is written as mono, since the count is raised to at
        // least 1.
        sound.SetChannels(static_cast<short>(std::max(1, source.GetChannels())));
        if (sound.OpenForWriting() != 0) {
            platform::ShowFormattedMessage("Cannot write the sound file %s", path.c_str());
            return;
        }
        // The count is in samples over all channels, as read from the source. For 300 samples
        // there are 300 / 128 = 2 full blocks, and a third pass takes the remaining 44.
        const int count = source.GetSampleCount();
        const int blocks = count / kSoundSaveBlock;
        platform::ProgressSink& progress = platform::progress();
        // Fewer than two blocks would give an empty range: the bar stays empty instead.
        progress.begin("Saving output sound...", 0.0f, static_cast<float>(std::max(blocks - 1, 1)), 0.0f, "", 0);
        // The blocks are read one by one with their steps and reach the file in larger pieces.
        std::vector<short> staged;
        staged.reserve(kSoundSaveStage);
        // An empty stage counts as success, so the final flush needs no test of its own. The stage
        // is cleared after a failed append too, but the false result ends the copying.
        auto flush = [&] {
            const bool appended =
                staged.empty() || sound.AppendSamples(staged.data(), static_cast<int>(staged.size())) == 0;
            staged.clear();
            return appended;
        };
        bool ok = true;
        // The limit is inclusive because the pass with i equal to blocks handles the remainder.
        // The loop also ends with the first failed read or append.
        for (int i = 0; i <= blocks && ok; ++i) {
            const int offset = i * kSoundSaveBlock;
            // The last block of count - 128 B samples has no step.
            const int n = i < blocks ? kSoundSaveBlock : count - offset;
            if (i < blocks)
                progress.step(static_cast<float>(i), appfiles::Format("Sample %d", offset), 0.0f);
            // This is reached when the count is a multiple of 128: for 256 samples, pass 2 has 256
            // - 256 = 0 left to read.
            if (n <= 0)
                break;
            // The stage is lengthened first, and the block is then read straight into its new
            // tail, which begins n samples before the end.
            staged.resize(staged.size() + static_cast<std::size_t>(n));
            ok = source.GetSoundData(staged.data() + staged.size() - n, n, offset) == 0;
            // Flushes when another full block would no longer fit, which first happens after 512
            // blocks, at 65536 samples.
            if (ok && staged.size() + kSoundSaveBlock > kSoundSaveStage)
                ok = flush();
        }
        ok = ok && flush();
        // CloseFile stands on the left of the && so that it runs even after an earlier error. A
        // failed close also makes the whole save fail.
        ok = sound.CloseFile() == 0 && ok;
        // Read and append errors leave the loop through ok and not by a return, so every begin
        // above is matched by this end.
        progress.end();
        written = ok;
    }
    // The move is tried only for a completely written file. When either step fails the partial
    // file is removed, and the message names the path the user chose, not the partial one.
    if (!written || !platform::files::PutInPlace(partial, path)) {
        platform::files::Remove(partial);
        platform::ShowFormattedMessage("Cannot write the sound file %s", path.c_str());
    }
}

void CLumeros2App::OnShowRegions()
{
    m_WorkspaceManager.SetViewsRegionsEnabled(true);
}

void CLumeros2App::OnHideRegions()
{
    m_WorkspaceManager.SetViewsRegionsEnabled(false);
}

// Switches between layouts 0 and 1; a nonzero index goes back to 0. The views must be tiled again
// for the new value to show.
void CLumeros2App::OnChangeTileDirection()
{
    m_WorkspaceManager.LayoutIndex = m_WorkspaceManager.LayoutIndex ? 0 : 1;
    m_WorkspaceManager.TileViews(true);
}

void CLumeros2App::OnResetWindowSizes()
{
    m_WorkspaceManager.ResetViewSizes(true);
}

// The caller has already made sure that the workspace has an SMS file and analysis parameters and
// that nPhonemes is above 0. This method relies on that and does not check again.
void CLumeros2App::SavePhonemeSamples(CWorkspace& workspace, const TrackReference& reference, const std::string& path)
{
    const CSmsTrack* source = workspace.SmsFile->GetTrack(reference.GenericIndex, 0);
    const CSmsAnalysisParams& params = *workspace.AnalysisParams;
    // Parameters are stored as floats, and the casts cut off the fraction, so 3.9 would count as 3
    // phonemes.
    const int phonemes = static_cast<int>(params.GetValue(AnalysisParam::nPhonemes, 0.0f));
    const int samples = static_cast<int>(params.GetValue(AnalysisParam::nPhonemeSamples, 0.0f));
    // A missing source track and a failed build both end as a null pointer and share one message.
    // With 3 phonemes of 4 samples each, it asks for 3 * 4 = 12 regions.
    std::unique_ptr<CSmsFile> file = source ? PhonemeSampleFile::Build(*source, phonemes, samples) : nullptr;
    if (!file) {
        platform::ShowFormattedMessage(
            "No phoneme samples were saved: they need %d sample regions of kind 1 with at least 5 frames each",
            phonemes * samples);
        return;
    }
    // Here the parameter decides for input and output alike, whereas SaveSmsGeneric consults it
    // only for the output track.
    const int withFrequencies = params.GetValue(AnalysisParam::KeepSineFreqDeviations, 0.0f) != 0.0f;
    if (file->Save(path.c_str(), 0, nullptr, 0, nullptr, withFrequencies, 0xFFFFFFFu) != 0)
        platform::ShowFormattedMessage("Cannot save the SMS file %s", path.c_str());
}

// Builds one workspace from two SMS files, each with an optional sound. Both SMS files are
// required: whichever step fails after the workspace was created, the workspace is closed again
// before the command ends.
void CLumeros2App::OnOpenMorph()
{
    if (!CloseCurrentWorkspace())
        return;
    const std::string path = appfiles::ChooseOpenFile("Open SMS file", kSmsFilter);
    if (path.empty() || !appfiles::HasExtension(path, ".sms"))
        return;
    const int index = CreateWorkspaceOrSay(kMorphWorkspace);
    if (index < 0 || !ReadSmsFileInto(index, path, /*hybrid=*/false, 0))
        return;
    // The reference is good only while the workspace stays open. That is why each failing step
    // below returns straight after the close.
    CWorkspace& ws = *m_WorkspaceManager.GetWorkspace(index);
    const bool soundLoaded = AskForSound(index, /*hybrid=*/false);
    const std::string morph = appfiles::ChooseOpenFile("Open morph SMS file", kSmsFilter);
    if (morph.empty() || !appfiles::HasExtension(morph, ".sms")) {
        CloseWorkspaceAt(index);
        return;
    }
    // The morph target is the first generic the morph file adds to the workspace's file.
    if (!ReadSmsFileInto(index, morph, /*hybrid=*/true, ws.SmsFile->GetGenericCount()))
        return;
    const bool hybridLoaded = AskForSound(index, /*hybrid=*/true);
    m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    // Without a parameters file the morph is made on the input track's rate, hop and window.
    if (!AskMorphParameters(ws)) {
        // The parameters come from the input track when it can be found, and are default ones
        // otherwise, so SynthesisParams is set on both paths.
        const CSmsTrack* input = ws.FindTrack(ws.InputTrack);
        ws.SynthesisParams =
            input ? CWorkspaceManager::SynthesisParamsFor(*input) : std::make_unique<CSynthesisParams>();
    }
    // As in OnFileOpen, the menu item is 210 plus the kind: 215 for view 5 and 225 for view 15.
    if (!ShowViewKind(index, 5))
        ws.Menu.enable(215, false);
    if (!ShowViewKind(index, 15))
        ws.Menu.enable(225, false);
    if (soundLoaded)
        ShowViewKind(index, 0);
    if (hybridLoaded)
        ShowViewKind(index, 10);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

// Differs from OnOpenMorph in its input, which is a sound still to be analysed, so the sound is
// required here and only the hybrid sound is optional.
void CLumeros2App::OnOpenAnalysisMatchMorph()
{
    if (!CloseCurrentWorkspace())
        return;
    const std::string path = appfiles::ChooseOpenFile("Open sound file", kSoundFilter);
    if (path.empty() || !(appfiles::HasExtension(path, ".snd") || appfiles::HasExtension(path, ".wav")))
        return;
    const int index = CreateWorkspaceOrSay(kAnalysisMatchMorphWorkspace);
    if (index < 0 || !ReadSoundInto(index, path))
        return;
    CWorkspace& ws = *m_WorkspaceManager.GetWorkspace(index);
    const std::string morph = appfiles::ChooseOpenFile("Open morph SMS file", kSmsFilter);
    if (morph.empty() || !appfiles::HasExtension(morph, ".sms")) {
        CloseWorkspaceAt(index);
        return;
    }
    // The workspace's new SMS file object holds the morph file, read at once.
    ws.SmsFile = std::make_unique<CSmsFile>();
    // The morph track is expected at generic 0 because the file object has just been created
    // empty. In OnOpenMorph the input's generics come first, and the index starts after them.
    if (!ReadSmsFileInto(index, morph, /*hybrid=*/true, 0))
        return;
    const bool hybridLoaded = AskForSound(index, /*hybrid=*/true);
    m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    // There is no analysed input track to take values from yet, so both parameter sets start with
    // their defaults, and they exist before the first view is shown.
    ws.AnalysisParams = std::make_unique<CSmsAnalysisParams>();
    ws.SynthesisParams = std::make_unique<CSynthesisParams>();
    ShowViewKind(index, 0);
    if (hybridLoaded)
        ShowViewKind(index, 10);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

// The voice synthesizer is released even when no workspace was open, because OnCloseWorkspace then
// simply returns.
void CLumeros2App::OnExitWorkspace()
{
    OnCloseWorkspace();
    m_pVoiceSynthesizer.reset();
}

// Moves all regions of the first track in the chosen file's last generic to the end of the input
// track. Each check comes before the first change, so a refused or unreadable file leaves the
// input track as it was.
void CLumeros2App::OnAppendSmsFile()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || ws->WorkspaceType != kSmsFileWorkspace)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open SMS file to append", kSmsFilter);
    if (path.empty())
        return;
    if (!appfiles::HasExtension(path, ".sms")) {
        platform::ShowFormattedMessage("Only an SMS file (.sms) can be appended: %s", path.c_str());
        return;
    }
    platform::WaitCursor wait;
    CSmsTrack* input = ws->SmsFile ? ws->FindTrack(ws->InputTrack) : nullptr;
    if (!input)
        return;
    // Both edit flags must be set before the regions may be changed, and they are tested before
    // time is spent on reading the file.
    if (!input->GetEditFlag(0) || !input->GetEditFlag(1)) {
        platform::messages().show("The input track cannot be changed now");
        return;
    }
    CSmsFile appended;
    if (appended.Load(path.c_str(), 0, nullptr) != 0) {
        platform::ShowFormattedMessage("Cannot read the SMS file %s", path.c_str());
        return;
    }
    CSmsTrack* tail = appended.GetTrack(appended.GetGenericCount() - 1, 0);
    if (!tail || tail->GetRegionCount() == 0) {
        platform::ShowFormattedMessage("The SMS file %s holds no track to append", path.c_str());
        return;
    }
    // The input's last region ends one frame period after its last frame, so that the first
    // appended frame does not fall on it.
    if (CSmsRegion* last = input->GetRegion(input->GetRegionCount() - 1)) {
        const int frames = last->GetFrameCount();
        // The tolerance of 1e-8 absorbs rounding. With the last frame at 1.00 s and a duration of
        // 1.00 s, a frame period of 0.01 s lengthens the region to 1.01 s; a region already
        // lasting 1.01 s is left alone.
        if (frames > 0 && last->GetDuration() > 0.0 &&
            last->GetDuration() - 1e-8 <= last->GetFrame(frames - 1)->GetTime()) {
            // The region is taken out of the track, lengthened while this pointer owns it, and
            // added back at the end with index -1.
            std::unique_ptr<CSmsRegion> region;
            input->DetachLastRegion(&region);
            region->SetDuration(region->GetDuration() + input->GetFramePeriod());
            input->AddRegion(std::move(region), -1);
        }
    }
    // The regions move over one by one; the temporary file keeps none of them.
    tail->SetEditFlag(0, 1);
    tail->SetEditFlag(1, 1);
    while (tail->GetRegionCount() > 0) {
        std::unique_ptr<CSmsRegion> region;
        // Taking region 0 each time and adding at the end keeps the order of the regions. A failed
        // removal must break out, since the count would not fall and the loop would not end.
        if (tail->RemoveRegion(0, /*giveFramesToNeighbour=*/0, &region) != 0 || !region)
            break;
        input->AddRegion(std::move(region), -1);
    }
    for (int kind = 0; kind < CWorkspace::kViewKinds; ++kind)
        if (CChildWnd* view = ws->GetView(kind))
            platform::postRedrawAll(view->Handle(), CChildWnd::kDrawFull);
}

// Everything is settled before the exporter runs: the track, then the variable name, then the
// path. Cancelling either dialog ends the command without a message.
void CLumeros2App::ExportToMatlab(const TrackReference& reference)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    if (!ws->SmsFile || !reference.IsValid()) {
        platform::messages().show(kNoTrackToExport);
        return;
    }
    CSmsTrack* track = ws->SmsFile->GetTrack(reference.GenericIndex, 0);
    if (!track) {
        platform::messages().show("The track to export cannot be found");
        return;
    }
    std::string prefix;
    CGetStringDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    dialog.setTitle("Enter Matlab Variable");
    dialog.m_Label = "Enter Matlab Variable";
    // The dialog returns the text through this pointer, so the string is declared before the
    // dialog and outlives it.
    dialog.m_pString = &prefix;
    if (dialog.DoModal() != platform::kIdOk)
        return;
    if (prefix.empty()) {
        platform::messages().show("Matlab Variable cannot be null");
        return;
    }
    // The prefix becomes part of the script's text: only a Matlab name is taken.
    if (!CSmsMatlabExporter::IsValidPrefix(prefix.c_str())) {
        platform::messages().show("The Matlab Variable must begin with a letter and hold only letters, digits and "
                                  "underscores");
        return;
    }
    const std::string path = appfiles::ChooseSaveFile("Save input SMS file to Matlab", kMatlabFilter, "m");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    if (CSmsMatlabExporter().Export(track, path.c_str(), prefix.c_str()) != 0)
        platform::ShowFormattedMessage("Cannot write the Matlab file %s", path.c_str());
}

void CLumeros2App::OnExportInputToMatlab()
{
    if (CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace())
        ExportToMatlab(ws->InputTrack);
}

void CLumeros2App::OnExportOutputToMatlab()
{
    if (CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace())
        ExportToMatlab(ws->OutputTrack);
}
