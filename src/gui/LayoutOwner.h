// What the frames and dialogs of the window framework need of the workspace manager, which
// lives in the application layer above them: its tiling grid and size weights, its
// workspaces (closed before the frame goes) and the mouse-move filter of dragged views.
#pragma once

#include <cstdint>

namespace gui {

struct SizeWeight {
    float WidthWeight = 1.0f;
    float HeightWeight = 1.0f;
};

class LayoutOwner {
public:
    virtual ~LayoutOwner() = default;
    // 0, or 8 without a current workspace.
    virtual int TileViews(bool repaint) = 0;
    virtual int TileViewsOnResize() = 0;
    // The kind's cell in the tiling grid; -1, -1 when the grid does not hold it.
    virtual int FindViewInLayout(int kind, int* row, int* column) = 0;
    // 0: rows are horizontal bands; 1: rows are vertical columns.
    virtual int GetLayoutIndex() const = 0;
    virtual SizeWeight& GetSizeWeight(int layout, int row, int column) = 0;
    virtual int GetWorkspaceCount() const = 0;
    virtual int CloseWorkspace(int index) = 0;
    // The filter dragged views set: moves to `view` older than `time` are dropped while it is on.
    virtual bool GetMouseFilter(const void** view, std::uint32_t* time) const = 0;
};

}  // namespace gui
