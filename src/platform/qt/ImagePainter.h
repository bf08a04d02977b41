// The painter that draws into an Image: one-pixel lines through the layer's own writer
// (start pixel in, end pixel out, invert mode flips pixels), wider pens, text and fills
// through Qt's raster engine without antialiasing. Usable on any thread.
#pragma once

#include <optional>

#include "platform/Image.h"
#include "platform/Painter.h"

namespace platform {

class ImagePainter : public Painter {
public:
    explicit ImagePainter(Image& image);

    void setPen(Colour colour, int width = 1) override;
    void setMode(DrawMode mode) override { mode_ = mode; }
    void moveTo(int x, int y) override { current_ = Point{x, y}; }
    void lineTo(int x, int y) override;
    void polyline(const std::vector<Point>& points) override;
    void fillRect(const Rect& rect, Colour colour) override;
    void rectangle(const Rect& rect, Colour fill) override;
    void setPixel(int x, int y, Colour colour) override;
    Colour pixel(int x, int y) const override { return image_.pixel(x, y); }
    void setTextColour(Colour colour) override { textColour_ = colour; }
    void setFont(const Font& font) override { font_ = font; }
    void text(int x, int y, const std::string& s, Align align = Align::Left) override;
    Point textExtent(const std::string& s) const override;
    void clip(const Rect& rect) override { clip_ = rect; }
    void clearClip() { clip_.reset(); }

private:
    bool inClip(int x, int y) const;
    void plot(int x, int y);
    void writeLine(Point a, Point b);

    Image& image_;
    Colour pen_{};
    int penWidth_ = 1;
    DrawMode mode_ = DrawMode::Copy;
    Point current_{};
    Colour textColour_{};
    Font font_{};
    std::optional<Rect> clip_;
};

// Width and height of a text in a font, as ImagePainter measures it.
Point measureText(const Font& font, const std::string& s);

}  // namespace platform
