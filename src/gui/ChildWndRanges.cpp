// Plot-window base: pixel and value conversions, cursors, visible ranges and their links,
// scrolling, the mouse cursor shapes, the border drag and the cursor readout.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Envelope.h"
#include "core/SynthesisParams.h"
#include "gui/AxisTicks.h"
#include "gui/ChildWnd.h"
#include "gui/ChildWndSupport.h"
#include "platform/Keys.h"
#include "platform/qt/ClientPainter.h"
#include "resources/ResourceIds.h"
#include "smsmodel/SmsTrack.h"

namespace {

using gui::ClampOffset;
using gui::PixelOf;
using gui::kHybSynchronizeTime;
using gui::TruncToInt;

std::string FormatNumber(double v)
{
    char buffer[250];
    // snprintf cuts huge values at the buffer's end and still terminates the string. The 15
    // character limit below cuts digits without rounding: 12345678901.2345 becomes
    // 12345678901.234.
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    std::string s(buffer);
    if (s.size() > 15)
        s.resize(15);
    return s;
}

} // namespace

double CChildWnd::XPixelToValue(int pixel, int pane) const
{
    if (!IsValidPane(pane))
        return kNoValue;
    const PlotPane& p = m_Panes[pane];
    if (!p.XAxis)
        return kNoValue;
    return p.XFrom + (static_cast<double>(pixel) / p.PlotRect.width() / p.XZoom + p.XOffset) * (p.XTo - p.XFrom);
}

// Pixel 0 is the top of the plot, where the visible window starts. On a note axis the result is in
// octaves; ValueCursorValue turns it into Hz. An invalid pane gives 0.0 here, but a missing axis
// gives kNoValue.
double CChildWnd::YPixelToValue(int pixel, int pane) const
{
    if (!IsValidPane(pane))
        return 0.0;
    const PlotPane& p = m_Panes[pane];
    if (!p.YAxis)
        return kNoValue;
    return YWindowStart(p) + static_cast<double>(pixel) / p.PlotRect.height() * YWindowWidth(p);
}

// The vertical cursors stop this many pixels above the pane's bottom. The 7 rows match the strip
// that UpdateCursor treats as a button in workspaces of type 2, so the two numbers belong
// together.
int CChildWnd::CursorMargin() const
{
    const bool syncBand = m_ViewKind == 0 || m_ViewKind == 2 || m_ViewKind == 10 || m_ViewKind == 12;
    return m_RegionsShown && WorkspaceType() == 2 && syncBand ? 7 : 0;
}

// Moves the time cursor. With redraw the old line must be on the screen, because it is removed by
// inverting it a second time. Without redraw only the position changes and the caller has to
// repaint.
int CChildWnd::SetTimeCursor(double value, bool redraw, int pane)
{
    if (!IsValidPane(pane) || value == kNoValue)
        return 0;
    PlotPane& p = m_Panes[pane];
    if (p.Hidden || !p.XAxis || !p.TimeCursorShown)
        return 0;
    // Must run before the pixel changes, as it erases the line at its old place. The dashed
    // cursors are inverted too, and the second call after the move brings them back.
    if (redraw)
        DrawTimeCursors(nullptr, pane, 0, 0, false);
    {
        platform::Lock lock(m_WindowLock);
        p.TimeCursorPixel = PixelOf(value, XWindowStart(p), XWindowWidth(p), p.PlotRect.width());
        // The exact value is kept beside the pixel, since DrawRegionStrip picks the score frame
        // from it.
        p.TimeCursorValue = value;
    }
    // The phonetic score overlay follows the cursor's frame.
    if (m_PhoneticScoresShown && !m_PhoneticFrameScores.empty() && m_RegionsShown)
        RedrawAll();
    else if (redraw)
        DrawTimeCursors(nullptr, pane, 0, 0, false);
    return 0;
}

