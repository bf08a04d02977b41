// MIDI-driven note building on the demo singer: the notes of a MIDI score authored with mido, fed one by
// one to a MIDI-driven model, lay their consonant-to-vowel junctions and vowel onsets on the phoneme-unit
// track at mido's onsets and their note boundaries on the note track at mido's begin and end times; read
// into a score bound to the model, the file streams its notes to the same builder; retraction leaves the
// tracks as if the replaced note never came; legato joins a note to the previous vowel; and the refused
// and empty cases change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Envelope.h"
#include "score/NoteVibrato.h"
#include "score/Score.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/ScoreNote.h"
#include "singing/NoteItem.h"
#include "singing/PerformanceModel.h"
#include "singing/PerformedNote.h"
#include "singing/Performer.h"
#include "singing/PhonemeDuration.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"
#include "support/Peers.h"
#include "support/TempDir.h"

#include "DemoSinger.h"
#include "KnownTemplates.h"
#include "TrackItems.h"

using singingtest::ExpectTiles;
using singingtest::Item;
using singingtest::Items;

namespace {

// Four note records (the second legato after the first, a vowel-only third, a fourth after a rest), a
// vibrato on the first two, controllers and pitch bends between them. Prints "seconds duration note lyric"
// per note as mido reads the file back.
const char* const kScript = R"(
import sys, mido
tpq = 480
events = []
def record(tick, note, ticks, lyric, vibrato=(0, 0, 0)):
    data = [0x43, 0x50, 0x7F, 0x10, 0, 0, note, 100, ticks % 128, ticks // 128, 1]
    data += [0] * 6 + list(vibrato) + [0] * 4 + [len(lyric)] + list(lyric.encode())
    events.append((tick, mido.Message('sysex', data=data)))
record(480, 60, 400, 'ma', (1, 0, 32))
record(880, 64, 560, 'la', (1, 0, 0))
record(1680, 67, 300, 'a')
record(2400, 62, 700, 'na')
events.append((700, mido.Message('control_change', control=11, value=90)))
events.append((1000, mido.Message('pitchwheel', pitch=2048)))
events.append((2000, mido.Message('control_change', control=76, value=80)))
track = mido.MidiTrack()
track.append(mido.MetaMessage('set_tempo', tempo=540000, time=0))
last = 0
for tick, message in sorted(events, key=lambda e: e[0]):
    track.append(message.copy(time=tick - last))
    last = tick
file = mido.MidiFile(ticks_per_beat=tpq)
file.tracks.append(track)
file.save(sys.argv[1])
now = 0.0
tempo = 500000
for message in mido.MidiFile(sys.argv[1]):
    now += message.time
    if message.type == 'set_tempo':
        tempo = message.tempo
    if message.type == 'sysex' and message.data[3] == 0x10:
        ticks = message.data[8] + 128 * message.data[9]
        lyric = bytes(message.data[25:25 + message.data[24]]).decode()
        print('%.17g %.17g %d %s' % (now, mido.tick2second(ticks, tpq, tempo), message.data[6], lyric))
)";

void ExpectSameItems(CEventTrack& actual, CEventTrack& expected, const char* what)
{
    SCOPED_TRACE(what);
    const std::vector<Item> a = Items(actual), e = Items(expected);
    ASSERT_EQ(a.size(), e.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(a[i].begin, e[i].begin, 1e-9);
        EXPECT_NEAR(a[i].duration, e[i].duration, 1e-9);
        EXPECT_EQ(a[i].kind, e[i].kind);
        EXPECT_EQ(a[i].variant, e[i].variant);
        EXPECT_EQ(a[i].from, e[i].from);
        EXPECT_EQ(a[i].to, e[i].to);
        EXPECT_EQ(a[i].name, e[i].name);
    }
}

// Whether an item of the track begins (or ends) at t.
bool HasBoundaryAt(CEventTrack& track, double t)
{
    for (const Item& item : Items(track))
        if (std::fabs(item.begin - t) < 1e-9 || std::fabs(item.begin + item.duration - t) < 1e-9)
            return true;
    return false;
}

class NoteEventBuilding : public singingtest::DemoSinger {
protected:
    void SetUp() override
    {
        DemoSinger::SetUp();
        model_ = Model();
    }
    std::unique_ptr<CPerformanceModel> Model()
    {
        auto model = std::make_unique<CPerformanceModel>(1);
        model->SeedRandom(1);
        model->dictionary = db_->GetDictionary();
        model->singerDB = db_.get();
        return model;
    }
    // A note in milliseconds, the unit the MIDI-driven path reads.
    std::unique_ptr<CScoreNote> Note(double beginMs, double durationMs, const char* lyric, int number = 60)
    {
        auto note = std::make_unique<CScoreNote>(beginMs, nullptr);
        note->SetDuration(durationMs);
        note->SetLyrics(lyric);
        note->SetNoteNumber(static_cast<unsigned char>(number));
        return note;
    }
    // The articulation's part before its junction at the note's pitch, as note building scales it at a
    // consonant advancement of 0.
    double Lead(const char* from, const char* to, int number)
    {
        CPhonemeDuration natural(db_->GetDictionary(), db_.get());
        natural.LoadFromDatabase(from, to, static_cast<float>((number - 69) * 100));
        return 0.5 * natural.firstPart;
    }

