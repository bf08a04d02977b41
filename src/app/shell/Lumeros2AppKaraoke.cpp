// The karaoke workspace's commands: opening the workspace and its three recordings, analysing and
// padding them, reading the reference melody ("Open Score...", a MIDI file or a user score) and
// building its expression regions, reading and writing user scores, the user track and the frame
// pitches, and appending a take with its segmentation.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/shell/AppFiles.h"
#include "app/shell/KaraokeMelodyReader.h"
#include "app/shell/Lumeros2App.h"
#include "core/SmsAnalysisParams.h"
#include "gui/ChildWnd.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/KaraokeScore.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "platform/WaitCursor.h"
#include "platform/WindowHandle.h"
#include "score/MidiFile.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

// The message constant below is shared by the commands that save from the user score, which refuse
// to write when it has no notes.
constexpr const char* kUserScoreFilter = "User Score files (*.seg)|*.seg|All Files (*.*)|*.*||";
constexpr const char* kAllFilesFilter = "All files (*.*)|*.*||";
constexpr const char* kKaraokeSoundFilter = "Sound files (*.snd;*.wav)|*.snd;*.wav|All Files (*.*)|*.*||";
constexpr const char* kNoUserScore = "There is no score or nRegions == 0!";

// Called after a change to the scores or the analysis, which several views may display. Kinds
// without an open view give null and are passed over.
void PostRedrawToViews(CWorkspace& ws)
{
    for (int kind = 0; kind < CWorkspace::kViewKinds; ++kind)
        if (CChildWnd* view = ws.GetView(kind))
            platform::postRedrawAll(view->Handle(), CChildWnd::kDrawFull);
}

// Seconds of a sound (0 without one).
double SoundSeconds(const CSound* sound)
{
    // A rate or channel count of 0 would divide by zero below, so such a sound counts as having no
    // length.
    if (!sound || sound->GetSampleRate() <= 0 || sound->GetChannels() <= 0)
        return 0.0;
    // The sample count covers all channels together: 88200 samples in stereo at 44100 Hz are 44100
    // frames, or 1 second. The cast comes first so that no division is done in integers.
    return static_cast<double>(sound->GetSampleCount()) / sound->GetChannels() / sound->GetSampleRate();
}

// The frame period of the workspace's analysis; false after a message when its frame rate is 0 (or
// above the rate of any sound, which would make a grid of more than one frame per sample).
bool FramePeriod(const CWorkspace& ws, double* T)
{
    // Without analysis parameters the rate falls back to 172.265625 frames per second, a period of
    // about 5.8 ms.
    const float rate = ws.AnalysisParams ? ws.AnalysisParams->FrameRate : 172.265625f;
    // Written as a negated comparison so that a rate that is not a number is refused along with 0
    // and negative ones.
    if (!(rate > 0.0f) || rate > 192000.0f) {
        platform::messages().show("The frame rate of the analysis parameters must be above 0!");
        return false;
    }
    *T = 1.0 / rate;
    return true;
}

// The frames of the first region of the first track of the file, or -1 without one.
int FirstRegionFrames(const CSmsFile* file)
{
    const CSmsTrack* track = file ? file->GetTrack(0, 0) : nullptr;
    // The result -1 keeps "no region" apart from a region with 0 frames. Callers therefore test
    // for >= 0 before they copy the count into a score.
    return track && track->GetRegionCount() > 0 ? track->GetRegion(0)->GetFrameCount() : -1;
}

} // namespace

