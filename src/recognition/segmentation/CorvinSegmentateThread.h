// The segmentation worker of the revision dialog: segments the rows that do not show "Yes" one after
// the other through the dialog's aligner back-end. A stop request takes effect between rows.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class TextOut;
}
class CPhoneticAligner;
class SegmentationRows;

class CCorvinSegmentateThread {
public:
    // The walk: the selected rows in list order, or every row of the list when none is selected.
    void Run(const std::vector<int>& selected, int rowCount);

    SegmentationRows* rows = nullptr;
    CPhoneticAligner* aligner = nullptr;
    std::string segmenterFolder;
    platform::TextOut* log = nullptr;
    std::atomic<bool> stop{false};
};

// A worker's walk: the selected rows in list order, or every row when none is selected; each(row) for
// those whose column 6 shows "Yes" (segmented set) or does not (segmented clear). The stop flag is read
// before each such row.
void WalkRows(const SegmentationRows& rows, const std::vector<int>& selected, int rowCount, bool segmented,
              const std::atomic<bool>& stop, const std::function<void(int row)>& each);
