/*
 * Fills tool-strip rows from tables of item looks and places real controls over the items.
 * SetOneToolRow sets up a strip's height, kinds and widths, and LoadToolBitmaps then adds the
 * images, matching items to looks by index. PlaceToolControl takes an item's rectangle as it
 * stands, so the item must have been positioned by then.
 */
#include "gui/ToolStripBuilder.h"

#include <algorithm>

#include "platform/ImageBook.h"
#include "platform/qt/Window.h"

namespace gui {

platform::Image ToolBitmap(int id)
{
    return id ? platform::ImageBook::get(id) : platform::Image();
}

void SetToolBitmaps(ToolStripItem& item, int normal, int pressed, int alternate)
{
    item.NormalBitmap = ToolBitmap(normal);
    item.PressedBitmap = ToolBitmap(pressed);
    item.AlternateBitmap = ToolBitmap(alternate);
}

void LayOutToolRow(std::vector<ToolStripItem>& row, std::span<const ToolItemLook> looks)
{
    // Items that remain keep their other fields, such as their bitmaps; a shorter table drops the
    // items at the end.
    row.resize(looks.size());
    for (std::size_t i = 0; i < looks.size(); ++i) {
        row[i].Kind = looks[i].kind;
        row[i].FixedWidth = looks[i].width;
    }
}

void SetOneToolRow(CChildWnd& wnd, int height, std::span<const ToolItemLook> looks)
{
    wnd.m_ToolStripShown = 1;
    wnd.m_RowCount = 1;
    wnd.m_RowHeights[0] = height;
    wnd.m_ToolStripHeight = height;
    LayOutToolRow(wnd.m_ToolRows[0], looks);
}

void LoadToolBitmaps(std::vector<ToolStripItem>& row, std::span<const ToolItemLook> looks)
{
    // Stops at the shorter of the two, so a row that has not been laid out yet is empty and gets
    // no bitmaps.
    const std::size_t count = std::min(row.size(), looks.size());
    for (std::size_t i = 0; i < count; ++i)
        SetToolBitmaps(row[i], looks[i].normal, looks[i].pressed, looks[i].alternate);
}

void PlaceToolControl(platform::Window* control, const ToolStripItem& item, bool stripShown, bool boxOnly)
{
    if (!control)
        return;
    if (item.Hidden || !stripShown) {
        control->hide();
        return;
    }
    control->setGeometry(boxOnly ? item.BoxRect() : item.ItemRect);
    control->show();
}

} // namespace gui