    // Writes the mido score of kScript to path and returns mido's notes.
    struct MidoNote {
        double onset, duration;
        int number;
        std::string lyric;
    };
    std::vector<MidoNote> WriteMidoScore(const std::string& path)
    {
        const testsupport::PeerResult result =
            testsupport::runPeer({testsupport::pythonWithModule("mido"), "-c", kScript, path});
        EXPECT_EQ(result.exitCode, 0);
        std::vector<MidoNote> notes;
        std::istringstream lines(result.out);
        for (MidoNote e; lines >> e.onset >> e.duration >> e.number >> e.lyric;)
            notes.push_back(e);
        return notes;
    }

    std::unique_ptr<CPerformanceModel> model_;
};

} // namespace

TEST_F(NoteEventBuilding, MidoScoreNotesLandAtMidosTimes)
{
    REQUIRE_PYTHON_MODULE("mido");
    testsupport::TempDir dir;
    const std::string path = dir.file("notes.mid");
    const std::vector<MidoNote> expected = WriteMidoScore(path);
    ASSERT_EQ(expected.size(), 4u);

    CScore score;
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.LoadScore(score, path.c_str()), 1);
    ASSERT_EQ(score.GetEventCount(), 4);
    for (int i = 0; i < 4; ++i) {
        CScoreNote* note = CScoreNote::FromEvent(score.GetEvent(i));
        ASSERT_NE(note, nullptr);
        // Score events in seconds, as the reader gives them.
        EXPECT_EQ(model_->ProcessEvent(note), 1) << i;
        EXPECT_NEAR(note->GetBeginTime(), expected[static_cast<size_t>(i)].onset, 1e-9);
    }
    ASSERT_EQ(model_->GetPerformedNoteCount(), 4);
    ExpectTiles(model_->GetPhonemeUnitTrack(), "units");
    ExpectTiles(model_->GetNoteTrack(), "notes");

    const std::vector<Item> units = Items(model_->GetPhonemeUnitTrack());
    for (size_t i = 0; i < expected.size(); ++i) {
        const MidoNote& x = expected[i];
        SCOPED_TRACE(x.lyric);
        const CPerformedNote& performed = *model_->GetPerformedNotes()[i];
        EXPECT_NEAR(performed.GetBegin(), x.onset, 1e-9);
        EXPECT_NEAR(performed.GetEnd(), x.onset + x.duration, 1e-9);
        EXPECT_FLOAT_EQ(performed.GetPitch(), static_cast<float>((x.number - 69) * 100));
        const char vowel[2] = {x.lyric.back(), '\0'};
        EXPECT_STREQ(performed.GetName(), vowel);
        // The vowel starts at the onset: at the consonant-to-vowel junction, or a vowel-only note's
        // stationary begins there.
        const int v = Unit(vowel);
        bool found = false;
        for (const Item& u : units) {
            if (x.lyric.size() == 2 && u.from == Unit(x.lyric.substr(0, 1).c_str()) && u.to == v)
                found = std::fabs(u.begin + Lead(x.lyric.substr(0, 1).c_str(), vowel, x.number) - x.onset) < 1e-9;
            else if (x.lyric.size() == 1 && u.from == v && u.to == v)
                found = found || std::fabs(u.begin - x.onset) < 1e-9;
            if (found)
                break;
        }
        EXPECT_TRUE(found);
        // Note items begin and end with the note.
        EXPECT_TRUE(HasBoundaryAt(model_->GetNoteTrack(), x.onset));
        EXPECT_TRUE(HasBoundaryAt(model_->GetNoteTrack(), x.onset + x.duration));
    }
    EXPECT_NEAR(model_->GetNoteTrack().GetEndTime(), expected[3].onset + expected[3].duration, 1e-9);

    // The second note is legato: the first vowel's stationary gives way to the rest of that vowel.
    const int a = Unit("a");
    int legatoAt = -1;
    for (size_t k = 0; k + 1 < units.size(); ++k)
        if (units[k].from == a && units[k].to == a && units[k + 1].from == Unit("l"))
            legatoAt = static_cast<int>(k);
    ASSERT_GE(legatoAt, 1);
    EXPECT_EQ(units[static_cast<size_t>(legatoAt) - 1].from, Unit("m"));
    EXPECT_TRUE(model_->GetPerformedNotes()[0]->HasVibrato());
    EXPECT_FALSE(model_->GetPerformedNotes()[2]->HasVibrato());

    // The first two notes' vibrato: a delay of 32/127 of the first note, then one stationary vibrato
    // carried over both notes.
    const std::vector<Item> vibrato = Items(model_->GetVibratoTrack());
    ASSERT_EQ(vibrato.size(), 3u);
    const double delay = expected[0].onset + 32.0 * expected[0].duration / 127.0;
    EXPECT_EQ(vibrato[0].kind, CPerformanceModel::eVibratoNone);
    EXPECT_NEAR(vibrato[0].duration, delay, 1e-9);
    EXPECT_EQ(vibrato[1].kind, CPerformanceModel::eVibratoStationary);
    EXPECT_NEAR(vibrato[1].begin + vibrato[1].duration, expected[1].onset + expected[1].duration, 1e-9);
}

