// Plot-window base: left and right presses and releases, the mouse modes they start and end,
// zooming by the zoom boxes and the rubber band, the selection, the region strip (current
// region, edge drags, drag and drop) and the synchronisation band of morph workspaces.
// Every index read from the pointer (pane, region, segment, button) is held to what exists.
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "gui/ChildWndSupport.h"
#include "platform/Keys.h"
#include "platform/qt/Application.h"
#include "platform/qt/ClientPainter.h"
#include "resources/ResourceIds.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

using gui::ClampOffset;
using gui::kHybSynchronizeTime;
using gui::PixelOf;
using platform::Point;
using platform::Rect;

// Tested before the doubling, so it is a threshold and not an upper bound: from zoom 1, twenty
// presses reach 1048576 and the twenty-first is refused.
constexpr double kMaxZoom = 1000000.0;
constexpr int kModelSpaceView = 33;

// The button of a strip of `count` buttons from `start` whose far end lies beyond `at`; each as
// long as its entry, or as the strip is broad when it has none. -1 for none.
int StripButtonAt(const std::vector<int>& sizes, int count, int start, int breadth, int at)
{
    // The strip's count is held to the button limit first, so a negative or oversized count cannot
    // run the loop wild.
    count = std::clamp(count, 0, CChildWnd::kMaxStripButtons);
    for (int i = 0, end = start; i < count; ++i) {
        // With sizes {20, 30}, count 3, breadth 16 and start 100 the ends are 120, 150 and 166. A
        // position of 150 gives button 2, because an end belongs to the next button, and 166 gives
        // -1. A position before the start would give button 0, so callers test the strip's
        // rectangle first.
        end += i < static_cast<int>(sizes.size()) ? sizes[static_cast<std::size_t>(i)] : breadth;
        if (end > at)
            return i;
    }
    return -1;
}

// Zooms one axis in (x 2, centred on the cursor when it is inside the window, else on the
// window's centre) or out (x 0.5, never below 1). cursor: the cursor's axis value.
void StepZoom(bool in, double* zoom, double* offset, double from, double to, bool cursorInside, double cursor)
{
    // A window shows 1 / zoom of the axis, so its centre lies at offset + 0.5 / zoom. The steps
    // without a cursor keep that centre: going from zoom 1 at offset 0 to zoom 2 gives offset
    // 0.25, and both windows are centred on 0.5. At the floor of 1 the zoom-out step still moves
    // the offset, which is why ClampOffset comes last.
    if (in) {
        *zoom *= 2.0;
        // The cursor's axis value becomes a fraction of the whole axis, and half a window is taken
        // off to put it in the middle. This divides by to - from, so the axis must not be empty
        // when the cursor counts as inside.
        if (cursorInside)
            *offset = (cursor - from) / (to - from) - 0.5 / *zoom;
        else
            *offset += 0.5 / *zoom;
    } else {
        *zoom = std::max(*zoom * 0.5, 1.0);
        *offset -= 0.25 / *zoom;
    }
    *offset = ClampOffset(*offset, *zoom);
}

} // namespace

// Small helpers shared by the press, release and move handlers.

bool CChildWnd::CtrlHeld(int keys) const
{
    // Either source is enough: the flags delivered with the event, or the key's state at the time
    // of the call.
    return (keys & platform::kModControl) != 0 || platform::KeyState::isDown(platform::key::kControl);
}

bool CChildWnd::ShiftHeld(int keys) const
{
    return (keys & platform::kModShift) != 0 || platform::KeyState::isDown(platform::key::kShift);
}

Point CChildWnd::ScreenPoint(int x, int y) const
{
    // Without a surface the client coordinates come back unchanged.
    return m_Surface ? m_Surface->toScreen(Point{x, y}) : Point{x, y};
}

void CChildWnd::HideTip(int x, int y)
{
    // The tip frame is optional. It is placed in screen coordinates, hence the conversion even for
    // hiding.
    if (!m_pTipFrame)
        return;
    const Point s = ScreenPoint(x, y);
    m_pTipFrame->ShowTip(s.x, s.y, 0, "");
}

// Repairs the stored index as well as reading it: with one pane, or after the selected pane has
// gone, pane 0 is written back. It returns 0 even when there are no panes, so a caller must check
// for that before indexing m_Panes.
int CChildWnd::SelectedPane()
{
    if (GetPaneCount() <= 1 || !IsValidPane(m_SelectedPane))
        m_SelectedPane = 0;
    return m_SelectedPane;
}

// Turns a client column into a fraction of the whole axis. With left 50, width 200, XZoom 2 and
// XOffset 0.25, column 150 gives 100 / 200 / 2 + 0.25 = 0.5. A pane without width gives its
// XOffset instead of dividing by zero. The pane index is not checked here.
double CChildWnd::PaneXFraction(int pane, int x) const
{
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    const int w = p.PlotRect.width();
    return w > 0 ? static_cast<double>(x - p.PlotRect.left) / w / p.XZoom + p.XOffset : p.XOffset;
}

// The inverse of PaneXFraction: with the same pane, 0.5 gives 50 + 0.25 * 200 * 2 = 150. The
// result is not clipped, so a fraction outside the visible window gives a column outside the plot.
int CChildWnd::FractionToPixel(int pane, double f) const
{
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    return static_cast<int>(std::lround(p.PlotRect.left + (f - p.XOffset) * p.PlotRect.width() * p.XZoom));
}

bool CChildWnd::DataHasRegions() const
{
    return m_pDataObject && m_pDataObject->GetRegionCount() > 0;
}

// Looks up the region at one instant by asking for the range from t to t. On failure *region is
// left as it was, so callers may use it only after true.
bool CChildWnd::RegionAtPointer(int x, int* region) const
{
    if (!DataHasRegions() || m_Panes.empty())
        return false;
    // Regions are measured along pane 0, whichever pane the pointer is in. The product is an axis
    // value for an axis that starts at 0.
    const double t = PaneXFraction(0, x) * m_Panes[0].XTo;
    int k = -1;
    // The index is checked against the current region count, since callers pass it straight on to
    // the track.
    if (m_pDataObject->CountRegionsInRange(t, t, &k) <= 0 || k < 0 || k >= m_pDataObject->GetRegionCount())
        return false;
    *region = k;
    return true;
}

