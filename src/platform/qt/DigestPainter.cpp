/*
 * Turns drawing calls into words that are mixed into one running hash: first a code for the
 * operation, then its arguments. Each word is mixed into the result of those before it, so the
 * order of calls counts. Images enter by size and pixels, strings by std::hash, whose values are
 * only sure to agree within one run of the program, so digests are for comparing in memory and not
 * for storing. Reading a pixel or measuring text adds nothing to the hash.
 */
#include "platform/qt/DigestPainter.h"

#include <cstring>

#include "platform/qt/ImagePainter.h"

namespace platform {

namespace {

// The code keeps calls with equal arguments apart: moveTo(3, 4) and lineTo(3, 4) fold the same
// point after different codes.
enum Op {
    kSetPen = 1,
    kSetMode,
    kMoveTo,
    kLineTo,
    kPolyline,
    kFillRect,
    kRectangle,
    kSetPixel,
    kTextColour,
    kFont,
    kText,
    kClip,
    kClipExcluding,
    kClearClip,
    kBlit,
    kStretch,
    kPolygon,
    kEllipse,
    kDragFrame
};

// Going through 32 unsigned bits stops a negative b from spreading its sign over a: Pair(1, -1) is
// 0x00000001FFFFFFFF.
std::uint64_t Pair(int a, int b)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32 | static_cast<std::uint32_t>(b);
}

} // namespace

void DigestPainter::add(std::uint64_t value)
{
    // A multiply-rotate mix per word (as in the xxHash rounds).
    hash_ ^= value * 0x87C37B91114253D5ull;
    // The added constant keeps the hash from sticking at zero when zero words follow.
    hash_ = (hash_ << 31 | hash_ >> 33) * 0x4CF5AD432745937Full + 0x52DCE729u;
}

// Folds the bit pattern and not the numeric value, so 0.0 and -0.0 give different digests although
// they compare equal.
void DigestPainter::add(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    add(bits);
}

void DigestPainter::op(int code)
{
    // The cast picks the integer overload; a plain int would be ambiguous between that and the
    // double one.
    add(static_cast<std::uint64_t>(code));
}

void DigestPainter::add4(int a, int b, int c, int d)
{
    add(Pair(a, b));
    add(Pair(c, d));
}

void DigestPainter::add(const Image& image)
{
    // With the size first, a 2 by 3 and a 3 by 2 image with the same pixel sequence differ.
    add(Pair(image.width(), image.height()));
    const std::size_t n = static_cast<std::size_t>(image.width()) * image.height();
    for (std::size_t i = 0; i < n; ++i)
        add(static_cast<std::uint64_t>(image.bits()[i]));
}

void DigestPainter::setPen(Colour colour, int width)
{
    op(kSetPen);
    add(Pair(static_cast<int>(colour.word), width));
}

void DigestPainter::setMode(DrawMode mode)
{
    op(kSetMode);
    add(static_cast<std::uint64_t>(mode));
}

void DigestPainter::moveTo(int x, int y)
{
    op(kMoveTo);
    add(Pair(x, y));
}

void DigestPainter::lineTo(int x, int y)
{
    op(kLineTo);
    add(Pair(x, y));
}

void DigestPainter::polyline(const std::vector<Point>& points)
{
    op(kPolyline);
    // The count marks where the points end, so they cannot run into the words of the next call.
    add(static_cast<std::uint64_t>(points.size()));
    for (const Point& p : points)
        add(Pair(p.x, p.y));
}

void DigestPainter::fillRect(const Rect& rect, Colour colour)
{
    op(kFillRect);
    add(rect);
    add(static_cast<std::uint64_t>(colour.word));
}

void DigestPainter::rectangle(const Rect& rect, Colour fill)
{
    op(kRectangle);
    add(rect);
    add(static_cast<std::uint64_t>(fill.word));
}

void DigestPainter::setPixel(int x, int y, Colour colour)
{
    op(kSetPixel);
    add(Pair(x, y));
    add(static_cast<std::uint64_t>(colour.word));
}

Colour DigestPainter::pixel(int, int) const
{
    // The flag is mutable because this method is const. Nothing clears it, nor the hash, so each
    // drawing needs a fresh painter.
    readPixels_ = true;
    return Colour{};
}

void DigestPainter::setTextColour(Colour colour)
{
    op(kTextColour);
    add(static_cast<std::uint64_t>(colour.word));
}

void DigestPainter::setFont(const Font& font)
{
    // Kept for textExtent, which measures with the font set last.
    font_ = font;
    op(kFont);
    add(std::hash<std::string>{}(font.face));
    add(Pair(font.tenths, 0));
}

void DigestPainter::text(int x, int y, const std::string& s, Align align)
{
    op(kText);
    add(Pair(x, y));
    add(static_cast<std::uint64_t>(align));
    add(std::hash<std::string>{}(s));
}

Point DigestPainter::textExtent(const std::string& s) const
{
    return measureText(font_, s);
}

void DigestPainter::clip(const Rect& rect)
{
    op(kClip);
    add(rect);
}

void DigestPainter::clipExcluding(const Rect& rect, const Rect& excluded)
{
    op(kClipExcluding);
    add(rect);
    add(excluded);
}

void DigestPainter::clearClip()
{
    op(kClearClip);
}

void DigestPainter::blit(const Image& source, int x, int y)
{
    op(kBlit);
    add(Pair(x, y));
    add(source);
}

void DigestPainter::stretch(const Image& source, const Rect& dest)
{
    op(kStretch);
    add(dest);
    add(source);
}

void DigestPainter::polygon(const std::vector<Point>& points, Colour fill)
{
    op(kPolygon);
    add(static_cast<std::uint64_t>(fill.word));
    // This folds the polyline code as well; the polygon code and fill before it keep the two kinds
    // of call apart.
    polyline(points);
}

void DigestPainter::ellipse(const Rect& rect, Colour fill)
{
    op(kEllipse);
    add(rect);
    add(static_cast<std::uint64_t>(fill.word));
}

void DigestPainter::invertDragFrame(const Rect& rect)
{
    op(kDragFrame);
    add(rect);
}

} // namespace platform
