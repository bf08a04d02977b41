/*
 * Renders a short test score that sings the workspace's selected phoneme pair and plays the
 * result. The edits and a pattern number become planned notes, which RenderTest turns into a
 * score, synthesizes into the workspace's output sound and track, and splits into one region per
 * phoneme-unit event. Unchanged settings skip the render and replay the last sound. The player
 * reads the sound through a plain pointer, so it is stopped before that sound is replaced, and the
 * score goes before the model and notes it refers to.
 */
#include "singerdb/windows/TestArticulationDlg.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "platform/MessageSink.h"
#include "platform/WaitCursor.h"
#include "recognition/PhoneticDictionary.h"
#include "score/Score.h"
#include "score/ScoreNote.h"
#include "singerdb/SingerDB.h"
#include "singing/EventTrack.h"
#include "singing/PerformanceModel.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VoiceSynthesizer.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/Sound.h"
#include "synthesis/PlaySoundThread.h"
#include "synthesis/SmsSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

namespace {

constexpr const char* kSelectFirst = "CLOSE THIS WINDOW and select an articulation to synthesize!";
constexpr const char* kRenderError = "Error:: On Exemple Test Articulation!!!";
constexpr double kFirstBegin = 1.0;
// The gaps of the test score, in milliseconds: before the second note 500, before each later one 250.
constexpr int kGapMs = 250;
constexpr signed char kOutputSoundView = 20;

struct PatternTexts {
    const char* begin;
    const char* end;
    const char* duration;
};
// Indexed by pattern minus 1, so the order must follow the button ids from kSingleNote to kScale.
constexpr PatternTexts kPatternTexts[5] = {
    {"C3", "C3", "2"}, {"C2", "C3", "1"}, {"C3", "C2", "1"}, {"A2", "A2", "1"}, {"A2", "A3", "1"}};

void SetConstant(CSynthesisParams& p, unsigned id, float value)
{
    p.SetParameter(id, value, CEnvelope::kWholeEnvelope);
}

// The step of arpeggio note k: a major chord, octave by octave.
int ChordStep(int k)
{
    // With k counted from 1 the steps are 4, 3 and 5 semitones, reaching the third, the fifth and
    // the octave; three steps add 12.
    return k % 3 == 1 ? 4 : k % 3 == 2 ? 3 : 5;
}

} // namespace

platform::DialogTemplate CTestArticulationDlg::Template()
{
    using platform::ControlKind;
    return {kDialogId,
            "Lumeros2 - Test Articulation DB",
            276,
            157,
            {{1157, ControlKind::Label, 10, 12, 60, 8, "&Begin Note"},
             {kBeginEdit, ControlKind::Edit, 75, 10, 50, 14, ""},
             {1098, ControlKind::Label, 10, 32, 60, 8, "&End Note"},
             {kEndEdit, ControlKind::Edit, 75, 30, 50, 14, ""},
             {1100, ControlKind::Label, 10, 52, 60, 8, "&Note Duration"},
             {kDurationEdit, ControlKind::Edit, 75, 50, 50, 14, ""},
             {893, ControlKind::Radio, 145, 10, 120, 10, "S&ingle Note"},
             {894, ControlKind::Radio, 145, 25, 120, 10, "&Ascendent Arpeggio"},
             {895, ControlKind::Radio, 145, 40, 120, 10, "&Descendent Arpeggio"},
             {896, ControlKind::Radio, 145, 55, 120, 10, "Asc - Desc A&rpeggio"},
             {897, ControlKind::Radio, 145, 70, 120, 10, "Sca&le"},
             {kSynthesize, ControlKind::DefaultButton, 10, 130, 60, 14, "&Synthesize"},
             {platform::kIdCancel, ControlKind::Button, 206, 130, 60, 14, "&Close"}}};
}

CTestArticulationDlg::CTestArticulationDlg(platform::Window* parent)
    : platform::Dialog(Template(), parent), m_Model(std::make_unique<CPerformanceModel>(0)),
      m_Score(std::make_unique<CScore>(m_Model.get())), m_EmptySound(std::make_unique<CSound>(nullptr))
{
    // Until a render succeeds the pointer refers to an empty sound instead of null.
    m_SoundToPlay = m_EmptySound.get();
    // Nothing plays yet, so the latch starts in its finished state.
    m_PlayerDone.signal();
}

