#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MidiPeers.h"
#include "SmfBytes.h"
#include "TwoNotes.h"
#include "platform/MessageSink.h"
#include "score/ScoreFile.h"
#include "score/ScoreLog.h"
#include "support/TempDir.h"

namespace {

using scoretest::TwoNotes;
using smfbytes::Bytes;
using testsupport::TempDir;

const std::string kHeader = "Instrument_Info { CorvinVoice }\nbegin\n";

CScoreNote* NoteAt(const CScore& score, int i)
{
    return CScoreNote::FromEvent(score.GetEventArray().ElementAt(i) ? *score.GetEventArray().ElementAt(i) : nullptr);
}

// Reads a text score given as text.
int ReadText(CScoreFile& file, CScore& score, const std::string& text, const TempDir& dir)
{
    const std::string path = dir.file("score.sco");
    testsupport::writeFileBytes(path, text);
    scorelog::Capture log;
    return file.ReadTactusScore(score, path.c_str());
}

// ---- Text scores -----------------------------------------------------------------------------------

TEST(ScoreFileText, ErrorBoxesNameKindAndEvent)
{
    struct Case {
        const char* name;
        std::string text;
        const char* box;
    };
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
        platform::defaultMessageSink().clear();
        CScoreFile file;
        CScore score;
        EXPECT_EQ(ReadText(file, score, c.text, dir), 0);
        EXPECT_EQ(score.GetEventCount(), 0);
        ASSERT_EQ(platform::defaultMessageSink().entries().size(), 1u);
        EXPECT_EQ(platform::defaultMessageSink().entries()[0].text, c.box);
        EXPECT_EQ(platform::defaultMessageSink().entries()[0].icon, platform::Icon::Warning);
    }
}

TEST(ScoreFileText, TimeGroupsMakeNotesAndOverlapsAreShortened)
{
    TempDir dir;
    CScoreFile file;
    CScore score;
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

TEST(ScoreFileText, StickyKeysPropagateAndNoteNumbersNeverDo)
{
    TempDir dir;
    CScoreFile file;
    CScore score;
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
    EXPECT_NE(second->GetAttack(), NoteAt(score, 0)->GetAttack()); // records are copies
    EXPECT_FLOAT_EQ(second->GetVibrato()->GetDelay(), 0.25f);
    EXPECT_EQ(second->GetLocation(), 0); // not sticky
    const CScoreNote* third = NoteAt(score, 2);
    EXPECT_DOUBLE_EQ(third->GetLoudness(), 0.2); // its own value
    EXPECT_STREQ(third->GetLyrics(), "mi");
    EXPECT_EQ(NoteAt(score, 3)->GetNoteNumber(), 65);
    EXPECT_DOUBLE_EQ(NoteAt(score, 3)->GetLoudness(), 0.9);
}

TEST(ScoreFileText, TranspositionAndControlItems)
{
    TempDir dir;
    CScoreFile file;
    CScore score;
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
    EXPECT_EQ(note->GetRelease()->GetModelFlag(), 1);
    EXPECT_FLOAT_EQ(note->GetRelease()->GetDepth(), 1.0f);
    EXPECT_FLOAT_EQ(note->GetTransition()->GetDuration(), 0.3f);
    EXPECT_EQ(note->GetTransition()->GetModelFlag(), 1);
    EXPECT_STREQ(note->GetVibrato()->GetName(), "enka");
    EXPECT_EQ(note->GetVibrato()->GetType(), 5);
    EXPECT_FLOAT_EQ(note->GetVibrato()->GetRateEnvelope()->GetValue(0.5), 5.5f);
    EXPECT_FLOAT_EQ(note->GetAmplitudeShapingEnvelope()->GetEnvelope()->GetValue(0.3), 0.5f);
    EXPECT_FLOAT_EQ(const_cast<CScoreNote*>(note)->GetOpeningOfVowelsEnvelope()->GetValue(0.9), 0.25f);
}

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
    EXPECT_EQ(testsupport::readFileBytes(path),
              "Score_Info{\n\tTempo: 1\n\tMeter: 3/4\n }\nInstrument_Info { CorvinVoice }\n\nbegin\n"
              "t1.250  \tCorvinVoice\tNoteNumber: 67\tDuration: t0.750 \n"
              "\t\t\t\tLyrics: \"sol fa\"\n\t\t\t\tLocation: 2\n\t\t\t\tLoudness: 0.6000\n"
              "\t\t\t\tAttackDuration: 0.500\n\t\t\t\tAttackDepth: 1.000\n\t\t\t\tReleaseDuration: 0.500\n"
              "\t\t\t\tTransitionDuration: 0.500\n"
              "\t\t\t\tOpeningOfVowels:  [(0.000, 0.500), (1.000, 0.500), (1.000, 0.000)]\n\nend");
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

    EXPECT_EQ(file.WriteTactusScore(score, dir.file("no/such/folder/out.sco").c_str()), 0);
    EXPECT_EQ(CScoreFile::FormatEnvelopePoints(CEnvelope()), "");
}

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
    EXPECT_FLOAT_EQ(NoteAt(back, 1)->GetAttack()->GetDepth(), 1.5f);
    EXPECT_STREQ(NoteAt(back, 1)->GetRelease()->GetName(), "hoarse");
}

// ---- MIDI scores -----------------------------------------------------------------------------------

// A note record with bytes 6 .. 25 and a lyric, after a delta time.
std::string NoteRecord(int delta, const std::vector<int>& bytes6to25, const std::string& lyric)
{
    std::string record;
    CMidiFile::AppendVlv(static_cast<uint32_t>(delta), &record);
    record += Bytes({0xF0, static_cast<int>(lyric.size()) + 26, 0x43, 0x50, 0x7F, 0x10});
    for (int byte : bytes6to25)
        record.push_back(static_cast<char>(byte));
    record.push_back(static_cast<char>(lyric.size()));
    return record + lyric + Bytes({0xF7});
}

