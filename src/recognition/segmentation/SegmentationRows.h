// The rows of the segmentation list as the segmentation routines see them: cells by row and column,
// written from the worker that runs the routines (each change is a notice to the list's owner), and
// the stop request of that worker. The revision dialog implements it over its list control; tests
// record the cells.
#pragma once

#include <string>

class SegmentationRows {
public:
    // Columns of the list.
    static constexpr int kFileName = 0;  // the transcription's file name
    static constexpr int kFolder = 1;    // its folder, ending with a separator
    static constexpr int kSegmented = 6; // ".", "..", ... while segmenting; "Yes", "Err", "Bad?"
    static constexpr int kRevised = 7;
    static constexpr int kAdded = 8; // "YES n", "...", "...n"

    virtual ~SegmentationRows() = default;
    // The cell's text ("" for a cell outside the list).
    virtual std::string GetCell(int row, int column) const = 0;
    // Sets the cell and tells the list's owner.
    virtual void SetCell(int row, int column, const std::string& text) = 0;
    // True once the user asked the running job to stop.
    virtual bool StopRequested() const { return false; }
};