CTestArticulationDlg::~CTestArticulationDlg()
{
    // The thread uses this dialog's latch and flag and the sound, so it ends before any of them is
    // destroyed.
    StopPlayer();
    // The score and the model refer to the notes.
    m_Score.reset();
    m_Model.reset();
    m_Notes.clear();
}

// May be called with no player. The flag is cleared after the join, when the thread can no longer
// change it, and OnSynthesize may then play again.
void CTestArticulationDlg::StopPlayer()
{
    if (m_Player) {
        m_Player->StopAndJoin();
        m_Player.reset();
    }
    m_Playing.store(0);
}

void CTestArticulationDlg::onInitDialog()
{
    ShowTexts();
}

void CTestArticulationDlg::onDestroy()
{
    // Closing the window ends playback even if the dialog object lives on.
    StopPlayer();
}

void CTestArticulationDlg::ShowTexts()
{
    setText(kBeginEdit, BeginNote);
    setText(kEndEdit, EndNote);
    setText(kDurationEdit, Duration);
}

void CTestArticulationDlg::ReadEdits()
{
    // Without a window the members keep the values set from code, so a render can run without the
    // dialog being shown.
    if (!isOpen())
        return;
    BeginNote = text(kBeginEdit);
    EndNote = text(kEndEdit);
    Duration = text(kDurationEdit);
}

void CTestArticulationDlg::onCommand(int id)
{
    // Relies on five consecutive button ids: kSingleNote gives pattern 1 and kScale pattern 5.
    if (id >= kSingleNote && id <= kScale)
        SetNoteTexts(id - kSingleNote + 1);
    else if (id == kSynthesize)
        OnSynthesize();
}

void CTestArticulationDlg::SetNoteTexts(int pattern)
{
    // A number outside the table leaves the pattern and the texts as they were.
    if (pattern < 1 || pattern > 5)
        return;
    Pattern = pattern;
    const PatternTexts& t = kPatternTexts[pattern - 1];
    BeginNote = t.begin;
    EndNote = t.end;
    Duration = t.duration;
    if (isOpen())
        ShowTexts();
}

// Accepts a plain number or a capital letter with an optional # or b and an octave digit, and
// returns 1 to 127, or -1 for a name it rejects.
int CTestArticulationDlg::NoteNameToNumber(const std::string& text)
{
    // At most three characters count, so "1275" reads as 127.
    const std::string s = text.substr(0, 3);
    if (s.empty())
        return -1;
    int number = 0;
    const char letter = s[0];
    if (letter < 'A' || letter > 'G') {
        // Anything not starting with A to G is read as a number: "60" gives 60, while "c3" gives 0
        // and is refused at the end.
        number = std::atoi(s.c_str());
    } else {
        if (s.size() == 1)
            return -1;
        int accidental = 0;
        std::size_t octaveAt = 1;
        // Three characters need an accidental in the middle, so "C10" is refused.
        if (s.size() == 3) {
            if (s[1] == '#')
                accidental = 1;
            else if (s[1] == 'b')
                accidental = -1;
            else
                return -1;
            octaveAt = 2;
        }
        const char o = s[octaveAt];
        const int octave = o >= '0' && o <= '9' ? o - '0' : 0;
        // Semitones for octave 0. C3 is 36 + 24 = 60, and Bb2 is 24 + 35 - 1 = 58.
        static const int kBase[7] = {33, 35, 24, 26, 28, 29, 31}; // A B C D E F G
        number = 12 * octave + kBase[letter - 'A'] + accidental;
    }
    // G8 gives 127 and passes; A8 gives 129 and is refused.
    return number >= 1 && number <= 127 ? number : -1;
}

