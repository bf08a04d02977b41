// A dialog's picture: a bitmap of the image book stretched over the dialog's custom-drawn control.
#pragma once

#include "platform/qt/PlotSurface.h"

class CPictureCtrl : public platform::SurfaceClient {
public:
    explicit CPictureCtrl(int bitmapId) : m_BitmapId(bitmapId) {}
    void onResize(int width, int height) override { m_Area = platform::Rect{0, 0, width, height}; }
    void onPaint(platform::Painter& painter, const platform::Rect& update) override;
    int BitmapId() const { return m_BitmapId; }

private:
    int m_BitmapId;
    platform::Rect m_Area{};
};