// Opens an empty workspace with no recording yet. The preset must be applied before the track is
// made, because the track's frame period is taken from the FrameRate of the analysis parameters.
void CLumeros2App::OnOpenKaraokeWorkspace()
{
    if (!CloseCurrentWorkspace())
        return;
    const int index = CreateWorkspaceOrSay(kKaraokeWorkspace);
    if (index < 0)
        return;
    m_WorkspaceManager.WorkspaceCommand(index, kActivateWorkspace, nullptr, kShowNormal);
    CWorkspace& ws = *m_WorkspaceManager.GetWorkspace(index);
    ApplyKaraokeAnalysisPreset(&ws);
    ws.SmsFile = std::make_unique<CSmsFile>();
    // The file gets one generic with one empty track, so there is a track to find before anything
    // has been analysed. Both are added with index -1, and the file keeps them; the pointers here
    // only set them up.
    CSmsGeneric* generic = ws.SmsFile->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AddNewTrack(-1)->SetFramePeriod(1.0 / ws.AnalysisParams->FrameRate);
}

// Gives null when no workspace is open or the current one is of another type. The karaoke commands
// then return without a message.
CWorkspace* CLumeros2App::CurrentKaraokeWorkspace()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    return ws && ws->WorkspaceType == kKaraokeWorkspace ? ws : nullptr;
}

// The kind must be 61, 62 or 63, the three in the table below, because the search result is used
// without a test for "not found".
void CLumeros2App::OpenKaraokeRecording(int kind)
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    struct Slot {
        int kind;
        const char* title;
        signed char code;
        // A pointer to the member that holds the sound lets one body of code release the right
        // recording for all three kinds.
        std::unique_ptr<CSound> CWorkspace::*sound;
    };
    static constexpr Slot kSlots[] = {
        {62, "Open Karaoke User file", kSetKaraokeUserName, &CWorkspace::KaraokeUserSound},
        {61, "Open Karaoke Reference file", kSetKaraokeReferenceName, &CWorkspace::KaraokeReferenceSound},
        {63, "Open Karaoke Background file", kSetKaraokeBackgroundName, &CWorkspace::KaraokeBackgroundSound},
    };
    const Slot* slot =
        std::find_if(std::begin(kSlots), std::end(kSlots), [&](const Slot& s) { return s.kind == kind; });
    const std::string path = appfiles::ChooseOpenFile(slot->title, kKaraokeSoundFilter);
    if (path.empty())
        return;
    platform::WaitCursor wait;
    // The new name has to be stored before the view is shown again, since the view loads the
    // recording itself.
    m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, slot->code, const_cast<char*>(path.c_str()),
                                        0);
    // A view that is already open is hidden and its old sound released, so that showing it again
    // loads the new file. The view goes first, before the sound it displays is freed.
    if (ws->GetView(kind)) {
        SetViewShown(kind, false, kShowNormal);
        (ws->*(slot->sound)).reset();
    }
    // The view loads the recording.
    ShowViewKind(m_WorkspaceManager.CurrentIndex, static_cast<signed char>(kind));
    // Only the user recording has a companion analysis. The last four characters are replaced, so
    // "take.wav" looks for "take.sms"; a path of four characters or fewer has nothing left to
    // build on.
    if (kind == 62 && path.size() > 4) {
        const std::string sms = path.substr(0, path.size() - 4) + ".sms";
        // Opening the file first tells a missing companion from a damaged one: the first is normal
        // and passes silently, while the second gets a message.
        if (std::FILE* test = std::fopen(sms.c_str(), "rb")) {
            std::fclose(test);
            if (!ws->KaraokeFiles[1])
                ws->KaraokeFiles[1] = std::make_unique<CSmsFile>();
            if (ws->KaraokeFiles[1]->Load(sms.c_str(), 0, nullptr) != 0)
                platform::ShowFormattedMessage("Cannot load the SMS file %s", sms.c_str());
        }
    }
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

