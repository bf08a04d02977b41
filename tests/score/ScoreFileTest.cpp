/*
 * Checks how CScoreFile turns text scores and MIDI files into a CScore and writes them out again.
 * A test either puts a small file in a TempDir, loads it and inspects the events through NoteAt,
 * or builds a score of its own notes, saves it and compares the copy read back. Notes read from a
 * file stay tied to the CScoreFile that read them, so that object has to outlive the last use of
 * the score. The message sink that takes the error boxes is shared between tests and is cleared
 * before its entries are counted, while logged text is caught by a local scorelog::Capture. The
 * random scores come from generators with fixed seeds, so a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MidiPeers.h"
#include "SmfBytes.h"
#include "TwoNotes.h"
#include "core/StringFormat.h"
#include "platform/MessageSink.h"
#include "score/NoteRecordNames.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "score/TactusReader.h"
#include "support/MidiFiles.h"
#include "support/ScoreNotes.h"
#include "support/TempDir.h"

namespace {

using scoretest::TwoNotes;
using smfbytes::Bytes;
using testsupport::TempDir;

// The shortest header these texts use in front of their events. It names the one instrument the
// event lines may use, which is why an event for Cello is refused. It holds no tempo, so with it
// alone t0.5 is read as half a second; a test that needs a tempo or a meter puts a Score_Info
// block in front.
const std::string kHeader = "Instrument_Info { CorvinVoice }\nbegin\n";

// The index counts events of both kinds, so a control event shifts the notes behind it: in
// TranspositionAndControlItems the second note is event 2. ElementAt gives a pointer to the slot,
// which is tested before it is dereferenced. Callers use the result without a null test, so they
// assert the event count first.
CScoreNote* NoteAt(const CScore& score, int i)
{
    return CScoreNote::FromEvent(score.GetEventArray().ElementAt(i) ? *score.GetEventArray().ElementAt(i) : nullptr);
}

// Reads a text score given as text.
int ReadText(CScoreFile& file, CScore& score, const std::string& text, const TempDir& dir)
{
    // The name is the same for each call, so a new text replaces the one before it. A test with
    // several texts can therefore share one folder, as the loop over the error cases does.
    const std::string path = dir.file("score.sco");
    testsupport::writeFileBytes(path, text);
    // Catches the log of this one read. The error boxes take another way, through the default
    // message sink, so the tests can still look at them after this object is gone.
    scorelog::Capture log;
    return file.ReadTactusScore(score, path.c_str());
}

// ---- Text scores -----------------------------------------------------------------------------------

TEST(ScoreFileText, ErrorBoxesNameKindAndEvent)
{
    // One faulty text and the exact box it must raise. The name serves the trace, so that a
    // failure tells which text was read.
    struct Case {
        const char* name;
        std::string text;
        const char* box;
    };
    // The event number in a box counts from 1 and names the event where reading stopped. In "time"
    // the first event is good and the second has the bad time, so the box says event 2. In "no end
    // line" the reader looks for a second event after the first, finds neither a time nor the end
    // line, and also reports event 2. The value fails because la stands without quotes, and the
    // envelope because three numbers do not make whole pairs of x and y.
    const std::vector<Case> cases = {
        {"header", "begin\nend\n", "Error:: HEADER ERROR in event 1, when reading from Tactus File!"},
        {"time", kHeader + "t0 CorvinVoice Loudness: 1\n#x CorvinVoice Loudness: 1\nend\n",
         "Error:: INVALID TIME in event 2, when reading from Tactus File!"},
        {"parameter", kHeader + "t0 CorvinVoice Loud: 1\nend\n",
         "Error:: INVALID PARAMETER in event 1, when reading from Tactus File!"},
        {"value", kHeader + "t0 CorvinVoice Lyrics: la\nend\n",
         "Error:: INVALID VALUE in event 1, when reading from Tactus File!"},
        {"instrument", kHeader + "t0 Cello Loudness: 1\nend\n",
         "Error:: INVALID INSTRUMENT in event 1, when reading from Tactus File!"},
        {"envelope", kHeader + "t0 CorvinVoice Whisper: [1 2 3]\nend\n",
         "Error:: INVALID ENVELOPE in event 1, when reading from Tactus File!"},
        {"no items", kHeader + "end\n", "Error:: ERROR IN ERROR DETECTION in event 1, when reading from Tactus File!"},
        {"no end line", kHeader + "t0 CorvinVoice Loudness: 1\n",
         "Error:: INVALID TIME in event 2, when reading from Tactus File!"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink keeps its entries from one read to the next. Without this the second case would
        // find two boxes and the count of one below would fail.
        platform::defaultMessageSink().clear();
        CScoreFile file;
        CScore score;
        EXPECT_EQ(ReadText(file, score, c.text, dir), 0);
        EXPECT_EQ(score.GetEventCount(), 0);
        // Stops the test here when the count is wrong, since the next two lines read entry 0.
        ASSERT_EQ(platform::defaultMessageSink().entries().size(), 1u);
        EXPECT_EQ(platform::defaultMessageSink().entries()[0].text, c.box);
        EXPECT_EQ(platform::defaultMessageSink().entries()[0].icon, platform::Icon::Warning);
    }
}

// Lines with the same time form one group and so one note: the first note takes its key and
// duration from one t1.0 line and its lyric from the other. A note is then cut where the next
// group begins, even if that group is a rest.
TEST(ScoreFileText, TimeGroupsMakeNotesAndOverlapsAreShortened)
{
    TempDir dir;
    CScoreFile file;
    CScore score;
    // With tempo 2 each written time doubles. The first note begins at 2.0 with a length of 1.0,
    // and the group at t1.2 begins at 2.4, so 0.4 is left. The second lasts from 2.4 to 4.4, which
    // is before the rest at 6.0, so it keeps its 2.0. The last line becomes begin 14.0 and
    // duration 6.0.
    ASSERT_EQ(ReadText(file, score,
                       "Score_Info{ Tempo: 2 Meter: 3/8 }\n" + kHeader +
                           "t1.0 CorvinVoice NoteNumber: 60 Duration: t0.5\n"
                           "t1.0 CorvinVoice Lyrics: \"la\"\n"
                           "t1.2 CorvinVoice NoteNumber: 62 Duration: t1.0 Lyrics: \"le\"\n"
                           "t3 CorvinVoice Duration: t1 Lyrics: \"rest\"\n" // no note number: a rest
                           "t5 CorvinVoice NoteNumber: 64 Duration: t1\n"
                           "t7 CorvinVoice NoteNumber: 65 Duration: t3 Lyrics: \"lo\"\n"
                           "end\n",
                       dir),
              1);
    EXPECT_EQ(score.GetTempo(), 2.0); // the header tempo scales every time
    EXPECT_EQ(score.GetMeterNumerator(), 3);
    // The code is the power of two of the denominator: 3 stands for 8, as 2 stands for 4.
    EXPECT_EQ(score.GetMeterDenominatorCode(), 3);
    ASSERT_EQ(score.GetEventCount(), 3); // the rest and the note without lyric are not kept
    EXPECT_DOUBLE_EQ(NoteAt(score, 0)->GetBeginTime(), 2.0);
    EXPECT_NEAR(NoteAt(score, 0)->GetDuration(), 0.4, 1e-6); // shortened to the next event
    EXPECT_STREQ(NoteAt(score, 0)->GetLyrics(), "la");
    EXPECT_EQ(NoteAt(score, 1)->GetNoteNumber(), 62);
    EXPECT_DOUBLE_EQ(NoteAt(score, 1)->GetDuration(), 2.0);
    EXPECT_DOUBLE_EQ(NoteAt(score, 2)->GetBeginTime(), 14.0);
    EXPECT_DOUBLE_EQ(NoteAt(score, 2)->GetDuration(), 6.0); // the last note keeps its duration
    EXPECT_EQ(NoteAt(score, 0)->GetNextNote(), NoteAt(score, 1));
}

// A leading underscore makes a value hold for the later notes that have none of their own. A
// note's own value counts for that note alone and does not replace the sticky one.
TEST(ScoreFileText, StickyKeysPropagateAndNoteNumbersNeverDo)
{
    TempDir dir;
    CScoreFile file;
    CScore score;
    // The first line sets the sticky values, the second note takes them over, the third overrides
    // two of them and the fourth goes back to them. The fourth line has a tab between the
    // instrument and its key, so a tab must separate words as a blank does.
    ASSERT_EQ(ReadText(file, score,
                       kHeader + "t0 CorvinVoice NoteNumber: 60 _Loudness: 0.9 _Lyrics: \"la\" _AttackType: \"sad\" "
                                 "_VibratoDelay: 0.25 Location: 3 _NoteNumber: 61\n"
                                 "t1 CorvinVoice NoteNumber: 62\n"
                                 "t2 CorvinVoice NoteNumber: 64 Loudness: 0.2 Lyrics: \"mi\"\n"
                                 "t3 CorvinVoice\tNoteNumber: 65\n"
                                 "end\n",
                       dir),
              1);
    ASSERT_EQ(score.GetEventCount(), 4);
    const CScoreNote* second = NoteAt(score, 1);
    EXPECT_EQ(second->GetNoteNumber(), 62);
    EXPECT_DOUBLE_EQ(second->GetLoudness(), 0.9);
    EXPECT_STREQ(second->GetLyrics(), "la");
    EXPECT_STREQ(second->GetAttack()->GetName(), "sad");
    // Compares the addresses, not the contents. If both notes shared one attack record, a change
    // to the first note would also change the second.
    EXPECT_NE(second->GetAttack(), NoteAt(score, 0)->GetAttack()); // records are copies
    EXPECT_FLOAT_EQ(second->GetVibrato()->GetDelay(), 0.25f);
    // The first note has Location 3, but its key has no underscore, so the second note is back at
    // the default of 0.
    EXPECT_EQ(second->GetLocation(), 0); // not sticky
    const CScoreNote* third = NoteAt(score, 2);
    EXPECT_DOUBLE_EQ(third->GetLoudness(), 0.2); // its own value
    EXPECT_STREQ(third->GetLyrics(), "mi");
    EXPECT_EQ(NoteAt(score, 3)->GetNoteNumber(), 65);
    // Loudness 0.2 on the third note has not displaced the sticky 0.9.
    EXPECT_DOUBLE_EQ(NoteAt(score, 3)->GetLoudness(), 0.9);
}

// A transposition needs no underscore to stay in force: 60 becomes 72 on its own line and 61
// becomes 73 on the next. The items between the notes show which keys turn into control events and
// how these are ordered among the notes.
TEST(ScoreFileText, TranspositionAndControlItems)
{
    TempDir dir;
    CScoreFile file;
    CScore score;
    // The four events are the note at t0, the singer item, the note at t1 and the tempo item.
    // Language leaves no event in the score. The duration at t3 is not scaled by the Tempo 3 that
    // follows it on the same line, so it stays 0.5.
    ASSERT_EQ(ReadText(file, score,
                       kHeader + "t0 CorvinVoice Transposition: 12 NoteNumber: 60 Lyrics: \"a\"\n"
                                 "t1 CorvinVoice NoteNumber: 61 Lyrics: \"b\" Singer: 2\n"
                                 "t2 CorvinVoice Language: 1\n"
                                 "t3 CorvinVoice Duration: t0.5 Tempo: 3\n"
                                 "end\n",
                       dir),
              1);
    // The Singer item closes no time group, so the keys at t3 still go to the note begun at t1.
    ASSERT_EQ(score.GetEventCount(), 4);
    EXPECT_EQ(NoteAt(score, 0)->GetNoteNumber(), 72);
    // The singer event stands before the note although both come from the same line, so the second
    // note is event 2 and not event 1.
    const CScoreControlEvent* singer = CScoreControlEvent::FromEvent(score.GetEvent(1));
    ASSERT_NE(singer, nullptr);
    EXPECT_EQ(singer->GetCategory(), 3);
    EXPECT_EQ(singer->GetParameter(), 2);
    const CScoreNote* second = NoteAt(score, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetNoteNumber(), 73);
    EXPECT_DOUBLE_EQ(second->GetDuration(), 0.5);
    EXPECT_EQ(CScoreControlEvent::FromEvent(score.GetEvent(3))->GetCategory(), 1);
}

// Shows what a record looks like when a text sets just some of its fields. Keys for the same
// record add up: AttackDepth and AttackType end in one attack with depth 2 and the name blue, and
// its duration stays 0.
TEST(ScoreFileText, RecordKeysBuildNewRecords)
{
    TempDir dir;
    CScoreFile file;
    CScore score;
    ASSERT_EQ(ReadText(file, score,
                       kHeader + "t0 CorvinVoice NoteNumber: 60 Lyrics: \"a\" AttackDepth: 2 AttackType: \"blue\" "
                                 "mReleaseType: \"hoarse\" TransitionDuration: 0.3 VibratoType: \"enka\" "
                                 "VibratoRate: [0 5 1 6] DynamicEnvelope: 0.5 OpeningOfVowels: 0.25\n"
                                 "end\n",
                       dir),
              1);
    const CScoreNote* note = NoteAt(score, 0);
    EXPECT_FLOAT_EQ(note->GetAttack()->GetDepth(), 2.0f);
    EXPECT_FLOAT_EQ(note->GetAttack()->GetDuration(), 0.0f);
    EXPECT_STREQ(note->GetAttack()->GetName(), "blue");
    EXPECT_STREQ(note->GetRelease()->GetName(), "hoarse");
    // The m in front of ReleaseType sets this flag. The release has no depth key in the text, so
    // its depth is the 1.0 checked next.
    EXPECT_EQ(note->GetRelease()->GetModelFlag(), 1);
    EXPECT_FLOAT_EQ(note->GetRelease()->GetDepth(), 1.0f);
    EXPECT_FLOAT_EQ(note->GetTransition()->GetDuration(), 0.3f);
    // The transition flag is 1 without an m in front: giving a transition duration is enough to
    // set it.
    EXPECT_EQ(note->GetTransition()->GetModelFlag(), 1);
    EXPECT_STREQ(note->GetVibrato()->GetName(), "enka");
    EXPECT_EQ(note->GetVibrato()->GetType(), 5);
    // The list is read as the points (0, 5) and (1, 6) with straight lines between them, so the
    // middle gives 5.5.
    EXPECT_FLOAT_EQ(note->GetVibrato()->GetRateEnvelope()->GetValue(0.5), 5.5f);
    // A single number in place of a list makes a constant envelope, so 0.5 is expected at a place
    // the text does not mention. The opening of vowels below is tested the same way at 0.9.
    EXPECT_FLOAT_EQ(note->GetAmplitudeShapingEnvelope()->GetEnvelope()->GetValue(0.3), 0.5f);
    EXPECT_FLOAT_EQ(const_cast<CScoreNote*>(note)->GetOpeningOfVowelsEnvelope()->GetValue(0.9), 0.25f);
}

// Pins the written text byte for byte and then reads it back. A change of the layout, even of a
// tab, must be made in the expected text too.
TEST(ScoreFileText, WrittenScoreReadsBack)
{
    TempDir dir;
    CScore score;
    score.SetMeterNumerator(3);
    CScoreNote note(1.25, nullptr);
    note.SetNoteNumber(67);
    note.SetDuration(0.75);
    note.SetLyrics("sol fa");
    note.SetLocation(2);
    score.InsertNote(&note);
    CScoreFile file;
    const std::string path = dir.file("out.sco");
    ASSERT_EQ(file.WriteTactusScore(score, path.c_str()), 1);
    // Times are written with three decimals after the t, and the tempo is 1, so they are plain
    // seconds. The lyric has a blank inside and needs its quotes to come back as one value. The
    // loudness was not set, so no line mentions it. The text stops right after end, without a line
    // break.
    EXPECT_EQ(testsupport::readFileBytes(path),
              "Score_Info{\n\tTempo: 1\n\tMeter: 3/4\n }\nInstrument_Info { CorvinVoice }\n\nbegin\n"
              "t1.250  \tCorvinVoice\tNoteNumber: 67\tDuration: t0.750 \n"
              "\t\t\t\tLyrics: \"sol fa\"\n\t\t\t\tLocation: 2\n\nend"); // the defaults are left out
    CScoreFile reader;
    CScore back;
    scorelog::Capture log;
    ASSERT_EQ(reader.LoadScore(back, path.c_str()), 1);
    ASSERT_EQ(back.GetEventCount(), 1);
    EXPECT_DOUBLE_EQ(NoteAt(back, 0)->GetBeginTime(), 1.25);
    EXPECT_EQ(NoteAt(back, 0)->GetNoteNumber(), 67);
    EXPECT_DOUBLE_EQ(NoteAt(back, 0)->GetDuration(), 0.75);
    EXPECT_STREQ(NoteAt(back, 0)->GetLyrics(), "sol fa");
    EXPECT_EQ(NoteAt(back, 0)->GetLocation(), 2);
    EXPECT_EQ(back.GetMeterNumerator(), 3);

    // A path that cannot be opened is reported through the return value. An envelope without
    // points, tested next, gives an empty text.
    EXPECT_EQ(file.WriteTactusScore(score, dir.file("no/such/folder/out.sco").c_str()), 0);
    EXPECT_EQ(CScoreFile::FormatEnvelopePoints(CEnvelope()), "");
}

// Attack and release hold both a type number and a name. The text must carry the name in quotes,
// even when a number has been set beside it as for this release.
TEST(ScoreFileText, WrittenAttackAndReleaseTypesReadBackAsNames)
{
    TempDir dir;
    TwoNotes notes;
    notes.second.GetAttack()->SetName("dsharp");
    notes.second.GetRelease()->SetType(7);
    notes.second.GetRelease()->SetName("hoarse");
    const std::string path = dir.file("typed.sco");
    CScoreFile file;
    ASSERT_EQ(file.WriteTactusScore(notes.score, path.c_str()), 1);
    const std::string text = testsupport::readFileBytes(path);
    EXPECT_NE(text.find("\t\t\t\tAttackType: \"dsharp\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\t\t\tReleaseType: \"hoarse\"\n"), std::string::npos) << text;
    CScoreFile reader;
    CScore back;
    scorelog::Capture log;
    ASSERT_EQ(reader.LoadScore(back, path.c_str()), 1); // a type number was refused as an invalid value
    ASSERT_EQ(back.GetEventCount(), 2);
    EXPECT_STREQ(NoteAt(back, 1)->GetAttack()->GetName(), "dsharp");
    // This test sets only the name of the attack, so the depth of 1.5 is the one TwoNotes gave it,
    // and it must survive the save together with the name.
    EXPECT_FLOAT_EQ(NoteAt(back, 1)->GetAttack()->GetDepth(), 1.5f);
    EXPECT_STREQ(NoteAt(back, 1)->GetRelease()->GetName(), "hoarse");
}

// ---- Text scores written and read back -----------------------------------------------------------

void ExpectSamePoints(const CEnvelope* a, const CEnvelope* b, const char* what)
{
    SCOPED_TRACE(what);
    // A missing envelope counts as one with no points, so a null on one side and an empty envelope
    // on the other pass as equal. The assertion below leaves just this helper, not the calling
    // test, and keeps the loop from asking b for a point it does not have.
    const int count = a ? a->GetPointCount() : 0;
    ASSERT_EQ(count, b ? b->GetPointCount() : 0);
    for (int i = 0; i < count; ++i) {
        double ax = 0.0, bx = 0.0;
        float ay = 0.0f, by = 0.0f;
        a->GetPoint(i, &ax, &ay);
        b->GetPoint(i, &bx, &by);
        // The values are compared without a tolerance, so a text has to carry enough digits to
        // give back the same double and the same float.
        EXPECT_EQ(ax, bx) << i;
        EXPECT_EQ(ay, by) << i;
    }
}

// Every field of two notes; begin and duration within the tolerance.
void ExpectSameNote(CScoreNote& a, CScoreNote& b, double timeTolerance)
{
    // Only the two times get a tolerance, because a text score holds them to the millisecond. The
    // other fields must come back exactly. Callers pass 0.0 when the note has already been through
    // one save, or when its times are whole milliseconds.
    EXPECT_NEAR(a.GetBeginTime(), b.GetBeginTime(), timeTolerance);
    EXPECT_NEAR(a.GetDuration(), b.GetDuration(), timeTolerance);
    EXPECT_EQ(a.GetNoteNumber(), b.GetNoteNumber());
    EXPECT_EQ(a.GetOnsetOffset(), b.GetOnsetOffset());
    EXPECT_EQ(a.GetLoudness(), b.GetLoudness());
    EXPECT_EQ(a.GetLocation(), b.GetLocation());
    EXPECT_STREQ(a.GetLyrics(), b.GetLyrics());
    EXPECT_EQ(a.GetCarryOver(), b.GetCarryOver());
    EXPECT_EQ(a.GetAttackOverhang(), b.GetAttackOverhang());
    EXPECT_EQ(a.GetConsonantLead(), b.GetConsonantLead());
    EXPECT_EQ(a.GetConsonantAdvancement(), b.GetConsonantAdvancement());
    ExpectSamePoints(a.GetPitchEnvelope(), b.GetPitchEnvelope(), "pitch");
    ExpectSamePoints(a.GetOpeningOfVowelsEnvelope(), b.GetOpeningOfVowelsEnvelope(), "opening of vowels");
    ExpectSamePoints(a.GetWhisperEnvelope(), b.GetWhisperEnvelope(), "whisper");
    ExpectSamePoints(a.GetHoarsenessEnvelope(), b.GetHoarsenessEnvelope(), "hoarseness");
    ExpectSamePoints(a.GetBreathinessEnvelope(), b.GetBreathinessEnvelope(), "breathiness");
    ExpectSamePoints(a.GetGenderChangeEnvelope(), b.GetGenderChangeEnvelope(), "gender change");
    ExpectSamePoints(a.GetNasalityEnvelope(), b.GetNasalityEnvelope(), "nasality");
    ExpectSamePoints(a.GetPostTimbreTranspositionEnvelope(), b.GetPostTimbreTranspositionEnvelope(), "post timbre");
    ExpectSamePoints(a.GetBreathiness2Envelope(), b.GetBreathiness2Envelope(), "breathiness 2");
    ExpectSamePoints(a.GetHoarseness2Envelope(), b.GetHoarseness2Envelope(), "hoarseness 2");
    ExpectSamePoints(a.GetGenderChange2Envelope(), b.GetGenderChange2Envelope(), "gender change 2");
    ExpectSamePoints(a.GetImpersonatorEnvelope(), b.GetImpersonatorEnvelope(), "impersonator");
    ExpectSamePoints(a.GetPhonationEnvelope(), b.GetPhonationEnvelope(), "phonation");
    ExpectSamePoints(a.GetAmplitudeShapingEnvelope()->GetEnvelope(), b.GetAmplitudeShapingEnvelope()->GetEnvelope(),
                     "dynamic");
    // Attack and release have the same fields, so one loop checks both through their common type
    // CNoteBoundaryRecord. The first pair spells out its type because a loop over a list in braces
    // takes its element type from there; the second pair then needs none.
    for (auto [x, y] : {std::pair<CNoteBoundaryRecord*, CNoteBoundaryRecord*>{a.GetAttack(), b.GetAttack()},
                        {a.GetRelease(), b.GetRelease()}}) {
        EXPECT_EQ(x->GetDepth(), y->GetDepth());
        EXPECT_EQ(x->GetDuration(), y->GetDuration());
        EXPECT_EQ(x->GetType(), y->GetType());
        EXPECT_STREQ(x->GetName(), y->GetName());
        EXPECT_EQ(x->GetModelFlag(), y->GetModelFlag());
    }
    EXPECT_EQ(a.GetTransition()->GetType(), b.GetTransition()->GetType());
    EXPECT_STREQ(a.GetTransition()->GetName(), b.GetTransition()->GetName());
    EXPECT_EQ(a.GetTransition()->GetDuration(), b.GetTransition()->GetDuration());
    EXPECT_EQ(a.GetTransition()->GetModelFlag(), b.GetTransition()->GetModelFlag());
    // The two envelopes of the vibrato belong to its record and are not among those compared
    // above, so they are checked here with its other fields.
    const CNoteVibrato& va = *a.GetVibrato();
    const CNoteVibrato& vb = *b.GetVibrato();
    EXPECT_EQ(va.GetType(), vb.GetType());
    EXPECT_STREQ(va.GetName(), vb.GetName());
    EXPECT_EQ(va.GetDelay(), vb.GetDelay());
    EXPECT_EQ(va.GetTremoloDepth(), vb.GetTremoloDepth());
    EXPECT_EQ(va.GetFirstParameter(), vb.GetFirstParameter());
    EXPECT_EQ(va.GetSecondParameter(), vb.GetSecondParameter());
    ExpectSamePoints(va.GetDepthEnvelope(), vb.GetDepthEnvelope(), "vibrato depth");
    ExpectSamePoints(va.GetRateEnvelope(), vb.GetRateEnvelope(), "vibrato rate");
    EXPECT_EQ(a.GetExtraValue()->GetValue(), b.GetExtraValue()->GetValue());
    EXPECT_EQ(a.GetExtraValue()->GetCode(), b.GetExtraValue()->GetCode());
}

// Writes the score and reads it back into back (owned by reader); the text written.
std::string SaveAndLoad(const CScore& score, CScoreFile& reader, CScore& back, const TempDir& dir, const char* name)
{
    // The file name is reused by callers in loops and then overwritten, so the returned text is
    // the only copy of an earlier save. The checks are EXPECT and not ASSERT because the function
    // returns a string, and an ASSERT may stand only in a function that returns nothing. A score
    // saved here must therefore be one the writer accepts in full.
    const std::string path = dir.file(name);
    CScoreFile writer;
    EXPECT_EQ(writer.WriteTactusScore(score, path.c_str()), CScoreFile::kWritten);
    scorelog::Capture log;
    EXPECT_EQ(reader.ReadTactusScore(back, path.c_str()), 1);
    return testsupport::readFileBytes(path);
}

// An envelope as the text reader builds one from points (x in 0 .. 1).
void ReaderEnvelope(CEnvelope* envelope, const std::vector<std::pair<double, float>>& points)
{
    // ExpectSamePoints compares points and not these settings. They matter for what the envelope
    // does between and with its points: the interpolation is linear, and the range from -20000 to
    // 20000 is the one RandomEnvelope draws its values from.
    envelope->Configure(CEnvelope::kStorageContiguousPoints, CEnvelope::kFloatValues, CEnvelope::kLinear, -20000.0f,
                        20000.0f, 0.0f, 1, /*uniformSpacing=*/0, /*floorGuard=*/0);
    for (auto [x, y] : points)
        envelope->AddPoint(x, y);
}

