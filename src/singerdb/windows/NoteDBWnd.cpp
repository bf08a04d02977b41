/*
 * Passes a picked cell's index as the phoneme to view 47, if it opens.
 */
#include "singerdb/windows/NoteDBWnd.h"

#include "singerdb/windows/NotePhUWnd.h"

int CNoteDBWnd::OnLButtonDown(int keys, int x, int y)
{
    return PickCell(keys, x, y, true, [this](int cell) {
        if (auto* list = dynamic_cast<CNotePhUWnd*>(OpenView(47)))
            list->SelectUnit(cell);
    });
}
