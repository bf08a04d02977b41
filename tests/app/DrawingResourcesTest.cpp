// The fonts, level colours and drawing colours every plot window draws with.
#include <gtest/gtest.h>

#include "app/WorkspaceManager.h"

using platform::Colour;

TEST(DrawingResources, LevelColoursRampBetweenTheKeyLevels)
{
    CWorkspaceManager manager;
    struct Case {
        int level, r, g, b;
    };
    // Between key levels each channel is interpolated linearly and its fraction dropped. Level 199
    // lies 29/30 of the way from 170 to 200, so green is 149 - 89 * 29 / 30 = 62.97, expected as
    // 62.
    for (Case c : {Case{0, 0, 0, 0}, Case{15, 7, 8, 8}, Case{30, 14, 17, 16}, Case{70, 80, 100, 153},
                   Case{100, 87, 160, 113}, Case{110, 90, 180, 100}, Case{130, 166, 205, 68}, Case{145, 224, 224, 44},
                   Case{170, 238, 149, 37}, Case{199, 254, 62, 30}, Case{200, 255, 60, 30}})
        EXPECT_EQ(manager.LevelColors[c.level], Colour::rgb(c.r, c.g, c.b)) << c.level;
}

TEST(DrawingResources, DrawingColoursAtTheListedIndices)
{
    CWorkspaceManager manager;
    const Colour* colours = manager.DrawingColors;
    struct Case {
        int index, r, g, b;
    };
    // In the word form red is the low byte: entry 12 has 0x1A = 26, 0x0A = 10 and 0xAE = 174.
    for (Case c : {Case{0, 0, 0, 0}, Case{4, 250, 250, 250}, Case{12, 26, 10, 174}, Case{14, 120, 120, 255},
                   Case{22, 255, 181, 94}, Case{31, 87, 218, 80}, Case{33, 211, 252, 205}, Case{40, 255, 0, 0},
                   Case{47, 90, 140, 60}, Case{52, 235, 255, 195}})
        EXPECT_EQ(colours[c.index], Colour::rgb(c.r, c.g, c.b)) << c.index;
    // The caption colour of an inactive view is the word 0xAE0A1A.
    EXPECT_EQ(colours[12], Colour::fromWord(0xAE0A1A));
    // 53 .. 88 repeat earlier entries.
    const int repeats[] = {4, 6, 9, 11, 14, 15, 2, 12, 4, 6, 9, 11, 14, 12, 2};
    // Covers 53 .. 67, whose sources follow no fixed offset.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(colours[53 + i], colours[repeats[i]]) << 53 + i;
    // From 68 on the offset is constant: 68 repeats 2, and 88 repeats 22.
    for (int i = 68; i < 89; ++i)
        EXPECT_EQ(colours[i], colours[i - 66]) << i;
    EXPECT_EQ(colours[88], colours[22]);
    EXPECT_EQ(colours[60], colours[12]);
    // Compares addresses, so the getter must hand out the manager's own table.
    EXPECT_EQ(manager.GetDrawingColours(), colours);
}

TEST(DrawingResources, FourFontsByFaceAndTenthsOfAPoint)
{
    CWorkspaceManager manager;
    // Fatal on a mismatch, because the loop below indexes four fonts.
    ASSERT_EQ(manager.FontCount, 4);
    // Sizes are tenths of a point, so 75 means 7.5 points.
    const platform::Font expected[] = {{"Comic Sans MS", 75}, {"Tahoma", 70}, {"Tahoma", 100}, {"Arial", 160}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(manager.Fonts[i], expected[i]) << i;
        EXPECT_EQ(manager.GetFont(i), expected[i]) << i;
    }
    // An index past the last font falls back to entry 1, Tahoma at 7 points.
    EXPECT_EQ(manager.GetFont(7), expected[1]);
}