// Goes to the edges of what the text can carry: quotes inside quoted values, an envelope with as
// many points as fit, one point more than that, and no notes at all.
TEST(ScoreFileText, QuotesLongEnvelopesAndEmptyScoresReadBack)
{
    TempDir dir;
    CScore score;
    CScoreNote quoted(0.5, nullptr);
    quoted.SetNoteNumber(60);
    quoted.SetDuration(0.5);
    // Quotes stand at the start, doubled in the middle and at the end. If the writer put them in
    // unmarked, the first of them would already close the value.
    quoted.SetLyrics("\"say\" \"\"hi\"");
    quoted.SetAttack(std::make_unique<CNoteAttack>("my \"own\"", 0.25f, 1.5f, 1));
    CScoreNote dense(1.5, nullptr);
    dense.SetNoteNumber(62);
    dense.SetLyrics("la");
    std::vector<std::pair<double, float>> points;
    // A point takes two numbers, x and y, so half of kMaxEnvelopeNumbers is the largest count of
    // points. The division by the count minus one spreads x from exactly 0 to exactly 1, and 1.0
    // makes it a division of doubles. Steps of 0.1f give values that do not come back from a few
    // rounded digits.
    for (int i = 0; i < CTactusReader::kMaxEnvelopeNumbers / 2; ++i)
        points.push_back({i / (CTactusReader::kMaxEnvelopeNumbers / 2 - 1.0), 100.0f + 0.1f * i});
    // One note gets the first 64 points and the other gets them all, so a short and a full
    // envelope are written in one file. This needs the limit to be at least 64 points.
    ReaderEnvelope(quoted.GetPitchEnvelope(), std::vector(points.begin(), points.begin() + 64));
    ReaderEnvelope(dense.GetPitchEnvelope(), points);
    score.InsertNote(&quoted);
    score.InsertNote(&dense);
    CScoreFile reader;
    CScore back;
    SaveAndLoad(score, reader, back, dir, "quoted.sco");
    ASSERT_EQ(back.GetEventCount(), 2);
    // No tolerance is needed: 0.5 and 1.5 are whole milliseconds and also exact as doubles.
    ExpectSameNote(quoted, *NoteAt(back, 0), 0.0);
    ExpectSameNote(dense, *NoteAt(back, 1), 0.0);

    // One point more than an envelope list holds: refused before anything is written.
    points.push_back({0.5, 1.0f});
    dense.GetPitchEnvelope()->AddPoint(0.00001, 1.0f);
    // Makes sure that the extra point was really added. Had it been merged with a neighbour, the
    // envelope would still fit and the refusal tested next would have no cause.
    ASSERT_GT(dense.GetPitchEnvelope()->GetPointCount(), CTactusReader::kMaxEnvelopeNumbers / 2);
    scorelog::Capture log;
    CScoreFile writer;
    EXPECT_EQ(writer.WriteTactusScore(score, dir.file("too-long.sco").c_str()), CScoreFile::kNotWritten);
    EXPECT_EQ(log.Out(), "Error: the note at 1.5 has an envelope a text score cannot hold\n");
    // The writer has to examine the notes before it opens the file; otherwise an empty or half
    // written file would be left here.
    EXPECT_FALSE(std::filesystem::exists(dir.file("too-long.sco")));

    // An empty score reads back as an empty score, without an error box.
    platform::defaultMessageSink().clear();
    CScore empty;
    CScore emptyBack;
    SaveAndLoad(empty, reader, emptyBack, dir, "empty.sco");
    EXPECT_EQ(emptyBack.GetEventCount(), 0);
    EXPECT_TRUE(platform::defaultMessageSink().entries().empty());
}

