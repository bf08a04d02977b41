// Commands that make SMS data without analysis (SMS files from MIDI melodies, a silent track, a
// timbre-database skeleton, silence appended to the input track), the excitation fit of the input
// track, and the time-scale workspace.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Workspace.h"
#include "app/shell/AppFiles.h"
#include "app/shell/KaraokeMelodyReader.h"
#include "app/shell/Lumeros2App.h"
#include "core/FileUtils.h"
#include "gui/GetDataDlg.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "score/MidiFile.h"
#include "score/MidiLyricNoteList.h"
#include "score/MidiLyricNoteReader.h"
#include "score/MidiSmsBuilder.h"
#include "smsmodel/BlankTrack.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr const char* kSoundFilter = "Sound files (*.snd;*.wav)|*.snd;*.wav|All Files (*.*)|*.*||";
constexpr const char* kMidiFilter = "Midi files (*.mid)|*.mid||";
constexpr const char* kSmsSaveFilter = "Sms files (*.sms)|*.sms|All files (*.*)|*.*||";
constexpr const char* kTimbreDBFilter = "Timbre DB files (*.tdb)|*.tdb|All files (*.*)|*.*||";
// All 32 bits set, so no component is masked out of the files that the save calls below write.
constexpr unsigned kAllComponents = 0xFFFFFFFFu;
// Upper limit that AskDuration applies. The message there spells out the 60 seconds as text, so
// both must change together.
constexpr double kMaxAskedSeconds = 60.0;

// Judges by the file name's ending alone and reads nothing from the file. It is needed because the
// sound filter also offers all files.
bool IsSoundPath(const std::string& path)
{
    return appfiles::HasExtension(path, ".snd") || appfiles::HasExtension(path, ".wav");
}

// 11025, 22050 or 44100: the smallest of them that is not below the asked rate.
double SnapSamplingRate(double rate)
{
    // Zero and negative rates end here too, so the result is positive whatever number was typed.
    if (rate <= 11025.0)
        return 11025.0;
    // For example 16000 gives 22050 and 30000 gives 44100. Rates above 44100 also come down to
    // 44100, since there is no higher step.
    return rate <= 22050.0 ? 22050.0 : 44100.0;
}

} // namespace

// Shows a modal dialog that works directly on the local value through a pointer. The result of
// DoModal is not looked at, so callers cannot tell how the dialog was closed and must check the
// range of the number themselves.
double CLumeros2App::AskNumber(const char* label, double preset)
{
    double value = preset;
    CGetDataDlg dialog(m_pMainWnd ? &m_pMainWnd->Frame() : nullptr);
    dialog.m_Label = label;
    dialog.m_pValue = &value;
    dialog.DoModal();
    return value;
}

// Returns false only for a duration that is not positive. In that case *seconds still holds the
// rejected number, so callers must not use it.
bool CLumeros2App::AskDuration(const char* label, double* seconds)
{
    *seconds = AskNumber(label, 0.5);
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    if (!(*seconds > 0.0)) {
        platform::messages().show("Bad duration!");
        return false;
    }
    // Too long a duration is shortened, not refused: 90 becomes 60 after the message, and the
    // caller carries on with it.
    if (*seconds > kMaxAskedSeconds) {
        platform::messages().show("Maximum duration is 60 seconds!");
        *seconds = kMaxAskedSeconds;
    }
    return true;
}

// Tries to get an SMS file for the workspace first if it has none. Null means that there is no
// file, that the input reference is not valid or that it finds no track; the commands here then
// end without a message of their own.
CSmsTrack* CLumeros2App::InputTrackOf(CWorkspace& ws)
{
    if (!ws.SmsFile && !EnsureSmsFile(ws))
        return nullptr;
    return ws.InputTrack.IsValid() ? ws.FindTrack(ws.InputTrack) : nullptr;
}

