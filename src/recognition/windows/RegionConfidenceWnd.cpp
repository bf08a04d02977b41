#include "recognition/windows/RegionConfidenceWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ImageBook.h"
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
constexpr int kToolBitmap = 382;

int Row(double v)
{
    if (!(v == v))
        return 1000000;
    return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6));
}

} // namespace

CRegionConfidenceWnd::CRegionConfidenceWnd(CTipMDIFrame* tipFrame)
{
    m_pTipFrame = tipFrame;
    views::SetPlotCaption(*this, resources::kCaptionIcon347);
    views::SetPlayStrip(*this);
    m_ToolStripShown = 1;
    m_RowCount = 1;
    m_RowHeights[0] = 20;
    m_ToolStripHeight = 20;
    m_ToolRows[0].resize(1);
    m_ToolRows[0][0].Kind = ToolStripItem::kBitmap;
    m_ToolRows[0][0].FixedWidth = 245;
    m_Panes.resize(1);
    PlotPane& p = m_Panes[0];
    views::SetTimePane(*this, p, Colour::rgb(0, 0, 0));
    p.AxisBandColour = Colour::rgb(0, 0, 0);
    p.XBandHeight = 15;
    p.YBandWidth = 35;
    p.YBandHidden = 1;
    p.YFrom = p.DataYStart = kTop;
    p.YTo = p.DataYEnd = kBottom;
    p.YUnit = "Confidence";
    p.TimeCursorShown = 1;
    p.TimeCursorPixel = -1;
    p.ValueCursorShown = 0;
    m_SelectionEnabled = 1;
}

CRegionConfidenceWnd::~CRegionConfidenceWnd()
{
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
    return kLaneColours[std::clamp(lane, 0, kLanes - 1)];
}

int CRegionConfidenceWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    m_ToolRows[0][0].NormalBitmap = platform::ImageBook::get(kToolBitmap);
    return 0;
}

int CRegionConfidenceWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    platform::Lock lock(WindowLock());
    const CSmsTrack* track = m_pDataObject;
    if (!dc || !pane || pane != &m_Panes[0] || !track)
        return 0;
    PlotPane& p = *pane;
    const double D = std::isfinite(track->GetDuration()) ? track->GetDuration() : 0.0;
    p.XFrom = p.DataXStart = 0.0;
    p.XTo = p.DataXEnd = D;
    p.XAxisType = 4;
    p.YFrom = p.DataYStart = kTop;
    p.YTo = p.DataYEnd = kBottom;
    p.YAxisType = 3;
    const Rect rect = p.PlotRect;
    const int W = rect.width(), H = rect.height();
    if (W <= 0 || H <= 0)
        return CChildWnd::DrawPane(dc, pane, true);
    const bool resized = m_Back.width() != W || m_Back.height() != H;
    if (resized)
        m_Back = platform::Image(W, H, p.AxisBandColour);
    platform::ImagePainter bp(m_Back);
    const double xs = XWindowStart(p), spc = XWindowWidth(p) / W;
    const double top = kTop - p.YOffset * (kTop - kBottom), bottom = top - (kTop - kBottom) / p.YZoom;
    int c0 = 0, c1 = W;
    const bool band = GetDrawMode() == kDrawSelection && !resized && spc > 0.0;
    if (band)
        views::SelectionBand(m_PrevSelXStart, m_PrevSelXEnd, m_SelXStart, m_SelXEnd, xs, spc, W, &c0, &c1);
    bp.clip(Rect{c0, 0, c1, H});
    bp.fillRect(Rect{c0, 0, c1, H}, p.AxisBandColour);
    if (m_SelectionPresent) {
        const platform::Image gradient = views::SelectionGradient(H);
        const double s0 = std::min(m_SelXStart, m_SelXEnd), s1 = std::max(m_SelXStart, m_SelXEnd);
        for (int c = c0; c < c1; ++c)
            if (const double t = xs + c * spc; t >= s0 && t <= s1)
                bp.blit(gradient, c, 0);
    }
    const auto rowOf = [&](double v) { return Row(H - (v - bottom) * H / (top - bottom)); };
    int last[kLanes] = {};
    bool started = false;
    for (int c = c0; c < c1; ++c) {
        std::unique_ptr<SmsFrameClassification> record;
        if (track->GetClassificationAtTime(xs + c * spc, &record) != 0 || !record)
            continue;
        for (int k = 0; k < kLanes; ++k) {
            const float value = record->score[static_cast<std::size_t>(k)];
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
    dc->clip(Rect{rect.left + (band ? c0 + 1 : 0), rect.top, band ? rect.left + c1 - 1 : rect.right, rect.bottom});
    dc->blit(m_Back, rect.left, rect.top);
    dc->clearClip();
    if (m_RegionsShown)
        DrawRegionStrip(dc, 0, 0);
    if (p.TimeCursorShown)
        DrawTimeCursors(dc, 0, 0, 0, false);
    if (p.ValueCursorShown)
        DrawValueCursor(dc, 0, 0, 0);
    return CChildWnd::DrawPane(dc, pane, true);
}

int CRegionConfidenceWnd::FormatCursorText(double x, double y, int pane, std::string* out)
{
    if (!out || !IsValidPane(pane))
        return 0;
    const PlotPane& p = m_Panes[static_cast<std::size_t>(pane)];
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