bool CChildWnd::InRegionStrip(Point p) const
{
    if (m_Panes.empty() || m_Panes[0].Hidden)
        return false;
    // The strip lies inside pane 0's plot area, at its top. The intersection keeps it within a
    // pane that is lower than the strip.
    const Rect& r = m_Panes[0].PlotRect;
    return platform::intersectRects(r, Rect{r.left, r.top, r.right, r.top + kStripHeight}).contains(p);
}

bool CChildWnd::InSyncBand(Point p) const
{
    if (m_Panes.empty() || m_Panes[0].Hidden)
        return false;
    // The counterpart of InRegionStrip at the bottom edge of pane 0, clipped in the same way.
    const Rect& r = m_Panes[0].PlotRect;
    return platform::intersectRects(r, Rect{r.left, r.bottom - kStripHeight, r.right, r.bottom}).contains(p);
}

// Gives the synchronisation points as fractions of pane 0's axis, the unit PaneXFraction returns,
// so the two can be compared directly. An empty result means there is no band to hit: no workspace
// parameters, data, pane, envelope or suitable view kind.
std::vector<double> CChildWnd::SyncPointFractions() const
{
    std::vector<double> c;
    CSynthesisParams* params = m_pWorkspace ? m_pWorkspace->GetSynthesisParams() : nullptr;
    CEnvelope* sync = nullptr;
    if (!params || !m_pDataObject || m_Panes.empty() || m_Panes[0].XTo == 0.0 ||
        params->GetEnvelope(kHybSynchronizeTime, &sync) != 0 || !sync)
        return c;
    // The envelope pairs two time scales. These view kinds lie along its x values, the kinds in
    // the next line along its y values, and other kinds have no points.
    const bool times = m_ViewKind == 0 || (m_ViewKind >= 2 && m_ViewKind <= 4);
    const bool values = m_ViewKind == 10 || (m_ViewKind >= 12 && m_ViewKind <= 14);
    if (!times && !values)
        return c;
    // Points are fractions of the duration, while the axis may be longer. With a duration of 4 and
    // XTo 8, a point at 0.5 lands at 0.25 of the axis.
    const double s = m_pDataObject->GetDuration() / m_Panes[0].XTo;
    for (int j = 0; j < sync->GetPointCount(); ++j) {
        double x = 0.0;
        float y = 0.0f;
        sync->GetPoint(j, &x, &y);
        c.push_back((times ? x : static_cast<double>(y)) * s);
    }
    return c;
}

// Both ends count as inside and the first match wins, so a shared point belongs to the segment on
// its left: for {0, 0.4, 1}, 0.4 gives segment 0. Fewer than two points give -1. Writing i + 1 <
// size also keeps an empty list from wrapping the unsigned size.
int CChildWnd::SyncSegmentAt(const std::vector<double>& c, double f)
{
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        if (c[i] <= f && f <= c[i + 1])
            return static_cast<int>(i);
    return -1;
}

// Draws one pane at once in the given mode. The mode is swapped in for this drawing and the former
// one put back, so callers need not restore it. A hidden or invalid pane, or a missing surface,
// draws nothing.
void CChildWnd::DrawPaneNow(int pane, int drawMode)
{
    if (!m_Surface || !IsValidPane(pane) || m_Panes[static_cast<std::size_t>(pane)].Hidden)
        return;
    // Declared before the painter so that it is destroyed after it: the lock is still held while
    // the painter finishes.
    platform::Lock global(platform::globalDrawLock());
    platform::ClientPainter dc(*m_Surface);
    const unsigned char savedMode = m_DrawMode.exchange(static_cast<unsigned char>(drawMode));
    DrawPane(&dc, &m_Panes[static_cast<std::size_t>(pane)], false);
    m_DrawMode.store(savedMode);
}

void CChildWnd::SetHScrollFromPane(const PlotPane& p)
{
    if (m_HScrollBarShown)
        SetScrollBar(m_pHScrollBar.get(), p.XZoom, p.XOffset, p.PlotRect.width());
}

void CChildWnd::SetVScrollFromPane(const PlotPane& p)
{
    if (m_VScrollBarShown)
        SetScrollBar(m_pVScrollBar.get(), p.YZoom, p.YOffset, p.PlotRect.height());
}

// Cursors moved by the mouse, and their links.

void CChildWnd::LinkTimeCursor(int pane)
{
    PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    if (!m_pWorkspaceManager || p.XLinkGroup < 0 || p.XLinkGroup > 3)
        return;
    // Maps a time link group to the value group told as well. Value group 3 is left out because
    // PressRegionStripOrBand uses it to send the selected morph segment.
    static constexpr int kValueGroups[4] = {0, 1, 2, 4};
    // Copied before the links are called, so both calls send the same value.
    const double v = p.TimeCursorValue;
    // The pane's own cursor is not moved a second time by the link.
    p.TimeCursorShown = 0;
    m_pWorkspaceManager->SetLinkedCursor(p.XLinkGroup, v);
    m_pWorkspaceManager->SetLinkedValue(kValueGroups[p.XLinkGroup], nullptr, v);
    // Set to 1 rather than to a remembered state, so this may be called only while the cursor is
    // shown, as MoveCursorsTo does.
    p.TimeCursorShown = 1;
}

