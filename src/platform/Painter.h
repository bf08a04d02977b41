// The drawing interface of plot windows and of the few model routines that draw.
// Integer device pixels; one-pixel lines include their start and exclude their end.
#pragma once

#include <string>
#include <vector>

#include "platform/Font.h"
#include "platform/Geometry.h"
#include "platform/Image.h"

namespace platform {

enum class DrawMode { Copy, Invert };
enum class Align { Left, Right, Centre };

class Painter {
public:
    virtual ~Painter() = default;

    virtual void setPen(Colour colour, int width = 1) = 0;
    virtual void setMode(DrawMode mode) = 0;
    virtual void moveTo(int x, int y) = 0;
    virtual void lineTo(int x, int y) = 0;
    virtual void polyline(const std::vector<Point>& points) = 0;
    virtual void fillRect(const Rect& rect, Colour colour) = 0;
    // Outline with the current pen on the inner edge, filled with `fill`.
    virtual void rectangle(const Rect& rect, Colour fill) = 0;
    virtual void setPixel(int x, int y, Colour colour) = 0;
    virtual Colour pixel(int x, int y) const = 0;
    virtual void setTextColour(Colour colour) = 0;
    virtual void setFont(const Font& font) = 0;
    // The text cell's top at y.
    virtual void text(int x, int y, const std::string& s, Align align = Align::Left) = 0;
    // Width and height of the text in the current font.
    virtual Point textExtent(const std::string& s) const = 0;
    virtual void clip(const Rect& rect) = 0;
    // Clip to `rect` without the part inside `excluded` (the tip bubble's rectangle).
    virtual void clipExcluding(const Rect& rect, const Rect& excluded) = 0;
    virtual void clearClip() = 0;
    // Copies `source` 1:1 with its top-left at (x, y) (source mode, clipped).
    virtual void blit(const Image& source, int x, int y) = 0;
    // Scales `source` onto `dest` without smoothing.
    virtual void stretch(const Image& source, const Rect& dest) = 0;
    // Alternate-fill polygon in `fill`, outlined with the pen.
    virtual void polygon(const std::vector<Point>& points, Colour fill) = 0;
    // Ellipse inside `rect` in `fill`, outlined with the pen.
    virtual void ellipse(const Rect& rect, Colour fill) = 0;
    // The dotted zoom frame: inverts the pixels of the frame of `rect` where x + y is odd, so a
    // second call erases it.
    virtual void invertDragFrame(const Rect& rect) = 0;
};

// Records the calls it receives; draws nothing. The default for headless model code.
class RecordingPainter : public Painter {
public:
    struct Call {
        std::string op;       // "setPen", "moveTo", "lineTo", "fillRect", ...
        std::vector<int> args;
        std::string text;
        bool operator==(const Call&) const = default;
    };

    void setPen(Colour colour, int width = 1) override { record("setPen", {int(colour.word), width}); }
    void setMode(DrawMode mode) override { record("setMode", {int(mode)}); }
    void moveTo(int x, int y) override { record("moveTo", {x, y}); }
    void lineTo(int x, int y) override { record("lineTo", {x, y}); }
    void polyline(const std::vector<Point>& points) override;
    void fillRect(const Rect& r, Colour c) override { record("fillRect", {r.left, r.top, r.right, r.bottom, int(c.word)}); }
    void rectangle(const Rect& r, Colour c) override { record("rectangle", {r.left, r.top, r.right, r.bottom, int(c.word)}); }
    void setPixel(int x, int y, Colour c) override { record("setPixel", {x, y, int(c.word)}); }
    Colour pixel(int, int) const override { return Colour{}; }
    void setTextColour(Colour c) override { record("setTextColour", {int(c.word)}); }
    void setFont(const Font& f) override { record("setFont", {f.tenths}, f.face); }
    void text(int x, int y, const std::string& s, Align align = Align::Left) override;
    Point textExtent(const std::string& s) const override { return Point{int(s.size()) * 7, 13}; }
    void clip(const Rect& r) override { record("clip", {r.left, r.top, r.right, r.bottom}); }
    void clipExcluding(const Rect& r, const Rect& x) override
    {
        record("clipExcluding", {r.left, r.top, r.right, r.bottom, x.left, x.top, x.right, x.bottom});
    }
    void clearClip() override { record("clearClip", {}); }
    void blit(const Image& s, int x, int y) override { record("blit", {x, y, s.width(), s.height()}); }
    void stretch(const Image& s, const Rect& d) override
    {
        record("stretch", {d.left, d.top, d.right, d.bottom, s.width(), s.height()});
    }
    void polygon(const std::vector<Point>& points, Colour fill) override;
    void ellipse(const Rect& r, Colour c) override { record("ellipse", {r.left, r.top, r.right, r.bottom, int(c.word)}); }
    void invertDragFrame(const Rect& r) override { record("invertDragFrame", {r.left, r.top, r.right, r.bottom}); }

    const std::vector<Call>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

private:
    void record(const char* op, std::vector<int> args, std::string text = {})
    {
        calls_.push_back({op, std::move(args), std::move(text)});
    }
    std::vector<Call> calls_;
};

}  // namespace platform