// Read into a score bound to the MIDI-driven model, the file hands every note to the note builder while it
// is read (the last when the score is closed) and its control events to the performer: the tracks and
// performed notes are those the builder gives when fed the same notes directly in its milliseconds.
TEST_F(NoteEventBuilding, ReadingAMidiScoreStreamsItsNotesToTheBuilder)
{
    REQUIRE_PYTHON_MODULE("mido");
    testsupport::TempDir dir;
    const std::string path = dir.file("notes.mid");
    const std::vector<MidoNote> expected = WriteMidoScore(path);
    ASSERT_EQ(expected.size(), 4u);

    scorelog::Capture log;
    CScoreFile file;
    CScore score(model_.get());
    ASSERT_EQ(file.LoadScore(score, path.c_str()), 1);
    // The last note waits in the phrase until the score is closed.
    EXPECT_EQ(model_->GetPerformedNoteCount(), 3);
    score.InsertNote(nullptr);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
    ASSERT_EQ(score.GetEventCount(), 4);
    ASSERT_EQ(model_->GetPerformedNoteCount(), 4);

    auto reference = Model();
    CScoreFile direct;
    CScore notes;
    ASSERT_EQ(direct.LoadScore(notes, path.c_str()), 1);
    for (int i = 0; i < notes.GetEventCount(); ++i) {
        CScoreNote* note = CScoreNote::FromEvent(notes.GetEvent(i));
        ASSERT_NE(note, nullptr);
        note->SetBeginTime(note->GetBeginTime() * 1000.0);
        note->SetDuration(note->GetDuration() * 1000.0);
        ASSERT_EQ(reference->AddNoteEvent(note), 1);
    }
    ExpectSameItems(model_->GetPhonemeUnitTrack(), reference->GetPhonemeUnitTrack(), "units");
    ExpectSameItems(model_->GetNoteTrack(), reference->GetNoteTrack(), "notes");
    ExpectSameItems(model_->GetVibratoTrack(), reference->GetVibratoTrack(), "vibrato");
    ASSERT_EQ(model_->GetPerformedNoteCount(), reference->GetPerformedNoteCount());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CPerformedNote& read = *model_->GetPerformedNotes()[i];
        const CPerformedNote& fed = *reference->GetPerformedNotes()[i];
        EXPECT_NEAR(read.GetBegin(), expected[i].onset, 1e-9);
        EXPECT_EQ(read.GetBegin(), fed.GetBegin());
        EXPECT_EQ(read.GetEnd(), fed.GetEnd());
        EXPECT_EQ(read.GetVowelPart(), fed.GetVowelPart());
        EXPECT_EQ(read.GetVowelStationary(), fed.GetVowelStationary());
        EXPECT_EQ(read.GetSustain(), fed.GetSustain());
        EXPECT_EQ(read.HasVibrato(), fed.HasVibrato());
        // The read score keeps its notes in seconds.
        EXPECT_NEAR(CScoreNote::FromEvent(score.GetEvent(static_cast<int>(i)))->GetBeginTime(), expected[i].onset,
                    1e-9);
    }
    // The controller between the notes reached the performer; the performer's note pitch steps at the
    // first onset in seconds.
    EXPECT_GT(model_->GetControl(CPerformanceModel::eContDynamicChanges)->GetPointCount(), 2);
    EXPECT_EQ(reference->GetControl(CPerformanceModel::eContDynamicChanges)->GetPointCount(), 2);
    const CEnvelope& notePitch = *model_->GetPerformer()->GetOwnEnvelope(CPerformer::kNotePitch);
    for (const MidoNote& note : expected)
        EXPECT_FLOAT_EQ(notePitch.GetValue((note.onset + 0.05) * 0.001), static_cast<float>((note.number - 69) * 100));
}

