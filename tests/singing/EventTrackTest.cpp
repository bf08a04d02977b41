// Time-line tracks: appending, finding by time, inserting, removing with close and split, the shift
// mode, the items' names and transition flag, and the note event's pitch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/ScoreNote.h"
#include "singing/EventTrack.h"
#include "singing/NoteEvent.h"
#include "singing/NoteItem.h"
#include "singing/PerformedNote.h"
#include "singing/PhonemeUnitEvent.h"
#include "singing/VibratoEvent.h"

namespace {

// Builds small tracks and lists and compares begins, durations and end times after each change.
// Item creates heap items that the tests hand to a track and do not delete themselves, while the
// CEventList test links items living on the stack. Fill gives the track tests the same three
// items, and Begins reads the result back through the links between them. The last two tests look
// at single events without a track: their names, flags, pitch and times.
CTimedEvent* Item(double duration)
{
    return new CNoteItem(0, duration, nullptr, 0, 0.0f, 0.0f);
}

// A track of items of 0.5, 0.25 and 1.0 s appended in turn.
void Fill(CEventTrack& track)
{
    // A null second argument appends. The durations are exact in binary, so the begins can be
    // compared without a tolerance.
    for (double d : {0.5, 0.25, 1.0})
        track.InsertBefore(Item(d), nullptr);
}

// Follows the next pointers from the head, so a broken link shows up as a missing begin; an empty
// track gives an empty list.
std::vector<double> Begins(const CEventTrack& track)
{
    std::vector<double> begins;
    for (CTimedEvent* e = track.GetHead(); e; e = e->GetNext())
        begins.push_back(e->GetBegin());
    return begins;
}

} // namespace

TEST(EventTrack, AppendedItemsGoBackToBack)
{
    CEventTrack track;
    EXPECT_EQ(track.GetEndTime(), 0.0);
    EXPECT_EQ(track.FindEventAt(0.0), nullptr);
    Fill(track);
    EXPECT_EQ(Begins(track), (std::vector<double>{0.0, 0.5, 0.75}));
    EXPECT_DOUBLE_EQ(track.GetEndTime(), 1.75);
    EXPECT_EQ(track.GetCount(), 3);
    // Indices end at 2 here; one past the last gives null.
    EXPECT_EQ(track.GetEventAt(3), nullptr);
}

// An item owns its begin but not its end: 0.5 finds the second item and 1.75, the end of the
// track, finds none. A time 5e-9 s before a begin already counts as that begin, while 5e-8 s
// before it still belongs to the item in front.
TEST(EventTrack, FindEventAtTable)
{
    CEventTrack track;
    Fill(track);
    struct Case {
        double t;
        int index; // -1: none
    };
    // In rising and falling order, so the cursor walks both ways.
    const Case cases[] = {{0.0, 0},   {0.5, 1}, {0.5 - 5e-9, 1}, {0.5 - 5e-8, 0}, {1.7, 2},
                          {1.75, -1}, {0.6, 1}, {-0.1, -1},      {0.75, 2},       {0.2, 0}};
    // All cases share one track, so each search starts from the state the previous one left,
    // including after a search that found nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        CTimedEvent* found = track.FindEventAt(c.t);
        EXPECT_EQ(found, c.index < 0 ? nullptr : track.GetEventAt(c.index));
    }
}

