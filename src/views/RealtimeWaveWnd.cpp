/*
 * Draws a shared sample ring as two traces, the samples and over them their running sums. DrawPane
 * sets the axes from the ring's length and rate, takes a view of the ring and hands it to
 * DrawTraces, which works out the samples per column, paints an offscreen strip and blits it in
 * one go. The ring is held by shared pointer, and OnCreate gives it this window's handle.
 */
#include "views/RealtimeWaveWnd.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/ImageBook.h"
#include "platform/qt/ImagePainter.h"
#include "views/WaveColumns.h"

namespace {

constexpr int kCaptionBitmap = 319;

// One trace: the extremes of each column's ring range, joined across gaps.
void DrawTrace(platform::Painter& dc, const std::vector<std::int16_t>& ring, int readPos, int columns, double spp,
               double top, int h, double yZoom, platform::Colour colour)
{
    const int length = static_cast<int>(ring.size());
    // Row 0 is the value top and rows grow downwards, so a larger sample gets a smaller row. With
    // top 32768, y zoom 1 and h 200, the value 0 lands on row 32768 * 200 / 65536 = 100.
    auto row = [&](double v) { return static_cast<int>((v - top) * h / (-65536.0 / yZoom)); };
    dc.setPen(colour);
    bool previous = false;
    int prevMax = 0, prevMin = 0, prevR1 = 0, prevR2 = 0;
    for (int i = 0; i < columns; ++i) {
        int s = static_cast<int>(i * spp), e = static_cast<int>((i + 1) * spp);
        s = (readPos + s) % length;
        if (s < 0)
            s = 0;
        // The end is exclusive and wraps on its own. In a ring of 1000 read from 995 at 2.5
        // samples per column, column 1 runs from 997 to 1000, which wraps to 0; the end is then
        // not past the start, so sample 997 alone stands for the column. Columns narrower than one
        // sample take the same branch.
        e = (readPos + e) % length;
        int max = -32768, min = 32768;
        if (e > s) {
            for (int k = s; k < e; ++k) {
                max = std::max<int>(max, ring[static_cast<std::size_t>(k)]);
                min = std::min<int>(min, ring[static_cast<std::size_t>(k)]);
            }
        } else {
            max = min = ring[static_cast<std::size_t>(s)];
        }
        int r1 = row(max), r2 = row(min);
        if (r2 >= 0 && r1 <= h) {
            r1 = std::max(r1, 0);
            r2 = std::min(r2, h);
            if (r1 == r2) {
                dc.setPixel(i, r1, colour);
            } else {
                dc.moveTo(i, r1);
                dc.lineTo(i, r2);
            }
        }
        // Neighbouring columns whose ranges do not overlap would leave a hole in the trace, so
        // their nearest ends are joined. The first column has nothing to join to.
        if (previous) {
            if (min > prevMax) {
                dc.moveTo(i - 1, prevR1);
                dc.lineTo(i, r2 - 1);
            } else if (max < prevMin) {
                dc.moveTo(i - 1, prevR2);
                dc.lineTo(i, r1);
            }
        }
        previous = true;
        prevMax = max;
        prevMin = min;
        prevR1 = r1;
        prevR2 = r2;
    }
}

} // namespace

CRealtimeWaveWnd::CRealtimeWaveWnd(CTipMDIFrame* frame, float sampleRate, std::shared_ptr<CRealtimeWaveRing> shared)
    : ring(shared ? std::move(shared) : std::make_shared<CRealtimeWaveRing>(sampleRate))
{
    m_pTipFrame = frame;
    m_CaptionShown = 1;
    m_CaptionHeight = 13;
    m_CaptionIconShown = 1;
    m_CaptionIcon = platform::ImageBook::get(kCaptionBitmap);
    m_CaptionFillColour = platform::Colour::fromWord(0xAE0A1A);
    m_Panes.resize(1);
    PlotPane& p = m_Panes[0];
    p.AxisBandColour = platform::Colour::fromWord(0xC8C8C8);
    p.XAxis = p.YAxis = 1;
    p.XBandHeight = 15;
    p.YBandWidth = 40;
    p.XFont = p.YFont = m_CaptionFont;
    p.XAxisType = 4;
    p.XUnit = "sec";
    p.YAxisType = 5;
}

