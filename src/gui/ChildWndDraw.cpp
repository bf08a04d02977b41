// Plot-window base: painting, the redraw messages, the caption, tool strip, button areas and
// the axis bands of the panes.
#include <algorithm>
#include <cmath>
#include <optional>

#include "gui/AxisTicks.h"
#include "gui/ChildWnd.h"
#include "gui/ChildWndSupport.h"
#include "platform/ImageBook.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/ComboList.h"
#include "platform/qt/Controls.h"
#include "platform/qt/ImagePainter.h"
#include "resources/ResourceIds.h"
#include "smsmodel/SmsTrack.h"

namespace {

using gui::PainterOrClient;
using platform::Colour;
using platform::Rect;

constexpr Colour kStripGrey = Colour::fromWord(0xC8C8C8);
constexpr Colour kFrameMarkRed = Colour::fromWord(0x3232FF);
constexpr Colour kBlack = Colour::fromWord(0x000000);

bool Meets(const Rect& a, const Rect& b)
{
    return !platform::intersectRects(a, b).isEmpty();
}

// Gate for DrawXBand: a band whose axis type is not listed here gets no background, ticks or
// labels from it. Type 4 passes this test and also gets the frame marks.
bool XTypeHasTicks(unsigned char type)
{
    return type == 3 || type == 4 || type == 8;
}

// Accepts 1, 3, 5, 6, 7, 8 and 9. Type 4 is ruled out here although XTypeHasTicks accepts it, so
// the two lists cannot be merged. Type 9 is passed on to ComputeYTicks as a flag.
bool YTypeHasTicks(unsigned char type)
{
    return type == 1 || (type >= 3 && type <= 9 && type != 4);
}

// Copies `image` to the top left of `r`, clipped to `r`.
void BlitClipped(platform::Painter& dc, const platform::Image& image, const Rect& r)
{
    dc.clip(r);
    dc.blit(image, r.left, r.top);
    // Leaves the painter with no clip at all instead of bringing back an earlier one. A caller
    // that is working inside its own clip has to set that clip again after this call.
    dc.clearClip();
}

} // namespace

// Repaints just the parts that are shown and overlap `update`. The layout call comes before the
// tests because they compare the members' rectangles with the update area. An empty update skips
// both layout and drawing, but the draw mode is still put back.
void CChildWnd::OnPaint(platform::Painter& dc, const platform::Rect& update)
{
    // The mode is a member shared by the drawing routines, so it is swapped for the length of this
    // paint and restored at the end. An early return added in between would leave the window in
    // full mode.
    const unsigned char savedMode = m_DrawMode.exchange(kDrawFull);
    if (!update.isEmpty()) {
        LayoutPanes(true);
        auto hits = [&update](int shown, const Rect& r) { return shown && Meets(r, update); };
        if (hits(m_CaptionShown, m_CaptionRect))
            DrawCaption(&dc, false, false);
        // Scroll bars are not drawn with `dc`; they are asked to repaint themselves. Argument 1
        // stands for the horizontal bar and 2 for the vertical one.
        if (hits(m_HScrollBarShown, m_HScrollBarRect))
            InvalidateScrollBar(1);
        if (hits(m_VScrollBarShown, m_VScrollBarRect))
            InvalidateScrollBar(2);
        if (hits(m_ToolStripShown, m_ToolStripRect))
            DrawToolStrip(&dc, false);
        if (hits(m_LeftColumnShown, m_LeftColumnRect))
            DrawButtonRows(&dc);
        if (hits(m_UnzoomBoxShown, m_UnzoomBoxRect))
            DrawUnzoomBox(&dc);
        // Has no overlap test of its own: any non-empty update refills the gaps, and DrawBarGaps
        // decides from the shown flags which areas need it.
        DrawBarGaps(dc);
        if (hits(m_PlayStripShown, m_PlayStripRect))
            DrawPlayStrip(&dc);
        if (hits(m_SideColumnShown, m_SideColumnRect))
            DrawSideColumn(&dc);
        if (hits(m_XZoomBoxShown, m_XZoomBoxRect))
            DrawXZoomBox(&dc);
        if (hits(m_YZoomBoxShown, m_YZoomBoxRect))
            DrawYZoomBox(&dc);
        for (PlotPane& pane : m_Panes)
            if (!pane.Hidden && Meets(pane.PlotRect, update))
                DrawPane(&dc, &pane, false);
    }
    m_DrawMode.store(savedMode);
}

