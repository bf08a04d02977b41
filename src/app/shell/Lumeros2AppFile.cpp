// The File and window commands of the application: opening and closing workspaces, saving
// SMS files and the output sound, the region strips and the tiling of the views.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "analysis/AnalysisParamIds.h"
#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "gui/ProgressDlg.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/Sound.h"

namespace {

const char* const kOpenFilter = "Sms and sound files (*.snd;*.wav;*.sms)|*.snd;*.wav;*.sms|Timbre DB files "
                                "(*tdb)|*.tdb|Sms files (*.sms)|*.sms|Sound files (*.snd;*.wav)|*.snd;*.wav|All "
                                "Files (*.*)|*.*||";
const char* const kSmsSaveFilter = "Sms files (*.sms)|*.sms|All files (*.*)|*.*||";
const char* const kSoundSaveFilter = "Sound files (*.wav,*.snd)|*.wav;*.snd|All files (*.*)|*.*||";
constexpr int kSoundSaveBlock = 128;

} // namespace

void CLumeros2App::CloseWorkspaceAt(int index)
{
    m_WorkspaceManager.CloseWorkspace(index);
    if (m_WorkspaceManager.WorkspaceCount == 0 && m_pMainWnd)
        m_pMainWnd->Frame().setMenu(m_pMainWnd->GetFrameMenu());
}

int CLumeros2App::CreateWorkspaceOrSay(signed char type)
{
    int index = -1;
    if (m_WorkspaceManager.CreateWorkspace(type, &index, m_pMainWnd.get()) != kWorkspaceOk) {
        platform::messages().show("Cannot create new workspace");
        return -1;
    }
    return index;
}

bool CLumeros2App::ShowViewKind(int index, signed char kind)
{
    ViewRequest request{kind, 1};
    return m_WorkspaceManager.WorkspaceCommand(index, kShowView, &request, kShowNormal) == kWorkspaceOk;
}

void CLumeros2App::OnFileOpen()
{
    if (!CloseCurrentWorkspace())
        return;
    const std::string path = appfiles::ChooseOpenFile("Open file", kOpenFilter);
    if (path.empty())
        return;

    if (appfiles::HasExtension(path, ".sms") || appfiles::HasExtension(path, ".tdb")) {
        const int index = CreateWorkspaceOrSay(kSmsFileWorkspace);
        if (index < 0)
            return;
        CWorkspace& ws = *m_WorkspaceManager.GetWorkspace(index);
        {
            platform::WaitCursor wait;
            m_WorkspaceManager.WorkspaceCommand(index, kSetInputSmsName, const_cast<char*>(path.c_str()), 0);
            TrackReference input = TrackReference::Of(0, 0);
            m_WorkspaceManager.WorkspaceCommand(index, kSetInputTrack, &input, 0);
            // The file is read now, so that a bad file leaves no workspace behind.
            if (m_WorkspaceManager.LoadSmsFile(&ws, path) != kWorkspaceOk || !ws.FindTrack(ws.InputTrack)) {
                if (ws.SmsFile && !ws.FindTrack(ws.InputTrack))
                    platform::ShowFormattedMessage("The SMS file %s holds no track", path.c_str());
                CloseWorkspaceAt(index);
                return;
            }
        }
        bool soundLoaded = false;
        if (platform::messages().show("Do you want to load the input sound file?", platform::Buttons::YesNo) ==
            platform::kAnswerYes) {
            const std::string sound =
                appfiles::ChooseOpenFile("Open sound file", "Sound files (*.snd;*.wav)|*.snd;*.wav||");
            if (!sound.empty() && m_WorkspaceManager.LoadInputSound(&ws, sound) == kWorkspaceOk) {
                m_WorkspaceManager.WorkspaceCommand(index, kSetInputSoundName, const_cast<char*>(sound.c_str()), 0);
                soundLoaded = true;
            }
        }
        m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
        if (!ShowViewKind(index, 2))
            ws.Menu.enable(212, false);
        if (!ShowViewKind(index, 5))
            ws.Menu.enable(215, false);
        signed char active = 2;
        m_WorkspaceManager.WorkspaceCommand(index, kSetActiveView, &active, 0);
        if (soundLoaded)
            ShowViewKind(index, 0);
        m_WorkspaceManager.ShowAllViews(kShowNormal);
        return;
    }

    const int index = CreateWorkspaceOrSay(kSoundAnalysisWorkspace);
    if (index < 0)
        return;
    {
        platform::WaitCursor wait;
        CWorkspace& ws = *m_WorkspaceManager.GetWorkspace(index);
        // The sound is read now: a file that is no sound gives the loader's message and no workspace.
        if (m_WorkspaceManager.LoadInputSound(&ws, path) != kWorkspaceOk) {
            CloseWorkspaceAt(index);
            return;
        }
        m_WorkspaceManager.WorkspaceCommand(index, kSetInputSoundName, const_cast<char*>(path.c_str()), 0);
        m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
        ShowViewKind(index, 0);
    }
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

void CLumeros2App::OnCloseWorkspace()
{
    if (m_WorkspaceManager.WorkspaceCount <= 0)
        return;
    CloseWorkspaceAt(m_WorkspaceManager.CurrentIndex);
    // The next workspace left (if any) becomes the shown one.
    if (m_WorkspaceManager.WorkspaceCount > 0) {
        m_WorkspaceManager.CurrentIndex =
            std::min(m_WorkspaceManager.CurrentIndex, m_WorkspaceManager.WorkspaceCount - 1);
        m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kActivateWorkspace, nullptr, kShowNormal);
    }
}