// With fresh set the analysis file is replaced by a new object, otherwise the existing one is
// emptied. Either happens before the sound is looked for, so earlier results are gone even when
// false is returned. False means only that no user sound is loaded.
bool CLumeros2App::AnalyzeKaraokeUser(CWorkspace& ws, bool fresh)
{
    if (fresh)
        ws.KaraokeFiles[1] = std::make_unique<CSmsFile>();
    else if (ws.KaraokeFiles[1])
        ws.KaraokeFiles[1]->RemoveAllGenerics();
    if (!ws.KaraokeUserSound)
        return false;
    // The address of the owning pointer is passed, because without fresh there may be no file
    // object yet.
    m_WorkspaceManager.AnalyzeKaraokeSound(&ws, ws.KaraokeUserSound.get(), &ws.KaraokeFiles[1]);
    const int frames = FirstRegionFrames(ws.KaraokeFiles[1].get());
    if (frames >= 0) {
        // Score 1 is expected to exist in a karaoke workspace, while score 3 is there only once a
        // model has been read and needs its test.
        ws.KaraokeScores[1]->frameCount = frames;
        if (ws.KaraokeScores[3])
            ws.KaraokeScores[3]->frameCount = frames;
    }
    return true;
}

// Works like AnalyzeKaraokeUser, but it has no choice of keeping the file object and writes its
// frame count to score 0. Score 3 is set by both, so the analysis that runs last determines its
// length.
bool CLumeros2App::AnalyzeKaraokeReference(CWorkspace& ws)
{
    ws.KaraokeFiles[0] = std::make_unique<CSmsFile>();
    if (!ws.KaraokeReferenceSound)
        return false;
    m_WorkspaceManager.AnalyzeKaraokeSound(&ws, ws.KaraokeReferenceSound.get(), &ws.KaraokeFiles[0]);
    const int frames = FirstRegionFrames(ws.KaraokeFiles[0].get());
    if (frames >= 0) {
        ws.KaraokeScores[0]->frameCount = frames;
        if (ws.KaraokeScores[3])
            ws.KaraokeScores[3]->frameCount = frames;
    }
    return true;
}

void CLumeros2App::OnKaraokeAnalyzeUser()
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    platform::WaitCursor wait;
    if (!AnalyzeKaraokeUser(*ws, /*fresh=*/false))
        platform::messages().show("Open User File First!");
    PostRedrawToViews(*ws);
}

void CLumeros2App::OnKaraokeAnalyzeReference()
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    platform::WaitCursor wait;
    if (!AnalyzeKaraokeReference(*ws))
        platform::messages().show("Open Reference File First!");
    PostRedrawToViews(*ws);
}

// Analyses both recordings from new file objects. One loaded sound is enough; the message appears
// only when neither is there.
void CLumeros2App::OnKaraokeAnalyzeAll()
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    platform::WaitCursor wait;
    const bool user = AnalyzeKaraokeUser(*ws, /*fresh=*/true);
    const bool reference = AnalyzeKaraokeReference(*ws);
    if (!user && !reference)
        platform::messages().show("Open User File First!");
    // The reference analysis ran second and left its own frame count in score 3, so the user's is
    // put back. With 1000 user frames and 1200 reference frames, score 3 ends at 1000; without a
    // user analysis it stays at 1200.
    const int frames = FirstRegionFrames(ws->KaraokeFiles[1].get());
    if (frames >= 0 && ws->KaraokeScores[3])
        ws->KaraokeScores[3]->frameCount = frames;
    PostRedrawToViews(*ws);
}

