// Expression scores: the taxonomy, the frame grid, the note lookups and edits, and the user score
// files of both formats, checked against small Python readers and writers of their layouts.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/ExpressionScore.h"
#include "karaoke/ExpressionScoreList.h"
#include "platform/MessageSink.h"
#include "support/Peers.h"
#include "support/SmallTrack.h"
#include "support/TempDir.h"

namespace {

// These follow the order of the model's types. Label numbers are counted within a type, so the
// same number means different things: label 4 is "scoopup" for attack but "vibrato" for sustain.
constexpr int kAttack = 0, kSustain = 1, kVibrato = 2, kRelease = 3, kTransition = 4, kSilence = 5;

// Builds notes without regions from pairs of begin and end; a note stores begin and duration, so
// the end is converted here. Gaps between the spans are kept, which the lookup and gap tests need.
CExpressionScore Notes(const std::vector<std::pair<double, double>>& spans)
{
    CExpressionScore score;
    score.SetNoteCount(static_cast<int>(spans.size()));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        score.Note(static_cast<int>(i)).begin = spans[i].first;
        score.Note(static_cast<int>(i)).duration = spans[i].second - spans[i].first;
        score.Note(static_cast<int>(i)).type = "note";
    }
    return score;
}

// Times are absolute seconds in the score, not offsets from the note, and a region may begin
// before its note does. The note takes ownership of the region, and regions keep the order in
// which they are added.
void AddRegion(CExpressionNote& note, int type, int label, double begin, double end)
{
    auto region = std::make_unique<CExpressionRegion>(type, label);
    region->begin = begin;
    region->end = end;
    note.AddRegion(std::move(region));
}

// Copies the raw buffer, so blanks, line ends and NUL bytes arrive unchanged. A file that cannot
// be opened gives an empty string, which then fails the caller's comparison.
std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tolerances follow the files: times are written with six decimals, so they may be off by half
// of the last one. Energy and pitch are floats, which near 220 are about 1.5e-5 apart, and so get
// wider limits. The count assertions leave only this helper, and the calling test goes on.
void ExpectSameNotes(const CExpressionScore& a, const CExpressionScore& b)
{
    ASSERT_EQ(a.GetNoteCount(), b.GetNoteCount());
    for (int i = 0; i < a.GetNoteCount(); ++i) {
        const CExpressionNote &x = a.Note(i), &y = b.Note(i);
        EXPECT_EQ(x.type, y.type) << i;
        EXPECT_EQ(x.sourceIndex, y.sourceIndex) << i;
        EXPECT_NEAR(x.begin, y.begin, 5e-7) << i;
        EXPECT_NEAR(x.duration, y.duration, 5e-7) << i;
        EXPECT_NEAR(x.energy, y.energy, 5e-6) << i;
        EXPECT_NEAR(x.pitch, y.pitch, 5e-5) << i;
        ASSERT_EQ(x.regionCount, y.regionCount) << i;
        for (int r = 0; r < x.regionCount; ++r) {
            EXPECT_EQ(x.Region(r)->typeIndex, y.Region(r)->typeIndex) << i << " " << r;
            EXPECT_EQ(x.Region(r)->labelIndex, y.Region(r)->labelIndex) << i << " " << r;
            EXPECT_NEAR(x.Region(r)->begin, y.Region(r)->begin, 5e-7);
            EXPECT_NEAR(x.Region(r)->end, y.Region(r)->end, 5e-7);
        }
    }
}

// A score with every kind of content: rests, notes, regions of all types, odd labels.
CExpressionScore RichScore()
{
    // The first boundary has seven decimals on purpose: the files keep six, so 0.5123456 is
    // written as 0.512346 and round trips have a real rounding to tolerate.
    CExpressionScore score = Notes({{0.0, 0.5123456}, {0.5123456, 1.25}, {1.25, 2.0}});
    score.Note(0).type = "Silence";
    score.Note(0).pitch = 2.4306796f;
    AddRegion(score.Note(0), kSilence, 2, 0.0, 0.5123456);
    score.Note(1).pitch = 220.5f;
    score.Note(1).energy = -15.25f;
    AddRegion(score.Note(1), kAttack, 4, 0.5123456, 0.7);
    AddRegion(score.Note(1), kSustain, 4, 0.7, 1.0);
    AddRegion(score.Note(1), kRelease, 2, 1.0, 1.25);
    score.Note(2).pitch = 330.0f;
    // The transition starts at 1.2, before its own note begins at 1.25, and overlaps the release
    // of the note before. Code that moves or writes notes must not cut it to the bounds of its
    // note.
    AddRegion(score.Note(2), kTransition, 7, 1.2, 1.4);
    AddRegion(score.Note(2), kAttack, 1, 1.25, 1.4);
    AddRegion(score.Note(2), kSustain, 2, 1.4, 1.8);
    AddRegion(score.Note(2), kVibrato, 1, 1.5, 1.7);
    AddRegion(score.Note(2), kRelease, 3, 1.8, 2.0);
    return score;
}

