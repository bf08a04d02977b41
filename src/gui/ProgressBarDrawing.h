// Drawing of the progress dialogs' bars into their custom-drawn controls: the percentage
// bar with its "%d%%" label, and the per-mille second bar. A bar is drawn only when its
// fill width in pixels changes.
#pragma once

#include "platform/Geometry.h"
#include "platform/qt/PlotSurface.h"

namespace gui {

struct BarState {
    int lastWidth = -1;  // -1: never drawn
    int draws = 0;       // times the fill was drawn
};

// value within [low, high]; a range whose high bound is below the low one holds only low, and
// a value that is not a number counts as low.
float ClampBarValue(float value, float low, float high);

// 0 when drawn, 1 when the width was unchanged. value is already clamped by the caller; an
// empty range (maximum = minimum) draws an empty bar.
int DrawPercentBar(platform::PlotSurface& bar, float value, float minimum, float maximum, BarState& state);
int DrawPerMilleBar(platform::PlotSurface& bar, float value, BarState& state);

}  // namespace gui
