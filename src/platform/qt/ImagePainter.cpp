/*
 * Draws lines, shapes, text and image copies into the 32-bit words of an Image. Thin lines, fills,
 * copies and known stamps are written directly; the rest goes through a QPainter kept open between
 * calls. Both ways respect the same clip rectangle and excluded rectangle, which is why changing
 * either closes the open painter. Most drawing calls also widen touched_, a bounding box of what
 * may have changed. Right and bottom edges of rectangles are exclusive throughout.
 */
#include "platform/qt/ImagePainter.h"

#include <QFontMetrics>
#include <QLine>
#include <QList>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "platform/qt/QtSupport.h"
#include "platform/qt/ShapeStamps.h"

namespace platform {

namespace {

// Coordinates beyond this are left to Qt, which clips them.
constexpr int kFar = 1 << 24;

} // namespace

// An empty rectangle adds nothing, wherever it lies; without these tests an empty one at the
// origin would stretch the union to 0, 0.
Rect uniteRects(const Rect& a, const Rect& b)
{
    if (a.isEmpty())
        return b.isEmpty() ? Rect{} : b;
    if (b.isEmpty())
        return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Rectangles that do not meet would give negative sizes here, so they become the one empty Rect{}.
Rect intersectRects(const Rect& a, const Rect& b)
{
    const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return r.isEmpty() ? Rect{} : r;
}

ImagePainter::ImagePainter(Image& image) : image_(image) {}

void ImagePainter::setPen(Colour colour, int width)
{
    pen_ = colour;
    penWidth_ = width < 1 ? 1 : width;
}

// The open Qt painter carries the old clip region, so it is closed before the clip changes. A
// plain clip also drops any excluded rectangle.
void ImagePainter::clip(const Rect& rect)
{
    endQt();
    clip_ = rect;
    excluded_.reset();
}

void ImagePainter::clipExcluding(const Rect& rect, const Rect& excluded)
{
    endQt();
    clip_ = rect;
    excluded_ = excluded;
}

void ImagePainter::clearClip()
{
    endQt();
    clip_.reset();
    excluded_.reset();
}

// Tests the clip only; callers that write pixels must check the image's bounds themselves.
bool ImagePainter::inClip(int x, int y) const
{
    const Point p{x, y};
    return (!clip_ || clip_->contains(p)) && (!excluded_ || !excluded_->contains(p));
}

// The excluded rectangle is not taken off, so the touched area may be larger than what was really
// drawn, never smaller for the rectangle passed in.
void ImagePainter::touch(const Rect& r)
{
    Rect c = intersectRects(r, image_.rect());
    if (clip_)
        c = intersectRects(c, *clip_);
    touched_ = uniteRects(touched_, c);
}

// Invert flips the low 24 bits and leaves the top byte alone, so plotting a pixel twice restores
// it.
void ImagePainter::plot(int x, int y)
{
    if (!inClip(x, y) || x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return;
    std::uint32_t& word = image_.bits()[static_cast<std::size_t>(y) * image_.width() + x];
    if (mode_ == DrawMode::Invert)
        word ^= 0x00FFFFFFu;
    else
        word = Image::toWord(pen_);
}

// Bresenham from a to b: a is set, b is not, nothing when they are equal. Step n along the major
// axis sets the pixel whose minor offset is (2 n minor + major) / (2 major), rounded down; only the
// steps that fall inside the image are walked, so far end points cost nothing.
void ImagePainter::writeLine(Point a, Point b)
{
    if (a == b)
        return;
    touch(Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1});
    // Only pixels inside the image and the clip can change: a line outside them is not walked.
    Rect v = image_.rect();
    if (clip_)
        v = intersectRects(v, *clip_);
    if (v.isEmpty() || std::max(a.x, b.x) < v.left || std::min(a.x, b.x) >= v.right || std::max(a.y, b.y) < v.top ||
        std::min(a.y, b.y) >= v.bottom)
        return;
    // Invert and an excluded rectangle need a decision for each pixel, so they take the slower
    // path through plot() below.
    if ((a.x == b.x || a.y == b.y) && mode_ == DrawMode::Copy && !excluded_) {
        // Straight along a row or a column: the pixels from a up to b, b left out, within v.
        const std::uint32_t word = Image::toWord(pen_);
        const std::size_t width = static_cast<std::size_t>(image_.width());
        // Gives the inclusive range in rising order for either direction: from 2 to 5 gives 2..4,
        // from 5 to 2 gives 3..5, b being left out both times. The sums are long long so that one
        // past an extreme int does not overflow.
        const auto span = [](int from, int to, int low, int high, long long* first, long long* last) {
            *first = std::max(std::min<long long>(from, to + 1LL), static_cast<long long>(low));
            *last = std::min(std::max<long long>(from, to - 1LL), high - 1LL);
        };
        long long first = 0, last = -1;
        if (a.x == b.x) {
            span(a.y, b.y, v.top, v.bottom, &first, &last);
            // The rejection test above has shown that a.x lies within v, so the column needs no
            // further check; the same holds for a.y in the row case.
            std::uint32_t* bits = image_.bits() + a.x;
            for (long long y = first; y <= last; ++y)
                bits[static_cast<std::size_t>(y) * width] = word;
        } else {
            span(a.x, b.x, v.left, v.right, &first, &last);
            std::uint32_t* row = image_.bits() + static_cast<std::size_t>(a.y) * width;
            if (last >= first)
                std::fill(row + first, row + last + 1, word);
        }
        return;
    }
    // The difference of two ints may not fit an int, hence the widening before the subtraction.
    const long long dx = std::llabs(static_cast<long long>(b.x) - a.x);
    const long long dy = std::llabs(static_cast<long long>(b.y) - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const bool steep = dy >= dx;
    const long long major = steep ? dy : dx, minor = steep ? dx : dy;
    const int start = steep ? a.y : a.x, step = steep ? sy : sx;
    // The steps n in [0, major) whose major coordinate start + step n lies in [low, high) of v.
    const long long low = steep ? v.top : v.left, high = steep ? v.bottom : v.right;
    // Going backwards the high edge is met first. With start 10, step -1 and the range [0, 8), n
    // runs from 10 - 7 = 3 to 10 - 0 = 10.
    long long first = step > 0 ? low - start : static_cast<long long>(start) - (high - 1);
    long long last = step > 0 ? high - 1 - start : static_cast<long long>(start) - low;
    first = std::max(first, 0LL);
    // Stopping at major - 1 is what leaves b out.
    last = std::min(last, major - 1);
    if (first > last)
        return;
    if (mode_ == DrawMode::Invert || excluded_) {
        for (long long n = first; n <= last; ++n) {
            const long long along = start + step * n;
            // From (0,0) to (4,2) the offsets are (4n + 4) / 8, which is 0, 1, 1, 2 for n = 0 to
            // 3.
            const long long across =
                (steep ? a.x : a.y) + (steep ? sx : sy) * ((2 * n * minor + major) / (2 * major));
            if (steep)
                plot(static_cast<int>(across), static_cast<int>(along));
            else
                plot(static_cast<int>(along), static_cast<int>(across));
        }
        return;
    }
    // The same pixels written directly: the minor offset (2 n minor + major) / (2 major) kept as a
    // quotient and remainder that grow by 2 minor a step.
    const long long twoMajor = 2 * major;
    // Starting from the value at step first, not from 0, gives a line that enters the image midway
    // the same pixels as the whole line would have.
    long long numerator = 2 * first * minor + major;
    long long offset = numerator / twoMajor, rest = numerator % twoMajor;
    const int across0 = steep ? a.x : a.y, acrossStep = steep ? sx : sy;
    const long long acrossLow = steep ? v.left : v.top, acrossHigh = steep ? v.right : v.bottom;
    const std::uint32_t word = Image::toWord(pen_);
    std::uint32_t* bits = image_.bits();
    const long long width = image_.width();
    for (long long n = first; n <= last; ++n) {
        const long long along = start + step * n;
        const long long across = across0 + acrossStep * offset;
        // Only the major coordinate was limited beforehand; the minor one can still run out of v
        // and is tested here.
        if (across >= acrossLow && across < acrossHigh)
            bits[steep ? along * width + across : across * width + along] = word;
        rest += 2 * minor;
        // One subtraction is enough, as minor is at most major and a step therefore adds at most
        // twoMajor.
        if (rest >= twoMajor) {
            rest -= twoMajor;
            ++offset;
        }
    }
}

// A Qt painter on the image, kept open across calls while the image, the clip and the mode stay
// the same: opening one per shape costs more than drawing the shape.
struct ImagePainter::QtSession {
    // The painter draws on target, so target must be declared before it: it is then built first
    // and destroyed last. bits remembers which pixel memory the session was opened on.
    QtSession(Image& image, DrawMode mode) : target(qt::wrap(image)), painter(&target), bits(image.bits()), mode(mode)
    {
    }
    QImage target;
    QPainter painter;
    const std::uint32_t* bits;
    DrawMode mode;
};

void ImagePainter::endQt()
{
    session_.reset();
}

// Returns the open painter, or a new one when the image's memory, size or the mode has changed.
// Clip changes are not noticed here; the clip setters end the session themselves. Pen, brush and
// font are left over from the last user, so callers set what they need.
QPainter& ImagePainter::qtPainter(DrawMode mode)
{
    if (session_ && (session_->bits != image_.bits() || session_->target.width() != image_.width() ||
                     session_->target.height() != image_.height() || session_->mode != mode))
        session_.reset();
    if (!session_) {
        session_ = std::make_unique<QtSession>(image_, mode);
        // prepare() reads mode_, while the caller may ask for another mode, as text() does; the
        // member is lent the wanted mode and put back.
        const DrawMode saved = mode_;
        mode_ = mode;
        prepare(session_->painter);
        mode_ = saved;
    }
    return session_->painter;
}

void ImagePainter::prepare(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (clip_) {
        QRegion region(qt::toQ(*clip_));
        if (excluded_)
            region = region.subtracted(QRegion(qt::toQ(*excluded_)));
        p.setClipRegion(region);
    }
    // This operation inverts what is there and ignores the colour of the pen or brush.
    if (mode_ == DrawMode::Invert)
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
}

// A pen of width 1 leaves the end pixel unset, while a wider one is drawn by Qt with round caps at
// both ends. The current point moves even when nothing could be drawn.
void ImagePainter::lineTo(int x, int y)
{
    const Point to{x, y};
    if (penWidth_ == 1) {
        writeLine(current_, to);
    } else if (!image_.isNull()) {
        // A margin of the full pen width on each side is more than the half width that stroke and
        // caps reach.
        const int h = penWidth_;
        touch(Rect{std::min(current_.x, x) - h, std::min(current_.y, y) - h, std::max(current_.x, x) + h + 1,
                   std::max(current_.y, y) + h + 1});
        QPainter& p = qtPainter(mode_);
        p.setPen(QPen(qt::toQ(pen_), penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(current_.x, current_.y, x, y);
    }
    current_ = to;
}

// Points are taken in pairs, each a separate line; an odd last point is ignored, so 5 points draw
// 2 lines.
void ImagePainter::lines(const std::vector<Point>& ends)
{
    const std::size_t n = ends.size() / 2 * 2;
    if (n == 0)
        return;
    // Inverting pixels twice where lines overlap differs from inverting their union: one at a time.
    if (penWidth_ == 1 || mode_ == DrawMode::Invert || image_.isNull()) {
        for (std::size_t i = 0; i < n; i += 2) {
            moveTo(ends[i].x, ends[i].y);
            lineTo(ends[i + 1].x, ends[i + 1].y);
        }
        return;
    }
    // One solid pen: the union of the lines' strokes, which Qt fills a group of lines at a time. A
    // line Qt has drawn before is stamped with its pixels (Qt's union of lines is the union of their
    // pixels, wherever they lie); the others go to Qt.
    const int h = penWidth_;
    const std::uint32_t word = Image::toWord(pen_);
    QList<QLine> segments;
    for (std::size_t i = 0; i < n; i += 2) {
        const Point a = ends[i], b = ends[i + 1];
        const Rect reach{std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + h + 1,
                         std::max(a.y, b.y) + h + 1};
        touch(reach);
        // A stamp depends only on the vector from a to b and the width, so it can be laid at any
        // a. The limit also keeps the differences far from int overflow.
        const std::vector<qt::StampSpan>* stamp =
            Within(reach, Rect{-kFar, -kFar, kFar, kFar}) ? qt::LineStamp(b.x - a.x, b.y - a.y, h) : nullptr;
        if (!stamp) {
            segments.append(QLine(a.x, a.y, b.x, b.y));
            continue;
        }
        for (const qt::StampSpan& span : *stamp)
            fillRow(a.y + span.y, a.x + span.x0, a.x + span.x1, word);
    }
    // Stamps and Qt's segments may be written in either order, since both copy the same colour.
    if (!segments.isEmpty()) {
        QPainter& p = qtPainter(mode_);
        p.setPen(QPen(qt::toQ(pen_), penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLines(segments);
    }
    current_ = ends[n - 1];
}

bool ImagePainter::Within(const Rect& reach, const Rect& limit)
{
    return reach.left >= limit.left && reach.top >= limit.top && reach.right <= limit.right &&
           reach.bottom <= limit.bottom;
}

// Fills x0 up to but not including x1, cut to the clip, the image and the excluded rectangle.
void ImagePainter::fillRow(int y, int x0, int x1, std::uint32_t word)
{
    if (y < 0 || y >= image_.height())
        return;
    if (clip_) {
        if (y < clip_->top || y >= clip_->bottom)
            return;
        x0 = std::max(x0, clip_->left);
        x1 = std::min(x1, clip_->right);
    }
    x0 = std::max(x0, 0);
    x1 = std::min(x1, image_.width());
    if (x0 >= x1)
        return;
    std::uint32_t* row = image_.bits() + static_cast<std::size_t>(y) * image_.width();
    if (excluded_ && y >= excluded_->top && y < excluded_->bottom) {
        // The clamping covers every position of the hole. For 0..10 with a hole 4..6 the fills are
        // 0..4 and 6..10; with a hole 12..15 the first fills 0..10 and the second nothing.
        std::fill(row + x0, row + std::max(x0, std::min(x1, excluded_->left)), word);
        std::fill(row + std::min(x1, std::max(x0, excluded_->right)), row + x1, word);
        return;
    }
    std::fill(row + x0, row + x1, word);
}

// With a thin pen each segment leaves out its end, which the next one sets as its start, so a
// joint is not inverted twice. The last point stays unset, and a single point only moves the
// current position.
void ImagePainter::polyline(const std::vector<Point>& points)
{
    if (points.empty())
        return;
    moveTo(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        lineTo(points[i].x, points[i].y);
}

// Cuts to the image but not to the clip, which the caller must have applied.
void ImagePainter::fillWords(const Rect& r, std::uint32_t word)
{
    const Rect c = intersectRects(r, image_.rect());
    for (int y = c.top; y < c.bottom; ++y)
        std::fill_n(image_.bits() + static_cast<std::size_t>(y) * image_.width() + c.left, c.width(), word);
}

// Writes the colour whatever the draw mode is.
void ImagePainter::fillRect(const Rect& r, Colour colour)
{
    Rect c = r;
    if (clip_)
        c = intersectRects(c, *clip_);
    if (c.isEmpty())
        return;
    touch(c);
    const std::uint32_t word = Image::toWord(colour);
    if (!excluded_ || intersectRects(c, *excluded_).isEmpty()) {
        fillWords(c, word);
        return;
    }
    // The parts of c around the excluded rectangle: above, below, left and right of it.
    const Rect x = intersectRects(c, *excluded_);
    // The four strips do not overlap. Where the excluded part touches an edge of c, the strip
    // there is empty and fillWords does nothing.
    fillWords(Rect{c.left, c.top, c.right, x.top}, word);
    fillWords(Rect{c.left, x.bottom, c.right, c.bottom}, word);
    fillWords(Rect{c.left, x.top, x.left, x.bottom}, word);
    fillWords(Rect{x.right, x.top, c.right, x.bottom}, word);
}

void ImagePainter::rectangle(const Rect& r, Colour fill)
{
    if (r.isEmpty())
        return;
    fillRect(r, fill);
    const int saved = penWidth_;
    penWidth_ = 1;
    // The edges are exclusive, so the last column and row are right - 1 and bottom - 1. Each of
    // the four lines leaves out its end corner, which the next one sets.
    const Point corners[] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    current_ = corners[0];
    for (int i = 1; i <= 4; ++i)
        lineTo(corners[i % 4].x, corners[i % 4].y);
    // In a rectangle of 1 by 1 all corners are equal and no line sets a pixel, so it is set here.
    if (r.width() == 1 || r.height() == 1)
        plot(r.left, r.top);
    penWidth_ = saved;
}

void ImagePainter::setPixel(int x, int y, Colour colour)
{
    if (!inClip(x, y))
        return;
    touch(Rect{x, y, x + 1, y + 1});
    image_.setPixel(x, y, colour);
}

// Copies words as they are, without regard to the draw mode.
void ImagePainter::blit(const Image& source, int x, int y)
{
    if (source.isNull())
        return;
    const Rect target{x, y, x + source.width(), y + source.height()};
    Rect c = intersectRects(target, image_.rect());
    if (clip_)
        c = intersectRects(c, *clip_);
    if (c.isEmpty())
        return;
    touch(c);
    for (int row = c.top; row < c.bottom; ++row) {
        // The part cut off at the left or top is skipped in the source as well: with x = -3,
        // c.left is 0 and reading starts at source column 3.
        const std::uint32_t* from = source.bits() + static_cast<std::size_t>(row - y) * source.width() + (c.left - x);
        std::uint32_t* to = image_.bits() + static_cast<std::size_t>(row) * image_.width() + c.left;
        if (!excluded_ || row < excluded_->top || row >= excluded_->bottom) {
            std::copy_n(from, c.width(), to);
            continue;
        }
        for (int col = c.left; col < c.right; ++col)
            if (col < excluded_->left || col >= excluded_->right)
                to[col - c.left] = from[col - c.left];
    }
}

void ImagePainter::stretch(const Image& source, const Rect& dest)
{
    if (source.isNull() || dest.isEmpty())
        return;
    // Nearest source pixel for every destination pixel, as a blit without smoothing does.
    for (int y = dest.top; y < dest.bottom; ++y) {
        // A source of 2 rows stretched to 4 is read as rows 0, 0, 1, 1. The position counts from
        // dest.top and not from the clipped edge, so clipping does not shift the picture.
        const int sy = static_cast<int>(static_cast<long long>(y - dest.top) * source.height() / dest.height());
        for (int x = dest.left; x < dest.right; ++x) {
            if (!inClip(x, y) || x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
                continue;
            const int sx = static_cast<int>(static_cast<long long>(x - dest.left) * source.width() / dest.width());
            image_.bits()[static_cast<std::size_t>(y) * image_.width() + x] =
                source.bits()[static_cast<std::size_t>(sy) * source.width() + sx];
        }
    }
    touch(dest);
}

// bounds must hold the whole shape without its outline; the pen width is added here for the
// touched area.
void ImagePainter::fillShape(const Rect& bounds, Colour fill, const std::function<void(QPainter&)>& draw)
{
    if (image_.isNull())
        return;
    touch(Rect{bounds.left - penWidth_, bounds.top - penWidth_, bounds.right + penWidth_, bounds.bottom + penWidth_});
    QPainter& p = qtPainter(mode_);
    p.setPen(QPen(qt::toQ(pen_), penWidth_));
    p.setBrush(qt::toQ(fill));
    draw(p);
}

void ImagePainter::polygon(const std::vector<Point>& points, Colour fill)
{
    if (points.size() < 2)
        return;
    if (hangingQuad(points, fill))
        return;
    QPolygon poly;
    Rect bounds{points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
    for (const Point& p : points) {
        poly << QPoint(p.x, p.y);
        bounds = uniteRects(bounds, Rect{p.x, p.y, p.x + 1, p.y + 1});
    }
    fillShape(bounds, fill, [&poly](QPainter& p) { p.drawPolygon(poly, Qt::OddEvenFill); });
}

// Returns true when the shape has been dealt with and false when polygon() must hand it to Qt;
// nothing is drawn before a false return.
bool ImagePainter::hangingQuad(const std::vector<Point>& points, Colour fill)
{
    // a, b, (b.x, bottom), (a.x, bottom) below both a and b, in one colour: whole columns.
    if (points.size() != 4 || mode_ != DrawMode::Copy || penWidth_ != 1 || !(pen_ == fill) || image_.isNull())
        return false;
    const Point a = points[0], b = points[1];
    const int bottom = points[2].y;
    // Demands vertical sides, a level bottom and a running left to right; other quads go to Qt.
    if (points[2].x != b.x || points[3].x != a.x || points[3].y != bottom || b.x <= a.x)
        return false;
    const int top = std::min(a.y, b.y);
    if (top >= bottom && bottom >= image_.height() && top < kFar) {
        // Every pixel of the shape lies on or below the bottom row, outside the image.
        touch(Rect{a.x - penWidth_, bottom - penWidth_, b.x + 1 + penWidth_, top + 1 + penWidth_});
        return true;
    }
    if (bottom <= std::max(a.y, b.y))
        return false;
    // Qt scans a shape that reaches beyond the image by more than a pixel in another way, whose pixels
    // may differ from those learnt inside an image: columns a.x .. b.x and rows down to bottom may
    // reach a pixel beyond the image's right and bottom edges.
    if (!Within(Rect{a.x, std::min(a.y, b.y), b.x + 1, bottom + 1},
                   Rect{0, 0, image_.width() + 1, image_.height() + 2}))
        return false;
    // The first row of each column depends only on the slope from a to b, so it is looked up by
    // differences and counted from a.y.
    const std::vector<int>* tops = qt::QuadTops(b.x - a.x, b.y - a.y);
    if (!tops)
        return false;
    touch(Rect{a.x - penWidth_, top - penWidth_, b.x + 1 + penWidth_, bottom + 1 + penWidth_});
    const std::uint32_t word = Image::toWord(fill);
    Rect area = image_.rect();
    if (clip_)
        area = intersectRects(area, *clip_);
    // Column b.x and row bottom belong to the shape, hence c <= b.x - a.x here and bottom + 1 as
    // the end of the rows.
    for (int c = 0; c <= b.x - a.x; ++c) {
        const int x = a.x + c;
        if (x < area.left || x >= area.right)
            continue;
        const int from = std::max(a.y + (*tops)[static_cast<std::size_t>(c)], area.top);
        const int to = std::min(bottom + 1, area.bottom);
        std::uint32_t* bits = image_.bits() + x;
        const bool excludedColumn = excluded_ && x >= excluded_->left && x < excluded_->right;
        for (int y = from; y < to; ++y)
            if (!excludedColumn || y < excluded_->top || y >= excluded_->bottom)
                bits[static_cast<std::size_t>(y) * image_.width()] = word;
    }
    return true;
}

void ImagePainter::ellipse(const Rect& rect, Colour fill)
{
    if (rect.isEmpty())
        return;
    fillShape(rect, fill, [&rect](QPainter& p) {
        // Qt's outline reaches one pixel beyond the given size with a 1 pixel pen, so a rectangle
        // 10 wide is passed as 9 to cover 10 columns.
        p.drawEllipse(QRect(rect.left, rect.top, rect.width() - 1, rect.height() - 1));
    });
}

// Inverts every second pixel of the border, those where x + y is odd. A second call with the same
// rectangle, clip and image removes the frame again.
void ImagePainter::invertDragFrame(const Rect& rect)
{
    if (rect.isEmpty())
        return;
    const DrawMode saved = mode_;
    mode_ = DrawMode::Invert;
    auto dot = [this](int x, int y) {
        if ((x + y) & 1)
            plot(x, y);
    };
    for (int x = rect.left; x < rect.right; ++x) {
        dot(x, rect.top);
        // With a height of 1 the top and bottom rows are the same, and a second pass would undo
        // the first; the width is tested likewise below.
        if (rect.bottom - 1 > rect.top)
            dot(x, rect.bottom - 1);
    }
    // The corners were done with the rows, so the columns begin and end one pixel further in.
    for (int y = rect.top + 1; y < rect.bottom - 1; ++y) {
        dot(rect.left, y);
        if (rect.right - 1 > rect.left)
            dot(rect.right - 1, y);
    }
    touch(rect);
    mode_ = saved;
}

// The Qt font of the painter's font with its metrics and the advances measured so far: making them
// for every label costs more than drawing it.
struct ImagePainter::TextCache {
    // metrics is built from qfont, so the order of these members matters.
    explicit TextCache(const Font& f) : font(f), qfont(qt::font(f)), metrics(qfont) {}
    int advance(const std::string& s, const QString& q)
    {
        const auto found = advances.find(s);
        if (found != advances.end())
            return found->second;
        const int a = metrics.horizontalAdvance(q);
        // Past 4096 strings new ones are still measured but no longer kept, which bounds the
        // memory used by changing labels.
        if (advances.size() < 4096)
            advances.emplace(s, a);
        return a;
    }
    Font font;
    QFont qfont;
    QFontMetrics metrics;
    std::unordered_map<std::string, int> advances;
};

// One font is cached at a time; switching fonts throws away the advances measured for the last.
ImagePainter::TextCache& ImagePainter::textCache() const
{
    if (!text_ || !(text_->font == font_))
        text_ = std::make_unique<TextCache>(font_);
    return *text_;
}

// Defined here because QtSession and TextCache are complete types only in this file, which their
// owners need in order to delete them.
ImagePainter::~ImagePainter() = default;

// y is the top of the text, whereas Qt draws from the baseline, so the ascent is added. x is the
// left end, the right end or the middle, depending on align.
void ImagePainter::text(int x, int y, const std::string& s, Align align)
{
    if (s.empty() || image_.isNull())
        return;
    TextCache& c = textCache();
    const QString q = qt::toQ(s);
    const int advance = c.advance(s, q);
    if (align == Align::Right)
        x -= advance;
    else if (align == Align::Centre)
        x -= advance / 2;
    touch(Rect{x, y, x + advance + 1, y + c.metrics.ascent() + c.metrics.descent() + 1});
    QPainter& p = qtPainter(DrawMode::Copy);  // text is always written in its colour
    p.setFont(c.qfont);
    p.setPen(qt::toQ(textColour_));
    p.drawText(QPoint(x, y + c.metrics.ascent()), q);
}

// The height comes from the font alone, so an empty string still has the height of a line. Font
// and metrics are made anew on each call.
Point measureText(const Font& font, const std::string& s)
{
    const QFontMetrics m(qt::font(font));
    return Point{m.horizontalAdvance(qt::toQ(s)), m.ascent() + m.descent()};
}

std::string elideText(const Font& font, const std::string& s, int width)
{
    const QFontMetrics m(qt::font(font));
    // A negative width counts as no room at all.
    return qt::fromQ(m.elidedText(qt::toQ(s), Qt::ElideRight, std::max(width, 0)));
}

// Uses the same cached advance as text(), so a measured label and a drawn one agree.
Point ImagePainter::textExtent(const std::string& s) const
{
    TextCache& c = textCache();
    return Point{c.advance(s, qt::toQ(s)), c.metrics.ascent() + c.metrics.descent()};
}

}  // namespace platform