// The message sink is shared by the whole program, so it is emptied on construction and texts()
// then holds what came after. Create one just before the call under test; creating another empties
// the sink for the earlier one too.
struct MessageCapture {
    MessageCapture() { platform::defaultMessageSink().clear(); }
    std::vector<std::string> texts() const { return platform::defaultMessageSink().texts(); }
};

} // namespace

TEST(ExpressionTaxonomy, TypesAndLabelsAnswerByExactName)
{
    const CExpressionModel model;
    EXPECT_EQ(model.FindTypeIndex("sustain"), 1);
    // Names are matched with their case, and a name that is not found gives -1.
    EXPECT_EQ(model.FindTypeIndex("Sustain"), -1);
    EXPECT_EQ(model.GetType(1)->FindLabel("vibrato"), 4);
    // Labels are looked up within one type: "vibrato" is a label of sustain and also the name of
    // type 2, but type 2 has no label of that name.
    EXPECT_EQ(model.GetType(2)->FindLabel("vibrato"), -1);
    // Labels 0 and 1 are the same in each type. Code can therefore use 0 as the default label
    // without knowing the type, as the score reader does for a label it does not find.
    for (int t = 0; t < CExpressionModel::kTypeCount; ++t) {
        EXPECT_EQ(model.GetType(t)->FindLabel("null"), 0) << t;
        EXPECT_EQ(model.GetType(t)->FindLabel("normal"), 1) << t;
    }
    EXPECT_EQ(model.GetType(4)->GetLabelCount(), 8);
    // Valid indexes end at 5; one past the last type gives a null pointer.
    EXPECT_EQ(model.GetType(6), nullptr);
}

TEST(ExpressionScore, SnapsToTheFrameGrid)
{
    const double T = 256.0 / 44100.0;
    CExpressionNote note;
    // 0.0145 / T is about 2.498. The results match adding a half and cutting toward zero: 2.998
    // becomes 2, and on the negative side -1.998 becomes -1, not -2. The note's begin is set to
    // the grid time, not to the time passed in.
    EXPECT_EQ(note.SetBeginOnGrid(0.0145, T), 2);
    EXPECT_DOUBLE_EQ(note.begin, 2 * T);
    EXPECT_EQ(note.SetBeginOnGrid(-0.0145, T), -1);
    EXPECT_DOUBLE_EQ(note.begin, -T);
}

TEST(ExpressionScore, FindNoteAtTimeChoosesTheHoldingOrFollowingNote)
{
    CExpressionScore empty;
    int index = 7;
    double into = -1, left = -1;
    // With no notes there is nothing to choose, and the result is -1; a score with notes answers 1
    // for each time below, even outside them.
    EXPECT_EQ(empty.FindNoteAtTime(1.0, &index, &into, &left), -1);
    const CExpressionScore score = Notes({{1.0, 1.5}, {2.0, 3.0}});
    const struct {
        double t;
        int index;
        double into, left;
    } cases[] = {{0.2, 0, 0.0, 0.5}, {1.2, 0, 0.2, 0.3}, {1.7, 1, 0.0, 1.0}, {2.25, 1, 0.25, 0.75}, {5.0, 1, 1.0, 0.0}};
    // Before the first note and in the gap at 1.7 the following note is chosen, with nothing
    // elapsed and its whole duration left. After the end, at 5.0, the last note is given with its
    // full 1.0 s elapsed and 0 left.
    for (const auto& c : cases) {
        EXPECT_EQ(score.FindNoteAtTime(c.t, &index, &into, &left), 1);
        EXPECT_EQ(index, c.index) << c.t;
        EXPECT_NEAR(into, c.into, 1e-12) << c.t;
        EXPECT_NEAR(left, c.left, 1e-12) << c.t;
    }
}

TEST(ExpressionScore, CloseGapsMeetsInTheMiddleAndSetNoteCountKeepsNotes)
{
    CExpressionScore score = Notes({{0.0, 1.0}, {1.2, 2.0}});
    score.CloseGaps(0.01);
    // The gap from 1.0 to 1.2 is split evenly: the first note grows to 1.1 and the second begins
    // there.
    EXPECT_NEAR(score.Note(0).duration, 1.1, 1e-12);
    EXPECT_NEAR(score.Note(1).begin, 1.1, 1e-12);
    // Compared exactly, because the first note has to end at the very same double as the next one
    // begins, without a rounding gap.
    EXPECT_EQ(score.Note(0).begin + score.Note(0).duration, score.Note(1).begin);

    CExpressionScore fresh;
    fresh.SetNoteCount(3);
    // Notes created in an empty score are numbered by position. Notes added to a score that
    // already has some get -1 instead, as note 3 does below, which marks them as having no source
    // note.
    EXPECT_EQ(fresh.Note(2).sourceIndex, 2);
    AddRegion(score.Note(1), kSustain, 4, 1.2, 1.5);
    // Growing from two to four must keep the existing notes with their times and regions, not
    // build the list anew.
    score.SetNoteCount(4);
    EXPECT_NEAR(score.Note(1).begin, 1.1, 1e-12);
    EXPECT_EQ(score.Note(1).regionCount, 1);
    EXPECT_EQ(score.Note(3).sourceIndex, -1);
    EXPECT_EQ(score.FindNoteBySourceIndex(1), 1);
}