// Draws without an update rectangle and without a new layout, so it relies on the rectangles
// already stored. It returns 0 whether or not there was a surface to draw on.
int CChildWnd::RedrawAll()
{
    if (!m_Surface)
        return 0;
    // Taken before the painter is created, so the painter is destroyed first and the lock covers
    // its whole life. DrawPane then takes m_WindowLock inside this one; code that needs both
    // should keep that order, global lock first, or two threads can block each other.
    platform::Lock global(platform::globalDrawLock());
    platform::ClientPainter dc(*m_Surface);
    const unsigned char savedMode = m_DrawMode.exchange(kDrawFull);
    // The caption, tool strip and button rows do not look at their own shown flags, so the test
    // has to be made here. The play strip, side column and three zoom boxes below test theirs
    // inside.
    if (m_CaptionShown)
        DrawCaption(&dc, false, false);
    InvalidateScrollBar(1);
    InvalidateScrollBar(2);
    if (m_ToolStripShown)
        DrawToolStrip(&dc, false);
    if (m_LeftColumnShown)
        DrawButtonRows(&dc);
    DrawPlayStrip(&dc);
    DrawSideColumn(&dc);
    DrawXZoomBox(&dc);
    DrawYZoomBox(&dc);
    DrawUnzoomBox(&dc);
    DrawBarGaps(dc);
    for (PlotPane& pane : m_Panes)
        if (!pane.Hidden)
            DrawPane(&dc, &pane, false);
    m_DrawMode.store(savedMode);
    return 0;
}

// Queued repeats of the message are dropped, so a fast producer gets one redraw. Unlike the
// original, which drew only the pane of the message it handled, every pane named by a dropped
// message is drawn too (once), and a pane asked for in different draw modes is drawn in full:
// dropping must not leave a pane showing stale data.
int CChildWnd::OnRedrawPaneMessage(std::intptr_t drawMode, std::intptr_t pane)
{
    platform::Lock global(platform::globalDrawLock());
    if (!m_Surface)
        return 1;
    struct Request {
        std::intptr_t pane;
        std::intptr_t mode;
    };
    // The message being handled is entry 0, so its pane is drawn first. Example: handling pane 0
    // in mode A with pane 2 in mode A and pane 0 in mode B queued gives two entries, pane 0 in
    // full and pane 2 in mode A.
    std::vector<Request> requests{{pane, drawMode}};
    for (const platform::PostedMessage& m : m_Surface->dropQueued(platform::kRedrawPaneMessage)) {
        auto same =
            std::find_if(requests.begin(), requests.end(), [&m](const Request& r) { return r.pane == m.lParam; });
        if (same == requests.end())
            requests.push_back({m.lParam, m.wParam});
        else if (same->mode != m.wParam)
            same->mode = kDrawFull;
    }
    // While the user is dragging out a drawing, pending input goes ahead of painting: the handler
    // returns at once so that the drag keeps up with the mouse.
    if ((m_MouseMode == kMouseDrawDrag || m_MouseMode == kMouseDrawDrag2) && m_Surface->inputWaiting())
        return 1;
    std::optional<platform::ClientPainter> dc;
    for (const Request& r : requests) {
        // The index comes from a message, so it is checked before it is used as a subscript; the
        // order of the three conditions matters. Requests for hidden panes are passed over in the
        // same way.
        if (r.pane < 0 || r.pane >= GetPaneCount() || m_Panes[static_cast<std::size_t>(r.pane)].Hidden)
            continue;
        // The painter is opened at the first pane that is really drawn and then shared by the
        // rest. If no request survives the checks, none is opened.
        if (!dc)
            dc.emplace(*m_Surface);
        // Each pane is drawn in the mode its own request asked for, so the shared mode is set and
        // restored inside the loop, not once around it.
        const unsigned char savedMode = m_DrawMode.exchange(static_cast<unsigned char>(r.mode));
        DrawPane(&*dc, &m_Panes[static_cast<std::size_t>(r.pane)], false);
        m_DrawMode.store(savedMode);
    }
    return 1;
}