// Brings the loaded recordings to the length of the longest by adding silence at their ends.
// Nothing is shortened, and a missing recording is left out.
void CLumeros2App::OnKaraokeSameDuration()
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    CSound* sounds[] = {ws->KaraokeReferenceSound.get(), ws->KaraokeUserSound.get(), ws->KaraokeBackgroundSound.get()};
    double longest = 0.0;
    // SoundSeconds gives 0 for a null pointer, so missing recordings need no test here.
    for (const CSound* sound : sounds)
        longest = std::max(longest, SoundSeconds(sound));
    for (CSound* sound : sounds) {
        if (!sound || sound->GetSampleCount() <= 0 || SoundSeconds(sound) <= 0.0)
            continue;
        // Padded to the longest duration at the sound's own rate, in whole frames of its channels.
        const long long frames = std::llround(longest * sound->GetSampleRate());
        // With a longest duration of 2 s, a stereo sound of 1 s at 44100 Hz needs 88200 frames, or
        // 176400 samples. It has 88200, so 88200 zeros are added.
        const long long target = frames * sound->GetChannels();
        // Skips a sound that is long enough already, and one whose new length would not fit the
        // int that sample counts are passed in.
        if (target <= sound->GetSampleCount() || target > INT_MAX)
            continue;
        const std::vector<short> zeros(static_cast<std::size_t>(target - sound->GetSampleCount()), 0);
        // The offset equals the present sample count, so the zeros go directly after the last
        // sample and overwrite nothing.
        if (sound->WriteSamples(zeros.data(), static_cast<int>(zeros.size()), sound->GetSampleCount()) != 0)
            platform::ShowFormattedMessage("Cannot lengthen the sound %s", sound->GetFileName().c_str());
    }
    for (int kind : {61, 62, 63})
        if (CChildWnd* view = ws->GetView(kind))
            platform::postRedrawAll(view->Handle(), CChildWnd::kDrawFull);
}

// Takes the reference melody from a user score or a MIDI file. A recording has to be loaded first,
// because its length and the frame period are worked out before the file is chosen, and the MIDI
// reader is given both.
void CLumeros2App::OnKaraokeOpenScore()
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    // D: the longest of the loaded recordings, each at its own rate.
    double D = 0.0;
    for (const CSound* sound :
         {ws->KaraokeReferenceSound.get(), ws->KaraokeUserSound.get(), ws->KaraokeBackgroundSound.get()})
        D = std::max(D, SoundSeconds(sound));
    if (static_cast<float>(D) == 0.0f) {
        platform::messages().show("First you must load user or reference data");
        return;
    }
    double T = 0.0;
    if (!FramePeriod(*ws, &T))
        return;
    const std::string path = appfiles::ChooseOpenFile("Open MIDI file with reference melody",
                                                      "Midi Files (*.mid)|*.mid|user Score Files (*.seg)|*.seg||");
    if (path.empty())
        return;
    if (appfiles::HasExtension(path, ".seg")) {
        // The score reader works with an expression model, so one is created if the workspace has
        // none yet.
        if (!ws->KaraokeModel)
            ws->KaraokeModel = std::make_unique<CExpressionModel>();
        // Reading goes into a separate object. A file that fails is thrown away with it, and the
        // model score in use stays in place.
        auto score = std::make_unique<CExpressionScore>();
        // A damaged file is named in the reader's message; a missing one is said here.
        if (score->ReadUserScore(path, ws->KaraokeModel.get()) != 0) {
            if (!std::filesystem::exists(path))
                platform::ShowFormattedMessage("Error reading from input file: %s", path.c_str());
            return;
        }
        // From here on the read has succeeded, so the old reference notes and the user score's
        // notes can be dropped along with the model score they belonged to.
        ws->KaraokeReferenceNotes.reset();
        ws->KaraokeScores[3] = std::move(score);
        ws->KaraokeScores[1]->notes.clear();
        CKaraokeMelodyReader::NewEmptyModelFile(*ws, T);
        return;
    }
    // The file is read and checked before the previous reference is discarded.
    CMidiFile midi;
    // This reader returns 1 for success, unlike the score, sound and SMS readers here, which
    // return 0.
    if (midi.Read(path.c_str()) != 1) {
        platform::ShowFormattedMessage("Error reading from input file: %s", path.c_str());
        return;
    }
    // The check answers with the text of its objection, and an empty answer means the timing is
    // accepted. It must come before Read, which replaces the workspace's reference.
    const std::string refused = CKaraokeMelodyReader::CheckTiming(midi);
    if (!refused.empty()) {
        platform::messages().show(refused);
        return;
    }
    CKaraokeMelodyReader::Read(*ws, midi, D, T, platform::progress());
    PostRedrawToViews(*ws);
}