TEST(ScoreFileText, ScoresATextScoreCannotHoldAreRefusedBeforeWriting)
{
    // Each case varies the second of two notes. The first is always an ordinary note at 1.0, so
    // the refusal has to come from a look at the whole score and not just at its first note.
    struct Case {
        const char* name;
        double secondBegin;
        double secondDuration;
        const char* lyric;
        const char* error;
    };
    // A line break in a lyric would start a new event line: "a\nt1 b" would put something like an
    // event at t1 into the file. The last case needs both notes: 1.0004 is written as t1.000, the
    // time of the first note, and the reader would take the two as one time group and so as one
    // note.
    const std::vector<Case> cases = {
        {"tab in the lyric", 2.0, 1.0, "a\tb", "Error: the note at 2 has a lyric with a tab or a line break\n"},
        {"line break in the lyric", 2.0, 1.0, "a\nt1 b",
         "Error: the note at 2 has a lyric with a tab or a line break\n"},
        {"begin past a clock time", 1e9, 1.0, "a",
         "Error: the note at 1e+09 lies outside the times a text score can hold\n"},
        {"negative duration", 2.0, -1.0, "a", "Error: the note at 2 has a duration a text score cannot hold\n"},
        {"same written time", 1.0004, 1.0, "a",
         "Error: the note at 1.0004 begins at the written time of the note before it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the test for a missing file cannot be misled by what
        // another case left behind.
        TempDir dir;
        CScore score;
        CScoreNote first(1.0, nullptr);
        first.SetNoteNumber(60);
        first.SetLyrics("la");
        CScoreNote second(c.secondBegin, nullptr);
        second.SetNoteNumber(62);
        second.SetDuration(c.secondDuration);
        second.SetLyrics(c.lyric);
        score.InsertNote(&first);
        score.InsertNote(&second);
        // The score itself takes all of these notes. The limits belong to the text format and are
        // applied by the writer.
        ASSERT_EQ(score.GetEventCount(), 2);
        scorelog::Capture log;
        CScoreFile file;
        EXPECT_EQ(file.WriteTactusScore(score, dir.file("x.sco").c_str()), CScoreFile::kNotWritten);
        EXPECT_EQ(log.Out(), c.error);
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.sco")));
    }
}

// Each block loads one small fixture from the source tree and, where the load succeeds, sends the
// result through a save and a second read. The blocks keep their own objects so that nothing
// carries over from one file to the next.
TEST(ScoreFileText, ReproducedScoresLoadOrFailCleanlyAndSaveWhatReadsBack)
{
    const auto fixtures = testsupport::sourceDir() / "tests/score/fixtures";
    TempDir dir;
    // A tempo of 88888888 takes the note at 15 s past what a clock time can hold: refused on reading.
    {
        platform::defaultMessageSink().clear();
        CScoreFile file;
        CScore score;
        EXPECT_EQ(file.LoadScore(score, (fixtures / "huge-tempo.sco").c_str()), 0);
        EXPECT_EQ(score.GetEventCount(), 0);
        ASSERT_EQ(platform::defaultMessageSink().entries().size(), 1u); // the error, not the tempo warning
        EXPECT_EQ(platform::defaultMessageSink().entries()[0].text,
                  "Error:: INVALID TIME in event 1, when reading from Tactus File!");
    }
    // A file of no notes is an empty score, saved as one.
    {
        CScoreFile file;
        CScore score;
        scorelog::Capture log;
        ASSERT_EQ(file.LoadScore(score, (fixtures / "no-notes.sco").c_str()), 1);
        EXPECT_EQ(score.GetEventCount(), 0);
        // A second CScoreFile reads the copy, so the notes of the original score stay with the
        // first one while both are compared.
        CScoreFile reader;
        CScore back;
        SaveAndLoad(score, reader, back, dir, "no-notes.sco");
        EXPECT_EQ(back.GetEventCount(), 0);
    }
    // A time that goes back does not shorten the note before it to a negative duration.
    {
        CScoreFile file;
        CScore score;
        scorelog::Capture log;
        ASSERT_EQ(file.LoadScore(score, (fixtures / "time-goes-back.sco").c_str()), 1);
        ASSERT_EQ(score.GetEventCount(), 1);
        EXPECT_EQ(NoteAt(score, 0)->GetBeginTime(), 5.0);
        // The expected length is 0 and not the 1 s that a written duration of 0 gives on reading.
        // The comparison after the save makes sure that it is still 0 then.
        EXPECT_EQ(NoteAt(score, 0)->GetDuration(), 0.0);
        CScoreFile reader;
        CScore back;
        SaveAndLoad(score, reader, back, dir, "time-goes-back.sco");
        ASSERT_EQ(back.GetEventCount(), 1);
        ExpectSameNote(*NoteAt(score, 0), *NoteAt(back, 0), 0.0);
    }
}

// Compares two sources of names, a text written by hand and a file of MIDI note records, after two
// saves as text each. The first save shows that the names are written; the second shows that what
// was read can be written again without loss.
TEST(ScoreFileText, StyleNamesAndModelFlagsSurviveSaves)
{
    TempDir dir;
    const std::string path = dir.file("names.sco");
    testsupport::writeFileBytes(path, kHeader + "t0 CorvinVoice NoteNumber: 60 Lyrics: \"a\" AttackType: \"sad\" "
                                                "mReleaseType: \"breathy\" TransitionType: \"glide\" "
                                                "VibratoType: \"my own\"\nend\n");
    CScoreFile file;
    CScore score;
    scorelog::Capture log;
    ASSERT_EQ(file.LoadScore(score, path.c_str()), 1);
    // The names of MIDI records come with type numbers; saved as text, they keep the names.
    const std::string midi = dir.file("records.mid");
    // The names expected for the second case are partly set by TwoNotes (dsharp, glissando and
    // wet) and partly here. The release gets a type number as well as a name, so that the text
    // writer has both to choose from.
    TwoNotes notes;
    notes.second.GetRelease()->SetType(6);
    notes.second.GetRelease()->SetName("breathy");
    ASSERT_EQ(file.WriteMidiRecordScore(notes.score, midi.c_str()), CScoreFile::kWritten);
    CScore fromMidi;
    ASSERT_EQ(file.LoadScore(fromMidi, midi.c_str()), 1);
    // The names under test are on the second note, which is why this case looks at note 1 and the
    // other at note 0.
    ASSERT_EQ(fromMidi.GetEventCount(), 2);
    struct Case {
        const char* name;
        CScore* score;
        int note;
        const char *attack, *release, *transition, *vibrato;
        // Tells the two releases named breathy apart: the one from the text had the m in front of
        // its key and has flag 1, while the one from the MIDI record has flag 0.
        int releaseFlag;
    };
    const std::vector<Case> cases = {
        {"written by hand", &score, 0, "sad", "breathy", "glide", "my own", 1},
        {"from MIDI records", &fromMidi, 1, "dsharp", "breathy", "glissando", "wet", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScoreFile reader;
        CScore once;
        CScore twice;
        SaveAndLoad(*c.score, reader, once, dir, "once.sco");
        SaveAndLoad(once, reader, twice, dir, "twice.sco");
        ASSERT_EQ(twice.GetEventCount(), c.score->GetEventCount());
        const CScoreNote& note = *NoteAt(twice, c.note);
        EXPECT_STREQ(note.GetAttack()->GetName(), c.attack);
        EXPECT_STREQ(note.GetRelease()->GetName(), c.release);
        EXPECT_EQ(note.GetRelease()->GetModelFlag(), c.releaseFlag);
        EXPECT_STREQ(note.GetTransition()->GetName(), c.transition);
        EXPECT_STREQ(note.GetVibrato()->GetName(), c.vibrato);
        // The text holds the name of the vibrato and the reader looks the type up from it. The
        // expected value uses the same lookup, which also covers "my own", a name made up for this
        // test.
        EXPECT_EQ(note.GetVibrato()->GetType(), noterecordnames::VibratoType(c.vibrato));
    }
}

// A default that the writer leaves out must come back as the same default, and a value that merely
// looks like a default must be written. One note has as little set as possible; the other has a
// loudness of 0 and a very short length.
TEST(ScoreFileText, DefaultFieldsSurviveSaves)
{
    TempDir dir;
    CScore score;
    CScoreNote plain(0.5, nullptr); // duration 0: never set
    plain.SetNoteNumber(60);
    plain.SetLyrics("a");
    CScoreNote quiet(1.0, nullptr);
    quiet.SetNoteNumber(61);
    quiet.SetLyrics("b");
    quiet.SetLoudness(0.0);
    // Rounded to three decimals this would become 0.000, and a written duration of 0 is read as 1
    // s. The shortest length written is therefore one millisecond, as the last check shows.
    quiet.SetDuration(0.0001); // shorter than a written millisecond
    score.InsertNote(&plain);
    score.InsertNote(&quiet);
    CScoreFile reader;
    CScore once;
    CScore twice;
    SaveAndLoad(score, reader, once, dir, "once.sco");
    SaveAndLoad(once, reader, twice, dir, "twice.sco");
    ASSERT_EQ(twice.GetEventCount(), 2);
    ExpectSameNote(plain, *NoteAt(twice, 0), 0.0);
    EXPECT_EQ(NoteAt(twice, 0)->GetRelease()->GetDepth(), 0.0f);
    // This note never had its opening of vowels set. The default envelope has three points and the
    // value 0.5 in the middle, and it must be there again after two reads.
    EXPECT_EQ(NoteAt(twice, 0)->GetOpeningOfVowelsEnvelope()->GetPointCount(), 3);
    EXPECT_FLOAT_EQ(NoteAt(twice, 0)->GetOpeningOfVowelsEnvelope()->GetValue(0.5), 0.5f);
    EXPECT_EQ(NoteAt(twice, 1)->GetLoudness(), 0.0);
    EXPECT_FLOAT_EQ(NoteAt(twice, 1)->GetDuration(), 0.001f); // not the 1 s a written 0 would give
}

// A random envelope as the reader builds one, or none.
void RandomEnvelope(std::mt19937& random, CEnvelope* envelope)
{
    // Leaves about two envelopes in three as they are, so that a score mixes notes with and
    // without them.
    if (random() % 3 != 0)
        return;
    std::uniform_real_distribution<double> x(0.0, 1.0);
    std::uniform_real_distribution<float> y(-20000.0f, 20000.0f);
    std::vector<std::pair<double, float>> points;
    // The count is drawn once, and the loop runs down to and including 0, so an envelope gets 1 to
    // 40 points. The x values are drawn in no order, so AddPoint also meets points that lie before
    // earlier ones.
    for (int i = static_cast<int>(random() % 40); i >= 0; --i)
        points.push_back({x(random), y(random)});
    ReaderEnvelope(envelope, points);
}

// Notes with every field the text format carries, at random: keys up to 255, lyrics and names with
// quotes and spaces, records of every kind, envelopes, numbers that need all their digits.
void RandomTextScore(std::mt19937& random, CScore& score, std::vector<std::unique_ptr<CScoreNote>>& notes)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<float> small(-4.0f, 4.0f);
    const char* const names[] = {"sad", "my \"own\"", "blue", "  spaced  ", "\""};
    auto name = [&] { return names[random() % 5]; };
    // One to eight characters out of eight, among them a blank and both kinds of quotes, which may
    // also stand at the ends. Tabs and line breaks are left out because the writer refuses a lyric
    // with them.
    auto text = [&] {
        std::string out;
        for (int i = 1 + static_cast<int>(random() % 8); i > 0; --i)
            out.push_back("ab \"'xyz"[random() % 8]);
        return out;
    };
    score.SetMeterNumerator(1 + static_cast<int>(random() % 12));
    score.SetMeterDenominatorCode(static_cast<int>(random() % 6));
    double begin = unit(random);
    for (int n = 1 + static_cast<int>(random() % 12); n > 0; --n) {
        auto note = std::make_unique<CScoreNote>(begin, nullptr);
        // At least 2 ms lie between two begins, so two notes cannot round to the same written
        // millisecond, which the writer would refuse.
        const double gap = 0.002 + 2.0 * unit(random);
        // From 1 to 255. Key 0 is left out because a note without a key is dropped on reading, and
        // the event counts would then differ.
        note->SetNoteNumber(static_cast<unsigned char>(1 + random() % 255));
        // A quarter of the notes keep the unset duration of 0. Of the others one in five is
        // shorter than a written millisecond, and the rest lie between 1 ms and the gap, so that
        // they end before the next note and are not cut on reading.
        if (random() % 4 != 0)
            note->SetDuration(random() % 5 == 0 ? 0.0001 : 0.001 + (gap - 0.001) * unit(random));
        note->SetLyrics(text().c_str());
        if (random() % 2)
            note->SetLoudness(unit(random));
        if (random() % 2)
            note->SetLocation(static_cast<int>(random() % 20) - 5);
        if (random() % 2)
            note->SetConsonantAdvancement(unit(random) - 0.5);
        if (random() % 2)
            note->SetAttack(
                std::make_unique<CNoteAttack>(name(), small(random), small(random), static_cast<int>(random() % 2)));
        if (random() % 2)
            note->SetRelease(
                std::make_unique<CNoteRelease>(name(), small(random), small(random), static_cast<int>(random() % 2)));
        // The flag is fixed at 1, because the reader gives a transition this flag without being
        // told. Attack and release can have either value, since the text marks theirs with the m
        // in front of the key.
        if (random() % 2)
            note->SetTransition(std::make_unique<CNoteTransition>(name(), small(random), 1));
        if (random() % 2) {
            // Half the names are free ones and half come from the table of vibrato names, without
            // its entry 0. The type must be set to match the name, because the reader derives it
            // from the name and a different number would not come back.
            const char* vibratoName = random() % 2 ? name() : noterecordnames::kVibrato[1 + random() % 6];
            auto vibrato = std::make_unique<CNoteVibrato>(vibratoName, random() % 2 ? small(random) : 0.0f,
                                                          random() % 2 ? small(random) : 0.0f);
            vibrato->SetType(noterecordnames::VibratoType(vibratoName));
            RandomEnvelope(random, vibrato->GetDepthEnvelope());
            RandomEnvelope(random, vibrato->GetRateEnvelope());
            note->SetVibrato(std::move(vibrato));
        }
        for (CEnvelope* envelope :
             {note->GetPitchEnvelope(), note->GetAmplitudeShapingEnvelope()->GetEnvelope(),
              note->GetOpeningOfVowelsEnvelope(), note->GetWhisperEnvelope(), note->GetHoarsenessEnvelope(),
              note->GetBreathinessEnvelope(), note->GetGenderChangeEnvelope(), note->GetNasalityEnvelope(),
              note->GetPostTimbreTranspositionEnvelope(), note->GetBreathiness2Envelope(),
              note->GetHoarseness2Envelope(), note->GetGenderChange2Envelope(), note->GetImpersonatorEnvelope(),
              note->GetPhonationEnvelope()})
            RandomEnvelope(random, envelope);
        // The score gets the bare pointer and the vector keeps the note alive. When the vector
        // grows it moves the owning pointers and not the notes, so the addresses in the score stay
        // good.
        score.InsertNote(note.get());
        notes.push_back(std::move(note));
        begin += gap;
    }
}

// The first save may round times, so its copy is compared with a tolerance. From then on nothing
// may change: the second copy must equal the first exactly, and the text of the third save must
// equal that of the second.
TEST(ScoreFileText, RandomisedRoundTripKeepsEveryField)
{
    // One generator serves all 40 rounds, so the notes of a round depend on the draws of the
    // rounds before it. To repeat a failing round, run the loop from the start.
    std::mt19937 random(9);
    TempDir dir;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        CScore score;
        std::vector<std::unique_ptr<CScoreNote>> notes;
        RandomTextScore(random, score, notes);
        CScoreFile reader;
        CScore once;
        CScore twice;
        CScore thrice;
        SaveAndLoad(score, reader, once, dir, "once.sco");
        // The text returned is the one written from once, and the next line compares it with the
        // one written from twice. The text of the first save is not compared, since the score it
        // came from still had times finer than a millisecond.
        const std::string written = SaveAndLoad(once, reader, twice, dir, "twice.sco");
        EXPECT_EQ(SaveAndLoad(twice, reader, thrice, dir, "thrice.sco"), written);
        ASSERT_EQ(once.GetEventCount(), score.GetEventCount());
        ASSERT_EQ(twice.GetEventCount(), score.GetEventCount());
        EXPECT_EQ(once.GetMeterNumerator(), score.GetMeterNumerator());
        EXPECT_EQ(once.GetMeterDenominatorCode(), score.GetMeterDenominatorCode());
        for (int i = 0; i < score.GetEventCount(); ++i) {
            SCOPED_TRACE(i);
            CScoreNote& original = *NoteAt(score, i);
            // Times are written to the millisecond (a duration below it as one millisecond).
            ExpectSameNote(original, *NoteAt(once, i), 0.001);
            ExpectSameNote(*NoteAt(once, i), *NoteAt(twice, i), 0.0);
        }
    }
}