// Draws every visible pane; when the dropped messages asked for other draw modes than this
// one, in full.
int CChildWnd::OnRedrawAllMessage(std::intptr_t drawMode, std::intptr_t)
{
    platform::Lock global(platform::globalDrawLock());
    if (!m_Surface)
        return 1;
    std::intptr_t mode = drawMode;
    // Requests for single panes can be dropped too, because every visible pane is about to be
    // drawn.
    for (unsigned message : {platform::kRedrawPaneMessage, platform::kRedrawAllMessage})
        for (const platform::PostedMessage& m : m_Surface->dropQueued(message))
            if (m.wParam != drawMode)
                mode = kDrawFull;
    RedrawPanes(static_cast<unsigned char>(mode));
    return 1;
}

// Two pixels of a label's fill on either side of its text.
constexpr int kLabelMargins = 4;

std::string ToolStripItem::ShownLabel() const
{
    // An item 50 pixels wide leaves 46 for text. Text of exactly 46 is shown whole; anything wider
    // is shortened to fit.
    const int room = ItemRect.width() - kLabelMargins;
    if (LabelText.empty() || platform::measureText(Font, LabelText).x <= room)
        return LabelText;
    return platform::elideText(Font, LabelText, room);
}

// Inverse of the room computed in ShownLabel: text 46 pixels wide asks for 50, which ShownLabel
// then shows uncut. A result of 0 means there is no width to be had from text: an empty label, a
// missing control, or a control that is neither a list nor a button.
int ToolStripItem::WidthForText() const
{
    if (Kind == kLabel)
        return LabelText.empty() ? 0 : platform::measureText(Font, LabelText).x + kLabelMargins;
    if (const auto* list = dynamic_cast<const platform::ComboList*>(Control.get()))
        return list->widthForEntries();
    if (const auto* button = dynamic_cast<const platform::Button*>(Control.get()))
        return button->widthForText();
    return 0;
}

void CChildWnd::DrawBarGaps(platform::Painter& dc)
{
    if (!m_Surface)
        return;
    const Rect client = m_Surface->clientRect();
    const int W = client.width(), H = client.height();
    // A bar area exists as soon as one of its members is shown. The unzoom box counts for both
    // bars because it sits in the corner where they meet.
    const bool bottom = m_HScrollBarShown || m_XZoomBoxShown || m_UnzoomBoxShown;
    const bool right = m_VScrollBarShown || m_YZoomBoxShown || m_UnzoomBoxShown;
    // A visible scroll bar paints its own area, so grey is needed only when something else keeps
    // the bar area open.
    if (bottom && !m_HScrollBarShown)
        dc.fillRect(BottomBarArea(W, H), kStripGrey);
    if (right && !m_VScrollBarShown)
        dc.fillRect(RightBarArea(W, H), kStripGrey);
    // The corner belongs to neither bar. With a client of 400 by 300 and bars 16 thick it is {384,
    // 284, 400, 300}; the unzoom box takes that place when shown.
    if (bottom && right && !m_UnzoomBoxShown)
        dc.fillRect(Rect{W - m_VScrollBarWidth, H - m_HScrollBarHeight, W, H}, m_CornerFillColour);
}

// With `iconOnly` just the icon and its optional outline are drawn, leaving background, text,
// close box and bottom line as they are on screen. A null `given` makes PainterOrClient fall back
// on the window's surface; with neither, nothing is drawn.
int CChildWnd::DrawCaption(platform::Painter* given, bool iconOnly, bool highlight)
{
    PainterOrClient painter(given, m_Surface.get());
    platform::Painter* dc = painter.get();
    if (!dc)
        return 0;
    const Rect r = m_CaptionRect;
    dc->clip(r);
    if (!iconOnly)
        dc->fillRect(r, m_CaptionFillColour);
    if (m_CaptionIconShown) {
        dc->stretch(m_CaptionIcon, Rect{1, 1, 21, m_CaptionHeight - 2});
        if (highlight) {
            dc->setMode(platform::DrawMode::Copy);
            // The outline runs along the icon's outermost pixels. For a caption height of 20 the
            // icon fills {1, 1, 21, 18}, and the outline passes through x = 1 and 20 and y = 1 and
            // 17, so it stays within the icon's area.
            dc->setPen(DrawingColour(6));
            dc->moveTo(1, 1);
            dc->lineTo(20, 1);
            dc->lineTo(20, m_CaptionHeight - 3);
            dc->lineTo(1, m_CaptionHeight - 3);
            dc->lineTo(1, 1);
        }
    }
    if (!iconOnly) {
        dc->setFont(m_CaptionFont);
        dc->setTextColour(m_CaptionTextColour);
        dc->text(m_CaptionIconShown ? 23 : 1, 1, m_CaptionText);
        // Drawn after the text, so a long caption runs under the box and not across it. The bottom
        // line follows last for the same reason.
        if (m_CloseBoxShown)
            dc->stretch(m_CloseBoxBitmap, Rect{r.right - 13, r.top + 1, r.right - 2, r.top + 11});
        dc->fillRect(Rect{r.left, r.bottom - 1, r.right, r.bottom}, kBlack);
    }
    dc->clearClip();
    return 0;
}