// Returns no notes when either name is bad. Otherwise the begin note comes first, and pattern 1
// adds nothing to it.
std::vector<CTestArticulationDlg::PlannedNote> CTestArticulationDlg::PlanNotes(const std::string& begin,
                                                                               const std::string& end,
                                                                               const std::string& duration, int pattern)
{
    const int p = NoteNameToNumber(begin), q = NoteNameToNumber(end);
    if (p < 0 || q < 0)
        return {};
    std::vector<PlannedNote> notes;
    const double d = std::atof(duration.c_str());
    // Text that does not parse, or a zero, gives a first note of one second.
    notes.push_back({kFirstBegin, p, d == 0.0 ? 1.0 : d});
    // Half the distance in semitones, used below to choose how many notes follow; C2 to C3 gives
    // (60 - 48) / 2 = 6.
    const int n = (q - p) / 2;
    const int later = std::atoi(duration.c_str());
    // Times in milliseconds as the gaps are; the score holds seconds.
    long t = static_cast<long>(kFirstBegin * 1000.0);
    int interval = 0;
    // Moves t on by one note and one gap, then begins the note a further gap later. With duration
    // "1" t goes 1000, 2250, 3500 and the notes begin at 1.0, 2.5 and 3.75 seconds, so the extra
    // gap shows before the second note alone.
    auto add = [&] {
        t = static_cast<long>(d * 1000.0 + static_cast<double>(t) + kGapMs);
        notes.push_back({(t + kGapMs) / 1000.0, static_cast<unsigned char>(p + interval), later == 0 ? 1.0 : later});
    };
    // m - 1 is the number of chord steps, three to an octave: n = 6 gives three steps and n = 12
    // gives six. A negative n, as from C3 down to C2, takes the first case.
    const int m = n <= 6 ? 4 : n <= 12 ? 7 : n <= 18 ? 10 : n <= 24 ? 13 : n;
    // C2 to C3 gives 48, 52, 55, 60.
    if (pattern == 2 || pattern == 4)
        for (int k = 1; k <= m - 1; ++k) {
            interval += ChordStep(k);
            add();
        }
    // Takes the same steps backwards from wherever interval stands. Pattern 3 goes 60, 55, 52, 48
    // from C3; pattern 4 has just climbed, so from A2 it goes 57, 61, 64, 69 and back to 57.
    if (pattern == 3 || pattern == 4)
        for (int k = m - 1; k >= 1; --k) {
            interval -= ChordStep(k);
            add();
        }
    // Adds n + 1 notes in whole and half steps. A2 to A3 has n = 6, and the seven steps 2, 2, 1,
    // 2, 2, 2, 1 end an octave up at 69.
    if (pattern == 5 && n >= 0)
        for (int w = 0; w <= n; ++w) {
            const int r = w % 16;
            interval += (r == 2 || r == 6 || r == 9 || r == 13 || (w > 0 && r == 0)) ? 1 : 2;
            add();
        }
    return notes;
}

// The manager addresses views by workspace index, so the loop at the end searches for the index of
// this workspace until the manager returns null.
void CTestArticulationDlg::SetWorkspace(CWorkspace* workspace, CWorkspaceManager* manager)
{
    m_Workspace = workspace;
    m_Manager = manager;
    if (!workspace)
        return;
    // The model borrows both pointers, and a new model has neither; RenderTest therefore calls
    // this again after making one.
    m_Model->dictionary = workspace->Dictionary.get();
    m_Model->singerDB = workspace->SingerDB.get();
    // The output sound view steps aside for the dialog.
    if (manager && workspace->GetView(kOutputSoundView))
        for (int index = 0; CWorkspace* ws = manager->GetWorkspace(index); ++index)
            if (ws == workspace)
                manager->MinimizeView(index, kOutputSoundView, true);
}

void CTestArticulationDlg::OnSynthesize()
{
    // The edits must be read before the comparison, which works on the members.
    ReadEdits();
    const bool changed =
        BeginNote != m_LastBegin || EndNote != m_LastEnd || Duration != m_LastDuration || Pattern != m_LastPattern;
    if (!RenderTest(changed))
        platform::messages().show(kRenderError);
    // A press while the last sound still plays does not restart it. A new render has already
    // stopped the player, so its sound starts here.
    if (!m_Playing.load())
        Play();
}

void CTestArticulationDlg::Play()
{
    // Covers the empty sound as well, so nothing is started before there are samples to play.
    if (!m_SoundToPlay || m_SoundToPlay->GetSampleCount() <= 0)
        return;
    StopPlayer();
    auto player = std::make_unique<CPlaySoundThread>();
    player->link =
        PlaybackLink{&m_PlayerDone, &m_Playing, m_Manager ? &m_Manager->OutputSoundMethod : &m_OutputMode, nullptr};
    player->sound = m_SoundToPlay;
    player->startSample = 0;
    player->endSample = m_SoundToPlay->GetSampleCount();
    player->noCursor = 1;
    player->SetState(CPlaySoundThread::kPlaying);
    // Set after StopPlayer, which clears it, and before the start, so another press sees playback
    // at once.
    m_Playing.store(1);
    m_Player = std::move(player);
    m_Player->Start();
}