// ---- MIDI scores -----------------------------------------------------------------------------------

// A note record with bytes 6 .. 25 and a lyric, after a delta time.
std::string NoteRecord(int delta, const std::vector<int>& bytes6to25, const std::string& lyric)
{
    std::string record;
    CMidiFile::AppendVlv(static_cast<uint32_t>(delta), &record);
    // The length byte counts what follows it: four bytes of identification, the twenty bytes 6 to
    // 25, the lyric length, the lyric and the closing F7, which makes 26 plus the lyric. It is a
    // single byte of seven bits, so a lyric may have at most 101 characters here. Counted from F0
    // as byte 0, the first byte of the list is byte 6.
    record += Bytes({0xF0, static_cast<int>(lyric.size()) + 26, 0x43, 0x50, 0x7F, 0x10});
    for (int byte : bytes6to25)
        record.push_back(static_cast<char>(byte));
    record.push_back(static_cast<char>(lyric.size()));
    return record + lyric + Bytes({0xF7});
}

//                        6  7  8   9    10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25
const std::vector<int> kPlain = {0, 0, 60, 100, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The file has 96 ticks per quarter note, so at 500000 us per quarter a second is 192 ticks.
// Format 0 suits a single track; tests with a second track pass 1.
std::string WriteMidi(const TempDir& dir, const std::string& name, const std::vector<std::string>& tracks,
                      int format = 0)
{
    const std::string path = dir.file(name);
    testsupport::writeFileBytes(path, smfbytes::File(format, 96, tracks));
    return path;
}

// A model that notes the control events it is handed, in the order they come. It keeps pointers
// and not copies, so the events must still exist when a test looks at the list. Notes that reach
// it leave no entry.
struct ControlRecorder : CPerformanceModelBase {
    std::vector<const CScoreControlEvent*> controls;
    int BuildNote(CScoreNote*, int) override { return 1; }
    int ProcessEvent(CScoreEvent* event) override
    {
        if (const CScoreControlEvent* control = CScoreControlEvent::FromEvent(event))
            controls.push_back(control);
        return 1;
    }
};

TEST(ScoreFileMidi, NoteRecordBytes)
{
    // Sets the bytes to different values, so that a mix-up of two of them shows. A number of two
    // bytes has its low seven bits first: bytes 6 and 7 give 10 + 1 x 128 = 138 ticks of start
    // offset, and bytes 10 and 11 give 0 + 1 x 128 = 128 ticks of length.
    std::vector<int> shaped = {10, 1, 62, 120, 0, 1, 4, 3, 96, 32, 2, 0, 127, 5, 30, 40, 2, 7, 9, 11};
    std::vector<int> typeNine = kPlain;
    // The index is the byte number minus 6, because the list begins at byte 6. Byte 22 is the type
    // of the transition and byte 13 that of the attack.
    typeNine[22 - 6] = 9;
    typeNine[13 - 6] = 12;
    TempDir dir;
    const std::string path =
        WriteMidi(dir, "records.mid",
                  {smfbytes::Meta(0, 0x51, Bytes({0x07, 0xA1, 0x20})) + NoteRecord(0, kPlain, "la") +
                   NoteRecord(96, shaped, "song") + NoteRecord(480, typeNine, "x") + smfbytes::EndOfTrack()});
    CScoreFile file;
    CScore score;
    scorelog::Capture log;
    ASSERT_EQ(file.LoadScore(score, path.c_str()), 1);
    EXPECT_EQ(score.GetTempo(), 1.0);
    ASSERT_EQ(score.GetEventCount(), 3);

    const CScoreNote* plain = NoteAt(score, 0);
    EXPECT_DOUBLE_EQ(plain->GetBeginTime(), 0.0);
    EXPECT_EQ(plain->GetNoteNumber(), 60);
    // For byte 100 this is about 0.84. Byte 120 of the next record would give about 1.008 by the
    // same formula, so its loudness is held at exactly 1.0.
    EXPECT_NEAR(plain->GetLoudness(), 100 * 0.004724409448818898 / 0.5625, 1e-12);
    EXPECT_DOUBLE_EQ(plain->GetDuration(), 0.5); // 96 ticks at 96 per quarter and 500000 us
    EXPECT_EQ(plain->GetLocation(), 1);
    EXPECT_STREQ(plain->GetAttack()->GetName(), "normal");
    EXPECT_FLOAT_EQ(plain->GetAttack()->GetDepth(), 1.0f); // type 0: the bytes count as 64
    EXPECT_FLOAT_EQ(plain->GetAttack()->GetDuration(), 0.0f);
    EXPECT_STREQ(plain->GetLyrics(), "la");

    const CScoreNote* shapedNote = NoteAt(score, 1);
    EXPECT_DOUBLE_EQ(shapedNote->GetBeginTime(), 0.5 + 138 / 96.0 * 0.5); // 138 ticks after its message
    EXPECT_EQ(shapedNote->GetLoudness(), 1.0);
    EXPECT_DOUBLE_EQ(shapedNote->GetDuration(), 128 / 96.0 * 0.5);
    EXPECT_STREQ(shapedNote->GetAttack()->GetName(), "dsharp");
    EXPECT_EQ(shapedNote->GetAttack()->GetType(), 3);
    // The depth byte counts from 64 as 1.0, with 32 steps to a unit: 96 gives 2.0 here, and 0
    // gives the -1.0 of the release. The duration byte counts from 64 as 0, with 64 steps to a
    // unit: 32 gives -0.5, and 127 gives 63 / 64 = 0.984375.
    EXPECT_FLOAT_EQ(shapedNote->GetAttack()->GetDepth(), 2.0f);
    EXPECT_FLOAT_EQ(shapedNote->GetAttack()->GetDuration(), -0.5f);
    EXPECT_STREQ(shapedNote->GetRelease()->GetName(), "dsharp");
    EXPECT_FLOAT_EQ(shapedNote->GetRelease()->GetDepth(), -1.0f);
    EXPECT_FLOAT_EQ(shapedNote->GetRelease()->GetDuration(), 0.984375f);
    EXPECT_STREQ(shapedNote->GetVibrato()->GetName(), "enka");
    EXPECT_EQ(shapedNote->GetVibrato()->GetFirstParameter(), 30);
    EXPECT_EQ(shapedNote->GetVibrato()->GetSecondParameter(), 40);
    EXPECT_STREQ(shapedNote->GetTransition()->GetName(), "marcato");
    EXPECT_EQ(shapedNote->GetTransition()->GetModelFlag(), 1);
    EXPECT_FLOAT_EQ(shapedNote->GetTransition()->GetDuration(), 7.0f);
    EXPECT_EQ(shapedNote->GetConsonantAdvancement(), 0.0);
    EXPECT_EQ(shapedNote->GetExtraValue()->GetCode(), 11);
    EXPECT_STREQ(shapedNote->GetLyrics(), "song");

    const CScoreNote* nine = NoteAt(score, 2);
    EXPECT_STREQ(nine->GetTransition()->GetName(), "legato_long");
    EXPECT_EQ(nine->GetTransition()->GetModelFlag(), 1);
    EXPECT_EQ(nine->GetTransition()->GetType(), 9);
    EXPECT_STREQ(nine->GetAttack()->GetName(), "sad");
}

// The score is bound to a recording model, which is handed the control events. The first track
// sends one message of each kind, and the list further down says what each becomes. The volume
// message in the second track must not appear, because this reader takes the first track alone.
TEST(ScoreFileMidi, ControlMessagesBecomeControlEvents)
{
    TempDir dir;
    const std::string path = WriteMidi(
        dir, "controls.mid",
        {Bytes({0x00, 0xB0, 1,    20,   0x00, 0xB0, 7,  90,  0x00, 0xB0, 0,  3, 0x00, 0xB0, 32, 4, 0x00, 0xC0, 9, //
                0x00, 0xE0, 0x10, 0x40, 0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}) +
             smfbytes::Meta(0, 0x01, "text") +
             Bytes({0x00, 0xF0, 0x07, 0x43, 0x10, 0x7F, 0x20, 1,  77, 0xF7, // parameter record A, address 1
                    0x00, 0xF0, 0x07, 0x43, 0x10, 0x7F, 0x30, 2,  5,  0xF7, // record B, address 2
                    0x00, 0xF0, 0x07, 0x43, 0x10, 0x7F, 0x31, 16, 6,  0xF7, // record B, address 16
                    0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7}) +                  // another maker's message
             smfbytes::EndOfTrack(),
         Bytes({0x00, 0xB0, 7, 1}) + smfbytes::EndOfTrack()},
        1);
    ControlRecorder model;
    CScore score(&model);
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.ReadMidiScore(score, path.c_str()), 1);
    struct Expected {
        int category, parameter, value, msb, lsb;
    };
    // Controllers 0 and 32 give no event each but one together, with 3 as high and 4 as low byte,
    // and it comes after the event of the program change. The pitch bend sends its low byte first,
    // so the bytes 0x10 0x40 end as high 0x40 and low 0x10. The message of the other maker is
    // passed over.
    const std::vector<Expected> expected = {{4, 0, 20, 0, 0}, {4, 2, 90, 0, 0},       {5, 9, 9, 0, 0},
                                            {4, 1, 0, 3, 4},  {6, 10, 0, 0x40, 0x10}, {7, 12, 77, 0, 0},
                                            {8, 0, 5, 0, 0},  {8, 17, 6, 0, 0}};
    // Stops before the loop if the counts differ, since the loop reads both lists by the same
    // index.
    ASSERT_EQ(model.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.controls[i]->GetCategory(), expected[i].category);
        EXPECT_EQ(model.controls[i]->GetParameter(), expected[i].parameter);
        EXPECT_EQ(model.controls[i]->GetValue(), expected[i].value);
        EXPECT_EQ(model.controls[i]->GetValueMsb(), expected[i].msb);
        EXPECT_EQ(model.controls[i]->GetValueLsb(), expected[i].lsb);
    }
    EXPECT_EQ(score.GetEventCount(), 0); // note-on and note-off messages leave no trace
}