TEST(ExpressionScore, ExtractAppendAndInsertSilenceMoveNotesAndRegions)
{
    CExpressionScore score = RichScore();
    CExpressionScore extract;
    // The flag asks for the regions and the numbers give the first and last note, both included.
    // The extract is moved to start at 0, so the transition at 1.2 lands at 1.2 - 0.5123456 =
    // 0.6876544 along with its note.
    score.ExtractRange(&extract, true, 1, 2);
    ASSERT_EQ(extract.GetNoteCount(), 2);
    EXPECT_DOUBLE_EQ(extract.Note(0).begin, 0.0);
    EXPECT_NEAR(extract.Note(1).Region(0)->begin, 1.2 - 0.5123456, 1e-12);
    CExpressionScore plain;
    // -1 for both ends takes the whole score; with the flag off the notes come without regions.
    score.ExtractRange(&plain, false, -1, -1);
    EXPECT_EQ(plain.Note(2).regionCount, 0);

    // Appended notes are moved by the end of the score, here 2.0. The extract starts at 0, so it
    // joins on without a gap and its transition lands at 2.6876544.
    score.Append(extract);
    ASSERT_EQ(score.GetNoteCount(), 5);
    EXPECT_NEAR(score.Note(3).begin, 2.0, 1e-12);
    EXPECT_NEAR(score.Note(4).Region(0)->begin, 2.0 + 1.2 - 0.5123456, 1e-12);

    CExpressionScore two = Notes({{0.0, 1.0}, {1.0, 2.0}});
    // The note holding 0.25 is cut there, and the rest takes over the remaining 0.75 s. The later
    // note keeps its time, so the score does not get longer. The rest has no source note, hence
    // the index -1.
    ASSERT_EQ(two.InsertSilenceAt(0.25), 0);
    ASSERT_EQ(two.GetNoteCount(), 3);
    EXPECT_DOUBLE_EQ(two.Note(0).duration, 0.25);
    EXPECT_EQ(two.Note(1).type, "Silence");
    EXPECT_DOUBLE_EQ(two.Note(1).begin, 0.25);
    EXPECT_DOUBLE_EQ(two.Note(1).duration, 0.75);
    EXPECT_EQ(two.Note(1).sourceIndex, -1);
    EXPECT_DOUBLE_EQ(two.Note(2).begin, 1.0);
}

