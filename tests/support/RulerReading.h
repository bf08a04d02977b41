// Reads the rulers of a plot window off its pixels, as a user reads them: the tick marks of an axis
// band and the numbers printed in it, each number recognised by drawing candidates in the band's
// font and colour and comparing ink. CheckRulers compares every number with the value the window's
// own pixel mapping (XPixelToValue, YPixelToValue) gives its tick: a label must name that value
// within one pixel, and a y label must be centred on its tick within one pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gui/ChildWnd.h"
#include "platform/qt/ImagePainter.h"

namespace testsupport {

struct RulerLabel {
    int tick = 0;     // the tick the label belongs to: its column (x band) or row (y band), window coordinates
    std::string text; // the number read; "?" for ink that names no value within one pixel of the tick
    int centre = 0;   // y band: the row in the middle of the label's text cell
};

struct RulerReading {
    std::vector<int> ticks;         // every tick found, window coordinates
    std::vector<RulerLabel> labels; // every label found
};

namespace ruler_detail {

using platform::Colour;
using platform::Image;
using platform::Rect;

inline std::string Format(int decimals, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The round numbers a label may print for a value between lo and hi: multiples of the powers of ten
// inside the range, with as many decimals as the power needs and one or two more.
inline std::vector<std::string> Candidates(double lo, double hi)
{
    std::vector<std::string> out;
    if (lo > hi)
        std::swap(lo, hi);
    const double slack = (hi - lo) * 0.01;
    lo -= slack;
    hi += slack;
    for (int k = -4; k <= 6; ++k) {
        const double step = std::pow(10.0, k);
        const double first = std::ceil(lo / step - 1e-9), last = std::floor(hi / step + 1e-9);
        for (double m = first; m <= last && m < first + 3; m += 1.0)
            for (int extra = 0; extra <= 2; ++extra) {
                const double v = m * step;
                const std::string s = Format(std::max(0, -k) + extra, v == 0.0 ? 0.0 : v);
                if (std::find(out.begin(), out.end(), s) == out.end())
                    out.push_back(s);
            }
    }
    return out;
}

inline Image Crop(const Image& shot, const Rect& r)
{
    Image out(r.width(), r.height(), Colour::rgb(0, 0, 0));
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            out.setPixel(x, y, shot.pixel(r.left + x, r.top + y));
    return out;
}

// The ink of `text` drawn with its cell at (x, top), aligned as given, in the pane's font.
inline Image Render(const Image& band, const platform::Font& font, Colour ink, const std::string& text, int x, int top,
                    platform::Align align)
{
    const Colour paper = ink == Colour::rgb(1, 2, 3) ? Colour::rgb(4, 5, 6) : Colour::rgb(1, 2, 3);
    Image drawn(band.width(), band.height(), paper);
    platform::ImagePainter painter(drawn);
    painter.setFont(font);
    painter.setTextColour(ink);
    painter.text(x, top, text, align);
    return drawn;
}

// True when the rendering's ink equals the band's ink at every pixel of `box` where `counted` holds.
inline bool SameInk(const Image& band, const Image& drawn, Colour ink, const Rect& box,
                    const std::function<bool(int, int)>& counted)
{
    bool any = false;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, band.height()); ++y)
        for (int x = std::max(box.left, 0); x < std::min(box.right, band.width()); ++x) {
            if (!counted(x, y))
                continue;
            const bool mine = drawn.pixel(x, y) == ink;
            any |= mine;
            if (mine != (band.pixel(x, y) == ink))
                return false;
        }
    return any;
}

// Runs of indices where `inked(i)` holds, split where `gap` or more indices without ink lie.
inline std::vector<std::pair<int, int>> Runs(int count, int gap, const std::function<bool(int)>& inked)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1, last = -1;
    for (int i = 0; i < count; ++i) {
        if (!inked(i))
            continue;
        if (start >= 0 && i - last > gap) {
            runs.emplace_back(start, last);
            start = -1;
        }
        if (start < 0)
            start = i;
        last = i;
    }
    if (start >= 0)
        runs.emplace_back(start, last);
    return runs;
}

} // namespace ruler_detail