// The dashed cursors: with redraw both are toggled before and after, so the one that stays
// where it was is restored. Their values are not kept.
int CChildWnd::SetDashedCursor(int PlotPane::*shown, int PlotPane::*pixel, double value, bool redraw, int pane)
{
    // The member pointers select which dashed cursor is meant, so the second and third share this
    // one body. kNoValue leaves the cursor where it is.
    if (!IsValidPane(pane) || value == kNoValue)
        return 0;
    PlotPane& p = m_Panes[pane];
    if (p.Hidden || !p.XAxis || !(p.*shown))
        return 0;
    // The last argument limits the toggle to the dashed cursors, so the time cursor does not
    // flicker.
    if (redraw)
        DrawTimeCursors(nullptr, pane, 0, 0, true);
    {
        platform::Lock lock(m_WindowLock);
        // Only the pixel is stored, which is why SaveCursorValues has to work the value out again
        // before the window changes.
        p.*pixel = PixelOf(value, XWindowStart(p), XWindowWidth(p), p.PlotRect.width());
    }
    if (redraw)
        DrawTimeCursors(nullptr, pane, 0, 0, true);
    return 0;
}

int CChildWnd::SetSecondCursor(double value, bool redraw, int pane)
{
    return SetDashedCursor(&PlotPane::SecondCursorShown, &PlotPane::SecondCursorPixel, value, redraw, pane);
}

int CChildWnd::SetThirdCursor(double value, bool redraw, int pane)
{
    return SetDashedCursor(&PlotPane::ThirdCursorShown, &PlotPane::ThirdCursorPixel, value, redraw, pane);
}

// On a note axis the value is given in Hz and converted for the axis: 880 becomes log2(2) = 1.
// ValueCursorValue reverses this, so a value read there can be passed straight back in.
int CChildWnd::SetValueCursor(double value, bool redraw, int pane)
{
    if (!IsValidPane(pane) || value == kNoValue)
        return 0;
    PlotPane& p = m_Panes[pane];
    if (p.Hidden || !p.YAxis || !p.ValueCursorShown)
        return 0;
    if (redraw)
        DrawValueCursor(nullptr, pane, 0, 0);
    // A note axis holds octaves relative to 440 Hz.
    const double v = p.YAxisType == 9 ? std::log2(value / 440.0) : value;
    {
        platform::Lock lock(m_WindowLock);
        p.ValueCursorPixel = PixelOf(v, YWindowStart(p), YWindowWidth(p), p.PlotRect.height());
    }
    if (redraw)
        DrawValueCursor(nullptr, pane, 0, 0);
    return 0;
}

// The pane must be valid, because it is indexed before YPixelToValue makes its check.
double CChildWnd::ValueCursorValue(int pane) const
{
    const double v = YPixelToValue(m_Panes[pane].ValueCursorPixel, pane);
    // kNoValue has to leave before the conversion, or it would come out as a frequency. On a note
    // axis 1 gives 880 Hz and -1 gives 220 Hz.
    if (v == kNoValue || m_Panes[pane].YAxisType != 9)
        return v;
    return 440.0 * std::pow(2.0, v);
}

void CChildWnd::DrawDashedCursor(platform::Painter& dc, const PlotPane& p, int pixel, int colour, int dx, int dy,
                                 int margin)
{
    // One dash for each full 10 pixels above the margin. A height of 123 without margin gives 12
    // dashes at 0 to 110, and the closing one runs from 120 to 123. Under 10 pixels nothing is
    // drawn.
    const int k = TruncToInt((p.PlotRect.height() - margin) * 0.1);
    if (k <= 0)
        return;
    const int x = p.PlotRect.left + pixel + dx;
    const int top = p.PlotRect.top + dy;
    dc.setPen(DrawingColour(colour));
    for (int i = 0; i < k; ++i) {
        dc.moveTo(x, top + 10 * i);
        dc.lineTo(x, top + 10 * i + 5);
    }
    dc.moveTo(x, top + 10 * k);
    dc.lineTo(x, std::min(top + 10 * k + 5, top + p.PlotRect.height() - margin));
}

