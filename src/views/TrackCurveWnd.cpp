/*
 * Shows one curve of a track against time, pitch in semitones or a level in Db, and lets the mouse
 * redraw it. The display type picks curve, axes and units; a redraw samples the curve once per
 * pixel column into a kept back image, adds region averages and vibrato marks for pitch, and blits
 * it. A button press sets the mouse mode, moves act on that mode, and the release clears it and
 * redraws. Ctrl-drag writes into the track itself, while vibrato depths and points are edited in
 * the window's own members, which SetCurrentRegion refills.
 */
#include "views/TrackCurveWnd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/Workspace.h"
#include "app/WorkspaceManager.h"
#include "platform/Keys.h"
#include "platform/PromptSink.h"
#include "platform/qt/ImagePainter.h"
#include "platform/qt/PopupMenu.h"
#include "platform/ImageBook.h"
#include "singerdb/VibratoSegment.h"
#include "singerdb/VibratoUnit.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "smsmodel/TrackCurve.h"
#include "views/SinesWnd.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Rect;

namespace {

constexpr int kGradientTop = 0;
// The level pane's lower end as SetDisplayType sets it; DrawPane replaces it with kDbBottom.
constexpr double kDbTopAfterConfigure = -90.0;
constexpr double kDbBottom = -140.0;
// In semitones. The larger value is the top, so the value axis runs downward from 96 to -96.
constexpr double kPitchTop = 96.0;
constexpr double kPitchBottom = -96.0;
// A depth mark is a triangle 2 * 9 + 1 = 19 rows high and 10 pixels long at its middle row.
constexpr int kMarkHalf = 9;
// In pixels, for catching both depth marks and vibrato points.
constexpr double kGrabDistance = 10.0;

} // namespace

CTrackCurveWnd::CTrackCurveWnd(CTipMDIFrame* tipFrame)
{
    m_pTipFrame = tipFrame;
    views::SetPlotCaption(*this, resources::kCaptionIcon347);
    m_Panes.resize(1);
    views::SetTimePane(*this, m_Panes[0], Colour::rgb(0, 0, 0));
    m_Panes[0].YUnit = "Hz";
    ConfigureVibratoPoints();
}

CTrackCurveWnd::~CTrackCurveWnd()
{
    StopPlayer();
    StopPlayback();
}