//                        6  7  8   9    10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25
const std::vector<int> kPlain = {0, 0, 60, 100, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string WriteMidi(const TempDir& dir, const std::string& name, const std::vector<std::string>& tracks,
                      int format = 0)
{
    const std::string path = dir.file(name);
    testsupport::writeFileBytes(path, smfbytes::File(format, 96, tracks));
    return path;
}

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
    std::vector<int> shaped = {10, 1, 62, 120, 0, 1, 4, 3, 96, 32, 2, 0, 127, 5, 30, 40, 2, 7, 9, 11};
    std::vector<int> typeNine = kPlain;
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

TEST(ScoreFileMidi, ControlMessagesBecomeControlEvents)
{
    TempDir dir;
    const std::string path = WriteMidi(
        dir, "controls.mid",
        {Bytes({0x00, 0xB0, 1,    20,   0x00, 0xB0, 7,  90,  0x00, 0xB0, 0,  3, 0x00, 0xB0, 32, 4, 0x00, 0xC0, 9, //
                0x00, 0xE0, 0x10, 0x40, 0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}) +
             smfbytes::Meta(0, 0x01, "text") +
             Bytes({0x00, 0xF0, 0x05, 0x43, 0x10, 0x7F, 0x20, 1,  77, 0xF7, // parameter record A, address 1
                    0x00, 0xF0, 0x05, 0x43, 0x10, 0x7F, 0x30, 2,  5,  0xF7, // record B, address 2
                    0x00, 0xF0, 0x05, 0x43, 0x10, 0x7F, 0x31, 16, 6,  0xF7, // record B, address 16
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
    const std::vector<Expected> expected = {{4, 0, 20, 0, 0}, {4, 2, 90, 0, 0},       {5, 9, 9, 0, 0},
                                            {4, 1, 0, 3, 4},  {6, 10, 0, 0x40, 0x10}, {7, 12, 77, 0, 0},
                                            {8, 0, 5, 0, 0},  {8, 17, 6, 0, 0}};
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
    EXPECT_NE(log.Err().find("Error: accessing invalid array location"), std::string::npos);
}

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
    ASSERT_EQ(file.SaveScore(score, dir.file("f.MID").c_str()), 1);
    EXPECT_EQ(testsupport::readFileBytes(dir.file("f.MID")).substr(0, 11), "Score_Info{");
    ASSERT_EQ(file.SaveScore(score, dir.file("g.mid").c_str()), 1);
    EXPECT_EQ(testsupport::readFileBytes(dir.file("g.mid")).substr(0, 4), "MThd");
}

TEST(ScoreFileMidi, PlainWriterOutputReadsInMidoAndBack)
{
    REQUIRE_MIDO();
    TempDir dir;
    TwoNotes notes;
    const std::string path = dir.file("plain.mid");
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.WriteMidiScore(notes.score, path.c_str()), 1);
    // 500000 us per quarter note at 480 ticks: 960 ticks per second.
    EXPECT_EQ(midipeers::ListEventsWithMido(path), "0 0 ff580404021808\n0 0 ff510307a120\n0 480 ff05026b61\n"
                                                   "0 1200 ff05027a65\n1 480 903c65\n1 960 903c00\n"
                                                   "1 1200 90404c\n1 2160 904000\n");
    CScoreFile reader;
    CScore back;
    ASSERT_EQ(reader.ReadPlainMidi(back, path.c_str()), 1);
    ASSERT_EQ(back.GetEventCount(), 2); // the lyrics are attached before the notes go in
    EXPECT_DOUBLE_EQ(NoteAt(back, 0)->GetBeginTime(), 0.5);
    EXPECT_DOUBLE_EQ(NoteAt(back, 0)->GetDuration(), 0.5);
    EXPECT_EQ(NoteAt(back, 0)->GetNoteNumber(), 60);
    EXPECT_STREQ(NoteAt(back, 1)->GetLyrics(), "ze");
    EXPECT_NEAR(NoteAt(back, 1)->GetLoudness(), 0.6, 1.0 / 127);
}

TEST(ScoreFileMidi, RecordWriterOutputReadsInMidoAndBack)
{
    REQUIRE_MIDO();
    TempDir dir;
    TwoNotes notes;
    const std::string path = dir.file("records.mid");
    CScoreFile file;
    scorelog::Capture log;
    ASSERT_EQ(file.WriteMidiRecordScore(notes.score, path.c_str()), 1);
    EXPECT_NE(log.Out().find("Number of Tracks: 2"), std::string::npos); // the listing
    const std::string mido = midipeers::ListEventsWithMido(path);
    // Start offset 0, key 60, loudness 0.8 as 95, 480 ticks as 60 03, attack depth 1.0 as 64 and factor
    // 0.5 as 96, release depth 0.0 as 32, transition duration 2, lyric "ka".
    EXPECT_NE(mido.find("0 480 f043507f100000"
                        "3c"
                        "5f"
                        "6003"
                        "00"
                        "00"
                        "40"
                        "60"
                        "00"
                        "20"
                        "60"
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
    notes.second.SetDuration(20.0); // 19200 ticks: more than 14 bits
    EXPECT_EQ(file.WriteMidiRecordScore(notes.score, dir.file("long2.mid").c_str()), 0);
    EXPECT_EQ(file.WriteMidiScore(notes.score, dir.file("no/such/folder/x.mid").c_str()), 0);
}

} // namespace
