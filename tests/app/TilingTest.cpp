// Tiling of the open views by the grid of view kinds and the size weights: bands and columns,
// proportions and fixed sizes, the border drag that scales a weight, and the grid lookup.
#include <gtest/gtest.h>

#include <bitset>
#include <functional>
#include <vector>

#include "WorkspaceFixture.h"

namespace {

using platform::Rect;

struct Expected {
    int kind;
    Rect rect;
};

void ExpectTiles(const std::vector<TilePlacement>& tiles, const std::vector<Expected>& expected, const char* name)
{
    ASSERT_EQ(tiles.size(), expected.size()) << name;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].Kind, expected[i].kind) << name << " " << i;
        EXPECT_EQ(tiles[i].Rect, expected[i].rect)
            << name << " " << i << ": " << tiles[i].Rect.left << "," << tiles[i].Rect.top << "," << tiles[i].Rect.right
            << "," << tiles[i].Rect.bottom;
    }
}

} // namespace

using TilingTest = WorkspaceFixture;

TEST_F(TilingTest, TheGridAndWeightsGiveTheExactRectangles)
{
    constexpr int W = 640, H = 480;
    struct Case {
        const char* name;
        int layout;
        std::vector<int> open;
        std::function<void(CWorkspaceManager&)> weights;
        std::vector<Expected> expected;
    };
    auto none = [](CWorkspaceManager&) {};
    const std::vector<Case> cases = {
        // One band: thirds of the width, the last view to W - 1, the band to H - 2.
        {"three views in one band",
         0,
         {20, 0, 10},
         none,
         {{0, {0, 0, 213, 478}}, {10, {213, 0, 426, 478}}, {20, {426, 0, 639, 478}}}},
        // Two bands, one pixel apart.
        {"two bands", 0, {2, 0}, none, {{0, {0, 0, 639, 240}}, {2, {0, 241, 639, 478}}}},
        {"two columns", 1, {2, 0}, none, {{0, {0, 0, 320, 479}}, {2, {321, 0, 638, 479}}}},
        {"columns of stacked views",
         1,
         {0, 10, 2},
         none,
         {{0, {0, 0, 320, 240}}, {10, {0, 240, 320, 479}}, {2, {321, 0, 638, 479}}}},
        // A fixed band of 120 pixels; the others share the rest.
        {"fixed band height",
         0,
         {0, 2, 3},
         [](CWorkspaceManager& m) { m.SizeWeights[0][8][0].HeightWeight = -120.0f; },
         {{0, {0, 0, 639, 120}}, {2, {0, 121, 639, 301}}, {3, {0, 302, 639, 478}}}},
        {"fixed view width",
         0,
         {0, 10, 20},
         [](CWorkspaceManager& m) { m.SizeWeights[0][8][1].WidthWeight = -100.0f; },
         {{0, {0, 0, 270, 478}}, {10, {270, 0, 370, 478}}, {20, {370, 0, 639, 478}}}},
        // A fixed last view is not stretched to the edge.
        {"fixed last view",
         0,
         {0, 10, 20},
         [](CWorkspaceManager& m) { m.SizeWeights[0][8][2].WidthWeight = -50.0f; },
         {{0, {0, 0, 295, 478}}, {10, {295, 0, 590, 478}}, {20, {590, 0, 640, 478}}}},
        {"weighted bands",
         0,
         {0, 2},
         [](CWorkspaceManager& m) { m.SizeWeights[0][8][0].HeightWeight = 3.0f; },
         {{0, {0, 0, 639, 360}}, {2, {0, 361, 639, 478}}}},
        // Layout 1 reads its own table.
        {"layout 1 ignores layout 0 weights",
         1,
         {0, 2},
         [](CWorkspaceManager& m) { m.SizeWeights[0][8][0].WidthWeight = 3.0f; },
         {{0, {0, 0, 320, 479}}, {2, {321, 0, 638, 479}}}},
        // The mel view has no cell: it is never placed.
        {"mel view", 0, {30, 1}, none, {{1, {0, 0, 639, 478}}}},
        {"mel view alone", 0, {30}, none, {}},
        {"nothing open", 0, {}, none, {}},
    };
    for (const Case& c : cases) {
        CWorkspaceManager m;
        m.LayoutIndex = c.layout;
        c.weights(m);
        std::bitset<80> open;
        for (int k : c.open)
            open[k] = true;
        ExpectTiles(m.ComputeTiles(W, H, open), c.expected, c.name);
    }
}

