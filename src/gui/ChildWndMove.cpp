// Plot-window base: what a mouse move does in each mouse mode (drag zoom, pan, cursor drag,
// rubber band, selection drag with autoscroll, region-edge and morph-point drags), hovering
// over region edges, morph points and tool-strip buttons, the readout tip, the mouse filter,
// and the context menus of a right double-click.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "gui/ChildWnd.h"
#include "gui/ChildWndSupport.h"
#include "platform/Clock.h"
#include "platform/qt/ClientPainter.h"
#include "platform/qt/PopupMenu.h"
#include "recognition/PhoneticDictionary.h"
#include "resources/Resources.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

using gui::ClampOffset;
using gui::kHybSynchronizeTime;
using platform::Point;
using platform::Rect;

// A drag changes zoom in whole powers of this factor, so DragZoomSteps and ApplyDragZoom must
// share it: the first counts steps from its logarithm, the second multiplies by its power.
constexpr double kDragZoomStep = 1.08;
constexpr platform::Colour kTipTextColour = platform::Colour::fromWord(0x000000);

std::string Printf(const char* format, double a)
{
    char buffer[250];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

// The zoom steps of a drag: the target zoom of the handle's distance from its rest, in whole
// steps of 1.08 from the current zoom, truncated toward zero (the dead zone is a pixel either side).
int DragZoomSteps(int d, double zoomAtStart, double zoom)
{
    // A positive d zooms out and a negative one zooms in, counted from just outside the dead zone:
    // d = 2 gives 1.08^-1, d = -3 gives 1.08^2, and -1 to 1 gives the zoom at the start of the
    // drag.
    const double factor = d > 1 ? std::pow(kDragZoomStep, 1 - d) : d < -1 ? std::pow(kDragZoomStep, -(d + 1)) : 1.0;
    const double target = zoomAtStart * factor;
    // The logarithm below needs a positive ratio. Written as negated comparisons, the test also
    // turns away NaN, and the caller takes 0 as no change.
    if (!(target > 0.0) || !(zoom > 0.0))
        return 0;
    // Steps are counted from the current zoom, so a repeated move at the same d does nothing. With
    // zoomAtStart 1 and d = -3 the target is 1.1664: the first call returns 2, and once the zoom
    // is 1.1664 the next returns 0. The 0.001 stops rounding error from dropping a completed
    // zoom-in step.
    const double n = std::trunc(std::log(target / zoom) / std::log(kDragZoomStep) + 0.001);
    return static_cast<int>(std::clamp(n, -1000.0, 1000.0));
}

// n drag-zoom steps on one axis; `cursorInside` centres a zoom-in on the cursor's value.
void ApplyDragZoom(int n, double* zoom, double* offset, double from, double to, bool cursorInside, double cursor)
{
    // The offset is the left edge of the view as a fraction of the full axis, and the view spans
    // 1/zoom of it. Adding half the old span and taking off half the new one keeps the centre in
    // place: offset 0.25 at zoom 2 has its centre at 0.5, so at zoom 4 the offset becomes 0.375.
    const double z = *zoom;
    if (n > 0 && cursorInside) {
        *zoom = z * std::pow(kDragZoomStep, n);
        *offset = (cursor - from) / (to - from) - 0.5 / *zoom;
    } else {
        *offset += 0.5 / z;
        *zoom = z * std::pow(kDragZoomStep, n);
        *offset -= 0.5 / *zoom;
        // Zooming out stops at 1, where the view spans the full axis. The final clamp must run
        // after this, because it depends on the zoom that is kept.
        if (n < 0 && *zoom < 1.0)
            *zoom = 1.0;
    }
    *offset = ClampOffset(*offset, *zoom);
}

} // namespace

