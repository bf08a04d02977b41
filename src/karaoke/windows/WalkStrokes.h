// Draws a frame walk's curve or area with the same pixels as one call per step but far fewer calls:
// at a low zoom many steps fall into one pixel column, and their vertical pieces are gathered.
#pragma once

#include <vector>

#include "platform/Geometry.h"
#include "platform/Painter.h"
#include "smsmodel/VibratoTrace.h"

class WalkStrokes {
public:
    // The line through `points` in the pen set before (of `width` pixels): the pixels of moveTo to
    // the first point and lineTo to each next one. A run of vertical steps in one column becomes one
    // line; one-pixel lines keep the writer's rule (start pixel in, end pixel out).
    static void Line(platform::Painter& dc, const std::vector<platform::Point>& points, int width);
    // For each i > 0, the quadrilateral (points[i-1], points[i], (x_i, bottom), (x_{i-1}, bottom)) in
    // colours[i] (pen and fill): the pixels of one setPen and polygon per step. A quadrilateral of
    // zero width is the one-pixel column from its highest to its lowest point; of a run of them in one
    // column only the pixels that no later one covers are drawn.
    static void Area(platform::Painter& dc, const std::vector<platform::Point>& points,
                     const std::vector<platform::Colour>& colours, int bottom);
    // The one-pixel drawing of a region's vibrato trace over frames begin .. end - 1 in the pen set
    // before: the pixels DrawVibratoTrace puts without pens, each model curve and the score curve
    // gathered as Line gathers them.
    static void Vibrato(platform::Painter& dc, const CSmsRegion& region, const VibratoTrace& trace, int begin,
                        int end, const VibratoMapping& mapping);
};