// Works on score 1 and needs its notes. The frame period is passed on so that the regions are
// built on the time grid of the analysis.
void CLumeros2App::OnCreateExpressionRegionsTrack()
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    CExpressionScore* score = ws->KaraokeScores[1].get();
    if (!score || score->GetNoteCount() == 0) {
        platform::messages().show("There is no midi reference score loaded or nRegions == 0!");
        return;
    }
    double T = 0.0;
    if (!FramePeriod(*ws, &T))
        return;
    score->BuildExpressionRegions(T);
    PostRedrawToViews(*ws);
}

void CLumeros2App::OnKaraokeOpenUserScore(int command)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || ws->WorkspaceType != kKaraokeWorkspace)
        return;
    CExpressionScore& user = *ws->KaraokeScores[1];
    if (user.GetNoteCount() == 0)
        platform::messages().show("There is no midi reference score loaded or nRegions == 0!");
    const std::string path = appfiles::ChooseOpenFile("Open Karaoke User Score file", kUserScoreFilter);
    if (!path.empty()) {
        if (!appfiles::HasExtension(path, ".seg")) {
            platform::messages().show("You should load a user score file | *.seg");
            return;
        }
        // Two menu commands share this method. Only the V2 command selects the V2 reader; the
        // other uses the plain format. The save command below divides the two formats the same
        // way.
        if (command == resources::command::kOpenUserScoreV2)
            user.ReadUserScoreV2(path, ws->KaraokeModel.get());
        else
            user.ReadUserScore(path, ws->KaraokeModel.get());
    }
    PostRedrawToViews(*ws);
}

// An empty score is refused before the dialog, so the user is not asked for a name when there is
// nothing to write.
void CLumeros2App::OnKaraokeSaveUserScore(int command)
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || ws->WorkspaceType != kKaraokeWorkspace)
        return;
    const CExpressionScore& user = *ws->KaraokeScores[1];
    if (user.GetNoteCount() == 0) {
        platform::messages().show(kNoUserScore);
        return;
    }
    const std::string path = appfiles::ChooseSaveFile("Save Karaoke User Score file", kAllFilesFilter, "");
    if (path.empty())
        return;
    if (command == resources::command::kSaveUserScoreV2)
        user.WriteUserScoreV2(path, ws->KaraokeModel.get());
    else
        user.WriteUserScore(path, ws->KaraokeModel.get());
}

void CLumeros2App::OnKaraokeSaveMiscellaneous()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || ws->WorkspaceType != kKaraokeWorkspace)
        return;
    if (ws->KaraokeScores[1]->GetNoteCount() == 0) {
        platform::messages().show(kNoUserScore);
        return;
    }
    const std::string path = appfiles::ChooseSaveFile("Save Karaoke User Score file", kAllFilesFilter, "");
    if (path.empty())
        return;
    // The frame pitches may be saved without an analysis; the track is then passed as null. Only
    // the notes of score 1 are required above.
    ws->KaraokeScores[1]->SaveFramePitches(path, ws->KaraokeFiles[1] ? ws->KaraokeFiles[1]->GetTrack(0, 0) : nullptr);
}

void CLumeros2App::OnKaraokeSaveUserTrack()
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    // Checks for the track as well as the file, because emptying the file before a new analysis
    // can leave the object without one.
    if (!ws->KaraokeFiles[1] || !ws->KaraokeFiles[1]->GetTrack(0, 0)) {
        platform::messages().show("Analyze the sound first!");
        return;
    }
    const std::string path =
        appfiles::ChooseSaveFile("Save User Track to SMS file", "Sms files (*.sms)|*.sms|All files (*.*)|*.*||", "sms");
    if (path.empty())
        return;
    platform::WaitCursor wait;
    if (ws->KaraokeFiles[1]->Save(path.c_str(), /*diskCache=*/0, nullptr, 0, nullptr, /*withFrequencies=*/1,
                                  0xFFFFFFFFu) != 0)
        platform::ShowFormattedMessage("Cannot save the SMS file %s", path.c_str());
}

