/*
 * Checks how CTactusReader turns score text into header settings and a flat list of timed items,
 * one for each parameter on an event line. Header values such as tempo and resolution are state in
 * the reader that later time parsing uses, so they must be set before the times that depend on
 * them. ReadText returns 0 or an error code, and the tests look at items after a successful read.
 * The remaining tests call the parsing helpers directly or move the read position over the
 * finished list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "score/ScoreLog.h"
#include "score/TactusReader.h"

namespace {

// Declares the instrument that the events name and opens the event block. Event lines are counted
// from 0 after it, which fixes the positions in the expected error codes.
const std::string kHeader = "Instrument_Info { CorvinVoice }\nbegin\n";

TEST(TactusReader, FourLineExampleGivesTwoItems)
{
    CTactusReader reader;
    // The single event line carries two parameters and so gives two items. The value type tells
    // which field holds the value: 4 goes with the integer 60, 1 with the number 0.5.
    ASSERT_EQ(reader.ReadText(kHeader + "t0.000\tCorvinVoice\tNoteNumber: 60\tDuration: t0.500\nend\n"), 0);
    ASSERT_EQ(reader.GetItemCount(), 2);
    const TactusItem* note = reader.GetItem(0);
    EXPECT_EQ(note->time, 0.0);
    EXPECT_EQ(note->keyIndex, CTactusReader::kNoteNumber);
    EXPECT_EQ(note->valueType, 4);
    EXPECT_EQ(note->integer, 60);
    EXPECT_EQ(note->instrument, "CorvinVoice");
    const TactusItem* duration = reader.GetItem(1);
    EXPECT_EQ(duration->keyIndex, CTactusReader::kDuration);
    EXPECT_EQ(duration->valueType, 1);
    EXPECT_EQ(duration->number, 0.5);
}

TEST(TactusReader, CrLfFileParsesLikeLf)
{
    // The line that starts with blanks continues the t1.0 event. The items are therefore
    // NoteNumber, Lyrics and Duration from the first event and NoteNumber from the second, four in
    // all.
    const std::string lf = "// a comment\nScore_Info{\n\tTempo: 2\n\tMeter: 3/4\n }\n" + kHeader +
                           "t1.0 CorvinVoice NoteNumber: 60 Lyrics: \"la la\"\n"
                           "  Duration: t0.5\n"
                           "t2.0 CorvinVoice NoteNumber: 62\nend\n";
    std::string crlf;
    // Each line feed becomes a carriage return and line feed. The two readers must then agree item
    // by item, so no carriage return may end up in a time, number or text.
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    CTactusReader a;
    CTactusReader b;
    ASSERT_EQ(a.ReadText(lf), 0);
    ASSERT_EQ(b.ReadText(crlf), 0);
    ASSERT_EQ(a.GetItemCount(), 4);
    ASSERT_EQ(b.GetItemCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.GetItem(i)->keyIndex, b.GetItem(i)->keyIndex);
        EXPECT_EQ(a.GetItem(i)->time, b.GetItem(i)->time);
        EXPECT_EQ(a.GetItem(i)->text, b.GetItem(i)->text);
        EXPECT_EQ(a.GetItem(i)->number, b.GetItem(i)->number);
    }
    EXPECT_EQ(b.GetItem(1)->text, "la la");
    EXPECT_EQ(b.GetItem(2)->number, 0.5); // from the continuation line
    EXPECT_EQ(b.GetHeader().tempo, 2.0f);
    EXPECT_EQ(b.GetHeader().meterNumerator, 3);
}

TEST(TactusReader, ClockAndBeatTimes)
{
    CTactusReader reader;
    struct Case {
        const char* token;
        bool valid;
        double seconds;
    };
    // Colons separate hours, minutes and seconds: t1:02:03 is 3600 + 120 + 3 = 3723. With a
    // trailing f the digits after the point are frames, 25 to the second here, so t2.12f is 2 +
    // 12/25 = 2.48; without a point, t12f stays 12 seconds. A trailing colon, a fourth clock part
    // and a token without digits are refused.
    for (const Case& c : {Case{"t1:30.5", true, 90.5}, Case{"t1.05", true, 1.05f}, Case{"t2.12f", true, 2.48f},
                          Case{"t12f", true, 12.0}, Case{"t1:02:03", true, 3723.0}, Case{"t1:02:03.250", true, 3723.25},
                          Case{"t1:", false, 0.0}, Case{"t1:2:3:4.5", false, 0.0}, Case{"tx", false, 0.0}}) {
        SCOPED_TRACE(c.token);
        double value = -1.0;
        EXPECT_EQ(reader.ParseClockTime(c.token, 0.0, &value), c.valid);
        if (c.valid) {
            // Times are worked out in single precision, so the expected value is rounded to float
            // first; 1.05 as a double would not match.
            EXPECT_DOUBLE_EQ(value, static_cast<float>(c.seconds));
        }
    }
    // Beat times depend on the tempo in the header. At 120 a beat lasts 60/120 = 0.5 s, which is
    // what #01.04 gives; the leading plus adds the base time passed as second argument, 0.5 + 0.5
    // = 1.0. A zero after the point is refused.
    reader.GetHeader().tempo = 120.0f;
    double value = 0.0;
    ASSERT_TRUE(reader.ParseBeatTime("#01.04", 0.0, &value));
    EXPECT_DOUBLE_EQ(value, 0.5);
    ASSERT_TRUE(reader.ParseBeatTime("+#01.04", 0.5, &value));
    EXPECT_DOUBLE_EQ(value, 1.0);
    EXPECT_FALSE(reader.ParseBeatTime("#01.00", 0.0, &value));

    CTactusReader file;
    // A plus counts from the time of the event line before: 0.5 + 0.5 = 1.0 for the second line
    // and 4 + 0.5 = 4.5 for the last. A plus on its own repeats the previous time, so the third
    // item is also at 1.0.
    ASSERT_EQ(file.ReadText("Score_Info{ Tempo: 120 }\n" + kHeader +
                            "#01.04 CorvinVoice Loudness: 1\n+#01.04 CorvinVoice Loudness: 2\n"
                            "+ CorvinVoice Loudness: 3\nt4 CorvinVoice Loudness: 4\n+t0.5 CorvinVoice Loudness: 5\n"
                            "end\n"),
              0);
    ASSERT_EQ(file.GetItemCount(), 5);
    EXPECT_DOUBLE_EQ(file.GetItem(0)->time, 0.5);
    EXPECT_DOUBLE_EQ(file.GetItem(1)->time, 1.0);
    EXPECT_DOUBLE_EQ(file.GetItem(2)->time, 1.0);
    EXPECT_DOUBLE_EQ(file.GetItem(3)->time, 4.0);
    EXPECT_DOUBLE_EQ(file.GetItem(4)->time, 4.5);
}

TEST(TactusReader, HeaderSections)
{
    CTactusReader reader;
    EXPECT_EQ(reader.ParseHeaderSection(std::string("Score_Info{ Tempo: 60/2 Meter: 6/8 Resolution: 30 "
                                                    "OutputSoundFile: a_very_long_output_file_name.wav"),
                                        0.0, false),
              0);
    // The slash in a tempo is not plain division: 60/2 gives 120, not 30. The lower number of the
    // meter is kept as a power of two, so 6/8 has exponent 3 and ratio 0.75.
    EXPECT_EQ(reader.GetHeader().tempo, 120.0f);
    EXPECT_EQ(reader.GetHeader().meterNumerator, 6);
    EXPECT_EQ(reader.GetHeader().meterExponent, 3);
    EXPECT_FLOAT_EQ(reader.GetHeader().meterRatio, 0.75f);
    EXPECT_EQ(reader.GetHeader().resolution, 30.0f);
    // The file name is cut to 27 characters without an error.
    EXPECT_EQ(reader.GetHeader().outputSoundFile, "a_very_long_output_file_nam");
    // One change is recorded for each of the four settings in the section.
    EXPECT_EQ(reader.GetHeaderChanges().size(), 4u);
    // A blank may stand in place of the slash. A lower number that is no power of two is rounded
    // to the nearest exponent instead of being refused.
    EXPECT_EQ(reader.ParseHeaderSection(std::string("Score_Info{ Meter: 3 3"), 0.0, false), 0);
    EXPECT_EQ(reader.GetHeader().meterExponent, 2); // log2 3 is 1.58
    EXPECT_EQ(reader.ParseHeaderSection(std::string("Score_Info{ Tempo:"), 0.0, false), CTactusReader::kHeaderError);
    // The colon after a key may be missing, as with FrameSize. A section of unknown name, as in
    // the last call, is skipped and still returns 0.
    EXPECT_EQ(
        reader.ParseHeaderSection(std::string("Sound_Info{ Bits: 24 Sample_rate: 22050 FrameSize 128"), 0.0, false), 0);
    EXPECT_EQ(reader.GetHeader().bits, 24);
    EXPECT_EQ(reader.GetHeader().sampleRate, 22050);
    EXPECT_EQ(reader.GetHeader().frameSize, 128);
    EXPECT_EQ(reader.ParseHeaderSection(std::string("Other_Info{ anything"), 0.0, false), 0);
}

TEST(TactusReader, ValuesOfEachType)
{
    CTactusReader reader;
    // Eight parameters at t0 and two at t1 make ten items, numbered in the order written; the
    // indices below follow that order.
    ASSERT_EQ(reader.ReadText(kHeader + "t0 CorvinVoice PitchEnvelope: [(0.000, 0.500), (1.000, 0.800)] Whisper: 3 "
                                        "Breathiness: [0 0.5 0.5 1 1 0.25] Nasality: [] Lyrics: \"\" "
                                        "NoteNumber: D#4 _Loudness: 0.7 Location: 2\n"
                                        "t1 CorvinVoice.2 NoteNumber: C4 Lyrics: \"two words\"\nend\n"),
              0);
    ASSERT_EQ(reader.GetItemCount(), 10);
    // Parentheses and commas merely separate the numbers, which are taken in pairs of position and
    // value. The six plain numbers of Breathiness therefore make three points.
    const CEnvelope* pitch = reader.GetItem(0)->envelope.get();
    ASSERT_EQ(pitch->GetPointCount(), 2);
    EXPECT_FLOAT_EQ(pitch->GetValue(0.0), 0.5f);
    EXPECT_FLOAT_EQ(pitch->GetValue(1.0), 0.8f);
    // A single number where an envelope is expected becomes a constant envelope, with the same
    // value at both ends.
    const CEnvelope* constant = reader.GetItem(1)->envelope.get();
    EXPECT_FLOAT_EQ(constant->GetValue(0.0), 3.0f);
    EXPECT_FLOAT_EQ(constant->GetValue(1.0), 3.0f);
    EXPECT_EQ(reader.GetItem(2)->envelope->GetPointCount(), 3);
    EXPECT_EQ(reader.GetItem(3)->envelope->GetPointCount(), 2); // as configured
    EXPECT_EQ(reader.GetItem(4)->text, "");
    // C4 is 72 in this numbering, so D#4 lies three semitones higher at 75.
    EXPECT_EQ(reader.GetItem(5)->integer, 75);
    // The leading underscore is not part of the name: the key is still kLoudness and the item is
    // marked sticky.
    EXPECT_EQ(reader.GetItem(6)->keyIndex, CTactusReader::kLoudness);
    EXPECT_EQ(reader.GetItem(6)->sticky, 1);
    EXPECT_EQ(reader.GetItem(7)->integer, 2);
    EXPECT_EQ(reader.GetItem(8)->integer, 72);
    // The part after the dot is split off the instrument name and kept as the sub-name.
    EXPECT_EQ(reader.GetItem(8)->subName, "2");
    EXPECT_EQ(reader.GetItem(8)->instrumentKind, 1);
    EXPECT_EQ(reader.GetItem(9)->text, "two words");
}

TEST(TactusReader, NoteNames)
{
    struct Case {
        const char* token;
        int number;
    };
    // The number is 12 * (octave + 2) plus the step within the octave: A4 is 72 + 9 = 81, Bb3 is
    // 60 + 11 - 1 = 70. Since 0 reports failure, the number 0 itself cannot be written. Lower-case
    // letters, H, a missing octave and a two-digit octave fail as well.
    for (const Case& c : {Case{"C4", 72}, Case{"A4", 81}, Case{"D#4", 75}, Case{"Bb3", 70}, Case{"60", 60},
                          Case{"c4", 0}, Case{"H4", 0}, Case{"0", 0}, Case{"128", 0}, Case{"C#", 0}, Case{"C44", 0}}) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(CTactusReader::ParseNoteNumber(c.token), c.number);
    }
}

TEST(TactusReader, InstrumentsAndDeclarations)
{
    CTactusReader reader;
    ASSERT_EQ(
        reader.ReadText("Instrument_Info { Corvin Voice }\n"
                        "Def generator lead CorvinVoice soft\n"
                        "Def instrument nvar 3 choir CORVINVOICE\n" +
                        std::string("begin\nt0 lead Loudness: 1\nt0 choir2 Loudness: 2\nt0 corvinvoice Loudness: 3\n"
                                    "end\n")),
        0);
    // Blanks inside the instrument name are dropped, so "Corvin Voice" matches the events written
    // without one.
    EXPECT_EQ(reader.GetHeader().instruments[0].name, "CorvinVoice");
    // One declaration comes from "lead" and three from "nvar 3". The numbering starts at 0, so
    // index 3 holds choir2, and the same number is appended to the reference.
    ASSERT_EQ(reader.GetDeclarations().size(), 4u);
    EXPECT_EQ(reader.GetDeclarations()[3].name, "choir2");
    EXPECT_EQ(reader.GetDeclarations()[3].reference, "CORVINVOICE2");
    ASSERT_EQ(reader.GetItemCount(), 3);
    // The generator alias is replaced by its instrument and sub-name, while the declared
    // instrument choir2 keeps its own name and gets kind 2. Instrument names match regardless of
    // case, and the item keeps the spelling of the event line.
    EXPECT_EQ(reader.GetItem(0)->instrument, "CorvinVoice");
    EXPECT_EQ(reader.GetItem(0)->subName, "soft");
    EXPECT_EQ(reader.GetItem(0)->instrumentKind, 1);
    EXPECT_EQ(reader.GetItem(1)->instrumentKind, 2);
    EXPECT_EQ(reader.GetItem(1)->instrument, "choir2");
    EXPECT_EQ(reader.GetItem(2)->instrument, "corvinvoice");
}

TEST(TactusReader, ErrorCodesCarryKindAndPosition)
{
    const std::string longName(30, 'n');
    std::string manyInstruments;
    for (int i = 0; i < 26; ++i)
        manyInstruments += "Instrument_Info { V" + std::to_string(i) + " }\n";
    std::string manyNumbers = "[";
    // The loop runs up to and including the limit, which makes one number too many.
    for (int i = 0; i <= CTactusReader::kMaxEnvelopeNumbers; ++i)
        manyNumbers += "0 ";
    manyNumbers += "]";
    struct Case {
        const char* name;
        std::string text;
        int code;
    };
    const std::vector<Case> cases = {
        {"no instrument", "begin\nt0 CorvinVoice Loudness: 1\nend\n", 7},
        {"header line of no kind", "Instrument_Info { V }\nFoo bar\nbegin\nend\n", 7},
        {"missing section value", "Score_Info{ Resolution: }\nInstrument_Info { V }\nbegin\nend\n", 7},
        {"no begin line", "Instrument_Info { V }\n", 7},
        {"unclosed block", "Instrument_Info { V \nbegin\nend\n", 7},
        {"26 instruments", manyInstruments + "begin\nend\n", 7},
        {"101 declarations", "Instrument_Info { V }\nDef generator nvar 101 g V\nbegin\nend\n", 7},
        {"declaration name too long", "Instrument_Info { V }\nDef generator " + longName + " V\nbegin\nend\n", 7},
        {"header line too long", "Instrument_Info { V }\n//" + std::string(250, 'x') + "\nbegin\nend\n", 7},
        // The blank line continues the first event line; the comment counts.
        {"invalid time", kHeader + "t0 CorvinVoice Loudness: 1\n\n// note\nx1 CorvinVoice Loudness: 1\nend\n", 202},
        {"invalid duration", kHeader + "t0 CorvinVoice Duration: 0.5\nend\n", 2},
        {"invalid parameter", kHeader + "t0 CorvinVoice Loudnes: 1\nend\n", 3},
        {"unquoted text", kHeader + "t0 CorvinVoice Lyrics: la\nend\n", 4},
        {"note number 0", kHeader + "t0 CorvinVoice NoteNumber: 0\nend\n", 4},
        {"invalid instrument", kHeader + "t0 CorvinVoice Loudness: 1\nt1 Piano Loudness: 1\nend\n", 105},
        {"three envelope numbers", kHeader + "t0 CorvinVoice PitchEnvelope: [0 1 2]\nend\n", 6},
        {"unclosed envelope", kHeader + "t0 CorvinVoice PitchEnvelope: [0 1 2 3\nend\n", 6},
        {"too many envelope numbers", kHeader + "t0 CorvinVoice PitchEnvelope: " + manyNumbers + "\nend\n", 6},
        {"event line too long",
         kHeader + "t0 CorvinVoice Lyrics: \"" + std::string(CTactusReader::kMaxEventLine, 'a') + "\"\nend\n", 4},
        {"no end line", kHeader + "t0 CorvinVoice Loudness: 1\nt1 CorvinVoice Loudness: 2\n", 202},
        {"nothing after begin", kHeader, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTactusReader reader;
        EXPECT_EQ(reader.ReadText(c.text), c.code);
    }
}

TEST(TactusReader, ScoreInfoOnAnEventLineChangesLaterTimes)
{
    CTactusReader reader;
    // The Score_Info line yields no item but changes the resolution from there on: t1.5f is 1 +
    // 5/10 = 1.5, where 25 frames to the second would give 1.2.
    ASSERT_EQ(reader.ReadText(kHeader + "t0 Score_Info Resolution: 10\nt1.5f CorvinVoice Loudness: 1\nend\n"), 0);
    ASSERT_EQ(reader.GetItemCount(), 1);
    EXPECT_DOUBLE_EQ(reader.GetItem(0)->time, 1.5);
}

TEST(TactusReader, SeekingOverTheItems)
{
    CTactusReader reader;
    ASSERT_EQ(reader.ReadText(kHeader + "t0 CorvinVoice Loudness: 1\nt1 CorvinVoice Loudness: 2\n"
                                        "t2 CorvinVoice Loudness: 3\nend\n"),
              0);
    // The end of a range is exclusive, so of the items at 0, 1 and 2 just the one at 1 counts. A
    // range beyond the last item gives -1, not 0, which callers must not add up as a count.
    EXPECT_EQ(reader.CountItemsInRange(0.5, 2.0), 1);
    EXPECT_EQ(reader.CountItemsInRange(3.0, 4.0), -1);
    std::vector<const TactusItem*> selected;
    EXPECT_EQ(reader.SelectItemsInRange(0.0, 2.0, &selected, 0), 2);
    EXPECT_EQ(selected.size(), 2u);
    // Seeking places the read position at the first item not before the given time, here the one
    // at 1. NextItem then advances on each call and returns null after the last.
    reader.SeekTime(0.5);
    const TactusItem* item = reader.NextItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->number, 2.0);
    EXPECT_EQ(reader.NextItem()->number, 3.0);
    EXPECT_EQ(reader.NextItem(), nullptr);
    // The capture has to exist before the seek, because the message about a time past the last
    // item is written during that call.
    scorelog::Capture log;
    reader.SeekTime(5.0);
    EXPECT_EQ(log.Out(), "Not a correct time\n");
}

TEST(TactusReader, TokenizerAndHelpers)
{
    std::optional<std::string> line = std::string("  key: value");
    std::string token;
    // The result is 1 while a delimiter ended the token and 0 when the text ran out; in that case
    // the line loses its value, which ends a reading loop. Leading delimiters are skipped.
    EXPECT_EQ(CTactusReader::NextToken(line, " :", token, 1), 1);
    EXPECT_EQ(token, "key");
    EXPECT_EQ(*line, " value");
    EXPECT_EQ(CTactusReader::NextToken(line, " :", token, 1), 0);
    EXPECT_EQ(token, "value");
    EXPECT_FALSE(line.has_value());
    line = std::string(":");
    // With nothing but delimiters the token is empty and the line stays unchanged, so a loop that
    // waits for the line to lose its value would not end here.
    EXPECT_EQ(CTactusReader::NextToken(line, " :", token, 1), 0);
    EXPECT_EQ(token, "");
    EXPECT_EQ(*line, ":");
    line = std::string("a:b");
    // A last argument of 0 leaves the delimiter at the front of the rest, so the caller can see
    // which one ended the token.
    EXPECT_EQ(CTactusReader::NextToken(line, ":", token, 0), 1);
    EXPECT_EQ(*line, ":b");
    int found = 0;
    std::vector<std::string> parts;
    line = std::string("a b c");
    CTactusReader::SplitTokens(line, 5, " ", &found, &parts);
    // The number found is one less than the number of parts: three parts give 2.
    EXPECT_EQ(found, 2);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
    int hasPoint = 0;
    // The point separates parts just as the colon does: 1, 30 and 5.
    EXPECT_EQ(CTactusReader::CountTimeParts("1:30.5", &hasPoint), 3);
    EXPECT_EQ(hasPoint, 1);
    EXPECT_EQ(CTactusReader::RoundToDecimals(1.23456f, 2), 1.23f);
    EXPECT_TRUE(CTactusReader::StartsBlank(" x"));
    std::string folder, name;
    CTactusReader::SplitPath("a/b/c.sco", &folder, &name);
    EXPECT_EQ(folder, "a/b");
    EXPECT_EQ(name, "c.sco");
    int relative = 0;
    // A2 is note 57 by the numbering above, twelve semitones below 69 at 440 Hz, hence 220.
    EXPECT_DOUBLE_EQ(CTactusReader::ParseFrequency("A2", &relative), 220.0);
    EXPECT_DOUBLE_EQ(CTactusReader::ParseFrequency("+f440", &relative), 440.0);
    EXPECT_EQ(relative, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(CTactusReader::ParseDynamic("mf")), 0.6f);
    EXPECT_EQ(CTactusReader::LookupKeyword("phrase"), 60);
    EXPECT_EQ(CTactusReader::LookupKeyword("loudness"), -1);
}

} // namespace
