// The painter that draws into an Image: one-pixel lines through the layer's own writer
// (start pixel in, end pixel out, invert mode flips pixels), wider pens, polygons, ellipses
// and text through Qt's raster engine without antialiasing. Usable on any thread. It keeps
// the bounding rectangle of what it touched, which a client painter presents.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Image.h"
#include "platform/Painter.h"

class QPainter;

namespace platform {

class ImagePainter : public Painter {
public:
    explicit ImagePainter(Image& image);
    ~ImagePainter() override;
    ImagePainter(const ImagePainter&) = delete;
    ImagePainter& operator=(const ImagePainter&) = delete;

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
    void clip(const Rect& rect) override;
    void clipExcluding(const Rect& rect, const Rect& excluded) override;
    void clearClip() override;
    void blit(const Image& source, int x, int y) override;
    void stretch(const Image& source, const Rect& dest) override;
    void polygon(const std::vector<Point>& points, Colour fill) override;
    void ellipse(const Rect& rect, Colour fill) override;
    void invertDragFrame(const Rect& rect) override;

    // For each pair (ends[2k], ends[2k + 1]) the pixels of moveTo(ends[2k]) and lineTo(ends[2k + 1]):
    // wider pens draw the pairs in few Qt calls. The current point ends at the last end.
    void lines(const std::vector<Point>& ends);

    // The bounding rectangle of the pixels drawn so far (empty when none).
    Rect touched() const { return touched_; }

private:
    bool inClip(int x, int y) const;
    void plot(int x, int y);
    void writeLine(Point a, Point b);
    // Marks `r` (clipped to the image and the clip) as touched.
    void touch(const Rect& r);
    // Fills `r` with a word, honouring the image bounds (the clip is the caller's).
    void fillWords(const Rect& r, std::uint32_t word);
    // Sets up a QPainter on the image with the clip, aliased, in the current mode.
    void prepare(QPainter& p) const;
    // The open Qt painter for drawing in `mode` (opened, or opened anew after a change).
    QPainter& qtPainter(DrawMode mode);
    void endQt();
    // Row y from x0 to x1 (excluded) in a word, honouring the image bounds and the clip.
    void fillRow(int y, int x0, int x1, std::uint32_t word);
    // Whether `reach` lies within `limit`.
    static bool Within(const Rect& reach, const Rect& limit);
    // Draws a polygon of the form a, b, (b.x, bottom), (a.x, bottom) in one colour as whole columns;
    // false when it has another form.
    bool hangingQuad(const std::vector<Point>& points, Colour fill);
    // A filled, outlined shape drawn by `draw` inside `bounds`.
    void fillShape(const Rect& bounds, Colour fill, const std::function<void(QPainter&)>& draw);

    Image& image_;
    Colour pen_{};
    int penWidth_ = 1;
    DrawMode mode_ = DrawMode::Copy;
    Point current_{};
    Colour textColour_{};
    Font font_{};
    std::optional<Rect> clip_;
    std::optional<Rect> excluded_;
    Rect touched_;
    struct QtSession;
    std::unique_ptr<QtSession> session_;
    struct TextCache;
    TextCache& textCache() const;
    mutable std::unique_ptr<TextCache> text_;
};

// Width and height of a text in a font, as ImagePainter measures it.
Point measureText(const Font& font, const std::string& s);
// The text as it fits `width` pixels in the font: itself when it fits, else cut at the right
// with an ellipsis (the ellipsis alone, or nothing, when even that does not fit).
std::string elideText(const Font& font, const std::string& s, int width);

// The union of two rectangles (an empty one adds nothing).
Rect uniteRects(const Rect& a, const Rect& b);
// The common part of two rectangles (empty when they do not meet).
Rect intersectRects(const Rect& a, const Rect& b);

}  // namespace platform