TEST(EventTrack, RemoveCloseSplitAndInsertBefore)
{
    {
        CEventTrack track;
        Fill(track);
        // The 0.25 s item goes and the one behind it moves up from 0.75 to 0.5, so the end falls
        // from 1.75 to 1.5.
        track.RemoveAndClose(track.GetEventAt(1));
        EXPECT_EQ(Begins(track), (std::vector<double>{0.0, 0.5}));
        EXPECT_DOUBLE_EQ(track.GetEndTime(), 1.5);
        // Null leaves the track as it is.
        track.RemoveAndClose(nullptr);
        EXPECT_EQ(track.GetCount(), 2);
    }
    {
        CEventTrack track;
        Fill(track);
        // The neighbours share the freed 0.25 s and the end stays put: 0.4 of it, 0.1 s, lengthens
        // the first item to 0.6, and the other 0.15 s lets the last begin at 0.6 and last 1.15.
        // The share is a float, hence the wider tolerance.
        track.RemoveAndSplit(track.GetEventAt(1), 0.4f);
        ASSERT_EQ(track.GetCount(), 2);
        EXPECT_NEAR(track.GetEventAt(0)->GetDuration(), 0.6, 1e-8);
        EXPECT_NEAR(track.GetEventAt(1)->GetBegin(), 0.6, 1e-8);
        EXPECT_NEAR(track.GetEventAt(1)->GetDuration(), 1.15, 1e-8);
        EXPECT_NEAR(track.GetEndTime(), 1.75, 1e-12);
    }
    {
        CEventTrack track;
        Fill(track);
        CTimedEvent* inserted = Item(0.2);
        // Takes the place of the item at 0.5 and pushes the later ones back by its 0.2 s, to 0.7
        // and 0.95.
        track.InsertBefore(inserted, track.GetEventAt(1));
        EXPECT_EQ(track.GetEventAt(1), inserted);
        const std::vector<double> begins = Begins(track);
        ASSERT_EQ(begins.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(begins[i], (std::vector<double>{0.0, 0.5, 0.7, 0.95})[i], 1e-12);
    }
}

TEST(EventList, EqualBeginsInsertAfterAndShiftModeRunsToTheTail)
{
    CEventList list;
    CTimedEvent a(1, 1.0, 1.0), b(1, 2.0, 1.0), c(1, 1.0, 0.5), d(1, 3.0, 1.0);
    list.Insert(&a);
    list.Insert(&b);
    list.Insert(&d);
    // Inserted last although it begins with a at 1.0, so the list has to place it between a and b.
    list.Insert(&c);
    EXPECT_EQ(a.GetNext(), &c);
    EXPECT_EQ(c.GetNext(), &b);
    EXPECT_EQ(list.FindAtTime(1.0), &c); // the last of equal begins

    // Moves c from 1.0 to 2.0 and b from 2.0 to 3.0, both ends of the range included.
    list.ShiftTimes(&c, &b, 1.0);
    EXPECT_EQ(c.GetBegin(), 2.0);
    EXPECT_EQ(b.GetBegin(), 3.0);
    EXPECT_EQ(d.GetBegin(), 3.0) << "mode 0 stops at the last event given";
    list.SetShiftMode(1);
    // The range names only c, yet b and d behind it move from 3.0 to 4.0 as well.
    list.ShiftTimes(&c, &c, 1.0);
    EXPECT_EQ(b.GetBegin(), 4.0);
    EXPECT_EQ(d.GetBegin(), 4.0) << "mode 1 runs on to the tail";
}

TEST(TrackItems, NamesTransitionFlagAndLongNames)
{
    CNoteItem unnamed(4, 0.1, nullptr, 2, 0.0f, 0.0f);
    // A null name falls back to "normal", for note items and vibrato events alike.
    EXPECT_STREQ(unnamed.GetTemplateName(), "normal");
    CVibratoEvent vibrato(1, 0.1, nullptr, 0);
    EXPECT_STREQ(vibrato.GetName(), "normal");
    const std::string longName(40, 'x');
    CNoteItem longNote(4, 0.1, longName.c_str(), 0, 0.0f, 0.0f);
    // Names are cut to 19 characters, not refused.
    EXPECT_EQ(std::string(longNote.GetTemplateName()), std::string(19, 'x'));
    CVibratoEvent longVibrato(1, 0.1, longName.c_str(), 0);
    EXPECT_EQ(std::string(longVibrato.GetName()), std::string(19, 'x'));

    // The flag is 0 when both units are the same and 1 when they differ.
    EXPECT_EQ(CPhonemeUnitEvent(3, 3, 0.1, -1.0f).GetTransitionFlag(), 0);
    EXPECT_EQ(CPhonemeUnitEvent(3, 5, 0.1, -1.0f).GetTransitionFlag(), 1);
    CPhonemeUnitEvent unit(7, 3, 5, 0.1, 0.25f);
    EXPECT_EQ(unit.GetExtraValue(), 7);
    EXPECT_EQ(unit.GetUnitEnvelope()->GetPointCount(), 2);
}

TEST(NoteEvent, PitchTimesAndPerformedNotes)
{
    struct Case {
        unsigned char number;
        float pitch;
    };
    // Pitch is in cents from note 69, 100 per semitone: 60 gives -9 x 100 = -900. Number 200 is
    // held at 127, which gives 58 x 100 = 5800.
    for (const Case& c : {Case{69, 0.0f}, Case{60, -900.0f}, Case{127, 5800.0f}, Case{200, 5800.0f}}) {
        CScoreNote note;
        note.SetNoteNumber(c.number);
        // The note's times are in milliseconds and the event's in seconds: 1500 + 20 gives a begin
        // of 1.52, and 250 more the tail of 1.77.
        note.SetBeginTime(1500.0);
        note.SetOnsetOffset(20.0);
        note.SetDuration(250.0);
        CNoteEvent event(nullptr, nullptr, 4, nullptr, &note, nullptr, 0.0116f);
        EXPECT_FLOAT_EQ(event.GetPitch(), c.pitch) << int(c.number);
        EXPECT_DOUBLE_EQ(event.GetBegin(), 1.52);
        EXPECT_DOUBLE_EQ(event.GetDuration(), 0.25);
        EXPECT_DOUBLE_EQ(event.GetTailSpan(), 1.77);
        EXPECT_EQ(event.GetTag(), 4);
    }
    CScoreNote note;
    note.SetNoteNumber(60);
    note.SetDuration(1000.0);
    CNoteEvent event(nullptr, nullptr, 0, nullptr, &note, nullptr, 0.0116f);
    // The return value is 1 with and without notes, so HasPerformedNotes is what tells the two
    // apart.
    EXPECT_EQ(event.SetPerformedNotes(nullptr), 1);
    EXPECT_FALSE(event.HasPerformedNotes());
    CPerformedNote first, second;
    first.SetEnd(0.25);
    second.SetEnd(0.5);
    // Performed note names keep three characters.
    second.SetName("long");
    EXPECT_STREQ(second.GetName(), "lon");
    CPerformedNote* source[] = {&first, &second};
    // The array carries no length, so the last index is set first: 1 stands for two notes.
    event.SetLastPerformedIndex(1);
    EXPECT_EQ(event.SetPerformedNotes(source), 1);
    ASSERT_TRUE(event.HasPerformedNotes());
    EXPECT_STREQ(event.GetPerformedNote(1)->GetName(), "lon");
    // With performed notes the tail comes from the end of the last one, 0.5, and not from the
    // score note's 1.0 s.
    EXPECT_DOUBLE_EQ(event.GetTailSpan(), 0.5);
}