// Sends the value cursor to linked views, converted to the linked scale first. Like
// LinkTimeCursor, it must be called only while the cursor is shown.
void CChildWnd::LinkValueCursor(int pane, double v)
{
    PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    if (!m_pWorkspaceManager || p.YLinkGroup < 0 || p.YLinkGroup > 3)
        return;
    // These kinds hold semitones relative to 440 Hz, so v = 12 becomes 880. The value that stands
    // for -FLT_MAX is sent as 0 instead of going through the power. Kind 23, below, counts in
    // octaves, so there v = 1 becomes 880.
    if (m_ViewKind == 5 || m_ViewKind == 25 || m_ViewKind == 64)
        v = static_cast<float>(100.0 * v) == -FLT_MAX ? 0.0 : 440.0 * std::pow(2.0, 100.0 * v / 1200.0);
    else if (m_ViewKind == 23)
        v = 440.0 * std::pow(2.0, v);
    p.ValueCursorShown = 0;
    m_pWorkspaceManager->SetLinkedCursor(p.YLinkGroup, v);
    // Group 3 gets the cursor but no value, as value group 3 carries the morph segment.
    if (p.YLinkGroup <= 2)
        m_pWorkspaceManager->SetLinkedValue(p.YLinkGroup, nullptr, v);
    p.ValueCursorShown = 1;
}

// Stores the new cursor positions, draws them and tells the linked views. The old position must
// already have been drawn over by the caller, as PressPanes does just before.
void CChildWnd::MoveCursorsTo(int pane, int x, int y)
{
    PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    // Each cursor is drawn where it was erased: both only with its axis.
    if (p.TimeCursorShown && p.XAxis) {
        {
            // Held for the stored position only and released before the drawing and linking, which
            // call into other code.
            platform::Lock lock(m_WindowLock);
            p.TimeCursorPixel = x - p.PlotRect.left;
            p.TimeCursorValue = XPixelToValue(p.TimeCursorPixel, pane);
        }
        DrawTimeCursors(nullptr, pane, 0, 0, false);
        LinkTimeCursor(pane);
    }
    if (p.ValueCursorShown && p.YAxis) {
        {
            platform::Lock lock(m_WindowLock);
            p.ValueCursorPixel = y - p.PlotRect.top;
        }
        DrawValueCursor(nullptr, pane, 0, 0);
        LinkValueCursor(pane, YPixelToValue(p.ValueCursorPixel, pane));
    }
}

// Spans the selection between the fixed anchor and the pointer. The pixel is taken relative to the
// given pane, but the values are on pane 0's axes, as they are when PressPanes sets the anchor.
void CChildWnd::UpdateSelection(int pixelPane, int x, int y)
{
    const PlotPane& from = m_Panes[static_cast<std::size_t>(pixelPane)];
    // The old bounds are saved before they are overwritten. Whatever starts a selection sets both
    // sets of bounds equal.
    m_PrevSelXStart = m_SelXStart;
    m_PrevSelXEnd = m_SelXEnd;
    m_PrevSelYStart = m_SelYStart;
    m_PrevSelYEnd = m_SelYEnd;
    const double xv = XPixelToValue(x - from.PlotRect.left, 0);
    const double yv = YPixelToValue(y - from.PlotRect.top, 0);
    // Keeps start <= end whichever way the pointer goes: with the anchor at 5, a pointer at 3
    // gives 3 to 5 and one at 8 gives 5 to 8.
    if (xv <= m_SelAnchorX) {
        m_SelXStart = xv;
        m_SelXEnd = m_SelAnchorX;
    } else {
        m_SelXStart = m_SelAnchorX;
        m_SelXEnd = xv;
    }
    if (yv <= m_SelAnchorY) {
        m_SelYStart = yv;
        m_SelYEnd = m_SelAnchorY;
    } else {
        m_SelYStart = m_SelAnchorY;
        m_SelYEnd = yv;
    }
}

// Selects a stretch of time at full height, without a drag: kind 1, y from 0 to 1. The previous
// bounds are set to the same values, so no old selection is carried along.
void CChildWnd::SelectTimeSpan(double start, double end)
{
    m_SelectionPresent = 1;
    m_SelectionKind = 1;
    m_SelXStart = m_PrevSelXStart = start;
    m_SelXEnd = m_PrevSelXEnd = end;
    m_SelYStart = m_PrevSelYStart = 0.0;
    m_SelYEnd = m_PrevSelYEnd = 1.0;
    DrawPaneNow(0, GetDrawMode());
}

// Inverting the frame a second time restores the pixels, so the flag must tell exactly whether it
// is on screen. Call this before m_MouseMode changes, because in another mode it does nothing. The
// surface must exist.
void CChildWnd::EraseZoomRect()
{
    if (m_MouseMode != kMouseZoomRect || m_ZoomRectNotDrawn)
        return;
    platform::ClientPainter dc(*m_Surface);
    dc.invertDragFrame(m_ZoomRect);
    m_ZoomRectNotDrawn = 1;
}

// Zooming.

void CChildWnd::ZoomXIn(PlotPane& p, int pane)
{
    // The cursor's value has to be taken while the old zoom is in force; afterwards its pixel
    // would stand for another value. ReplacePaneCursors then puts the cursors back for the new
    // window.
    SaveCursorValues(pane);
    // A cursor on the first or last column does not count as inside, so the zoom then keeps the
    // window's centre.
    const bool inside = p.TimeCursorShown && p.XAxis && p.TimeCursorPixel > 0 && p.TimeCursorPixel < p.PlotRect.width();
    {
        // Zoom and offset change under one lock, so another holder of it cannot see the new zoom
        // with the old offset.
        platform::Lock lock(m_WindowLock);
        StepZoom(true, &p.XZoom, &p.XOffset, p.XFrom, p.XTo, inside, p.SavedTimeCursorValue);
    }
    ReplacePaneCursors(pane);
    RedrawPanes();
}

// Ignores the cursor: zooming out keeps the window's centre as far as the axis ends allow.
void CChildWnd::ZoomXOut(PlotPane& p, int pane)
{
    SaveCursorValues(pane);
    {
        platform::Lock lock(m_WindowLock);
        StepZoom(false, &p.XZoom, &p.XOffset, p.XFrom, p.XTo, false, 0.0);
    }
    ReplacePaneCursors(pane);
    RedrawPanes();
}