// Takes one move of a zoom handle, d pixels from its rest, and applies it to the selected pane.
// There must be at least one pane, as HandleMove checks. A move too small for a step leaves before
// any redraw and before ctrl can request propagation to linked panes.
void CChildWnd::DragZoom(bool xAxis, int d, bool ctrl, bool* propagate)
{
    const int i = SelectedPane();
    PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
    if (xAxis) {
        // Cursors are held as pixels, which stand for other values once the zoom changes. Their
        // values are therefore saved before the zoom and turned back into pixels by
        // ReplacePaneCursors after it.
        SaveCursorValues(i);
        const int n = DragZoomSteps(d, m_ZoomAtDragStartX, p.XZoom);
        if (n == 0)
            return;
        // Zooming in centres on the time cursor just when it is shown strictly inside the plot. A
        // cursor scrolled out of view would otherwise make the view jump to it.
        const bool inside =
            p.TimeCursorShown && p.XAxis && p.TimeCursorPixel > 0 && p.TimeCursorPixel < p.PlotRect.width();
        {
            // The zoom and offset change together under the lock, so another holder of it cannot
            // see a new zoom with an old offset. It is released before the redraw.
            platform::Lock lock(m_WindowLock);
            ApplyDragZoom(n, &p.XZoom, &p.XOffset, p.XFrom, p.XTo, inside, p.SavedTimeCursorValue);
        }
        ReplacePaneCursors(i);
        RedrawPanes();
        *propagate = *propagate || ctrl;
        SetHScrollFromPane(p);
        return;
    }
    // Read before the zoom changes, for the same reason as the saved time cursors: afterwards the
    // same pixel would give another value.
    const double kept = ValueCursorValue(i);
    const int n = DragZoomSteps(d, m_ZoomAtDragStartY, p.YZoom);
    if (n == 0)
        return;
    const bool inside =
        p.ValueCursorShown && p.YAxis && p.ValueCursorPixel > 0 && p.ValueCursorPixel < p.PlotRect.height();
    {
        platform::Lock lock(m_WindowLock);
        // The cursor's pixel is converted while the arguments are evaluated, so the conversion
        // still uses the old zoom and offset.
        ApplyDragZoom(n, &p.YZoom, &p.YOffset, p.YFrom, p.YTo, inside, YPixelToValue(p.ValueCursorPixel, i));
    }
    SetValueCursor(kept, false, i);
    RedrawPanes();
    *propagate = *propagate || ctrl;
    SetVScrollFromPane(p);
}

// Keeps a copy of the 3-pixel column beneath a marker line in pane 0, so the line can be removed
// without redrawing the plot. The call puts the old column back and, with save set, copies the one
// at newX. It does not draw the line; the callers request that separately.
void CChildWnd::MoveMarker(std::unique_ptr<platform::Image>& saveBitmap, int& saved, int& markerX, bool save, int newX)
{
    if (!m_Surface || m_Panes.empty())
        return;
    const Rect& plot = m_Panes[0].PlotRect;
    platform::ClientPainter dc(*m_Surface);
    // Restoring must come before copying. If the two columns overlap, the new copy would otherwise
    // contain part of the old marker and leave it behind at the next move.
    if (saved && saveBitmap)
        dc.blit(*saveBitmap, plot.left + markerX, plot.top);
    saved = 0;
    if (!save)
        return;
    markerX = newX;
    const Rect column = platform::intersectRects(
        Rect{plot.left + markerX, plot.top, plot.left + markerX + 3, plot.bottom}, m_Surface->image().rect());
    // A column wholly outside the image leaves saved at 0, so the next call has nothing to put
    // back.
    if (column.isEmpty())
        return;
    saveBitmap = std::make_unique<platform::Image>(m_Surface->image().copy(column));
    // A column cut at the window's left edge is put back where it was taken.
    markerX = column.left - plot.left;
    saved = 1;
}