void CLumeros2App::SaveSmsGeneric(const TrackReference& reference, const char* title, bool output)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !ws->SmsFile || !reference.IsValid())
        return;
    const std::string path = appfiles::ChooseSaveFile(title, kSmsSaveFilter, "sms");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    int generic = reference.GenericIndex;
    if (generic < 0)
        generic += ws->SmsFile->GetGenericCount();
    SelectorRecord selector;
    selector.index = generic;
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
        SaveSmsGeneric(ws->InputTrack, "Save input SMS file", false);
}

void CLumeros2App::OnSaveHybridSmsFile()
{
    if (CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace())
        SaveSmsGeneric(ws->HybridTrack, "Save input morph SMS file", false);
}

void CLumeros2App::OnSaveOutputSmsFile()
{
    if (CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace())
        SaveSmsGeneric(ws->OutputTrack, "Save output SMS file", true);
}

void CLumeros2App::OnSaveOutputSound()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || !ws->OutputSound)
        return;
    const std::string path = appfiles::ChooseSaveFile("Save output sound file", kSoundSaveFilter, "wav");
    if (path.empty())
        return;
    // Written beside the chosen file under a name of the same extension, then moved over it.
    const std::string partial = appfiles::PartialPath(path);
    CSound& source = *ws->OutputSound;
    bool written = false;
    {
        CSound sound(partial.c_str());
        sound.SetSampleRate(source.GetSampleRate());
        sound.SetChannels(static_cast<short>(std::max(1, source.GetChannels())));
        if (sound.OpenForWriting() != 0) {
            platform::ShowFormattedMessage("Cannot write the sound file %s", path.c_str());
            return;
        }
        const int count = source.GetSampleCount();
        const int blocks = count / kSoundSaveBlock;
        CProgressDlg progress;
        // Fewer than two blocks would give an empty range: the bar stays empty instead.
        progress.Begin("Saving output sound...", 0.0f, static_cast<float>(std::max(blocks - 1, 1)), 0.0f, "", 0);
        short buffer[kSoundSaveBlock];
        bool ok = true;
        for (int i = 0; i < blocks && ok; ++i) {
            const int offset = i * kSoundSaveBlock;
            progress.Step(static_cast<float>(i), appfiles::Format("Sample %d", offset));
            ok = source.GetSoundData(buffer, kSoundSaveBlock, offset) == 0 &&
                 sound.AppendSamples(buffer, kSoundSaveBlock) == 0;
        }
        const int rest = count - blocks * kSoundSaveBlock;
        if (ok && rest > 0) {
            const int offset = blocks * kSoundSaveBlock;
            ok = source.GetSoundData(buffer, rest, offset) == 0 && sound.AppendSamples(buffer, rest) == 0;
        }
        ok = sound.CloseFile() == 0 && ok;
        progress.End();
        written = ok;
    }
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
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

void CLumeros2App::OnChangeTileDirection()
{
    m_WorkspaceManager.LayoutIndex = m_WorkspaceManager.LayoutIndex ? 0 : 1;
    m_WorkspaceManager.TileViews(true);
}

void CLumeros2App::OnResetWindowSizes()
{
    m_WorkspaceManager.ResetViewSizes(true);
}