TEST(ExpressionScore, DeleteNoteCases)
{
    const double T = 0.01;
    // 1a: the silence joins the previous note's silence.
    {
        // The notes here keep the type "note"; it is the silence region that makes note 1 a
        // silence for this case.
        CExpressionScore s = Notes({{0, 1}, {1, 2}, {2, 3}});
        AddRegion(s.Note(0), kSilence, 0, 0.0, 1.0);
        AddRegion(s.Note(1), kSilence, 0, 1.0, 2.0);
        ASSERT_EQ(s.DeleteNote(1, T), 0);
        ASSERT_EQ(s.GetNoteCount(), 2);
        // The previous silence is stretched over the deleted one, from 1.0 to 2.0, and its note
        // grows with it, so no hole is left.
        EXPECT_NEAR(s.Note(0).Region(0)->end, 2.0, 1e-12);
        EXPECT_NEAR(s.Note(0).duration, 2.0, 1e-12);
    }
    // 1b: the next note's silence starts where this one did.
    {
        CExpressionScore s = Notes({{0, 1}, {1, 2}, {2, 3}});
        AddRegion(s.Note(1), kSilence, 0, 1.0, 2.0);
        AddRegion(s.Note(2), kSilence, 0, 2.0, 3.0);
        ASSERT_EQ(s.DeleteNote(1, T), 0);
        // The mirror image: note 2 has moved down to index 1 and now begins at 1.0. Its end stays
        // at 3.0, so its duration is 2.0.
        EXPECT_NEAR(s.Note(1).Region(0)->begin, 1.0, 1e-12);
        EXPECT_NEAR(s.Note(1).begin, 1.0, 1e-12);
        EXPECT_NEAR(s.Note(1).duration, 2.0, 1e-12);
    }
    // 1c: release and attack around the silence become one transition.
    {
        CExpressionScore s = Notes({{0, 1}, {1, 1.2}, {1.2, 2}});
        AddRegion(s.Note(0), kSustain, 0, 0.0, 0.8);
        AddRegion(s.Note(0), kRelease, 0, 0.8, 1.0);
        AddRegion(s.Note(1), kSilence, 0, 1.0, 1.2);
        AddRegion(s.Note(2), kAttack, 0, 1.2, 1.4);
        AddRegion(s.Note(2), kSustain, 0, 1.4, 2.0);
        ASSERT_EQ(s.DeleteNote(1, T), 0);
        ASSERT_EQ(s.GetNoteCount(), 2);
        // The release is taken away from note 0, because the transition that replaces it belongs
        // to the following note. It runs from the release's begin at 0.8 to the attack's end at
        // 1.4.
        EXPECT_EQ(s.Note(0).regionCount, 1);
        EXPECT_EQ(s.Note(1).Region(0)->typeIndex, kTransition);
        EXPECT_NEAR(s.Note(1).Region(0)->begin, 0.8, 1e-12);
        EXPECT_NEAR(s.Note(1).Region(0)->end, 1.4, 1e-12);
        // The notes now meet in the middle of the removed silence, (1.0 + 1.2) / 2 = 1.1. The end
        // of the last note stays at 2.0, so its duration shrinks to 0.9.
        EXPECT_NEAR(s.Note(0).duration, 1.1, 1e-12);
        EXPECT_NEAR(s.Note(1).begin, 1.1, 1e-12);
        EXPECT_NEAR(s.Note(1).begin + s.Note(1).duration, 2.0, 1e-12);
    }
    // 2: a note without regions at the start (with and without a following rest), at the end, in the middle.
    {
        CExpressionScore s = Notes({{0, 1}, {1, 2}, {2, 3}});
        // Without regions the type text tells that a rest follows. That rest then begins half the
        // deleted note earlier, at 1.0 - 0.5 = 0.5, and keeps its duration.
        s.Note(1).type = "Silence";
        ASSERT_EQ(s.DeleteNote(0, T), 0);
        ASSERT_EQ(s.GetNoteCount(), 2);
        EXPECT_NEAR(s.Note(0).begin, 0.5, 1e-12);
        EXPECT_NEAR(s.Note(0).duration, 1.0, 1e-12);
    }
    {
        CExpressionScore s = Notes({{0.5, 1}, {1.5, 2}});
        ASSERT_EQ(s.DeleteNote(0, T), 0);
        // With no rest behind it, deleting the first note does not lower the count: note 0 now
        // fills the time from 0 up to the next note's begin at 1.5.
        ASSERT_EQ(s.GetNoteCount(), 2);
        EXPECT_NEAR(s.Note(0).begin, 0.0, 1e-12);
        EXPECT_NEAR(s.Note(0).duration, 1.5, 1e-12);
    }
    {
        CExpressionScore s = Notes({{0, 1}, {1, 2}, {2, 3}});
        ASSERT_EQ(s.DeleteNote(2, T), 0);
        ASSERT_EQ(s.GetNoteCount(), 2);
        // The previous note takes half of the deleted second: 1.0 + 0.5 = 1.5. The deletion after
        // it shows that a score of two notes still accepts one, while a score of one note is
        // refused in a test below.
        EXPECT_NEAR(s.Note(1).duration, 1.5, 1e-12);
        ASSERT_EQ(s.DeleteNote(0, T), 0);
    }
    {
        CExpressionScore s = Notes({{0, 1}, {1, 2}, {2, 3}});
        ASSERT_EQ(s.DeleteNote(1, T), 0);
        ASSERT_EQ(s.GetNoteCount(), 2);
        // The two neighbours meet at 1.5, the middle of the deleted note. The following note moves
        // there with its duration of 1.0 unchanged.
        EXPECT_NEAR(s.Note(0).duration, 1.5, 1e-12);
        EXPECT_NEAR(s.Note(1).begin, 1.5, 1e-12);
        EXPECT_NEAR(s.Note(1).duration, 1.0, 1e-12);
    }
}