// Dragging a point of the selected segment of the time map, held between its neighbours.
void CChildWnd::MoveSyncPoint(int x, int y)
{
    CSynthesisParams* params = m_pWorkspace->GetSynthesisParams();
    CEnvelope* sync = nullptr;
    if (params->GetEnvelope(kHybSynchronizeTime, &sync) != 0 || !sync)
        return;
    // The selected segment i runs from point i to point i + 1, so the last valid segment is n - 2.
    // This also turns away maps with fewer than two points.
    const int n = sync->GetPointCount();
    const int i = m_SelectedMorphSegment;
    const PlotPane& p0 = m_Panes[0];
    if (!m_MorphSegmentSelected || i < 0 || i > n - 2 || !(m_LeftPointGrabbed || m_RightPointGrabbed) || p0.XTo == 0.0)
        return;
    // The scale s is the track's share of the time axis. Dividing an axis fraction by it gives a
    // fraction of the track: with duration 2 and an axis end of 4, s is 0.5, and axis fraction
    // 0.25 becomes track fraction 0.5.
    const double s = m_pDataObject->GetDuration() / p0.XTo;
    if (!(s > 0.0))
        return;
    double f = PaneXFraction(0, x);
    const double h = m_pDataObject->GetFramePeriod();
    // Snaps to the nearest frame by going from fraction to time and back. With an axis end of 4
    // and a period of 0.01, f = 0.2513 is time 1.0052, which rounds to 1.01 and gives f = 0.2525.
    if (h > 0.0)
        f = std::round(f * p0.XTo / h) * h / p0.XTo;
    const int j = m_LeftPointGrabbed ? i : i + 1;
    const std::vector<double> c = SyncPointFractions();
    // The neighbours are looked up in c by the envelope's point index, so a list of another length
    // cannot be used.
    if (static_cast<int>(c.size()) != n)
        return;
    // The chosen views drag a point's time and the others drag the value stored at it. Both
    // branches refuse a position at or beyond a neighbour, so the dragged coordinate stays
    // strictly increasing. The first also keeps the two end points fixed, while the second lets
    // them move.
    const bool times = m_ViewKind == 0 || (m_ViewKind >= 2 && m_ViewKind <= 4);
    if (times) {
        if (!(j > 0 && j < n - 1 && c[j - 1] < f && f < c[j + 1]))
            return;
        sync->SetPointX(j, f / s);
    } else {
        if ((j > 0 && !(c[j - 1] < f)) || (j < n - 1 && !(c[j + 1] > f)))
            return;
        sync->SetValueAt(j, static_cast<float>(f / s));
    }
    (m_LeftPointGrabbed ? m_SegmentLeftX : m_SegmentRightX) = f;
    // The column starts one pixel left of the line, so its 3 pixels enclose it. For f = 0.5,
    // offset 0.25, width 400 and zoom 2 the line is at 200 and the column covers 199 to 201.
    // HoverMarker uses the same shift.
    MoveMarker(m_pMorphMarkerSave, m_MorphMarkerSaved, m_MorphMarkerX, true,
               static_cast<int>(std::lround((f - p0.XOffset) * p0.PlotRect.width() * p0.XZoom - 1.0)));
    platform::postRedraw(Handle(), kDrawSyncSegment, 0);
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->SetLinkedValue(3, this, m_SelectedMorphSegment);
}

// Hovering within 2 pixels of one of two marker lines (the left one first) grabs it; the saved
// column follows the grab. True when a line is grabbed now or was before.
bool CChildWnd::HoverMarker(int x, int leftPixel, int rightPixel, bool leftAllowed, bool rightAllowed, int& leftGrabbed,
                            int& rightGrabbed, std::unique_ptr<platform::Image>& saveBitmap, int& saved, int& markerX)
{
    // The earlier state is needed as well as the new one: leaving a line must put back its column
    // and tell the caller to redraw, just as reaching one does.
    const bool was = leftGrabbed || rightGrabbed;
    leftGrabbed = rightGrabbed = 0;
    int pixel = 0;
    if (leftAllowed && std::abs(x - leftPixel) <= 2) {
        leftGrabbed = 1;
        pixel = leftPixel;
    } else if (rightAllowed && std::abs(x - rightPixel) <= 2) {
        rightGrabbed = 1;
        pixel = rightPixel;
    }
    const bool now = leftGrabbed || rightGrabbed;
    // On a fresh grab a column left from an earlier one may no longer match the plot. It is
    // dropped here so that MoveMarker does not paint it back.
    if (now && !was) {
        saveBitmap.reset();
        saved = 0;
    }
    // When the pointer has just left a line, now is false: MoveMarker restores the column and
    // ignores the position passed.
    if (now || was)
        MoveMarker(saveBitmap, saved, markerX, now, pixel - m_Panes[0].PlotRect.left - 1);
    return now || was;
}

// The points of the selected segment of the time map; in time views not the track's two ends.
void CChildWnd::HoverSyncPoint(int x)
{
    const int n = static_cast<int>(SyncPointFractions().size());
    const int i = m_SelectedMorphSegment;
    const bool valid = m_MorphSegmentSelected && i >= 0 && i <= n - 2;
    const bool times = m_ViewKind == 0 || (m_ViewKind >= 2 && m_ViewKind <= 4);
    // With n = 4 points the segments are 0 to 2. In time views segment 0 offers just its right
    // point and segment 2 just its left one, matching the end points that MoveSyncPoint refuses to
    // move.
    if (HoverMarker(x, FractionToPixel(0, m_SegmentLeftX), FractionToPixel(0, m_SegmentRightX),
                    valid && (!times || i > 0), valid && (!times || i < n - 2), m_LeftPointGrabbed, m_RightPointGrabbed,
                    m_pMorphMarkerSave, m_MorphMarkerSaved, m_MorphMarkerX))
        platform::postRedraw(Handle(), kDrawSyncSegment, 0);
}

