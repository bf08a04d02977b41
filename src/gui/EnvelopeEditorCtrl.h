// Edits a break-point envelope as a gain curve over 0 .. 11.025 kHz with the mouse: click
// adds or grabs a point, Shift-click deletes, Control-drag shifts the whole curve; the
// frequency and gain under the mouse show in the frame's tip.
#pragma once

#include <memory>

#include "core/Envelope.h"
#include "gui/TipMDIFrame.h"
#include "platform/qt/PlotSurface.h"

class CEnvelopeEditorCtrl : public platform::SurfaceClient {
public:
    CEnvelopeEditorCtrl(platform::Window* parent, CTipMDIFrame* frame);
    ~CEnvelopeEditorCtrl() override;

    void SetEnvelope(CEnvelope* envelope);
    platform::PlotSurface& Surface() { return *m_Surface; }
    void Redraw();

    void onPaint(platform::Painter& painter, const platform::Rect& update) override;
    void onMouseDown(const platform::MouseEvent& e) override;
    void onMouseUp(const platform::MouseEvent& e) override;
    void onMouseMove(const platform::MouseEvent& e) override;

    // Mapping between pixels and (x, gain).
    void PixelToValue(platform::Point p, double* x, double* y) const;
    platform::Point ValueToPixel(double x, double y) const;
    bool IsCurveDrag() const { return m_CurveDrag; }
    bool IsPointDrag() const { return m_PointDrag; }
    int GetPointIndex() const { return m_PointIndex; }

    CTipMDIFrame* m_pFrame;
    CEnvelope* m_pEnvelope = nullptr;
    int m_LastMouseY = 0;
    bool m_CurveDrag = false;
    bool m_PointDrag = false;
    int m_PointIndex = 0;
    bool m_HandCursor = false;
    float m_YMax = 0.0f;
    float m_YMin = -100.0f;

private:
    platform::Rect PlotArea() const;
    void Draw(platform::Painter& painter);
    void ShowValueTip(const platform::MouseEvent& e, double x, double y, bool withPoint);

    std::unique_ptr<platform::PlotSurface> m_Surface;
};