void CTrackCurveWnd::ConfigureVibratoPoints()
{
    m_VibratoPoints.Configure(CEnvelope::kStorageSamples, 1, 2, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
}

void CTrackCurveWnd::SetDisplayType(int type)
{
    m_DisplayType = type;
    // A higher type is stored but leaves the pane's axes, cursors and units as they were.
    if (type > 4)
        return;
    m_CaptionIcon = platform::ImageBook::get(resources::kCaptionIcon347);
    m_CaptionIconShown = 1;
    PlotPane& p = m_Panes[0];
    const int workspaceType = WorkspaceType();
    const bool morph = workspaceType == 2 || workspaceType == 3;
    p.TimeCursorShown = 1;
    p.TimeCursorPixel = -1;
    p.XLinkGroup = 0;
    if (morph) {
        p.SecondCursorShown = p.ThirdCursorShown = 1;
        p.SecondCursorPixel = p.ThirdCursorPixel = -10000000;
    }
    if (!TrackCurve::IsCurveType(type)) {
        p.XUnit = "Hz";
        p.YUnit = "Db";
        return;
    }
    views::SetPlayStrip(*this);
    const bool pitch = type == TrackCurve::kPitch;
    p.YFrom = pitch ? kPitchTop : 0.0;
    p.YTo = pitch ? kPitchBottom : kDbTopAfterConfigure;
    p.DataYStart = p.YFrom;
    p.DataYEnd = p.YTo;
    p.YAxisType = pitch ? 3 : 1;
    p.ValueCursorShown = 1;
    p.ValueCursorPixel = -1;
    // Pitch and level panes go into different link groups, as their axes have different units.
    p.YLinkGroup = pitch ? 1 : 2;
    p.XUnit = "sec";
    p.YUnit = pitch ? "semitones" : "Db";
    m_SelectionEnabled = 1;
    m_SelectionPresent = 0;
}

// The outputs are written only on success, so callers must test the result before reading them.
// The start and duration are in seconds, the average in cents.
bool CTrackCurveWnd::CurrentRegionSpan(double* start, double* duration, float* average) const
{
    if (!m_pDataObject || m_CurrentRegion < 0 || m_CurrentRegion >= m_pDataObject->GetRegionCount())
        return false;
    const CSmsRegion* region = m_pDataObject->GetRegion(m_CurrentRegion);
    if (!region)
        return false;
    *start = m_pDataObject->GetRegionStart(m_CurrentRegion);
    *duration = region->GetDuration();
    *average = TrackCurve::RegionAverageCents(*region);
    return true;
}

bool CTrackCurveWnd::InVibratoMode() const
{
    double s, d;
    float a;
    return m_DisplayType == TrackCurve::kPitch && WorkspaceType() == 7 && m_pWorkspaceManager &&
           m_pWorkspaceManager->GetVoiceDBCategory() == 3 && CurrentRegionSpan(&s, &d, &a);
}

double CTrackCurveWnd::TimeAt(int x) const
{
    return XPixelToValue(x - m_Panes[0].PlotRect.left, 0);
}

double CTrackCurveWnd::ValueAt(int y) const
{
    return YPixelToValue(y - m_Panes[0].PlotRect.top, 0);
}

int CTrackCurveWnd::XOf(double t) const
{
    const PlotPane& p = m_Panes[0];
    // With 2 s visible from 1 s on over 400 pixels, t = 1.5 gives column 100 of the pane. The cast
    // cuts toward zero.
    return p.PlotRect.left + static_cast<int>((t - XWindowStart(p)) / XWindowWidth(p) * p.PlotRect.width());
}

int CTrackCurveWnd::YOf(double v) const
{
    const PlotPane& p = m_Panes[0];
    const double top = YWindowStart(p), bottom = top + YWindowWidth(p);
    // The bottom value lands on the last row. With 96 to -96 over 192 rows, 0 lies 96 rows above
    // it, and 96 itself comes out one row above the pane, so callers must check bounds before
    // setting pixels.
    return p.PlotRect.bottom - 1 - static_cast<int>((v - bottom) * p.PlotRect.height() / (top - bottom));
}

int CTrackCurveWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    platform::Lock lock(WindowLock());
    CSmsTrack* track = m_pDataObject;
    if (!dc || !pane || pane != &m_Panes[0] || !track || m_DisplayType < 0 || m_DisplayType > 5)
        return CChildWnd::DrawPane(dc, pane, true);
    PlotPane& p = *pane;
    const Rect r = p.PlotRect;
    if (r.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    const int w = r.width(), h = r.height();
    // The back image outlives a draw, so a partial draw can reuse its other columns; a new size
    // means a fresh image that has to be painted in full.
    const bool resized = m_Back.width() != w || m_Back.height() != h;
    if (resized)
        m_Back = platform::Image(w, h, p.AxisBandColour);
    platform::ImagePainter bp(m_Back);
    int c0 = 0, c1 = w;
    if (TrackCurve::IsCurveType(m_DisplayType)) {
        const bool pitch = m_DisplayType == TrackCurve::kPitch;
        // Set again at each draw so that the axes follow the track's present duration, and before
        // the window functions below read them.
        p.XFrom = p.DataXStart = 0.0;
        p.XTo = p.DataXEnd = track->GetDuration();
        p.XAxisType = 4;
        p.YFrom = p.DataYStart = pitch ? kPitchTop : 0.0;
        p.YTo = p.DataYEnd = pitch ? kPitchBottom : kDbBottom;
        m_FirstDrawDone = true;
        const double start = XWindowStart(p), span = XWindowWidth(p);
        const double spp = span / w;
        const double top = YWindowStart(p), bottom = top + YWindowWidth(p);
        const double ppu = h / (top - bottom);
        // When just the selection moved, c0 and c1 shrink to the columns that changed. A fresh
        // image is excluded because its other columns hold no curve yet.
        if (GetDrawMode() == kDrawSelection && !resized)
            views::SelectionBand(m_PrevSelXStart, m_PrevSelXEnd, m_SelXStart, m_SelXEnd, start, spp, w, &c0, &c1);
        bp.fillRect(Rect{c0, 0, c1, h}, p.AxisBandColour);
        const platform::Image gradient = m_SelectionPresent ? views::SelectionGradient(h) : platform::Image();
        std::vector<double> values;
        TrackCurve::Sample(*track, m_DisplayType, start + c0 * spp, spp, c1 - c0, &values);
        const Colour curve = DrawingColour(pitch ? 6 : 15);
        for (int u = c0; u < c1; ++u) {
            const double t = u * spp + start;
            const bool selected = m_SelectionPresent && m_SelXStart <= t && t <= m_SelXEnd;
            if (selected)
                bp.blit(gradient, u, 0);
            bp.setPen(selected ? DrawingColour(12) : curve);
            double v = values[static_cast<std::size_t>(u - c0)];
            // Low values are held at the bottom edge, which also keeps a huge negative one out of
            // the int conversion.
            if (v < bottom)
                v = bottom;
            const int y = (h - 1) - static_cast<int>((v - bottom) * ppu);
            if (u == c0)
                bp.moveTo(u, y);
            else
                bp.lineTo(u, y);
        }
        if (pitch) {
            // Held over the whole loop, so code that takes the same lock cannot change the regions
            // between the index lookup and the use of the pointer.
            platform::Lock trackLock(track->GetLock());
            for (int u = c0; u < c1; ++u) {
                int region = 0;
                const double t = u * spp + start;
                if (t < 0.0 || t > track->GetDuration() || track->GetRegionIndexAtTime(t, &region) != 0)
                    continue;
                const CSmsRegion* rg = track->GetRegion(region);
                if (!rg)
                    continue;
                // Cents to semitones, then the same mapping as the curve. One pixel per column
                // draws the average as a level line across its region.
                const int y = (h - 1) - static_cast<int>((TrackCurve::RegionAverageCents(*rg) * 0.01 - bottom) * ppu);
                if (y >= 0 && y < h)
                    bp.setPixel(u, y, DrawingColour(14));
            }
        }
        if (InVibratoMode())
            DrawVibratoMarks(bp, p);
    }
    // Drawing into m_Back used coordinates relative to the pane; the pane's corner is added only
    // here.
    dc->blit(m_Back, r.left, r.top);
    return views::FinishTimePane(*this, dc, pane, m_RegionsShown != 0, /*playCursor=*/true);
}

void CTrackCurveWnd::DrawVibratoMarks(platform::Painter& dc, const PlotPane& p)
{
    double start, duration;
    float average;
    if (!CurrentRegionSpan(&start, &duration, &average))
        return;
    const int left = p.PlotRect.left, top = p.PlotRect.top;
    const int xs = XOf(start) - left, xe = XOf(start + duration) - left;
    const Colour mark = DrawingColour(14);
    for (int which = 0; which < 2; ++which) {
        const float depth = which == 0 ? m_BeginVibratoDepth : m_EndVibratoDepth;
        const int x = which == 0 ? xs : xe;
        const int dir = which == 0 ? 1 : -1;
        const bool active = m_ActiveDepthMarker == (which == 0 ? 2 : 3);
        // Each end has two marks around the region's average: 300 cents with depth 50 gives 3.5
        // and 2.5 semitones.
        for (float value : {average + depth, average - depth}) {
            const int y = YOf(value * 0.01) - top;
            // Rows get shorter away from the middle one, from 10 pixels at k = 0 to one at k = 9
            // or -9. Pixels are checked singly because a mark can lie partly off the image.
            for (int k = -kMarkHalf; k <= kMarkHalf; ++k)
                for (int i = 0; i <= kMarkHalf - std::abs(k); ++i)
                    if (x + dir * i >= 0 && x + dir * i < m_Back.width() && y + k >= 0 && y + k < m_Back.height())
                        dc.setPixel(x + dir * i, y + k, mark);
            // A guide line runs from the mark's tip to the region's other end, and takes the
            // mark's own colour while that mark is held.
            dc.setPen(DrawingColour(active ? 14 : 12));
            dc.moveTo(x + dir * kMarkHalf, y);
            dc.lineTo(which == 0 ? xe : xs, y);
        }
    }
    const CSmsTrack* track = m_pDataObject;
    // An envelope value is a point's time, and its height comes from the pitch of the frame found
    // there. Point 0 is not drawn.
    for (int i = 1; i < m_VibratoPoints.GetCount(); ++i) {
        const double t = m_VibratoPoints.GetValueAt(i);
        CSmsFrame* frame = nullptr;
        if (track->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) != 0 || !frame)
            continue;
        const float cents = TrackCurve::PitchCents(*frame);
        // -FLT_MAX stands for a frame without a pitch, which has no row to mark.
        if (cents == -FLT_MAX)
            continue;
        const int x = XOf(t) - left, y = YOf(cents * 0.01) - top;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && x + dx < m_Back.width() && y + dy >= 0 && y + dy < m_Back.height())
                    dc.setPixel(x + dx, y + dy, DrawingColour(16));
    }
}