// Dragging a grabbed edge of the current region, snapped to the frames and held 0.6 frame
// periods inside the two regions it divides.
void CChildWnd::DragRegionEdge(int x)
{
    CSmsTrack& track = *m_pDataObject;
    const PlotPane& p0 = m_Panes[0];
    const int k = m_CurrentRegion;
    const bool right = m_RightEdgeGrabbed != 0;
    if (!m_CurrentRegionSet || !(m_LeftEdgeGrabbed || right) || p0.XTo == 0.0)
        return;
    double lo = 0.0, hi = 0.0, f = PaneXFraction(0, x);
    {
        // The lock covers reading the regions to find the limits. It is released before the
        // boundary is moved.
        platform::Lock lock(track.GetLock());
        const int n = track.GetRegionCount();
        // A right edge needs a following region and a left edge a preceding one, because the edge
        // is the boundary between the two.
        if (k < 0 || k >= n || (right ? k + 1 >= n : k == 0))
            return;
        const double h = track.GetFramePeriod();
        if (h > 0.0)
            f = std::round(f * p0.XTo / h) * h / p0.XTo;
        // The margin is more than half a frame, so a snapped edge cannot land on the far end of
        // either region when those ends lie on frames. For regions 0 to 1 and 1 to 2 with period
        // 0.01, the limits are 0.006 and 1.994, and the outermost frames left are 0.01 and 1.99.
        const double m = 0.6 * h;
        auto end = [&](int j) { return track.GetRegionStart(j) + track.GetRegion(j)->GetDuration(); };
        lo = (track.GetRegionStart(right ? k : k - 1) + m) / p0.XTo;
        hi = (end(right ? k + 1 : k) - m) / p0.XTo;
    }
    // A position outside the limits is ignored, not pulled back to them, so the edge stays at its
    // last accepted place.
    if (!(lo <= f && f <= hi))
        return;
    const double time = f * p0.XTo;
    const int type = WorkspaceType();
    // Workspace type 4 changes the track directly and must redraw this window itself below. The
    // other types go through the workspace manager.
    if (type == 4)
        track.MoveRegionBoundary(k, right ? 1 : 0, time);
    else if (m_pWorkspaceManager)
        m_pWorkspaceManager->MoveRegionBoundary(&track, k, right ? 1 : 0, time);
    (right ? m_CurrentRegionEnd : m_CurrentRegionStart) = f;
    MoveMarker(m_pEdgeMarkerSave, m_EdgeMarkerSaved, m_EdgeMarkerX, true,
               static_cast<int>(std::lround((f - p0.XOffset) * p0.PlotRect.width() * p0.XZoom - 1.0)));
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(true);
    if (type == 4)
        RedrawAll();
}

// The inner edges of the current region: not the track's two ends.
void CChildWnd::HoverRegionEdge(int x)
{
    const int k = m_CurrentRegion, n = m_pDataObject->GetRegionCount();
    const bool valid = m_CurrentRegionSet && k >= 0 && k < n;
    if (HoverMarker(x, FractionToPixel(0, m_CurrentRegionStart), FractionToPixel(0, m_CurrentRegionEnd), valid && k > 0,
                    valid && k < n - 1, m_LeftEdgeGrabbed, m_RightEdgeGrabbed, m_pEdgeMarkerSave, m_EdgeMarkerSaved,
                    m_EdgeMarkerX)) {
        if (m_pWorkspaceManager)
            m_pWorkspaceManager->RedrawAllViews(false);
        if (WorkspaceType() == 4)
            RedrawAll();
    }
}

