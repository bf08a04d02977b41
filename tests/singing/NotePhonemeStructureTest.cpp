// The phoneme durations and the note and vibrato rules of a MIDI-driven note on a builder-made database
// whose articulation, attack, release and note-to-note templates have known lengths: the segments by
// consonant advancement (clamped), the silence naming styles, legato, the five corrections, the re-fit,
// the template lookups with their fallbacks and chart styles, the vibrato timing and the style rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ChartDB.h"
#include "core/ChartEntry.h"
#include "platform/Random.h"
#include "score/ExpressionEvent.h"
#include "score/ExpressionEventList.h"
#include "score/NoteAttack.h"
#include "score/NoteRelease.h"
#include "score/NoteTransition.h"
#include "score/NoteVibrato.h"
#include "score/ScoreNote.h"
#include "singerdb/SingerDBChunks.h"
#include "singerdb/VoiceDB.h"
#include "singing/NoteEvent.h"
#include "singing/NotePhonemeStructure.h"
#include "singing/NoteTemplateDurations.h"
#include "singing/NoteVibratoTiming.h"
#include "singing/PerformedNote.h"
#include "singing/PhonemeDuration.h"
#include "smsmodel/StaticInit.h"
#include "support/SyntheticSingerDB.h"

#include "KnownTemplates.h"

using testsupport::SyntheticSingerDB;
using S = CNotePhonemeStructure;
using singingtest::Templates;

namespace {

// The synthetic database's hop length in seconds. The expected durations are written as whole
// multiples of it, so 10 * h is a template part ten hops long.
constexpr double h = SyntheticSingerDB::kHop;
// 512 samples at 44.1 kHz, about 11.6 ms. It is handed to each event built here, and the
// correction tests count their "two frames" in it, so two frames are about 23.2 ms.
constexpr float kTol = 512.0f / 44100.0f;

// A note in the milliseconds the MIDI-driven path reads.
std::unique_ptr<CScoreNote> Note(double beginMs, double durationMs, const char* lyric, double advancement = 64.0,
                                 int number = 69)
{
    // The score note takes milliseconds while the computed segments come out in seconds, so a
    // begin of 1000.0 shows up as 1.0 in the expectations.
    auto note = std::make_unique<CScoreNote>(beginMs, nullptr);
    note->SetDuration(durationMs);
    note->SetLyrics(lyric);
    // The cast keeps only the low eight bits, so a note number has to stay within 0 to 255 to
    // arrive unchanged.
    note->SetNoteNumber(static_cast<unsigned char>(number));
    note->SetConsonantAdvancement(advancement);
    return note;
}

// The last performed note of a legato predecessor or an earlier note.
std::unique_ptr<CPerformedNote> Performed(double begin, double end, const char* vowel, double vowelPart = 0.0)
{
    // Times here are already in seconds, unlike those of Note. The vowel part is the stretch of
    // the previous vowel from which a legato note cuts its transition; it stays 0 where a test
    // does not need it.
    auto performed = std::make_unique<CPerformedNote>();
    performed->SetBegin(begin);
    performed->SetEnd(end);
    performed->SetName(vowel);
    performed->SetVowelPart(vowelPart);
    return performed;
}

// gtest constructs a new fixture for each test, so each one gets its own Templates object. The
// test that removes and replaces the m to a articulation relies on this to leave the other tests'
// lengths alone.
class NoteRecords : public testing::Test {
protected:
    // gtest calls this once the members below are constructed and before the test body runs.
    void SetUp() override { RegisterSingerDBChunks(); }
    // Builds the event under test from raw pointers. The tests declare the note, the performed
    // notes and the chart before the event, so the event is destroyed first and does not outlive
    // what it was given.
    std::unique_ptr<CNoteEvent> Event(CScoreNote* note, std::vector<CPerformedNote*> performed = {},
                                      bool legato = false, CChartDB* chart = nullptr)
    {
        auto event =
            std::make_unique<CNoteEvent>(t_.db.db->GetDictionary(), t_.db.db.get(), 0, chart, note, nullptr, kTol);
        // With an empty list the event gets neither an index nor notes, which is the case of a
        // first note; FitPreviousVowel refuses such an event.
        if (!performed.empty()) {
            // The index points at the last element, so the immediate predecessor goes last in the
            // list and older notes before it.
            event->SetLastPerformedIndex(static_cast<int>(performed.size()) - 1);
            event->SetPerformedNotes(performed.data());
        }
        event->SetLegato(legato);
        return event;
    }

    // Members are constructed in declaration order, so this exists before the database below is
    // built and is destroyed after it.
    CStaticInit init_;
    // The silence name has to match the one passed to the structure in the tests, otherwise the
    // templates from and to silence would not be found under it.
    Templates t_{"Sil"};
};

} // namespace

