/*
 * Flattens point lists, colours and alignment into the plain integers of the call log.
 */
#include "platform/Painter.h"

namespace platform {

void RecordingPainter::polyline(const std::vector<Point>& points)
{
    std::vector<int> args;
    // Points (1, 2) and (3, 4) become 1, 2, 3, 4; an empty list is still recorded.
    for (const Point& p : points) {
        args.push_back(p.x);
        args.push_back(p.y);
    }
    record("polyline", std::move(args));
}

void RecordingPainter::polygon(const std::vector<Point>& points, Colour fill)
{
    std::vector<int> args;
    for (const Point& p : points) {
        args.push_back(p.x);
        args.push_back(p.y);
    }
    // The fill comes last, so n points give 2n + 1 arguments.
    args.push_back(int(fill.word));
    record("polygon", std::move(args));
}

void RecordingPainter::text(int x, int y, const std::string& s, Align align)
{
    record("text", {x, y, int(align)}, s);
}

}  // namespace platform
