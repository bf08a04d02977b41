// Small conversions and helpers the plot-window base shares between its sources.
#pragma once

#include <algorithm>
#include <optional>

#include "gui/AxisTicks.h"
#include "platform/qt/ClientPainter.h"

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

// A painter for drawing outside a paint: the caller's, or a client painter of the window.
class PainterOrClient {
public:
    PainterOrClient(platform::Painter* given, platform::PlotSurface* surface)
    {
        if (given)
            painter_ = given;
        else if (surface)
            painter_ = &own_.emplace(*surface);
    }
    platform::Painter* get() const { return painter_; }

private:
    std::optional<platform::ClientPainter> own_;
    platform::Painter* painter_ = nullptr;
};

} // namespace gui