// `buttonsOnly` serves a change of button state: controls, bitmaps and labels are left alone,
// while the button faces, the grey beside each row and the frame are still drawn.
int CChildWnd::DrawToolStrip(platform::Painter* given, bool buttonsOnly)
{
    const int rows = std::clamp(m_RowCount, 0, kMaxToolRows);
    if (rows == 0 || m_ToolRows[0].empty())
        return 0;
    PainterOrClient painter(given, m_Surface.get());
    platform::Painter* dc = painter.get();
    if (!dc)
        return 0;
    const Rect strip = m_ToolStripRect;
    const Rect stripClip{strip.left, strip.top, strip.right, strip.bottom + 1};
    dc->clip(stripClip);
    for (int r = 0; r < rows; ++r) {
        if (m_ToolRows[r].empty())
            continue;
        const Rect last = m_ToolRows[r].back().ItemRect;
        if (last.right < strip.right - 1)
            dc->fillRect(Rect{last.right, last.top, strip.right - 1, last.bottom}, kStripGrey);
    }
    bool anyVisible = false;
    for (int r = 0; r < rows; ++r) {
        // Only visible items widen these extents. A row with none keeps 0, and the fill after the
        // loop is then skipped.
        int largestRight = 0, largestBottom = 0;
        for (ToolStripItem& item : m_ToolRows[r]) {
            if (item.Hidden)
                continue;
            anyVisible = true;
            const Rect ir = item.ItemRect;
            switch (item.Kind) {
            case ToolStripItem::kControl:
            case ToolStripItem::kControl1:
            case ToolStripItem::kControl6:
                if (!buttonsOnly && item.Control)
                    item.Control->setGeometry(ir);
                break;
            case ToolStripItem::kBitmap:
                if (!buttonsOnly) {
                    // Setting a clip replaces the current one, so the item's rectangle is cut with
                    // the strip's by hand, and the strip's clip is set again afterwards for the
                    // next item.
                    dc->clip(platform::intersectRects(ir, stripClip));
                    dc->blit(item.NormalBitmap, ir.left, ir.top);
                    dc->clip(stripClip);
                }
                break;
            case ToolStripItem::kButton: {
                // Pressed wins over Alternate: a button with both flags set shows its pressed
                // face.
                const platform::Image& b = item.Pressed     ? item.PressedBitmap
                                           : item.Alternate ? item.AlternateBitmap
                                                            : item.NormalBitmap;
                dc->clip(platform::intersectRects(ir, stripClip));
                dc->blit(b, ir.left, ir.top);
                dc->clip(stripClip);
                break;
            }
            case ToolStripItem::kDropDown:
                // A drop-down is moved only when its item rectangle has changed since it was last
                // placed. The rectangle remembered is ItemRect, not the BoxRect given to the
                // control, so the comparison must stay with ItemRect.
                if (!buttonsOnly && !(ir == item.LastPlacedRect)) {
                    if (item.Control)
                        item.Control->setGeometry(item.BoxRect());
                    item.LastPlacedRect = ir;
                }
                break;
            case ToolStripItem::kLabel:
                if (!buttonsOnly) {
                    dc->clip(platform::intersectRects(ir, stripClip));
                    // Filled before the text is drawn, so a shorter label leaves nothing of a
                    // longer one behind.
                    dc->fillRect(ir, item.FillColour);
                    dc->setFont(item.Font);
                    dc->setTextColour(item.TextColour);
                    if (!item.LabelText.empty())
                        dc->text(ir.left + 2, ir.top + 2, item.ShownLabel(), platform::Align::Left);
                    dc->clip(stripClip);
                }
                break;
            default:
                break;
            }
            largestRight = std::max(largestRight, ir.right);
            largestBottom = std::max(largestBottom, ir.bottom);
        }
        if (!buttonsOnly && largestRight > 0 && largestRight < strip.right - 1)
            dc->fillRect(Rect{largestRight, strip.top, strip.right, largestBottom}, kStripGrey);
    }
    if (anyVisible) {
        dc->setMode(platform::DrawMode::Copy);
        dc->setPen(DrawingColour(3));
        dc->moveTo(strip.left, strip.bottom - 1);
        dc->lineTo(strip.left, strip.top);
        dc->lineTo(strip.right, strip.top);
        // Changing the pen keeps the current position, so the right and bottom edges carry on from
        // where the left and top edges ended.
        dc->setPen(DrawingColour(1));
        dc->lineTo(strip.right, strip.bottom - 1);
        dc->lineTo(strip.left, strip.bottom - 1);
    }
    dc->clearClip();
    return 0;
}