// Tries the plain name, then suffixes -1 to -99, and returns an empty path when all hundred are
// taken.
std::string CTestArticulationDlg::DebugDumpPath(const std::filesystem::path& folder)
{
    // The score text file of the folder, over an earlier dump only: a file of that name the dump did
    // not write makes it take the next free name.
    for (int n = 0; n < 100; ++n) {
        const std::filesystem::path path =
            folder /
            (n == 0 ? std::string(kDumpName) + ".txt" : std::string(kDumpName) + "-" + std::to_string(n) + ".txt");
        std::error_code error;
        // This overload reports an error by returning false instead of throwing, so a path that
        // cannot be examined is returned as free.
        if (!std::filesystem::exists(path, error))
            return path.string();
        std::ifstream in(path);
        std::string first;
        std::getline(in, first);
        // The first line identifies a file as an earlier dump, which may then be overwritten.
        if (first == CPerformanceModel::kDumpFirstLine)
            return path.string();
    }
    return {};
}

void CTestArticulationDlg::WriteDebugDump()
{
    // Into the working folder, as the score-singing commands write theirs; a dump that cannot be
    // written is left out as there.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return;
    if (const std::string path = DebugDumpPath(folder); !path.empty())
        m_Model->DumpTracks(path);
}

// Returns true without work when nothing changed, leaving the last sound in place. A false return
// makes OnSynthesize show the general error message.
bool CTestArticulationDlg::RenderTest(bool changed)
{
    if (!changed)
        return true;
    CWorkspace* ws = m_Workspace;
    // Names are checked before anything is remembered or rendered.
    for (const auto& [text, field] : {std::pair{&BeginNote, "Begin Note"}, std::pair{&EndNote, "End Note"}})
        if (NoteNameToNumber(*text) < 0) {
            platform::messages().show(std::string("Invalid note name in ") + field + ": \"" + *text + "\"");
            return false;
        }
    m_LastBegin = BeginNote;
    m_LastEnd = EndNote;
    m_LastDuration = Duration;
    m_LastPattern = Pattern;
    if (!ws || !ws->Dictionary || !ws->SingerDB)
        return false;
    const CPhoneticDictionary& dictionary = *ws->Dictionary;
    // An index outside the dictionary or a unit without a name gives an empty string.
    auto name = [&](int unit) {
        const char* s = unit >= 0 && unit < dictionary.GetUnitCount() ? dictionary.GetUnitName(unit) : nullptr;
        return std::string(s ? s : "");
    };
    const std::string lyric = name(ws->PrecedingPhoneme) + " " + name(ws->CurrentPhoneme);
    // Two phonemes both named "p" are taken to mean that no articulation has been selected.
    if (lyric == "p p") {
        platform::messages().show(kSelectFirst);
        return false;
    }
    // The old score goes first because it refers to the model and the notes replaced next.
    m_Score.reset();
    m_Model = std::make_unique<CPerformanceModel>(0);
    m_Notes.clear();
    // Gives the new model its dictionary and singer database before a score is built on it.
    SetWorkspace(ws, m_Manager);
    m_Score = std::make_unique<CScore>(m_Model.get());
    m_LastNotes = PlanNotes(BeginNote, EndNote, Duration, Pattern);
    // m_Notes owns the notes and the score gets plain pointers, so the list must outlive the
    // score's use of them.
    for (const PlannedNote& planned : m_LastNotes) {
        m_Notes.push_back(std::make_unique<CScoreNote>(planned.begin, nullptr));
        CScoreNote* note = m_Notes.back().get();
        note->SetNoteNumber(static_cast<unsigned char>(planned.number));
        note->SetDuration(planned.duration);
        note->SetLyrics(lyric.c_str());
        m_Score->InsertNote(note);
    }
    m_Score->InsertNote(nullptr);
    WriteDebugDump();

    CVoiceSynthesizer engine;
    engine.SetSingerDB(ws->SingerDB.get());
    // The parameters belong to the workspace, so the values set below remain there after the
    // render.
    if (!ws->SynthesisParams)
        ws->SynthesisParams = std::make_unique<CSynthesisParams>();
    CSynthesisParams& s = *ws->SynthesisParams;
    using namespace SynthesisParam;
    SetConstant(s, SamplingRate, 44100.0f);
    s.SetParameter(FrameSize, 256.0f, 123456.0);
    SetConstant(s, WindowSize, 8.0f);
    SetConstant(s, WindowType, 4.0f);
    s.TimeMode = 2;
    SetConstant(s, SynthesisOutput, static_cast<float>(CSmsSynthesizer::kSoundOutput | CSmsSynthesizer::kTrackOutput));
    s.SetString(OutputSoundFile, "");
    SetConstant(s, Hybridize, 0.0f);

    // The player reads the output sound: it stops before the sound goes.
    StopPlayer();
    // Points away from the workspace's sound before that is removed; a return further down then
    // leaves no pointer to a deleted sound.
    m_SoundToPlay = m_EmptySound.get();
    if (ws->OutputSound || ws->OutputTrack.IsValid()) {
        // The manager removes the old output when there is one; otherwise the track reference and
        // the sound are cleared here.
        if (m_Manager) {
            m_Manager->RemoveOutputData(*ws);
        } else {
            ws->OutputTrack.Tag = 0;
            ws->OutputSound.reset();
        }
    }
    {
        platform::WaitCursor wait;
        if (!ws->SmsFile)
            ws->SmsFile = std::make_unique<CSmsFile>();
        engine.SynthesizeScore(m_Model.get(), &s, ws->SmsFile.get(), &ws->OutputSound, nullptr);
    }
    ++m_RenderCount;
    TrackReference output = ws->InputTrack;
    output.Tag = TrackReference::kTrackTag;
    // The newest track is taken to be the last in the file. An empty file gives -1, which leaves
    // no track and ends the render as failed.
    output.GenericIndex = ws->SmsFile->GetGenericCount() - 1;
    output.TrackIndex = 0;
    CSmsTrack* track = output.GenericIndex >= 0 ? ws->SmsFile->GetTrack(output.GenericIndex, 0) : nullptr;
    if (!track)
        return false;
    ws->OutputTrack = output;

    // One region per phoneme-unit event, labelled with its unit.
    CEventTrack& units = m_Model->GetPhonemeUnitTrack();
    const int events = units.GetCount();
    track->SetEditFlag(0, 1);
    track->SetEditFlag(1, 1);
    // Regions are merged first so that the splits below follow the events alone.
    track->MergeAllRegions(1);
    double t = 0.0;
    // Region e begins at the summed durations of the events before it: events of 0.1, 0.3 and 0.2
    // seconds put boundaries at 0.1 and 0.4.
    for (int e = 1; e < events && track->GetRegionCount() > 0; ++e) {
        track->InsertRegion(e - 1);
        if (const CTimedEvent* before = units.GetEventAt(e - 1))
            t += before->GetDuration();
        track->MoveRegionBoundary(e, 0, t);
    }
    // Stops at the smaller of the two counts, since there may be fewer regions than events.
    for (int e = 0; e < events && e < track->GetRegionCount(); ++e)
        if (const auto* unit = dynamic_cast<const CPhonemeUnitEvent*>(units.GetEventAt(e))) {
            CSmsRegion* region = track->GetRegion(e);
            region->SetPhoneticUnit(static_cast<unsigned char>(unit->GetToUnit()));
            // Adds the flag to those already set, so the region's other flags stay.
            region->SetRegionFlags(region->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
        }

    // The views get the new track, and kinds 20 and 21 the new sound too, before the redraws are
    // posted, so they paint the new data.
    for (int kind = 20; kind <= 29; ++kind)
        if (CChildWnd* view = ws->GetView(kind)) {
            view->SetDataObject(track);
            if (kind == 20 || kind == 21)
                view->SetSoundObject(ws->OutputSound.get(), nullptr);
        }
    for (int kind = 0; kind < CWorkspace::kViewKinds; ++kind)
        if (CChildWnd* view = ws->GetView(kind))
            platform::postRedrawAll(view->Handle(), CChildWnd::kDrawFull);
    // Set last, so Play meets the new sound only after the track has been found and labelled.
    m_SoundToPlay = ws->OutputSound ? ws->OutputSound.get() : m_EmptySound.get();
    return true;
}
