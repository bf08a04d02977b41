/*
 * Turns timbre model frames and database cells into pixel positions, and mouse positions back into
 * indices. A pane is split by height into three rows, one per frame list; HitTestFrame yields the
 * row and frame that SelectedFramePoint and FrameTip accept. ScrollRange and ModelAtX do similar
 * arithmetic for a strip of equally wide cells. Nothing is kept between calls.
 */
#include "epr/TimbreViewLayout.h"

#include <algorithm>
#include <cstdio>

#include "singerdb/TimbreModel.h"

namespace {

std::string Format(const char* format, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

} // namespace

int CTimbreViewLayout::RowHeight(int paneHeight)
{
    return static_cast<int>(paneHeight / 3.0 + 1e-8);
}

std::vector<CTimbreViewLayout::FramePoint> CTimbreViewLayout::RowPoints(const CTimbreModel& model, int row,
                                                                        int paneWidth, int paneHeight)
{
    std::vector<FramePoint> points;
    const int n = model.GetFrameCountByList(row);
    if (n <= 0)
        return points;
    const int h = RowHeight(paneHeight);
    // Bottom edge of the row. In a pane 300 high, row 1 has h = 100 and c = 200, so its lowest
    // value lands at y 195 and its highest at 102.
    const int c = (row + 1) * h;
    float lo = 0.0f, hi = 0.0f;
    model.GetValueRangeByList(row, &lo, &hi);
    for (int j = 0; j < n; ++j) {
        FramePoint p;
        // A lone frame sits in the middle, which also avoids dividing by n - 1 = 0.
        const double fx = n == 1 ? 0.5 : static_cast<double>(j) / (n - 1);
        p.x = static_cast<int>(fx * (paneWidth - 10) + 4);
        model.GetFrameValueByList(row, j, &p.value);
        const double t = hi <= lo ? 0.5 : (p.value - lo) / (hi - lo);
        p.y = static_cast<int>((c - 5) - t * (h - 7));
        p.label = Format("%.2f", p.value);
        points.push_back(std::move(p));
    }
    return points;
}

void CTimbreViewLayout::HitTestFrame(const CTimbreModel* model, const platform::Rect& pane, int x, int y, int* list,
                                     int* frame)
{
    *frame = -1;
    *list = -1;
    if (!model || y < pane.top || pane.height() <= 0)
        return;
    *list = static_cast<int>((y - pane.top) / (pane.height() / 3.0) + 1e-8);
    // A y below the pane leaves a list of 3 or more with frame -1; FrameTip and SelectedFramePoint
    // both turn such a list down.
    if (*list < 0 || *list >= kRows)
        return;
    const int n = model->GetFrameCountByList(*list);
    if (n > 0 && pane.width() > 0)
        *frame = static_cast<int>((x - pane.left) / (static_cast<double>(pane.width()) / n) + 1e-8);
}

platform::Point CTimbreViewLayout::SelectedFramePoint(const CTimbreModel* model, const platform::Rect& pane, int list,
                                                      int frame)
{
    if (!model || list < 0 || list >= kRows || frame < 0)
        return platform::Point{0, 0};
    const int n = model->GetFrameCountByList(list);
    if (n <= 0)
        return platform::Point{0, 0};
    const int y = pane.top + static_cast<int>(pane.height() / 3.0 * list);
    // Frames span the full width here: with 5 frames in a pane 200 wide, frame 2 is 100 pixels
    // from the left.
    const int x = n == 1 ? (pane.left + pane.right) / 2
                         : pane.left + static_cast<int>(static_cast<double>(pane.width()) / (n - 1) * frame);
    return platform::Point{x, y};
}

std::string CTimbreViewLayout::FrameTip(const CTimbreModel* model, int list, int frame)
{
    static const char* const kNames[kRows] = {"Pitch frame", "Dynamics frame", "opening frame"};
    if (!model || list < 0 || list >= kRows)
        return {};
    if (model->GetFrameCountByList(list) <= 0)
        return std::string(kNames[list]) + "s";
    return std::string(kNames[list]) + Format(" %.0f", frame);
}

int CTimbreViewLayout::ScrollRange(int models, int cellWidth)
{
    return std::min(kScrollCap, std::max(0, StripWidth(models, cellWidth)));
}

int CTimbreViewLayout::ModelAtX(int models, int cellWidth, double scrollOffset, int x)
{
    if (cellWidth <= 0)
        return -1;
    // scrollOffset is a fraction of the whole strip. With 10 cells of 50, offset 0.5 and x 60, the
    // position is (250 + 60) / 50 = 6.2, hence model 6.
    const double position = (static_cast<double>(cellWidth) * models * scrollOffset + x) / cellWidth + 1e-8;
    // Tested before the cast, which would truncate -0.5 to 0 and report the first model.
    if (position < 0.0)
        return -1;
    const int index = static_cast<int>(position);
    return index < models ? index : -1;
}
