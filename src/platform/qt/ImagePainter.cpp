#include "platform/qt/ImagePainter.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstdlib>

#include "platform/qt/QtSupport.h"

namespace platform {

ImagePainter::ImagePainter(Image& image) : image_(image) {}

void ImagePainter::setPen(Colour colour, int width)
{
    pen_ = colour;
    penWidth_ = width < 1 ? 1 : width;
}

bool ImagePainter::inClip(int x, int y) const
{
    return !clip_ || clip_->contains(Point{x, y});
}

void ImagePainter::plot(int x, int y)
{
    if (!inClip(x, y) || x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return;
    if (mode_ == DrawMode::Invert)
        image_.bits()[static_cast<std::size_t>(y) * image_.width() + x] ^= 0x00FFFFFFu;
    else
        image_.setPixel(x, y, pen_);
}

// Bresenham from a to b: a is set, b is not, nothing when they are equal.
void ImagePainter::writeLine(Point a, Point b)
{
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

void ImagePainter::lineTo(int x, int y)
{
    const Point to{x, y};
    if (penWidth_ == 1) {
        writeLine(current_, to);
    } else {
        QImage target = qt::wrap(image_);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing, false);
        if (clip_)
            p.setClipRect(qt::toQ(*clip_));
        if (mode_ == DrawMode::Invert)
            p.setCompositionMode(QPainter::RasterOp_NotDestination);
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

void ImagePainter::fillRect(const Rect& r, Colour colour)
{
    Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, image_.width()),
           std::min(r.bottom, image_.height())};
    if (clip_)
        c = Rect{std::max(c.left, clip_->left), std::max(c.top, clip_->top), std::min(c.right, clip_->right),
                 std::min(c.bottom, clip_->bottom)};
    const std::uint32_t word = Image::toWord(colour);
    for (int y = c.top; y < c.bottom; ++y)
        std::fill_n(image_.bits() + static_cast<std::size_t>(y) * image_.width() + c.left, std::max(c.width(), 0),
                    word);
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
    if (inClip(x, y))
        image_.setPixel(x, y, colour);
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
    QImage target = qt::wrap(image_);
    QPainter p(&target);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    if (clip_)
        p.setClipRect(qt::toQ(*clip_));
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
