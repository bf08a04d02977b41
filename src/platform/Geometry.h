// Plain geometry and colour types of the drawing interface.
#pragma once

#include <cstdint>

namespace platform {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// Right and bottom excluded.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const Rect&) const = default;
};

// A colour word as the original stored it: 0x00BBGGRR.
struct Colour {
    std::uint32_t word = 0;
    static constexpr Colour fromWord(std::uint32_t w) { return Colour{w & 0x00FFFFFFu}; }
    static constexpr Colour rgb(int r, int g, int b)
    {
        return Colour{static_cast<std::uint32_t>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16))};
    }
    constexpr int red() const { return word & 0xFF; }
    constexpr int green() const { return (word >> 8) & 0xFF; }
    constexpr int blue() const { return (word >> 16) & 0xFF; }
    bool operator==(const Colour&) const = default;
};

}  // namespace platform
