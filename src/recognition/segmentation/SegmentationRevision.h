// What the "Revise automatic segmentation" dialog shows and runs, without a window: the nine-column
// list of the transcribed recordings of a folder tree, the aligner back-end, the three workers (one at
// a time, each on its own owned thread, stoppable between rows), the preview data of "View selected
// files" and the revised save. Cells live here under a lock; every change is told through
// onCellChanged (the dialog posts it to the GUI thread).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TextOut.h"
#include "platform/Thread.h"
#include "recognition/segmentation/CorvinSegmentateAddThread.h"
#include "recognition/segmentation/CorvinSegmentateRemoveThread.h"
#include "recognition/segmentation/CorvinSegmentateThread.h"
#include "recognition/segmentation/SegmentationRows.h"

class CPhoneticAligner;
class CPhoneticDictionary;
class CSmsFile;
class CSmsTrack;
class CSound;

class CSegmentationRevision : public SegmentationRows {
public:
    static constexpr int kColumns = 9;
    static constexpr int kDuration = 2;
    static constexpr int kTranscription = 3;
    static constexpr int kArticulationCount = 4;
    static constexpr int kArticulations = 5;
    enum Worker { kSegmenting = 0, kAdding = 1, kRemoving = 2 };
    // Results of StartWorker.
    enum StartResult { kStarted = 0, kNothing = 1, kOtherRunning = 2 };

    // Aligner type 0 Julius (Japanese), 1 Sphinx2, 2 Julius; any other: no back-end. Both folders end
    // with a separator.
    CSegmentationRevision(std::string recordingsFolder, std::string segmenterFolder, SegmentationDatabase target,
                          int alignerType);
    // Asks every worker to stop and waits for it.
    ~CSegmentationRevision() override;

    // The column headers, alignments (true: right) and widths.
    static const char* Header(int column);
    static bool RightAligned(int column);
    static int ColumnWidth(int column);

    // Appends the rows of the folder tree in natural order (a sub-folder at its place).
    void FillList(const std::string& folder);
    int GetRowCount() const;
    std::string GetCell(int row, int column) const override;
    void SetCell(int row, int column, const std::string& text) override;

    // Starts a worker over the selected rows (none: all); "Another thread is already running... Stop it
    // first!" when another one runs.
    int StartWorker(Worker worker, const std::vector<int>& selected);
    void StopWorker(Worker worker);
    bool IsRunning(Worker worker) const { return running_[worker].load(); }
    // The EXIT refusal while a worker runs, or null.
    const char* ExitRefusal() const;
    // Waits for every worker started so far to end.
    void JoinWorkers();

    CPhoneticAligner* GetAligner() const { return aligner_.get(); }
    int GetAlignerType() const { return alignerType_; }
    const std::string& GetSilenceName() const { return silenceName_; }
    const std::string& GetRecordingsFolder() const { return recordingsFolder_; }
    const SegmentationDatabase& GetTarget() const { return target_; }

    // Preview of the rows: per row a track of the row's duration cut at its ".seg" entries (codes from
    // the dictionary, 255 for a name it lacks) and its recording loaded whole.
    struct ViewedRow {
        int row = 0;
        std::unique_ptr<CSound> sound; // null when the recording cannot be opened
        CSmsTrack* track = nullptr;    // owned by the preview file
    };
    void BuildPreview(const std::vector<int>& rows, const CPhoneticDictionary* dictionary);
    std::vector<ViewedRow>& GetViewedRows() { return viewed_; }
    void ClearViewedRows();
    // Writes every viewed row's track as its revised ".seg" and marks column 7 of segmented rows. A row
    // with a region whose code names no unit is refused with a message naming its recording (its old
    // ".seg" stays). The number of rows written.
    int SaveRevised(const CPhoneticDictionary* dictionary);

    // The row's transcription text ("" when it cannot be read) and its rewrite (false when it failed).
    std::string ReadTranscriptionText(int row) const;
    bool WriteTranscriptionText(int row, const std::string& text) const;
    // The recording beside the row's ".trans".
    std::string RecordingPath(int row) const;

    // Told after each cell change, from the thread that made it.
    std::function<void(int row, int column)> onCellChanged;

private:
    void AddRow(const std::string& folder, const std::string& name);
    void Finish(Worker worker);

    std::string recordingsFolder_;
    std::string segmenterFolder_;
    SegmentationDatabase target_;
    int alignerType_;
    std::unique_ptr<CPhoneticAligner> aligner_;
    std::string silenceName_;

    mutable std::mutex mutex_;
    std::vector<std::array<std::string, kColumns>> cells_;

    std::array<std::atomic<bool>, 3> running_{};
    platform::TextOut log_;
    CCorvinSegmentateThread segmenter_;
    CCorvinSegmentateAddThread adder_;
    CCorvinSegmentateRemoveThread remover_;
    std::array<platform::Thread, 3> threads_;

    std::unique_ptr<CSmsFile> previewFile_;
    std::vector<ViewedRow> viewed_;
};
