// The add worker of the revision dialog: adds the articulations of segmented rows to the voice database.
// The dialog sets its fields and runs it on a thread of its own; AddArticulationsOfFile is its body for
// one row and may be called from any thread (the question goes through the platform's message sink,
// which carries it to the GUI thread; nothing here holds a lock while asking).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "recognition/segmentation/ArticulationAdder.h"

class SegmentationRows;

class CCorvinSegmentateAddThread {
public:
    // Adds every articulation of the row's transcription; with ask set, rows that already show added
    // articulations ask "Do you want to overwrite already existing articulations?" first (Yes removes
    // them), without it they are left. Column 8 ends as "YES n" with the markers that hold an added
    // sample, followed by " (m failed)" when some failed.
    void AddArticulationsOfFile(int row, int ask);
    // The walk over the rows showing "Yes" in column 6: the selected rows (asking), or all (not asking).
    // A stop request takes effect between rows.
    void Run(const std::vector<int>& selected, int rowCount);

    SegmentationRows* rows = nullptr;
    SegmentationDatabase target;
    std::string silenceName = "Sil"; // "SILENCE" for the Japanese back-end
    std::atomic<bool> stop{false};
};
