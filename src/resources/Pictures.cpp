/*
 * Paints the program's bitmaps in code at fixed pixel sizes and registers each with the image book
 * under its resource id, together with a closure that draws it later. RegisterPictures is the way
 * in: Register passes on one closure, and RegisterButton turns one glyph into the looks of a tool
 * button. A closure makes an Image, attaches an ImagePainter, lays down a face or gradient and,
 * for buttons and captions, lets a glyph draw in the rectangle it is given. Glyphs keep no state,
 * so one can serve buttons, caption icons and dialog captions alike. Rectangles are half open:
 * right and bottom lie one past the last pixel.
 */
#include "resources/Pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ImageBook.h"
#include "platform/qt/ImagePainter.h"
#include "resources/RecognitionTrainingDialogs.h"
#include "resources/ResourceIds.h"

namespace resources {

namespace {

using platform::Colour;
using platform::Image;
using platform::ImagePainter;
using platform::Point;
using platform::Rect;

constexpr double kPi = 3.14159265358979323846;

// The tool strip's grey and the bevel around a button face.
constexpr Colour kFace = Colour::rgb(200, 200, 200);
constexpr Colour kLight = Colour::rgb(255, 255, 255);
constexpr Colour kShadow = Colour::rgb(110, 110, 110);
constexpr Colour kDark = Colour::rgb(40, 40, 40);
constexpr Colour kInk = Colour::rgb(16, 16, 96);
constexpr Colour kOnFace = Colour::rgb(232, 226, 150);
constexpr Colour kGreen = Colour::rgb(0, 150, 40);
constexpr Colour kRed = Colour::rgb(190, 20, 20);
constexpr Colour kCaptionBlue = Colour::rgb(26, 10, 174);

// The three looks of a tool button: raised, pressed in, and switched on.
enum class Look { Normal, Pressed, On };

// A glyph drawn inside the button's inner rectangle.
using Glyph = std::function<void(ImagePainter&, const Rect&)>;

// The edge is one continuous path: up the left side and along the top in one colour, then, from
// the point reached, down the right side and back along the bottom in the other. The colours swap
// for a sunken edge, and the -1 keeps the path on the last pixels inside the rectangle.
void Bevel(ImagePainter& p, const Rect& r, bool sunken)
{
    p.setPen(sunken ? kShadow : kLight);
    p.moveTo(r.left, r.bottom - 1);
    p.lineTo(r.left, r.top);
    p.lineTo(r.right - 1, r.top);
    p.setPen(sunken ? kLight : kDark);
    p.lineTo(r.right - 1, r.bottom - 1);
    p.lineTo(r.left, r.bottom - 1);
}

Image Button(int width, int height, Look look, const Glyph& glyph)
{
    Image image(width, height, look == Look::On ? kOnFace : kFace);
    ImagePainter p(image);
    Bevel(p, image.rect(), look != Look::Normal);
    // A pressed or switched-on glyph sits one pixel lower and to the right.
    const int shift = look == Look::Normal ? 0 : 1;
    // A 15 by 15 button gives the glyph columns 2 to 12 in the normal look and 3 to 13 in the
    // others; the size stays 11 by 11, so the glyph moves without changing shape.
    const Rect inner{2 + shift, 2 + shift, width - 2 + shift, height - 2 + shift};
    // Set after the bevel and before the glyph, the clip keeps the outermost ring of pixels for
    // the bevel even when a glyph runs over its rectangle.
    p.clip(Rect{1, 1, width - 1, height - 1});
    glyph(p, inner);
    return image;
}

void Line(ImagePainter& p, Colour c, Point a, Point b)
{
    p.setPen(c);
    p.moveTo(a.x, a.y);
    p.lineTo(b.x, b.y);
    p.setPixel(b.x, b.y, c);
}

// A curve through y = f(t), t from 0 to 1 across the rectangle.
void Curve(ImagePainter& p, const Rect& r, Colour c, const std::function<double(double)>& f)
{
    std::vector<Point> points;
    for (int x = r.left; x < r.right; ++x) {
        // Dividing by width - 1 puts the last column exactly at t = 1: 11 columns give steps of
        // 0.1. A single column would divide by zero and takes t = 0 instead.
        const double t = r.width() > 1 ? static_cast<double>(x - r.left) / (r.width() - 1) : 0.0;
        // f is the depth below the top edge, 0 for the top row and 1 for the bottom one, so
        // callers subtract their sine to make positive values point up.
        points.push_back(Point{x, r.top + static_cast<int>(std::lround(f(t) * (r.height() - 1)))});
    }
    p.setPen(c);
    p.polyline(points);
    if (!points.empty())
        p.setPixel(points.back().x, points.back().y, c);
}

// Each row is a strip one pixel high, mixed channel by channel. In the splash, 319 rows high, row
// 159 has t = 159 / 318 = 0.5, so red is 16 on its way from 26 to 6 and blue is 107 between 174
// and 40.
void VerticalGradient(ImagePainter& p, const Rect& r, Colour top, Colour bottom)
{
    const auto mix = [](int a, int b, double t) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    for (int y = r.top; y < r.bottom; ++y) {
        const double t = r.height() > 1 ? static_cast<double>(y - r.top) / (r.height() - 1) : 0.0;
        p.fillRect(Rect{r.left, y, r.right, y + 1},
                   Colour::rgb(mix(top.red(), bottom.red(), t), mix(top.green(), bottom.green(), t),
                               mix(top.blue(), bottom.blue(), t)));
    }
}

// Glyphs.

void PlayGlyph(ImagePainter& p, const Rect& r)
{
    p.setPen(kDark);
    p.polygon({{r.left + 2, r.top}, {r.right - 2, r.top + r.height() / 2}, {r.left + 2, r.bottom - 1}}, kGreen);
}

void StopGlyph(ImagePainter& p, const Rect& r)
{
    p.setPen(kDark);
    p.rectangle(Rect{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, kRed);
}

void RegionGlyph(ImagePainter& p, const Rect& r)
{
    const Colour colours[] = {Colour::rgb(230, 150, 40), Colour::rgb(60, 170, 60), Colour::rgb(70, 110, 220)};
    // The remainder of the division stays empty on the right: 11 columns give w = 3, so the bars
    // cover offsets 0-1, 3-4 and 6-7 with a gap after each.
    const int w = r.width() / 3;
    for (int i = 0; i < 3; ++i)
        p.fillRect(Rect{r.left + i * w, r.top + 2, r.left + (i + 1) * w - 1, r.bottom - 2}, colours[i]);
}

void WaveGlyph(ImagePainter& p, const Rect& r)
{
    Curve(p, r, kInk, [](double t) { return 0.5 - 0.45 * std::sin(2.0 * kPi * 1.5 * t) * (1.0 - 0.5 * t); });
}

void TracksGlyph(ImagePainter& p, const Rect& r)
{
    for (int k = 0; k < 4; ++k) {
        // Multiplying by the height before dividing spreads the lines over the rectangle: 11 rows
        // give offsets 0, 2, 5 and 8 from the bottom line, where a truncated spacing of 2 would
        // end at 6.
        const int y = r.bottom - 2 - k * r.height() / 4;
        Line(p, k % 2 ? kRed : kInk, Point{r.left, y}, Point{r.right - 1, y - (k % 2)});
    }
}

void SpectrumGlyph(ImagePainter& p, const Rect& r)
{
    for (int x = r.left; x < r.right; x += 2) {
        const double t = static_cast<double>(x - r.left) / std::max(1, r.width());
        // Both factors stay above or at 0.2, yet a small h can still truncate to 0; the max in the
        // next statement then leaves a short stroke in that column.
        const int h = static_cast<int>((r.height() - 1) * (0.9 - 0.7 * t) * (0.6 + 0.4 * std::cos(9.0 * t)));
        Line(p, kInk, Point{x, r.bottom - 1}, Point{x, r.bottom - 1 - std::max(h, 1)});
    }
}

void LoopGlyph(ImagePainter& p, const Rect& r)
{
    p.setPen(kInk);
    // The ring is sized by the height, which frees the rest of the width for the triangle. In a 25
    // by 16 button the glyph is 21 by 12: the ring covers offsets 1 to 10 and the triangle, with
    // PlayGlyph's own inset of 2, starts at 12.
    p.ellipse(Rect{r.left + 1, r.top + 1, r.left + r.height() - 1, r.bottom - 1}, kFace);
    PlayGlyph(p, Rect{r.left + r.height() - 2, r.top, r.right, r.bottom});
}

void PhaseGlyph(ImagePainter& p, const Rect& r)
{
    Curve(p, r, kInk, [](double t) { return 0.5 - 0.4 * std::sin(2.0 * kPi * t); });
    Curve(p, r, kRed, [](double t) { return 0.5 - 0.4 * std::sin(2.0 * kPi * t + 1.2); });
}

void SortGlyph(ImagePainter& p, const Rect& r)
{
    const int n = 4;
    for (int i = 0; i < n; ++i) {
        // Position and height are scaled before the division. With 21 by 12 pixels the bars start
        // at offsets 1, 5, 10 and 15, are 3 wide, and stand 2, 5, 7 and 10 pixels tall.
        const int x = r.left + 1 + i * (r.width() - 2) / n;
        const int top = r.bottom - 1 - (i + 1) * (r.height() - 2) / n;
        p.fillRect(Rect{x, top, x + std::max(2, (r.width() - 2) / n - 1), r.bottom - 1}, kInk);
    }
}

void WindowGlyph(ImagePainter& p, const Rect& r)
{
    // A raised cosine, the shape of the Hann window: f is 0.95 at both ends, near the bottom, and
    // 0.95 - 0.9 = 0.05 in the middle, near the top.
    Curve(p, r, kInk, [](double t) { return 0.95 - 0.9 * (0.5 - 0.5 * std::cos(2.0 * kPi * t)); });
}

void NoteGlyph(ImagePainter& p, const Rect& r)
{
    const int x = r.left + r.width() / 2;
    p.setPen(kInk);
    p.ellipse(Rect{x - 4, r.bottom - 5, x + 1, r.bottom - 1}, kInk);
    Line(p, kInk, Point{x, r.bottom - 3}, Point{x, r.top});
    Line(p, kInk, Point{x, r.top}, Point{x + 3, r.top + 3});
}

void TriangleGlyph(ImagePainter& p, const Rect& r)
{
    p.setPen(kInk);
    p.polygon({{r.left + r.width() / 2, r.top}, {r.right - 2, r.bottom - 1}, {r.left + 1, r.bottom - 1}},
              Colour::rgb(120, 170, 230));
}

void RampGlyph(ImagePainter& p, const Rect& r)
{
    for (int x = r.left; x < r.right; ++x) {
        const int v = 255 * (x - r.left) / std::max(1, r.width() - 1);
        p.fillRect(Rect{x, r.top, x + 1, r.bottom}, Colour::rgb(v, v / 2, 255 - v));
    }
}

void EnhanceGlyph(ImagePainter& p, const Rect& r)
{
    const int cx = r.left + r.width() / 2, cy = r.top + r.height() / 2;
    Line(p, kInk, Point{cx - 4, cy}, Point{cx + 4, cy});
    Line(p, kInk, Point{cx, cy - 4}, Point{cx, cy + 4});
    Line(p, kRed, Point{cx - 3, cy - 3}, Point{cx + 3, cy + 3});
    Line(p, kRed, Point{cx - 3, cy + 3}, Point{cx + 3, cy - 3});
}

void TextGlyph(ImagePainter& p, const Rect& r, const std::string& text)
{
    // 7 points, or less down to 5.5 where the text needs it to fit the glyph's rectangle with a pixel to
    // spare (so that it stays inside the button's face also in the looks that move the glyph a pixel).
    int tenths = 70;
    p.setFont(platform::Font{"Tahoma", tenths});
    // The size goes 70, 65, 60, 55 and stops there even if the text is still too wide; the clip in
    // Button then cuts it. textExtent depends on the current font, so the font is set before each
    // test and the extent is taken again afterwards for the vertical centring.
    while (tenths > 55 && p.textExtent(text).x > r.width() - 1) {
        tenths -= 5;
        p.setFont(platform::Font{"Tahoma", tenths});
    }
    p.setTextColour(kInk);
    const Point size = p.textExtent(text);
    p.text(r.left + r.width() / 2, r.top + (r.height() - size.y) / 2, text, platform::Align::Centre);
}

// Plus, minus and the dotted rectangle of the zoom boxes, centred in `r`.
void PlusGlyph(ImagePainter& p, const Rect& r, bool plus)
{
    const int cx = r.left + r.width() / 2, cy = r.top + r.height() / 2;
    p.fillRect(Rect{cx - 3, cy - 1, cx + 4, cy + 1}, kDark);
    if (plus)
        p.fillRect(Rect{cx - 1, cy - 3, cx + 1, cy + 4}, kDark);
}

// The drag zone of a zoom box: a groove with a handle at `handle` and arrow heads at its ends.
void DragZone(ImagePainter& p, const Rect& r, bool horizontal, int handle)
{
    // handle is a position in the image along the drag direction, not an offset into r. The handle
    // is drawn last because it covers part of the groove.
    if (horizontal) {
        const int cy = r.top + r.height() / 2;
        Line(p, kShadow, Point{r.left + 4, cy}, Point{r.right - 5, cy});
        Line(p, kLight, Point{r.left + 4, cy + 1}, Point{r.right - 5, cy + 1});
        p.setPen(kDark);
        p.polygon({{r.left + 1, cy}, {r.left + 4, cy - 3}, {r.left + 4, cy + 3}}, kDark);
        p.polygon({{r.right - 2, cy}, {r.right - 5, cy - 3}, {r.right - 5, cy + 3}}, kDark);
        p.setPen(kDark);
        p.rectangle(Rect{handle - 2, r.top + 1, handle + 3, r.bottom - 1}, kCaptionBlue);
    } else {
        const int cx = r.left + r.width() / 2;
        Line(p, kShadow, Point{cx, r.top + 4}, Point{cx, r.bottom - 5});
        Line(p, kLight, Point{cx + 1, r.top + 4}, Point{cx + 1, r.bottom - 5});
        p.setPen(kDark);
        p.polygon({{cx, r.top + 1}, {cx - 3, r.top + 4}, {cx + 3, r.top + 4}}, kDark);
        p.polygon({{cx, r.bottom - 2}, {cx - 3, r.bottom - 5}, {cx + 3, r.bottom - 5}}, kDark);
        p.setPen(kDark);
        p.rectangle(Rect{r.left + 1, handle - 2, r.right - 1, handle + 3}, kCaptionBlue);
    }
}

// A row (or column) of cells with bevels: (start, end) of each cell along the box.
Image ZoomBox(int width, int height, bool horizontal)
{
    Image image(width, height, kFace);
    ImagePainter p(image);
    // Zones as the press handling reads them: zoom in, zoom out, (x only) zoom rectangle, drag.
    const std::vector<int> edges = horizontal ? std::vector<int>{0, 12, 23, 37, 58} : std::vector<int>{0, 11, 21, 42};
    // Each pair of neighbouring edges is one cell: the first two get plus and minus, the last the
    // drag zone, and one in between the frame. The x box has five edges and so such a middle cell;
    // the y box goes from minus straight to the drag zone.
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const Rect cell = horizontal ? Rect{edges[i], 0, edges[i + 1], height} : Rect{0, edges[i], width, edges[i + 1]};
        Bevel(p, cell, false);
        const Rect inner{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
        const bool last = i + 2 == edges.size();
        if (i == 0 || i == 1)
            PlusGlyph(p, inner, i == 0);
        else if (!last)
            p.invertDragFrame(Rect{inner.left + 2, inner.top + 1, inner.right - 2, inner.bottom - 1});
        else
            DragZone(p, inner, horizontal, horizontal ? 46 : 31);
    }
    return image;
}

Image UnzoomBox()
{
    Image image(12, 12, kFace);
    ImagePainter p(image);
    Bevel(p, image.rect(), false);
    // Four corners pointing out: back to the whole range.
    for (int sx : {0, 1})
        for (int sy : {0, 1}) {
            // (x, y) is the outer corner and dx, dy lead inwards: for sx = 1 and sy = 0 the corner
            // is (8, 3) and its arms end at (6, 3) and (8, 5).
            const int x = sx ? 8 : 3, y = sy ? 8 : 3;
            const int dx = sx ? -1 : 1, dy = sy ? -1 : 1;
            Line(p, kDark, Point{x, y}, Point{x + 2 * dx, y});
            Line(p, kDark, Point{x, y}, Point{x, y + 2 * dy});
        }
    p.fillRect(Rect{5, 5, 7, 7}, kCaptionBlue);
    return image;
}

Image CloseBox()
{
    Image image(11, 10, kFace);
    ImagePainter p(image);
    Bevel(p, image.rect(), false);
    // Each diagonal is drawn twice, one column apart, for a thicker stroke; the cross covers
    // columns 2 to 8 of the 11, which leaves two on each side.
    for (int d : {0, 1}) {
        Line(p, kDark, Point{2 + d, 2}, Point{7 + d, 7});
        Line(p, kDark, Point{7 + d, 2}, Point{2 + d, 7});
    }
    return image;
}

// A caption icon: a small picture on the caption's blue.
Image CaptionIcon(const Glyph& glyph)
{
    Image image(20, 10, Colour::rgb(230, 230, 240));
    ImagePainter p(image);
    p.setPen(kDark);
    p.moveTo(0, 9);
    p.lineTo(0, 0);
    p.lineTo(19, 0);
    p.lineTo(19, 9);
    p.lineTo(0, 9);
    glyph(p, Rect{2, 1, 18, 9});
    return image;
}

// The start-up picture: partials of a sung tone over the caption's blue, a waveform, the
// program's name and version.
Image Splash()
{
    constexpr int W = 522, H = 319;
    Image image(W, H);
    ImagePainter p(image);
    VerticalGradient(p, image.rect(), kCaptionBlue, Colour::rgb(6, 4, 40));
    // Twelve harmonics of a tone with vibrato, brighter where they are strong.
    for (int k = 1; k <= 12; ++k) {
        const double strength = 1.0 / std::sqrt(static_cast<double>(k));
        const Colour c = Colour::rgb(255, static_cast<int>(90 + 160 * strength), static_cast<int>(60 * strength));
        std::vector<Point> track;
        for (int x = 0; x < W; x += 2) {
            // The vibrato grows over the first 200 columns, then swings by 2.5 percent with a
            // period of 90 columns. The shift is multiplied by k, so it is about 0.3 pixels for k
            // = 1 and 3.5 for k = 12, as harmonics of one pitch move.
            const double f0 = 1.0 + 0.025 * std::sin(2.0 * kPi * x / 90.0) * std::min(1.0, x / 200.0);
            track.push_back(Point{x, 296 - static_cast<int>(std::lround(k * 11.5 * f0))});
        }
        p.setPen(c, k <= 3 ? 2 : 1);
        p.polyline(track);
    }
    // The waveform along the bottom.
    std::vector<Point> wave;
    for (int x = 0; x < W; ++x) {
        // Six sines weighted by 1 / k add up to a rough sawtooth that repeats every 37 columns.
        // The sum stays within 1.7 of zero, so the trace keeps within about 10 rows of row 305 and
        // inside the picture.
        double v = 0.0;
        for (int k = 1; k <= 6; ++k)
            v += std::sin(2.0 * kPi * k * x / 37.0) / k;
        wave.push_back(Point{x, 305 + static_cast<int>(std::lround(6.0 * v))});
    }
    p.setPen(Colour::rgb(120, 200, 255));
    p.polyline(wave);
    p.setTextColour(Colour::rgb(255, 255, 255));
    p.setFont(platform::Font{"Tahoma", 400});
    p.text(W / 2, 28, ProgramName(), platform::Align::Centre);
    p.setFont(platform::Font{"Tahoma", 120});
    p.text(W / 2, 96, ProgramVersion(), platform::Align::Centre);
    p.setFont(platform::Font{"Tahoma", 90});
    p.setTextColour(Colour::rgb(210, 215, 255));
    p.text(W / 2, 120, "Spectral modelling of the singing voice", platform::Align::Centre);
    p.setFont(platform::Font{"Tahoma", 75});
    p.text(W - 8, H - 16, "CorvinTools", platform::Align::Right);
    return image;
}

// A dialog's caption bitmap over a list: a glyph and a title on the caption's blue.
Image CaptionBitmap(int width, int height, const Glyph& glyph, const std::string& title)
{
    Image image(width, height);
    ImagePainter p(image);
    VerticalGradient(p, image.rect(), Colour::rgb(10, 36, 106), Colour::rgb(166, 202, 240));
    // At a height of 14 the glyph gets columns 3 to 30 and the title starts at 36. The title is
    // not shrunk to fit, so the width has to leave room for it.
    glyph(p, Rect{3, 2, height * 2 + 3, height - 2});
    p.setFont(platform::Font{"Tahoma", 80});
    p.setTextColour(Colour::rgb(255, 255, 255));
    p.text(height * 2 + 8, (height - p.textExtent(title).y) / 2, title);
    return image;
}

// A left-to-right model of three states, each with its loop, on the button face.
Image ModelChainPicture()
{
    constexpr int W = 40, H = 20;
    Image image(W, H, kFace);
    ImagePainter p(image);
    for (int k = 0; k < 3; ++k) {
        // The states are 9 pixels wide at a spacing of 13, which leaves 4 for the red link. They
        // start at 2, 15 and 28, so the last ends within the 40 columns; it has no link.
        const int x = 2 + 13 * k;
        p.ellipse(Rect{x, 9, x + 9, 18}, k == 1 ? kOnFace : kLight);
        p.setPen(kInk);
        p.moveTo(x + 2, 9);
        p.lineTo(x + 2, 4);
        p.lineTo(x + 7, 4);
        p.lineTo(x + 7, 8);
        if (k < 2)
            Line(p, kRed, Point{x + 9, 13}, Point{x + 13, 13});
    }
    return image;
}

// The two-bar dialog's picture behind its bars: a quiet panel with a faint tone.
Image ProgressPicture()
{
    constexpr int W = 247, H = 89;
    Image image(W, H);
    ImagePainter p(image);
    VerticalGradient(p, image.rect(), Colour::rgb(226, 230, 236), Colour::rgb(186, 190, 196));
    Curve(p, Rect{0, 60, W, 86}, Colour::rgb(150, 150, 200),
          [](double t) { return 0.5 - 0.45 * std::sin(2.0 * kPi * 9.0 * t) * std::exp(-2.0 * t); });
    // Drawn last, because the gradient and the tone reach the picture's edges and would cover it.
    Bevel(p, image.rect(), true);
    return image;
}

void Register(int id, int width, int height, std::function<Image()> draw)
{
    platform::ImageBook::registerPicture(id, width, height, std::move(draw));
}

// A tool-strip button in its three looks, ids in the order the resource numbers them.
void RegisterButton(int width, const Glyph& glyph, std::initializer_list<int> ids)
{
    constexpr int kButtonHeight = 16;
    const Look looks[] = {Look::Normal, Look::Pressed, Look::On};
    int i = 0;
    for (int id : ids) {
        // The position in the list picks the look: in {363, 365, 364}, 365 is the pressed button
        // and 364 the switched-on one. A single id gets just the normal look, and a fourth would
        // start again at normal.
        const Look look = looks[i++ % 3];
        // glyph is captured by value because the parameter may refer to a temporary made from a
        // lambda in the call, which is gone by the time the picture is drawn.
        Register(id, width, kButtonHeight, [width, look, glyph] { return Button(width, kButtonHeight, look, glyph); });
    }
}

} // namespace

std::string ProgramName()
{
    return "Lumeros2";
}

std::string ProgramVersion()
{
    return "Version 2.0";
}

std::string ProgramTitle()
{
    return ProgramName() + " " + ProgramVersion();
}

// The sizes given here are repeated in the drawing code, as 522 by 319 is in Splash, so a change
// of size has to be made in both places.
void RegisterPictures()
{
    Register(kSplashBitmap, 522, 319, Splash);
    Register(kProgressPicture, 247, 89, ProgressPicture);
    Register(kCloseBoxBitmap, 11, 10, CloseBox);
    Register(kUnzoomBitmap, 12, 12, UnzoomBox);
    Register(kXZoomBitmap, 58, 12, [] { return ZoomBox(58, 12, true); });
    Register(kYZoomBitmap, 12, 42, [] { return ZoomBox(12, 42, false); });
    // The play strip.
    Register(kPlayBitmap, 15, 15, [] { return Button(15, 15, Look::Normal, PlayGlyph); });
    Register(kStopBitmap, 15, 15, [] { return Button(15, 15, Look::Normal, StopGlyph); });
    Register(kRegionStripBitmap, 15, 15, [] { return Button(15, 15, Look::Normal, RegionGlyph); });
    // Caption icons.
    Register(kCaptionIcon347, 20, 10, [] { return CaptionIcon(WaveGlyph); });
    Register(kCaptionIcon319, 20, 10, [] { return CaptionIcon(SpectrumGlyph); });
    Register(kCaptionIcon336, 20, 10, [] { return CaptionIcon(TracksGlyph); });
    Register(kCaptionIcon344, 20, 10, [] { return CaptionIcon(WindowGlyph); });
    Register(kCaptionIcon348, 20, 10, [] { return CaptionIcon(PhaseGlyph); });
    // The voice-recognition training dialog's caption bitmaps.
    Register(kEstimationCaptionBitmap, 220, 14,
             [] { return CaptionBitmap(220, 14, TracksGlyph, "Parameter estimation files"); });
    Register(kDatabaseCaptionBitmap, 220, 14, [] { return CaptionBitmap(220, 14, WaveGlyph, "Data base files"); });
    Register(kEstimationButtonsBitmap, 40, 20, ModelChainPicture);
    // Tool-strip buttons and labels.
    RegisterButton(15, TracksGlyph, {362, 366, 367});
    RegisterButton(15, SpectrumGlyph, {363, 365, 364});
    RegisterButton(15, RampGlyph, {337});
    RegisterButton(15, EnhanceGlyph, {381});
    RegisterButton(15, [](ImagePainter& p, const Rect& r) { TextGlyph(p, r, "w"); }, {343});
    RegisterButton(25, WaveGlyph, {623, 624, 625});
    RegisterButton(25, LoopGlyph, {511, 512, 513});
    RegisterButton(25, PhaseGlyph, {350, 351, 353});
    RegisterButton(25, SortGlyph, {626, 627, 628});
    RegisterButton(25, WindowGlyph, {339, 341, 340});
    RegisterButton(25, NoteGlyph, {620, 621, 622});
    RegisterButton(25, TriangleGlyph, {432, 433, 434});
    RegisterButton(25, WindowGlyph, {355, 357, 358});
    RegisterButton(25, TracksGlyph, {359, 360, 361});
    RegisterButton(25, SpectrumGlyph, {372, 375, 377});
    RegisterButton(25, [](ImagePainter& p, const Rect& r) { TextGlyph(p, r, "oct"); }, {383, 385, 386});
    RegisterButton(25, [](ImagePainter& p, const Rect& r) { TextGlyph(p, r, "IR"); }, {397, 398, 399});
    RegisterButton(25, [](ImagePainter& p, const Rect& r) { TextGlyph(p, r, "INFO"); }, {487, 489, 488});
    RegisterButton(25, PhaseGlyph, {1159, 1160, 1161});
    RegisterButton(25, SortGlyph, {1162, 1163, 1164});
    // The karaoke expression views' and energy window's switches.
    const struct {
        const char* text;
        std::initializer_list<int> ids;
    } karaokeExpression[] = {{"|:", {9265, 9264, 9266}},  {"dEn", {9257, 9256, 9259}}, {"dP", {9250, 9249, 9251}},
                             {"+Mel", {9247, 9246, 9248}}, {"Pit", {9277, 9276, 9278}}, {"Scp", {9267, 9269, 9268}},
                             {"Ramp", {9270, 9272, 9271}}, {"Tot", {9243, 9245, 9244}}, {"~", {11021, 11020, 11022}},
                             {"P'", {9237, 9238, 9239}},   {"M'", {9240, 9241, 9242}}};
    for (const auto& button : karaokeExpression) {
        // The closure keeps its own string, since it is called after the loop variable and the
        // local table have gone.
        const std::string text = button.text;
        RegisterButton(25, [text](ImagePainter& p, const Rect& r) { TextGlyph(p, r, text); }, button.ids);
    }
    // The karaoke pitch window's switches: model, user and reference notes, pure tone, model curve,
    // region editing, match scores, rule scores.
    const struct {
        const char* text;
        std::initializer_list<int> ids;
    } karaokePitch[] = {{"M", {9214, 9213, 9228}},   {"U", {9219, 9221, 9220}},   {"R", {9222, 9218, 9223}},
                        {"1f", {9225, 9224, 9232}},  {"Mc", {11009, 11011, 11010}}, {"E", {11015, 11017, 11016}},
                        {"ms", {11012, 11014, 11013}}, {"rs", {11006, 11008, 11007}}};
    for (const auto& button : karaokePitch) {
        const std::string text = button.text;
        RegisterButton(25, [text](ImagePainter& p, const Rect& r) { TextGlyph(p, r, text); }, button.ids);
    }
}

} // namespace resources