// The factor gives only the direction: above 1 doubles the zoom, anything else halves it.
void CChildWnd::ZoomYBy(PlotPane& p, int pane, double factor)
{
    const double kept = ValueCursorValue(pane);
    const bool inside =
        p.ValueCursorShown && p.YAxis && p.ValueCursorPixel > 0 && p.ValueCursorPixel < p.PlotRect.height();
    {
        platform::Lock lock(m_WindowLock);
        // The cursor's value is worked out from the old zoom, since arguments are evaluated before
        // StepZoom changes it.
        StepZoom(factor > 1.0, &p.YZoom, &p.YOffset, p.YFrom, p.YTo, inside, YPixelToValue(p.ValueCursorPixel, pane));
    }
    SetValueCursor(kept, false, pane);
    RedrawPanes();
}

// Steps 7 and 8 of a press: the two zoom boxes. True when one was hit.
int CChildWnd::PressZoomBoxes(int keys, int x, int y, bool* propX, bool* propY)
{
    // propX and propY can only be set here, not cleared; OnLButtonDown passes the range on to
    // other views after the press has been dealt with.
    const Point pt{x, y};
    if (m_Panes.empty())
        return 0;
    const bool ctrl = CtrlHeld(keys);
    const int i = SelectedPane();
    PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
    if (PointIn(m_XZoomBoxShown, m_XZoomBoxRect, pt)) {
        // Measured from the left edge, the box has four parts: 0 to 11 zooms in, 12 to 22 zooms
        // out, 23 to 36 starts the rubber band and the rest starts a zoom drag.
        const int d = x - m_XZoomBoxRect.left;
        if (d <= 11) {
            // At the limit the press still counts as a hit, so it does not fall through to
            // whatever lies beneath the box.
            if (p.XZoom < kMaxZoom) {
                ZoomXIn(p, i);
                *propX = *propX || ctrl;
            }
            SetHScrollFromPane(p);
        } else if (d <= 22) {
            ZoomXOut(p, i);
            *propX = *propX || ctrl;
            SetHScrollFromPane(p);
        } else if (d <= 36) {
            // Only arms the band: the next press in a pane anchors it and the one after that
            // zooms. The release of this press leaves the mode and the capture alone, through the
            // default case of OnLButtonUp.
            m_MouseMode = kMouseZoomRect;
            m_ZoomRectAnchored = 0;
            m_ZoomRectTracking = 0;
            m_ZoomRectNotDrawn = 1;
            m_Surface->capture();
            m_Surface->setCursorShape(resources::kCursorZoomRect);
        } else {
            m_MouseMode = kMouseXZoomDrag;
            // Remembered as the zoom the drag started from.
            m_ZoomAtDragStartX = p.XZoom;
            m_Surface->capture();
        }
        return 1;
    }
    if (PointIn(m_YZoomBoxShown, m_YZoomBoxRect, pt)) {
        // Measured from the top: 0 to 10 zooms in, 11 to 20 zooms out, and from 21 on a zoom drag
        // starts.
        const int d = y - m_YZoomBoxRect.top;
        if (d < 21) {
            // The limit applies to zooming in alone; zooming out must stay possible at any zoom.
            if (d >= 11 || p.YZoom < kMaxZoom) {
                ZoomYBy(p, i, d < 11 ? 2.0 : 0.5);
                *propY = *propY || ctrl;
            }
            SetVScrollFromPane(p);
        } else {
            m_MouseMode = kMouseYZoomDrag;
            m_ZoomAtDragStartY = p.YZoom;
            m_Surface->capture();
        }
        return 1;
    }
    return 0;
}

// The press that ends the rubber band: its rectangle becomes the selected pane's window. A
// rectangle without width or height (the press at the anchor's column or row) is ignored.
void CChildWnd::FinishZoomRect(bool ctrl)
{
    const int i = SelectedPane();
    PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
    const bool drawn = !m_ZoomRectNotDrawn;
    const Rect r = m_ZoomRect;
    // The second inversion takes the frame off the screen before anything is redrawn; after a
    // redraw it would leave a new frame behind.
    if (drawn) {
        platform::ClientPainter dc(*m_Surface);
        dc.invertDragFrame(r);
    }
    m_ZoomRectNotDrawn = 1;
    // Mode and capture end before the size test, so an ignored rectangle ends the band too.
    m_MouseMode = kMouseNone;
    m_Surface->release();
    const int w = p.PlotRect.width(), h = p.PlotRect.height();
    if (!drawn || r.width() <= 0 || r.height() <= 0 || w <= 0 || h <= 0)
        return;
    // All four edges are computed from the old window before it is changed. With width 400, XZoom
    // 2 and XOffset 0.25, edges 100 and 300 pixels into the plot give 0.375 and 0.625, so the new
    // zoom is 1 / 0.25 = 4.
    const double x0 = p.XOffset + static_cast<double>(r.left - p.PlotRect.left) / w / p.XZoom;
    const double x1 = p.XOffset + static_cast<double>(r.right - p.PlotRect.left) / w / p.XZoom;
    const double y0 = p.YOffset + static_cast<double>(r.top - p.PlotRect.top) / h / p.YZoom;
    const double y1 = p.YOffset + static_cast<double>(r.bottom - p.PlotRect.top) / h / p.YZoom;
    SaveCursorValues(i);
    const double kept = ValueCursorValue(i);
    {
        platform::Lock lock(m_WindowLock);
        p.XOffset = x0;
        // A rectangle reaching beyond the plot could ask for a zoom below 1. The offsets are
        // clamped afterwards because their limit depends on the final zoom.
        p.XZoom = std::max(1.0 / (x1 - x0), 1.0);
        p.YOffset = y0;
        p.YZoom = std::max(1.0 / (y1 - y0), 1.0);
        p.XOffset = ClampOffset(p.XOffset, p.XZoom);
        p.YOffset = ClampOffset(p.YOffset, p.YZoom);
    }
    ReplacePaneCursors(i);
    SetValueCursor(kept, false, i);
    RedrawPanes();
    SetHScrollFromPane(p);
    SetVScrollFromPane(p);
    if (ctrl)
        PropagatePaneRange(true, true, i);
}