int CTrackCurveWnd::OnPlayButton(int request)
{
    return m_Playback.Request(request, m_pDataObject, PlayType(), false);
}

// Shared by the play button and the space key, so both ask for the same kind of playback.
float CTrackCurveWnd::PlayType() const
{
    if (m_DisplayType == TrackCurve::kResidualLevel)
        return 6.0f;
    return TrackCurve::IsCurveType(m_DisplayType) ? 1.0f : 0.0f;
}

void CTrackCurveWnd::StopPlayer()
{
    m_Playback.Stop();
}

int CTrackCurveWnd::OnKeyDown(int key)
{
    if (key == platform::key::kSpace) {
        m_Playback.Toggle(m_pDataObject, PlayType(), false);
        return 0;
    }
    return CChildWnd::OnKeyDown(key);
}

int CTrackCurveWnd::SetValueCursor(double value, bool redraw, int pane)
{
    // These kinds get the cursor value in Hz while their axis is in semitones. kNoValue is a
    // marker and must pass unconverted.
    if ((m_ViewKind == 5 || m_ViewKind == 25) && value != kNoValue)
        value = TrackCurve::HzToSemitones(value);
    return CChildWnd::SetValueCursor(value, redraw, pane);
}

int CTrackCurveWnd::SetCurrentRegion(int region)
{
    // Everything is emptied first, so a region without a vibrato segment shows zero depths and
    // none of the previous region's points.
    m_VibratoPoints.Clear(1);
    ConfigureVibratoPoints();
    m_BeginVibratoDepth = m_EndVibratoDepth = 0.0f;
    // The PhU selected in the open vibrato PhU view (kind 49), whose segment of this region is shown.
    const auto* ws = dynamic_cast<const CWorkspace*>(m_pWorkspace);
    const CVibratoPhU* unit = ws && ws->GetView(kVibratoPhUKind) ? ws->SelectedVibratoPhU : nullptr;
    if (unit) {
        const int index = unit->FindSegmentByRegion(region);
        if (const CVibratoSegment* segment = index >= 0 ? unit->GetSegment(index) : nullptr) {
            m_BeginVibratoDepth = segment->deviation1;
            m_EndVibratoDepth = segment->deviation2;
            if (segment->curve)
                segment->curve->CopyTo(&m_VibratoPoints);
        }
    }
    // 1 means no mark is held; 2 and 3 are the begin and end marks.
    m_ActiveDepthMarker = 1;
    return CChildWnd::SetCurrentRegion(region);
}

int CTrackCurveWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    *out = TrackCurve::FormatReadout(x, y, p.XUnit, p.YUnit, m_pDataObject ? m_pDataObject->GetDuration() : 0.0,
                                     m_DisplayType);
    return 0;
}

void CTrackCurveWnd::AppendRegionTipText(std::string* tip, int region)
{
    // The depths belong to the current region, so other regions get no such line.
    if (!tip || m_DisplayType != TrackCurve::kPitch || region != m_CurrentRegion)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "BeginVibratoDepth %.1f, EndVibratoDepth %.1f", m_BeginVibratoDepth,
                  m_EndVibratoDepth);
    *tip += "/n";
    *tip += text;
}

// The distance is in seconds, and callers divide it by seconds per pixel. Without a point closer
// than 1000 the result is -1; at equal distance the first point wins.
int CTrackCurveWnd::NearestVibratoPoint(double t, double* distance) const
{
    int nearest = -1;
    *distance = 1000.0;
    for (int i = 0; i < m_VibratoPoints.GetCount(); ++i) {
        const double d = std::fabs(m_VibratoPoints.GetValueAt(i) - t);
        if (d < *distance) {
            *distance = d;
            nearest = i;
        }
    }
    return nearest;
}

void CTrackCurveWnd::WriteAt(double t, double v, bool alt, bool noPitch)
{
    TrackCurve::WriteValue(m_pDataObject, m_DisplayType, t, v, alt, noPitch);
}