// Nothing in this file yields a note, yet the load succeeds. The first track has an empty message,
// a record with key 0, one without a lyric and one that ends right after its key. The one complete
// record is in the second track, where note records are not looked for.
TEST(ScoreFileMidi, RecordsOutsideTrackZeroShortRecordsAndFilteredNotes)
{
    TempDir dir;
    std::vector<int> rest = kPlain;
    rest[8 - 6] = 0;
    const std::string path =
        WriteMidi(dir, "other.mid",
                  {Bytes({0x00, 0xF0, 0x01, 0xF7}) + NoteRecord(0, rest, "la") + NoteRecord(0, kPlain, "") +
                       Bytes({0x00, 0xF0, 0x08, 0x43, 0x50, 0x7F, 0x10, 0, 0, 60, 0xF7}) + smfbytes::EndOfTrack(),
                   NoteRecord(0, kPlain, "la") + smfbytes::EndOfTrack()},
                  1);
    CScoreFile file;
    CScore score;
    scorelog::Capture log;
    ASSERT_EQ(file.ReadMidiScore(score, path.c_str()), 1);
    EXPECT_EQ(score.GetEventCount(), 0);
    // The record that is too short is reported on the error output and does not make the read
    // fail.
    EXPECT_NE(log.Err().find("Error: accessing invalid array location"), std::string::npos);
}