int CChildWnd::DrawButtonRows(platform::Painter* given)
{
    PainterOrClient painter(given, m_Surface.get());
    platform::Painter* dc = painter.get();
    if (!dc)
        return 0;
    for (auto& column : m_Columns)
        for (ToolStripItem& item : column) {
            const Rect ir = item.ItemRect;
            // Buttons in these columns show ColumnBitmap whatever their Pressed and Alternate
            // flags say; the three face bitmaps are used by DrawToolStrip only.
            if (item.Kind == ToolStripItem::kBitmap || item.Kind == ToolStripItem::kButton) {
                BlitClipped(*dc, item.ColumnBitmap, ir);
            } else if ((item.Kind == ToolStripItem::kControl || item.Kind == ToolStripItem::kControl1 ||
                        item.Kind == ToolStripItem::kDropDown) &&
                       item.Control) {
                item.Control->setGeometry(ir);
            }
        }
    return 0;
}

namespace {

// Copies the box's bitmap to its top left corner in the box's size.
void DrawBox(platform::Painter* given, platform::PlotSurface* surface, int shown, const Rect& box, int bitmapId)
{
    // Tested before a painter is obtained, so a hidden box never opens one on the surface.
    if (!shown)
        return;
    PainterOrClient painter(given, surface);
    platform::Painter* dc = painter.get();
    if (!dc)
        return;
    BlitClipped(*dc, platform::ImageBook::get(bitmapId), box);
}

} // namespace

int CChildWnd::DrawUnzoomBox(platform::Painter* dc)
{
    DrawBox(dc, m_Surface.get(), m_UnzoomBoxShown, m_UnzoomBoxRect, resources::kUnzoomBitmap);
    return 0;
}

int CChildWnd::DrawXZoomBox(platform::Painter* dc)
{
    DrawBox(dc, m_Surface.get(), m_XZoomBoxShown, m_XZoomBoxRect, resources::kXZoomBitmap);
    return 0;
}

int CChildWnd::DrawYZoomBox(platform::Painter* dc)
{
    DrawBox(dc, m_Surface.get(), m_YZoomBoxShown, m_YZoomBoxRect, resources::kYZoomBitmap);
    return 0;
}

void CChildWnd::DrawBitmapButtons(platform::Painter& dc, const Rect& area, const std::vector<int>& sizes,
                                  const std::vector<platform::Image>& bitmaps, int count, bool horizontal)
{
    if (count <= 0 || bitmaps.empty())
        return;
    dc.clip(area);
    int at = horizontal ? area.left : area.top;
    // `count` is capped by the number of bitmaps, so a count that runs ahead of the loaded images
    // cannot index past the end.
    for (int i = 0; i < count && i < static_cast<int>(bitmaps.size()); ++i) {
        // A button without a stored size is taken as square, as long as the strip is thick. In a
        // horizontal strip 20 high with sizes {30} and three bitmaps, the buttons start at offsets
        // 0, 30 and 50.
        const int size = i < static_cast<int>(sizes.size()) ? sizes[i] : horizontal ? area.height() : area.width();
        if (horizontal)
            dc.blit(bitmaps[i], at, area.top);
        else
            dc.blit(bitmaps[i], area.left, at);
        at += size;
    }
    dc.clearClip();
}

