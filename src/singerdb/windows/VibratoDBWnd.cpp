/*
 * A press on a header cell passes the picked phoneme to the open vibrato list.
 */
#include "singerdb/windows/VibratoDBWnd.h"

#include "singerdb/windows/VibratoPhUWnd.h"

int CVibratoDBWnd::OnLButtonDown(int keys, int x, int y)
{
    return PickCell(keys, x, y, true, [this](int cell) {
        if (auto* list = dynamic_cast<CVibratoPhUWnd*>(OpenView(49)))
            list->SelectUnit(cell);
    });
}