// Toggles the cursors rather than painting them: a second call with the same positions restores
// the picture. The given painter is used when there is one, otherwise one on the window's surface.
int CChildWnd::DrawTimeCursors(platform::Painter* given, int pane, int dx, int dy, bool secondaryOnly)
{
    if (!IsValidPane(pane))
        return 0;
    gui::PainterOrClient painter(given, m_Surface.get());
    platform::Painter* dc = painter.get();
    if (!dc)
        return 0;
    const PlotPane& p = m_Panes[pane];
    const int width = p.PlotRect.width();
    const int m = CursorMargin();
    dc->setMode(platform::DrawMode::Invert);
    // A cursor scrolled out of the window keeps its pixel outside 0..width-1 and is skipped.
    if (!secondaryOnly && p.TimeCursorShown && p.TimeCursorPixel >= 0 && p.TimeCursorPixel < width) {
        // Drawn upwards, from the bottom edge.
        const int x = p.PlotRect.left + p.TimeCursorPixel + dx;
        dc->setPen(DrawingColour(4));
        dc->moveTo(x, p.PlotRect.bottom + dy - m);
        dc->lineTo(x, p.PlotRect.top + dy);
    }
    if (p.SecondCursorShown && p.SecondCursorPixel >= 0 && p.SecondCursorPixel < width)
        DrawDashedCursor(*dc, p, p.SecondCursorPixel, 4, dx, dy, m);
    if (p.ThirdCursorShown && p.ThirdCursorPixel >= 0 && p.ThirdCursorPixel < width)
        DrawDashedCursor(*dc, p, p.ThirdCursorPixel, 15, dx, dy, m);
    // Put back because the painter may be the caller's, whose later drawing must not invert.
    dc->setMode(platform::DrawMode::Copy);
    return 0;
}

int CChildWnd::DrawValueCursor(platform::Painter* given, int pane, int dx, int dy)
{
    if (!IsValidPane(pane))
        return 0;
    const PlotPane& p = m_Panes[pane];
    // This test gives the same answer for the erasing and the drawing call only while position and
    // plot height are unchanged between them.
    if (!p.ValueCursorShown || p.ValueCursorPixel < 0 || p.ValueCursorPixel >= p.PlotRect.height())
        return 0;
    gui::PainterOrClient painter(given, m_Surface.get());
    platform::Painter* dc = painter.get();
    if (!dc)
        return 0;
    // Inverting means the same line drawn twice disappears, which SetValueCursor relies on when it
    // moves the cursor.
    dc->setMode(platform::DrawMode::Invert);
    dc->setPen(DrawingColour(4));
    const int y = p.PlotRect.top + p.ValueCursorPixel + dy;
    dc->moveTo(p.PlotRect.left + dx, y);
    dc->lineTo(p.PlotRect.right + dx, y);
    dc->setMode(platform::DrawMode::Copy);
    return 0;
}

// Records what the cursors point at before the visible window moves; ReplacePaneCursors then finds
// the new pixels. Values come from whole pixels, so with 2 s visible over 400 pixels they are
// exact to 5 ms.
int CChildWnd::SaveCursorValues(int pane)
{
    if (!IsValidPane(pane) || !m_Panes[pane].XAxis)
        return 0;
    PlotPane& p = m_Panes[pane];
    if (p.TimeCursorShown)
        p.SavedTimeCursorValue = XPixelToValue(p.TimeCursorPixel, pane);
    if (p.SecondCursorShown)
        p.SavedSecondCursorValue = XPixelToValue(p.SecondCursorPixel, pane);
    if (p.ThirdCursorShown)
        p.SavedThirdCursorValue = XPixelToValue(p.ThirdCursorPixel, pane);
    return 0;
}

// Call it after the window has changed and before the repaint. The setters run without redraw,
// since the old lines are still in the picture at places that no longer match.
int CChildWnd::ReplacePaneCursors(int pane)
{
    if (!IsValidPane(pane) || !m_Panes[pane].XAxis)
        return 0;
    const PlotPane& p = m_Panes[pane];
    if (p.TimeCursorShown)
        SetTimeCursor(p.SavedTimeCursorValue, false, pane);
    if (p.SecondCursorShown)
        SetSecondCursor(p.SavedSecondCursorValue, false, pane);
    if (p.ThirdCursorShown)
        SetThirdCursor(p.SavedThirdCursorValue, false, pane);
    return 0;
}