TEST_F(TilingTest, FindViewInLayoutGivesTheKindsCellOrNone)
{
    struct Case {
        int kind, row, column;
    };
    for (Case c : {Case{0, 8, 0}, Case{10, 8, 1}, Case{24, 27, 5}, Case{42, 0, 0}, Case{46, 0, 9}, Case{79, 34, 1},
                   Case{34, 36, 2}, Case{30, -1, -1}, Case{80, -1, -1}, Case{-1, -1, -1}, Case{255, -1, -1}}) {
        int row = 5, column = 5;
        EXPECT_EQ(manager.FindViewInLayout(c.kind, &row, &column), 0);
        EXPECT_EQ(row, c.row) << c.kind;
        EXPECT_EQ(column, c.column) << c.kind;
    }
}

TEST_F(TilingTest, ABorderDragScalesOneWeightOfTheCurrentLayout)
{
    struct Case {
        int layout, horizontal, kind, dx, dy;
        int row, column;
        bool width;
        float factor;
    };
    const Case cases[] = {
        {0, 1, 10, 100, 0, 8, 1, true, 1.5f},   // layout 0, horizontal: the view's own width
        {0, 1, 10, 300, 0, 8, 1, true, 2.0f},   // clamped at 2
        {0, 1, 10, -150, 0, 8, 1, true, 0.5f},  // clamped at 0.5
        {0, 0, 10, 0, 100, 8, 0, false, 1.5f},  // vertical: the band's height, from its first cell
        {1, 1, 10, 100, 0, 8, 0, true, 1.5f},   // layout 1, horizontal: the column's width
        {1, 0, 10, 0, -100, 8, 1, false, 0.5f}, // vertical: the view's own height
    };
    for (const Case& c : cases) {
        manager.LayoutIndex = c.layout;
        for (auto& layout : manager.SizeWeights)
            for (auto& row : layout)
                for (auto& w : row)
                    w = gui::SizeWeight{1.0f, 1.0f};
        frame.BeginBorderDrag(200, 200, c.horizontal, c.kind, &manager);
        frame.OnBorderDrag(platform::Point{200 + c.dx, 200 + c.dy});
        frame.EndBorderDrag();
        const gui::SizeWeight& w = manager.SizeWeights[c.layout][c.row][c.column];
        EXPECT_FLOAT_EQ(c.width ? w.WidthWeight : w.HeightWeight, c.factor) << c.layout << c.horizontal << c.dx << c.dy;
        EXPECT_FLOAT_EQ(c.width ? w.HeightWeight : w.WidthWeight, 1.0f);
        // Nothing of the other layout moved.
        EXPECT_FLOAT_EQ(manager.SizeWeights[1 - c.layout][c.row][c.column].WidthWeight, 1.0f);
    }
    // A fixed size is not scaled.
    manager.LayoutIndex = 0;
    manager.SizeWeights[0][8][1].WidthWeight = -80.0f;
    frame.BeginBorderDrag(200, 200, 1, 10, &manager);
    frame.OnBorderDrag(platform::Point{300, 200});
    frame.EndBorderDrag();
    EXPECT_EQ(manager.SizeWeights[0][8][1].WidthWeight, -80.0f);
}

TEST_F(TilingTest, ResetSetsEveryWeightOfTheCurrentLayout)
{
    manager.LayoutIndex = 1;
    manager.SizeWeights[1][8][0].WidthWeight = -120.0f;
    manager.SizeWeights[1][3][1].HeightWeight = 1.7f;
    manager.SizeWeights[0][3][1].HeightWeight = 1.7f;
    EXPECT_EQ(manager.ResetViewSizes(true), kWorkspaceOk);
    EXPECT_EQ(manager.SizeWeights[1][8][0].WidthWeight, 1.0f);
    EXPECT_EQ(manager.SizeWeights[1][3][1].HeightWeight, 1.0f);
    EXPECT_EQ(manager.SizeWeights[0][3][1].HeightWeight, 1.7f);
}