CRealtimeWaveWnd::~CRealtimeWaveWnd()
{
    StopPlayback();
}

int CRealtimeWaveWnd::OnCreate()
{
    if (CChildWnd::OnCreate() == -1)
        return -1;
    // The handle exists only after the base class has created the window; when that fails the ring
    // is left as it was.
    ring->window = Handle();
    return 0;
}

void CRealtimeWaveWnd::DrawTraces(platform::Painter& dc, const CRealtimeWaveRing::View& view, int ringLength, int x0,
                                  int y0, int w, int h, double xZoom, double xOffset, double yZoom, double yOffset,
                                  platform::Colour sampleColour, platform::Colour sumColour,
                                  platform::Colour zeroColour)
{
    if (w <= 0 || h <= 0 || ringLength <= 0)
        return;
    platform::Image strip(w, h, platform::Colour::fromWord(0xC8C8C8));
    platform::ImagePainter bp(strip);
    // A ring of 48000 samples at x zoom 2 over 400 columns gives 60 samples per column.
    const double spp = (ringLength / xZoom) / w;
    const double top = 32768.0 - yOffset * 65536.0;
    const int zero = static_cast<int>((0.0 - top) * h / (-65536.0 / yZoom));
    if (zero >= 0 && zero <= h) {
        bp.setPen(zeroColour);
        bp.moveTo(0, zero);
        bp.lineTo(w, zero);
    }
    platform::Colour colour = sampleColour;
    // The factor falls by 0.005 for each sample past one and stops at 0.8, reached at 41 samples
    // per column.
    if (spp > 1.0)
        colour = CWaveColumns::Darken(sampleColour, std::max(0.8, 1.0 - (spp - 1.0) * 0.005));
    // Columns past the samples shown so far stay empty, and a count of zero or less draws no
    // trace.
    const int columns = std::min(static_cast<int>((view.shownSamples - xOffset * ringLength) / spp), w);
    if (columns > 0) {
        DrawTrace(bp, view.samples, view.readPos, columns, spp, top, h, yZoom, colour);
        DrawTrace(bp, view.sums, view.readPos, columns, spp, top, h, yZoom, sumColour);
    }
    dc.blit(strip, x0, y0);
}

int CRealtimeWaveWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool)
{
    platform::Lock lock(WindowLock());
    if (!dc || !pane)
        return 0;
    const bool tipShown = m_pTipFrame && m_pTipFrame->IsTipShown();
    if (tipShown)
        m_pTipFrame->ShowTip(0, 0, 0, "");
    const int length = ring->GetRingLength();
    pane->XFrom = pane->DataXStart = 0.0;
    // The floor of 1 keeps a ring with a zero sample rate from dividing by zero.
    pane->XTo = pane->DataXEnd = length / std::max(1.0f, ring->GetSampleRate());
    pane->YFrom = pane->DataYStart = 32768.0;
    pane->YTo = pane->DataYEnd = -32768.0;
    const platform::Rect r = pane->PlotRect;
    DrawTraces(*dc, ring->Read(), length, r.left, r.top, r.width(), r.height(), pane->XZoom, pane->XOffset, pane->YZoom,
               pane->YOffset, DrawingColour(6), DrawingColour(14), DrawingColour(2));
    CChildWnd::DrawPane(dc, pane, true);
    if (tipShown && m_pTipFrame) {
        const platform::Point anchor = m_pTipFrame->GetTipAnchor();
        if (std::unique_ptr<std::string> text = m_pTipFrame->GetTipText())
            m_pTipFrame->ShowTip(anchor.x, anchor.y, 1, *text);
    }
    return 0;
}
