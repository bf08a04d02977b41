// The pixels Qt's raster engine sets for two small shapes that plot windows draw by the thousand,
// learnt once per shape from Qt itself and kept per thread: a solid round-capped wide line, and a
// quadrilateral hanging from a line down to a horizontal bottom. Qt's aliased fill of these shapes
// is the same under whole-pixel moves, so the pixels learnt at one place serve everywhere.
#pragma once

#include <vector>

namespace platform::qt {

// One row of pixels: row y, columns [x0, x1), relative to a shape's origin.
struct StampSpan {
    int y, x0, x1;
};

// The pixels of drawLines of the one line from (0, 0) to (dx, dy) with a solid pen `width` pixels
// wide, round caps and joins, not antialiased; null for a line too long to keep.
const std::vector<StampSpan>* LineStamp(int dx, int dy, int width);

// For the polygon a, b = a + (dx, dy), (b.x, bottom), (a.x, bottom) with dx > 0, outlined with a
// one-pixel pen of its fill colour: the top row of each column a.x + c (c = 0 .. dx) relative to a.y.
// The shape sets each such column from its top row down to the row `bottom`, for every bottom below
// both a and b. Null when the shape is too large to keep or Qt draws it otherwise.
const std::vector<int>* QuadTops(int dx, int dy);

} // namespace platform::qt