TEST(ExpressionScore, SplitTransitionGivesReleaseSilenceAndAttackOnTheGrid)
{
    const double T = 0.01;
    CExpressionScore s = Notes({{0, 1}, {1, 2}});
    AddRegion(s.Note(0), kSustain, 0, 0.0, 0.7);
    AddRegion(s.Note(1), kTransition, 1, 0.7, 1.3);
    AddRegion(s.Note(1), kSustain, 0, 1.3, 2.0);
    // The argument is the note that holds the transition. A new note for the silence goes in
    // before it, so that note is number 2 afterwards.
    ASSERT_EQ(s.SplitTransition(1, T), 0);
    ASSERT_EQ(s.GetNoteCount(), 3);
    EXPECT_EQ(s.Note(0).Region(1)->typeIndex, kRelease);
    // Release and silence each get one frame period of 0.01 s: 0.98 .. 0.99 and 0.99 .. 1.0. The
    // attack begins at 1.0, which is both the old note boundary and the middle of the transition
    // from 0.7 to 1.3.
    EXPECT_NEAR(s.Note(0).Region(1)->begin, 0.98, 1e-12);
    EXPECT_NEAR(s.Note(0).Region(1)->end, 0.99, 1e-12);
    EXPECT_NEAR(s.Note(0).duration, 0.99, 1e-12);
    EXPECT_EQ(s.Note(1).regionCount, 1);
    EXPECT_EQ(s.Note(1).Region(0)->typeIndex, kSilence);
    EXPECT_NEAR(s.Note(1).begin, 0.99, 1e-12);
    EXPECT_NEAR(s.Note(1).duration, 0.01, 1e-12);
    // The attack takes the place of the transition as the first region, so the sustain is still
    // region 1.
    EXPECT_EQ(s.Note(2).Region(0)->typeIndex, kAttack);
    EXPECT_NEAR(s.Note(2).Region(0)->begin, 1.0, 1e-12);
    EXPECT_NEAR(s.Note(2).begin, 1.0, 1e-12);
    EXPECT_NEAR(s.Note(2).duration, 0.99, 1e-12);
    EXPECT_EQ(s.Note(2).Region(1)->typeIndex, kSustain);
}

TEST(ExpressionScore, RefusedEditsSayWhyAndChangeNothing)
{
    const double T = 0.01;
    // Scores and edits are kept as functions, so each case starts from a newly built score and
    // names exactly one refused edit.
    struct Case {
        const char* name;
        std::function<CExpressionScore()> make;
        std::function<int(CExpressionScore&)> edit;
    };
    // Note 0 gets six regions, one of each type and 0.1 s long, so it has no room left. Splitting
    // at note 1 would have to put a release into it.
    auto fullNote = [] {
        CExpressionScore s = Notes({{0, 1}, {1, 2}});
        for (int r = 0; r < 6; ++r)
            AddRegion(s.Note(0), r, 0, 0.1 * r, 0.1 * r + 0.1);
        return s;
    };
    // Deleting this silence would have to join a release with an attack, but note 0 ends in its
    // sustain, so there is nothing to begin the transition from.
    auto silenceWithoutRelease = [] {
        CExpressionScore s = Notes({{0, 1}, {1, 1.2}, {1.2, 2}});
        AddRegion(s.Note(0), kSustain, 0, 0.0, 1.0);
        AddRegion(s.Note(1), kSilence, 0, 1.0, 1.2);
        AddRegion(s.Note(2), kAttack, 0, 1.2, 1.4);
        return s;
    };
    const Case cases[] = {
        {"one note", [] { return Notes({{0, 1}}); }, [&](CExpressionScore& s) { return s.DeleteNote(0, T); }},
        {"split note 0", [] { return Notes({{0, 1}, {1, 2}}); }, [&](CExpressionScore& s) { return s.SplitTransition(0, T); }},
        {"1c without release", silenceWithoutRelease, [&](CExpressionScore& s) { return s.DeleteNote(1, T); }},
        {"seventh region", fullNote, [&](CExpressionScore& s) { return s.SplitTransition(1, T); }},
        {"no such note", [] { return Notes({{0, 1}, {1, 2}}); }, [&](CExpressionScore& s) { return s.DeleteNote(5, T); }},
    };
    for (const Case& c : cases) {
        MessageCapture messages;
        CExpressionScore score = c.make();
        // The state before the edit is copied note by note with regions. CopyNotesTo writes into
        // an existing array, so the copy must be given its note count first.
        const CExpressionScore before = [&] {
            CExpressionScore copy;
            copy.SetNoteCount(score.GetNoteCount());
            score.CopyNotesTo(copy.notes.data(), true, -1, -1);
            return copy;
        }();
        // A refused edit returns 1, reports exactly one message and leaves the notes as they were,
        // so the checks have to be made before the edit changes anything.
        EXPECT_EQ(c.edit(score), 1) << c.name;
        EXPECT_EQ(messages.texts().size(), 1u) << c.name;
        ExpectSameNotes(score, before);
    }
}