// A record's start offset can place its note before the notes of earlier records: the score holds the
// notes in time order (none dropped, equal begins in file order), says so on the log, and a save of it
// reads back as the same notes in the same order.
TEST(ScoreFileMidi, RecordsOutOfTimeOrderLoadInTimeOrderAndReadBackAsLoaded)
{
    // The delta moves the message itself and the offset places the note after that message. The
    // tick of a note is the sum of the deltas so far plus its own offset.
    struct Record {
        int delta, offset, key;
        const char* lyric;
    };
    struct Case {
        const char* name;
        std::vector<Record> records;
        std::vector<int> keys; // in the order the score holds them
        bool reported;
    };
    // In the second case the notes fall on ticks 200, 300 and 100, so the third record goes to the
    // front. In the last case the first note has offset 96 and the others come in messages at tick
    // 96, so all four begin together. That is not out of order and must not be reported.
    const std::vector<Case> cases = {
        {"a later note first", {{0, 500, 60, "ka"}, {0, 0, 64, "ze"}}, {64, 60}, true},
        {"an earlier note after two", {{0, 200, 60, "a"}, {0, 300, 62, "b"}, {0, 100, 64, "c"}}, {64, 60, 62}, true},
        {"equal begins keep file order",
         {{0, 96, 60, "a"}, {96, 0, 62, "b"}, {0, 0, 64, "c"}, {0, 0, 65, "d"}},
         {60, 62, 64, 65},
         false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string track;
        for (const Record& r : c.records) {
            std::vector<int> bytes = kPlain;
            // The offset is split into two bytes of seven bits, low part first: 500 becomes 116
            // and 3, since 3 x 128 + 116 = 500.
            bytes[0] = r.offset & 0x7F;
            bytes[1] = r.offset >> 7;
            bytes[8 - 6] = r.key;
            track += NoteRecord(r.delta, bytes, r.lyric);
        }
        const std::string path = WriteMidi(dir, "unordered.mid", {track + smfbytes::EndOfTrack()});
        CScoreFile file;
        CScore score;
        scorelog::Capture log;
        ASSERT_EQ(file.ReadMidiScore(score, path.c_str()), 1);
        EXPECT_EQ(log.Out().find("out of time order") != std::string::npos, c.reported) << log.Out();
        ASSERT_EQ(score.GetEventCount(), static_cast<int>(c.keys.size()));
        for (int i = 0; i < score.GetEventCount(); ++i) {
            EXPECT_EQ(NoteAt(score, i)->GetNoteNumber(), c.keys[static_cast<size_t>(i)]) << i;
            if (i > 0)
                EXPECT_LE(NoteAt(score, i - 1)->GetBeginTime(), NoteAt(score, i)->GetBeginTime()) << i;
            // The link from note to note must follow the time order too, not the order of the
            // records, and end with null at the last note.
            EXPECT_EQ(NoteAt(score, i)->GetNextNote(), i + 1 < score.GetEventCount() ? NoteAt(score, i + 1) : nullptr);
        }
        const std::string saved = dir.file("saved.mid");
        ASSERT_EQ(file.WriteMidiRecordScore(score, saved.c_str()), CScoreFile::kWritten);
        CScore back;
        // The same CScoreFile reads the copy while the notes of its first read are still used
        // below, so a new read must not take away the notes of an earlier score.
        ASSERT_EQ(file.ReadMidiScore(back, saved.c_str()), 1);
        ASSERT_EQ(back.GetEventCount(), score.GetEventCount());
        for (int i = 0; i < score.GetEventCount(); ++i) {
            EXPECT_EQ(NoteAt(back, i)->GetNoteNumber(), NoteAt(score, i)->GetNoteNumber()) << i;
            EXPECT_STREQ(NoteAt(back, i)->GetLyrics(), NoteAt(score, i)->GetLyrics()) << i;
            EXPECT_NEAR(NoteAt(back, i)->GetBeginTime(), NoteAt(score, i)->GetBeginTime(), 1e-9) << i;
        }
    }
}

// Notes held past the start of a later note (legato played on a keyboard) end where it starts, in a MIDI
// score as in a text score of the same notes; other notes keep their lengths.
TEST(ScoreFileMidi, HeldNotesEndWhereTheNextBeginsAsInATextScore)
{
    struct Note {
        int begin, length; // milliseconds
        int key;
    };
    struct Case {
        const char* name;
        std::vector<Note> notes;  // in file order; a key of 0 is a rest
        std::vector<int> lengths; // of the notes the score holds, in time order
    };
    // In the first case 500 + 430 = 930 runs past the next begin at 900, so 400 ms remain, and 900
    // + 650 is cut at 1300 in the same way. In the second case the middle note ends exactly at
    // 1300 and stays whole. A rest has no entry in the lengths, but it still cuts: 700 ms from 500
    // become 400 because the rest begins at 900.
    const std::vector<Case> cases = {
        {"held 30 and 250 ms", {{500, 430, 60}, {900, 650, 62}, {1300, 400, 64}}, {400, 400, 400}},
        {"a gap and a touch stay", {{500, 300, 60}, {900, 400, 62}, {1300, 400, 64}}, {300, 400, 400}},
        {"held over two notes", {{500, 1500, 60}, {800, 200, 62}, {1000, 900, 64}}, {300, 200, 900}},
        {"a rest cuts the note it starts in", {{500, 700, 60}, {900, 300, 0}, {1200, 300, 64}}, {400, 300}},
        {"a record placed before an earlier one", {{1000, 500, 64}, {500, 800, 60}}, {500, 500}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 500 ticks per quarter note and 500000 us per quarter note a tick is a millisecond. Each
        // record's start offset places it, so that the records can be out of time order.
        std::string track;
        std::string text = kHeader;
        std::vector<Note> timed = c.notes;
        // The text score lists the notes by time, while the MIDI records keep the order of the
        // case. The stable sort leaves notes with equal begins in that order.
        std::stable_sort(timed.begin(), timed.end(), [](const Note& a, const Note& b) { return a.begin < b.begin; });
        for (const Note& n : c.notes) {
            std::vector<int> bytes = kPlain;
            // The messages all have delta 0, so the offset alone gives the begin. In two bytes of
            // seven bits it can reach 16383, well above the times used here.
            bytes[6 - 6] = n.begin & 0x7F;
            bytes[7 - 6] = n.begin >> 7;
            bytes[8 - 6] = n.key;
            bytes[10 - 6] = n.length & 0x7F;
            bytes[11 - 6] = n.length >> 7;
            track += NoteRecord(0, bytes, "la");
        }
        // A rest gets a line without NoteNumber, which is how a text score says what key 0 says in
        // a record. It keeps its lyric, so it is the missing key that makes it a rest.
        for (const Note& n : timed)
            text +=
                FormatString("t%.3f CorvinVoice Duration: t%.3f Lyrics: \"la\"", n.begin / 1000.0, n.length / 1000.0) +
                (n.key ? FormatString(" NoteNumber: %d\n", n.key) : "\n");
        const std::string midi = dir.file("held.mid");
        testsupport::writeFileBytes(midi, smfbytes::File(0, 500, {track + smfbytes::EndOfTrack()}));
        const std::string sco = dir.file("held.sco");
        testsupport::writeFileBytes(sco, text + "end\n");
        for (const std::string& path : {midi, sco}) {
            SCOPED_TRACE(path);
            CScoreFile file;
            CScore score;
            scorelog::Capture log;
            ASSERT_EQ(file.LoadScore(score, path.c_str()), 1);
            ASSERT_EQ(score.GetEventCount(), static_cast<int>(c.lengths.size()));
            for (int i = 0; i < score.GetEventCount(); ++i) {
                EXPECT_NEAR(NoteAt(score, i)->GetDuration(), c.lengths[static_cast<size_t>(i)] / 1000.0, 1e-6) << i;
                if (i > 0) {
                    // Checks the rule behind the numbers as well: no note in the score lasts into
                    // the next one.
                    EXPECT_LE(NoteAt(score, i - 1)->GetBeginTime() + NoteAt(score, i - 1)->GetDuration(),
                              NoteAt(score, i)->GetBeginTime() + 1e-9)
                        << i;
                }
            }
        }
    }
}

// Found by MidiScoreFuzz: the plain reader took the note track of a file without tracks.
TEST(ScoreFileMidi, AFileWithoutTracksHasNoNotes)
{
    TempDir dir;
    const std::string path = WriteMidi(dir, "empty.mid", {}, 1);
    scorelog::Capture log;
    CScoreFile file;
    CScore plain;
    // Having no tracks is not an error for either reader. The result is an empty score, and the
    // error output stays empty too.
    EXPECT_EQ(file.ReadPlainMidi(plain, path.c_str()), 1);
    EXPECT_EQ(plain.GetEventCount(), 0);
    EXPECT_EQ(log.Err(), "");
    CScore records;
    EXPECT_EQ(file.LoadScore(records, path.c_str()), 1);
    EXPECT_EQ(records.GetEventCount(), 0);
}

// Found by MidiScoreFuzz: notes of one key less than one of the writer's ticks apart were saved as two
// note-ons at one tick, and the first read back as a note of no length, so as one of 1 s, which cut
// other notes of its key on the next save: the saves never settled.
TEST(ScoreFileMidi, NotesOfOneKeyCloserThanATickSettleAfterOneSave)
{
    TempDir dir;
    // 960 ticks a quarter of 1000 us: about a microsecond a tick.
    testsupport::Smf smf(2, 960);
    // The writer uses 960 ticks per second, so one of its ticks is about 1.04 ms, a thousand ticks
    // of this file. The first two notes begin at ticks 29 and 231, about 0.03 and 0.24 ms, and
    // both land on tick 0 of the save.
    smf.Tempo(0, 0, 1000);
    smf.Note(1, 60, 90, 29, 231, "la");
    smf.Note(1, 60, 80, 231, 433, "le");
    smf.Note(1, 64, 70, 433, 2480, "li");
    smf.Note(1, 60, 80, 2379, 2379, "lo", 0x90); // no length: read as 1 s
    smf.Note(1, 64, 70, 2480, 252688, "lu");
    const std::string path = smf.Save(dir, "close.mid");
    scorelog::Capture log;
    CScoreFile file;
    CScore score;
    ASSERT_EQ(file.ReadPlainMidi(score, path.c_str()), 1);
    // Holds pointers, so that a score stays at its place when the vector grows and the next save
    // can be made from the last one read.
    std::vector<std::unique_ptr<CScore>> back;
    std::vector<std::string> saves;
    for (int i = 0; i < 3; ++i) {
        const std::string save = dir.file("save" + std::to_string(i) + ".mid");
        ASSERT_EQ(file.WriteMidiScore(back.empty() ? score : *back.back(), save.c_str()), CScoreFile::kWritten);
        saves.push_back(testsupport::readFileBytes(save));
        back.push_back(std::make_unique<CScore>());
        ASSERT_EQ(file.ReadPlainMidi(*back.back(), save.c_str()), 1);
    }
    // The first save may differ from the later ones, because the notes move to the coarser ticks
    // in it. The second and third must be the same bytes, which shows that nothing moves any more.
    EXPECT_EQ(saves[1], saves[2]);
    // The first two notes fall on one tick of the save and both last to their note-offs.
    const std::vector<const CScoreNote*> notes = testsupport::ScoreNotes(*back[0]);
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0]->GetBeginTime(), notes[1]->GetBeginTime());
    // One tick of the writer, the shortest length it gives a note. Both notes have the same key
    // and tick, so each note-off has to find its own note-on.
    EXPECT_DOUBLE_EQ(notes[0]->GetDuration(), 1.0 / 960);
    EXPECT_DOUBLE_EQ(notes[1]->GetDuration(), 1.0 / 960);
}