int CChildWnd::DrawPlayStrip(platform::Painter* given)
{
    if (!m_PlayStripShown)
        return 0;
    PainterOrClient painter(given, m_Surface.get());
    if (painter.get())
        DrawBitmapButtons(*painter.get(), m_PlayStripRect, m_PlayButtonWidths, m_PlayButtonBitmaps, m_PlayButtonCount,
                          /*horizontal=*/true);
    return 0;
}

int CChildWnd::DrawSideColumn(platform::Painter* given)
{
    if (!m_SideColumnShown)
        return 0;
    PainterOrClient painter(given, m_Surface.get());
    if (painter.get())
        DrawBitmapButtons(*painter.get(), m_SideColumnRect, m_SideButtonHeights, m_SideButtonBitmaps, m_SideButtonCount,
                          /*horizontal=*/false);
    return 0;
}

// The axis bands.

int CChildWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    // `lockHeld` tells that the caller already owns m_WindowLock. Otherwise it is taken here and,
    // being held in the optional, stays locked until the function returns.
    std::optional<platform::Lock> lock;
    if (!lockHeld)
        lock.emplace(m_WindowLock);
    if (!dc || !pane)
        return 0;
    DrawCornerBox(*dc, *pane);
    DrawXBand(*dc, *pane);
    DrawYBand(*dc, *pane);
    return 0;
}

void CChildWnd::DrawCornerBox(platform::Painter& dc, const PlotPane& p)
{
    if (!p.CornerBox || !p.XAxis || !p.YAxis || p.XBandHidden || p.YBandHidden)
        return;
    // The corner is where the Y band's columns cross the X band's rows. A Y band from x 0 to 50
    // and an X band from y 280 to 300 give {0, 280, 50, 300}. Without both bands there is no such
    // crossing.
    const Rect square{p.YBandRect.left, p.XBandRect.top, p.YBandRect.right, p.XBandRect.bottom};
    if (square.isEmpty())
        return;
    const int w = square.width();
    platform::Image box(w, square.height(), p.AxisBandColour);
    platform::ImagePainter bp(box);
    bp.setPen(DrawingColour(0));
    bp.moveTo(w - 1, 0);
    bp.lineTo(w - 1, 1);
    bp.setPen(DrawingColour(2));
    bp.moveTo(w - 1, 2);
    bp.lineTo(w - 1, 3);
    bp.moveTo(w - 2, 0);
    bp.lineTo(w - 2, 3);
    BlitClipped(dc, box, square);
}

