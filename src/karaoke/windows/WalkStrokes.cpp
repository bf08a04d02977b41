#include "karaoke/windows/WalkStrokes.h"

#include <algorithm>

#include "platform/qt/ImagePainter.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"

using platform::Colour;
using platform::Point;

namespace {

// Rows [lo, hi] of column x in one-pixel lines (the writer leaves the end pixel out).
void Column(platform::Painter& dc, int x, int lo, int hi)
{
    dc.moveTo(x, lo);
    dc.lineTo(x, hi + 1);
}

} // namespace

namespace {

// The moves and lines of a wide stroke, handed to an image painter as one batch of lines.
class WideLines {
public:
    WideLines(platform::Painter& dc, int width)
        : dc_(dc), image_(width > 1 ? dynamic_cast<platform::ImagePainter*>(&dc) : nullptr)
    {
    }
    void moveTo(int x, int y)
    {
        if (!image_)
            dc_.moveTo(x, y);
        at_ = {x, y};
    }
    void lineTo(int x, int y)
    {
        if (!image_) {
            dc_.lineTo(x, y);
            return;
        }
        ends_.push_back(at_);
        ends_.push_back({x, y});
        at_ = {x, y};
    }
    ~WideLines()
    {
        if (!image_)
            return;
        if (ends_.empty())
            image_->moveTo(at_.x, at_.y);
        else
            image_->lines(ends_);
    }

private:
    platform::Painter& dc_;
    platform::ImagePainter* image_;
    Point at_{};
    std::vector<Point> ends_;
};

} // namespace

void WalkStrokes::Line(platform::Painter& painter, const std::vector<Point>& points, int width)
{
    if (points.empty())
        return;
    WideLines dc(painter, width);
    dc.moveTo(points[0].x, points[0].y);
    std::size_t i = 1;
    while (i < points.size()) {
        const Point from = points[i - 1];
        if (points[i].x != from.x) {
            dc.lineTo(points[i].x, points[i].y);
            ++i;
            continue;
        }
        // The run of vertical steps from `from` to points[j - 1], all in from's column.
        std::size_t j = i;
        int lo = from.y, hi = from.y;
        while (j < points.size() && points[j].x == from.x) {
            lo = std::min(lo, points[j].y);
            hi = std::max(hi, points[j].y);
            ++j;
        }
        const Point end = points[j - 1];
        if (width > 1) {
            // Round-capped pieces along one line join into the piece over their extent.
            dc.moveTo(from.x, lo);
            dc.lineTo(from.x, hi);
        } else {
            // Each step sets its start row and not its end row: the rows from lo to hi, less the last
            // point's row when no step starts there.
            bool endStarts = false;
            for (std::size_t k = i - 1; k + 1 < j; ++k)
                endStarts = endStarts || (points[k].y == end.y && points[k + 1].y != points[k].y);
            int a = lo, b = hi;
            if (!endStarts) {
                if (end.y == hi)
                    --b;
                else if (end.y == lo)
                    ++a;
            }
            // A run that never moves sets nothing.
            if (lo < hi && a <= b)
                Column(painter, from.x, a, b);
        }
        dc.moveTo(end.x, end.y);
        i = j;
    }
}

void WalkStrokes::Area(platform::Painter& dc, const std::vector<Point>& points, const std::vector<Colour>& colours,
                       int bottom)
{
    struct Piece {
        int lo, hi;
        Colour colour;
    };
    // The zero-width quadrilaterals of one column, in drawing order.
    struct Span {
        int lo, hi;
        Colour colour;
    };
    std::vector<Span> run;
    std::vector<Piece> pieces;
    int runColumn = 0;
    const auto flush = [&] {
        if (run.empty())
            return;
        // From the last span back: what no later span covers (cover: rows known to be drawn later).
        pieces.clear();
        bool covered = false;
        int coverLo = 0, coverHi = -1;
        for (std::size_t k = run.size(); k-- > 0;) {
            const Span& s = run[k];
            if (!covered) {
                pieces.push_back({s.lo, s.hi, s.colour});
                covered = true;
                coverLo = s.lo;
                coverHi = s.hi;
                continue;
            }
            if (s.lo < coverLo)
                pieces.push_back({s.lo, std::min(s.hi, coverLo - 1), s.colour});
            if (s.hi > coverHi)
                pieces.push_back({std::max(s.lo, coverHi + 1), s.hi, s.colour});
            if (s.lo <= coverHi + 1 && s.hi >= coverLo - 1) {
                coverLo = std::min(coverLo, s.lo);
                coverHi = std::max(coverHi, s.hi);
            } else if (s.hi - s.lo > coverHi - coverLo) {
                coverLo = s.lo;
                coverHi = s.hi;
            }
        }
        // The pieces are drawn in the spans' order, so a row two spans share gets the later colour.
        for (std::size_t k = pieces.size(); k-- > 0;) {
            dc.setPen(pieces[k].colour);
            Column(dc, runColumn, pieces[k].lo, pieces[k].hi);
        }
        run.clear();
    };
    for (std::size_t i = 1; i < points.size() && i < colours.size(); ++i) {
        const Point a = points[i - 1], b = points[i];
        if (a.x != b.x) {
            flush();
            dc.setPen(colours[i]);
            dc.polygon({a, b, {b.x, bottom}, {a.x, bottom}}, colours[i]);
            continue;
        }
        if (!run.empty() && runColumn != a.x)
            flush();
        runColumn = a.x;
        run.push_back({std::min({a.y, b.y, bottom}), std::max({a.y, b.y, bottom}), colours[i]});
    }
    flush();
}

void WalkStrokes::Vibrato(platform::Painter& dc, const CSmsRegion& region, const VibratoTrace& trace, int begin,
                          int end, const VibratoMapping& mapping)
{
    begin = std::max(begin, trace.begin);
    end = std::min(end, trace.begin + static_cast<int>(trace.frames.size()));
    // One colour and one-pixel lines: the pixels are the union of the curves', in any order.
    std::vector<Point> model, score;
    for (int i = begin; i < end; ++i) {
        const VibratoTrace::Frame& frame = trace.frames[static_cast<std::size_t>(i - trace.begin)];
        if (frame.modelCount > 0) {
            model.clear();
            for (int k = 0; k < frame.modelCount; ++k)
                model.push_back(VibratoPixel(mapping, region.GetFrame(frame.modelFirst + k)->GetTime(),
                                             trace.values[frame.modelValues + static_cast<std::size_t>(k)]));
            Line(dc, model, 1);
        }
        score.push_back(VibratoPixel(mapping, region.GetFrame(i)->GetTime(), std::min(frame.score, 1.0)));
    }
    Line(dc, score, 1);
}