// Runs one 0.5 s "ma" over a range of advancements. The expectations place the join of the
// consonant's and the vowel's part at the note's begin: the consonant grows backwards into the
// silence, and the vowel part is taken from the note itself.
TEST_F(NoteRecords, ConsonantAdvancementScalesTheConsonantSides)
{
    struct Case {
        double advancement;
        double scale;
        bool stationary;
    };
    // The scale stays between 0.5 and 1. The 0.75 at 32.5 lies on a line from 0.5 at 1 to 1.0 at
    // 64, since (32.5 - 1) / 63 is one half. Values outside 0 to 127 behave like the nearer end,
    // and NAN like the low end. Only the high end adds a stationary consonant.
    const Case cases[] = {{64.0, 1.0, false}, {0.0, 0.5, false}, {127.0, 1.0, true}, {-3.0, 0.5, false},
                          {300.0, 1.0, true}, {NAN, 0.5, false}, {32.5, 0.75, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advancement);
        auto note = Note(1000.0, 500.0, "ma", c.advancement);
        auto event = Event(note.get());
        S s(event.get(), "Sil");
        ASSERT_EQ(s.Compute(), 1);
        const double m = c.scale;
        EXPECT_NEAR(s.GetSegment(S::kSilenceToConsonant).total, 10 * h * m, 1e-9);
        EXPECT_NEAR(s.GetSegment(S::kConsonantToVowel).firstPart, 6 * h * m, 1e-9);
        EXPECT_NEAR(s.GetSegment(S::kConsonantToVowel).secondPart, 10 * h * m, 1e-9);
        EXPECT_EQ(event->IsConsonantStationary(), c.stationary);
        // At 127 the two 6-hop parts are stretched by 10, giving 120 hops. This agrees with the
        // factor of 10/63 checked for 65 further down, because 63 such steps make 10.
        const double stationary = c.stationary ? 10.0 * (6 * h + 6 * h) : 0.0;
        EXPECT_NEAR(s.GetSegment(S::kConsonantStationary).total, stationary, 1e-6);
        // The silence is what remains of the 1.0 s before the note after the silence-to-consonant
        // template, the stationary consonant and the consonant's part of the articulation. A
        // longer consonant therefore shortens the silence and leaves the note's begin in place.
        EXPECT_NEAR(s.GetSegment(S::kSilenceBefore).total, 1.0 - 10 * h * m - stationary - 6 * h * m, 1e-6);
        EXPECT_NEAR(s.GetSegment(S::kVowelToSilence).firstPart, 10 * h, 1e-9);
        // The vowel keeps what the 0.5 s note has left after the release side and the incoming
        // vowel part. The stationary consonant does not appear here, as it lies before the note.
        EXPECT_NEAR(s.GetSegment(S::kVowelStationary).total, 0.5 - 10 * h - 10 * h * m, 1e-9);
    }
}

// Each block builds its own event and checks a different neighbourhood of the note: no templates,
// a gap after an earlier note, and legato with and without a consonant.
TEST_F(NoteRecords, SegmentsOfVowelNotesLegatoAndMissingTemplates)
{
    {
        SCOPED_TRACE("a vowel without templates");
        auto note = Note(1000.0, 400.0, "o");
        auto event = Event(note.get());
        S s(event.get(), "Sil");
        s.Compute();
        EXPECT_EQ(s.GetSegment(S::kVowelToSilence).total, 0.0);
        EXPECT_EQ(s.GetSegment(S::kSilenceToVowel).total, 0.0);
        // No template takes any length, so the vowel fills the whole 0.4 s and the silence the
        // whole 1.0 s before it.
        EXPECT_NEAR(s.GetSegment(S::kVowelStationary).total, 0.4, 1e-12);
        EXPECT_NEAR(s.GetSegment(S::kSilenceBefore).total, 1.0, 1e-12);
    }
    {
        SCOPED_TRACE("after an earlier note and its release");
        auto earlier = Performed(0.2, 0.6, "a");
        earlier->SetReleasePosition(0.05);
        auto note = Note(1000.0, 400.0, "a");
        auto event = Event(note.get(), {earlier.get()});
        S s(event.get(), "Sil");
        s.Compute();
        // The silence starts where the earlier note's release ends, 0.6 + 0.05 = 0.65 s, not at
        // the note's end. Four hops of the silence-to-vowel template lie before the new note and
        // eight inside it, which is why the next check subtracts 8 * h.
        EXPECT_NEAR(s.GetSegment(S::kSilenceBefore).total, 1.0 - 0.65 - 4 * h, 1e-9);
        EXPECT_NEAR(s.GetSegment(S::kVowelStationary).total, 0.4 - 10 * h - 8 * h, 1e-9);
    }
    {
        SCOPED_TRACE("legato without consonant");
        auto previous = Performed(0.5, 1.0, "a", 0.3);
        auto note = Note(1000.0, 400.0, "e");
        auto event = Event(note.get(), {previous.get()}, /*legato=*/true);
        S s(event.get(), "Sil");
        s.Compute();
        EXPECT_NEAR(s.GetSegment(S::kPreviousToVowel).total, 16 * h, 1e-9);
        // The 16-hop transition from a to e is split evenly around the note's begin: eight hops
        // come out of the previous vowel's 0.3 s and eight out of the new vowel.
        EXPECT_NEAR(s.GetSegment(S::kPreviousVowel).total, 0.3 - 8 * h, 1e-9);
        EXPECT_NEAR(s.GetSegment(S::kVowelStationary).total, 0.4 - 8 * h, 1e-9);
        EXPECT_EQ(s.GetSegment(S::kSilenceBefore).total, 0.0);
    }
    {
        SCOPED_TRACE("legato with consonant");
        auto previous = Performed(0.5, 1.0, "a", 0.3);
        auto note = Note(1000.0, 400.0, "ma");
        auto event = Event(note.get(), {previous.get()}, /*legato=*/true);
        S s(event.get(), "Sil");
        s.Compute();
        EXPECT_NEAR(s.GetSegment(S::kPreviousToConsonant).total, 12 * h, 1e-9);
        // With a consonant the whole 12-hop transition and the 6-hop consonant side of m to a both
        // lie before the note's begin, so the previous vowel pays for all 18 hops.
        EXPECT_NEAR(s.GetSegment(S::kPreviousVowel).total, 0.3 - 12 * h - 6 * h, 1e-9);
    }
}