void CLumeros2App::OnFitExcitation()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    CSmsTrack* track = ws ? InputTrackOf(*ws) : nullptr;
    if (!track)
        return;
    {
        // The inner block ends the wait cursor before the views are shown again.
        platform::WaitCursor wait;
        // Read once before the loops, so all frames of the track are fitted against the same upper
        // frequency.
        const float nyquist = track->GetNyquistFrequency();
        for (int r = 0; r < track->GetRegionCount(); ++r) {
            CSmsRegion* region = track->GetRegion(r);
            for (int f = 0; f < region->GetFrameCount(); ++f)
                region->GetFrame(f)->FitExcitation(/*row=*/0, nyquist, /*keepModel=*/1, /*refreshMagnitudes=*/1,
                                                   /*dropShapeResidual=*/1);
        }
    }
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

void CLumeros2App::OnOpenTimeScale()
{
    // This comes before the choosers, so giving up in either of them leaves the previous workspace
    // closed.
    if (!CloseCurrentWorkspace())
        return;
    const std::string left = appfiles::ChooseOpenFile("Open LEFT file", kSoundFilter);
    if (left.empty() || !IsSoundPath(left))
        return;
    const std::string right = appfiles::ChooseOpenFile("Open LEFT file", kSoundFilter);
    if (right.empty() || !IsSoundPath(right))
        return;
    // Created only after both paths have passed the check, so a cancelled choice leaves no empty
    // workspace behind.
    const int index = CreateWorkspaceOrSay(kTimeScaleWorkspace);
    if (index < 0)
        return;
    platform::WaitCursor wait;
    // The command takes an untyped, non-const pointer, hence the cast. The characters belong to
    // the local strings, which last until this method returns.
    m_WorkspaceManager.WorkspaceCommand(index, kSetLeftSoundName, const_cast<char*>(left.c_str()), 0);
    m_WorkspaceManager.WorkspaceCommand(index, kSetRightSoundName, const_cast<char*>(right.c_str()), 0);
    m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    ShowViewKind(index, 37);
    ShowViewKind(index, 38);
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

void CLumeros2App::OnCreateSmsFromMidi()
{
    // Asked once, before the files, and shared by all conversions of this run.
    const std::unique_ptr<CPhoneticDictionary> dictionary = AskPhoneticDictionary();
    if (!dictionary)
        return;
    const std::vector<std::string> paths =
        platform::prompts().openFiles("Open midi files for sms conversion", platform::Filter::fromLegacy(kMidiFilter));
    std::string written;
    for (const std::string& path : paths) {
        if (!appfiles::HasExtension(path, ".mid"))
            continue;
        platform::WaitCursor wait;
        CMidiFile midi;
        if (midi.Read(path.c_str()) == 0) {
            platform::ShowFormattedMessage("Cannot read the MIDI file %s", path.c_str());
            continue;
        }
        // An empty string means that the timing is accepted; otherwise the string is itself the
        // message to show. As with the other failures in this loop, only this file is skipped.
        if (const std::string refused = CKaraokeMelodyReader::CheckTiming(midi); !refused.empty()) {
            platform::messages().show(refused);
            continue;
        }
        CMidiLyricNoteList notes;
        // The path is read a second time here: the reader fills the note list, while midi supplies
        // the timing check and the tempo map. Read must run before Build uses the notes.
        CMidiLyricNoteReader reader(path.c_str(), &notes);
        reader.Read();
        std::unique_ptr<CSmsFile> file;
        // The file pointer is used only after a zero result. The tempo map is requested in seconds
        // per tick, which lets ticks be turned into times.
        if (CMidiSmsBuilder::Build(notes, midi.GetTempoMap(CMidiTempoMap::kSecondsPerTick), dictionary.get(), &file) !=
            0) {
            platform::ShowFormattedMessage("The melody of %s lasts more than an hour: it is not converted",
                                           path.c_str());
            continue;
        }
        // The result lands beside its source under the same name: song.mid gives song.sms.
        std::string target = path;
        ReplaceExtension(target, ".sms");
        // Save writes the new file completely before it replaces an old one.
        if (file->Save(target.c_str(), /*diskCache=*/0, nullptr, 0, nullptr, /*withFrequencies=*/1, kAllComponents) !=
            0) {
            platform::ShowFormattedMessage("Cannot save the SMS file %s", target.c_str());
            continue;
        }
        // Reached only after a successful save, so the closing message lists no failed file and is
        // left out when nothing was written.
        written += "\n" + target;
    }
    if (!written.empty())
        platform::messages().show("SMS files written:" + written);
}

void CLumeros2App::OnAppendSilence()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    CSmsTrack* track = ws ? InputTrackOf(*ws) : nullptr;
    if (!track)
        return;
    double seconds = 0.0;
    if (!AskDuration("Duration to append (in seconds)", &seconds))
        return;
    // A negative result ends the command without showing the views again.
    if (CBlankTrack::AppendSilence(*track, seconds) < 0)
        return;
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

void CLumeros2App::OnCreateSmsTrack()
{
    const double rate = SnapSamplingRate(AskNumber("Sampling rate", 22050.0));
    double seconds = 0.0;
    if (!AskDuration("Duration (in seconds)", &seconds))
        return;
    double frameSize = AskNumber("Frame size (in samples)", 128.0);
    // Also catches NaN, which would slip through a plain "less than 1" test.
    if (!(frameSize >= 1.0))
        frameSize = 1.0;
    // A frame may not be longer than the whole track: 0.5 seconds at 22050 is 11025 samples, so a
    // frame size of 20000 becomes 11025.
    if (frameSize > seconds * rate)
        frameSize = seconds * rate;
    const std::string path = appfiles::ChooseSaveFile("Save output SMS file", kSmsSaveFilter, "sms");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    // A local file, so the current workspace and its tracks are not touched.
    CSmsFile file;
    CSmsGeneric* generic = file.AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AppendTrack(CBlankTrack::MakeSilentTrack(rate, seconds, frameSize));
    if (file.Save(path.c_str(), /*diskCache=*/0, nullptr, 0, nullptr, /*withFrequencies=*/1, kAllComponents) != 0)
        platform::ShowFormattedMessage("Cannot save the SMS file %s", path.c_str());
}

void CLumeros2App::OnCreateTimbreDB()
{
    const std::unique_ptr<CPhoneticDictionary> dictionary = AskPhoneticDictionary();
    if (!dictionary)
        return;
    if (dictionary->GetUnitCount() == 0) {
        platform::messages().show("Bad phonetic dictionary!");
        return;
    }
    const double rate = AskNumber("Sampling rate", 22050.0);
    // The limit is doubled because the track is made with half the rate as its highest frequency.
    // Unlike the silent track, the rate is not snapped to a fixed step.
    if (!(rate > 0.0) || rate > 2.0 * CSmsTrack::kHighestNyquist) {
        platform::messages().show("Bad sampling rate!");
        return;
    }
    std::vector<uint8_t> units;
    // Unit codes reach 127.
    for (int u = 0; u < dictionary->GetUnitCount() && u < 128; ++u)
        if (std::string(dictionary->GetUnitName(u)) != "Sil")
            units.push_back(static_cast<uint8_t>(u));
    // Takes the highest frequency, not the rate: 22050 is passed as 11025.
    std::unique_ptr<CSmsTrack> track = CBlankTrack::MakeTimbreSkeleton(static_cast<float>(rate / 2.0), units);
    const std::string path = appfiles::ChooseSaveFile("Save output TDB file", kTimbreDBFilter, "tdb");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    CSmsFile file;
    // Hands over a plain pointer, so the track stays owned by this method and is freed when it
    // returns.
    if (file.SaveTrack(path.c_str(), track.get(), kAllComponents, /*diskCache=*/0, nullptr) != 0)
        platform::ShowFormattedMessage("Cannot save the SMS file %s", path.c_str());
}
