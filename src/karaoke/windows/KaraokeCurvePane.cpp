/*
 * Supplies the geometry and mouse handling that curve panes share. Window turns a pane's range,
 * offset and zoom into the visible window, and the pixel conversions, the background set-up and
 * the drawing spans are all derived from it. A drawing drag starts with BeginDrawDrag, which
 * captures the mouse and sets the window's mouse mode, and must finish with EndDrawDrag, which
 * undoes both.
 */
#include "karaoke/windows/KaraokeCurvePane.h"

#include <algorithm>
#include <cmath>

#include "app/Workspace.h"
#include "karaoke/windows/KaraokeWindowData.h"
#include "platform/MessageSink.h"
#include "platform/qt/PlotSurface.h"
#include "views/SinesWnd.h"

// Offsets are fractions of the full range, and zooms divide it. A time range of 0 to 10 with
// offset 0.25 and zoom 2 shows 2.5 to 7.5. Vertically the offset runs from YFrom towards YTo: 1200
// to 0 with the same settings shows 900 down to 300. Zooms must not be zero.
void KaraokeCurvePane::Window(const PlotPane& p, double* xs, double* xe, double* top, double* bottom)
{
    *xs = p.XFrom + (p.XTo - p.XFrom) * p.XOffset;
    *xe = *xs + (p.XTo - p.XFrom) / p.XZoom;
    *top = p.YFrom + (p.YTo - p.YFrom) * p.YOffset;
    *bottom = *top - (p.YFrom - p.YTo) / p.YZoom;
}

double KaraokeCurvePane::TimeAt(const PlotPane& p, int x)
{
    double xs, xe, top, bottom;
    Window(p, &xs, &xe, &top, &bottom);
    const int w = p.PlotRect.width();
    // Not clamped: a column outside the plot extrapolates beyond the window, and StepSpan limits
    // the result itself.
    return w > 0 ? xs + (x - p.PlotRect.left) * (xe - xs) / w : xs;
}

double KaraokeCurvePane::ValueAt(const PlotPane& p, int y)
{
    double xs, xe, top, bottom;
    Window(p, &xs, &xe, &top, &bottom);
    const int h = p.PlotRect.height();
    // Pixel rows grow downwards while values grow upwards, so the distance is measured from the
    // bottom edge.
    return h > 0 ? bottom + (p.PlotRect.bottom - y) * (top - bottom) / h : bottom;
}

bool KaraokeCurvePane::Tracks(const CChildWnd& wnd, const CSmsTrack** reference, const CSmsTrack** user,
                              const CSmsTrack** model)
{
    *reference = karaoke_windows::TrackOf(wnd, 0);
    *user = karaoke_windows::TrackOf(wnd, 1);
    *model = karaoke_windows::TrackOf(wnd, 3);
    // True as soon as one track exists, so a caller still has to test each pointer before using
    // it.
    return *reference || *user || *model;
}

void KaraokeCurvePane::SetRanges(PlotPane& p, const CSmsTrack* reference, const CSmsTrack* user, double yFrom,
                                 double yTo)
{
    // The longer take sets the time axis, so neither is cut off; with both missing the duration is
    // 0.
    const double duration = std::max(reference ? reference->GetDuration() : 0.0, user ? user->GetDuration() : 0.0);
    views::SetTimeRanges(p, duration, yFrom, yTo, /*yAxisType=*/3);
}

bool KaraokeCurvePane::BeginBack(const CChildWnd& wnd, const PlotPane& p, platform::Image& back, Frame* frame, int* c0,
                                 int* c1, bool* resized)
{
    const platform::Rect rect = p.PlotRect;
    if (rect.isEmpty())
        return false;
    Frame& f = *frame;
    f = Frame{};
    Window(p, &f.xs, &f.xe, &f.top, &f.bottom);
    f.W = rect.width();
    f.H = rect.height();
    // Pixels per second and per value unit. An empty window gives 0 instead of a division by zero.
    f.c = f.xe > f.xs ? f.W / (f.xe - f.xs) : 0.0;
    f.k = f.top > f.bottom ? f.H / (f.top - f.bottom) : 0.0;
    *resized = back.width() != f.W || back.height() != f.H;
    if (*resized)
        back = platform::Image(f.W, f.H, p.AxisBandColour);
    *c0 = 0;
    *c1 = f.W;
    // A selection change can limit redrawing to a band of columns. A newly made image has no
    // earlier drawing to keep, so it needs the full width.
    if (wnd.GetDrawMode() == CChildWnd::kDrawSelection && !*resized && f.c > 0.0)
        views::SelectionBand(wnd.m_PrevSelXStart, wnd.m_PrevSelXEnd, wnd.m_SelXStart, wnd.m_SelXEnd, f.xs, 1.0 / f.c,
                             f.W, c0, c1);
    return true;
}