namespace {

// The visible window of lo..hi on a full range from..to: zoom and offset. The ends are held
// inside the range; a descending range (from > to) takes them the other way round.
void RangeToZoom(double a, double b, double from, double to, double* zoom, double* offset)
{
    double l, r;
    if (from <= to) {
        // An end outside the range goes to the limit of its own side, not the nearer one: on 0..2
        // a left end of 5 becomes 0.
        l = a < from || a > to ? from : a;
        r = b < from || b > to ? to : b;
    } else {
        l = b > from || b < to ? from : b;
        r = a > from || a < to ? to : a;
    }
    // Both ends as fractions of the full range. 0.5 to 1.0 on 0..2 gives 0.25 and 0.5, so zoom 4
    // and offset 0.25. On 2..0 the same ends give 0.5 and 0.75, so zoom 4 and offset 0.5. An empty
    // span falls back to zoom 1.
    const double u = (l - from) / (to - from);
    const double t = (r - from) / (to - from);
    *zoom = t > u ? 1.0 / (t - u) : 1.0;
    *offset = ClampOffset(u, *zoom);
}

} // namespace

void CChildWnd::SetScrollBar(platform::ScrollBar* bar, double zoom, double offset, int extent)
{
    if (!bar)
        return;
    // The range is the number of pixels hidden by the zoom, at most 30000: 400 pixels at zoom 4
    // give 1200.
    bar->setRange(0, std::min(30000, TruncToInt(extent * (zoom - 1.0))));
    // The largest offset, 1 - 1/zoom, maps onto the bar's limit: at zoom 4 a limit of 1200 gives
    // position 400 for offset 0.25 and 1200 for 0.75. Without zoom the divisor would be 0, so the
    // thumb rests at 0.
    bar->setPosition(zoom > 1.0 ? TruncToInt(bar->limit() * offset * zoom / (zoom - 1.0)) : 0);
}

int CChildWnd::SetXRange(double a, double b, bool post, int pane)
{
    if (!IsValidPane(pane))
        return 0;
    PlotPane& p = m_Panes[pane];
    if (p.Hidden || !p.XAxis)
        return 0;
    // Read while the old zoom and offset still hold; afterwards the same pixel would stand for
    // another time.
    const double kept = XPixelToValue(p.TimeCursorPixel, pane);
    {
        platform::Lock lock(m_WindowLock);
        // Zoom and offset change together under the window lock, so a thread holding it does not
        // see one without the other.
        RangeToZoom(a, b, p.XFrom, p.XTo, &p.XZoom, &p.XOffset);
    }
    SetTimeCursor(kept, false, pane);
    // The cursor was moved without drawing, so when post is false the repaint is left to the
    // caller.
    if (post)
        platform::postRedrawAll(Handle(), kDrawFull);
    SetHScrollFromPane(p);
    return 0;
}

// The vertical counterpart of SetXRange. The ends a and b are in axis units and are not converted,
// so on a note axis they are octaves and not Hz.
int CChildWnd::SetYRange(double a, double b, bool post, int pane)
{
    if (!IsValidPane(pane))
        return 0;
    PlotPane& p = m_Panes[pane];
    if (p.Hidden || !p.YAxis)
        return 0;
    // The cursor's value passes through Hz on a note axis, and SetValueCursor converts it back for
    // the new window.
    const double kept = ValueCursorValue(pane);
    {
        platform::Lock lock(m_WindowLock);
        RangeToZoom(a, b, p.YFrom, p.YTo, &p.YZoom, &p.YOffset);
    }
    SetValueCursor(kept, false, pane);
    if (post)
        platform::postRedrawAll(Handle(), kDrawFull);
    SetVScrollFromPane(p);
    return 0;
}

int CChildWnd::PropagatePaneRange(bool x, bool y, int pane)
{
    // Panes above 2 are not linked, and without a current workspace there is nobody to pass the
    // range to.
    if (!IsValidPane(pane) || !m_pWorkspaceManager || !m_pWorkspaceManager->GetCurrentWorkspace() || pane > 2)
        return 0;
    const PlotPane& p = m_Panes[pane];
    if (x && p.XAxis && p.TimeCursorShown) {
        // The window's width is negative on a descending axis, so the ends are sorted before they
        // are handed on.
        const double start = XWindowStart(p), end = start + XWindowWidth(p);
        // Each pane has two bits in the mask, the lower for x and the upper for y: pane 0 uses 1
        // and 2, pane 1 uses 4 and 8, pane 2 uses 16 and 32.
        m_pWorkspaceManager->SetLinkedRange(p.XLinkGroup, this, std::min(start, end), std::max(start, end),
                                            1 << (2 * pane), true);
    }
    if (y && p.YAxis && p.ValueCursorShown) {
        const double start = YWindowStart(p), end = start + YWindowWidth(p);
        m_pWorkspaceManager->SetLinkedRange(p.YLinkGroup, this, std::min(start, end), std::max(start, end),
                                            2 << (2 * pane), true);
    }
    return 0;
}

