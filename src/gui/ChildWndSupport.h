// Small conversions the plot-window base shares between its sources.
#pragma once

#include <algorithm>

#include "gui/AxisTicks.h"

namespace gui {

constexpr unsigned kHybSynchronizeTime = 30; // synthesis parameter: the time map of a morph

// An offset into [0, 1 - 1 / zoom] (0 when it is not a number).
inline double ClampOffset(double offset, double zoom)
{
    const double top = std::max(1.0 - 1.0 / zoom, 0.0);
    if (!(offset >= 0.0))
        return 0.0;
    return std::min(offset, top);
}

// The pixel that shows `value` in a window starting at `start`, `width` wide, over `extent` pixels.
inline int PixelOf(double value, double start, double width, int extent)
{
    return TruncToInt((value - start) / width * extent + 0.5);
}

} // namespace gui
