/*
 * Runs the segmentation of rows and holds the walk that the add and remove workers share. Run
 * takes the rows not yet showing "Yes" and hands each to the aligner, which updates the row's
 * cell.
 */
#include "recognition/segmentation/CorvinSegmentateThread.h"

#include "recognition/segmentation/PhoneticAligner.h"
#include "recognition/segmentation/SegmentationRows.h"

void WalkRows(const SegmentationRows& rows, const std::vector<int>& selected, int rowCount, bool segmented,
              const std::atomic<bool>& stop, const std::function<void(int row)>& each)
{
    const auto walk = [&](int row) {
        // The cell is read when its row is reached: a row selected twice is segmented once if the
        // first pass ended in "Yes".
        if ((rows.GetCell(row, SegmentationRows::kSegmented) == "Yes") != segmented)
            return true;
        if (stop.load())
            return false;
        each(row);
        return true;
    };
    if (!selected.empty()) {
        for (int row : selected)
            if (!walk(row))
                return;
        return;
    }
    for (int row = 0; row < rowCount; ++row)
        if (!walk(row))
            return;
}

void CCorvinSegmentateThread::Run(const std::vector<int>& selected, int rowCount)
{
    if (!rows || !aligner)
        return;
    WalkRows(*rows, selected, rowCount, false, stop,
             [this](int row) { aligner->SegmentFile(row, segmenterFolder, rows, log); });
}