// Step 10 of a press: the region strip and the synchronisation band. True when the press
// ends here.
int CChildWnd::PressRegionStripOrBand(int keys, int x, int y)
{
    // The order of the tests below matters: Shift selects, Ctrl starts a drag, and a press that
    // neither claims sets the current region or morph segment.
    if (!m_RegionsShown || m_Panes.empty() || m_Panes[0].Hidden)
        return 0;
    const Point pt{x, y};
    const bool ctrl = CtrlHeld(keys), shift = ShiftHeld(keys);
    // Types 1 and 2 lead to uses of m_pWorkspace without a null test, so WorkspaceType must report
    // them only when there is a workspace.
    const int type = WorkspaceType();
    PlotPane& p0 = m_Panes[0];
    int k = -1;

    // Shift: the selection spans the region under the pointer.
    if (shift && m_SelectionEnabled && !m_PlaybackRunning.load() && InRegionStrip(pt) && RegionAtPointer(x, &k)) {
        const int n = m_pDataObject->GetRegionCount();
        // The span runs to the next region's start, or to the end of the data for the last one.
        // With starts 0, 1.5 and 4 and a duration of 6, region 1 gives 1.5 to 4 and region 2 gives
        // 4 to 6.
        SelectTimeSpan(m_pDataObject->GetRegionStart(k),
                       k + 1 < n ? m_pDataObject->GetRegionStart(k + 1) : m_pDataObject->GetDuration());
        return 1;
    }
    const bool regionType = type == 0 || type == 1 || type == 4 || type == 7;
    // Ctrl: drag and drop of the region under the pointer.
    if (m_pWorkspace && ctrl && m_MouseMode == kMouseNone && regionType && InRegionStrip(pt) &&
        RegionAtPointer(x, &k)) {
        // The drop is decided in OnLButtonUp, which reads Ctrl again: still held it copies the
        // region, released it moves it.
        m_DraggedRegion = k;
        m_MouseMode = kMouseRegionDrag;
        UpdateCursor();
        return 1;
    }
    // The segments of the time map in a morph workspace.
    if (type == 2 && m_pWorkspace->GetSynthesisParams() && m_pDataObject) {
        bool hit = false;
        if (InSyncBand(pt)) {
            const std::vector<double> c = SyncPointFractions();
            const int i = SyncSegmentAt(c, PaneXFraction(0, x));
            if (i >= 0) {
                hit = true;
                if (shift && !m_PlaybackRunning.load()) {
                    // The points are fractions of the axis, while a selection is held in axis
                    // values, hence the factor XTo.
                    SelectTimeSpan(c[static_cast<std::size_t>(i)] * p0.XTo, c[static_cast<std::size_t>(i) + 1] * p0.XTo);
                } else {
                    // A second press on the selected segment deselects it.
                    if (m_MorphSegmentSelected && m_SelectedMorphSegment == i) {
                        m_MorphSegmentSelected = 0;
                        m_SelectedMorphSegment = -1;
                    } else {
                        m_MorphSegmentSelected = 1;
                        m_SelectedMorphSegment = i;
                        m_SegmentLeftX = c[static_cast<std::size_t>(i)];
                        m_SegmentRightX = c[static_cast<std::size_t>(i) + 1];
                        // A newly chosen segment starts with neither end grabbed, so this same
                        // press cannot turn into a drag of the previous segment's ends.
                        m_LeftPointGrabbed = m_RightPointGrabbed = 0;
                    }
                    DrawPaneNow(0, kDrawSyncSegment);
                    // After a deselection this sends -1, so that linked views drop the segment as
                    // well.
                    if (m_pWorkspaceManager)
                        m_pWorkspaceManager->SetLinkedValue(3, this, m_SelectedMorphSegment);
                }
            }
        }
        // Tested even when the press missed the band. The mode is then no longer kMouseNone, so
        // PressPanes leaves the press alone.
        if (m_MorphSegmentSelected && (m_LeftPointGrabbed || m_RightPointGrabbed)) {
            m_Surface->capture();
            m_MouseMode = kMouseSyncPoint;
        } else if (m_MouseMode == kMouseSyncPoint) {
            m_MouseMode = kMouseNone;
        }
        if (hit)
            return 1;
    }
    // The current region.
    if (regionType && m_pDataObject) {
        bool hit = false;
        // XTo is tested here because the region's edges are divided by it below.
        if (InRegionStrip(pt) && RegionAtPointer(x, &k) && p0.XTo != 0.0) {
            hit = true;
            CSmsTrack& track = *m_pDataObject;
            gui::EditedPath* path = type == 1 ? m_pWorkspace->GetModelSpacePath() : nullptr;
            // A changed path goes back into the region it was edited for.
            auto storePath = [&](int region) {
                // Needs both a change and an existing region. The flag is added to the others,
                // which stay as they are.
                CSmsRegion* r = track.GetRegion(region);
                if (path && path->Modified && r) {
                    r->SetModelSpacePath(path->Points);
                    r->SetRegionFlags(r->GetRegionFlags() | CSmsRegion::kHasPath);
                }
            };
            // The region's path becomes the workspace's (the model-space view shows it).
            auto loadPath = [&](int region, bool invalidateAlways) {
                if (!path)
                    return;
                const CSmsRegion* r = track.GetRegion(region);
                const bool has = r && !r->GetModelSpacePath().empty();
                if (has) {
                    path->Points = r->GetModelSpacePath();
                    path->Modified = 0;
                } else {
                    path->Points.clear();
                }
                // Without a path in the new region the view still needs redrawing if another
                // region was current, since that region's path was on show.
                if ((has || invalidateAlways) && m_pWorkspaceManager)
                    m_pWorkspaceManager->InvalidateView(kModelSpaceView);
            };
            // Taken before the current region changes; both the store and the later load depend on
            // the old state.
            const bool hasCurrent = m_CurrentRegionSet && m_CurrentRegion >= 0;
            // Pressing the current region again deselects it. Its edited path is stored first,
            // because the next step empties the workspace's copy.
            if (hasCurrent && k == m_CurrentRegion) {
                if (path) {
                    storePath(k);
                    path->Points.clear();
                    path->Modified = 0;
                    if (m_pWorkspaceManager)
                        m_pWorkspaceManager->InvalidateView(kModelSpaceView);
                }
                m_CurrentRegionSet = 0;
                m_CurrentRegion = -1;
            } else {
                // Must come before loadPath, which overwrites the edited points of the region
                // being left.
                if (hasCurrent)
                    storePath(m_CurrentRegion);
                {
                    // The track's lock covers the lookup and the reading of start and duration, so
                    // that they belong together.
                    platform::Lock lock(track.GetLock());
                    const CSmsRegion* r = track.GetRegion(k);
                    m_CurrentRegionSet = 1;
                    m_CurrentRegion = k;
                    // Kept as fractions of the axis: with XTo 10, start 2 and duration 3 the edges
                    // are 0.2 and 0.5. A region that cannot be found gets zero length.
                    m_CurrentRegionStart = track.GetRegionStart(k) / p0.XTo;
                    m_CurrentRegionEnd = (track.GetRegionStart(k) + (r ? r->GetDuration() : 0.0)) / p0.XTo;
                    m_LeftEdgeGrabbed = m_RightEdgeGrabbed = 0;
                }
                loadPath(k, hasCurrent);
            }
            // Sends -1 after a deselection, which clears the current region in the other views
            // too.
            if (m_pWorkspaceManager)
                m_pWorkspaceManager->SetCurrentRegionInAllViews(m_CurrentRegion);
            if (type == 4)
                RedrawAll();
        }
        // An edge can be grabbed just outside the strip, so this does not depend on hit. Choosing
        // a new region has cleared the flags above, so that press starts no drag.
        if (m_CurrentRegionSet && m_CurrentRegion >= 0 && (m_LeftEdgeGrabbed || m_RightEdgeGrabbed)) {
            m_Surface->capture();
            m_MouseMode = kMouseEdgeDrag;
        } else if (m_MouseMode == kMouseEdgeDrag) {
            m_MouseMode = kMouseNone;
        }
        if (hit)
            return 1;
    }
    return 0;
}