TEST(UserScoreFiles, VersionTwoRoundTripsAndAPythonReaderReadsIt)
{
    testsupport::TempDir dir;
    const CExpressionModel model;
    const CExpressionScore score = RichScore();
    const std::string path = dir.file("user.seg");
    ASSERT_EQ(score.WriteUserScoreV2(path, &model), 0);
    const std::string text = Read(path);
    // This pins the exact layout of the first note, tabs and blanks included. The energy was not
    // set, so its initial -200 is written, and label 2 of the silence type appears by its name.
    const std::string head = "3\n\n* Type:Silence\nOriginal 0\nActual 0\nBegin 0.000000\nDuration 0.512346\n"
                             "Energy -200.000000\nPitch 2.430680\nnExpRegions 1\n Name: silence\n\tLabel: aspiration\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    CExpressionScore back;
    ASSERT_EQ(back.ReadUserScoreV2(path, &model), 0);
    // The regions must also come back in their order, since they are compared by position.
    ExpectSameNotes(back, score);

    REQUIRE_PYTHON_MODULE("sys");
    // An independent reader of the layout: notes with their regions, one line each.
    const std::string reader = R"(
import sys
words = open(sys.argv[1]).read().split()
i = 0
def take():
    global i
    i += 1
    return words[i - 1]
n = int(take())
for _ in range(n):
    assert take() == '*'
    t = take()[len('Type:'):]
    take(); src = int(take()); take(); take()
    take(); b = float(take()); take(); d = float(take()); take(); e = float(take()); take(); p = float(take())
    take(); r = int(take())
    regions = []
    for _ in range(r):
        take(); name = take(); take(); label = take(); take(); rb = float(take()); take(); re = float(take())
        regions.append('%s/%s/%.6f/%.6f' % (name, label, rb, re))
    print(t, src, '%.6f %.6f %.6f %.6f' % (b, d, e, p), ' '.join(regions))
)";
    // The reader splits the file at white space, which works because the types and labels of this
    // score are single words.
    const std::string script = dir.file("reader.py");
    testsupport::writeFileBytes(script, reader);
    const auto result = testsupport::runPeer({testsupport::pythonWithModule("sys"), script, path});
    // The script asserts the star at each note, so a wrong region count or a missing field puts it
    // out of step and usually ends it with an error code before the output is compared.
    ASSERT_EQ(result.exitCode, 0);
    // The durations are rounded on their own, not taken from rounded begins: note 1 has 1.25 -
    // 0.5123456 = 0.7376544, written as 0.737654. The transition of note 2 keeps its begin of 1.2,
    // earlier than its note.
    EXPECT_EQ(result.out,
              "Silence 0 0.000000 0.512346 -200.000000 2.430680 silence/aspiration/0.000000/0.512346\n"
              "note 1 0.512346 0.737654 -15.250000 220.500000 attack/scoopup/0.512346/0.700000 "
              "sustain/vibrato/0.700000/1.000000 release/fall_down/1.000000/1.250000\n"
              "note 2 1.250000 0.750000 -200.000000 330.000000 transition/scoop_down/1.200000/1.400000 "
              "attack/normal/1.250000/1.400000 sustain/fall_down/1.400000/1.800000 vibrato/normal/1.500000/1.700000 "
              "release/up/1.800000/2.000000\n");
}

TEST(UserScoreFiles, FirstFormatKeepsTheSilenceAloneAndOrdersTransitionFirst)
{
    testsupport::TempDir dir;
    const CExpressionModel model;
    // Written by hand as the first format lays it out (a label the type lacks, no blank after the tab).
    const std::string text = "2\n"
                             "\n* Type:Silence\nOriginal 0\nActual 0\nBegin 0.000000\nDuration 1.000000\n"
                             "Energy -200.000000\nPitch 0.000000\n"
                             " Name: attack\n\tLabel: up\n\tBegin: 0.000000\n\tEnd: 0.100000\n"
                             " Name: null\n Name: null\n Name: null\n Name: null\n"
                             " Name: silence\n\tLabel: normal\n\tBegin: 0.000000\n\tEnd: 1.000000\n"
                             "\n* Type:note\nOriginal 1\nActual 1\nBegin 1.000000\nDuration 1.000000\n"
                             "Energy -15.000000\nPitch 440.000000\n"
                             " Name: attack\n\tLabel: scoopup\n\tBegin: 1.000000\n\tEnd: 1.200000\n"
                             " Name: sustain\n\tLabel: wobble\n\tBegin: 1.200000\n\tEnd: 1.800000\n"
                             " Name: null\n"
                             " Name: release\n\tLabel: normal\n\tBegin: 1.800000\n\tEnd: 2.000000\n"
                             " Name: transition\n\tLabel: portamento_up\n\tBegin: 0.900000\n\tEnd: 1.100000\n"
                             " Name: null\n";
    // Unlike the second format, this one has no region count: each note has six places in type
    // order, and an unused one is the word "null".
    const std::string path = dir.file("first.seg");
    testsupport::writeFileBytes(path, text);
    MessageCapture messages;
    CExpressionScore score;
    ASSERT_EQ(score.ReadUserScore(path, &model), 0);
    // Only "wobble" is reported. An unknown label is not an error here: the read succeeds and the
    // region stays, with the default label.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Label not found, using default label"});
    ASSERT_EQ(score.GetNoteCount(), 2);
    // Note 0 has both an attack and a silence in the file. The silence wins and the attack is
    // dropped, so a silent note has just that one region.
    ASSERT_EQ(score.Note(0).regionCount, 1);
    EXPECT_EQ(score.Note(0).Region(0)->typeIndex, kSilence);
    const CExpressionNote& note = score.Note(1);
    ASSERT_EQ(note.regionCount, 4);
    // In the file the transition is in the fifth place, but it comes first in time, so the reader
    // puts it in front of the other regions.
    const int types[] = {kTransition, kAttack, kSustain, kRelease};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(note.Region(r)->typeIndex, types[r]) << r;
    EXPECT_EQ(note.Region(0)->labelIndex, 4);
    EXPECT_EQ(note.Region(2)->labelIndex, 0); // "wobble" is no sustain label

    // The first-format writer writes what the reader reads.
    const std::string again = dir.file("again.seg");
    // The writer sorts the regions back into the places of the file and the reader moves the
    // transition to the front again, so the two scores match region by region.
    ASSERT_EQ(score.WriteUserScore(again, &model), 0);
    CExpressionScore back;
    ASSERT_EQ(back.ReadUserScore(again, &model), 0);
    ExpectSameNotes(back, score);
}