// The readout tip of a pane: the cursor readout, over a track with the region and frame under
// the pointer, and over the region strip the region's kind, unit, duration and pitch.
std::string CChildWnd::ReadoutTipText(int pane, int x, int y)
{
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    const double xv = XPixelToValue(x - p.PlotRect.left, pane);
    const double yv = YPixelToValue(y - p.PlotRect.top, pane);
    std::string text;
    // Without shown regions or a workspace the tip is the plain cursor readout.
    if (!m_RegionsShown || !m_pWorkspace) {
        FormatCursorText(xv, yv, pane, &text);
        return text;
    }
    const Point pt{x, y};
    const int type = WorkspaceType();
    if ((type == 2 || type == 3) && m_pWorkspace->GetSynthesisParams() && m_pDataObject && InSyncBand(pt)) {
        // A hit in the sync band replaces the cursor readout, since the text is then no longer
        // empty. This number counts from 1, so segment 0 reads "Region 1", while the region index
        // further down counts from 0.
        const int i = SyncSegmentAt(SyncPointFractions(), PaneXFraction(0, x));
        if (i >= 0)
            text = "Region " + std::to_string(i + 1);
    }
    if (!m_pDataObject) {
        FormatCursorText(xv, yv, pane, &text);
        return text;
    }
    CSmsTrack& track = *m_pDataObject;
    // Held until the text is complete, because the region pointers and counts read below must stay
    // valid together.
    platform::Lock lock(track.GetLock());
    const int n = track.GetRegionCount();
    if (text.empty()) {
        FormatCursorText(xv, yv, pane, &text);
        const double t = PaneXFraction(pane, x) * p.XTo;
        int k = -1;
        // The range starts and ends at t, so it asks which region lies under the pointer. The
        // index is checked as well as the count before it is used.
        if (p.XLinkGroup == 0 && n > 0 && track.CountRegionsInRange(t, t, &k) > 0 && k >= 0 && k < n) {
            int frame = 0;
            // A nonzero result means no frame was found for that time, and the tip then shows
            // frame 0.
            if (track.GetRegion(k)->GetFrameIndexAtTime(t - track.GetRegionStart(k), &frame, nullptr) != 0)
                frame = 0;
            text += ", Region index " + std::to_string(k) + ", Frame number " + std::to_string(frame);
        }
    }
    int k = -1;
    if (n > 0 && InRegionStrip(pt) && RegionAtPointer(x, &k)) {
        const CSmsRegion* region = track.GetRegion(k);
        if (const char* kind = CSmsRegion::GetKindName(region->GetKind()))
            text += kind;
        const CPhoneticDictionary* dictionary = m_pWorkspace->GetPhoneticDictionary();
        // The unit byte is read as signed, so 255 becomes -1 and shows no unit name. The upper
        // bound keeps units that the dictionary lacks out of the lookup.
        const int unit = static_cast<signed char>(region->GetPhoneticUnit());
        if (dictionary && unit >= 0 && unit < dictionary->GetUnitCount())
            if (const char* name = dictionary->GetUnitName(unit))
                text += std::string(", Phonetic unit ") + name;
        if (!text.empty())
            text += "/n";
        char line[250];
        std::snprintf(line, sizeof line, "Duration %.4f, nFrames %d", region->GetDuration(), region->GetFrameCount());
        text += line;
        text += "/n" + Printf("Pitch average %.1f", region->GetStatistics().pitch);
        AppendRegionTipText(&text, k);
    }
    return text;
}

