// The reference note table: note names, frequencies, rests and the capacity it never writes beyond.
#include <gtest/gtest.h>

#include "karaoke/KaraokeScore.h"
#include "platform/MessageSink.h"

TEST(KaraokeScore, NoteNamesGiveCentsFromA4)
{
    // The octave number in these names advances at A, not at C: C4 is three semitones above A4
    // (300), and B3 is A3 plus a tone, -1200 + 200 = -1000. "Silence" is a valid name with a value
    // of its own, so it must not raise a message.
    const struct {
        const char* name;
        int cents;
    } cases[] = {{"A4", 0},    {"C4", 300},   {"B3", -1000}, {"G1", -2600},
                 {"B6", 2600}, {"G#4", 1100}, {"A5", 1200},  {"Silence", -10000}};
    platform::defaultMessageSink().clear();
    for (const auto& c : cases)
        EXPECT_EQ(CKaraokeScore::NoteNameToCents(c.name), c.cents) << c.name;
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());
    // 0 is also the value of A4, so the return value alone can't tell an unknown name from a real
    // one; only the message does. Flats and a trailing space count as unknown.
    for (const char* name : {"Bb4", "F1", "C7", "A4 ", ""}) {
        EXPECT_EQ(CKaraokeScore::NoteNameToCents(name), 0) << name;
        EXPECT_EQ(platform::defaultMessageSink().texts().back(), "Converting a note that does not exist!!!");
    }
}

TEST(KaraokeScore, NotesRestsAndClosedSilences)
{
    CKaraokeScore table;
    EXPECT_EQ(table.GetCapacity(), 2000);
    // 1200 cents double the 440 Hz of A4. The second add at index 0 replaces the entry.
    ASSERT_EQ(table.AddNote(0, 1200, -15.0f, 0.0f, 1.0f), 0);
    EXPECT_FLOAT_EQ(table.Note(0).frequency, 880.0f);
    ASSERT_EQ(table.AddNote(0, 0, -15.0f, 0.0f, 1.0f), 0);
    EXPECT_FLOAT_EQ(table.Note(0).frequency, 440.0f);

    CKaraokeScore melody(10);
    melody.AddSilence(0);
    melody.AddNote(1, 0, -15.0f, 1.0f, 0.5f);
    // Closing gives the silence at 0 the time up to the next note, 1.0, and appends a silence from
    // the last note's end, 1.0 + 0.5 = 1.5, to 3.0.
    melody.CloseSilences(3.0f);
    ASSERT_EQ(melody.GetNoteCount(), 3);
    EXPECT_FLOAT_EQ(melody.Note(0).duration, 1.0f);
    EXPECT_TRUE(melody.Note(2).IsSilence());
    EXPECT_FLOAT_EQ(melody.Note(2).begin, 1.5f);
    EXPECT_FLOAT_EQ(melody.Note(2).duration, 1.5f);
    const double T = 0.01;
    EXPECT_EQ(melody.Note(1).GetBeginFrame(T), 100);
    EXPECT_EQ(melody.Note(1).GetEndFrame(T), 150);
    EXPECT_TRUE(melody.Note(2).IsLongSilence());
    EXPECT_TRUE(melody.Note(1).IsNoteLongerThan(T));
    int index = -1;
    double into = 0, left = 0;
    EXPECT_EQ(melody.FindNoteAtTime(1.2, &index, &into, &left), 1);
    EXPECT_EQ(index, 1);
    EXPECT_NEAR(into, 0.2, 1e-6);
}

TEST(KaraokeScore, AddsAtOrBeyondTheCapacityAreRefused)
{
    CKaraokeScore table(2);
    EXPECT_EQ(table.AddNote(0, 0, -15.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(table.AddSilence(1), 0);
    // With capacity 2 the valid indexes are 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(table.AddNote(2, 0, -15.0f, 0.0f, 1.0f), CKaraokeScore::kRefused);
    EXPECT_EQ(table.AddSilence(-1), CKaraokeScore::kRefused);
    EXPECT_EQ(table.SetUndefinedNote(5, 100.0f, 0.0f, -1.0f, 1.0f), CKaraokeScore::kRefused);
    EXPECT_EQ(table.AddNoteByName(2, "A4", 0.0f, 0.0f, 1.0f), CKaraokeScore::kRefused);
    EXPECT_EQ(table.GetNoteCount(), 2);
    // Writing one entry again never counts beyond the capacity.
    table.AddSilence(1);
    table.CloseSilences(5.0f);
    EXPECT_EQ(table.GetNoteCount(), 2);
}
