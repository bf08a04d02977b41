// Where the timbre-database views put things: the frames of a timbre model in three rows ("pitch",
// "dynamics", "opening") placed by their values, the hit test of a point against those rows, and the
// strip of model cells of the timbre database with its scroll range. Pane-relative pixels; no window.
#pragma once

#include <string>
#include <vector>

#include "platform/Geometry.h"

class CTimbreModel;

class CTimbreViewLayout {
public:
    static constexpr int kRows = 3;
    static constexpr int kScrollCap = 30000;
    static constexpr int kCellHeight = 14;

    struct FramePoint {
        int x = 0, y = 0; // centre of the frame's square in the pane
        float value = 0.0f;
        std::string label; // "%.2f"
    };
    // Row height of a pane: (int)(height / 3 + 1e-8).
    static int RowHeight(int paneHeight);
    // The frames of list `row` of the model in a pane of that size (empty for an empty list).
    static std::vector<FramePoint> RowPoints(const CTimbreModel& model, int row, int paneWidth, int paneHeight);
    // list -1 without a model or above the pane; else the row under y, and the frame under x when the
    // row holds frames (else -1). pane: the pane rectangle in the same coordinates as (x, y).
    static void HitTestFrame(const CTimbreModel* model, const platform::Rect& pane, int x, int y, int* list,
                             int* frame);
    // The point of the selected frame (pane coordinates offset by the pane's origin); (0, 0) without a
    // model, a selection or frames in the selected list.
    static platform::Point SelectedFramePoint(const CTimbreModel* model, const platform::Rect& pane, int list,
                                              int frame);
    // The tip over a point: "Pitch frame 2", "Dynamics frames", ...; empty outside the rows.
    static std::string FrameTip(const CTimbreModel* model, int list, int frame);

    // The strip: total width of the models, the scroll range it gives (capped) and the model under x.
    static int StripWidth(int models, int cellWidth) { return models * cellWidth; }
    static int ScrollRange(int models, int cellWidth);
    // (int)((cellWidth x models x offset + x) / cellWidth + 1e-8); -1 outside 0 .. models - 1.
    static int ModelAtX(int models, int cellWidth, double scrollOffset, int x);
};