void CTrackCurveWnd::PostRedraw()
{
    Handle().post(platform::kRedrawPaneMessage, kDrawFull, 0);
}

int CTrackCurveWnd::OnLButtonDown(int keys, int x, int y)
{
    if (m_MouseMode != kMouseNone)
        return CChildWnd::OnLButtonDown(keys, x, y);
    const bool ctrl = keys & platform::kModControl;
    const bool shift = keys & platform::kModShift;
    const PlotPane& p = m_Panes[0];
    if (ctrl) {
        const bool inStrip = m_RegionsShown && !p.Hidden && m_pDataObject && y >= p.PlotRect.top &&
                             y < p.PlotRect.top + kStripHeight && x >= p.PlotRect.left && x < p.PlotRect.right;
        if (inStrip || !m_pDataObject || !TrackCurve::IsCurveType(m_DisplayType))
            return CChildWnd::OnLButtonDown(keys, x, y);
        if (Surface())
            Surface()->capture();
        m_MouseMode = kMouseCurveDraw;
        // The pressed point is written at once, so a click without a move also changes the curve;
        // m_LastDrawX then starts the first span of a drag.
        WriteAt(TimeAt(x), ValueAt(y), keys & platform::kModAlt, false);
        PostRedraw();
        m_LastDrawX = x;
        return 0;
    }
    double start, duration;
    float average;
    if (!InVibratoMode() || !CurrentRegionSpan(&start, &duration, &average))
        return CChildWnd::OnLButtonDown(keys, x, y);
    if (!shift) {
        const int xs = XOf(start), xe = XOf(start + duration);
        const struct {
            int x;
            double cents;
            int marker;
        } marks[4] = {{xs, average + m_BeginVibratoDepth, 2},
                      {xs, average - m_BeginVibratoDepth, 2},
                      {xe, average + m_EndVibratoDepth, 3},
                      {xe, average - m_EndVibratoDepth, 3}};
        // The first mark within reach wins, begin before end. An offset of 6 by 8 pixels is
        // exactly 10 away and misses.
        for (const auto& m : marks) {
            const double dx = x - m.x, dy = y - YOf(m.cents * 0.01);
            if (std::sqrt(dx * dx + dy * dy) < kGrabDistance) {
                m_MouseMode = kMouseVibrato;
                m_ActiveDepthMarker = m.marker;
                if (Surface())
                    Surface()->capture();
                // Returns without calling the base class, so the press does not also start one of
                // its own mouse actions.
                return 0;
            }
        }
        return CChildWnd::OnLButtonDown(keys, x, y);
    }
    const double t = TimeAt(x);
    if (t >= start && t <= start + duration) {
        m_MouseMode = kMouseVibrato;
        const double spp = XWindowWidth(p) / p.PlotRect.width();
        double best = 0.0;
        const int nearest = NearestVibratoPoint(t, &best);
        // A Shift click near a point removes it, elsewhere in the region it adds one. With 2 s
        // over 400 pixels a pixel is 0.005 s, so the reach is 0.05 s.
        if (nearest >= 0 && best / spp < kGrabDistance) {
            m_VibratoPoints.DeletePoint(nearest);
            PostRedraw();
        } else {
            // New points go in under the next index, in order of clicks and not of time, which is
            // why the search scans them all.
            m_VibratoPoints.AddPoint(m_VibratoPoints.GetCount(), static_cast<float>(t));
        }
    }
    return CChildWnd::OnLButtonDown(keys, x, y);
}