// The same MIDI bytes are stored under several names, so only the name can decide how they are
// read. Capitals do not matter for .mid on loading. The names d.midi, mid without a dot and e go
// to the text reader, which refuses the bytes.
TEST(ScoreFileMidi, DispatchByExtension)
{
    TempDir dir;
    const std::string midi = smfbytes::File(0, 96, {NoteRecord(0, kPlain, "la") + smfbytes::EndOfTrack()});
    for (const char* name : {"a.mid", "b.MID", "c.Mid"}) {
        SCOPED_TRACE(name);
        testsupport::writeFileBytes(dir.file(name), midi);
        CScoreFile file;
        CScore score;
        scorelog::Capture log;
        EXPECT_EQ(file.LoadScore(score, dir.file(name).c_str()), 1);
        EXPECT_EQ(score.GetEventCount(), 1);
        EXPECT_NE(file.GetMidiFile(), nullptr);
    }
    for (const char* name : {"d.midi", "mid", "e"}) {
        SCOPED_TRACE(name);
        testsupport::writeFileBytes(dir.file(name), midi);
        CScoreFile file;
        CScore score;
        EXPECT_EQ(file.LoadScore(score, dir.file(name).c_str()), 0); // read as a text score
        EXPECT_EQ(file.GetMidiFile(), nullptr);
    }
    CScoreFile file;
    CScore score;
    scorelog::Capture log;
    file.LoadScore(score, dir.file("a.mid").c_str());
    // Saving looks at the extension with its capitals: f.MID is written as a text score and g.mid
    // as a MIDI file. The first bytes of each file tell which writer ran.
    ASSERT_EQ(file.SaveScore(score, dir.file("f.MID").c_str()), 1);
    EXPECT_EQ(testsupport::readFileBytes(dir.file("f.MID")).substr(0, 11), "Score_Info{");
    ASSERT_EQ(file.SaveScore(score, dir.file("g.mid").c_str()), 1);
    EXPECT_EQ(testsupport::readFileBytes(dir.file("g.mid")).substr(0, 4), "MThd");
}

// Has the file read by mido first and by CScoreFile after that, so a mistake shared by the writer
// and the reader here would still show. The listing also fixes the layout: meter, tempo and lyrics
// in track 0, the notes in track 1, and note-offs written as note-ons with velocity 0.
TEST(ScoreFileMidi, PlainWriterOutputReadsInMidoAndBack)
{
    REQUIRE_PYTHON_MODULE("mido");
    TempDir dir;
    TwoNotes notes;
    const std::string path = dir.file("plain.mid");
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.WriteMidiScore(notes.score, path.c_str()), 1);
    // 500000 us per quarter note at 480 ticks: 960 ticks per second.
    // Loudness 0.8 is velocity 102 (0x66), the nearest to 0.8 x 127.
    EXPECT_EQ(midipeers::ListEventsWithMido(path), "0 0 ff580404021808\n0 0 ff510307a120\n0 480 ff05026b61\n"
                                                   "0 1200 ff05027a65\n1 480 903c66\n1 960 903c00\n"
                                                   "1 1200 90404c\n1 2160 904000\n");
    CScoreFile reader;
    CScore back;
    ASSERT_EQ(reader.ReadPlainMidi(back, path.c_str()), 1);
    ASSERT_EQ(back.GetEventCount(), 2); // the lyrics are attached before the notes go in
    EXPECT_DOUBLE_EQ(NoteAt(back, 0)->GetBeginTime(), 0.5);
    EXPECT_DOUBLE_EQ(NoteAt(back, 0)->GetDuration(), 0.5);
    EXPECT_EQ(NoteAt(back, 0)->GetNoteNumber(), 60);
    EXPECT_STREQ(NoteAt(back, 1)->GetLyrics(), "ze");
    // 0.6 x 127 is 76.2 and is stored as velocity 76 (0x4c), which reads back as about 0.598. One
    // velocity step is therefore the tolerance.
    EXPECT_NEAR(NoteAt(back, 1)->GetLoudness(), 0.6, 1.0 / 127);
}

// Three files load without error and give no note to sing, each for another reason, and the
// message must name that reason. It is asked for right after each load, before the same object
// reads another file.
TEST(ScoreFileMidi, AFileWithoutNotesToSingSaysWhatItLacks)
{
    TempDir dir;
    TwoNotes notes;
    CScoreFile file;
    scorelog::Capture log;
    // A plain MIDI file reads as a MIDI score without error but gives no note.
    const std::string plain = dir.file("plain.mid");
    ASSERT_EQ(file.WriteMidiScore(notes.score, plain.c_str()), CScoreFile::kWritten);
    CScore fromPlain;
    ASSERT_EQ(file.LoadScore(fromPlain, plain.c_str()), 1);
    EXPECT_FALSE(CScoreFile::HasNotes(fromPlain));
    const std::string forms =
        " Scores are read from text scores (.sco: notes with a NoteNumber above 0 and a Lyrics text) and from MIDI "
        "scores (.mid: one system-exclusive note record F0 43 .. 1n per note, with its key, length and lyric, in "
        "the first track).";
    EXPECT_EQ(file.NoNotesMessage(plain), "The MIDI score " + plain +
                                              " has no note to sing: its first track holds no note records (it "
                                              "holds 2 note-on messages and 2 lyric events, a plain MIDI file, "
                                              "which is not read as a score)." +
                                              forms);
    // Records whose notes the score does not keep (key 0, no lyric).
    const std::string records = dir.file("records.mid");
    // The record writer still writes both notes. They are dropped when the file is read, one for
    // its key of 0 and the other for its empty lyric, so the message can count two records.
    notes.first.SetNoteNumber(0);
    notes.second.SetLyrics("");
    ASSERT_EQ(file.WriteMidiRecordScore(notes.score, records.c_str()), CScoreFile::kWritten);
    CScore fromRecords;
    ASSERT_EQ(file.LoadScore(fromRecords, records.c_str()), 1);
    EXPECT_FALSE(CScoreFile::HasNotes(fromRecords));
    EXPECT_EQ(file.NoNotesMessage(records), "The MIDI score " + records +
                                                " has no note to sing: none of its 2 note records has a key above 0 "
                                                "and a lyric." +
                                                forms);
    // A text score.
    const std::string text = dir.file("silent.sco");
    testsupport::writeFileBytes(text, kHeader + "t0 CorvinVoice NoteNumber: 60 Duration: t1\nend\n");
    CScore fromText;
    ASSERT_EQ(file.LoadScore(fromText, text.c_str()), 1);
    EXPECT_FALSE(CScoreFile::HasNotes(fromText));
    EXPECT_EQ(file.NoNotesMessage(text),
              "The score " + text + " has no note with a NoteNumber above 0 and a Lyrics text to sing." + forms);
    EXPECT_TRUE(CScoreFile::HasNotes(notes.score));
}

// The plain writer puts lyrics and notes in different tracks, so three lyrics and three notes
// share one tick here. Time alone cannot pair them; their order has to.
TEST(ScoreFileMidi, NotesThatStartTogetherKeepTheirOwnLyrics)
{
    TempDir dir;
    CScore score;
    score.SetTempo(1.0);
    // A chord of three notes, then a note of its own.
    CScoreNote notes[] = {{0.5, nullptr}, {0.5, nullptr}, {0.5, nullptr}, {1.25, nullptr}};
    const int keys[] = {60, 64, 67, 62};
    const char* lyrics[] = {"la", "le", "li", "lo"};
    for (int i = 0; i < 4; ++i) {
        notes[i].SetNoteNumber(static_cast<unsigned char>(keys[i]));
        notes[i].SetDuration(0.5);
        notes[i].SetLyrics(lyrics[i]);
        score.InsertNote(&notes[i]);
    }
    ASSERT_EQ(score.GetEventCount(), 4);
    const std::string path = dir.file("chord.mid");
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.WriteMidiScore(score, path.c_str()), CScoreFile::kWritten);
    CScore back;
    ASSERT_EQ(file.ReadPlainMidi(back, path.c_str()), 1);
    ASSERT_EQ(back.GetEventCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NoteAt(back, i)->GetNoteNumber(), keys[i]);
        EXPECT_STREQ(NoteAt(back, i)->GetLyrics(), lyrics[i]);
        // Exact equality is possible because 0.5 and 1.25 s are whole ticks of the writer, 480 and
        // 1200.
        EXPECT_DOUBLE_EQ(NoteAt(back, i)->GetBeginTime(), notes[i].GetBeginTime());
    }
}

// The bytes of the first record are compared as mido sees them, and then both notes are read back
// by CScoreFile. This joins the writer to the byte layout that NoteRecordBytes tests for the
// reader.
TEST(ScoreFileMidi, RecordWriterOutputReadsInMidoAndBack)
{
    REQUIRE_PYTHON_MODULE("mido");
    TempDir dir;
    TwoNotes notes;
    const std::string path = dir.file("records.mid");
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.WriteMidiRecordScore(notes.score, path.c_str()), 1);
    EXPECT_NE(log.Out().find("Number of Tracks: 2"), std::string::npos); // the listing
    // Two of the expected bytes can be worked out: a length of 480 ticks is 3 x 128 + 96, written
    // as 60 03 with the low part first, and loudness 0.8 lies at 95.25 on the scale of the record
    // and is rounded to 95, or 5f.
    const std::string mido = midipeers::ListEventsWithMido(path);
    // Start offset 0, key 60, loudness 0.8 as 95, 480 ticks as 60 03, the attack and release of type 0
    // with depth and factor bytes 64 (as the reader takes them for type 0), transition duration 2,
    // lyric "ka".
    EXPECT_NE(mido.find("0 480 f043507f100000"
                        "3c"
                        "5f"
                        "6003"
                        "00"
                        "00"
                        "40"
                        "40"
                        "00"
                        "40"
                        "40"
                        "00"
                        "00"
                        "00"
                        "00"
                        "02"
                        "00"
                        "00"
                        "02"
                        "6b61"
                        "f7\n"),
              std::string::npos)
        << mido;

    CScoreFile reader;
    CScore back;
    ASSERT_EQ(reader.ReadMidiScore(back, path.c_str()), 1);
    ASSERT_EQ(back.GetEventCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CScoreNote* written = i == 0 ? &notes.first : &notes.second;
        const CScoreNote* read = NoteAt(back, i);
        EXPECT_NEAR(read->GetBeginTime(), written->GetBeginTime(), 1e-9);
        EXPECT_NEAR(read->GetDuration(), written->GetDuration(), 1e-9);
        EXPECT_EQ(read->GetNoteNumber(), written->GetNoteNumber());
        // One step of the loudness byte is about 1 / 119, and rounding to the nearest step is off
        // by at most half of that.
        EXPECT_NEAR(read->GetLoudness(), written->GetLoudness(), 0.5 / 119);
        EXPECT_STREQ(read->GetLyrics(), written->GetLyrics());
        EXPECT_EQ(read->GetVibrato()->GetFirstParameter(), written->GetVibrato()->GetFirstParameter());
        EXPECT_EQ(read->GetVibrato()->GetSecondParameter(), written->GetVibrato()->GetSecondParameter());
        EXPECT_EQ(read->GetTransition()->GetDuration(), written->GetTransition()->GetDuration());
        EXPECT_EQ(read->GetExtraValue()->GetCode(), written->GetExtraValue()->GetCode());
    }
    EXPECT_FLOAT_EQ(NoteAt(back, 1)->GetAttack()->GetDepth(), 1.5f);
    EXPECT_FLOAT_EQ(NoteAt(back, 1)->GetAttack()->GetDuration(), 0.25f);
    EXPECT_STREQ(NoteAt(back, 1)->GetAttack()->GetName(), "dsharp");
    EXPECT_STREQ(NoteAt(back, 1)->GetVibrato()->GetName(), "wet");
    EXPECT_STREQ(NoteAt(back, 1)->GetTransition()->GetName(), "glissando");
}