void CChildWnd::RedrawPanes(unsigned char mode)
{
    if (!m_Surface)
        return;
    platform::Lock global(platform::globalDrawLock());
    platform::ClientPainter dc(*m_Surface);
    // The mode applies only to the panes drawn in this loop; the exchange fetches the former one
    // in the same step so that it can be restored below.
    const unsigned char savedMode = m_DrawMode.exchange(mode);
    for (PlotPane& pane : m_Panes)
        if (!pane.Hidden)
            DrawPane(&dc, &pane, false);
    m_DrawMode.store(savedMode);
}

namespace {

// One scroll step on an axis of zoom z and offset o over `extent` pixels; the new offset and the
// bar position. Lines are 1 pixel, pages 20; `roundLeft` adds 0.5 to the position of leftward steps.
// False for codes that change nothing.
bool ScrollStep(int code, int position, int limit, int extent, bool roundLeft, double zoom, double* offset,
                int* barPosition)
{
    // The largest offset that still fills the window with data: 0.75 at zoom 4, and 0 when nothing
    // is hidden.
    const double top = std::max(1.0 - 1.0 / zoom, 0.0);
    // Divides by zoom - 1, so it may be called only once zoom is known to be above 1.
    auto positionOf = [&](double o, double half) { return TruncToInt(limit * o * zoom / (zoom - 1.0) + half); };
    switch (code) {
    case platform::kScrollLineLeft:
    case platform::kScrollPageLeft:
    case platform::kScrollLineRight:
    case platform::kScrollPageRight: {
        // With the whole axis visible there is nowhere to scroll: the offset stays and the thumb
        // goes to 0. The negated test also catches a NaN zoom.
        if (!(zoom > 1.0)) {
            *barPosition = 0;
            return true;
        }
        const bool left = code == platform::kScrollLineLeft || code == platform::kScrollPageLeft;
        const double pixels = code == platform::kScrollLineLeft || code == platform::kScrollLineRight ? 1.0 : 20.0;
        // One pixel as a fraction of the full axis: 1 / (4 * 400) = 0.000625 at zoom 4 over 400
        // pixels, and 20 times that for a page. On the screen a step is thus equally long at each
        // zoom.
        const double step = pixels / (zoom * extent);
        *offset = left ? std::max(*offset - step, 0.0) : std::min(*offset + step, top);
        *barPosition = positionOf(*offset, left && roundLeft ? 0.5 : 0.0);
        return true;
    }
    // Position limit - 1 already reaches the largest offset. With a limit of 1201 and zoom 4,
    // position 600 gives 600 / 1200 * 0.75 = 0.375. A limit of 1 or less would divide by 0 or
    // less, so the offset becomes 0 there.
    case platform::kScrollThumbPosition:
    case platform::kScrollThumbTrack:
        // Held inside the range: a thumb at the far end must not show beyond the data.
        *offset = zoom > 1.0 && limit > 1 ? ClampOffset(static_cast<double>(position) / (limit - 1) * top, zoom) : 0.0;
        *barPosition = position;
        return true;
    case platform::kScrollLeft:
        *offset = 0.0;
        *barPosition = 0;
        return true;
    case platform::kScrollRight:
        *offset = top;
        *barPosition = limit;
        return true;
    default:
        return false;
    }
}

// One scroll step applied: the offset (under the window lock) and the bar's thumb.
void ApplyScrollStep(int code, int position, platform::ScrollBar* bar, int extent, bool roundLeft, double zoom,
                     double* offset, platform::Mutex& windowLock)
{
    // The step is computed on a copy, so the lock is needed only for the store, and an unknown
    // code leaves offset and thumb untouched.
    double next = *offset;
    int barPosition = 0;
    // Line and page steps do not need a bar, but a thumb code without one sees limit 0 and returns
    // to offset 0.
    const int limit = bar ? bar->limit() : 0;
    if (!ScrollStep(code, position, limit, extent, roundLeft, zoom, &next, &barPosition))
        return;
    {
        platform::Lock lock(windowLock);
        *offset = next;
    }
    if (bar)
        bar->setPosition(barPosition);
}

} // namespace

