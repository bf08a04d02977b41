// The remove worker of the revision dialog: takes the articulations that segmented rows added to the
// voice database out again. A stop request takes effect between rows.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "recognition/segmentation/ArticulationAdder.h"

class SegmentationRows;

class CCorvinSegmentateRemoveThread {
public:
    // The walk over the rows showing "Yes" in column 6 (selected ones, or all).
    void Run(const std::vector<int>& selected, int rowCount);
    // Column 8 "%s %d": a count of 0 leaves the row; otherwise "..." while the samples and markers go,
    // then empty.
    void RemoveArticulationsOfRow(int row);

    SegmentationRows* rows = nullptr;
    SegmentationDatabase target;
    std::string silenceName = "Sil";
    std::atomic<bool> stop{false};
};

// The number of "%s %d" in a column-8 cell ("YES 3" -> 3); 0 when it has none.
int AddedArticulationCount(const std::string& cell);
