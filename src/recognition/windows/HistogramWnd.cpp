/*
 * Draws a borrowed histogram as a curve into a bitmap of the plot's size and copies that to the
 * window. The constructor sets up the single pane, and each draw derives the axis ranges from the
 * histogram and the pane's zoom before the curve is computed from the same view. Without a
 * histogram, the base class draws the pane.
 */
#include "recognition/windows/HistogramWnd.h"

#include "core/Envelope.h"
#include "platform/qt/ImagePainter.h"
#include "resources/ResourceIds.h"
#include "views/ViewSupport.h"

CHistogramWnd::CHistogramWnd()
{
    views::SetPlotCaption(*this, resources::kCaptionIcon347);
    m_Panes.resize(1);
    views::SetTimePane(*this, m_Panes[0], platform::Colour::rgb(0, 0, 0));
    m_Panes[0].XAxisType = 3;
    m_Panes[0].XUnit = "Observations";
    m_Panes[0].YUnit = "Population";
}

int CHistogramWnd::DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld)
{
    // The lock is taken here, so the base class is told it is held whatever lockHeld says.
    platform::Lock lock(WindowLock());
    if (!dc || !pane || pane != &m_Panes[0] || !m_pHistogram)
        return CChildWnd::DrawPane(dc, pane, true);
    PlotPane& p = *pane;
    p.XUnit = m_Mode == 1 ? "Energy" : "Observations";
    p.YUnit = "Population";
    const platform::Rect r = p.PlotRect;
    if (r.isEmpty())
        return CChildWnd::DrawPane(dc, pane, true);
    HistogramView view;
    view.mode = m_Mode == 1 ? 1 : 0;
    view.energy = m_pEnergyCodewords;
    view.xZoom = p.XZoom;
    view.yZoom = p.YZoom;
    view.xOffset = p.XOffset;
    view.yOffset = p.YOffset;
    HistogramXRange(*m_pHistogram, view, &p.XFrom, &p.XTo);
    p.DataXStart = p.XFrom;
    p.DataXEnd = p.XTo;
    float top = 0.0f;
    // A failed lookup, a zero or a NaN maximum falls back to 1, which keeps the Y range from
    // collapsing.
    if (m_pHistogram->GetMaximum(&top, nullptr, 0.0, HistogramPointCount(*m_pHistogram), nullptr) != 0 || !(top > 0))
        top = 1.0f;
    p.YFrom = p.DataYEnd = top;
    p.YTo = p.DataYStart = 0.0;

    const int w = r.width(), h = r.height();
    // The curve's coordinates start at the plot's corner, so the offset is added in the blit.
    m_Back = platform::Image(w, h, p.AxisBandColour);
    platform::ImagePainter bp(m_Back);
    bp.setPen(DrawingColour(6));
    const std::vector<std::array<int, 2>> curve = HistogramCurve(*m_pHistogram, view, w, h);
    for (size_t i = 0; i < curve.size(); ++i) {
        if (i == 0)
            bp.moveTo(curve[i][0], curve[i][1]);
        else
            bp.lineTo(curve[i][0], curve[i][1]);
    }
    dc->blit(m_Back, r.left, r.top);
    return views::FinishTimePane(*this, dc, pane, m_RegionsShown && m_pDataObject, /*playCursor=*/false);
}