TEST_F(NoteRecords, BothSilenceNamingStylesFindTheSilenceTemplates)
{
    Templates japanese("SILENCE", CSingerDB::kJapanese);
    // Each database is paired with its own silence name, and the lengths must be the same under
    // both.
    for (auto [db, name] : {std::pair{t_.db.db.get(), "Sil"}, std::pair{japanese.db.db.get(), "SILENCE"}}) {
        SCOPED_TRACE(name);
        auto note = Note(1000.0, 400.0, "ma");
        CNoteEvent event(db->GetDictionary(), db, 0, nullptr, note.get(), nullptr, kTol);
        S s(&event, name);
        s.Compute();
        EXPECT_NEAR(s.GetSegment(S::kSilenceToConsonant).total, 10 * h, 1e-9);
        // The total is 14 hops although the stationary vowel gives up only the first 10 of them;
        // the other four come after the vowel's part.
        EXPECT_NEAR(s.GetSegment(S::kVowelToSilence).total, 14 * h, 1e-9);
    }
}

// The corrections work in pairs. A Fit call first removes a negative stationary length by
// shrinking its neighbours, then the Ensure call takes two frames back from those neighbours so
// that the stationary part is not empty.
TEST_F(NoteRecords, CorrectionsKeepTwoFramesAndRefuseBelow)
{
    // 0.1 s "ma": the vowel stationary comes out negative.
    auto note = Note(1000.0, 100.0, "ma");
    auto event = Event(note.get());
    S s(event.get(), "Sil");
    s.Compute();
    ASSERT_LT(s.GetSegment(S::kVowelStationary).total, 0.0);
    ASSERT_EQ(s.FitVowelStationary(), 1);
    // These refer to the structure's own segments, so the checks after EnsureVowelStationary see
    // the changed lengths without fetching them again.
    const CPhonemeDuration& in = s.GetSegment(S::kConsonantToVowel);
    const CPhonemeDuration& out = s.GetSegment(S::kVowelToSilence);
    // Both sides are naturally ten hops, more than 0.1 s together. They are scaled to fill the
    // note exactly, and equal natural lengths keep a ratio of 1, so each ends at 0.05 s.
    EXPECT_NEAR(in.secondPart + out.firstPart, 0.1, 1e-9);
    EXPECT_NEAR(in.secondPart / out.firstPart, 1.0, 1e-9);
    EXPECT_EQ(s.GetSegment(S::kVowelStationary).total, 0.0);
    ASSERT_EQ(s.EnsureVowelStationary(), 1);
    EXPECT_NEAR(s.GetSegment(S::kVowelStationary).total, 2.0 * kTol, 1e-7);
    // The two frames are taken from the two sides and not added, so the note's 0.1 s is unchanged.
    EXPECT_NEAR(in.secondPart + out.firstPart + s.GetSegment(S::kVowelStationary).total, 0.1, 1e-7);

    // Both sides shorter than two frames: refused, nothing changes.
    s.GetSegment(S::kVowelToSilence).firstPart = kTol;
    s.GetSegment(S::kConsonantToVowel).secondPart = kTol;
    s.GetSegment(S::kVowelStationary).total = 0.001;
    EXPECT_EQ(s.EnsureVowelStationary(), 0);
    EXPECT_EQ(s.GetSegment(S::kVowelStationary).total, 0.001);

    // Legato: the previous vowel's remainder.
    auto previous = Performed(0.5, 1.0, "a", 0.05);
    auto legatoNote = Note(1000.0, 400.0, "e");
    auto legato = Event(legatoNote.get(), {previous.get()}, /*legato=*/true);
    S l(legato.get(), "Sil");
    l.Compute();
    ASSERT_LT(l.GetSegment(S::kPreviousVowel).total, 0.0);
    ASSERT_EQ(l.FitPreviousVowel(), 1);
    EXPECT_EQ(l.GetSegment(S::kPreviousVowel).total, 0.0);
    // The first part is cut to the 0.05 s that exist. EnsurePreviousVowel then takes two frames
    // out of it, leaving about 0.0268 s.
    EXPECT_NEAR(l.GetSegment(S::kPreviousToVowel).firstPart, 0.05, 1e-12);
    ASSERT_EQ(l.EnsurePreviousVowel(), 1);
    EXPECT_NEAR(l.GetSegment(S::kPreviousVowel).total, 2.0 * kTol, 1e-7);
    EXPECT_NEAR(l.GetSegment(S::kPreviousToVowel).firstPart, 0.05 - 2.0 * kTol, 1e-7);
    // One and a half frames cannot give up two, so the length has to stay exactly as set.
    l.GetSegment(S::kPreviousToVowel).firstPart = 1.5 * kTol;
    EXPECT_EQ(l.EnsurePreviousVowel(), 0);
    EXPECT_EQ(l.GetSegment(S::kPreviousToVowel).firstPart, 1.5 * kTol);
}

