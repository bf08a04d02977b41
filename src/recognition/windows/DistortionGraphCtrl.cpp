/*
 * Converts the stored values from index 1 on into pixel points and joins them.
 */
#include "recognition/windows/DistortionGraphCtrl.h"

void CDistortionGraphCtrl::Draw(platform::Painter& painter, int width, int height) const
{
    painter.fillRect(platform::Rect{0, 0, width, height}, platform::Colour::rgb(0, 0, 0));
    const int n = static_cast<int>(values_.size());
    if (n <= 1 || values_[1] == 0.0)
        return;
    std::vector<platform::Point> points;
    for (int i = 1; i < n; ++i) {
        const int x = static_cast<int>(static_cast<double>(i - 1) / n * width);
        // With height 100 and values_[1] at 8, a value of 2 gives y = 100 - 25 = 75.
        const int y = static_cast<int>(height - height * values_[static_cast<size_t>(i)] / values_[1]);
        points.push_back(platform::Point{x, y});
    }
    // Since x divides by n, the last value lands left of the edge; this point extends it flat.
    points.push_back(platform::Point{width, points.back().y});
    painter.setPen(platform::Colour::rgb(0, 255, 0));
    painter.polyline(points);
}
