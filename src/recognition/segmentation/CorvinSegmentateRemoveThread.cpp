/*
 * Takes the samples of earlier additions out of the voice database, row by row. The count in the
 * kAdded cell decides: 0 skips the row, so the cell must keep its "word number" form between runs.
 */
#include "recognition/segmentation/CorvinSegmentateRemoveThread.h"

#include <cstdio>

#include "recognition/segmentation/CorvinSegmentateThread.h"
#include "recognition/segmentation/SegmentationRows.h"

int AddedArticulationCount(const std::string& cell)
{
    // The width 63 leaves room for the terminator. "YES 3 (1 failed)" gives 3; "...2" has no
    // second field and gives 0.
    char word[64];
    int count = 0;
    return std::sscanf(cell.c_str(), "%63s %d", word, &count) == 2 ? count : 0;
}

void CCorvinSegmentateRemoveThread::RemoveArticulationsOfRow(int row)
{
    const int count = AddedArticulationCount(rows->GetCell(row, SegmentationRows::kAdded));
    if (count == 0)
        return;
    rows->SetCell(row, SegmentationRows::kAdded, "...");
    RemoveAddedArticulations(rows->GetCell(row, SegmentationRows::kFolder), row, count, rows, target);
    rows->SetCell(row, SegmentationRows::kAdded, "");
}

void CCorvinSegmentateRemoveThread::Run(const std::vector<int>& selected, int rowCount)
{
    if (!rows)
        return;
    WalkRows(*rows, selected, rowCount, true, stop, [this](int row) { RemoveArticulationsOfRow(row); });
}