TEST_F(NoteRecords, SilenceFitsAndNearZeroNegativesBecomeZero)
{
    // A note too early for its consonant: the silence space is shared in proportion.
    auto note = Note(100.0, 400.0, "ma");
    auto event = Event(note.get());
    S s(event.get(), "Sil");
    s.Compute();
    ASSERT_LT(s.GetSegment(S::kSilenceBefore).total, 0.0);
    ASSERT_EQ(s.FitSilenceBefore(), 1);
    // The consonant needs 10 + 6 hops but only 0.1 s lies before the note. Shared 10 to 6, that
    // gives 0.0625 s and 0.0375 s.
    EXPECT_NEAR(s.GetSegment(S::kSilenceToConsonant).total, 0.1 * 10 / 16, 1e-9);
    EXPECT_NEAR(s.GetSegment(S::kConsonantToVowel).firstPart, 0.1 * 6 / 16, 1e-9);
    EXPECT_NEAR(s.GetSegment(S::kSilenceBefore).total, 0.0, 1e-12);
    // The check above would accept a tiny negative rest from rounding; this one does not.
    EXPECT_GE(s.GetSegment(S::kSilenceBefore).total, 0.0);

    struct Case {
        double before;
        double after;
    };
    // A negative within one frame counts as rounding and becomes zero, while minus two frames and
    // a positive length stay as they are. The segment is set by hand, so Compute is not needed.
    for (const Case& c : {Case{-0.5 * kTol, 0.0}, Case{-2.0 * kTol, -2.0 * kTol}, Case{0.01, 0.01}}) {
        auto earlier = Performed(0.0, 0.5, "a");
        auto later = Note(1000.0, 300.0, "a");
        auto e = Event(later.get(), {earlier.get()});
        S r(e.get(), "Sil");
        r.GetSegment(S::kPreviousVowel).total = c.before;
        EXPECT_EQ(r.FitPreviousVowel(), 1);
        EXPECT_FLOAT_EQ(static_cast<float>(r.GetSegment(S::kPreviousVowel).total), static_cast<float>(c.after));
    }
    auto alone = Note(1000.0, 300.0, "a");
    auto first = Event(alone.get());
    // Without an earlier note there is no previous vowel to fit, and the call reports 0.
    EXPECT_EQ(S(first.get(), "Sil").FitPreviousVowel(), 0);
}

// Adjust compares a copy with the structure it was taken from. An articulation still at its
// database length gives nothing to move, while a squeezed one may shift length between its
// neighbours.
TEST_F(NoteRecords, AdjustRefitsOnlyRebalancedArticulations)
{
    auto note = Note(1000.0, 400.0, "ma");
    auto event = Event(note.get());
    S s(event.get(), "Sil");
    s.Compute();
    S copy(event.get(), "Sil");
    S::CopySegments(s, &copy);
    EXPECT_FALSE(copy.Adjust(s));
    for (int i = 0; i < S::kSegmentCount; ++i)
        EXPECT_EQ(copy.GetSegment(i).total, s.GetSegment(i).total) << i;

    // A short note: the C->V second part is squeezed; the re-fit moves length between the consonant
    // side and the vowel stationary.
    auto shortNote = Note(1000.0, 120.0, "ma");
    auto shortEvent = Event(shortNote.get());
    S squeezed(shortEvent.get(), "Sil");
    squeezed.Compute();
    // The order matters: the first call brings the negative vowel to zero, the second then gives
    // it its two frames.
    squeezed.FitVowelStationary();
    squeezed.EnsureVowelStationary();
    S work(shortEvent.get(), "Sil");
    S::CopySegments(squeezed, &work);
    // The sum of what lies before the articulation is noted now, because Adjust changes these
    // segments in place.
    const double before = work.GetSegment(S::kConsonantStationary).total + work.GetSegment(S::kSilenceBefore).total +
                          work.GetSegment(S::kSilenceToConsonant).total;
    const bool changed = work.Adjust(squeezed);
    double deltas[2];
    CPhonemeDuration natural(t_.db.db->GetDictionary(), t_.db.db.get());
    // The unscaled m to a lengths are the reference for the refit. The expected deltas come from
    // GetRefitDeltas itself, so this checks that Adjust applies them, not how large they are.
    natural.LoadFromDatabase("m", "a", 0.0f);
    squeezed.GetSegment(S::kConsonantToVowel).GetRefitDeltas(natural, deltas);
    EXPECT_EQ(changed, deltas[0] != 0.0 || deltas[1] != 0.0);
    // Only the sum is checked, so the test does not fix which of the three segments takes the
    // change.
    EXPECT_NEAR(work.GetSegment(S::kConsonantStationary).total + work.GetSegment(S::kSilenceBefore).total +
                    work.GetSegment(S::kSilenceToConsonant).total,
                before + deltas[0], 1e-9);
}