// The y band of pane `index`: ticks where the band's fourth column from the right has pen 2 above
// and pen 4 below; labels as blocks of ink rows left of the tick marks, each taken for the tick
// nearest its middle. `shown` turns an axis value into the number printed (440 * 2^v on a note axis).
inline RulerReading ReadYRuler(const platform::Image& shot, const CChildWnd& wnd, int index,
                               const std::function<double(double)>& shown = [](double v) { return v; })
{
    using namespace ruler_detail;
    RulerReading reading;
    const PlotPane& p = *wnd.GetPane(index);
    const Rect r = p.YBandRect;
    if (r.isEmpty())
        return reading;
    const Image band = Crop(shot, r);
    const int w = band.width(), textRight = w - 9; // the tick marks reach in to w - 9
    const Colour above = wnd.DrawingColour(2), below = wnd.DrawingColour(4), ink = p.YTextColour;
    std::vector<int> ticks;
    // A tick on the band's first row has its pen 2 line outside the band.
    for (int y = 0; y + 1 < band.height(); ++y)
        if ((y == 0 ? band.pixel(w - 4, 0) == wnd.DrawingColour(0) : band.pixel(w - 4, y - 1) == above) &&
            band.pixel(w - 4, y + 1) == below)
            ticks.push_back(y);
    for (int y : ticks)
        reading.ticks.push_back(r.top + y);
    if (ticks.empty())
        return reading;
    // Labels reach in among the tick marks; there the three rows of each tick are not label ink.
    std::vector<bool> tickRow(static_cast<std::size_t>(band.height()), false);
    for (int y : ticks)
        for (int d = -1; d <= 1; ++d)
            if (y + d >= 0 && y + d < band.height())
                tickRow[static_cast<std::size_t>(y + d)] = true;
    const int textEnd = w - 5;
    const auto counted = [&](int x, int y) { return x < textRight || (x < textEnd && !tickRow[static_cast<std::size_t>(y)]); };
    const auto inkedRow = [&](int y) {
        for (int x = 0; x < textEnd; ++x)
            if (counted(x, y) && band.pixel(x, y) == ink)
                return true;
        return false;
    };
    for (auto [top, bottom] : Runs(band.height(), 1, inkedRow)) {
        const double middle = (top + bottom) / 2.0;
        const int tick = *std::min_element(ticks.begin(), ticks.end(), [middle](int a, int b) {
            return std::abs(a - middle) < std::abs(b - middle);
        });
        RulerLabel label{r.top + tick, "?", 0};
        // A pixel and a little either side of the tick (the tick is the truncated place of its value).
        const double lo = shown(wnd.YPixelToValue(r.top + tick - 1 - p.PlotRect.top, index));
        const double hi = shown(wnd.YPixelToValue(r.top + tick + 1 - p.PlotRect.top, index));
        const Rect box{0, top - 1, textEnd, bottom + 2};
        int inkLeft = textEnd;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < inkLeft; ++x)
                if (counted(x, y) && band.pixel(x, y) == ink)
                    inkLeft = x;
        for (const std::string& candidate : Candidates(lo, hi)) {
            // Right-aligned at w - 5: a candidate of another width starts elsewhere.
            const platform::Point extent = platform::measureText(p.YFont, candidate);
            if (std::abs(w - 5 - extent.x - inkLeft) > 3 && inkLeft > 0)
                continue;
            // The cell that puts the candidate's top ink row on the label's.
            const Image alone = Render(band, p.YFont, ink, candidate, w - 5, 0, platform::Align::Right);
            int inkTop = 0;
            while (inkTop < extent.y && [&] {
                for (int x = 0; x < band.width(); ++x)
                    if (alone.pixel(x, inkTop) == ink)
                        return false;
                return true;
            }())
                ++inkTop;
            // A label's top rows may lie among tick marks, where they do not count: its cell may then start
            // a row or two above the first counted ink.
            for (const int shift : {0, -1, -2}) {
                const int cell = top - inkTop + shift;
                if (SameInk(band, Render(band, p.YFont, ink, candidate, w - 5, cell, platform::Align::Right), ink, box,
                            counted)) {
                    label.text = candidate;
                    label.centre = r.top + cell + extent.y / 2;
                    break;
                }
            }
            if (label.text != "?")
                break;
        }
        reading.labels.push_back(label);
    }
    return reading;
}

