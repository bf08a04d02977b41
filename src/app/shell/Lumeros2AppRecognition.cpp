// The Voice Recognition commands that label the current track with phonetic units: segmentation by a
// ".pht" transcription (6010) and alignment to another SMS file's segmentation (6016).
#include <algorithm>
#include <string>

#include "app/shell/AppFiles.h"
#include "app/shell/Lumeros2App.h"
#include "core/WholeFile.h"
#include "gui/GetDataDlg.h"
#include "gui/PhoneticTranscription.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/TrackAlignment.h"
#include "resources/ResourceIds.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr const char* kTranscriptionFilter = "Phonetic transcription file (*.pht)|*.pht||";
constexpr const char* kSmsFilter = "Sms files (*.sms)|*.sms||";

// The command's track: the output track of a sound-analysis workspace, the input track of an SMS-file
// workspace; null in the other types.
CSmsTrack* CommandTrack(CWorkspace& ws, TrackReference* reference)
{
    if (ws.WorkspaceType == kSoundAnalysisWorkspace)
        *reference = ws.OutputTrack;
    else if (ws.WorkspaceType == kSmsFileWorkspace)
        *reference = ws.InputTrack;
    else
        return nullptr;
    return reference->IsValid() ? ws.FindTrack(*reference) : nullptr;
}

} // namespace

void CLumeros2App::OnSegmentateByTranscription()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws)
        return;
    if (!ws->SmsFile) {
        platform::messages().show("Analyze the sound first!");
        return;
    }
    CPhoneticDictionary* dictionary = ws->Dictionary.get();
    if (!dictionary) {
        platform::messages().show("Load a dictionary first!");
        return;
    }
    if (!dictionary->GetCodebook()) {
        platform::messages().show("Need to load the codebook!");
        return;
    }
    for (int u = 0; u < dictionary->GetUnitCount(); ++u)
        if (!dictionary->GetUnit(u)->model) {
            platform::messages().show("Need to load the phonetic unit models!");
            return;
        }
    TrackReference reference;
    if (!CommandTrack(*ws, &reference))
        return;
    const std::string path = appfiles::ChooseOpenFile("Load Phonetic Transcription file", kTranscriptionFilter);
    std::string text;
    if (path.empty() || !wholefile::Read(path.c_str(), &text))
        return;
    platform::WaitCursor wait;
    const gui::TranscriptionResult parsed = gui::ParsePhoneticTranscription(text, *dictionary);
    if (!gui::AcceptTranscription(parsed, path))
        return;
    CTrackAlignment::SegmentByTranscription(*ws->SmsFile, reference.GenericIndex, parsed.units, *dictionary);
    m_WorkspaceManager.RedrawAllViews(false);
}

void CLumeros2App::OnAlignToSmsFile()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || (ws->WorkspaceType != kSoundAnalysisWorkspace && ws->WorkspaceType != kSmsFileWorkspace))
        return;
    if (ws->WorkspaceType == kSoundAnalysisWorkspace && !ws->SmsFile) {
        platform::messages().show("Analyze the sound first!");
        return;
    }
    CPhoneticDictionary* dictionary = ws->Dictionary.get();
    if (!dictionary) {
        platform::messages().show("Load a dictionary first!");
        return;
    }
    TrackReference reference;
    CSmsTrack* track = CommandTrack(*ws, &reference);
    if (!track)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open SMS files for alignment", kSmsFilter);
    if (path.empty() || !appfiles::HasExtension(path, ".sms"))
        return;
    CSmsFile other;
    {
        platform::WaitCursor wait;
        if (other.Load(path.c_str(), 0, nullptr) != 0 || other.GetGenericCount() == 0 || !other.GetTrack(0, 0))
            return;
    }
    const int frames = track->GetTotalFrameCount();
    // A track without frames has nothing to align.
    if (frames <= 0)
        return;
    double value = 1.0;
    CGetDataDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    dialog.m_Label = "Delay frames";
    dialog.m_pValue = &value;
    if (dialog.DoModal() != resources::kIdOk)
        return;
    const int delay = static_cast<int>(std::clamp(value, 1.0, static_cast<double>(std::max(frames - 1, 1))));
    m_WorkspaceManager.RedrawAllViews(false);
    platform::WaitCursor wait;
    CTrackAlignment::AlignToReference(*track, *other.GetTrack(0, 0), *dictionary, delay);
    m_WorkspaceManager.RedrawAllViews(true);
}