// A build's cache gives each pair what the database gives a fresh record, on the first look-up and from the
// cache after it, and empties itself for a record of another dictionary or database.
TEST_F(NoteRecords, TheDurationCacheGivesWhatTheDatabaseGives)
{
    CPhonemeDurationCache cache;
    struct Case {
        const char* from;
        const char* to;
        float pitch;
    };
    // Besides pairs with templates there are pairs without one, an unknown phoneme, a null target
    // and odd pitches. NAN is not equal to itself, so the repeat in the second pass also shows
    // that a plain comparison of keys is not needed for the right answer.
    const Case cases[] = {{"m", "a", 0.0f},   {"Sil", "m", 0.0f}, {"a", "Sil", 300.0f}, {"o", "s", 0.0f},
                          {"x", "a", 0.0f},   {"m", nullptr, 0.0f}, {"m", "a", NAN},     {"m", "a", -1200.0f}};
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            // The null check is needed because constructing a std::string from a null pointer is
            // undefined.
            SCOPED_TRACE(std::string(c.from ? c.from : "(null)") + " " + (c.to ? c.to : "(null)") + " " +
                         std::to_string(c.pitch) + " pass " + std::to_string(pass));
            CPhonemeDuration direct(t_.db.db->GetDictionary(), t_.db.db.get());
            CPhonemeDuration cached(t_.db.db->GetDictionary(), t_.db.db.get());
            // Two separate records are used so that nothing loaded into one can show up in the
            // other. The comparisons are exact, as the cache has to return the same values and not
            // merely close ones.
            EXPECT_EQ(cache.Load(&cached, c.from, c.to, c.pitch), direct.LoadFromDatabase(c.from, c.to, c.pitch));
            EXPECT_EQ(cached.total, direct.total);
            EXPECT_EQ(cached.firstPart, direct.firstPart);
            EXPECT_EQ(cached.secondPart, direct.secondPart);
            EXPECT_EQ(cached.firstVoiced, direct.firstVoiced);
            EXPECT_EQ(cached.secondVoiced, direct.secondVoiced);
            EXPECT_EQ(cached.firstMarker, direct.firstMarker);
            EXPECT_EQ(cached.dictionary, direct.dictionary);
            EXPECT_EQ(cached.singerDB, direct.singerDB);
        }
    // A record without a dictionary finds nothing, not the pair cached for the database's dictionary.
    CPhonemeDuration unlinked(nullptr, t_.db.db.get());
    EXPECT_EQ(cache.Load(&unlinked, "m", "a", 0.0f), 0);
    EXPECT_EQ(unlinked.total, 0.0);
    // The record before this one had no dictionary; going back to the database's dictionary must
    // find the pair again with its 16 hops.
    CPhonemeDuration again(t_.db.db->GetDictionary(), t_.db.db.get());
    EXPECT_EQ(cache.Load(&again, "m", "a", 0.0f), 1);
    EXPECT_NEAR(again.total, 16 * h, 1e-9);
}

// The open database edited in place, as the PhU window and the "Add region to database" command do (the
// m->a articulation removed and saved, then one of other lengths added): a cache that already holds the
// pair gives what the edited database gives.
TEST_F(NoteRecords, TheDurationCacheFollowsEditsOfTheOpenDatabase)
{
    CSingerDB* db = t_.db.db.get();
    CPhonemeDurationCache cache;
    // Checks the cache against the database and the database against a known total. Without the
    // second check both could agree on an old length and the test would still pass.
    const auto expectSameAsDatabase = [&](double total) {
        CPhonemeDuration direct(db->GetDictionary(), db);
        CPhonemeDuration cached(db->GetDictionary(), db);
        EXPECT_EQ(cache.Load(&cached, "m", "a", 0.0f), direct.LoadFromDatabase("m", "a", 0.0f));
        EXPECT_NEAR(direct.total, total, 1e-9);
        EXPECT_EQ(cached.total, direct.total);
        EXPECT_EQ(cached.firstPart, direct.firstPart);
        EXPECT_EQ(cached.secondPart, direct.secondPart);
    };
    // Puts the pair into the cache before the edit; otherwise the later calls would have no old
    // entry to get wrong.
    expectSameAsDatabase(16 * h);

    CPhU *lower = nullptr, *upper = nullptr;
    float fraction = 0.0f, fraction2 = 0.0f;
    db->GetVoiceDB()->FindArticulation(Templates::kM, Templates::kA, 0.0f, &lower, &upper, &fraction, &fraction2,
                                       nullptr);
    ASSERT_NE(lower, nullptr);
    auto* unit = dynamic_cast<CChunkArray*>(lower->GetParent());
    ASSERT_NE(unit, nullptr);
    // Ownership passes to this pointer before the chunk is detached from its parent, so the chunk
    // is freed at the end of the test.
    std::unique_ptr<CChunk> removed(lower);
    unit->RemoveChild(unit->IndexOfChild(lower));
    unit->SetModified(1);
    ASSERT_EQ(db->SaveFile(0), 0);
    expectSameAsDatabase(0.0);

    // The target phoneme comes before the source here, the reverse of the FindArticulation call
    // above, yet the entry is found as m to a. Its length is the 3 + 5 hops of the two middle
    // groups, so the outer groups of two do not count.
    ASSERT_TRUE(
        t_.db.Add(CVoiceDB::kArticulation, "", Templates::kA, Templates::kM,
                  {singingtest::Frames(2), singingtest::Frames(3), singingtest::Frames(5), singingtest::Frames(2)}, 1));
    expectSameAsDatabase(8 * h);
}