// Step 11 of a press: the panes, in mode 0 only. A press outside every pane does nothing.
int CChildWnd::PressPanes(int keys, int x, int y)
{
    // Another mode is still running, possibly one just started by PressRegionStripOrBand; it must
    // not be replaced by a cursor drag.
    if (m_MouseMode != kMouseNone)
        return 0;
    const Point pt{x, y};
    const bool shift = ShiftHeld(keys);
    for (int i = 0; i < GetPaneCount(); ++i) {
        PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
        if (p.Hidden || !p.PlotRect.contains(pt))
            continue;
        m_SelectedPane = static_cast<signed char>(i);
        // While playback runs the selection cannot be changed, so the press goes on to move the
        // cursors even with Shift held.
        const bool selecting = m_SelectionEnabled && !m_PlaybackRunning.load();
        if (selecting) {
            HideTip(x, y);
            if (m_SelectionPresent) {
                const PlotPane& p0 = m_Panes[0];
                // Shift drops the old selection and redraws without it; the Shift branch further
                // down then starts the new one.
                if (shift) {
                    m_SelectionPresent = 0;
                    DrawPaneNow(i, kDrawFull);
                } else if (p0.XAxis && m_SelectionKind == 1) {
                    const double start = XWindowStart(p0), width = XWindowWidth(p0);
                    const int w = p0.PlotRect.width();
                    const int from = x - p0.PlotRect.left;
                    bool grabbed = false;
                    // An edge is grabbed from up to 2 pixels away. The opposite edge becomes the
                    // anchor, so UpdateSelection can carry the pointer past it and still keep the
                    // bounds in order. The start is tried first, which settles a selection so
                    // narrow that both edges are in reach.
                    if (std::abs(from - PixelOf(m_SelXStart, start, width, w)) < 3) {
                        m_SelAnchorX = m_SelXEnd;
                        grabbed = true;
                    } else if (std::abs(from - PixelOf(m_SelXEnd, start, width, w)) < 3) {
                        m_SelAnchorX = m_SelXStart;
                        grabbed = true;
                    }
                    if (grabbed) {
                        m_PrevSelXStart = m_SelXStart;
                        m_PrevSelXEnd = m_SelXEnd;
                        m_PrevSelYStart = m_SelYStart;
                        m_PrevSelYEnd = m_SelYEnd;
                        m_SelAnchorY = m_SelYStart;
                        SetDrawMode(kDrawSelection);
                        m_MouseMode = kMouseSelection;
                        m_Surface->capture();
                        return 1;
                    }
                }
            }
            if (shift) {
                // The selection starts empty at the point. If the pointer is released there,
                // OnLButtonUp finds equal bounds and drops it.
                m_SelXStart = m_SelXEnd = m_SelAnchorX = XPixelToValue(x - p.PlotRect.left, 0);
                m_SelYStart = m_SelYEnd = m_SelAnchorY = YPixelToValue(y - p.PlotRect.top, 0);
                m_PrevSelXStart = m_PrevSelXEnd = m_SelXStart;
                m_PrevSelYStart = m_PrevSelYEnd = m_SelYStart;
                SetDrawMode(kDrawSelection);
                m_SelectionPresent = 1;
                m_MouseMode = kMouseSelection;
                m_Surface->capture();
                return 1;
            }
        }
        // The cursors jump to the point; a tip shown meanwhile is taken away and put back.
        m_MouseMode = kMouseCursorDrag;
        m_Surface->capture();
        // Once taken, this lock is held until the method returns, through the cursor drawing and
        // MoveCursorsTo.
        std::optional<platform::Lock> tipLock;
        std::unique_ptr<std::string> tip;
        bool tipWasShown = false;
        Point anchor;
        if (m_pTipFrame) {
            tipLock.emplace(m_pTipFrame->TipMutex());
            // Text, state and anchor are read before the tip is hidden, because hiding it passes
            // an empty text.
            tip = m_pTipFrame->GetTipText();
            tipWasShown = m_pTipFrame->IsTipShown();
            anchor = m_pTipFrame->GetTipAnchor();
            m_pTipFrame->ShowTip(anchor.x, anchor.y, 0, "");
        }
        // Drawing at the old position takes the cursor away; MoveCursorsTo then draws the new one
        // under the same conditions. If the conditions differed, a stray line would remain.
        if (p.TimeCursorShown && p.XAxis)
            DrawTimeCursors(nullptr, i, 0, 0, false);
        if (p.ValueCursorShown && p.YAxis)
            DrawValueCursor(nullptr, i, 0, 0);
        // tipWasShown can be true only when there is a tip frame, so no further null test is
        // needed.
        if (tipWasShown)
            m_pTipFrame->ShowTip(anchor.x, anchor.y, 1, *tip);
        MoveCursorsTo(i, x, y);
        return 1;
    }
    return 0;
}

