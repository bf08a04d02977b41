// The karaoke workspace's commands: opening the workspace and the user's recording, analysing it,
// reading the reference melody ("Open Score...", a MIDI file or a user score), and reading and
// writing user scores and the frame pitches.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/shell/AppFiles.h"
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
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsGeneric.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"

namespace {

constexpr const char* kUserScoreFilter = "User Score files (*.seg)|*.seg|All Files (*.*)|*.*||";
constexpr const char* kAllFilesFilter = "All files (*.*)|*.*||";
constexpr const char* kKaraokeSoundFilter = "Sound files (*.snd;*.wav)|*.snd;*.wav|All Files (*.*)|*.*||";
constexpr const char* kNoUserScore = "There is no score or nRegions == 0!";

void PostRedrawToViews(CWorkspace& ws)
{
    for (int kind = 0; kind < CWorkspace::kViewKinds; ++kind)
        if (CChildWnd* view = ws.GetView(kind))
            platform::postRedrawAll(view->Handle(), CChildWnd::kDrawFull);
}

double FramePeriod(const CWorkspace& ws)
{
    const float rate = ws.AnalysisParams ? ws.AnalysisParams->FrameRate : 0.0f;
    return rate > 0.0f ? 1.0 / rate : 256.0 / 44100.0;
}

// A new SMS file of one generic holding one track of period T with the region.
void NewModelFile(std::unique_ptr<CSmsFile>* file, double T, std::unique_ptr<CSmsRegion> region)
{
    *file = std::make_unique<CSmsFile>();
    CSmsGeneric* generic = (*file)->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    CSmsTrack* track = generic->AddNewTrack(-1);
    track->SetFramePeriod(T);
    region->SetHop(T);
    track->AddRegion(std::move(region), -1);
}

// Milliseconds of a tick count at the file's tempo and resolution.
double TicksToMilliseconds(const CMidiFile& midi, int ticks)
{
    const double bpm = 60000000.0 / (midi.GetTempo() > 0 ? midi.GetTempo() : 500000);
    const int perQuarter = midi.GetTicksPerQuarterNote() > 0 ? midi.GetTicksPerQuarterNote() : 1;
    return ticks * 60000.0 / (bpm * perQuarter);
}

// The note table of the melody track: a rest before each note, notes cut at the end D of the data.
std::unique_ptr<CKaraokeScore> ReadMelody(const CMidiFile& midi, bool karaoke, float D)
{
    const int track = midi.GetTrackCount() < 2 ? 0 : (karaoke ? midi.GetTrackCount() - 1 : 1);
    const int n = midi.GetEventCount(track);
    // Every event adds at most a rest and a note, and a final rest follows: no note is lost.
    auto table = std::make_unique<CKaraokeScore>(2 * n + 1);
    for (int i = 0; i < n; ++i) {
        const CMidiEvent* event = midi.GetEvent(track, i);
        const int status = event ? event->GetStatus() : -1;
        bool stop = false;
        if (status >= 0x90 && status <= 0x9F && event->GetSize() >= 3 && event->GetByte(2) != 0) {
            const int key = event->GetByte(1);
            int endTick = midi.GetEvent(track, n - 1)->GetTick();
            for (int j = i + 1; j < n; ++j) {
                const CMidiEvent* later = midi.GetEvent(track, j);
                const int s = later->GetStatus();
                if (later->GetSize() >= 2 && later->GetByte(1) == key &&
                    ((s >= 0x90 && s <= 0x9F) || (s >= 0x80 && s <= 0x8F))) {
                    endTick = later->GetTick();
                    break;
                }
            }
            const double begin = TicksToMilliseconds(midi, event->GetTick());
            const double duration = TicksToMilliseconds(midi, endTick) - begin;
            table->AddSilence(table->GetNoteCount());
            const int cents = (key - 69) * 100;
            if ((begin + duration) * 0.001 <= D) {
                table->AddNote(table->GetNoteCount(), cents, -15.0f, static_cast<float>(begin * 0.001),
                               static_cast<float>(duration * 0.001));
            } else {
                if (begin * 0.001 < D)
                    table->AddNote(table->GetNoteCount(), cents, -15.0f, static_cast<float>(begin * 0.001),
                                   static_cast<float>(D - begin * 0.001));
                else
                    table->AddSilence(table->GetNoteCount());
                stop = true;
            }
        }
        if (table->GetNoteCount() >= table->GetCapacity())
            platform::messages().show("too much notes in the midi file, increase the pKaraokeScore nMaxNotes");
        if (stop)
            break;
    }
    table->CloseSilences(D);
    return table;
}

// The model track of the melody: per frame its pitch in cents and its level; a repeated note starts
// with one frame without pitch.
std::unique_ptr<CSmsRegion> BuildModelRegion(const CKaraokeScore& table, double T, platform::ProgressSink& progress)
{
    auto region = std::make_unique<CSmsRegion>();
    float previous = -FLT_MAX;
    for (int k = 0; k < table.GetNoteCount(); ++k) {
        progress.step(static_cast<float>(k), "Generating Model Track", 0.0f);
        const CKaraokeScoreNote& note = table.Note(k);
        const float cents = note.frequency > 0.0f
                                ? static_cast<float>(1731.2340490668694 * std::log(note.frequency / 440.0))
                                : -FLT_MAX;
        for (int f = note.GetBeginFrame(T); f < note.GetEndFrame(T); ++f) {
            auto frame = std::make_unique<CSmsFrame>();
            frame->SetTime(f * T);
            SmsFrameAllocRequest request;
            request.mask = CSmsFrame::Pitch | CSmsFrame::Features | CSmsFrame::kSineBits;
            request.sineCount = 1;
            frame->Allocate(request);
            frame->SetFlags(frame->GetFlags() | CSmsFrame::PitchInCents);
            frame->SetStoredPitch(f == note.GetBeginFrame(T) && cents == previous ? -FLT_MAX : cents);
            if (SmsFrameFeatures* features = frame->GetFeatures())
                features->value[3] = note.energy > -FLT_MAX ? std::pow(10.0f, note.energy / 20.0f) : 0.0f;
            frame->GetFrequencies()[0] = 1.0f;
            frame->GetMagnitudes()[0] = note.energy;
            region->AddFrameLarge(std::move(frame));
            previous = cents;
        }
    }
    region->SetDuration(table.GetNoteCount() > 0 ? table.Note(table.GetNoteCount() - 1).GetEndFrame(T) * T : 0.0);
    return region;
}

} // namespace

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
    CSmsGeneric* generic = ws.SmsFile->AddNewGeneric(-1);
    generic->SetLayoutCode(1);
    generic->AddNewTrack(-1)->SetFramePeriod(FramePeriod(ws));
}

