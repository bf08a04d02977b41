// Whole scores built into a performance: a text score through a score bound to a mode-0 model (with
// rests, per-note envelopes, amplitude shaping and vibrato), MIDI record scores built note by note on a
// mode-1 model (a score bound to such a model streams its notes to the MIDI-driven builder instead, see
// NoteEventBuildingTest), the messages of a note that cannot be built, and events in score mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MessageSink.h"
#include "score/Score.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/ScoreNote.h"
#include "singing/PerformanceModel.h"
#include "singing/PhonemeUnitEvent.h"
#include "support/Peers.h"
#include "support/TempDir.h"

#include "DemoSinger.h"
#include "InTempFolder.h"

namespace fs = std::filesystem;

namespace {

// A 40-note song in whole frames (tempo of one frame): the demo's syllables, a rest after every fifth
// note, some notes with envelopes, amplitude shaping and vibrato.
std::string Song()
{
    const char* const lyrics[] = {"m a", "l a", "n a", "a", "s a", "t a"};
    std::string text = "Score_Info{ Tempo: 0.011609977324263039 }\nInstrument_Info { CorvinVoice }\nbegin\n";
    int t = 20;
    for (int n = 0; n < 40; ++n) {
        const int length = n % 5 == 4 ? 60 : 80;
        text += "t" + std::to_string(t) + " CorvinVoice NoteNumber: " + std::to_string(55 + (n * 5) % 12) +
                " Duration: t" + std::to_string(length) + " Lyrics: \"" + lyrics[n % 6] + "\"";
        if (n % 7 == 3)
            text += " OpeningOfVowels: [0 0.2 0.5 0.9 1 0.4] DynamicEnvelope: [0 -0.2 0.5 0.3 1 0]";
        if (n % 9 == 5)
            text += " VibratoType: \"normal\" PitchEnvelope: [0 0 0.5 30 1 0] Hoarseness: [0 0.1 1 0.6]";
        text += "\n";
        t += length + (n % 5 == 4 ? 40 : 0);
    }
    return text + "end\n";
}

double TrackEnd(CEventTrack& track)
{
    return track.GetTail() ? track.GetTail()->GetEnd() : 0.0;
}

} // namespace

class ScoreBuilding : public singingtest::DemoSinger {
protected:
    void Bind(CPerformanceModel& model)
    {
        model.dictionary = db_->GetDictionary();
        model.singerDB = db_.get();
        model.SeedRandom(3);
    }
    // Loads the file into a score bound to the model and closes the score: 1 loaded.
    int LoadBound(CPerformanceModel& model, CScoreFile& file, CScore& score, const std::string& path)
    {
        Bind(model);
        const int loaded = file.LoadScore(score, path.c_str());
        score.InsertNote(nullptr);
        return loaded;
    }
    // Loads the file into an unbound score, closes it and builds its notes one by one in score order on
    // the model (the first with the first-note flag): 1 loaded and every note built.
    int BuildNoteByNote(CPerformanceModel& model, CScoreFile& file, CScore& score, const std::string& path)
    {
        Bind(model);
        if (file.LoadScore(score, path.c_str()) != 1)
            return 0;
        score.InsertNote(nullptr);
        int built = 1;
        for (int i = 0; i < score.GetEventCount(); ++i)
            if (model.BuildNote(CScoreNote::FromEvent(score.GetEvent(i)), i == 0 ? 1 : 0) != 1)
                built = 0;
        return built;
    }
};