int CChildWnd::OnLButtonDown(int keys, int x, int y)
{
    if (!m_Surface)
        return 0;
    const Point pt{x, y};
    const bool ctrl = CtrlHeld(keys);
    // Called for its effect: it puts the stored pane index in range before the steps below use it.
    SelectedPane();
    const int paneCount = GetPaneCount();

    // 1. The rubber band: the first press anchors it, the next one zooms to it.
    if (m_MouseMode == kMouseZoomRect && paneCount > 0) {
        // While the band is active it takes the whole press. One that misses the panes leaves the
        // band waiting for its anchor.
        if (!m_ZoomRectAnchored) {
            for (int i = 0; i < paneCount; ++i) {
                const PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
                if (p.Hidden || !p.PlotRect.contains(pt))
                    continue;
                m_ZoomRectTracking = m_ZoomRectAnchored = 1;
                m_ZoomAnchor = pt;
                m_ZoomRect = Rect{x, y, x, y};
                m_SelectedPane = static_cast<signed char>(i);
            }
            return 0;
        }
        FinishZoomRect(ctrl);
        UpdateCursor();
        return 0;
    }

    bool done = false, propX = false, propY = false;
    if (PointIn(m_UnzoomBoxShown, m_UnzoomBoxRect, pt)) {
        // Unlike the zoom boxes, which change the selected pane, this resets all panes on both
        // axes, hidden ones included. The cursor values are saved before the reset and put back
        // after it.
        for (int i = 0; i < paneCount; ++i) {
            PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
            SaveCursorValues(i);
            const double kept = ValueCursorValue(i);
            {
                platform::Lock lock(m_WindowLock);
                p.XZoom = p.YZoom = 1.0;
                p.XOffset = p.YOffset = 0.0;
            }
            ReplacePaneCursors(i);
            SetValueCursor(kept, false, i);
        }
        RedrawPanes();
        for (platform::ScrollBar* bar : {m_pHScrollBar.get(), m_pVScrollBar.get()})
            if (bar) {
                bar->setRange(0, 0);
                bar->setPosition(0);
            }
        propX = propY = ctrl && paneCount > 0;
        done = true;
    } else if (PointIn(m_PlayStripShown, m_PlayStripRect, pt)) {
        const int i =
            StripButtonAt(m_PlayButtonWidths, m_PlayButtonCount, m_PlayStripRect.left, m_PlayStripRect.height(), x);
        // A press in the strip beyond the last button does nothing but is still used up, as in the
        // side column.
        if (i >= 0)
            OnPlayButton(i);
        done = true;
    } else if (PointIn(m_SideColumnShown, m_SideColumnRect, pt)) {
        const int i =
            StripButtonAt(m_SideButtonHeights, m_SideButtonCount, m_SideColumnRect.top, m_SideColumnRect.width(), y);
        if (i >= 0)
            OnSideButton(i);
        done = true;
    }
    if (!done && m_ToolStripShown) {
        const int rows = std::clamp(m_RowCount, 0, kMaxToolRows);
        for (int r = 0; r < rows && !done; ++r)
            for (std::size_t j = 0; j < m_ToolRows[r].size(); ++j) {
                const ToolStripItem& item = m_ToolRows[r][j];
                if ((item.Kind == ToolStripItem::kButton || item.Kind == ToolStripItem::kLabel) && !item.Hidden &&
                    item.ItemRect.contains(pt)) {
                    // The handler is the last use of the row: the loop is left at once. Keep it
                    // so, because item refers into m_ToolRows and would dangle if a handler
                    // rebuilt them.
                    OnToolButton(r, static_cast<int>(j));
                    done = true;
                    break;
                }
            }
    }
    if (!done && m_LeftColumnShown) {
        for (std::size_t c = 0; c < m_Columns.size() && !done; ++c)
            for (std::size_t j = 0; j < m_Columns[c].size(); ++j)
                if (m_Columns[c][j].Kind == ToolStripItem::kButton && m_Columns[c][j].ItemRect.contains(pt)) {
                    OnButtonRowClick(static_cast<int>(c), static_cast<int>(j));
                    done = true;
                    break;
                }
    }
    if (!done)
        done = PressZoomBoxes(keys, x, y, &propX, &propY) != 0;
    // Done after the boxes have changed the window, so the new range is what gets passed on.
    if (propX || propY)
        PropagatePaneRange(propX, propY, SelectedPane());
    if (done) {
        UpdateCursor();
        return 0;
    }
    // The strip and the band lie inside pane 0's plot area, so they must be asked before the
    // panes, which would take the press as a cursor move.
    if (PressRegionStripOrBand(keys, x, y) || PressPanes(keys, x, y)) {
        UpdateCursor();
        return 0;
    }
    // The close box of the caption closes the view, once this press is over: the window
    // cannot go while it handles its own input.
    if (m_pWorkspace && m_pWorkspaceManager && m_CaptionShown && m_CloseBoxShown) {
        const Rect& c = m_CaptionRect;
        // The box is 11 pixels wide: with the caption's right edge at 300 it covers 288 up to, but
        // not including, 299.
        if (Rect{c.right - 12, c.top + 1, c.right - 1, c.bottom}.contains(pt)) {
            // The posted call captures copies and not this, so it does not touch the window when
            // it runs. Index and kind are fixed now, as the current workspace may have changed by
            // then.
            gui::ViewManager* manager = m_pWorkspaceManager;
            const int index = manager->GetCurrentWorkspaceIndex();
            const auto kind = static_cast<signed char>(m_ViewKind);
            platform::postToGui([manager, index, kind] { manager->CloseView(index, kind, 1); });
        }
    }
    return 0;
}