// Steps 1 to 7 of a move.
void CChildWnd::HandleMove(int keys, int x, int y, bool* tipShown, bool* propX, bool* propY)
{
    const Point pt{x, y};
    const bool ctrl = CtrlHeld(keys);
    const int paneCount = GetPaneCount();
    const int pane = SelectedPane();

    // 3. The hover highlight of the tool strip's buttons follows the pointer.
    bool highlightChanged = false;
    // Pressed is cleared on all buttons first and set again below for the one under the pointer.
    // The strip is redrawn once at the end if either step changed anything.
    for (auto& row : m_ToolRows)
        for (ToolStripItem& item : row)
            if (item.Kind == ToolStripItem::kButton && item.Pressed) {
                item.Pressed = 0;
                highlightChanged = true;
            }

    // 4. By mouse mode.
    auto showTip = [&](const std::string& text) {
        // Without a tip frame tipShown stays false. When it is true, the later steps leave the tip
        // alone, so a button's or label's tip is not replaced or hidden by the pane readout.
        if (!m_pTipFrame)
            return;
        const Point s = ScreenPoint(x, y);
        m_pTipFrame->DrawTip(s.x, s.y, 1, text, kTipTextColour, 1);
        *tipShown = true;
    };
    const int mode = m_MouseMode;
    if (paneCount > 0 && mode == kMouseXZoomDrag) {
        DragZoom(true, x - m_XZoomBoxRect.left - 46, ctrl, propX);
    } else if (paneCount > 0 && mode == kMouseYZoomDrag) {
        DragZoom(false, y - m_YZoomBoxRect.top - 31, ctrl, propY);
    } else if (paneCount > 0 && mode == kMousePan) {
        // The shift is measured from the previous move, whose point OnMouseMove stores after this
        // method returns. In a plot 500 pixels wide at zoom 2, dx = 50 moves the offset by 50 / 2
        // / 500 = 0.05 of the axis.
        const int dx = x - m_LastMouseX, dy = y - m_LastMouseY;
        PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
        if (dx != 0 || dy != 0) {
            const double kept = ValueCursorValue(pane);
            // At zoom 1 the whole axis is in view and there is nothing to pan, so each axis is
            // handled by itself. As in DragZoom, cursors keep their values and not their pixels.
            if (p.YZoom > 1.0) {
                {
                    platform::Lock lock(m_WindowLock);
                    p.YOffset = ClampOffset(p.YOffset - dy / p.YZoom / p.PlotRect.height(), p.YZoom);
                }
                SetVScrollFromPane(p);
                if (p.ValueCursorShown && p.YAxis)
                    SetValueCursor(kept, false, pane);
            }
            SaveCursorValues(pane);
            if (p.XZoom > 1.0) {
                {
                    platform::Lock lock(m_WindowLock);
                    p.XOffset = ClampOffset(p.XOffset - dx / p.XZoom / p.PlotRect.width(), p.XZoom);
                }
                SetHScrollFromPane(p);
                ReplacePaneCursors(pane);
            }
            if (p.XZoom > 1.0 || p.YZoom > 1.0) {
                platform::postRedrawAll(Handle(), kDrawFull);
                *propX = *propX || ctrl;
                *propY = *propY || ctrl;
            }
        }
    } else if (paneCount > 0 && mode == kMouseCursorDrag) {
        for (int i = 0; i < paneCount; ++i) {
            const PlotPane& p = m_Panes[static_cast<std::size_t>(i)];
            if (p.Hidden || !p.PlotRect.contains(pt))
                continue;
            if (p.TimeCursorShown && p.XAxis)
                DrawTimeCursors(nullptr, i, 0, 0, false);
            if (p.ValueCursorShown && p.YAxis)
                DrawValueCursor(nullptr, i, 0, 0);
            if (m_CursorTipsShown && !*tipShown) {
                std::string text;
                FormatCursorText(XPixelToValue(x - p.PlotRect.left, i), YPixelToValue(y - p.PlotRect.top, i), i, &text);
                showTip(text);
            }
            MoveCursorsTo(i, x, y);
        }
    } else if (paneCount > 0 && mode == kMouseZoomRect) {
        if (m_ZoomRectTracking) {
            // Taking the smaller and larger coordinates lets the drag go in any direction from the
            // anchor. The result is cut to the selected pane.
            const Rect r = platform::intersectRects(Rect{std::min(m_ZoomAnchor.x, x), std::min(m_ZoomAnchor.y, y),
                                                         std::max(m_ZoomAnchor.x, x), std::max(m_ZoomAnchor.y, y)},
                                                    m_Panes[static_cast<std::size_t>(pane)].PlotRect);
            platform::ClientPainter dc(*m_Surface);
            // Inverting the same frame twice restores the pixels, so the previous frame is
            // inverted again to erase it. The flag skips this the first time, and m_ZoomRect must
            // keep exactly the frame that was last drawn.
            if (!m_ZoomRectNotDrawn)
                dc.invertDragFrame(m_ZoomRect);
            dc.invertDragFrame(r);
            m_ZoomRect = r;
            m_ZoomRectNotDrawn = 0;
        }
    } else if (paneCount > 0 && mode == kMouseSelection) {
        // The selection is extended before any scrolling, so the pointer is read against the view
        // the user saw when moving.
        UpdateSelection(0, x, y);
        const PlotPane& p0 = m_Panes[0];
        const bool right = x > p0.PlotRect.right - 5, left = x < p0.PlotRect.left + 5;
        if (right || left) {
            // The page scroll runs with full drawing forced, since the whole plot shifts. The
            // previous draw mode is put back afterwards, and away from the edges the pane is drawn
            // in that mode.
            const unsigned char saved = m_DrawMode.exchange(kDrawFull);
            OnHScroll(right ? platform::kScrollPageRight : platform::kScrollPageLeft, 0, m_pHScrollBar.get());
            m_DrawMode.store(saved);
        } else {
            DrawPaneNow(0, GetDrawMode());
        }
    } else if (paneCount > 0) {
        const int type = WorkspaceType();
        const bool inPane0 = !m_Panes[0].Hidden && m_Panes[0].PlotRect.contains(pt);
        bool taken = false;
        if (type == 2 && (mode == kMouseSyncPoint || (mode == kMouseNone && m_RegionsShown))) {
            // In a morph workspace the time map takes every such move.
            taken = true;
            if (m_pWorkspace->GetSynthesisParams() && m_pDataObject && inPane0) {
                if (mode == kMouseSyncPoint)
                    MoveSyncPoint(x, y);
                else
                    HoverSyncPoint(x);
            }
        }
        const bool regionType = type == 0 || type == 1 || type == 4 || type == 7;
        // Unlike the morph case, the move is taken just when it falls in pane 0 over a track.
        // Otherwise it can still reach the tool strip below.
        if (!taken && regionType && (mode == kMouseEdgeDrag || (mode == kMouseNone && m_RegionsShown)) &&
            m_pDataObject && inPane0) {
            taken = true;
            if (mode == kMouseEdgeDrag)
                DragRegionEdge(x);
            else
                HoverRegionEdge(x);
        }
        const bool hoverMode =
            mode == kMouseNone || mode == kMouseEdgeDrag || (mode >= kMouseDrawDrag && mode <= kMouseSubclass);
        if (!taken && hoverMode && m_ToolStripShown && m_ToolStripRect.contains(pt)) {
            for (auto& row : m_ToolRows) {
                // The search goes row by row and ends at the first visible button or label that
                // contains the pointer.
                auto item = std::find_if(row.begin(), row.end(), [&pt](const ToolStripItem& i) {
                    return (i.Kind == ToolStripItem::kButton || i.Kind == ToolStripItem::kLabel) && !i.Hidden &&
                           i.ItemRect.contains(pt);
                });
                if (item == row.end())
                    continue;
                if (item->Kind == ToolStripItem::kLabel) {
                    // A label cut short shows its whole text as the tip.
                    if (m_CursorTipsShown && item->LabelCut())
                        showTip(item->LabelText);
                    break;
                }
                if (m_CursorTipsShown && !item->LabelText.empty())
                    showTip(item->LabelText);
                // A button with Alternate set still shows its tip but gets no hover highlight.
                if (!item->Alternate) {
                    item->Pressed = 1;
                    highlightChanged = true;
                }
                break;
            }
        }
    }

    // 5. The readout tip of the pane under the pointer.
    if (m_MouseMode == kMouseNone && m_CursorTipsShown && !*tipShown) {
        // The first visible pane that contains the pointer supplies the readout. Over none of them
        // the tip is hidden.
        int under = -1;
        for (int i = 0; i < paneCount && under < 0; ++i)
            if (!m_Panes[static_cast<std::size_t>(i)].Hidden &&
                m_Panes[static_cast<std::size_t>(i)].PlotRect.contains(pt))
                under = i;
        if (under < 0)
            HideTip(x, y);
        else
            showTip(ReadoutTipText(under, x, y));
    }
    // 6.
    if (highlightChanged)
        DrawToolStrip(nullptr, true);
}

