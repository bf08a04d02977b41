// The tick marks and labels of a plot pane's axis bands: where the ticks fall (pixels along
// the band), which are major, and the label each one prints.
#pragma once

#include <string>
#include <vector>

namespace gui {

struct AxisTick {
    int position = 0; // pixel from the band's left (x) or top (y)
    bool major = false;
    std::string label; // empty: not labelled
    bool operator==(const AxisTick&) const = default;
};

// Ticks of an x band `width` pixels wide showing start .. start + span (span > 0; otherwise
// no ticks). Decades of span / 10 are the steps; every tenth is major and labelled.
std::vector<AxisTick> ComputeXTicks(double start, double span, int width);

// Ticks of a y band `height` pixels high showing start at the top and start + span at the
// bottom (span < 0 for an upward axis). With `pitch` the values are octaves relative to
// 440 Hz and the labels print 440 * 2^value.
std::vector<AxisTick> ComputeYTicks(double start, double span, int height, bool pitch);

// trunc(v) as an int, toward zero; values beyond the int range (and NaN) are held at its ends
// (NaN gives 0), so pixel arithmetic on degenerate panes stays defined.
int TruncToInt(double v);

} // namespace gui