// The x band of pane `index`: ticks where the band's fifth row has pen 2 left and pen 4 right of a
// column; labels as runs of ink columns below the tick marks, each taken for the tick two columns
// left of its start.
inline RulerReading ReadXRuler(const platform::Image& shot, const CChildWnd& wnd, int index)
{
    using namespace ruler_detail;
    RulerReading reading;
    const PlotPane& p = *wnd.GetPane(index);
    const Rect r = p.XBandRect;
    if (r.isEmpty())
        return reading;
    const Image band = Crop(shot, r);
    const Colour left = wnd.DrawingColour(2), right = wnd.DrawingColour(4), ink = p.XTextColour;
    std::vector<int> ticks;
    // A tick on the band's first column has its pen 2 line outside the band.
    for (int x = 0; x + 1 < band.width(); ++x)
        if ((x == 0 ? band.pixel(0, 4) == wnd.DrawingColour(0) : band.pixel(x - 1, 4) == left) &&
            band.pixel(x + 1, 4) == right)
            ticks.push_back(x);
    for (int x : ticks)
        reading.ticks.push_back(r.left + x);
    if (ticks.empty())
        return reading;
    // The tick marks (their columns above row 9; every tick's pens show in row 3, below the band's
    // edge lines and above any label) are not label ink.
    std::vector<bool> mark(static_cast<std::size_t>(band.width()), false);
    const int end = band.width() - 1;
    for (int x = 0; x <= end; ++x) {
        const bool pen2 = x > 0 && band.pixel(x - 1, 3) == left, pen4 = x < end && band.pixel(x + 1, 3) == right;
        if ((pen2 && pen4) || (x == 0 && pen4) || (x == end && pen2))
            for (int c = std::max(0, x - 2); c <= std::min(end, x + 1); ++c)
                mark[static_cast<std::size_t>(c)] = true;
    }
    // The red frame marks of a time axis are drawn over the labels.
    const Colour frameMark = Colour::fromWord(0x3232FF);
    const auto counted = [&](int x, int y) {
        return y >= 2 && !(y < 9 && mark[static_cast<std::size_t>(x)]) && band.pixel(x, y) != frameMark;
    };
    const auto inkedColumn = [&](int x) {
        for (int y = 2; y < band.height(); ++y)
            if (counted(x, y) && band.pixel(x, y) == ink)
                return true;
        return false;
    };
    for (auto [first, last] : Runs(band.width(), 5, inkedColumn)) {
        // A label's cell starts two columns right of its tick; its first glyph leaves a column or two.
        const auto owner = std::find_if(ticks.rbegin(), ticks.rend(), [first = first](int x) {
            return x + 2 <= first && first <= x + 5;
        });
        RulerLabel label{owner == ticks.rend() ? r.left + first : r.left + *owner, "?", 0};
        if (owner != ticks.rend()) {
            const int x = *owner;
            const double lo = wnd.XPixelToValue(r.left + x - 1 - p.PlotRect.left, index);
            const double hi = wnd.XPixelToValue(r.left + x + 1 - p.PlotRect.left, index);
            const Rect box{first - 1, 0, last + 2, band.height()};
            for (const std::string& candidate : Candidates(lo, hi)) {
                // A candidate of another width than the label's ink is not the label.
                if (std::abs(platform::measureText(p.XFont, candidate).x - (last - first + 1)) > 4)
                    continue;
                for (int top : {5, 2})
                    if (label.text == "?" &&
                        SameInk(band, Render(band, p.XFont, ink, candidate, x + 2, top, platform::Align::Left), ink,
                                box, counted))
                        label.text = candidate;
                if (label.text != "?")
                    break;
            }
        }
        reading.labels.push_back(label);
    }
    return reading;
}