TEST_F(NoteRecords, LoadAndBorrowAtTheirEdges)
{
    CPhonemeDuration d(t_.db.db->GetDictionary(), t_.db.db.get());
    EXPECT_EQ(d.LoadFromDatabase("m", "a", 0.0f), 1);
    EXPECT_NEAR(d.firstPart, 6 * h, 1e-9);
    EXPECT_NEAR(d.total, 16 * h, 1e-9);
    EXPECT_EQ(d.firstVoiced, 1);

    // No template keeps the record; a first part longer than the total fails.
    CPhonemeDuration over(t_.db.db->GetDictionary(), t_.db.db.get());
    over.firstPart = 0.3;
    over.total = 0.2;
    EXPECT_EQ(over.LoadFromDatabase("o", "e", 0.0f), 0);
    EXPECT_EQ(over.firstPart, 0.3);
    EXPECT_EQ(over.LoadFromDatabase("x", "a", 0.0f), 0);
    // Only a total: split in halves.
    CPhonemeDuration half(t_.db.db->GetDictionary(), t_.db.db.get());
    // There is no template for o to s, but the record already has a total, so loading succeeds
    // with 0.1 s on each side. The voicing still comes from the phonemes: o is voiced, s is not.
    half.total = 0.2;
    EXPECT_EQ(half.LoadFromDatabase("o", "s", 0.0f), 1);
    EXPECT_EQ(half.firstPart, 0.1);
    EXPECT_EQ(half.firstVoiced, 1);
    EXPECT_EQ(half.secondVoiced, 0);

    // A negative total is a debt paid from the neighbour. With 0.1 s in each part, a debt of 0.15
    // empties the second part, takes 0.05 from the first and leaves 0.05. A debt of 0.3 uses up
    // all 0.2 and returns -0.1. A positive total borrows nothing.
    struct Case {
        double total;
        double first;
        double second;
        double rest;
        double neighbourTotal;
    };
    // Borrowing from the second part, then the first.
    for (const Case& c : {Case{-0.05, 0.1, 0.1, 0.0, 0.15}, Case{-0.15, 0.1, 0.1, 0.0, 0.05},
                          Case{-0.3, 0.1, 0.1, -0.1, 0.0}, Case{0.1, 0.1, 0.1, 0.0, 0.2}}) {
        CPhonemeDuration r, n;
        r.total = c.total;
        n.firstPart = c.first;
        n.secondPart = c.second;
        n.total = c.first + c.second;
        EXPECT_NEAR(r.BorrowFromSecondPart(&n), c.rest, 1e-12) << c.total;
        EXPECT_NEAR(n.total, c.neighbourTotal, 1e-12) << c.total;
    }
    CPhonemeDuration r, n;
    r.total = -0.3;
    n.firstPart = 0.1;
    n.secondPart = 0.1;
    n.total = 0.2;
    EXPECT_NEAR(r.BorrowFromFirstPart(&n), -0.2, 1e-12);
    EXPECT_NEAR(n.total, -0.2, 1e-12);
    EXPECT_EQ(n.secondPart, 0.0);
}

// Runs attack and release settings through Compute and checks the template length, its scaling by
// the duration value, the fallback and the cut at the note's length.
TEST_F(NoteRecords, TemplateLengthsScaleFallBackAndCut)
{
    struct Case {
        const char* lyric;
        int attackType;
        float attackDuration;
        int releaseType;
        float releaseDuration;
        double durationMs;
        double attack;
        double release;
    };
    // A duration of 64 gives the natural length; 0 and negative values give a tenth of it, one hop
    // out of ten. Types 2 and 3 for "e" still get the 10 and 8 hops, and type 0 means no attack.
    // In the last row the scaled release is longer than the note and is cut to its 0.3 s.
    const Case cases[] = {
        {"a", 1, 64.0f, 0, 0.0f, 500.0, 10 * h, 0.0}, {"a", 1, 0.0f, 0, 0.0f, 500.0, 1 * h, 0.0},
        {"a", 1, -20.0f, 0, 0.0f, 500.0, 1 * h, 0.0}, {"e", 2, 64.0f, 3, 64.0f, 500.0, 10 * h, 8 * h},
        {"a", 0, 64.0f, 1, 127.0f, 300.0, 0.0, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lyric) + " " + std::to_string(c.attackDuration));
        auto note = Note(1000.0, c.durationMs, c.lyric);
        note->GetAttack()->SetType(c.attackType);
        note->GetAttack()->SetDuration(c.attackDuration);
        note->GetRelease()->SetType(c.releaseType);
        note->GetRelease()->SetDuration(c.releaseDuration);
        auto event = Event(note.get());
        S s(event.get(), "Sil");
        s.Compute();
        CNoteTemplateDurations rules(event.get(), &s);
        ASSERT_EQ(rules.Compute(), 1);
        EXPECT_NEAR(rules.attack, c.attack, 1e-6);
        EXPECT_NEAR(rules.release, c.release, 1e-6);
        EXPECT_STREQ(rules.attackStyle, "normal");
        EXPECT_NEAR(rules.leadIn, 1.0, 1e-9);
        // The sustain is what remains up to the note's end after the 1.0 s lead-in, the attack and
        // the release. In the first row that is 0.5 s less ten hops.
        EXPECT_NEAR(rules.sustain, event->GetEnd() - (c.attack + c.release + 1.0), 1e-6);
    }
    // At this factor an 8-hop release becomes about 77 hops, which is why the last row above meets
    // the limit of the note.
    EXPECT_NEAR(CNoteTemplateDurations::DurationScale(127), 9.646616, 1e-12);
    EXPECT_NEAR(S::ConsonantAdvancementScale(65), 0.1587302, 1e-12);
}

