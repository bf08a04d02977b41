/*
 * Tests how a score orders, links and filters events, when it passes notes to a bound model, how
 * performance rules retime notes, and how the note buffer grows. Events owns what the tests
 * insert, while the score works on bare pointers; RecordingModel logs the calls it receives, so
 * order and timing can be compared as a list. A note is passed on once its successor is known, and
 * inserting null closes the score and releases the last one. Messages and log lines are checked
 * through the message sink and scorelog::Capture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RecordingModel.h"
#include "platform/MessageSink.h"
#include "score/PerformanceNote.h"
#include "score/PerformanceRules.h"
#include "score/Score.h"
#include "score/ScoreControlEvent.h"
#include "score/ScoreLog.h"
#include "score/ScoreNoteBuffer.h"

namespace {

using Call = RecordingModel::Call;

// Owns the events a test inserts, as a reader would.
struct Events {
    // The score refers to these objects without owning them, so an Events has to be declared
    // before the scores that use it. Growth of the vector moves the unique_ptrs but not the
    // events, so pointers handed out stay valid.
    std::vector<std::unique_ptr<CScoreEvent>> owned;

    // The defaults describe a note that passes the score's filter: a lyric that is not empty and a
    // key other than 0.
    CScoreNote* Note(double begin, const char* lyric = "la", double duration = 0.5, int key = 60)
    {
        auto note = std::make_unique<CScoreNote>(begin, nullptr);
        note->SetLyrics(lyric);
        note->SetDuration(duration);
        note->SetNoteNumber(static_cast<unsigned char>(key));
        owned.push_back(std::move(note));
        return static_cast<CScoreNote*>(owned.back().get());
    }
    CScoreControlEvent* Control(double time, int category = 4)
    {
        owned.push_back(std::make_unique<CScoreControlEvent>(time, category, 0));
        return static_cast<CScoreControlEvent*>(owned.back().get());
    }
};

std::vector<double> Times(const CScore& score)
{
    std::vector<double> times;
    for (const CScoreEvent* event : score.GetEventArray())
        times.push_back(event->GetTime());
    return times;
}

TEST(Score, InsertionKeepsBeginTimeOrderAndLinks)
{
    Events e;
    CScore score;
    CScoreNote* a = e.Note(0.0);
    CScoreNote* c = e.Note(1.0);
    CScoreNote* b = e.Note(0.5);
    score.InsertNote(a);
    score.InsertNote(c);
    score.InsertNote(b);
    EXPECT_EQ(Times(score), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(a->GetNextNote(), b);
    EXPECT_EQ(b->GetNextNote(), c);
    EXPECT_EQ(c->GetNextNote(), nullptr);
}

TEST(Score, EqualTimesAppendAfterTheExistingEvent)
{
    Events e;
    CScore score;
    CScoreNote* first = e.Note(0.0);
    CScoreNote* second = e.Note(1.0, "a");
    CScoreNote* same = e.Note(1.0, "b");
    for (CScoreNote* note : {first, second, same})
        score.InsertNote(note);
    EXPECT_EQ(score.GetEvent(1), second);
    EXPECT_EQ(score.GetEvent(2), same);
    EXPECT_EQ(second->GetNextNote(), same);
}

// Events of one time keep the order they were inserted in, however many share it, and no insertion puts
// the score out of time order (a note before the only event is dropped like one before several).
TEST(Score, EventsOfOneTimeKeepTheirOrderAndTheScoreStaysInTimeOrder)
{
    Events e;
    CScore score;
    // The late x at 0.5 goes between a and b, f lands behind e as the last of the five notes at
    // 1.0, and y follows x. The times thus give a x y b c d e f.
    for (const auto& [time, lyric] : std::vector<std::pair<double, const char*>>{
             {0.0, "a"}, {1.0, "b"}, {1.0, "c"}, {1.0, "d"}, {1.0, "e"}, {0.5, "x"}, {1.0, "f"}, {0.5, "y"}})
        score.InsertNote(e.Note(time, lyric));
    std::vector<std::string> lyrics;
    for (int i = 0; i < score.GetEventCount(); ++i) {
        const CScoreNote* note = CScoreNote::FromEvent(score.GetEvent(i));
        lyrics.push_back(note->GetLyrics());
        EXPECT_EQ(note->GetNextNote(), i + 1 < score.GetEventCount() ? score.GetEvent(i + 1) : nullptr) << i;
    }
    EXPECT_EQ(lyrics, (std::vector<std::string>{"a", "x", "y", "b", "c", "d", "e", "f"}));

    CScore single;
    single.InsertNote(e.Note(2.0));
    scorelog::Capture log;
    single.InsertNote(e.Note(1.0, "early"));
    EXPECT_EQ(Times(single), (std::vector<double>{2.0}));
    EXPECT_EQ(log.Out(), "Score note at time 1 dropped: it begins before every event of the score\n");
}

TEST(Score, RestsAndNotesWithoutLyricAreFilteredBeforeTheModel)
{
    Events e;
    RecordingModel model;
    CScore score(&model);
    // Note number 0 marks a rest. It is dropped like a note with an empty or null lyric, whereas a
    // control event needs neither and is kept.
    score.InsertNote(e.Note(0.0, "la", 0.5, 0)); // rest
    score.InsertNote(e.Note(0.5, ""));           // empty lyric
    score.InsertNote(e.Note(1.0, nullptr));      // no lyric
    EXPECT_EQ(score.GetEventCount(), 0);
    score.InsertNote(e.Control(1.5)); // control events pass
    EXPECT_EQ(score.GetEventCount(), 1);
    score.InsertNote(nullptr);
    EXPECT_TRUE(model.calls.empty());
}

TEST(Score, NoteBeforeEveryEventIsDroppedAndLogged)
{
    Events e;
    CScore score;
    score.InsertNote(e.Note(1.0));
    score.InsertNote(e.Note(2.0));
    scorelog::Capture log;
    score.InsertNote(e.Note(0.5, "early"));
    EXPECT_EQ(Times(score), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(log.Out(), "Score note at time 0.5 dropped: it begins before every event of the score\n");
}

// The last number of a build call is 1 for the first build of a score and 0 for later ones. The
// first insertion builds nothing, as a's successor is not yet known.
TEST(Score, BoundModelBuildsEachNoteOnceItsSuccessorIsKnown)
{
    Events e;
    RecordingModel model;
    CScore score(&model);
    score.InsertNote(e.Note(0.0, "a"));
    EXPECT_TRUE(model.calls.empty());
    score.InsertNote(e.Note(1.0, "b"));
    EXPECT_EQ(model.calls, (std::vector<Call>{{"build", "a", 0.0, 1}}));
}

TEST(Score, BuildSequences)
{
    struct Insert {
        double time;
        const char* lyric; // null: a control event
    };
    struct Case {
        const char* name;
        std::vector<Insert> inserts; // then the score is closed
        std::vector<Call> calls;
    };
    // In the middle case, c's arrival builds a with flag 1, b's arrival at 0.5 gives a a new
    // successor and builds it again with 0, and closing builds c. A leading control event does not
    // use up the first-build flag. With a trailing one, a is built when the control event arrives,
    // so closing finds no note waiting at the end.
    const std::vector<Case> cases = {
        {"three notes",
         {{0.0, "a"}, {1.0, "b"}, {2.0, "c"}},
         {{"build", "a", 0.0, 1}, {"build", "b", 1.0, 0}, {"build", "c", 2.0, 0}}},
        {"one note", {{3.0, "d"}}, {{"build", "d", 3.0, 1}}},
        {"insertion in the middle builds the note before",
         {{0.0, "a"}, {1.0, "c"}, {0.5, "b"}},
         {{"build", "a", 0.0, 1}, {"build", "a", 0.0, 0}, {"build", "c", 1.0, 0}}},
        {"leading control event",
         {{0.0, nullptr}, {0.0, "a"}, {1.0, "b"}},
         {{"build", "a", 0.0, 1}, {"build", "b", 1.0, 0}}},
        {"control event, then one note", {{0.0, nullptr}, {0.5, "x"}}, {{"build", "x", 0.5, 1}}},
        {"trailing control event: closing builds nothing", {{0.0, "a"}, {1.0, nullptr}}, {{"build", "a", 0.0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events e;
        RecordingModel model;
        CScore score(&model);
        for (const Insert& insert : c.inserts)
            score.InsertNote(insert.lyric ? static_cast<CScoreEvent*>(e.Note(insert.time, insert.lyric))
                                          : e.Control(insert.time));
        score.InsertNote(nullptr);
        EXPECT_EQ(model.calls, c.calls);
    }
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());
}

TEST(Score, FailedBuildShowsTheErrorAndKeepsTheNote)
{
    Events e;
    RecordingModel model;
    // A result of 0 means failure. One build runs at the second insertion and one at closing,
    // hence two messages, and both notes remain in the score.
    model.buildResult = 0;
    CScore score(&model);
    score.InsertNote(e.Note(0.0));
    score.InsertNote(e.Note(1.0));
    EXPECT_EQ(score.GetEventCount(), 2);
    score.InsertNote(nullptr);
    EXPECT_EQ(platform::defaultMessageSink().texts(),
              (std::vector<std::string>{"Error in CorvinScore", "Error in CorvinScore"}));
    EXPECT_EQ(platform::defaultMessageSink().entries()[0].buttons, platform::Buttons::Ok);
}

// Finds an exact time. A missing time gives -1, but one past the last event gives -12, so a caller
// has to test for a negative result and not for -1. An empty range, 0 to -1, gives -1 as well.
TEST(Score, FindEventIndex)
{
    Events e;
    CScore score;
    for (double t : {0.0, 1.0, 2.0})
        score.InsertNote(e.Note(t));
    const CScore::EventArray& events = score.GetEventArray();
    struct Case {
        double time;
        int index;
    };
    for (const Case& c : {Case{1.0, 1}, Case{2.0, 2}, Case{0.0, 0}, Case{1.5, -1}, Case{3.0, -12}, Case{-1.0, -1}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(CScore::FindEventIndex(events, 0, events.GetCount() - 1, c.time), c.index);
    }
    CScore empty;
    EXPECT_EQ(CScore::FindEventIndex(empty.GetEventArray(), 0, -1, 1.0), -1);
}

// Returns the index at which a note would be inserted, behind events of the same time: 1.0 gives 2
// and 2.5 gives 3. A time at or after the last event gives -1, meaning append, and a null note
// gives -2.
TEST(Score, FindNotePosition)
{
    Events e;
    CScore score;
    for (double t : {0.0, 1.0, 2.0, 3.0})
        score.InsertNote(e.Note(t));
    const CScore::EventArray& events = score.GetEventArray();
    struct Case {
        double time;
        int position;
    };
    for (const Case& c :
         {Case{-1.0, 0}, Case{0.0, 1}, Case{0.5, 1}, Case{1.0, 2}, Case{2.5, 3}, Case{3.0, -1}, Case{4.0, -1}}) {
        SCOPED_TRACE(c.time);
        CScoreNote probe(c.time, nullptr);
        EXPECT_EQ(CScore::FindNotePosition(events, 0, events.GetCount() - 1, &probe), c.position);
    }
    EXPECT_EQ(CScore::FindNotePosition(events, 0, 3, nullptr), -2);
}

TEST(Score, GetEventClampsToTheLastEvent)
{
    Events e;
    CScore score;
    EXPECT_EQ(score.GetEvent(0), nullptr);
    CScoreNote* a = e.Note(0.0);
    CScoreNote* b = e.Note(1.0);
    score.InsertNote(a);
    score.InsertNote(b);
    EXPECT_EQ(score.GetEvent(0), a);
    EXPECT_EQ(score.GetEvent(7), b);
    EXPECT_EQ(score.GetEvent(-1), b);
}

// Durations of 1000 and 500 add up to 1500, returned as 1.5; the control event adds nothing.
TEST(Score, TotalDurationSumsNotesInThousandths)
{
    Events e;
    CScore score;
    score.InsertNote(e.Note(0.0, "a", 1000.0));
    score.InsertNote(e.Control(500.0));
    score.InsertNote(e.Note(1000.0, "b", 500.0));
    EXPECT_DOUBLE_EQ(score.GetTotalDuration(), 1.5);
}

// The limit is exclusive, so 5.0 stays silent. The warning does not reject the value, and the
// default of 500000 raises none because it does not pass through SetTempo.
TEST(Score, TempoAboveFiveWarnsAndStores)
{
    CScore score;
    EXPECT_EQ(score.GetTempo(), 500000.0);
    EXPECT_EQ(score.GetMeterNumerator(), 4);
    EXPECT_EQ(score.GetMeterDenominatorCode(), 2);
    score.SetTempo(5.0);
    EXPECT_TRUE(platform::defaultMessageSink().texts().empty());
    score.SetTempo(5.5);
    EXPECT_EQ(platform::defaultMessageSink().texts(),
              (std::vector<std::string>{"Warning::Tactus 'Tempo Signature' is TOO big!!!"}));
    EXPECT_EQ(score.GetTempo(), 5.5);
}

TEST(Score, CopyOfAScoreSharesEventsAndBuildsThem)
{
    Events e;
    CScore loaded;
    loaded.SetTempo(1.0);
    loaded.SetMeterNumerator(3);
    loaded.SetMeterDenominatorCode(3);
    loaded.InsertNote(e.Note(0.0, "a"));
    loaded.InsertNote(e.Note(1.0, "b"));
    RecordingModel model;
    // The loaded score has no model, so both builds come from the copy. This form takes over tempo
    // and meter along with the shared events; the form below takes just the event array and starts
    // with the default tempo.
    CScore bound(&loaded, &model);
    bound.InsertNote(nullptr);
    EXPECT_EQ(bound.GetTempo(), 1.0);
    EXPECT_EQ(bound.GetMeterNumerator(), 3);
    EXPECT_EQ(bound.GetMeterDenominatorCode(), 3);
    EXPECT_EQ(bound.GetEvent(0), loaded.GetEvent(0));
    EXPECT_EQ(model.calls, (std::vector<Call>{{"build", "a", 0.0, 1}, {"build", "b", 1.0, 0}}));

    CScore unbound(loaded.GetEventArray());
    EXPECT_EQ(unbound.GetEventCount(), 2);
    EXPECT_EQ(unbound.GetTempo(), 500000.0);
}

// Performance rules over notes at the given begins (ms), each 100 ms long unless given.
struct RulesOver {
    // The score points at these events and the rules are built from the closed score, so the
    // members are declared in order of dependence.
    Events e;
    CScore score;
    std::unique_ptr<CPerformanceRules> rules;

    RulesOver(const std::vector<double>& begins, const std::vector<double>& durations, int meterCode = 2)
    {
        for (std::size_t i = 0; i < begins.size(); ++i) {
            CScoreNote* note = e.Note(begins[i], "la", i < durations.size() ? durations[i] : 100.0);
            // Replaces the default of 0.6, so that a deviation of 0.1 visibly gives 0.6.
            note->SetLoudness(0.5);
            score.InsertNote(note);
        }
        score.InsertNote(nullptr);
        score.SetMeterNumerator(6);
        score.SetMeterDenominatorCode(meterCode);
        rules = std::make_unique<CPerformanceRules>(score);
    }
    CPerformanceNote& Note(int i) { return rules->Note(i); }
};

// A longer note pushes back what follows: the first lasts 100 + 20 = 120, so the second begins at
// 120. The third would begin at 120 + 100 = 220, and its onset deviation of 30 makes it 250.
TEST(Score, PerformanceNotesAreRetimedByTheirDeviations)
{
    RulesOver rules({0.0, 100.0, 200.0}, {100.0, 100.0, 50.0}, 3);
    rules.Note(0).AddDurationDeviation(20.0);
    rules.Note(1).AddLoudnessDeviation(0.1);
    rules.Note(2).AddOnsetDeviation(30.0);
    CScore score(rules.rules.get(), nullptr);
    EXPECT_EQ(Times(score), (std::vector<double>{0.0, 120.0, 250.0}));
    EXPECT_EQ(CScoreNote::FromEvent(score.GetEvent(0))->GetDuration(), 120.0);
    EXPECT_DOUBLE_EQ(CScoreNote::FromEvent(score.GetEvent(1))->GetLoudness(), 0.6);
    EXPECT_DOUBLE_EQ(CScoreNote::FromEvent(score.GetEvent(0))->GetLoudness(), 0.5);
    EXPECT_EQ(score.GetTempo(), 500000.0);
    EXPECT_EQ(score.GetMeterNumerator(), 6);
    EXPECT_EQ(score.GetMeterDenominatorCode(), 3);
    // The score's own notes, not the rules' copies.
    EXPECT_NE(score.GetEvent(0), &rules.Note(0).GetNote());
}

// A deviation of -150 would put the second note at -50, before the first; it begins at 10 instead.
// The third ignores the NaN and follows 100 later, at 110. Tempo 90 becomes 60000000 / 90 =
// 666666.67, cut to 666666.
TEST(Score, RetimedOnsetsNeverRunBackwards)
{
    RulesOver rules({0.0, 100.0, 200.0}, {});
    rules.rules->SetTempo(90.0);
    rules.rules->SetMeter(6, 5); // no power of two: the code stays 2
    rules.Note(1).AddOnsetDeviation(-150.0);
    rules.Note(2).AddOnsetDeviation(std::nan(""));
    CScore score(rules.rules.get(), nullptr);
    EXPECT_EQ(Times(score), (std::vector<double>{0.0, 10.0, 110.0}));
    EXPECT_EQ(score.GetTempo(), 666666.0);
    EXPECT_EQ(score.GetMeterDenominatorCode(), 2);
}

TEST(PerformanceNote, ValuesAndIntervals)
{
    CPerformanceNote blank;
    EXPECT_EQ(blank.GetNote().GetLoudness(), 0.5);
    EXPECT_EQ(blank.GetPhraseMark(), 0);

    CScoreNote next(300.0, nullptr);
    CScoreNote source(100.0, &next);
    source.SetDuration(150.0);
    source.SetLocation(2);
    source.SetLyrics("la");
    CPerformanceNote copy(source);
    EXPECT_EQ(copy.GetPhraseMark(), 20);
    EXPECT_EQ(copy.GetNote().GetNextNote(), &next);
    EXPECT_STREQ(copy.GetNote().GetLyrics(), "la");
    // The onset interval is 300 - 100 = 200, which leaves a gap of 200 - 150 = 50. The shared
    // deviation of 5 widens the gap to 55, while the 1 for duration alone does not. The span adds
    // both duration deviations, 6, to 150 and 55.
    EXPECT_EQ(copy.GetInterOnsetInterval(), 200.0);
    EXPECT_EQ(copy.GetGapToNext(), 50.0);
    copy.AddOnsetAndDurationDeviation(5.0);
    copy.AddDurationDeviation(1.0);
    EXPECT_EQ(copy.GetDeviatedGap(), 55.0);
    EXPECT_EQ(copy.GetDeviatedSpan(), 6.0 + 150.0 + 55.0);
    copy.AddLoudnessDeviation(std::nan(""));
    EXPECT_EQ(copy.GetLoudnessDeviation(), 0.0);

    CPerformanceNote last(next);
    last.GetNote().SetDuration(80.0);
    // Without a successor there is no interval to measure, so the note's own duration stands in.
    EXPECT_EQ(last.GetInterOnsetInterval(), 80.0);
}

// Note b lasts from 1.0 to 2.0. The control event at 1.5 lies inside it and goes out while b still
// waits; the one at 3.0 lies past its end, so it goes out and b follows. By 4.0 no note is
// waiting.
TEST(ScorePhrase, NotesWaitForTheirSuccessorAndLateControlEvents)
{
    Events e;
    RecordingModel model;
    CScore score(&model);
    score.AddPerformanceEvent(e.Control(0.0, 5)); // no phrase yet: at once
    score.AddPerformanceEvent(e.Note(0.0, "a", 1.0));
    score.AddPerformanceEvent(e.Note(1.0, "b", 1.0));
    score.AddPerformanceEvent(e.Control(1.5, 4)); // within the phrase
    score.AddPerformanceEvent(e.Control(3.0, 6)); // after it: the waiting note follows
    score.AddPerformanceEvent(e.Control(4.0, 7));
    EXPECT_EQ(model.calls, (std::vector<Call>{{"control", "", 0.0, 5},
                                              {"note", "a", 0.0, 0},
                                              {"control", "", 1.5, 4},
                                              {"control", "", 3.0, 6},
                                              {"note", "b", 1.0, 0},
                                              {"control", "", 4.0, 7}}));
    EXPECT_EQ(score.GetEventCount(), 0); // streamed, not inserted
}

TEST(ScorePhrase, AStreamingModelGetsInsertedNotesThroughThePhraseAndTheLastOnClosing)
{
    Events e;
    RecordingModel model;
    // With a streaming model, InsertNote both keeps the note and sends it through the phrase as a
    // note call instead of a build call.
    model.streams = true;
    CScore score(&model);
    score.AddPerformanceEvent(e.Control(0.0, 5));
    score.InsertNote(e.Note(0.0, "a", 1.0));
    score.InsertNote(e.Note(0.5, "", 1.0)); // no lyric: neither kept nor streamed
    score.InsertNote(e.Note(1.0, "b", 1.0));
    score.AddPerformanceEvent(e.Control(1.5, 4));
    score.InsertNote(e.Note(2.0, "c", 1.0));
    EXPECT_EQ(model.calls,
              (std::vector<Call>{
                  {"control", "", 0.0, 5}, {"note", "a", 0.0, 0}, {"control", "", 1.5, 4}, {"note", "b", 1.0, 0}}));
    score.InsertNote(nullptr);
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_EQ(model.calls.size(), 5u);
    EXPECT_EQ(model.calls.back(), (Call{"note", "c", 2.0, 0}));
    // The score keeps its notes, linked, and builds none of them; closing again hands over nothing.
    EXPECT_EQ(Times(score), (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(CScoreNote::FromEvent(score.GetEvent(0))->GetNextNote(), score.GetEvent(1));
    score.InsertNote(nullptr);
    EXPECT_EQ(model.calls.size(), 5u);
}

// When b arrives between a and c, a is handed over again with its new successor, and b at once,
// since c is already known; c stays waiting.
TEST(ScorePhrase, AnInsertedNoteHandsOverFromTheNoteBeforeIt)
{
    Events e;
    RecordingModel model;
    CScore score(&model);
    score.AddPerformanceEvent(e.Note(0.0, "a", 1.0));
    score.AddPerformanceEvent(e.Note(2.0, "c", 1.0));
    score.AddPerformanceEvent(e.Note(1.0, "b", 1.0));
    EXPECT_EQ(model.calls, (std::vector<Call>{{"note", "a", 0.0, 0}, {"note", "a", 0.0, 0}, {"note", "b", 1.0, 0}}));
    scorelog::Capture log;
    score.AddPerformanceEvent(e.Note(-1.0, "z", 1.0));
    EXPECT_EQ(model.calls.size(), 3u);
    EXPECT_NE(log.Out(), "");

    CScore unbound;
    unbound.AddPerformanceEvent(e.Note(0.0, "a", 1.0));
    unbound.AddPerformanceEvent(e.Note(1.0, "b", 1.0));
    EXPECT_EQ(unbound.GetEventCount(), 0);
}

// A growth leaves every note as a default note that received the old one through CopyTo, with the links
// along the buffer, whatever its receivers changed in the notes handed out.
TEST(ScoreNoteBuffer, GrowthKeepsWhatCopyToCarriesAndLinksInBufferOrder)
{
    Events e;
    CScoreNoteBuffer buffer;
    // InsertCopyAt opens a slot, CopyTo fills it and LinkNotes renews the links, which CopyTo
    // leaves alone. The slot is fetched by index after the insertion, because growth can replace
    // the notes.
    const auto insert = [&](int index, CScoreNote* source) {
        ASSERT_EQ(buffer.InsertCopyAt(index), 0);
        source->CopyTo(buffer.GetNote(index));
        buffer.LinkNotes();
    };
    insert(0, e.Note(1.0, "b", 1.0, 62));
    insert(1, e.Note(3.0, "d", 1.0, 64));
    insert(0, e.Note(0.0, "a", 1.0, 60));
    insert(2, e.Note(2.0, "c", 0.5, 63));
    EXPECT_EQ(buffer.InsertCopyAt(-1), -1);
    EXPECT_EQ(buffer.InsertCopyAt(9), -1);
    // A receiver changes a value CopyTo carries and one it does not.
    CScoreNote* handed = buffer.HandOut(1);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(buffer.HandOut(4), nullptr);
    // CopyTo carries the note number but neither the consonant lead nor the carry-over, so of
    // these three changes just the 70 should survive the next growth.
    handed->SetConsonantLead(0.25);
    handed->SetCarryOver(0.125);
    handed->SetNoteNumber(70);
    EXPECT_EQ(handed->GetConsonantLead(), 0.25);
    // From here on the handed pointer is not used again, as growth may have replaced its note; the
    // checks below fetch notes by index.
    insert(4, e.Note(4.0, "e", 1.0, 65));
    insert(3, e.Note(2.5, "x", 0.5, 66));

    const std::vector<std::pair<double, std::string>> expected = {
        {0.0, "a"}, {1.0, "b"}, {2.0, "c"}, {2.5, "x"}, {3.0, "d"}, {4.0, "e"}};
    ASSERT_EQ(buffer.GetCount(), 6);
    EXPECT_EQ(buffer.GetCurrentIndex(), 3);
    for (int i = 0; i < buffer.GetCount(); ++i) {
        const CScoreNote* note = buffer.GetNote(i);
        EXPECT_EQ(note->GetBeginTime(), expected[static_cast<size_t>(i)].first) << i;
        EXPECT_STREQ(note->GetLyrics(), expected[static_cast<size_t>(i)].second.c_str()) << i;
        EXPECT_EQ(note->GetPreviousNote(), i > 0 ? buffer.GetNote(i - 1) : nullptr) << i;
        EXPECT_EQ(note->GetNextNote(), i + 1 < buffer.GetCount() ? buffer.GetNote(i + 1) : nullptr) << i;
    }
    // The handed-out note kept what CopyTo carries and lost the rest.
    EXPECT_EQ(buffer.GetNote(1)->GetNoteNumber(), 70);
    EXPECT_EQ(buffer.GetNote(1)->GetConsonantLead(), 0.0);
    EXPECT_EQ(buffer.GetNote(1)->GetCarryOver(), 0.0);
    EXPECT_EQ(buffer.GetNote(2)->GetDuration(), 0.5);
}

} // namespace