// Tests both sides of the limits set by the record's seven-bit bytes. The message length is 26
// plus the lyric: 101 characters make 127, which fits one byte, and 102 make 128, which does not.
TEST(ScoreFileMidi, RecordsTheReaderCannotHoldAreRefused)
{
    TempDir dir;
    TwoNotes notes;
    const std::string longLyric(102, 'a');
    notes.second.SetLyrics(longLyric.c_str());
    const std::string path = dir.file("long.mid");
    CScoreFile file;
    scorelog::Capture log;
    EXPECT_EQ(file.WriteMidiRecordScore(notes.score, path.c_str()), 0);
    EXPECT_EQ(log.Out(), "Error: the note at 1.25 has a lyric that a note record cannot hold\n");
    EXPECT_EQ(testsupport::readFileBytes(path), "");
    notes.second.SetLyrics(std::string(101, 'a').c_str());
    EXPECT_EQ(file.WriteMidiRecordScore(notes.score, path.c_str()), 1);
    // The two length bytes hold at most 16383 ticks, or about 17 s at 960 ticks per second. A
    // longer note is refused and not shortened.
    notes.second.SetDuration(20.0); // 19200 ticks: more than 14 bits
    EXPECT_EQ(file.WriteMidiRecordScore(notes.score, dir.file("long2.mid").c_str()), 0);
    EXPECT_EQ(file.WriteMidiScore(notes.score, dir.file("no/such/folder/x.mid").c_str()), 0);
}

// Sung lines at random: one note at a time (a note may be shorter than a tick or last 0), keys up to
// 127, any loudness, lyrics of printable characters.
void RandomSungLine(std::mt19937& random, CScore& score, std::vector<std::unique_ptr<CScoreNote>>& notes)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    score.SetTempo(1.0);
    score.SetMeterNumerator(1 + static_cast<int>(random() % 12));
    score.SetMeterDenominatorCode(static_cast<int>(random() % 5));
    double begin = 3.0 * unit(random);
    for (int n = 1 + static_cast<int>(random() % 20); n > 0; --n) {
        auto note = std::make_unique<CScoreNote>(begin, nullptr);
        // The gap of at least 3 ms is more than two ticks of about 1.04 ms. Two notes therefore
        // cannot fall on one tick, and a note stretched to the least length of one tick still ends
        // by the next begin.
        const double gap = 0.003 + 1.5 * unit(random);
        note->SetNoteNumber(static_cast<unsigned char>(1 + random() % 127));
        // Of six shapes, 0 leaves the duration at 0, 1 makes it shorter than a tick and the other
        // four give it some part of the gap.
        const int shape = static_cast<int>(random() % 6);
        if (shape == 1)
            note->SetDuration(0.00068); // shorter than a tick
        else if (shape > 1)
            note->SetDuration(gap * unit(random));
        // Half of the values lie exactly on a velocity step, from 1 / 127 to 1, and half anywhere
        // from 0 up, so that rounding and loudness near 0 are covered too.
        note->SetLoudness(random() % 2 ? (1 + random() % 127) * (1.0 / 127) : unit(random));
        std::string lyric;
        for (int i = 1 + static_cast<int>(random() % 10); i > 0; --i)
            lyric.push_back(static_cast<char>(' ' + random() % 95));
        note->SetLyrics(lyric.c_str());
        score.InsertNote(note.get());
        notes.push_back(std::move(note));
        begin += gap;
    }
}

// Sends 30 random lines through both MIDI writers. The first read may be off by the rounding to
// ticks; a second save of what was read must then give the very same bytes.
TEST(ScoreFileMidi, RandomisedSungLinesKeepTheirNotesAndBytes)
{
    REQUIRE_PYTHON_MODULE("mido");
    std::mt19937 random(11);
    TempDir dir;
    // About 1.04 ms: the writers use 500000 us per quarter note and 480 ticks per quarter.
    const double tick = 500000e-6 / 480;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        CScore score;
        std::vector<std::unique_ptr<CScoreNote>> notes;
        RandomSungLine(random, score, notes);
        scorelog::Capture log;
        CScoreFile file;
        const std::string first = dir.file("first.mid");
        const std::string second = dir.file("second.mid");
        ASSERT_EQ(file.WriteMidiScore(score, first.c_str()), CScoreFile::kWritten);
        CScore back;
        ASSERT_EQ(file.ReadPlainMidi(back, first.c_str()), 1);
        ASSERT_EQ(back.GetEventCount(), score.GetEventCount());
        for (int i = 0; i < score.GetEventCount(); ++i) {
            SCOPED_TRACE(i);
            const CScoreNote& written = *NoteAt(score, i);
            const CScoreNote& read = *NoteAt(back, i);
            EXPECT_EQ(read.GetNoteNumber(), written.GetNoteNumber());
            EXPECT_STREQ(read.GetLyrics(), written.GetLyrics());
            EXPECT_NEAR(read.GetBeginTime(), written.GetBeginTime(), tick);
            // A duration of 0 comes back as one whole tick, which is the full tolerance. The extra
            // thousandth leaves room for the rounding of the doubles.
            EXPECT_NEAR(read.GetDuration(), written.GetDuration(), tick * 1.001);
            EXPECT_GE(read.GetDuration(), tick * 0.999); // at least one tick, never the 1 s of a 0
            // Velocity 0 would make the note-on a note-off, so the softest note is written with
            // velocity 1. Loudness 0 therefore reads back as 1 / 127.
            EXPECT_EQ(std::lround(read.GetLoudness() * 127), std::max(1L, std::lround(written.GetLoudness() * 127)));
        }
        ASSERT_EQ(file.WriteMidiScore(back, second.c_str()), CScoreFile::kWritten);
        EXPECT_EQ(testsupport::readFileBytes(second), testsupport::readFileBytes(first));
        // Rounds 0, 5, 10 and so on up to 25 also compare the events that mido lists with those
        // CMidiFile reads from the same file.
        if (round % 5 == 0) {
            CMidiFile midi;
            ASSERT_EQ(midi.Read(first.c_str()), 1);
            EXPECT_EQ(midipeers::ListEventsWithMido(first), midipeers::ListEvents(midi));
        }

        // The note records the same way: read back within a tick, the same bytes the second time.
        const std::string records = dir.file("records.mid");
        // The records of the first save are kept under another name, because both files are
        // compared at the end of the round.
        const std::string again = dir.file("again.mid");
        ASSERT_EQ(file.WriteMidiRecordScore(score, records.c_str()), CScoreFile::kWritten);
        CScore fromRecords;
        ASSERT_EQ(file.ReadMidiScore(fromRecords, records.c_str()), 1);
        ASSERT_EQ(fromRecords.GetEventCount(), score.GetEventCount());
        for (int i = 0; i < score.GetEventCount(); ++i) {
            EXPECT_EQ(NoteAt(fromRecords, i)->GetNoteNumber(), NoteAt(score, i)->GetNoteNumber());
            EXPECT_NEAR(NoteAt(fromRecords, i)->GetBeginTime(), NoteAt(score, i)->GetBeginTime(), tick);
            EXPECT_NEAR(NoteAt(fromRecords, i)->GetDuration(), NoteAt(score, i)->GetDuration(), tick * 1.001);
        }
        ASSERT_EQ(file.WriteMidiRecordScore(fromRecords, again.c_str()), CScoreFile::kWritten);
        EXPECT_EQ(testsupport::readFileBytes(again), testsupport::readFileBytes(records));
    }
}

// A note holds keys up to 255, but a MIDI data byte ends at 127. Both MIDI writers still write the
// file, lower the key and say so in the log and in the return value; a text score can keep the
// key.
TEST(ScoreFileMidi, KeysAboveTheMidiRangeAreClampedAndReported)
{
    TempDir dir;
    TwoNotes notes;
    notes.first.SetNoteNumber(140);
    notes.second.SetNoteNumber(255);
    const std::string warnings = "Warning: the note at 0.5 has key 140, written as 127\n"
                                 "Warning: the note at 1.25 has key 255, written as 127\n";
    CScoreFile file;
    {
        scorelog::Capture log;
        EXPECT_EQ(file.WriteMidiScore(notes.score, dir.file("plain.mid").c_str()), CScoreFile::kWrittenWithClampedKeys);
        EXPECT_EQ(log.Out(), warnings);
    }
    {
        scorelog::Capture log;
        EXPECT_EQ(file.WriteMidiRecordScore(notes.score, dir.file("records.mid").c_str()),
                  CScoreFile::kWrittenWithClampedKeys);
        // The record writer also logs its listing, so only the start of the log is compared. This
        // fixes the order too: the warnings come before the listing.
        EXPECT_EQ(log.Out().substr(0, warnings.size()), warnings);
        CScore back;
        ASSERT_EQ(file.ReadMidiScore(back, dir.file("records.mid").c_str()), 1);
        ASSERT_EQ(back.GetEventCount(), 2);
        EXPECT_EQ(NoteAt(back, 1)->GetNoteNumber(), 127);
    }
    // A text score keeps such keys as the reader makes them, through a transposition.
    CScoreFile reader;
    CScore back;
    // SaveAndLoad expects the plain kWritten, so this call also checks that the text writer does
    // not count such keys as clamped.
    SaveAndLoad(notes.score, reader, back, dir, "keys.sco");
    ASSERT_EQ(back.GetEventCount(), 2);
    EXPECT_EQ(NoteAt(back, 0)->GetNoteNumber(), 140);
    EXPECT_EQ(NoteAt(back, 1)->GetNoteNumber(), 255);
    // Keys in the range are written as they are, with no warning.
    notes.first.SetNoteNumber(127);
    notes.second.SetNoteNumber(1);
    scorelog::Capture log;
    // The keys 127 and 1 are the two ends of the range for a sung note, so the limit must not
    // already apply at 127.
    EXPECT_EQ(file.WriteMidiScore(notes.score, dir.file("in-range.mid").c_str()), CScoreFile::kWritten);
    EXPECT_EQ(log.Out(), "");
}

} // namespace