void CLumeros2App::OnKaraokeOpenUser()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || ws->WorkspaceType != kKaraokeWorkspace)
        return;
    const std::string path = appfiles::ChooseOpenFile("Open Karaoke User file", kKaraokeSoundFilter);
    if (path.empty())
        return;
    platform::WaitCursor wait;
    m_WorkspaceManager.WorkspaceCommand(m_WorkspaceManager.CurrentIndex, kSetKaraokeUserName,
                                        const_cast<char*>(path.c_str()), 0);
    if (ws->GetView(62)) {
        SetViewShown(62, false, kShowNormal);
        ws->KaraokeUserSound.reset();
    }
    ShowViewKind(m_WorkspaceManager.CurrentIndex, 62);
    if (path.size() > 4) {
        const std::string sms = path.substr(0, path.size() - 4) + ".sms";
        if (std::FILE* test = std::fopen(sms.c_str(), "rb")) {
            std::fclose(test);
            if (!ws->KaraokeFiles[1])
                ws->KaraokeFiles[1] = std::make_unique<CSmsFile>();
            ws->KaraokeFiles[1]->Load(sms.c_str(), 0, nullptr);
        }
    }
    m_WorkspaceManager.ShowAllViews(kShowNormal);
}

void CLumeros2App::OnKaraokeAnalyzeUser()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || ws->WorkspaceType != kKaraokeWorkspace)
        return;
    platform::WaitCursor wait;
    if (ws->KaraokeFiles[1])
        ws->KaraokeFiles[1]->RemoveAllGenerics();
    if (!ws->KaraokeUserSound) {
        platform::messages().show("Open User File First!");
        return;
    }
    m_WorkspaceManager.AnalyzeKaraokeSound(ws, ws->KaraokeUserSound.get(), &ws->KaraokeFiles[1]);
    const CSmsTrack* track = ws->KaraokeFiles[1] ? ws->KaraokeFiles[1]->GetTrack(0, 0) : nullptr;
    if (track && track->GetRegionCount() > 0) {
        const int frames = track->GetRegion(0)->GetFrameCount();
        ws->KaraokeScores[1]->frameCount = frames;
        if (ws->KaraokeScores[3])
            ws->KaraokeScores[3]->frameCount = frames;
    }
    PostRedrawToViews(*ws);
}

