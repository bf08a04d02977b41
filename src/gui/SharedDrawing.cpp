/*
 * Holds one colour table and one set of fonts for the drawing code. Both are function-local
 * statics, built at the first call and kept until the program ends, so callers may hold on to the
 * pointer or reference.
 */
#include "gui/SharedDrawing.h"

#include <array>

namespace gui {

namespace {

std::array<platform::Colour, kDrawingColourCount> BuildColours()
{
    using platform::Colour;
    std::array<Colour, kDrawingColourCount> c{};
    // The table's 53 rows, the 15 repeats and the last 21 entries add up to kDrawingColourCount,
    // 89; a change to one run has to be matched in the others.
    const int rgb[53][3] = {
        {0, 0, 0},       {80, 80, 80},    {150, 150, 150}, {180, 180, 180}, {250, 250, 250}, {0, 170, 0},
        {0, 255, 0},     {180, 255, 180}, {170, 0, 0},     {255, 0, 0},     {255, 180, 180}, {255, 100, 50},
        {26, 10, 174},   {0, 0, 255},     {120, 120, 255}, {255, 150, 103}, {241, 245, 63},  {242, 248, 141},
        {250, 250, 10},  {245, 136, 37},  {210, 120, 30},  {135, 61, 30},   {255, 181, 94},  {255, 211, 124},
        {150, 130, 59},  {230, 210, 139}, {250, 230, 159}, {130, 110, 120}, {225, 214, 197}, {255, 255, 250},
        {24, 140, 11},   {87, 218, 80},   {255, 255, 255}, {211, 252, 205}, {120, 0, 0},     {200, 50, 50},
        {225, 75, 75},   {35, 45, 90},    {102, 173, 251}, {140, 210, 255}, {255, 0, 0},     {75, 75, 200},
        {100, 100, 255}, {150, 150, 255}, {200, 75, 75},   {255, 100, 100}, {255, 150, 150}, {90, 140, 60},
        {190, 255, 150}, {235, 255, 195}, {90, 140, 60},   {190, 255, 150}, {235, 255, 195}};
    for (int i = 0; i < 53; ++i)
        c[i] = Colour::rgb(rgb[i][0], rgb[i][1], rgb[i][2]);
    // Entry 32 has no colour of its own in the original; white is used here.
    const int repeats[] = {4, 6, 9, 11, 14, 15, 2, 12, 4, 6, 9, 11, 14, 12, 2};
    // Entry 53 copies entry 4 and entry 67 copies entry 2.
    for (int i = 0; i < 15; ++i)
        c[53 + i] = c[repeats[i]];
    // Entry 68 copies entry 2 and entry 88 copies entry 22, so the sources are all table rows
    // filled above.
    for (int i = 68; i < kDrawingColourCount; ++i)
        c[i] = c[i - 66];
    return c;
}

} // namespace

const platform::Colour* DrawingColours()
{
    static const std::array<platform::Colour, kDrawingColourCount> colours = BuildColours();
    return colours.data();
}

const platform::Font& SharedFont(int index)
{
    // Sizes are in tenths of a point: 75 is 7.5 pt.
    static const platform::Font fonts[kSharedFontCount] = {
        {"Comic Sans MS", 75}, {"Tahoma", 70}, {"Tahoma", 100}, {"Arial", 160}};
    return fonts[index >= 0 && index < kSharedFontCount ? index : 1];
}

} // namespace gui
