#include "gui/ProgressBarDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/qt/ImagePainter.h"

namespace gui {

namespace {

// The workspace manager's drawing colours 1 and 3 and its third font.
constexpr platform::Colour kDarkGrey = platform::Colour::rgb(80, 80, 80);
constexpr platform::Colour kLightGrey = platform::Colour::rgb(180, 180, 180);
const platform::Font kBarFont{"Tahoma", 100};

void DrawSunkenFrame(platform::ImagePainter& p, const platform::Rect& r)
{
    p.setPen(kDarkGrey);
    p.moveTo(r.right - 1, r.top);
    p.lineTo(r.left, r.top);
    p.lineTo(r.left, r.bottom - 1);
    p.setPen(kLightGrey);
    p.lineTo(r.right - 1, r.bottom - 1);
    p.lineTo(r.right - 1, r.top);
}

// `label` over the inside r of the bar (client area `whole`) filled in `fill` and in white; only the
// columns around the text are kept, the rest being the plain fill.
BarLabel DrawLabel(const platform::Rect& whole, const platform::Rect& r, platform::Colour fill, const std::string& label)
{
    BarLabel drawn;
    platform::Image image(whole.right, whole.bottom);
    platform::ImagePainter p(image);
    p.setFont(kBarFont);
    const platform::Point extent = p.textExtent(label);
    const int x = r.left + r.width() / 2 - extent.x / 2, y = r.top + r.height() / 2 - extent.y / 2;
    // A margin of the text's height on either side holds whatever the glyphs reach beyond their advance.
    drawn.box = platform::Rect{std::max(r.left, x - extent.y), r.top, std::min(r.right, x + extent.x + extent.y),
                               r.bottom};
    p.clip(r);
    for (const bool onFill : {true, false}) {
        p.fillRect(r, onFill ? fill : platform::Colour::rgb(255, 255, 255));
        p.setTextColour(onFill ? platform::Colour::rgb(255, 255, 255) : platform::Colour::rgb(0, 0, 0));
        p.text(x, y, label);
        (onFill ? drawn.onFill : drawn.onWhite) = image.copy(drawn.box);
    }
    return drawn;
}

// Fills `fraction` of the bar in `fill` and the rest white, with `label` (when not empty) centred
// over both, white on the fill and black on white; the sunken frame first when `framed`. 1 without
// drawing when the fill width is unchanged.
int DrawBar(platform::PlotSurface& bar, bool framed, float fraction, platform::Colour fill, const std::string& label,
            BarState& state)
{
    {
        platform::Lock lock(bar.lock());
        const platform::Rect whole = bar.clientRect();
        platform::Rect r = whole;
        r.left += 1;
        r.top += 1;
        const int w = static_cast<int>(fraction * static_cast<float>(r.width()));
        // Most steps of a long job leave the fill as it is: no painter is opened for them.
        if (w == state.lastWidth && !framed)
            return 1;
        platform::ImagePainter p(bar.image());
        if (framed) {
            DrawSunkenFrame(p, whole);
            state.holdsFill = false;
        }
        if (w == state.lastWidth)
            return 1;
        const int split = std::max(w, r.left);
        const BarLabel* drawn = nullptr;
        if (!label.empty()) {
            if (fill != state.labelFill || !(r == state.labelInside)) {
                state.labels.clear();
                state.labelFill = fill;
                state.labelInside = r;
            }
            auto found = state.labels.find(label);
            if (found == state.labels.end())
                found = state.labels.emplace(label, DrawLabel(whole, r, fill, label)).first;
            drawn = &found->second;
        }
        // Over the last fill only the columns between the two fill edges and under either label change:
        // the same drawing clipped to them leaves the bar as the whole drawing would.
        platform::Rect redrawn = r;
        if (state.holdsFill && r == state.fillInside && fill == state.fillColour) {
            int lo = std::min(w, state.lastWidth), hi = std::max(w, state.lastWidth);
            for (const platform::Rect& box : {state.lastBox, drawn ? drawn->box : platform::Rect{}})
                if (!box.isEmpty()) {
                    lo = std::min(lo, box.left);
                    hi = std::max(hi, box.right);
                }
            redrawn = platform::intersectRects(r, platform::Rect{lo, r.top, hi, r.bottom});
        }
        p.clip(redrawn);
        p.fillRect(platform::Rect{r.left, r.top, w, r.bottom}, fill);
        p.fillRect(platform::Rect{w, r.top, r.right, r.bottom}, platform::Colour::rgb(255, 255, 255));
        if (drawn) {
            // Readable where the fill edge crosses it: white on the fill, black on white.
            p.clip(platform::intersectRects(redrawn, platform::Rect{r.left, r.top, split, r.bottom}));
            p.blit(drawn->onFill, drawn->box.left, drawn->box.top);
            p.clip(platform::intersectRects(redrawn, platform::Rect{split, r.top, r.right, r.bottom}));
            p.blit(drawn->onWhite, drawn->box.left, drawn->box.top);
        }
        state.holdsFill = true;
        state.fillInside = r;
        state.fillColour = fill;
        state.lastBox = drawn ? drawn->box : platform::Rect{};
        state.lastWidth = w;
        state.draws += 1;
    }
    bar.presentNow();
    return 0;
}

}  // namespace

void HandOverLabels(BarState& from, BarState& to)
{
    to.labels = std::move(from.labels);
    to.labelFill = from.labelFill;
    to.labelInside = from.labelInside;
    from.labels.clear();
}

float ClampBarValue(float value, float low, float high)
{
    if (!(value > low))
        return low;
    return std::min(value, std::max(low, high));
}

int DrawPercentBar(platform::PlotSurface& bar, float value, float minimum, float maximum, BarState& state)
{
    // The fraction is kept in [0, 1]: an empty range, or one too wide for a float, is empty.
    const float span = maximum - minimum;
    const float f = span != 0.0f && std::isfinite(span) ? ClampBarValue((value - minimum) / span, 0.0f, 1.0f) : 0.0f;
    char label[32];
    std::snprintf(label, sizeof label, "%d%%", static_cast<int>(f * 100.0f));
    return DrawBar(bar, value <= 0, f, platform::Colour::rgb(0, 0, 255), label, state);
}

int DrawPerMilleBar(platform::PlotSurface& bar, float value, BarState& state)
{
    return DrawBar(bar, value <= 0, value * 0.001f, platform::Colour::rgb(255, 0, 0), std::string(), state);
}

}  // namespace gui
