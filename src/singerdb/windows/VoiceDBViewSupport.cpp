/*
 * Sets up, labels, tiles and paints the voice-database views. The functions keep no state between
 * calls; they act on the window, manager or dictionary they are given, and most accept a null one
 * of these by doing nothing or returning an empty result.
 */
#include "singerdb/windows/VoiceDBViewSupport.h"

#include <algorithm>
#include <cstring>

#include "app/WorkspaceManager.h"
#include "recognition/PhoneticDictionary.h"
#include "views/ViewSupport.h"

namespace voicedbviews {

void SetUpView(CChildWnd& window, const platform::Font* fonts, CTipMDIFrame* frame, const char* caption,
               bool horizontalScrollBar)
{
    window.m_pTipFrame = frame;
    window.m_CaptionShown = 1;
    window.m_CaptionHeight = 13;
    // The font array must hold at least two entries.
    if (fonts)
        window.m_CaptionFont = fonts[1];
    window.m_CaptionTextColour = platform::Colour::rgb(255, 255, 255);
    window.m_CaptionFillColour = platform::Colour::rgb(26, 10, 174);
    window.m_CaptionText = caption;
    window.m_HScrollBarShown = horizontalScrollBar ? 1 : 0;
    window.m_VScrollBarShown = 0;
    window.m_Panes.resize(1);
    PlotPane& p = window.m_Panes[0];
    p.XUnit = "sec";
    p.YUnit = "Confidence";
    p.XZoom = p.YZoom = 1.0;
    p.XOffset = p.YOffset = 0.0;
    p.AxisBandColour = window.DrawingColour(0);
}

std::string UnitName(const CPhoneticDictionary* dictionary, int index)
{
    if (!dictionary || index < 0 || index >= dictionary->GetUnitCount())
        return {};
    const PhoneticUnit* unit = dictionary->GetUnit(index);
    // A name that fills its record has no terminator, so the length is bounded by the record size.
    return unit ? std::string(unit->name.data(), strnlen(unit->name.data(), PhoneticUnit::kNameBytes)) : std::string();
}

platform::Colour ScaledColour(const CChildWnd& window, int index, double factor)
{
    const platform::Colour c = window.DrawingColour(index);
    // With factor 1.2, 200 becomes 240 and 230 stops at 255. There is no lower bound, so factor
    // must not be negative.
    auto channel = [factor](int v) { return std::min(255, static_cast<int>(v * factor)); };
    return platform::Colour::rgb(channel(c.red()), channel(c.green()), channel(c.blue()));
}

int ShowTipAndMove(CChildWnd& window, int keys, int x, int y, const std::string& text)
{
    if (window.Surface())
        window.Surface()->setFocus();
    if (window.m_pTipFrame) {
        const platform::Point screen = views::ScreenOf(window, platform::Point{x, y});
        window.m_pTipFrame->ShowTip(screen.x, screen.y, 1, text);
    }
    // The base's readout is switched off just for this call, so that it does not replace the tip
    // shown above.
    const int shown = window.m_CursorTipsShown;
    window.m_CursorTipsShown = 0;
    // The qualified call goes past the window's own OnMouseMove, which may be the caller and would
    // recurse.
    const int result = window.CChildWnd::OnMouseMove(keys, x, y);
    window.m_CursorTipsShown = shown;
    return result;
}

void FixTileRow(CWorkspaceManager* manager, int kind, int height, float widthWeight)
{
    if (!manager)
        return;
    int row = -1, column = -1;
    manager->FindViewInLayout(kind, &row, &column);
    if (row < 0 || column < 0)
        return;
    for (int layout = 0; layout < 2; ++layout) {
        if (widthWeight > 0.0f)
            manager->GetSizeWeight(layout, row, column).WidthWeight = widthWeight;
        // A fixed size is stored as a negative weight, 60 pixels as -60, on the first cell of the
        // row. In the second layout the directions are swapped, so the width weight carries it.
        gui::SizeWeight& first = manager->GetSizeWeight(layout, row, 0);
        (layout == 0 ? first.HeightWeight : first.WidthWeight) = -static_cast<float>(height);
    }
}

void BlitPane(platform::Painter* dc, const PlotPane& pane, const platform::Image& back)
{
    if (!dc || back.isNull())
        return;
    dc->clip(pane.PlotRect);
    dc->blit(back, pane.PlotRect.left, pane.PlotRect.top);
    dc->clearClip();
}

} // namespace voicedbviews