// The transition into a note is read from the performed predecessor, the one into the next note
// from the score note's own settings. Only the predecessor's type varies, so nextTransition must
// stay at 12 hops.
TEST_F(NoteRecords, TransitionsFromThePreviousNoteAndIntoTheNext)
{
    auto next = Note(1500.0, 500.0, "a", 64.0, 71);
    auto note = Note(1000.0, 500.0, "a");
    note->SetNextNote(next.get());
    note->GetTransition()->SetType(1);
    note->GetTransition()->SetDuration(64.0f);
    auto previous = Performed(0.5, 1.0, "a", 0.3);
    previous->SetSustain(0.2);
    previous->SetPitch(-200.0f);
    struct Case {
        int previousType;
        double transition;
    };
    for (const Case& c : {Case{0, 0.0}, Case{2, 12 * h}}) {
        previous->SetTransitionType(c.previousType);
        previous->SetTransitionDuration(64.0);
        auto event = Event(note.get(), {previous.get()}, /*legato=*/true);
        S s(event.get(), "Sil");
        s.Compute();
        CNoteTemplateDurations rules(event.get(), &s);
        rules.Compute();
        EXPECT_NEAR(rules.transition, c.transition, 1e-9);
        EXPECT_EQ(rules.transitionType, c.previousType);
        EXPECT_NEAR(rules.nextTransition, 12 * h, 1e-9);
        EXPECT_STREQ(rules.transitionStyle, "normal");
        // A transition is centred on the border between the two notes: half comes out of the
        // previous sustain of 0.2 s and half out of this note's 0.5 s.
        EXPECT_NEAR(rules.legatoLeadIn, 0.2 - c.transition / 2, 1e-9);
        EXPECT_NEAR(rules.sustain, 0.5 - c.transition / 2, 1e-9);
    }
    // A previous sustain shorter than half the transition: the transition takes the whole sustain.
    previous->SetSustain(0.01);
    previous->SetTransitionType(2);
    auto event = Event(note.get(), {previous.get()}, /*legato=*/true);
    S s(event.get(), "Sil");
    s.Compute();
    CNoteTemplateDurations rules(event.get(), &s);
    rules.Compute();
    ASSERT_LT(rules.legatoLeadIn, 0.0);
    EXPECT_EQ(rules.FitLegatoLeadIn(), 1);
    // Half a transition must fit into the previous sustain of 0.01 s, so the whole becomes 0.02 s.
    // The lead-in is then zero and this note gives up only the other 0.01 s.
    EXPECT_NEAR(rules.transition, 0.02, 1e-12);
    EXPECT_EQ(rules.legatoLeadIn, 0.0);
    EXPECT_NEAR(rules.sustain, 0.5 - 0.01, 1e-12);
}

// Chart entries give names to style types. The 25-letter name belongs to the note's vibrato type
// 3, and "sharp" to attack type 1.
TEST_F(NoteRecords, ChartStylesAreCutTo19Characters)
{
    CChartDB chart(1);
    chart.AppendEntry();
    chart.GetCurrentEntry()->SetAll(9, 3, 0, 0, "abcdefghijklmnopqrstuvwxy", "", "");
    chart.AppendEntry();
    chart.GetCurrentEntry()->SetAll(6, 1, 0, 0, "sharp", "", "");
    auto note = Note(1000.0, 500.0, "a");
    note->GetVibrato()->SetType(3);
    note->GetAttack()->SetType(2);
    auto event = Event(note.get(), {}, false, &chart);
    CNoteVibratoTiming vibrato(event.get());
    vibrato.Compute();
    EXPECT_STREQ(vibrato.vibratoStyle, "abcdefghijklmnopqrs");
    EXPECT_EQ(vibrato.vibratoType, 3);

    // Twenty bytes hold 19 characters and the terminator, which is where the limit comes from. An
    // empty name returns 1 and leaves the field alone, so a default set beforehand survives; a
    // copied name returns 0.
    char field[20] = "normal";
    EXPECT_EQ(CNoteTemplateDurations::CopyStyleName(field, ""), 1);
    EXPECT_STREQ(field, "normal");
    EXPECT_EQ(CNoteTemplateDurations::CopyStyleName(field, "sharp"), 0);
    EXPECT_STREQ(field, "sharp");

    // An attack of type 2 has no chart entry: no length, no fallback to another chart style.
    S s(event.get(), "Sil");
    CNoteTemplateDurations rules(event.get(), &s);
    EXPECT_EQ(rules.GetAttackLength(2, "a", 0.0f, 0), 0.0);
    EXPECT_EQ(rules.GetAttackLength(1, "a", 0.0f, 0), 0.0); // "sharp" has no template
    // The last argument decides about the fallback: with 1 a style without a template gets the
    // length of another style, while 0 and 2 give no length.
    EXPECT_NEAR(rules.GetAttackLength(1, "a", 0.0f, 1), 10 * h, 1e-9);
    EXPECT_EQ(rules.GetAttackLength(1, "a", 0.0f, 2), 0.0);
    EXPECT_NEAR(rules.LookupTemplateLength({4, 1, "e", 0.0f, 0.0f}), 10 * h, 1e-9);
    EXPECT_EQ(rules.LookupTemplateLength({9, 1, "a", 0.0f, 0.0f}), 0.0);
}

