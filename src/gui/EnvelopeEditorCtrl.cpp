/*
 * Draws a break-point envelope and turns mouse actions into changes of its points. PixelToValue
 * and ValueToPixel link the two sides through the same inset plot area, with x as a fraction of
 * its width and y between m_YMin and m_YMax. A press chooses between dragging the curve, dragging
 * a point, adding and deleting; moves then act on the drag flags and m_PointIndex until the
 * release clears the flags. The envelope belongs to the caller and is edited directly, and the
 * edits are followed by a repaint.
 */
#include "gui/EnvelopeEditorCtrl.h"

#include <algorithm>
#include <cstdio>

#include "platform/Keys.h"

CEnvelopeEditorCtrl::CEnvelopeEditorCtrl(platform::Window* parent, CTipMDIFrame* frame)
    : m_pFrame(frame), m_Surface(std::make_unique<platform::PlotSurface>(parent, this))
{
}

CEnvelopeEditorCtrl::~CEnvelopeEditorCtrl()
{
    // The surface was given this object as its client, so it is destroyed first, while the other
    // members still exist.
    m_Surface.reset();
}

// Keeps the pointer without owning it, so the envelope must outlive its use here. Null is allowed:
// only the background and bevel are drawn, and the mouse handlers do nothing.
void CEnvelopeEditorCtrl::SetEnvelope(CEnvelope* envelope)
{
    m_pEnvelope = envelope;
    Redraw();
}

