/*
 * Checks how note-ons are paired with the events that end them, and the order in which a track's
 * events take effect. Each case builds a small track with TrackOf, and Notes turns the pairs found
 * into text to compare with the expected lines. The same track then goes through EffectOrder,
 * which may move events only within their own tick.
 */
#include "score/MidiNotes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct Message {
    int tick, status, key, velocity;
};

CMidiFile::Track TrackOf(std::initializer_list<Message> messages)
{
    CMidiFile::Track track;
    track.SetGrowable(true);
    // Events are appended as written, without sorting: the cases depend on the order of messages
    // that share a tick.
    for (const Message& m : messages)
        track.Append(CMidiEvent(m.tick, 0, m.status, m.key, m.velocity));
    return track;
}

// The notes as "key on-tick end-tick" lines.
std::string Notes(const CMidiFile::Track& track)
{
    std::string out;
    // A pair holds event indices into the track, not ticks, so key and times are looked up there.
    // The expected lines follow the order of the note-ons.
    for (const midinotes::Note& note : midinotes::PairNotes(track))
        out += std::to_string(track.ElementAt(note.on)->GetByte(1)) + " " +
               std::to_string(track.ElementAt(note.on)->GetTick()) + " " +
               std::to_string(track.ElementAt(note.end)->GetTick()) + "\n";
    return out;
}

TEST(MidiNotes, NothingAtTheTickOfANewNoteEndsItButItsOwnNoteOff)
{
    struct Case {
        const char* name;
        CMidiFile::Track track;
        const char* notes;
    };
    // In the first case the note-off at 480 follows the new note-on but ends the note from tick 0;
    // the new one lasts to 960. The second case strikes the new note with 0x91 and ends it with
    // 0x90, so pairing goes by key and not by channel. In the overlapping case the second note-on
    // ends the first note at 240, and the note-off at 720 is left without a note.
    const Case cases[] = {
        {"legato, the new note-on written first",
         TrackOf({{0, 0x90, 60, 90}, {480, 0x90, 60, 80}, {480, 0x80, 60, 0}, {960, 0x80, 60, 0}}),
         "60 0 480\n60 480 960\n"},
        {"legato, a velocity-0 note-on as the note-off",
         TrackOf({{0, 0x90, 60, 90}, {480, 0x91, 60, 80}, {480, 0x90, 60, 0}, {960, 0x90, 60, 0}}),
         "60 0 480\n60 480 960\n"},
        {"legato, the note-off written first",
         TrackOf({{0, 0x90, 60, 90}, {480, 0x80, 60, 0}, {480, 0x90, 60, 80}, {960, 0x80, 60, 0}}),
         "60 0 480\n60 480 960\n"},
        {"other keys at the tick keep their own ends",
         TrackOf({{0, 0x90, 60, 90},
                  {0, 0x90, 64, 90},
                  {480, 0x90, 60, 80},
                  {480, 0x90, 67, 80},
                  {480, 0x80, 64, 0},
                  {480, 0x80, 60, 0},
                  {960, 0x80, 60, 0},
                  {960, 0x80, 67, 0}}),
         "60 0 480\n64 0 480\n60 480 960\n67 480 960\n"},
        {"a note of no length where nothing sounded stays one",
         TrackOf({{0, 0x90, 60, 90}, {0, 0x80, 60, 0}, {480, 0x90, 62, 90}, {960, 0x80, 62, 0}}),
         "60 0 0\n62 480 960\n"},
        {"overlapping notes of one key: the second retriggers the key",
         TrackOf({{0, 0x90, 60, 90}, {240, 0x90, 60, 90}, {480, 0x80, 60, 0}, {720, 0x80, 60, 0}}),
         "60 0 240\n60 240 480\n"},
        {"a doubled note: two note-ons of one key at one tick",
         TrackOf({{0, 0x90, 60, 90}, {0, 0x90, 60, 90}, {480, 0x80, 60, 0}, {480, 0x80, 60, 0}}),
         "60 0 480\n60 0 480\n"},
        {"a note without its end lasts to the track's last event",
         TrackOf({{0, 0x90, 60, 90}, {100, 0xB0, 7, 100}, {300, 0xC0, 1, 0}}), "60 0 300\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Notes(c.track), c.notes);
        // Every event is taken once, at its own tick.
        const std::vector<int> order = midinotes::EffectOrder(c.track);
        // The size must match before the loop, which uses p as an index into the track as well.
        ASSERT_EQ(order.size(), static_cast<size_t>(c.track.GetCount()));
        for (size_t p = 0; p < order.size(); ++p)
            EXPECT_EQ(c.track.ElementAt(order[p])->GetTick(), c.track.ElementAt(static_cast<int>(p))->GetTick());
    }
}

} // namespace