void KaraokeCurvePane::Segment(platform::Painter& dc, int x0, int y0, int x1, int y1, bool thick)
{
    // Thickness comes from three copies at y - 1, y and y + 1, so a vertical segment gets longer,
    // not wider.
    for (int d = thick ? -1 : 0; d <= (thick ? 1 : 0); ++d) {
        dc.moveTo(x0, y0 + d);
        dc.lineTo(x1, y1 + d);
    }
}

void KaraokeCurvePane::DashedColumn(platform::Painter& dc, int x, int step)
{
    // Draws 15 dashes with equal gaps, from 0 to 29 * step; a step of 10 ends at 290, so the step
    // must suit the image height.
    for (int d = 0; d < 30; d += 2) {
        dc.moveTo(x, d * step);
        dc.lineTo(x, (d + 1) * step);
    }
}

bool KaraokeCurvePane::OnRegionStrip(const CChildWnd& wnd, int x, int y)
{
    const PlotPane& p = wnd.m_Panes[0];
    return OnRegionStripRow(wnd, y) && x >= p.PlotRect.left && x < p.PlotRect.right;
}

bool KaraokeCurvePane::OnRegionStripRow(const CChildWnd& wnd, int y)
{
    const PlotPane& p = wnd.m_Panes[0];
    return wnd.m_RegionsShown && !p.Hidden && y >= p.PlotRect.top && y < p.PlotRect.top + CChildWnd::kStripHeight;
}

KaraokeCurvePane::DrawStart KaraokeCurvePane::BeginDrawDrag(CChildWnd& wnd, const CSmsTrack* picked, int x, int y)
{
    // Tested before the strip, so a missing track brings the message even for a click there.
    // Neither early return changes the capture or the mouse mode.
    if (!picked) {
        platform::messages().show(karaoke_windows::kSelectTrackMessage);
        return kRefused;
    }
    if (OnRegionStrip(wnd, x, y))
        return kStrip;
    if (wnd.Surface())
        wnd.Surface()->capture();
    wnd.m_MouseMode = CChildWnd::kMouseDrawDrag;
    return kStarted;
}

void KaraokeCurvePane::StepSpan(const PlotPane& p, const CSmsTrack& track, int lastX, int x, double* ta, double* tb,
                                double* step)
{
    // A negative lastX means there is no previous column, so the span is x alone. Otherwise the
    // columns are sorted, and dragging left from 150 to 100 still gives ta <= tb.
    const int ca = lastX < 0 ? x : std::min(lastX, x);
    const int cb = lastX < 0 ? x : std::max(lastX, x);
    double xs, xe, top, bottom;
    // std::clamp requires its upper bound not to be below the lower one, hence max(xs, xe).
    Window(p, &xs, &xe, &top, &bottom);
    *ta = std::clamp(TimeAt(p, ca), xs, std::max(xs, xe));
    *tb = std::min(std::max(TimeAt(p, cb), *ta), std::max(xs, xe));
    *step = track.GetFramePeriod();
    // The negated test also catches NaN. The fallback, about 0.0058 s, keeps the step positive for
    // a caller that advances by it.
    if (!(*step > 0.0))
        *step = 256.0 / 44100.0;
}

void KaraokeCurvePane::RefreshSinesPlayers(const CChildWnd& wnd)
{
    if (const CWorkspace* ws = karaoke_windows::WorkspaceOf(wnd))
        for (const int kind : {2, 22})
            if (auto* sines = dynamic_cast<CSinesWnd*>(ws->GetView(kind)))
                sines->UpdateRegionPlayer();
}

void KaraokeCurvePane::EndDrawDrag(CChildWnd& wnd)
{
    if (wnd.Surface())
        wnd.Surface()->release();
    wnd.m_MouseMode = CChildWnd::kMouseNone;
    if (wnd.m_pTipFrame)
        wnd.m_pTipFrame->ShowTip(0, 0, 0, "");
}