platform::Rect CEnvelopeEditorCtrl::PlotArea() const
{
    platform::Rect r = m_Surface->clientRect();
    return platform::Rect{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
}

// Maps the top of the plot to m_YMax and the bottom to m_YMin. With a height of 100 and the range
// 0 to -100, 25 pixels below the top is -25. Nothing is clamped, so positions outside the plot
// give x below 0 or above 1.
void CEnvelopeEditorCtrl::PixelToValue(platform::Point p, double* x, double* y) const
{
    const platform::Rect a = PlotArea();
    *x = static_cast<double>(p.x - a.left) / a.width();
    *y = m_YMax + static_cast<double>(p.y - a.top) / a.height() * (m_YMin - m_YMax);
}

platform::Point CEnvelopeEditorCtrl::ValueToPixel(double x, double y) const
{
    const platform::Rect a = PlotArea();
    return platform::Point{static_cast<int>(a.left + x * a.width()),
                           static_cast<int>(a.bottom - (y - m_YMin) * a.height() / (m_YMax - m_YMin))};
}

void CEnvelopeEditorCtrl::Redraw()
{
    m_Surface->paintNow();
}

void CEnvelopeEditorCtrl::onPaint(platform::Painter& painter, const platform::Rect&)
{
    Draw(painter);
}

void CEnvelopeEditorCtrl::Draw(platform::Painter& p)
{
    const platform::Rect c = m_Surface->clientRect();
    p.fillRect(c, platform::Colour::rgb(0, 0, 0));
    // Bevel: white up the left and along the top, grey down the right and back along the bottom.
    p.setPen(platform::Colour::rgb(255, 255, 255));
    p.moveTo(c.left, c.bottom - 1);
    p.lineTo(c.left, c.top);
    p.lineTo(c.right - 1, c.top);
    p.setPen(platform::Colour::rgb(150, 150, 150));
    p.lineTo(c.right - 1, c.bottom - 1);
    p.lineTo(c.left, c.bottom - 1);
    if (!m_pEnvelope)
        return;
    const int n = m_pEnvelope->GetPointCount();
    for (int i = 0; i < n; ++i) {
        double x = 0;
        float y = 0;
        m_pEnvelope->GetPoint(i, &x, &y);
        const platform::Point px = ValueToPixel(x, y);
        p.setPen(platform::Colour::rgb(0, 255, 0));
        if (i == 0)
            p.moveTo(px.x, px.y);
        else
            p.lineTo(px.x, px.y);
        p.fillRect(platform::Rect{px.x - 2, px.y - 2, px.x + 2, px.y + 2}, platform::Colour::rgb(255, 100, 100));
        // Returns the pen to the point after its marker is drawn, so that the next segment starts
        // there.
        p.moveTo(px.x, px.y);
    }
}

void CEnvelopeEditorCtrl::onMouseDown(const platform::MouseEvent& e)
{
    if (!m_pEnvelope || e.button != platform::MouseButton::Left)
        return;
    const bool shift = (e.keys & platform::kModShift) || platform::KeyState::isDown(platform::key::kShift);
    const bool control = (e.keys & platform::kModControl) || platform::KeyState::isDown(platform::key::kControl);
    double x = 0, y = 0;
    PixelToValue(e.client, &x, &y);
    // Control is tested first and therefore wins over Shift.
    if (control) {
        m_LastMouseY = e.client.y;
        m_CurveDrag = true;
        m_PointDrag = false;
        m_Surface->capture();
    } else {
        // The width of one pixel in x; a point counts as hit within two pixels to either side.
        // With a plot 200 wide, d is 0.005 and a click at 0.5 finds points from 0.49 to 0.51.
        const double d = 1.0 / PlotArea().width();
        int index = 0;
        bool found = false;
        if (x > 0) {
            found = m_pEnvelope->CountPointsInRange(std::max(x - 2 * d, 0.0), x + 2 * d, &index) > 0;
        } else {
            // At or left of the plot's edge the first point is taken, however far away it is, so
            // no point is added at a negative x.
            found = true;
            index = 0;
        }
        if (!found) {
            m_pEnvelope->AddPoint(x, static_cast<float>(y));
            Redraw();
            m_Surface->capture();
            m_PointDrag = true;
            // The new point's index is found by its x, since the drag needs an index. If several
            // points match, the last one is used.
            for (int i = 0; i < m_pEnvelope->GetPointCount(); ++i) {
                double px = 0;
                float py = 0;
                m_pEnvelope->GetPoint(i, &px, &py);
                if (px > x - 1e-8 && px < x + 1e-8)
                    m_PointIndex = i;
            }
        } else if (shift) {
            // Deletes the points in reach, not just one, and starts no drag. Shift away from any
            // point never gets here; it adds one as a plain click does.
            m_pEnvelope->DeletePointsInRange(x - 2 * d, x + 2 * d);
            Redraw();
        } else {
            m_Surface->capture();
            m_PointDrag = true;
            m_PointIndex = index;
        }
    }
    m_Surface->setCursorShape(platform::kCursorHand);
    m_HandCursor = true;
}

void CEnvelopeEditorCtrl::ShowValueTip(const platform::MouseEvent& e, double x, double y, bool withPoint)
{
    if (!m_pFrame)
        return;
    char text[160];
    // The x scale is fixed at 11.025 kHz for the full width, so x = 0.5 reads 5.51.
    int n = std::snprintf(text, sizeof text, "Frequency %.2f Khz, Gain %.1f dB", x * 11.025, y);
    if (withPoint && m_pEnvelope) {
        double px = 0;
        float py = 0;
        m_pEnvelope->GetPoint(m_PointIndex, &px, &py);
        std::snprintf(text + n, sizeof text - n, ", POINT (%.2f,%.2f)", px, static_cast<double>(py));
    }
    m_pFrame->DrawTip(e.screen.x, e.screen.y, 1, text, platform::Colour{}, 1);
}

void CEnvelopeEditorCtrl::onMouseMove(const platform::MouseEvent& e)
{
    if (!m_pEnvelope)
        return;
    double x = 0, y = 0;
    PixelToValue(e.client, &x, &y);
    if (m_CurveDrag) {
        // The gain per pixel times the pixels moved upwards: over a height of 200 and a range of
        // 100, moving up 4 pixels adds 2. The last mouse row is then updated, so each move adds
        // just its own step.
        const double dy = (m_YMax - m_YMin) / PlotArea().height() * (m_LastMouseY - e.client.y);
        for (int i = 0; i < m_pEnvelope->GetPointCount(); ++i)
            m_pEnvelope->SetValueAt(i, static_cast<float>(m_pEnvelope->GetValueAt(i) + dy));
        m_LastMouseY = e.client.y;
        m_pEnvelope->SetUntouched(0);
        Redraw();
        return;
    }
    bool withPoint = false;
    if (m_PointDrag) {
        m_pEnvelope->SetValueAt(m_PointIndex, static_cast<float>(y));
        // The first and last points change in gain only; their x stays, which keeps the ends of
        // the curve in place.
        if (m_PointIndex > 0 && m_PointIndex < m_pEnvelope->GetPointCount() - 1)
            m_pEnvelope->SetPointX(m_PointIndex, x);
        Redraw();
        withPoint = true;
    } else {
        const double d = 1.0 / PlotArea().width();
        int index = 0;
        bool found = true;
        if (x > 0)
            found = m_pEnvelope->CountPointsInRange(std::max(x - 2 * d, 0.0), std::min(x + 2 * d, 1.0), &index) > 0;
        // Hovering also selects the point, because the tip reads its coordinates through
        // m_PointIndex.
        if (found)
            m_PointIndex = index;
        m_HandCursor = found;
        m_Surface->setCursorShape(found ? platform::kCursorHand : platform::kCursorArrow);
        withPoint = found;
    }
    ShowValueTip(e, x, y, withPoint);
}

void CEnvelopeEditorCtrl::onMouseUp(const platform::MouseEvent& e)
{
    if (!m_pEnvelope || e.button != platform::MouseButton::Left)
        return;
    // A deleting press took no capture, so the flags decide whether there is one to release and
    // must be read before they are cleared.
    if (m_CurveDrag || m_PointDrag)
        m_Surface->release();
    m_CurveDrag = false;
    m_PointDrag = false;
    m_Surface->setCursorShape(platform::kCursorArrow);
    m_HandCursor = false;
}
