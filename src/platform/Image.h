// An RGB image in memory: the pixels of windows, bitmaps, the tip bubble and the splash.
// Pixels are 0xFFRRGGBB words, row by row, so the Qt half wraps them without copying.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Geometry.h"

namespace platform {

class Image {
public:
    Image() = default;
    Image(int width, int height, Colour fill = Colour{});

    int width() const { return width_; }
    int height() const { return height_; }
    bool isNull() const { return width_ <= 0 || height_ <= 0; }
    Rect rect() const { return Rect{0, 0, width_, height_}; }

    // Black outside the image.
    Colour pixel(int x, int y) const;
    void setPixel(int x, int y, Colour c);
    void fill(Colour c);
    // Copies `source` with its top-left at (x, y), clipped to this image.
    void blit(const Image& source, int x, int y);
    // The part inside `r` (clipped to the image).
    Image copy(const Rect& r) const;

    // Row-major 0xFFRRGGBB words.
    std::uint32_t* bits() { return pixels_.data(); }
    const std::uint32_t* bits() const { return pixels_.data(); }

    static std::uint32_t toWord(Colour c) { return 0xFF000000u | (c.red() << 16) | (c.green() << 8) | c.blue(); }
    static Colour fromWord(std::uint32_t w) { return Colour::rgb((w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF); }

    bool operator==(const Image&) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace platform