void CChildWnd::OnHScroll(int code, int position, platform::ScrollBar* bar)
{
    if (m_Panes.empty())
        return;
    // The order matters: values are saved under the old offset, the offset moves, the cursors are
    // placed again, and only then are the panes repainted.
    SaveCursorValues(0);
    PlotPane& p = m_Panes[0];
    ApplyScrollStep(code, position, bar, p.PlotRect.width(), /*roundLeft=*/true, p.XZoom, &p.XOffset, m_WindowLock);
    ReplacePaneCursors(0);
    RedrawPanes();
}

void CChildWnd::OnVScroll(int code, int position, platform::ScrollBar* bar)
{
    if (m_Panes.empty())
        return;
    PlotPane& p = m_Panes[0];
    const bool keepValue = p.YAxis && p.ValueCursorShown;
    // The value cursor is not among those SaveCursorValues handles, so its value is carried across
    // the step in a local.
    const double value = keepValue ? ValueCursorValue(0) : kNoValue;
    ApplyScrollStep(code, position, bar, p.PlotRect.height(), /*roundLeft=*/false, p.YZoom, &p.YOffset, m_WindowLock);
    if (keepValue)
        SetValueCursor(value, false, 0);
    RedrawPanes();
}

// Two link groups are handled. In group 0 the value is a time that moves the dashed cursors; in
// group 3 it is the index of a synchronisation segment to select, or -1 to select none.
int CChildWnd::OnLinkedValueChanged(double value, int group)
{
    if (!m_pWorkspace || m_Panes.empty())
        return 0;
    const int type = m_pWorkspace->GetType();
    const double D = DataDuration();
    PlotPane& p0 = m_Panes[0];
    if (group == 0) {
        const bool kind = m_ViewKind == 10 || (m_ViewKind >= 12 && m_ViewKind <= 17);
        // D scales the mapped fractions back to this view's time, so it has to be positive. The
        // negated comparison refuses NaN as well.
        if ((type != 2 && type != 3) || !kind || !m_pDataObject || !(D > 0.0))
            return 0;
        CSynthesisParams* params = m_pWorkspace->GetSynthesisParams();
        CEnvelope* sync = nullptr;
        // The time becomes a fraction of T, passes through the envelope and is stretched to D.
        // With T 2, time 0.5 is looked up at 0.25; a result of 0.3 with D 1.5 puts the cursor at
        // 0.45. An untouched envelope does not move it.
        if (p0.SecondCursorShown && params && params->GetEnvelope(kHybSynchronizeTime, &sync) == 0 && sync &&
            !sync->IsUntouched()) {
            // Type 2 measures the time against the input track, type 3 against this view's own
            // data. A missing input gives T = 0, which skips the move.
            CSmsTrack* input = type == 2 ? m_pWorkspace->FindTrack(gui::ViewWorkspace::TrackSlot::Input) : nullptr;
            const double T = type == 2 ? (input ? input->GetDuration() : 0.0) : D;
            if (T > 0.0)
                SetSecondCursor(sync->GetValue(value / T) * D, true, 0);
        }
        CEnvelope* matching = m_pWorkspace->GetTrackMatchingEnvelope();
        if (matching && p0.ThirdCursorShown) {
            using Slot = gui::ViewWorkspace::TrackSlot;
            // The third cursor takes its time from the opposite track: the hybrid in type 2, the
            // input in type 3.
            CSmsTrack* other = m_pWorkspace->FindTrack(type == 2 ? Slot::Hybrid : Slot::Input);
            if (other && other->GetDuration() > 0.0)
                SetThirdCursor(matching->GetValue(value / other->GetDuration()) * D, true, 0);
        }
        return 0;
    }
    if (group != 3)
        return 0;
    CSynthesisParams* params = m_pWorkspace->GetSynthesisParams();
    if (!params || !m_pDataObject || !m_RegionsShown)
        return 0;
    // A grab belongs to the segment selected until now, so it ends with each change of selection.
    m_LeftPointGrabbed = m_RightPointGrabbed = 0;
    if (value == -1.0) {
        m_MorphSegmentSelected = 0;
        m_SelectedMorphSegment = -1;
        if (m_MouseMode == kMouseSyncPoint)
            m_MouseMode = kMouseNone;
    } else {
        m_MorphSegmentSelected = 1;
        m_SelectedMorphSegment = TruncToInt(value);
        const std::vector<double> c = SyncPointFractions();
        const int i = m_SelectedMorphSegment;
        // Segment i lies between points i and i + 1, so five points allow 0 to 3. For an index
        // outside that the stored ends stay as they were.
        if (i >= 0 && i + 1 < static_cast<int>(c.size())) {
            m_SegmentLeftX = c[static_cast<std::size_t>(i)];
            m_SegmentRightX = c[static_cast<std::size_t>(i) + 1];
        }
    }
    if (m_pMorphMarkerSave) {
        // The picture under the old marker is put back before its copy is released and before the
        // segments are drawn anew.
        if (m_MorphMarkerSaved && m_Surface) {
            platform::ClientPainter dc(*m_Surface);
            dc.blit(*m_pMorphMarkerSave, p0.PlotRect.left + m_MorphMarkerX, p0.PlotRect.top);
        }
        m_pMorphMarkerSave.reset();
        m_MorphMarkerSaved = 0;
    }
    DrawPaneNow(0, kDrawSyncSegment);
    return 0;
}