// Every byte of a note type that a reader keeps reaches the file: a NUL byte inside it included.
TEST(UserScoreFiles, BothFormatsGiveBackANoteTypeWithANulByte)
{
    testsupport::TempDir dir;
    const CExpressionModel model;
    // The length is passed because a plain character pointer would end the string at the NUL and
    // leave only "A".
    const std::string type("A\0B", 3);
    for (const bool v2 : {false, true}) {
        SCOPED_TRACE(v2 ? "version 2.0" : "first format");
        CExpressionScore score = RichScore();
        score.Note(1).type = type;
        const std::string path = dir.file("nul.seg");
        ASSERT_EQ(v2 ? score.WriteUserScoreV2(path, &model) : score.WriteUserScore(path, &model), 0);
        // Checked in the file itself as well, so that a writer that cut the type at the NUL is
        // told apart from a reader that did.
        EXPECT_NE(Read(path).find("* Type:" + type + "\n"), std::string::npos);
        CExpressionScore back;
        ASSERT_EQ(v2 ? back.ReadUserScoreV2(path, &model) : back.ReadUserScore(path, &model), 0);
        ASSERT_EQ(back.GetNoteCount(), score.GetNoteCount());
        EXPECT_EQ(back.Note(1).type, type);
    }
}

TEST(UserScoreFiles, DamagedFilesAreRefusedWithTheirLineAndChangeNothing)
{
    testsupport::TempDir dir;
    const CExpressionModel model;
    // One good text in the second format is the base of nearly all cases, each of which damages a
    // single spot. The rich score supplies the counts, types and times they replace.
    const std::string good = RichScore().FormatUserScoreV2(&model);
    // Works on a copy and changes only the first match: "3\n" hits the note count at the very
    // start, and "Begin 1.250000" hits a note, because region lines have a colon after the word.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Counts are checked in both directions, and seven regions is one more than a note can hold.
    // The cut texts end inside the notes, so the reader has to notice the missing rest.
    const struct {
        const char* name;
        std::string text;
        bool v2;
    } cases[] = {
        {"negative count", replace("3\n", "-3\n"), true},
        {"absurd count", replace("3\n", "2000000000\n"), true},
        {"seven regions", replace("nExpRegions 5", "nExpRegions 7"), true},
        {"unknown type", replace("Name: vibrato", "Name: tremolo"), true},
        {"long word", replace("Type:note", "Type:" + std::string(300, 'x')), true},
        {"cut short", good.substr(0, good.size() / 2), true},
        {"not a number", replace("Begin 1.250000", "Begin one"), true},
        {"first format cut", RichScore().FormatUserScore(&model).substr(0, 300), false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("bad.seg");
        testsupport::writeFileBytes(path, c.text);
        // The score already has one note, so the checks below can tell a reader that cleared or
        // partly filled it before finding the damage.
        CExpressionScore score = Notes({{0, 1}});
        MessageCapture messages;
        EXPECT_EQ(c.v2 ? score.ReadUserScoreV2(path, &model) : score.ReadUserScore(path, &model), 1) << c.name;
        // One message per file, holding the path and the line, so the user can find the spot.
        // Further messages from the same damage would fail this.
        ASSERT_EQ(messages.texts().size(), 1u) << c.name;
        EXPECT_NE(messages.texts()[0].find(path), std::string::npos) << c.name;
        EXPECT_NE(messages.texts()[0].find("(line "), std::string::npos) << c.name;
        ASSERT_EQ(score.GetNoteCount(), 1) << c.name;
        EXPECT_EQ(score.Note(0).type, "note");
    }
    CExpressionScore score;
    EXPECT_EQ(score.ReadUserScoreV2(dir.file("missing.seg"), &model), 1);
    EXPECT_EQ(score.ReadUserScore(dir.file("missing.seg"), &model), 1);
}

TEST(UserScoreFiles, WritersReplaceAFileOnlyWhenComplete)
{
    testsupport::TempDir dir;
    const CExpressionModel model;
    MessageCapture messages;
    // The folder does not exist, so the file cannot be created; the writer answers 1 and reports
    // it.
    EXPECT_EQ(RichScore().WriteUserScore(dir.file("missing/user.seg"), &model), 1);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Cannot open the file for writing!"});
    const std::string path = dir.file("user.seg");
    testsupport::writeFileBytes(path, "old");
    ASSERT_EQ(RichScore().WriteUserScore(path, &model), 0);
    EXPECT_EQ(Read(path).substr(0, 3), "3\n\n");
    // The new text goes to a file with ".new" added to its name before it takes the place of the
    // old one. After a success that file must be gone, and the old content "old" fully replaced.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST(UserScoreFiles, SaveFramePitchesWritesOneLinePerFrame)
{
    testsupport::TempDir dir;
    const double T = 0.01;
    // Four frames, but 0.035 s holds three frame periods.
    auto track = testsupport::MakeSmallTrack({0.035}, T);
    ASSERT_EQ(track->GetRegion(0)->GetFrameCount(), 4);
    const std::string path = dir.file("pitches.txt");
    ASSERT_EQ(CExpressionScore().SaveFramePitches(path, track.get()), 0);
    // The number of lines follows the track's duration, not the frame count: 0.035 / 0.01 gives
    // three whole periods, so the fourth frame gets no line.
    EXPECT_EQ(Read(path), "Frame: 0 - Pitch: 100.000000\nFrame: 1 - Pitch: 101.000000\nFrame: 2 - Pitch: 102.000000\n");
}

TEST(ExpressionScoreList, InsertsRemovesAndOwns)
{
    CExpressionScoreList list;
    EXPECT_EQ(list.InsertAt(std::make_unique<CExpressionScore>(), -1), 0);
    auto second = std::make_unique<CExpressionScore>();
    // The address is noted before the pointer is moved into the list, and it is used only for
    // comparing: inserting at 0 must put this very object in front.
    CExpressionScore* raw = second.get();
    EXPECT_EQ(list.InsertAt(std::move(second), 0), 0);
    EXPECT_EQ(list.GetAt(0), raw);
    // The list holds two scores, so 5 is no valid place and the call answers 1. Removing at 2 is
    // refused too, as the last valid index is 1.
    EXPECT_EQ(list.InsertAt(std::make_unique<CExpressionScore>(), 5), 1);
    EXPECT_EQ(list.RemoveAt(2), 1);
    EXPECT_EQ(list.RemoveAt(0), 0);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(ExpressionRegionTrack, FindsRegionsOfTheFourListsAsNotesAreFound)
{
    CExpressionRegionTrack track;
    int index = 9;
    double into = 0.0, left = 0.0;
    // The last argument chooses the list by region type. An empty list gives -1, as an empty score
    // does for notes.
    EXPECT_EQ(track.FindRegionAtTime(0.5, &index, &into, &left, 1), -1);
    CExpressionRegion a(1, 1), b(1, 4);
    a.begin = 0.0;
    a.end = 1.0;
    b.begin = 2.0;
    b.end = 3.0;
    track.regions[1] = {a, b};
    // 1.5 lies between the two regions, so the following one is chosen with nothing elapsed and
    // its whole 1.0 s left.
    EXPECT_EQ(track.FindRegionAtTime(1.5, &index, &into, &left, 1), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(into, 0.0);
    EXPECT_EQ(left, 1.0);
    // After the end of the last region that region is still given, with nothing left, as for
    // notes.
    EXPECT_EQ(track.FindRegionAtTime(5.0, &index, &into, &left, 1), 1);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(track.FindRegionAtTime(0.5, &index, &into, &left, 4), -1);
    track.attackCurves[CExpressionRegionTrack::ScoopMeasure] = {1.0f};
    // Clear has to empty the measured curves together with the regions; curves left behind would
    // belong to regions that are gone.
    track.Clear();
    EXPECT_TRUE(track.regions[1].empty());
    EXPECT_TRUE(track.attackCurves[CExpressionRegionTrack::ScoopMeasure].empty());
}