int CChildWnd::OnMouseMove(int keys, int x, int y)
{
    if (!m_Surface)
        return 0;
    // 1. The window under the pointer takes the focus.
    if (!m_Surface->hasFocus()) {
        m_Surface->setFocus();
        HideTip(x, y);
    }
    SelectedPane();
    // 2. And becomes the active view.
    if (m_pWorkspace && m_pWorkspaceManager && m_pWorkspaceManager->GetActiveViewKind() != m_ViewKind) {
        auto kind = static_cast<signed char>(m_ViewKind);
        m_pWorkspaceManager->WorkspaceCommand(m_pWorkspaceManager->GetCurrentWorkspaceIndex(), kSetActiveViewCommand,
                                              &kind, 0);
    }
    // Taken before the move so that the end of this method can tell whether an autoscroll still
    // shifted the view.
    const double offsetBefore = m_Panes.empty() ? 0.0 : m_Panes[0].XOffset;
    bool tipShown = false, propX = false, propY = false;
    HandleMove(keys, x, y, &tipShown, &propX, &propY);
    // 7. The tail: links, the last point, the mouse filter of drags.
    if (propX || propY)
        PropagatePaneRange(propX, propY, SelectedPane());
    // Stored after HandleMove, because panning needs the previous point. Storing it earlier would
    // make every shift zero.
    m_LastMouseX = x;
    m_LastMouseY = y;
    if (m_pWorkspace && m_pWorkspaceManager) {
        // The filter is on during drags and carries the current tick count. Selection is left out
        // along with the idle mode, and for both the filter is switched off with a zero time.
        const bool filter = m_MouseMode != kMouseNone && m_MouseMode != kMouseSelection;
        m_pWorkspaceManager->SetMouseFilter(filter, this, filter ? platform::Clock::ticks32() : 0);
    }
    // A selection drag near an edge of pane 0 keeps scrolling by pages while no input waits:
    // repeated from the event loop, never by nesting, until the view stops moving.
    if (m_MouseMode == kMouseSelection && !m_Panes.empty() && !m_Panes[0].Hidden) {
        const Rect& r = m_Panes[0].PlotRect;
        const bool nearEdge = x > r.right - 5 || x < r.left + 5;
        // A real move near the edge starts the repetition. A repeated one continues it only if
        // pane 0's offset changed, so the chain ends once the view can scroll no further.
        if (nearEdge && (!m_AutoscrollRepeat || m_Panes[0].XOffset != offsetBefore))
            ScheduleAutoscroll(keys, x, y);
    }
    return 0;
}

