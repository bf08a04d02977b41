/*
 * Draws the classification scores of a track's frames as seven stacked curves and plays the track.
 * DrawPane walks the pixel columns that need refreshing, looks up the classification at each
 * column's time and connects it to the previous column in a back buffer, which is then presented.
 * FormatCursorText reverses the stacking to tell which lane the cursor is in. Play requests and
 * the space key both go through m_Playback.
 */
#include "recognition/windows/RegionConfidenceWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/ToolStripBuilder.h"
#include "platform/qt/ImagePainter.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsTrack.h"
#include "views/ViewSupport.h"

using platform::Colour;
using platform::Rect;

namespace {

constexpr const char* kLaneNames[CRegionConfidenceWnd::kLanes] = {
    "VOICED ATTACK",      "VOICED STEADY STATE", "VOICED RELEASE", "VOICED ARTICULATION",
    "UNVOICED FRICATIVE", "UNVOICED PLOSIVE",    "SILENCE"};
constexpr Colour kLaneColours[CRegionConfidenceWnd::kLanes] = {
    Colour::rgb(255, 181, 94), Colour::rgb(230, 210, 139), Colour::rgb(225, 214, 197), Colour::rgb(87, 218, 80),
    Colour::rgb(200, 50, 50),  Colour::rgb(102, 173, 251), Colour::rgb(0, 255, 0)};
constexpr gui::ToolItemLook kToolItems[] = {{ToolStripItem::kBitmap, 245, /*normal=*/382}};

} // namespace

CRegionConfidenceWnd::CRegionConfidenceWnd(CTipMDIFrame* tipFrame)
{
    m_pTipFrame = tipFrame;
    gui::SetOneToolRow(*this, /*height=*/20, kToolItems);
    PlotPane& p = views::SetAnalysisWindow(*this);
    p.YBandHidden = 1;
    // YFrom is the value at the top edge and YTo the one at the bottom, so the axis runs downwards
    // from kTop.
    p.YFrom = p.DataYStart = kTop;
    p.YTo = p.DataYEnd = kBottom;
    p.YUnit = "Confidence";
    p.ValueCursorShown = 0;
}

CRegionConfidenceWnd::~CRegionConfidenceWnd()
{
    // The player holds a reference to this window, so it is stopped before members and base are
    // torn down.
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

void CRegionConfidenceWnd::StopPlayback()
{
    m_Playback.Stop();
    CChildWnd::StopPlayback();
}

const char* CRegionConfidenceWnd::LaneName(int lane)
{
    return lane >= 0 && lane < kLanes ? kLaneNames[lane] : "";
}

Colour CRegionConfidenceWnd::LaneColour(int lane)
{
    // Out-of-range lanes take the nearest lane's colour, whereas LaneName gives an empty string.
    return kLaneColours[std::clamp(lane, 0, kLanes - 1)];
}

int CRegionConfidenceWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    gui::LoadToolBitmaps(m_ToolRows[0], kToolItems);
    return 0;
}

int CRegionConfidenceWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    platform::Lock lock(WindowLock());
    const CSmsTrack* track = m_pDataObject;
    if (!dc || !pane || pane != &m_Panes[0] || !track)
        return 0;
    PlotPane& p = *pane;
    views::SetTimeRanges(p, track->GetDuration(), kTop, kBottom, /*yAxisType=*/3);
    views::BackBufferPass pass;
    // On false there is no buffer to draw into, and the base class takes over the pane.
    if (!views::BeginBackBuffer(*this, p, m_Back, /*bandAllowed=*/true, &pass))
        return CChildWnd::DrawPane(dc, pane, true);
    const int H = pass.height, c0 = pass.c0, c1 = pass.c1;
    const double xs = pass.start, spc = pass.step;
    platform::ImagePainter bp(m_Back);
    // YOffset is a fraction of the full range and YZoom divides it. Zoom 2 with offset 0.25 shows
    // 5.825 down to 1.875 of the range 7.8 to -0.1.
    const double top = kTop - p.YOffset * (kTop - kBottom), bottom = top - (kTop - kBottom) / p.YZoom;
    bp.clip(Rect{c0, 0, c1, H});
    bp.fillRect(Rect{c0, 0, c1, H}, p.AxisBandColour);
    if (m_SelectionPresent) {
        const platform::Image gradient = views::SelectionGradient(H);
        const double s0 = std::min(m_SelXStart, m_SelXEnd), s1 = std::max(m_SelXStart, m_SelXEnd);
        for (int c = c0; c < c1; ++c)
            if (const double t = xs + c * spc; t >= s0 && t <= s1)
                bp.blit(gradient, c, 0);
    }
    // Maps the visible top to row 0 and the visible bottom to row H.
    const auto rowOf = [&](double v) { return views::PixelRow(H - (v - bottom) * H / (top - bottom)); };
    // last keeps the previous row per lane. The first column with a record just stores its rows,
    // as there is nothing to connect to yet.
    int last[kLanes] = {};
    bool started = false;
    for (int c = c0; c < c1; ++c) {
        std::unique_ptr<SmsFrameClassification> record;
        if (track->GetClassificationAtTime(xs + c * spc, &record) != 0 || !record)
            continue;
        for (int k = 0; k < kLanes; ++k) {
            const float value = record->score[static_cast<std::size_t>(k)];
            // A non-finite score counts as 0. Scores from 0 to 1 keep lanes 0.1 apart: lane 2
            // covers 2.2 to 3.2.
            const int y = rowOf((std::isfinite(value) ? value : 0.0) + kLaneStep * k);
            if (started) {
                bp.setPen(LaneColour(k));
                bp.moveTo(c - 1, last[k]);
                bp.lineTo(c, y);
            }
            last[k] = y;
        }
        started = true;
    }
    return views::PresentBackBuffer(*this, dc, pane, m_Back, pass, m_RegionsShown != 0);
}

int CRegionConfidenceWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
    // The factor is 1 / kLaneStep. At y = 2.5 the product 2.27 truncates to lane 2, and the value
    // shown is 2.5 - 2.2 = 0.3. Above 7.7 the lane is 7, which has an empty name.
    const int k = static_cast<int>(y * 0.9090909090909091);
    char text[300];
    std::snprintf(text, sizeof text, "%s, %.4f %s, %.4f %s", LaneName(k), x, p.XUnit.c_str(), y - kLaneStep * k,
                  p.YUnit.c_str());
    *out = text;
    return 0;
}

int CRegionConfidenceWnd::OnPlayButton(int request)
{
    m_Playback.Request(request, m_pDataObject, 1.0f, false);
    return 0;
}

int CRegionConfidenceWnd::OnChar(int character)
{
    if (character == ' ') {
        m_Playback.Toggle(m_pDataObject, 1.0f, false);
        return 0;
    }
    return CChildWnd::OnChar(character);
}