// The values a pane shows at its two edges on one axis, lower first: what a zoom or a scroll moves.
struct ShownRange {
    double lo = 0.0, hi = 0.0;
    double Width() const { return hi - lo; }
};

inline ShownRange ShownY(const CChildWnd& wnd, int index)
{
    const double top = wnd.YPixelToValue(0, index);
    const double bottom = wnd.YPixelToValue(wnd.GetPane(index)->PlotRect.height(), index);
    return {std::min(top, bottom), std::max(top, bottom)};
}

inline ShownRange ShownX(const CChildWnd& wnd, int index)
{
    const double left = wnd.XPixelToValue(0, index);
    const double right = wnd.XPixelToValue(wnd.GetPane(index)->PlotRect.width(), index);
    return {std::min(left, right), std::max(left, right)};
}

// The value a reader takes off a ruler at a row or column: interpolated between (or extended from)
// the two labelled ticks nearest to it; NaN with fewer than two readable labels.
inline double ValueAt(const RulerReading& reading, int pixel)
{
    std::vector<std::pair<int, double>> marks;
    for (const RulerLabel& l : reading.labels)
        if (l.text != "?")
            marks.emplace_back(l.tick, std::stod(l.text));
    if (marks.size() < 2)
        return std::nan("");
    std::sort(marks.begin(), marks.end(), [pixel](const auto& a, const auto& b) {
        return std::abs(a.first - pixel) < std::abs(b.first - pixel);
    });
    const auto [p0, v0] = marks[0];
    auto second = std::find_if(marks.begin() + 1, marks.end(), [p0 = p0](const auto& m) { return m.first != p0; });
    if (second == marks.end())
        return std::nan("");
    const auto [p1, v1] = *second;
    return v0 + (v1 - v0) * (pixel - p0) / static_cast<double>(p1 - p0);
}

// What is wrong with the rulers of pane `index` (empty when each label names its tick's value within
// one pixel and each y label is centred on its tick within one pixel); each ruler with a band must
// show ticks and at least `minLabels` labels.
inline std::vector<std::string> CheckRulers(const platform::Image& shot, const CChildWnd& wnd, int index,
                                            int minLabels = 2,
                                            const std::function<double(double)>& shown = [](double v) { return v; })
{
    std::vector<std::string> faults;
    const PlotPane& p = *wnd.GetPane(index);
    const auto say = [&](const char* axis, const RulerLabel& l, const std::string& what) {
        faults.push_back(std::string(axis) + " tick at " + std::to_string(l.tick) + ": " + what);
    };
    if (p.YAxis && !p.YBandHidden) {
        const RulerReading y = ReadYRuler(shot, wnd, index, shown);
        if (y.ticks.empty() || static_cast<int>(y.labels.size()) < minLabels)
            faults.push_back("y ruler: " + std::to_string(y.ticks.size()) + " ticks, " +
                             std::to_string(y.labels.size()) + " labels read");
        for (const RulerLabel& l : y.labels) {
            if (l.text == "?")
                say("y", l, "the label does not name " +
                                std::to_string(shown(wnd.YPixelToValue(l.tick - p.PlotRect.top, index))));
            else if (std::abs(l.centre - l.tick) > 1)
                say("y", l, "the label \"" + l.text + "\" is centred on row " + std::to_string(l.centre));
        }
    }
    if (p.XAxis && !p.XBandHidden) {
        const RulerReading x = ReadXRuler(shot, wnd, index);
        if (x.ticks.empty() || static_cast<int>(x.labels.size()) < minLabels)
            faults.push_back("x ruler: " + std::to_string(x.ticks.size()) + " ticks, " +
                             std::to_string(x.labels.size()) + " labels read");
        for (const RulerLabel& l : x.labels)
            if (l.text == "?")
                say("x", l, "the label does not name " +
                                std::to_string(wnd.XPixelToValue(l.tick - p.PlotRect.left, index)));
    }
    return faults;
}

} // namespace testsupport