int CTrackCurveWnd::OnMouseMove(int keys, int x, int y)
{
    const double t = TimeAt(x), v = ValueAt(y);
    const PlotPane& p = m_Panes[0];
    double start, duration;
    float average;
    const bool region = CurrentRegionSpan(&start, &duration, &average);
    // No button is tested: with Shift held, the nearest point within 15 pixels follows the mouse.
    // The region flag comes before start and duration, which are unset without it.
    if (m_VibratoPoints.GetCount() > 1 && (keys & platform::kModShift) && region && t >= start &&
        t <= start + duration) {
        const double spp = XWindowWidth(p) / p.PlotRect.width();
        double best = 0.0;
        const int nearest = NearestVibratoPoint(t, &best);
        if (nearest >= 0 && best / spp < 15.0) {
            m_VibratoPoints.SetValueAt(nearest, static_cast<float>(t));
            PostRedraw();
        }
    }
    if (m_MouseMode == kMouseVibrato) {
        // The absolute difference lets the upper and the lower mark be dragged alike: 3.5 or 2.5
        // semitones around 300 cents both give 50.
        const float depth = static_cast<float>(std::fabs(v * 100.0 - (region ? average : 0.0f)));
        if (m_ActiveDepthMarker == 2)
            m_BeginVibratoDepth = depth;
        else if (m_ActiveDepthMarker == 3)
            m_EndVibratoDepth = depth;
        PostRedraw();
        return 0;
    }
    if (m_MouseMode == kMouseCurveDraw) {
        // A negative m_LastDrawX means no earlier column, so the span is just x. Otherwise it
        // reaches back to the last column, so fast moves leave no gaps.
        const int lo = m_LastDrawX < 0 ? x : std::min(m_LastDrawX, x);
        const int hi = m_LastDrawX < 0 ? x : std::max(m_LastDrawX, x);
        double step = m_pDataObject ? m_pDataObject->GetFramePeriod() : 0.0;
        // Written as a negation so that NaN also falls back, to about 5.8 ms.
        if (!(step > 0.0))
            step = 256.0 / 44100.0;
        const double visibleStart = XWindowStart(p), visibleEnd = visibleStart + XWindowWidth(p);
        // Dragging past an edge keeps the span within the visible time; t0 as the lower limit of
        // t1 keeps it from running backward.
        const double t0 = std::clamp(TimeAt(lo), visibleStart, visibleEnd);
        const double t1 = std::clamp(TimeAt(hi), t0, visibleEnd);
        // Holding D or 4 on the number pad while drawing pitch asks for no pitch instead of a
        // value.
        const bool noPitch = m_DisplayType == TrackCurve::kPitch &&
                             (platform::KeyState::isDown(platform::key::letter('D')) ||
                              platform::KeyState::isDown(platform::key::kNumpad0 + 4));
        TrackCurve::WriteSpan(m_pDataObject, m_DisplayType, t0, t1, step, v, keys & platform::kModAlt, noPitch);
        PostRedraw();
        // The real-time players of the sines windows loop the frame just drawn over.
        if (const CWorkspace* ws = dynamic_cast<const CWorkspace*>(m_pWorkspace))
            for (const int kind : {2, 22})
                if (auto* sines = dynamic_cast<CSinesWnd*>(ws->GetView(kind)))
                    sines->UpdateRegionPlayer();
        m_LastDrawX = x;
        return 0;
    }
    return CChildWnd::OnMouseMove(keys, x, y);
}