int CChildWnd::OnLButtonUp(int keys, int x, int y)
{
    if (!m_Surface)
        return 0;
    const bool ctrl = CtrlHeld(keys);
    const int pane = SelectedPane();
    HideTip(x, y);
    switch (m_MouseMode) {
    case kMouseCursorDrag:
    case kMouseXZoomDrag:
    case kMouseYZoomDrag:
    case kMouseEdgeDrag:
    case kMouseSyncPoint:
        m_MouseMode = kMouseNone;
        m_Surface->release();
        break;
    case kMouseSelection:
        if (!m_Panes.empty()) {
            // The release point is taken into the selection before it is judged empty or not.
            UpdateSelection(pane, x, y);
            // Kind 0 also needs height; for kind 1 the time span alone decides.
            if (m_SelXStart == m_SelXEnd || (m_SelectionKind == 0 && m_SelYStart == m_SelYEnd))
                m_SelectionPresent = 0;
            // Drawn before the mode returns to kDrawFull below, so this last drawing still uses
            // the mode of the drag.
            DrawPaneNow(pane, GetDrawMode());
        }
        m_MouseMode = kMouseNone;
        m_Surface->release();
        SetDrawMode(kDrawFull);
        break;
    case kMouseRegionDrag: {
        int k = -1;
        // A drop counts anywhere in pane 0's plot area, although the drag has to start in the
        // strip.
        const bool inPane0 = !m_Panes.empty() && !m_Panes[0].Hidden && m_Panes[0].PlotRect.contains(Point{x, y});
        // The dragged index was stored at the press, so it is checked again against the regions
        // there are now.
        if (inPane0 && RegionAtPointer(x, &k) && m_DraggedRegion >= 0 &&
            m_DraggedRegion < m_pDataObject->GetRegionCount() && m_pWorkspaceManager) {
            if (ctrl) {
                m_pWorkspaceManager->CopyRegion(m_pDataObject, m_DraggedRegion, k);
                m_pWorkspaceManager->RedrawAllViews(true);
            } else if (k != m_DraggedRegion) {
                // Moving a region onto itself is skipped, whereas copying onto itself is passed
                // on.
                m_pWorkspaceManager->MoveRegion(m_pDataObject, m_DraggedRegion, k);
                m_pWorkspaceManager->RedrawAllViews(true);
            }
        }
        m_MouseMode = kMouseNone;
        m_Surface->release();
        break;
    }
    default:
        break; // the rubber band waits for its finishing press
    }
    // Tested after the switch has reset the mode, so the end of a selection drag stops the timer
    // as well.
    if (m_AutoscrollTimer && m_MouseMode != kMouseSelection)
        m_AutoscrollTimer->stop();
    if (m_pWorkspace && m_pWorkspaceManager)
        m_pWorkspaceManager->SetMouseFilter(false, this, 0);
    UpdateCursor();
    return 0;
}

// A right press in a pane pans it; it ends any left drag. Outside every pane it only takes
// the tip away.
void CChildWnd::OnRButtonDown(int keys, int x, int y)
{
    if (!m_Surface)
        return;
    HideTip(x, y);
    const bool ctrl = CtrlHeld(keys);
    int hit = -1;
    // The loop does not stop at the first match, so where panes overlap the last one is taken.
    for (int i = 0; i < GetPaneCount(); ++i)
        if (!m_Panes[static_cast<std::size_t>(i)].Hidden &&
            m_Panes[static_cast<std::size_t>(i)].PlotRect.contains(Point{x, y}))
            hit = i;
    if (hit < 0)
        return;
    // Must come before the mode changes, since EraseZoomRect acts only in the rubber-band mode.
    EraseZoomRect();
    // The selection drag set kDrawSelection, and its normal end in OnLButtonUp is not reached once
    // the mode is kMousePan.
    if (m_MouseMode == kMouseSelection)
        SetDrawMode(kDrawFull);
    if (m_AutoscrollTimer)
        m_AutoscrollTimer->stop();
    m_MouseMode = kMousePan;
    // The press point is where the panning starts from.
    m_LastMouseX = x;
    m_LastMouseY = y;
    m_SelectedPane = static_cast<signed char>(hit);
    m_Surface->capture();
    m_Surface->setCursorShape(resources::kCursorPan);
    if (ctrl)
        PropagatePaneRange(true, true, hit);
}

void CChildWnd::OnRButtonUp(int keys, int x, int y)
{
    if (!m_Surface)
        return;
    HideTip(x, y);
    // Ends whatever mode is active, not just panning: a waiting rubber band is given up here even
    // when the right press lay outside the panes. The frame is erased first, while the mode still
    // says it may be drawn.
    EraseZoomRect();
    m_MouseMode = kMouseNone;
    m_Surface->release();
    UpdateCursor();
}