void CLumeros2App::OnKaraokeOpenScore()
{
    CWorkspace* ws = m_WorkspaceManager.GetCurrentWorkspace();
    if (!ws || ws->WorkspaceType != kKaraokeWorkspace)
        return;
    int samples = 0;
    for (const CSound* sound :
         {ws->KaraokeReferenceSound.get(), ws->KaraokeUserSound.get(), ws->KaraokeBackgroundSound.get()})
        samples = std::max(samples, sound ? sound->GetSampleCount() : 0);
    const float D = static_cast<float>(samples * (1.0 / 44100.0));
    if (D == 0.0f) {
        platform::messages().show("First you must load user or reference data");
        return;
    }
    const std::string path = appfiles::ChooseOpenFile("Open MIDI file with reference melody",
                                                      "Midi Files (*.mid)|*.mid|user Score Files (*.seg)|*.seg||");
    if (path.empty())
        return;
    const double T = FramePeriod(*ws);
    ws->KaraokeReferenceNotes.reset();
    ws->KaraokeFiles[3].reset();
    ws->KaraokeScores[3]->notes.clear();
    ws->KaraokeScores[1]->notes.clear();
    if (!ws->KaraokeModel)
        ws->KaraokeModel = std::make_unique<CExpressionModel>();
    if (appfiles::HasExtension(path, ".seg")) {
        ws->KaraokeScores[3] = std::make_unique<CExpressionScore>();
        ws->KaraokeScores[3]->ReadUserScore(path, ws->KaraokeModel.get());
        NewModelFile(&ws->KaraokeFiles[3], T, std::make_unique<CSmsRegion>());
        return;
    }
    CMidiFile midi;
    if (midi.Read(path.c_str()) != 1)
        return;
    ws->KaraokeReferenceNotes = ReadMelody(midi, ws->WorkspaceType == kKaraokeWorkspace, D);
    const CKaraokeScore& table = *ws->KaraokeReferenceNotes;
    platform::ProgressSink& progress = platform::progress();
    progress.begin("Reading MIDI...", 0.0f, 2.0f * table.GetNoteCount(), 0.0f, "MIDI Events Read", 0);
    NewModelFile(&ws->KaraokeFiles[3], T, BuildModelRegion(table, T, progress));

    CExpressionScore& exact = *ws->KaraokeScores[3];
    CExpressionScore& grid = *ws->KaraokeScores[1];
    if (ws->KaraokeReferenceSound)
        ws->KaraokeScores[0]->SetNoteCount(table.GetNoteCount());
    exact.SetNoteCount(table.GetNoteCount());
    grid.SetNoteCount(table.GetNoteCount());
    int k = 0;
    for (int i = 0; i < table.GetNoteCount(); ++i) {
        progress.step(static_cast<float>(table.GetNoteCount() + i), "Creating Regions...", 0.0f);
        const CKaraokeScoreNote& note = table.Note(i);
        if (!note.IsNoteLongerThan(T) && !note.IsLongSilence())
            continue;
        for (CExpressionNote* target : {&exact.Note(k), &grid.Note(k)}) {
            target->ClearRegions();
            target->pitch = note.IsSilence() ? 2.4306796f : note.frequency;
            target->energy = note.energy;
            target->sourceIndex = k;
            target->type = note.IsSilence() ? "Silence" : "note";
        }
        exact.Note(k).begin = note.begin;
        exact.Note(k).duration = note.duration;
        grid.Note(k).SetBeginOnGrid(note.begin, T);
        grid.Note(k).SetDurationOnGrid(note.duration, T);
        ++k;
    }
    exact.SetNoteCount(k);
    grid.SetNoteCount(k);
    grid.CloseGaps(T);
    progress.end();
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
        if (command == resources::command::kOpenUserScoreV2)
            user.ReadUserScoreV2(path, ws->KaraokeModel.get());
        else
            user.ReadUserScore(path, ws->KaraokeModel.get());
    }
    PostRedrawToViews(*ws);
}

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
    ws->KaraokeScores[1]->SaveFramePitches(path, ws->KaraokeFiles[1] ? ws->KaraokeFiles[1]->GetTrack(0, 0) : nullptr);
}