int CTrackCurveWnd::OnLButtonUp(int keys, int x, int y)
{
    if (m_MouseMode == kMouseVibrato) {
        if (Surface())
            Surface()->release();
        m_ActiveDepthMarker = 1;
        m_MouseMode = kMouseNone;
        PostRedraw();
        return CChildWnd::OnLButtonUp(keys, x, y);
    }
    if (m_MouseMode == kMouseCurveDraw) {
        if (Surface())
            Surface()->release();
        m_MouseMode = kMouseNone;
        m_LastDrawX = -1;
        if (m_pTipFrame)
            m_pTipFrame->ShowTip(0, 0, 0, "");
        // Other views may show the same track, so they are redrawn too once the drag is over.
        if (m_pWorkspaceManager)
            m_pWorkspaceManager->RedrawAllViews(true);
        else
            RedrawPanes(GetDrawMode());
        // The press did not reach the base class, so neither does its release.
        return 0;
    }
    return CChildWnd::OnLButtonUp(keys, x, y);
}

int CTrackCurveWnd::ShowContextMenu(platform::Point client)
{
    const int type = WorkspaceType();
    const PlotPane& p = m_Panes[0];
    if (m_RegionsShown && !p.Hidden && (type == 0 || type == 1 || type == 7) && m_pDataObject &&
        client.y >= p.PlotRect.top && client.y < p.PlotRect.top + kStripHeight)
        return CChildWnd::ShowContextMenu(client);
    if (m_ViewKind != 5 && m_ViewKind != 25)
        return 0;
    using platform::MenuItem;
    const platform::MenuModel menu(kContextMenu,
                                   {MenuItem::submenu("&Context", {MenuItem::command(kSmoothPitchCommand, "Smooth pitch..."),
                                                                   MenuItem::command(kSavePitchEnvelopeCommand,
                                                                                     "Save pitch envelope...")})});
    platform::trackPopup(menu, 0, views::ScreenOf(*this, client), *this);
    return 0;
}

bool CTrackCurveWnd::handles(int id) const
{
    // An id named here needs its own branch in onCommand too, or it would go on to the base class
    // there.
    return id == kSmoothPitchCommand || id == kSavePitchEnvelopeCommand || CChildWnd::handles(id);
}

void CTrackCurveWnd::onCommand(int id)
{
    if (id == kSmoothPitchCommand)
        OnSmoothPitch();
    else if (id == kSavePitchEnvelopeCommand)
        OnSavePitchEnvelope();
    else
        CChildWnd::onCommand(id);
}

int CTrackCurveWnd::OnSmoothPitch()
{
    if (!m_pDataObject)
        return 0;
    TrackCurve::SmoothPitch(m_pDataObject);
    if (m_pWorkspaceManager)
        m_pWorkspaceManager->RedrawAllViews(true);
    else
        RedrawPanes(GetDrawMode());
    return 0;
}

int CTrackCurveWnd::OnSavePitchEnvelope()
{
    if (!m_pDataObject)
        return 0;
    const std::string path =
        platform::prompts().saveFile("Save Pitch file", platform::Filter::fromLegacy("text files (*.txt)|*.txt|All files (*.*)|*.*||"), "txt");
    if (path.empty())
        return 0;
    return TrackCurve::SavePitchFile(*m_pDataObject, m_CurrentRegion, path);
}

void CTrackCurveWnd::StopPlayback()
{
    // This window's own player stops before the base class's playback.
    StopPlayer();
    CChildWnd::StopPlayback();
}