TEST_F(ScoreBuilding, TextScoreBuildsEveryNoteInOrder)
{
    singingtest::InTempFolder folder;
    const std::string path = folder.dir().file("song.sco");
    testsupport::writeFileBytes(path, Song());
    CPerformanceModel model;
    CScoreFile file;
    CScore score(&model);
    ASSERT_EQ(LoadBound(model, file, score, path), 1);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
    ASSERT_EQ(score.GetEventCount(), 40);
    const auto* last = CScoreNote::FromEvent(score.GetEvent(39));
    const double end = last->GetBeginTime() + last->GetDuration();
    EXPECT_NEAR(TrackEnd(model.GetPhonemeUnitTrack()), end, 1e-9);
    EXPECT_NEAR(TrackEnd(model.GetNoteTrack()), end, 1e-9);
    EXPECT_NEAR(TrackEnd(model.GetVibratoTrack()), end, 1e-9);
    // The phoneme-unit track covers 0 to its end without a gap.
    double at = 0.0;
    for (CTimedEvent* e = model.GetPhonemeUnitTrack().GetHead(); e; e = e->GetNext()) {
        ASSERT_NEAR(e->GetBegin(), at, 1e-9);
        at = e->GetEnd();
    }
    ASSERT_EQ(model.DumpTracks(), 1);
    const std::string dump = testsupport::readFileBytes("corvinscore.txt");
    const fs::path golden = testsupport::sourceDir() / "tests/singing/fixtures/score-building.txt";
    if (std::getenv("LUMEROS_WRITE_GOLDEN"))
        testsupport::writeFileBytes(golden, dump);
    EXPECT_EQ(dump, testsupport::readFileBytes(golden));
}

TEST_F(ScoreBuilding, MidiRecordScoreBuildsNoteByNoteInMidiDrivenMode)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("song.mid");
    {
        CScore written;
        written.SetTempo(1.0);
        std::vector<std::unique_ptr<CScoreNote>> notes;
        const char* const lyrics[] = {"m a", "l a", "a", "n a"};
        for (int n = 0; n < 4; ++n) {
            notes.push_back(std::make_unique<CScoreNote>(0.5 + n * 1.0 + (n == 2 ? 0.5 : 0.0), nullptr));
            notes.back()->SetNoteNumber(static_cast<unsigned char>(60 + 2 * n));
            notes.back()->SetDuration(n == 1 ? 0.5 : 1.0);
            notes.back()->SetLyrics(lyrics[n]);
            written.InsertNote(notes.back().get());
        }
        CScoreFile file;
        scorelog::Capture log;
        ASSERT_EQ(file.WriteMidiRecordScore(written, path.c_str()), CScoreFile::kWritten);
    }
    CPerformanceModel model(1);
    CScoreFile file;
    CScore score;
    scorelog::Capture log;
    ASSERT_EQ(BuildNoteByNote(model, file, score, path), 1);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
    ASSERT_EQ(score.GetEventCount(), 4);
    EXPECT_GT(model.GetPhonemeUnitTrack().GetCount(), 4);
    // Mode 1: no amplitude shaping and no per-note envelopes; the MIDI ranges' edge points only.
    for (int type : {CPerformanceModel::eDynamics, CPerformanceModel::eOpening, CPerformanceModel::eHoarseness,
                     CPerformanceModel::eContDynamics, CPerformanceModel::eContDynamicChanges})
        EXPECT_EQ(model.GetControl(type)->GetPointCount(), 2) << CPerformanceModel::ControlTypeName(type);
    EXPECT_GT(model.GetControl(CPerformanceModel::eContPitch)->GetPointCount(), 100);
    EXPECT_GE(model.GetControl(CPerformanceModel::ePitch)->GetPointCount(), 2 + 4 * 2);
}

// A MIDI score authored with mido: note records as system-exclusive messages (lyrics "m a", "l a", "a",
// "n a", a rest before the third), controllers and pitch bends, at one tempo. Prints "N seconds" for
// each note record, the onset mido computes from the ticks and the tempo.
const char* const kMidoSong = R"(
import sys, mido
tpq = 480
events = []
def record(tick, note, duration_ticks, lyric):
    data = [0x43, 0x50, 0x7F, 0x10, 0, 0, note, 100, duration_ticks % 128, duration_ticks // 128, 1]
    data += [0] * 13 + [len(lyric)] + list(lyric.encode())
    events.append((tick, mido.Message('sysex', data=data)))
record(480, 60, 960, 'm a')
record(1440, 62, 720, 'l a')
record(2640, 64, 960, 'a')
record(3600, 65, 960, 'n a')
events.append((960, mido.Message('control_change', control=11, value=90)))
events.append((1500, mido.Message('pitchwheel', pitch=2048)))
events.append((2000, mido.Message('control_change', control=7, value=100)))
events.append((2700, mido.Message('pitchwheel', pitch=0)))
track = mido.MidiTrack()
track.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
last = 0
for tick, message in sorted(events, key=lambda e: e[0]):
    track.append(message.copy(time=tick - last))
    last = tick
file = mido.MidiFile(ticks_per_beat=tpq)
file.tracks.append(track)
file.save(sys.argv[1])
now = 0.0
for message in mido.MidiFile(sys.argv[1]):
    now += message.time
    if message.type == 'sysex' and message.data[3] == 0x10:
        print('N %.17g' % now)
)";