// Builds the readout of a cursor position. On an axis in seconds the relative position is added: x
// 0.5 with a duration of 2 adds 0.2500. The test for a positive duration keeps the division valid.
int CChildWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!IsValidPane(pane) || !out)
        return 0;
    const PlotPane& p = m_Panes[pane];
    *out = FormatNumber(x) + " " + p.XUnit + ", ";
    const double d = DataDuration();
    if (p.XUnit == "sec" && d > 0.0)
        *out += FormatNumber(x / d) + " position,";
    *out += FormatNumber(y) + " " + p.YUnit;
    return 0;
}

bool CChildWnd::PointIn(int shown, const platform::Rect& r, platform::Point pt) const
{
    // The flag comes first because the rectangle of a part that is not shown means nothing.
    return shown && r.contains(pt);
}

// The first match wins: an active mouse mode, then the boxes and strips around the plot, then
// grabbed edges or the button strip in pane 0, and last the edges of the selection.
int CChildWnd::UpdateCursor()
{
    if (!m_Surface)
        return 1;
    const platform::Point pt = m_Surface->lastMousePoint();
    int cursor = resources::kCursorDefault;
    if (m_MouseMode == kMouseZoomRect) {
        cursor = resources::kCursorZoomRect;
    } else if (m_MouseMode == kMousePan) {
        cursor = resources::kCursorPan;
    } else if (m_MouseMode == kMouseRegionDrag) {
        // The Control key is read at each update, so the shape can change between copy and move in
        // the middle of a drag.
        cursor = platform::KeyState::isDown(platform::key::kControl) ? resources::kCursorRegionCopy
                                                                     : resources::kCursorRegionDrag;
    } else if (PointIn(m_UnzoomBoxShown, m_UnzoomBoxRect, pt) || PointIn(m_PlayStripShown, m_PlayStripRect, pt) ||
               PointIn(m_SideColumnShown, m_SideColumnRect, pt)) {
        cursor = resources::kCursorButton;
    } else if (PointIn(m_XZoomBoxShown, m_XZoomBoxRect, pt)) {
        // The first 36 pixels of the box act as buttons and the rest as the zoom area; the
        // vertical box splits in the same way 21 pixels from its top.
        cursor = pt.x > m_XZoomBoxRect.left + 36 ? resources::kCursorXZoom : resources::kCursorButton;
    } else if (PointIn(m_YZoomBoxShown, m_YZoomBoxRect, pt)) {
        cursor = pt.y > m_YZoomBoxRect.top + 21 ? resources::kCursorYZoom : resources::kCursorButton;
    } else {
        const int type = WorkspaceType();
        const bool pane0 = !m_Panes.empty() && !m_Panes[0].Hidden;
        // Keeps the selection test below from replacing a shape that the workspace branch has
        // chosen.
        bool decided = false;
        if (type >= 0 && m_RegionsShown && pane0) {
            const platform::Rect& r = m_Panes[0].PlotRect;
            if (type == 0 || type == 1 || type == 4 || type == 7) {
                if (m_CurrentRegion >= 0 && (m_LeftEdgeGrabbed || m_RightEdgeGrabbed)) {
                    cursor = resources::kCursorSizeWidth;
                    decided = true;
                }
            } else if (type == 2 && m_pWorkspace->GetSynthesisParams()) {
                // The bottom 7 rows of the plot, the same height CursorMargin leaves free.
                if (platform::Rect{r.left, r.bottom - 7, r.right, r.bottom}.contains(pt)) {
                    cursor = resources::kCursorButton;
                    decided = true;
                } else if (m_MorphSegmentSelected && (m_LeftPointGrabbed || m_RightPointGrabbed)) {
                    cursor = resources::kCursorSizeWidth;
                    decided = true;
                }
            }
        }
        if (!decided && m_MouseMode == kMouseNone && m_SelectionEnabled && m_SelectionPresent && pane0 &&
            m_Panes[0].XAxis && m_SelectionKind == 1) {
            const PlotPane& p = m_Panes[0];
            // The selection is stored in axis values, so its edges are converted through the
            // current window and follow zoom and scrolling.
            const int start =
                p.PlotRect.left + PixelOf(m_SelXStart, XWindowStart(p), XWindowWidth(p), p.PlotRect.width());
            const int end = p.PlotRect.left + PixelOf(m_SelXEnd, XWindowStart(p), XWindowWidth(p), p.PlotRect.width());
            // An edge can be caught 2 pixels to either side: with the edge at 120, x from 118 to
            // 122.
            if (std::abs(pt.x - start) < 3 || std::abs(pt.x - end) < 3)
                cursor = resources::kCursorSizeWidth;
        }
    }
    m_Surface->setCursorShape(cursor);
    return 1;
}