TEST_F(NoteEventBuilding, ANoteAtTheSameBeginReplacesTheLastOne)
{
    struct Case {
        const char* name;
        std::vector<std::tuple<double, double, const char*>> first;
        std::tuple<double, double, const char*> replacement;
    };
    const Case cases[] = {
        {"after silence", {{500.0, 400.0, "ma"}}, {500.0, 300.0, "la"}},
        {"vowel only", {{200.0, 300.0, "ma"}, {700.0, 400.0, "a"}}, {700.0, 500.0, "sa"}},
        {"legato", {{500.0, 400.0, "ma"}, {900.0, 400.0, "la"}}, {900.0, 600.0, "na"}},
        {"two retracted", {{500.0, 400.0, "ma"}, {900.0, 400.0, "la"}, {1300.0, 300.0, "a"}}, {900.0, 300.0, "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = Model();
        auto reference = Model();
        std::vector<std::unique_ptr<CScoreNote>> notes;
        for (size_t i = 0; i < c.first.size(); ++i) {
            auto [begin, duration, lyric] = c.first[i];
            notes.push_back(Note(begin, duration, lyric));
            EXPECT_EQ(model->AddNoteEvent(notes.back().get()), 1);
            if (begin < std::get<0>(c.replacement))
                EXPECT_EQ(reference->AddNoteEvent(notes.back().get()), 1);
        }
        auto [begin, duration, lyric] = c.replacement;
        notes.push_back(Note(begin, duration, lyric, 64));
        EXPECT_EQ(model->AddNoteEvent(notes.back().get()), 1);
        EXPECT_EQ(reference->AddNoteEvent(notes.back().get()), 1);
        ASSERT_EQ(model->GetPerformedNoteCount(), reference->GetPerformedNoteCount());
        ExpectSameItems(model->GetPhonemeUnitTrack(), reference->GetPhonemeUnitTrack(), "units");
        ExpectSameItems(model->GetNoteTrack(), reference->GetNoteTrack(), "notes");
        ExpectSameItems(model->GetVibratoTrack(), reference->GetVibratoTrack(), "vibrato");
        for (int i = 0; i < model->GetPerformedNoteCount(); ++i) {
            EXPECT_EQ(model->GetPerformedNotes()[static_cast<size_t>(i)]->GetBegin(),
                      reference->GetPerformedNotes()[static_cast<size_t>(i)]->GetBegin());
            EXPECT_EQ(model->GetPerformedNotes()[static_cast<size_t>(i)]->GetVowelPart(),
                      reference->GetPerformedNotes()[static_cast<size_t>(i)]->GetVowelPart());
        }
        // The replaced notes' pitch is gone from Cont. Pitch.
        const CEnvelope& pitch = *model->GetControl(CPerformanceModel::eContPitch);
        const CEnvelope& expected = *reference->GetControl(CPerformanceModel::eContPitch);
        ASSERT_EQ(pitch.GetPointCount(), expected.GetPointCount());
        for (int i = 0; i < pitch.GetPointCount(); ++i) {
            EXPECT_EQ(pitch.GetPoints()[i].x, expected.GetPoints()[i].x) << i;
            EXPECT_EQ(pitch.GetPoints()[i].y, expected.GetPoints()[i].y) << i;
        }
    }
}

// What the engine asks of a MIDI-driven performance at every frame: a note item wherever a phoneme unit
// is, and the pitch of the note that sounds, held before the first note and after the last.
TEST_F(NoteEventBuilding, TheStateOfEveryFrameHasANoteItemAndTheSoundingNotesPitch)
{
    struct Played {
        double begin, duration;
        const char* lyric;
        int number;
    };
    const Played played[] = {{500.0, 600.0, "ma", 50}, {1200.0, 600.0, "la", 53}, {1800.0, 700.0, "a", 55}};
    std::vector<std::unique_ptr<CScoreNote>> notes;
    for (const Played& p : played) {
        notes.push_back(Note(p.begin, p.duration, p.lyric, p.number));
        ASSERT_EQ(model_->AddNoteEvent(notes.back().get()), 1);
    }
    const double end = model_->GetPhonemeUnitTrack().GetEndTime();
    EXPECT_GE(end, (played[2].begin + played[2].duration) * 0.001 - 1e-9);
    PerformanceState state;
    for (double t = 0.0; t < end; t += model_->framePeriod) {
        model_->GetStateAtTime(t, &state);
        ASSERT_NE(state.noteItem, nullptr) << t;
    }
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
    for (const Played& p : played) {
        SCOPED_TRACE(p.lyric);
        for (double x : {0.1, 0.5, 0.9}) {
            model_->GetStateAtTime((p.begin + x * p.duration) * 0.001, &state);
            EXPECT_FLOAT_EQ(state.pitch, static_cast<float>((p.number - 69) * 100)) << x;
        }
    }
    model_->GetStateAtTime(0.1, &state);
    EXPECT_FLOAT_EQ(state.pitch, -1900.0f);
    model_->GetStateAtTime(end - 0.001, &state);
    EXPECT_FLOAT_EQ(state.pitch, -1400.0f);
}

TEST_F(NoteEventBuilding, AUAfterMaIsSungAndAnUnknownVowelIsReported)
{
    // The demo's "u" has no vowel letter of the romanised syllables: the note sang nothing, unreported.
    auto ma = Note(500.0, 430.0, "m a", 47);
    auto u = Note(930.0, 430.0, "u", 49);
    ASSERT_EQ(model_->AddNoteEvent(ma.get()), 1);
    ASSERT_EQ(model_->AddNoteEvent(u.get()), 1);
    EXPECT_EQ(singingtest::Messages(), std::vector<std::string>{});
    for (double t = 1.0; t < 1.3; t += 0.05) {
        const auto* unit = static_cast<CPhonemeUnitEvent*>(model_->GetPhonemeUnitTrack().FindEventAt(t));
        ASSERT_NE(unit, nullptr) << t;
        EXPECT_EQ(unit->GetFromUnit(), Unit("u")) << t;
        EXPECT_EQ(unit->GetToUnit(), Unit("u")) << t;
    }
    // A vowel the singer does not have is said, not sung as silence without a word.
    auto other = Model();
    auto y = Note(500.0, 430.0, "y", 47);
    ASSERT_EQ(other->AddNoteEvent(y.get()), 1);
    ASSERT_EQ(singingtest::Messages().size(), 1u);
    EXPECT_EQ(singingtest::Messages()[0],
              "The lyric \"y\" of the note at 0.500 s names no vowel of the singer's phonetic dictionary: the note "
              "is sung without it.");
}

TEST_F(NoteEventBuilding, NoteLoudnessSetsTheDynamics)
{
    // Loudness 0.3, then 0.9, then a note that replaces the second with 0.5; the expression controller
    // adds to the notes' loudness.
    auto soft = Note(500.0, 400.0, "m a", 55);
    soft->SetLoudness(0.3);
    auto loud = Note(900.0, 400.0, "l a", 57);
    loud->SetLoudness(0.9);
    auto replacing = Note(900.0, 600.0, "n a", 57);
    replacing->SetLoudness(0.5);
    PerformanceState state;
    const auto dynamicsAt = [&](double seconds) {
        model_->GetStateAtTime(seconds, &state);
        return state.dynamics;
    };
    ASSERT_EQ(model_->AddNoteEvent(soft.get()), 1);
    ASSERT_EQ(model_->AddNoteEvent(loud.get()), 1);
    EXPECT_NEAR(dynamicsAt(0.7), 0.3f, 1e-6);
    EXPECT_NEAR(dynamicsAt(1.1), 0.9f, 1e-6);
    EXPECT_NEAR(dynamicsAt(0.2), 0.3f, 1e-6) << "the first note's loudness is held before it";
    ASSERT_EQ(model_->AddNoteEvent(replacing.get()), 1);
    EXPECT_NEAR(dynamicsAt(0.7), 0.3f, 1e-6);
    EXPECT_NEAR(dynamicsAt(1.2), 0.5f, 1e-6);
    EXPECT_NEAR(dynamicsAt(1.45), 0.5f, 1e-6);
    CScoreControlEvent expression(0.0, 4, 4);
    expression.SetValue(96); // (96 - 64) / 64 = 0.5 from its time on
    ASSERT_EQ(model_->ProcessEvent(&expression), 1);
    EXPECT_NEAR(dynamicsAt(0.7), 0.8f, 1e-6);
    EXPECT_NEAR(dynamicsAt(1.2), 1.0f, 1e-6) << "limited to 1";
}

TEST_F(NoteEventBuilding, RefusedAndEmptyNotesChangeNothing)
{
    auto note = Note(500.0, 400.0, "ma");
    auto negative = Note(500.0, -5.0, "ma");
    CPerformanceModel scoreMode;
    scoreMode.dictionary = db_->GetDictionary();
    scoreMode.singerDB = db_.get();
    EXPECT_EQ(scoreMode.AddNoteEvent(note.get()), 0);
    EXPECT_EQ(scoreMode.ProcessEvent(note.get()), 1);
    EXPECT_EQ(scoreMode.GetPhonemeUnitTrack().GetCount(), 0);
    EXPECT_EQ(model_->AddNoteEvent(nullptr), 0);
    EXPECT_EQ(model_->AddNoteEvent(negative.get()), 1);
    EXPECT_EQ(model_->GetPerformedNoteCount(), 0);

    ASSERT_EQ(model_->AddNoteEvent(note.get()), 1);
    const int units = model_->GetPhonemeUnitTrack().GetCount();
    const int items = model_->GetNoteTrack().GetCount();
    ASSERT_GT(units, 0);
    // Without a dictionary nothing is retracted or added.
    model_->dictionary = nullptr;
    auto again = Note(500.0, 300.0, "la");
    EXPECT_EQ(model_->AddNoteEvent(again.get()), 0);
    EXPECT_EQ(model_->GetPhonemeUnitTrack().GetCount(), units);
    EXPECT_EQ(model_->GetNoteTrack().GetCount(), items);
    EXPECT_EQ(model_->GetPerformedNoteCount(), 1);
    // A control event reaches only the performer.
    model_->dictionary = db_->GetDictionary();
    auto rest = Note(1500.0, 300.0, "");
    EXPECT_EQ(model_->ProcessEvent(rest.get()), 1);
    EXPECT_EQ(model_->GetPerformedNoteCount(), 1);
}

TEST_F(NoteEventBuilding, HostileTimesAndNumbersStayBounded)
{
    struct Case {
        double begin;
        double duration;
        int number;
        double advancement;
    };
    const Case cases[] = {{NAN, 400.0, 60, 0.0},   {500.0, NAN, 60, 0.0},     {1e300, 400.0, 200, -1.0},
                          {-800.0, 400.0, 0, 1e9}, {900.0, 1e-300, 127, NAN}, {900.0, 1e12, 60, 127.0}};
    for (const Case& c : cases) {
        auto note = Note(c.begin, c.duration, "ma", c.number);
        note->SetConsonantAdvancement(c.advancement);
        note->GetVibrato()->SetType(2);
        note->GetVibrato()->SetFirstParameter(-40);
        note->GetVibrato()->SetSecondParameter(400);
        const int result = model_->AddNoteEvent(note.get());
        EXPECT_EQ(result, 1);
    }
    EXPECT_LE(model_->GetPerformedNoteCount(), 6);
}

// On templates of known lengths: the units of each case in order, the note items of a note with attack and
// release, and the performed-note fields of a legato note.
TEST(NoteEventCases, UnitsItemsAndPerformedNotesOfEachCase)
{
    RegisterSingerDBChunks();
    CStaticInit init;
    singingtest::Templates t("Sil");
    constexpr double h = testsupport::SyntheticSingerDB::kHop;
    CPerformanceModel model(1);
    model.dictionary = t.db.db->GetDictionary();
    model.singerDB = t.db.db.get();
    struct Spec {
        double begin, duration;
        const char* lyric;
        double advancement;
    };
    // "ma" with a consonant stationary; "ma" and "e" legato; "a" after a rest.
    const Spec specs[] = {{2000.0, 500.0, "ma", 100.0},
                          {2500.0, 500.0, "ma", 64.0},
                          {3000.0, 500.0, "e", 64.0},
                          {4000.0, 500.0, "a", 64.0}};
    std::vector<std::unique_ptr<CScoreNote>> notes;
    for (const Spec& spec : specs) {
        auto note = std::make_unique<CScoreNote>(spec.begin, nullptr);
        note->SetDuration(spec.duration);
        note->SetLyrics(spec.lyric);
        note->SetNoteNumber(69);
        note->SetConsonantAdvancement(spec.advancement);
        notes.push_back(std::move(note));
    }
    notes[0]->GetAttack()->SetType(1);
    notes[0]->GetAttack()->SetDuration(64.0f);
    notes[0]->GetRelease()->SetType(1);
    notes[0]->GetRelease()->SetDuration(64.0f);
    for (const auto& note : notes)
        ASSERT_EQ(model.AddNoteEvent(note.get()), 1);

    using T = singingtest::Templates;
    const std::vector<std::pair<int, int>> expected = {
        {T::kSil, T::kSil}, {T::kSil, T::kM}, {T::kM, T::kM}, {T::kM, T::kA},  {T::kA, T::kA},
        {T::kA, T::kM},     {T::kM, T::kA},   {T::kA, T::kA}, {T::kA, T::kE},  {T::kE, T::kE},
        {T::kSil, T::kSil}, {T::kSil, T::kA}, {T::kA, T::kA}, {T::kA, T::kSil}};
    std::vector<std::pair<int, int>> units;
    for (const Item& item : Items(model.GetPhonemeUnitTrack()))
        units.emplace_back(item.from, item.to);
    EXPECT_EQ(units, expected);
    ExpectTiles(model.GetPhonemeUnitTrack(), "units");
    // The consonant stationary: (100 - 64) x 10 / 63 times the consonant sides of S->m and m->a.
    EXPECT_NEAR(model.GetPhonemeUnitTrack().GetEventAt(2)->GetDuration(), 5.7142857 * (6 * h + 6 * h), 1e-6);
    // The last note's vowel-to-silence junction comes at its end.
    const CTimedEvent* release = model.GetPhonemeUnitTrack().GetTail();
    EXPECT_NEAR(release->GetBegin() + 10 * h, 4.5, 1e-9);

    // The first note: lead-in, attack, sustain and release, ending at its end.
    const std::vector<Item> items = Items(model.GetNoteTrack());
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].kind, CPerformanceModel::eNoteNone);
    EXPECT_NEAR(items[0].duration, 2.0, 1e-9);
    EXPECT_EQ(items[1].kind, CPerformanceModel::eNoteAttack);
    EXPECT_EQ(items[1].variant, 1);
    EXPECT_NEAR(items[1].duration, 10 * h, 1e-9);
    ExpectTiles(model.GetNoteTrack(), "notes");
    EXPECT_NEAR(model.GetNoteTrack().GetEndTime(), 4.5, 1e-9);

    // The second note, legato with a consonant.
    ASSERT_EQ(model.GetPerformedNoteCount(), 4);
    const CPerformedNote& second = *model.GetPerformedNotes()[1];
    EXPECT_NEAR(second.GetBegin(), 2.5, 1e-12);
    EXPECT_NEAR(second.GetEnd(), 3.0, 1e-12);
    EXPECT_NEAR(second.GetVowelPart(), 0.5 - 10 * h, 1e-9);
    EXPECT_NEAR(second.GetVowelStationary(), 0.5 - 10 * h - 10 * h, 1e-9);
    EXPECT_NEAR(second.GetReleasePosition(), 4 * h, 1e-9);
    EXPECT_NEAR(second.GetSustain(), 0.5, 1e-9);
    EXPECT_NEAR(second.GetTransitionDuration(), 0.5, 1e-9);
    EXPECT_EQ(second.GetIndex(), T::kA);
    EXPECT_STREQ(second.GetName(), "a");
    EXPECT_FALSE(second.HasVibrato());
    EXPECT_FLOAT_EQ(second.GetPitch(), 0.0f);
}