// Joins a take to the end of the user recording and its segmentation to the end of the model
// score. The take needs a score file of the same name beside it, and the two must be added
// together so that sound and notes stay matched.
void CLumeros2App::OnKaraokeAppendWave()
{
    CWorkspace* ws = CurrentKaraokeWorkspace();
    if (!ws)
        return;
    if (!ws->KaraokeScores[3] || ws->KaraokeScores[3]->GetNoteCount() == 0) {
        platform::messages().show("No model MIDI notes!");
        return;
    }
    if (!ws->KaraokeUserSound) {
        platform::messages().show("No user wave file!");
        return;
    }
    const std::string path =
        appfiles::ChooseOpenFile("Append Karaoke wave and model segmentation file", kKaraokeSoundFilter);
    if (path.empty())
        return;
    platform::WaitCursor wait;
    // Everything is read before anything changes: a take that cannot be joined leaves the workspace as it was.
    CSound take(path.c_str());
    if (take.Open(/*loadAll=*/1) != 0) {
        platform::ShowFormattedMessage("Cannot load the sound file %s", path.c_str());
        return;
    }
    CSound& user = *ws->KaraokeUserSound;
    // The samples are joined as they are, with no conversion, so another rate or channel count
    // would change the take's speed or mix up its channels.
    if (take.GetSampleRate() != user.GetSampleRate() || take.GetChannels() != user.GetChannels()) {
        platform::ShowFormattedMessage("The file %s has another sampling rate or channel count than the user file!",
                                       path.c_str());
        return;
    }
    // "take.wav" leads to "take.seg" by replacing the last four characters. A path of four
    // characters or fewer is kept whole and the ending is added to it.
    const std::string seg = path.size() > 4 ? path.substr(0, path.size() - 4) + ".seg" : path + ".seg";
    CExpressionScore segmentation;
    if (segmentation.ReadUserScore(seg, ws->KaraokeModel.get()) != 0) {
        if (!std::filesystem::exists(seg))
            platform::ShowFormattedMessage("Error reading from input file: %s", seg.c_str());
        return;
    }
    // The sum is made in 64 bits because two int counts can overflow when added. Once it is known
    // to fit, the plain int sums below are good.
    if (static_cast<long long>(user.GetSampleCount()) + take.GetSampleCount() > INT_MAX) {
        platform::messages().show("The joined sound would be too long!");
        return;
    }
    std::vector<short> samples(static_cast<std::size_t>(user.GetSampleCount() + take.GetSampleCount()));
    user.GetSoundData(samples.data(), user.GetSampleCount(), 0);
    // The take is written right after the user's samples: with 1000 user samples, its first one
    // lands at index 1000.
    take.GetSoundData(samples.data() + user.GetSampleCount(), take.GetSampleCount(), 0);
    auto joined = std::make_unique<CSound>(nullptr);
    joined->SetSampleRate(user.GetSampleRate());
    joined->SetChannels(static_cast<short>(user.GetChannels()));
    joined->WriteSamples(samples.data(), static_cast<int>(samples.size()), 0);
    // The view must be given the joined sound before the old one is replaced, because the
    // assignment below frees the sound it was showing. After that assignment the reference to the
    // user sound may no longer be used.
    CChildWnd* view = ws->GetView(62);
    if (view)
        view->SetSoundObject(joined.get(), nullptr);
    ws->KaraokeUserSound = std::move(joined);
    ws->KaraokeScores[3]->Append(segmentation);
    // An existing analysis covers only the old length, so it is made again over the joined sound.
    // If there was none, that is left to the user.
    if (ws->KaraokeFiles[1] && ws->KaraokeFiles[1]->GetTrack(0, 0))
        OnKaraokeAnalyzeUser();
    if (view)
        platform::postRedrawAll(view->Handle(), CChildWnd::kDrawFull);
}

void CLumeros2App::OnTimbreDescriptorsEvaluation()
{
    // The evaluation needs the KELV library, which this system does not use.
    platform::messages().show("You are not using the KELV library, so KELV features cannot be shown!");
}