void CChildWnd::OnNcLButtonDown(platform::Point point)
{
    if (m_MouseMode != kMouseNone || !m_Surface || !m_pTipFrame)
        return;
    // The point arrives in screen coordinates, so the window's edges are brought there before they
    // are compared.
    const platform::Point origin = m_Surface->toScreen(platform::Point{0, 0});
    const platform::Rect g = m_Surface->geometry();
    const int right = origin.x + g.width(), bottom = origin.y + g.height();
    // The last 5 pixels form the border. The bottom is tested first, so the corner starts a height
    // drag, in line with the shape OnNcMouseMove shows there.
    if (point.y > bottom - 5)
        m_pTipFrame->BeginBorderDrag(point.x, point.y, /*horizontal=*/0, m_ViewKind, m_pWorkspaceManager);
    else if (point.x > right - 5)
        m_pTipFrame->BeginBorderDrag(point.x, point.y, /*horizontal=*/1, m_ViewKind, m_pWorkspaceManager);
}

void CChildWnd::OnNcMouseMove(platform::Point point)
{
    if (!m_Surface)
        return;
    const platform::Point origin = m_Surface->toScreen(platform::Point{0, 0});
    const platform::Rect g = m_Surface->geometry();
    const int right = origin.x + g.width(), bottom = origin.y + g.height();
    // Leaves out the corner, which belongs to the bottom border and gets the height shape from the
    // next test.
    if (point.x > right - 5 && point.y <= bottom - 5)
        m_Surface->setCursorShape(resources::kCursorSizeWidth);
    if (point.y > bottom - 5)
        m_Surface->setCursorShape(resources::kCursorSizeHeight);
    if (m_pTipFrame)
        m_pTipFrame->ShowTip(point.x, point.y, 0, "");
}
