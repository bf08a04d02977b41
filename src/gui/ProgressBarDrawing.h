// Drawing of the progress dialogs' bars into their custom-drawn controls: the percentage
// bar with its "%d%%" label, and the per-mille second bar. A bar is drawn only when its
// fill width in pixels changes.
#pragma once

#include <map>
#include <string>

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/qt/PlotSurface.h"

namespace gui {

// A label drawn once over both backgrounds: the part `box` of the bar's client area that holds it,
// filled in the fill colour with the label in white, and in white with the label in black.
struct BarLabel {
    platform::Rect box;
    platform::Image onFill, onWhite;
};

struct BarState {
    int lastWidth = -1;  // -1: never drawn
    int draws = 0;       // times the fill was drawn
    // The labels drawn so far, for the fill colour and inside they were drawn with: a new fill width
    // takes the label's columns from them instead of laying the text out again.
    std::map<std::string, BarLabel> labels;
    platform::Colour labelFill;
    platform::Rect labelInside;
    // The bar holds the last fill as drawn, inside fillInside in fillColour with the label in lastBox
    // (empty without one): the next fill redraws only the columns that differ. A frame drawn over it ends that.
    bool holdsFill = false;
    platform::Rect fillInside;
    platform::Colour fillColour;
    platform::Rect lastBox;
};

// Moves the labels drawn so far from one bar's state to another's (a new dialog's bar), so that they are
// not laid out again.
void HandOverLabels(BarState& from, BarState& to);

// value within [low, high]; a range whose high bound is below the low one holds only low, and
// a value that is not a number counts as low.
float ClampBarValue(float value, float low, float high);

// 0 when drawn, 1 when the width was unchanged. value is already clamped by the caller; an
// empty range (maximum = minimum) draws an empty bar.
int DrawPercentBar(platform::PlotSurface& bar, float value, float minimum, float maximum, BarState& state);
int DrawPerMilleBar(platform::PlotSurface& bar, float value, BarState& state);

}  // namespace gui
