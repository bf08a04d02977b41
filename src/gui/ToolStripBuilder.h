// Builds a window's tool-strip row from a table of item looks, so that each window lists only
// its own items. The window owns the row; the builder only fills it.
#pragma once

#include <span>
#include <vector>

#include "gui/ChildWnd.h"

namespace gui {

// One tool-strip item as a window lists it: kind, fixed width and the resource ids of its
// bitmaps (normal, pressed, alternate; 0 for none).
struct ToolItemLook {
    unsigned char kind = 0;
    int width = 0;
    int normal = 0;
    int pressed = 0;
    int alternate = 0;
};

// The bitmap of a resource id; id 0 gives an empty image.
platform::Image ToolBitmap(int id);

// Gives an item its three bitmaps by resource id (0 leaves one empty).
void SetToolBitmaps(ToolStripItem& item, int normal, int pressed, int alternate);

// Sizes the row to the table and gives each item its kind and width.
void LayOutToolRow(std::vector<ToolStripItem>& row, std::span<const ToolItemLook> looks);

// Shows a tool strip of one row of that height, laid out from the table.
void SetOneToolRow(CChildWnd& wnd, int height, std::span<const ToolItemLook> looks);

// Gives each item of the row the bitmaps its look names.
void LoadToolBitmaps(std::vector<ToolStripItem>& row, std::span<const ToolItemLook> looks);

// Puts a control over its item (over a drop-down's box alone when boxOnly), or hides it while the
// item or the whole strip is hidden. A null control is left alone.
void PlaceToolControl(platform::Window* control, const ToolStripItem& item, bool stripShown, bool boxOnly);

} // namespace gui
