/*
 * Stores pixels in one row-major vector and clips at its edges: reads outside give black, writes
 * outside are dropped, and copy is a blit into a smaller image.
 */
#include "platform/Image.h"

#include <algorithm>

namespace platform {

// The clamped sizes are declared before pixels_ and so are ready for its length; a negative size
// gives no pixels.
Image::Image(int width, int height, Colour fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * height_, toWord(fill))
{
}

Colour Image::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return Colour{};
    return fromWord(pixels_[static_cast<std::size_t>(y) * width_ + x]);
}

void Image::setPixel(int x, int y, Colour c)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    pixels_[static_cast<std::size_t>(y) * width_ + x] = toWord(c);
}

void Image::fill(Colour c)
{
    std::fill(pixels_.begin(), pixels_.end(), toWord(c));
}

void Image::blit(const Image& source, int x, int y)
{
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + source.width_, width_), y1 = std::min(y + source.height_, height_);
    // At x = -3, x0 is 0 and each row starts at source column 3.
    for (int row = y0; row < y1; ++row)
        std::copy_n(&source.pixels_[static_cast<std::size_t>(row - y) * source.width_ + (x0 - x)], std::max(x1 - x0, 0),
                    &pixels_[static_cast<std::size_t>(row) * width_ + x0]);
}

Image Image::copy(const Rect& r) const
{
    const Rect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_), std::min(r.bottom, height_)};
    if (c.isEmpty())
        return Image();
    Image out(c.width(), c.height());
    // Negative offsets bring the part's corner to (0, 0): with c.left 10, column 10 lands in
    // column 0.
    out.blit(*this, -c.left, -c.top);
    return out;
}

}  // namespace platform