void CChildWnd::ScheduleAutoscroll(int keys, int x, int y)
{
    // Replaces the stored arguments, so the next repetition uses the latest pointer position.
    m_Autoscroll = AutoscrollArgs{keys, x, y};
    if (!m_AutoscrollTimer)
        m_AutoscrollTimer = std::make_unique<platform::Timer>();
    m_AutoscrollTimer->start(
        0,
        [this] {
            // Checked when the timer fires, because the drag may have ended in the meantime. If
            // input is waiting, the repetition gives way, and a further move near the edge
            // schedules it anew.
            if (m_MouseMode != kMouseSelection || !m_Surface || m_Surface->inputWaiting())
                return;
            // Copied first, because OnMouseMove can call ScheduleAutoscroll and overwrite the
            // member during the call.
            const AutoscrollArgs a = m_Autoscroll;
            // Marks the call as a repetition, which makes OnMouseMove require a changed offset
            // before scheduling another.
            m_AutoscrollRepeat = true;
            OnMouseMove(a.keys, a.x, a.y);
            m_AutoscrollRepeat = false;
        },
        /*singleShot=*/true);
}

// Right double-click: over the region strip of a track the region menu (with the generated
// "Region type" and, given a dictionary, "Phonetic unit type" popups first); elsewhere, with a
// selection, the selection menu. The command arrives after the menu is gone.
int CChildWnd::ShowContextMenu(Point client)
{
    const int type = WorkspaceType();
    const Point screen = ScreenPoint(client.x, client.y);
    int k = -1;
    // Needs a visible pane 0 and a region under the pointer. Otherwise control falls through to
    // the selection menu.
    if (m_RegionsShown && (type == 0 || type == 1 || type == 7) && !m_Panes.empty() && !m_Panes[0].Hidden &&
        InRegionStrip(client) && RegionAtPointer(client.x, &k)) {
        // Remembered because the command carries the chosen type or unit but not the region it
        // applies to.
        m_CommandRegion = k;
        platform::MenuModel menu = resources::LoadMenu(kRegionMenu);
        if (menu.bar().empty())
            return 0;
        std::vector<platform::MenuItem>& items = menu.bar()[0].items;
        std::vector<platform::MenuItem> kinds;
        // The command number is the base plus the kind, so the handler can get the kind back by
        // subtraction. Both ends of the range are included.
        for (int kind = CSmsRegion::kVoicedAttack; kind <= CSmsRegion::kSilence; ++kind)
            kinds.push_back(platform::MenuItem::command(kRegionTypeCommand + kind, CSmsRegion::GetKindName(kind)));
        items.insert(items.begin(), platform::MenuItem::submenu("Region type", std::move(kinds)));
        int inserted = 1;
        if (const CPhoneticDictionary* dictionary = m_pWorkspace->GetPhoneticDictionary()) {
            std::vector<platform::MenuItem> units;
            // One command per unit byte: 256 at most.
            const int count = std::clamp(dictionary->GetUnitCount(), 0, 256);
            for (int u = 0; u < count; ++u) {
                const PhoneticUnit* unit = dictionary->GetUnit(u);
                // A unit without a name still gets an entry with empty text, so every unit in the
                // range stays selectable under its own command number.
                const char* name = unit ? unit->GetName() : nullptr;
                units.push_back(platform::MenuItem::command(kPhoneticUnitCommand + u, name ? name : ""));
            }
            // Inserted at the front like the region types before it, so the phonetic units end up
            // as the topmost popup.
            items.insert(items.begin(), platform::MenuItem::submenu("Phonetic unit type", std::move(units)));
            ++inserted;
        }
        platform::trackPopup(menu, 0, screen, *this);
        items.erase(items.begin(), items.begin() + inserted);
        return 0;
    }
    // Reached when the region menu does not apply. Without a selection or a track no menu appears.
    if (m_SelectionPresent && m_pDataObject) {
        const platform::MenuModel menu = resources::LoadMenu(kSelectionMenu);
        if (!menu.bar().empty())
            platform::trackPopup(menu, 0, screen, *this);
    }
    return 0;
}
