#include "platform/qt/ImagePainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <cstdlib>

#include "platform/qt/QtSupport.h"

namespace platform {

Rect uniteRects(const Rect& a, const Rect& b)
{
    if (a.isEmpty())
        return b.isEmpty() ? Rect{} : b;
    if (b.isEmpty())
        return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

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

void ImagePainter::clip(const Rect& rect)
{
    clip_ = rect;
    excluded_.reset();
}

void ImagePainter::clipExcluding(const Rect& rect, const Rect& excluded)
{
    clip_ = rect;
    excluded_ = excluded;
}

void ImagePainter::clearClip()
{
    clip_.reset();
    excluded_.reset();
}

bool ImagePainter::inClip(int x, int y) const
{
    const Point p{x, y};
    return (!clip_ || clip_->contains(p)) && (!excluded_ || !excluded_->contains(p));
}

void ImagePainter::touch(const Rect& r)
{
    Rect c = intersectRects(r, image_.rect());
    if (clip_)
        c = intersectRects(c, *clip_);
    touched_ = uniteRects(touched_, c);
}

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

// Bresenham from a to b: a is set, b is not, nothing when they are equal.
void ImagePainter::writeLine(Point a, Point b)
{
    if (a == b)
        return;
    touch(Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1});
    // Only pixels inside the image and the clip can change: a line outside them is not walked, and an
    // axis-parallel line is walked only where it crosses them (a line may reach far beyond the image).
    Rect v = image_.rect();
    if (clip_)
        v = intersectRects(v, *clip_);
    if (v.isEmpty() || std::max(a.x, b.x) < v.left || std::min(a.x, b.x) >= v.right || std::max(a.y, b.y) < v.top ||
        std::min(a.y, b.y) >= v.bottom)
        return;
    if (a.x == b.x || a.y == b.y) {
        const bool vertical = a.x == b.x;
        const int from = vertical ? a.y : a.x, to = vertical ? b.y : b.x; // `to` is not set
        const int low = vertical ? v.top : v.left, high = vertical ? v.bottom - 1 : v.right - 1;
        const int step = from < to ? 1 : -1;
        const int first = step > 0 ? std::max(from, low) : std::min(from, high);
        const int last = step > 0 ? std::min(to - 1, high) : std::max(to + 1, low);
        for (int i = first; step > 0 ? i <= last : i >= last; i += step) {
            if (vertical)
                plot(a.x, i);
            else
                plot(i, a.y);
        }
        return;
    }
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    int x = a.x, y = a.y;
    while (!(x == b.x && y == b.y)) {
        plot(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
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
    if (mode_ == DrawMode::Invert)
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
}

void ImagePainter::lineTo(int x, int y)
{
    const Point to{x, y};
    if (penWidth_ == 1) {
        writeLine(current_, to);
    } else if (!image_.isNull()) {
        const int h = penWidth_;
        touch(Rect{std::min(current_.x, x) - h, std::min(current_.y, y) - h, std::max(current_.x, x) + h + 1,
                   std::max(current_.y, y) + h + 1});
        QImage target = qt::wrap(image_);
        QPainter p(&target);
        prepare(p);
        p.setPen(QPen(qt::toQ(pen_), penWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(current_.x, current_.y, x, y);
    }
    current_ = to;
}

void ImagePainter::polyline(const std::vector<Point>& points)
{
    if (points.empty())
        return;
    moveTo(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        lineTo(points[i].x, points[i].y);
}

void ImagePainter::fillWords(const Rect& r, std::uint32_t word)
{
    const Rect c = intersectRects(r, image_.rect());
    for (int y = c.top; y < c.bottom; ++y)
        std::fill_n(image_.bits() + static_cast<std::size_t>(y) * image_.width() + c.left, c.width(), word);
}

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
    const Point corners[] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    current_ = corners[0];
    for (int i = 1; i <= 4; ++i)
        lineTo(corners[i % 4].x, corners[i % 4].y);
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

void ImagePainter::fillShape(const Rect& bounds, Colour fill, const std::function<void(QPainter&)>& draw)
{
    if (image_.isNull())
        return;
    touch(Rect{bounds.left - penWidth_, bounds.top - penWidth_, bounds.right + penWidth_, bounds.bottom + penWidth_});
    QImage target = qt::wrap(image_);
    QPainter p(&target);
    prepare(p);
    p.setPen(QPen(qt::toQ(pen_), penWidth_));
    p.setBrush(qt::toQ(fill));
    draw(p);
}

void ImagePainter::polygon(const std::vector<Point>& points, Colour fill)
{
    if (points.size() < 2)
        return;
    QPolygon poly;
    Rect bounds{points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
    for (const Point& p : points) {
        poly << QPoint(p.x, p.y);
        bounds = uniteRects(bounds, Rect{p.x, p.y, p.x + 1, p.y + 1});
    }
    fillShape(bounds, fill, [&poly](QPainter& p) { p.drawPolygon(poly, Qt::OddEvenFill); });
}

void ImagePainter::ellipse(const Rect& rect, Colour fill)
{
    if (rect.isEmpty())
        return;
    fillShape(rect, fill, [&rect](QPainter& p) {
        p.drawEllipse(QRect(rect.left, rect.top, rect.width() - 1, rect.height() - 1));
    });
}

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
        if (rect.bottom - 1 > rect.top)
            dot(x, rect.bottom - 1);
    }
    for (int y = rect.top + 1; y < rect.bottom - 1; ++y) {
        dot(rect.left, y);
        if (rect.right - 1 > rect.left)
            dot(rect.right - 1, y);
    }
    touch(rect);
    mode_ = saved;
}

void ImagePainter::text(int x, int y, const std::string& s, Align align)
{
    if (s.empty() || image_.isNull())
        return;
    const QFont f = qt::font(font_);
    const QFontMetrics m(f);
    const QString q = qt::toQ(s);
    const int advance = m.horizontalAdvance(q);
    if (align == Align::Right)
        x -= advance;
    else if (align == Align::Centre)
        x -= advance / 2;
    touch(Rect{x, y, x + advance + 1, y + m.ascent() + m.descent() + 1});
    QImage target = qt::wrap(image_);
    QPainter p(&target);
    const DrawMode saved = mode_;
    mode_ = DrawMode::Copy;  // text is always written in its colour
    prepare(p);
    mode_ = saved;
    p.setFont(f);
    p.setPen(qt::toQ(textColour_));
    p.drawText(QPoint(x, y + m.ascent()), q);
}

Point measureText(const Font& font, const std::string& s)
{
    const QFontMetrics m(qt::font(font));
    return Point{m.horizontalAdvance(qt::toQ(s)), m.ascent() + m.descent()};
}

Point ImagePainter::textExtent(const std::string& s) const
{
    return measureText(font_, s);
}

}  // namespace platform
