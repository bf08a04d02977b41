// The expression score as the waveform windows use it: the note at a time, the note count, and the
// version 2.0 user score file with region names from the taxonomy.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScore.h"
#include "platform/MessageSink.h"
#include "support/TempDir.h"

namespace {

CExpressionScore TwoNotes()
{
    CExpressionScore score;
    score.SetNoteCount(2);
    score.Note(0).begin = 1.0;
    score.Note(0).duration = 0.5;
    score.Note(1).begin = 2.0;
    score.Note(1).duration = 1.0;
    return score;
}

} // namespace

TEST(ExpressionScore, FindNoteAtTimeChoosesTheHoldingOrFollowingNote)
{
    CExpressionScore empty;
    int index = 7;
    double into = -1, left = -1;
    EXPECT_EQ(empty.FindNoteAtTime(1.0, &index, &into, &left), -1);
    const CExpressionScore score = TwoNotes();
    const struct {
        double t;
        int index;
        double into, left;
    } cases[] = {{0.2, 0, 0.0, 0.5}, {1.2, 0, 0.2, 0.3}, {1.7, 1, 0.0, 1.0}, {2.25, 1, 0.25, 0.75}, {5.0, 1, 1.0, 0.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(score.FindNoteAtTime(c.t, &index, &into, &left), 1);
        EXPECT_EQ(index, c.index) << c.t;
        EXPECT_NEAR(into, c.into, 1e-12) << c.t;
        EXPECT_NEAR(left, c.left, 1e-12) << c.t;
    }
}

TEST(ExpressionScore, SetNoteCountKeepsNotesAndNumbersNewOnes)
{
    CExpressionScore fresh;
    fresh.SetNoteCount(3);
    EXPECT_EQ(fresh.Note(2).sourceIndex, 2);
    CExpressionScore score = TwoNotes();
    score.Note(1).AddRegion(std::make_unique<CExpressionRegion>(1, 4));
    score.SetNoteCount(4);
    EXPECT_EQ(score.Note(1).begin, 2.0);
    EXPECT_EQ(score.Note(1).regionCount, 1);
    EXPECT_EQ(score.Note(3).sourceIndex, -1);
    score.SetNoteCount(1);
    EXPECT_EQ(score.GetNoteCount(), 1);
}

TEST(ExpressionScore, WritesTheVersionTwoUserScore)
{
    testsupport::TempDir dir;
    CExpressionScore score = TwoNotes();
    score.Note(0).type = "note";
    score.Note(0).pitch = 220.0f;
    score.Note(0).energy = -12.5f;
    auto region = std::make_unique<CExpressionRegion>(1, 4);
    region->begin = 1.0;
    region->end = 1.25;
    score.Note(0).AddRegion(std::move(region));
    const CExpressionModel model;
    const std::string path = dir.file("user.seg");
    ASSERT_EQ(score.WriteUserScoreV2(path, &model), 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "2\n"
                          "\n* Type:note\nOriginal 0\nActual 0\nBegin 1.000000\nDuration 0.500000\n"
                          "Energy -12.500000\nPitch 220.000000\nnExpRegions 1\n"
                          " Name: sustain\n\tLabel: vibrato\n\t Begin: 1.000000\n\t End: 1.250000\n"
                          "\n* Type:\nOriginal 1\nActual 1\nBegin 2.000000\nDuration 1.000000\n"
                          "Energy -200.000000\nPitch 0.000000\nnExpRegions 0\n");
    EXPECT_EQ(score.WriteUserScoreV2(dir.file("missing/user.seg"), &model), 1);
    EXPECT_EQ(model.FindTypeIndex("sustain"), 1);
    EXPECT_EQ(model.FindTypeIndex("Sustain"), -1);
    EXPECT_EQ(model.GetType(1)->FindLabel("vibrato"), 4);
    EXPECT_EQ(model.GetType(2)->FindLabel("vibrato"), -1);
}