// First a note with no predecessor, then one following two legato notes whose vibrato does or does
// not run on.
TEST_F(NoteRecords, VibratoTiming)
{
    struct Case {
        int type;
        int first;
        int second;
        double delay;
        double extent;
        double remainder;
    };
    // A 0.508 s note at 1.0 s (w = second * 0.508 / 127 = 0.004 * second).
    const Case cases[] = {{0, 0, 0, 1.508, 0.0, 0.0},
                          {1, 0, 25, 1.1, 0.408, 0.0},
                          {1, 50, 25, 1.1, 0.2, 0.208},
                          {1, 300, -4, 1.0, 0.508, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        auto note = Note(1000.0, 508.0, "a");
        note->GetVibrato()->SetType(c.type);
        note->GetVibrato()->SetFirstParameter(c.first);
        note->GetVibrato()->SetSecondParameter(c.second);
        auto event = Event(note.get());
        CNoteVibratoTiming v(event.get());
        v.Compute();
        EXPECT_NEAR(v.delay, c.delay, 1e-9);
        EXPECT_NEAR(v.extent, c.extent, 1e-9);
        EXPECT_NEAR(v.remainder, c.remainder, 1e-9);
        EXPECT_NEAR(v.carried, c.extent, 1e-9);
    }
    // Two earlier legato notes whose vibrato continues: their extents are carried on.
    auto first = Performed(0.0, 0.5, "a");
    first->SetVibrato(true);
    first->SetVibratoExtent(0.3);
    auto second = Performed(0.5, 1.0, "a");
    second->SetVibrato(true);
    second->SetVibratoExtent(0.5);
    auto note = Note(1000.0, 508.0, "a");
    note->GetVibrato()->SetType(1);
    auto event = Event(note.get(), {first.get(), second.get()}, true);
    CNoteVibratoTiming v(event.get());
    v.Compute();
    EXPECT_EQ(v.delay, 0.0);
    // A continued vibrato has no delay, and the carried length is the sum over the chain, 1.308 s.
    EXPECT_NEAR(v.carried, 0.3 + 0.5 + 0.508, 1e-9);
    // After a note without continuing vibrato the delay counts from its end and its remainder.
    second->SetVibrato(false);
    second->SetVibratoRemainder(0.1);
    auto after = Event(note.get(), {first.get(), second.get()}, true);
    CNoteVibratoTiming w(after.get());
    w.Compute();
    EXPECT_NEAR(w.delay, 0.1, 1e-9);
    // The first note is still marked as having vibrato, but the chain breaks at the second, so its
    // 0.3 s is no longer counted.
    EXPECT_NEAR(w.carried, 0.508, 1e-9);
}

// The previous pitch is the lower one, so the step rises. The rule changes both the score note's
// transition name and the event in the list it is given.
TEST_F(NoteRecords, TransitionStyleRuleRenamesARisingMarcato)
{
    auto previous = Performed(0.5, 1.0, "a");
    previous->SetPitch(-100.0f);
    auto note = Note(1000.0, 500.0, "a");
    auto event = Event(note.get(), {previous.get()}, /*legato=*/true);
    S s(event.get(), "Sil");
    CNoteTemplateDurations rules(event.get(), &s);
    CExpressionEventList list(1);
    list.Append();
    list.GetCurrent()->SetType(6);
    list.GetCurrent()->SetDuration(0.2);
    list.GetCurrent()->SetName("marcato");
    // A fixed seed makes any random values the rule draws the same on each run, so the tolerances
    // below hold every time.
    platform::csrand(7);
    ASSERT_EQ(rules.ApplyTransitionStyle(&list), 1);
    EXPECT_STREQ(note->GetTransition()->GetName(), "normal");
    CExpressionEvent* e = list.FindByType(6);
    EXPECT_STREQ(e->GetNameText(), "normal");
    // The last case: attack about R4(0.5) = 0.103, overshoot about R2(0.5) = 0.066, no preparation.
    EXPECT_NEAR(e->GetParameter(4), 0.1028571, 0.02);
    EXPECT_NEAR(e->GetParameter(5), 0.0657143, 0.015);
    EXPECT_EQ(e->GetParameter(3), 0.0);
    // Without a legato event the rule refuses.
    auto alone = Event(note.get());
    CNoteTemplateDurations lone(alone.get(), &s);
    EXPECT_EQ(lone.ApplyTransitionStyle(&list), 0);
}

// After Compute the durations can be turned into a list of events on the time line. The note lasts
// from 1.0 s to 1.5 s with both an attack and a release.
TEST_F(NoteRecords, ExportsAsExpressionEvents)
{
    auto note = Note(1000.0, 500.0, "a");
    note->GetAttack()->SetType(1);
    note->GetAttack()->SetDuration(64.0f);
    note->GetRelease()->SetType(1);
    note->GetRelease()->SetDuration(64.0f);
    auto event = Event(note.get());
    S s(event.get(), "Sil");
    s.Compute();
    CNoteTemplateDurations rules(event.get(), &s);
    rules.Compute();
    ASSERT_TRUE(rules.BuildExpressionEvents());
    const CExpressionEventList* list = rules.GetExpressionEvents();
    ASSERT_EQ(list->GetCount(), 4);
    // The order follows time: the lead-in before the note, the attack from its begin, the sustain,
    // then the release up to its end.
    const int types[] = {0, 4, 7, 5};
    const char* names[] = {"normal", "low", "normal", "low"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->GetEvent(i)->GetType(), types[i]);
        EXPECT_STREQ(list->GetEvent(i)->GetNameText(), names[i]);
    }
    EXPECT_NEAR(list->GetEvent(1)->GetBegin(), 1.0, 1e-12);
    EXPECT_NEAR(list->GetEvent(3)->GetEnd(), 1.5, 1e-12);
    EXPECT_NEAR(list->GetEvent(3)->GetDuration(), 8 * h, 1e-9);
    // The phoneme structure exports a list of its own, separate from the one the template
    // durations built, and it too starts with an event of type 0.
    ASSERT_TRUE(s.BuildExpressionEvents());
    EXPECT_EQ(s.GetExpressionEvents()->GetKind(), 2);
    EXPECT_EQ(s.GetExpressionEvents()->GetEvent(0)->GetType(), 0);
}