void CChildWnd::DrawXBand(platform::Painter& dc, const PlotPane& p)
{
    if (!p.XAxis || p.XBandHidden || !XTypeHasTicks(p.XAxisType))
        return;
    const Rect band = p.XBandRect;
    if (band.isEmpty())
        return;
    const int w = band.width(), h = band.height();
    // The band is composed in an off-screen image and copied in one step at the end, so it does
    // not flicker. All coordinates up to that copy count from the band's own top left corner.
    platform::Image image(w, h, p.AxisBandColour);
    platform::ImagePainter bp(image);
    const int edgeColours[3] = {0, 1, 3};
    for (int row = 0; row < 3; ++row) {
        bp.setPen(DrawingColour(edgeColours[row]));
        bp.moveTo(0, row);
        bp.lineTo(w, row);
    }
    bp.setFont(p.XFont);
    bp.setTextColour(p.XTextColour);
    // Column 0 of the image stands for `start` and the full width `w` for `span`, the same scale
    // that the frame marks below use.
    const double start = XWindowStart(p), span = XWindowWidth(p);
    for (const gui::AxisTick& t : gui::ComputeXTicks(start, span, w)) {
        const int x = t.position;
        // A tick is three lines side by side in colours 2, 0 and 4, which gives it a raised look.
        // A major tick reaches down to 9 instead of 5 and has a second line of colour 2 at x - 2.
        const int length = t.major ? 9 : 5;
        bp.setPen(DrawingColour(2));
        bp.moveTo(x - 1, t.major ? 1 : 3);
        bp.lineTo(x - 1, length);
        if (t.major) {
            bp.moveTo(x - 2, 3);
            bp.lineTo(x - 2, length);
        }
        bp.setPen(DrawingColour(0));
        bp.moveTo(x, 1);
        bp.lineTo(x, length);
        bp.setPen(DrawingColour(4));
        bp.moveTo(x + 1, 1);
        bp.lineTo(x + 1, length);
        // A label cut by the band's ends would name another number: it is left out.
        if (!t.label.empty() && x + 2 >= 0 && x + 2 + bp.textExtent(t.label).x <= w)
            bp.text(x + 2, t.major ? 5 : 2, t.label, platform::Align::Left);
    }
    // Frame marks of a time axis: one red dot per analysis frame when frames are over 4 pixels apart.
    const double period = m_pDataObject ? m_pDataObject->GetFramePeriod() : 0.0;
    // Without a data object the period is 0 and no marks are drawn. The tests on period and span
    // also keep the divisions below from dividing by zero.
    if (p.XAxisType == 4 && period > 0.0 && span > 0.0) {
        const double pixelsPerUnit = w / span;
        const double perFrame = w * period / span;
        if (perFrame > 4.0)
            for (int x = 0; x < w; ++x) {
                // `q` is the column's time counted in frames; a dot is set when it lies less than
                // one column from a whole number. With w = 400, span = 400, period = 8 and start =
                // 0, perFrame is 8 and the limit 0.125: column 8 gives q = 1 and a dot, columns 7
                // and 9 are off by exactly 0.125 and get none.
                const double q = (x / pixelsPerUnit + start) / period;
                if (std::fabs(q - std::trunc(q + 0.5)) < 1.0 / perFrame)
                    bp.setPixel(x, h - 2, kFrameMarkRed);
            }
    }
    BlitClipped(dc, image, band);
}

void CChildWnd::DrawYBand(platform::Painter& dc, const PlotPane& p)
{
    if (!p.YAxis || p.YBandHidden || !YTypeHasTicks(p.YAxisType))
        return;
    const Rect band = p.YBandRect;
    if (band.isEmpty())
        return;
    const int w = band.width(), h = band.height();
    platform::Image image(w, h, p.AxisBandColour);
    platform::ImagePainter bp(image);
    const int edgeColours[3] = {0, 2, 3};
    for (int column = 0; column < 3; ++column) {
        bp.setPen(DrawingColour(edgeColours[column]));
        // The plot lies to the right of this band, so the edge lines are counted inward from the
        // right side and the ticks below run leftwards from it.
        bp.moveTo(w - 1 - column, 0);
        bp.lineTo(w - 1 - column, h);
    }
    bp.setFont(p.YFont);
    bp.setTextColour(p.YTextColour);
    // The band reaches down past the plot by the x band's height (the corner); its ticks stand on
    // the plot's rows, so that a tick shows the value of the row beside it.
    const int rows = std::min(h, p.PlotRect.height());
    for (const gui::AxisTick& t : gui::ComputeYTicks(YWindowStart(p), YWindowWidth(p), rows, p.YAxisType == 9)) {
        const int y = t.position;
        // A tick at y == rows is kept, because its upper line at y - 1 still falls on the last
        // plot row.
        if (y > rows)
            continue;
        const int end = gui::TruncToInt(w - (t.major ? 9.0 : 5.0));
        bp.setPen(DrawingColour(2));
        bp.moveTo(w - 3, y - 1);
        bp.lineTo(end, y - 1);
        bp.setPen(DrawingColour(0));
        bp.moveTo(w - 1, y);
        bp.lineTo(end, y);
        bp.setPen(DrawingColour(4));
        bp.moveTo(w - 2, y + 1);
        bp.lineTo(end, y + 1);
        // A label is centred on its tick; one that the band's ends would cut is left out.
        if (!t.label.empty()) {
            const platform::Point extent = bp.textExtent(t.label);
            // For text 12 high, a tick at y = 6 gives top 0 and is labelled, while one at y = 5
            // gives -1 and is not. The lower limit is `h`, not `rows`, so a label may reach into
            // the corner part below the plot.
            const int top = y - extent.y / 2;
            if (top >= 0 && top + extent.y <= h)
                bp.text(w - 5, top, t.label, platform::Align::Right);
        }
    }
    BlitClipped(dc, image, band);
}