TEST_F(ScoreBuilding, MidoScoreBuildsNoteByNoteWithEveryVowelOnMidosOnset)
{
    REQUIRE_PYTHON_MODULE("mido");
    testsupport::TempDir dir;
    const std::string path = dir.file("song.mid");
    const testsupport::PeerResult result =
        testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", kMidoSong, path});
    ASSERT_EQ(result.exitCode, 0);
    std::vector<double> onsets;
    std::istringstream lines(result.out);
    std::string kind;
    for (double seconds = 0.0; lines >> kind >> seconds;)
        onsets.push_back(seconds);
    ASSERT_EQ(onsets.size(), 4u);

    CPerformanceModel model(1);
    CScoreFile file;
    CScore score;
    scorelog::Capture log;
    ASSERT_EQ(BuildNoteByNote(model, file, score, path), 1);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
    ASSERT_EQ(score.GetEventCount(), 4);
    // The vowel onsets on the phoneme-unit track: the onset inside a transition into a vowel, or the begin
    // of a vowel stationary after a silence.
    const int silence = model.GetSilenceUnit();
    std::vector<double> vowels;
    int previous = -1;
    for (CTimedEvent* e = model.GetPhonemeUnitTrack().GetHead(); e; e = e->GetNext()) {
        const auto* unit = static_cast<CPhonemeUnitEvent*>(e);
        const int from = unit->GetFromUnit(), to = unit->GetToUnit();
        if (from != to && from != silence && to != silence)
            vowels.push_back(unit->GetBegin() + unit->GetOnsetPosition() * unit->GetDuration());
        else if (from == to && from != silence && previous == silence)
            vowels.push_back(unit->GetBegin());
        previous = to;
    }
    ASSERT_EQ(vowels.size(), onsets.size());
    for (size_t k = 0; k < onsets.size(); ++k)
        EXPECT_NEAR(vowels[k], onsets[k], 512.0 / 44100.0) << k;
}

TEST_F(ScoreBuilding, AFailingNoteShowsItsStepAndTheScoreMessage)
{
    singingtest::InTempFolder folder;
    const std::string path = folder.dir().file("bad.sco");
    testsupport::writeFileBytes(path, "Instrument_Info { CorvinVoice }\nbegin\n"
                                      "t0.5 CorvinVoice NoteNumber: 60 Duration: t1 Lyrics: \"m x\"\n"
                                      "t1.5 CorvinVoice NoteNumber: 62 Duration: t1 Lyrics: \"l a\"\n"
                                      "end\n");
    CPerformanceModel model;
    CScoreFile file;
    CScore score(&model);
    ASSERT_EQ(LoadBound(model, file, score, path), 1);
    EXPECT_EQ(singingtest::Messages(),
              (std::vector<std::string>{CPerformanceModel::kPhonemesErrorText, CScore::kBuildErrorText}));
    // Nothing is undone and the next note is still built (as a note that is not the first).
    EXPECT_GT(model.GetPhonemeUnitTrack().GetCount(), 0);
}

TEST_F(ScoreBuilding, EventsInScoreModeChangeNothing)
{
    CPerformanceModel model;
    Bind(model);
    CScoreControlEvent control(1.0, 4, 5);
    control.SetValue(100);
    CScoreNote note(0.5, nullptr);
    note.SetLyrics("m a");
    note.SetDuration(1.0);
    EXPECT_EQ(model.ProcessEvent(&control), 1);
    EXPECT_EQ(model.ProcessEvent(&note), 1);
    EXPECT_EQ(model.GetPhonemeUnitTrack().GetCount(), 0);
    for (int type = 0; type < CPerformanceModel::kControlCount; ++type)
        EXPECT_EQ(model.GetControl(type)->GetPointCount(), 2) << type;
}
