// The expression regions of a reference score, over a table of note sequences: thirds of each note,
// transitions reaching back a third of the note before, releases only before a silence, silences on
// the frame grid, and a first note without a silence before it starting with an attack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "karaoke/ExpressionScore.h"

namespace {

struct Region {
    int type;
    double begin, end;
};

CExpressionScore Score(const std::vector<std::string>& types)
{
    CExpressionScore score;
    score.SetNoteCount(static_cast<int>(types.size()));
    for (int i = 0; i < score.GetNoteCount(); ++i) {
        score.Note(i).type = types[static_cast<std::size_t>(i)];
        score.Note(i).begin = 0.6 * i;
        score.Note(i).duration = 0.6;
    }
    return score;
}

std::vector<Region> Regions(const CExpressionNote& note)
{
    std::vector<Region> out;
    for (int r = 0; r < note.regionCount; ++r)
        out.push_back({note.Region(r)->typeIndex, note.Region(r)->begin, note.Region(r)->end});
    return out;
}

} // namespace

TEST(ExpressionScoreRegions, EachNoteGetsItsRegionsByWhatSurroundsIt)
{
    const double T = 0.1;
    const struct {
        std::vector<std::string> types;
        int note;
        std::vector<Region> regions;
    } cases[] = {
        // A note between two silences: attack, sustain and release of a third each.
        {{"Silence", "note", "Silence"}, 1, {{0, 0.6, 0.8}, {1, 0.8, 1.0}, {3, 1.0, 1.2}}},
        // The last note of a score gets no release.
        {{"Silence", "note"}, 1, {{0, 0.6, 0.8}, {1, 0.8, 1.0}}},
        // A note after a note: the transition covers the last third of the note before.
        {{"Silence", "note", "note", "Silence"}, 2, {{4, 1.0, 1.4}, {1, 1.4, 1.6}, {3, 1.6, 1.8}}},
        {{"Silence", "note", "note", "Silence"}, 1, {{0, 0.6, 0.8}, {1, 0.8, 1.0}}},
        // The first note with no silence before it starts as after a silence.
        {{"note", "Silence"}, 0, {{0, 0.0, 0.2}, {1, 0.2, 0.4}, {3, 0.4, 0.6}}},
        // A silence: one region on the grid.
        {{"note", "Silence"}, 1, {{5, 0.6, 1.2}}},
    };
    for (const auto& c : cases) {
        CExpressionScore score = Score(c.types);
        score.BuildExpressionRegions(T);
        // A second run gives the same regions.
        score.BuildExpressionRegions(T);
        const std::vector<Region> got = Regions(score.Note(c.note));
        ASSERT_EQ(got.size(), c.regions.size()) << c.types.size() << " notes, note " << c.note;
        for (std::size_t r = 0; r < got.size(); ++r) {
            EXPECT_EQ(got[r].type, c.regions[r].type) << r;
            EXPECT_NEAR(got[r].begin, c.regions[r].begin, 1e-9) << r;
            EXPECT_NEAR(got[r].end, c.regions[r].end, 1e-9) << r;
        }
        for (int i = 0; i < score.GetNoteCount(); ++i)
            for (int r = 0; r < score.Note(i).regionCount; ++r)
                EXPECT_EQ(score.Note(i).Region(r)->labelIndex, 0);
    }
}
