/*
 * Feeds hand-written one-track MIDI files to the lyric note reader and checks the text, start,
 * duration, frequency and velocity of the notes it lists. A track body is a string of delta times
 * and raw event bytes; Collect adds the end-of-track event, writes the file and reads it back.
 * Taken together, the expected values show that a lyric is matched when a note ends, not when it
 * begins, and that the note taking the lyric "start" is left out of the list and sets the zero
 * tick for notes ending after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SmfBytes.h"
#include "score/MidiLyricNoteReader.h"
#include "score/ScoreLog.h"
#include "support/TempDir.h"

namespace {

using smfbytes::Bytes;
using smfbytes::Meta;

// Collects the notes of a one-track file with the given track body.
CMidiLyricNoteList Collect(const std::string& body, int* result = nullptr)
{
    // Declared in this order, the directory is still there while Read runs, and the list outlives
    // the reader that fills it.
    testsupport::TempDir dir;
    const std::string path = dir.file("lyrics.mid");
    testsupport::writeFileBytes(path, smfbytes::File(0, 480, {body + smfbytes::EndOfTrack()}));
    CMidiLyricNoteList list;
    scorelog::Capture log;
    CMidiLyricNoteReader reader(path.c_str(), &list);
    const int read = reader.Read();
    if (result)
        *result = read;
    return list;
}

// Delta times of 480 ticks as a variable-length quantity.
const int k480a = 0x83, k480b = 0x60;

TEST(MidiLyricNoteReader, PairsEachLyricWithTheNextNoteToEnd)
{
    // The note on key 60 uses up "start" and gives no entry. Its on-tick, 0, becomes the zero
    // tick, so the second note starts at 480 - 0 and lasts 960 - 480.
    int read = 0;
    const CMidiLyricNoteList list = Collect(Meta(0, 5, "start") +                    //
                                                Bytes({0x00, 0x90, 60, 90}) +        // tick 0
                                                Bytes({k480a, k480b, 0x80, 60, 0}) + // 480
                                                Meta(0, 5, "la") +                   //
                                                Bytes({0x00, 0x90, 69, 100}) +       // 480
                                                Bytes({k480a, k480b, 0x80, 69, 64}), // 960
                                            &read);
    EXPECT_EQ(read, 1);
    ASSERT_EQ(list.GetCount(), 1);
    const CMidiLyricNote* note = list.GetNote(0);
    EXPECT_EQ(note->GetText(), "la");
    EXPECT_EQ(note->GetStart(), 480.0);
    EXPECT_EQ(note->GetDuration(), 480.0);
    EXPECT_EQ(note->GetFrequency(), 440.0f);
    EXPECT_EQ(note->GetVelocity(), 100.0f); // the note-on's, not the note-off's
}

TEST(MidiLyricNoteReader, KeyFrequencies)
{
    // Twelve keys make an octave, so key 48 must give half of key 60.
    EXPECT_EQ(static_cast<float>(KeyToFrequency(60)), 261.625557f);
    EXPECT_NEAR(KeyToFrequency(48), 261.625557 / 2, 261.625557 * 1e-7);
    EXPECT_NEAR(KeyToFrequency(69), 440.0, 1e-4);
}

TEST(MidiLyricNoteReader, VelocityZeroNoteOnEndsTheNoteAndLoneNotesAreIgnored)
{
    // The note on key 62 ends at tick 16 before any lyric has come, so it gives no entry and
    // leaves "ka" for the note on key 64.
    const CMidiLyricNoteList list = Collect(Bytes({0x00, 0x90, 62, 50, 0x10, 0x90, 62, 0}) + // no lyric waiting
                                            Meta(0, 5, "ka") +                               // tick 16
                                            Bytes({0x00, 0x90, 64, 70, 0x20, 0x90, 64, 0})); // 16 .. 48
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetNote(0)->GetText(), "ka");
    EXPECT_EQ(list.GetNote(0)->GetStart(), 16.0);
    EXPECT_EQ(list.GetNote(0)->GetDuration(), 32.0);
}

TEST(MidiLyricNoteReader, TheLyricRingWrapsAfterEightLyrics)
{
    std::string body;
    // Eight lyrics bring the ring back to where it began, which looks the same as empty.
    for (int i = 1; i <= 8; ++i)
        body += Meta(0, 5, "l" + std::to_string(i));
    body += Bytes({0x00, 0x90, 60, 90, 0x10, 0x80, 60, 0}); // eight waiting count as none
    body += Meta(0, 5, "ninth");
    // Now one lyric is waiting: the note on key 60 takes it and the one on key 61 finds none,
    // hence a count of 1.
    body += Bytes({0x00, 0x90, 60, 90, 0x10, 0x80, 60, 0, 0x00, 0x90, 61, 90, 0x10, 0x80, 61, 0});
    const CMidiLyricNoteList list = Collect(body);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetNote(0)->GetText(), "ninth");
}

TEST(MidiLyricNoteReader, LongLyricsAreCutAndNotesBeforeTheStartMarkStartBeforeZero)
{
    const std::string longLyric(120, 'x');
    // Both notes end at tick 48, but the note-off of key 60 comes first, so that note takes the
    // long lyric, cut to 99 characters, while the zero tick is still 0.
    const CMidiLyricNoteList list = Collect(Meta(0, 5, longLyric) +                         //
                                            Bytes({0x00, 0x90, 60, 90}) +                   // tick 0: before the mark
                                            Meta(0x20, 5, "start") +                        // tick 32
                                            Bytes({0x00, 0x90, 62, 90}) +                   // the start note at 32
                                            Bytes({0x10, 0x80, 60, 0, 0x00, 0x80, 62, 0})); // both end at 48
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetNote(0)->GetText(), std::string(99, 'x'));
    EXPECT_EQ(list.GetNote(0)->GetStart(), 0.0); // the start mark comes after this note ended
    EXPECT_EQ(list.GetNote(0)->GetDuration(), 48.0);

    // Key 60 is still held when key 62 ends at 48 and moves the zero tick to 32. "oh" arrives
    // after key 60 was struck and still goes to it: start 0 - 32, duration 64 - 0.
    const CMidiLyricNoteList early = Collect(Bytes({0x00, 0x90, 60, 90}) +                    // tick 0
                                             Meta(0x20, 5, "start") +                         // 32
                                             Bytes({0x00, 0x90, 62, 90, 0x10, 0x80, 62, 0}) + // zero tick = 32
                                             Meta(0, 5, "oh") + Bytes({0x10, 0x80, 60, 0}));  // ends at 64
    ASSERT_EQ(early.GetCount(), 1);
    EXPECT_EQ(early.GetNote(0)->GetStart(), -32.0);
    EXPECT_EQ(early.GetNote(0)->GetDuration(), 64.0);
}

TEST(MidiLyricNoteReader, UnreadableFileGivesNothing)
{
    testsupport::TempDir dir;
    CMidiLyricNoteList list;
    CMidiLyricNoteReader reader(dir.file("none.mid").c_str(), &list);
    EXPECT_EQ(reader.Read(), 0);
    EXPECT_EQ(list.GetCount(), 0);
}

} // namespace
