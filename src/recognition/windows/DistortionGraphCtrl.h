// The codebook generation dialog's curve of a stream's total distortion per pass: a green polyline on
// black, scaled so the second value sits at the top (the first, taken before any split, is left out).
// The values are the GUI thread's copy of what the stream's worker reported.
#pragma once

#include <vector>

#include "platform/qt/PlotSurface.h"

class CDistortionGraphCtrl : public platform::SurfaceClient {
public:
    void Append(double value) { values_.push_back(value); }
    void Clear() { values_.clear(); }
    void SetValues(std::vector<double> values) { values_ = std::move(values); }
    const std::vector<double>& GetValues() const { return values_; }

    // Paints the whole control of the given size.
    void Draw(platform::Painter& painter, int width, int height) const;
    void onPaint(platform::Painter& painter, const platform::Rect& update) override { Draw(painter, width_, height_); }
    void onResize(int width, int height) override
    {
        width_ = width;
        height_ = height;
    }

private:
    std::vector<double> values_;
    int width_ = 0;
    int height_ = 0;
};
