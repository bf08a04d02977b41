// A painter that draws nothing and folds every call with its arguments into one 64-bit digest:
// two drawings with equal digests (and no pixel read) put the same pixels on the same image, so a
// window can keep what it drew while the digest of what it would draw stays the same. Text is
// measured as ImagePainter measures it.
#pragma once

#include <cstdint>

#include "platform/Painter.h"

namespace platform {

class DigestPainter : public Painter {
public:
    void setPen(Colour colour, int width = 1) override;
    void setMode(DrawMode mode) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void polyline(const std::vector<Point>& points) override;
    void fillRect(const Rect& rect, Colour colour) override;
    void rectangle(const Rect& rect, Colour fill) override;
    void setPixel(int x, int y, Colour colour) override;
    // What is under the drawing is unknown here: a drawing that reads pixels has no usable digest.
    Colour pixel(int x, int y) const override;
    void setTextColour(Colour colour) override;
    void setFont(const Font& font) override;
    void text(int x, int y, const std::string& s, Align align = Align::Left) override;
    Point textExtent(const std::string& s) const override;
    void clip(const Rect& rect) override;
    void clipExcluding(const Rect& rect, const Rect& excluded) override;
    void clearClip() override;
    void blit(const Image& source, int x, int y) override;
    void stretch(const Image& source, const Rect& dest) override;
    void polygon(const std::vector<Point>& points, Colour fill) override;
    void ellipse(const Rect& rect, Colour fill) override;
    void invertDragFrame(const Rect& rect) override;

    // Folds a value of the caller's (a state the drawing depends on beyond its calls).
    void add(std::uint64_t value);
    void add(double value);
    std::uint64_t digest() const { return hash_; }
    // Whether the drawing read a pixel (then its digest says nothing).
    bool readPixels() const { return readPixels_; }

private:
    void op(int code);
    void add(const Rect& r) { add4(r.left, r.top, r.right, r.bottom); }
    void add4(int a, int b, int c, int d);
    void add(const Image& image);

    std::uint64_t hash_ = 0x9E3779B97F4A7C15ull;
    mutable bool readPixels_ = false;
    Font font_{};
};

} // namespace platform
