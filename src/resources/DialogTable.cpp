/*
 * Builds control templates from shared layouts, so that dialogs with the same buttons differ only
 * in the positions and widths they pass. Most helpers describe a row as cells and leave the x
 * arithmetic to AddRow, while the revision buttons compute their own columns. Templates are
 * appended to the caller's vector, except the exit button, which is returned.
 */
#include "resources/DialogTable.h"

namespace resources {

using platform::ControlKind;

void AddRow(std::vector<platform::ControlTemplate>& controls, int x, int y, int height, int gap,
            std::initializer_list<RowCell> cells)
{
    // x is a by-value copy that moves past each cell and its gap, so a caller never learns where
    // the row ended.
    for (const RowCell& cell : cells) {
        controls.push_back({cell.id, cell.kind, x, y, cell.width, height, cell.text});
        x += cell.width + gap;
    }
}

void AddFileButtons(std::vector<platform::ControlTemplate>& controls, int y, int add, int remove, int inMemory)
{
    // The cells start at 7, 82 (7 + 70 + 5) and 172 (82 + 85 + 5).
    AddRow(controls, 7, y, 14, 5,
           {{add, ControlKind::Button, 70, "Add files..."},
            {remove, ControlKind::Button, 85, "Remove selected files"},
            {inMemory, ControlKind::Frame, 70, ""}});
}

void AddTrainButtons(std::vector<platform::ControlTemplate>& controls, int x, int y, int width, int step)
{
    // step runs from left edge to left edge, so the buttons start at x, x + step and x + 2 * step;
    // a step below width makes them overlap.
    const int gap = step - width;
    AddRow(controls, x, y, 14, gap,
           {{kTrainStart, ControlKind::Button, width, "Start"},
            {kTrainStop, ControlKind::Button, width, "Stop"},
            {kTrainReset, ControlKind::Button, width, "Reset"}});
}

void AddDictionaryButtons(std::vector<platform::ControlTemplate>& controls, int codebookWidth, int gap)
{
    AddRow(controls, 7, 7, 14, gap,
           {{kLoadCodebook, ControlKind::Button, codebookWidth, "Load codebook..."},
            {kLoadDictionary, ControlKind::Button, 110, "Load phonetic dictionary..."},
            {kSaveDictionary, ControlKind::Button, 110, "Save phonetic dictionary..."}});
}

void AddIterationTexts(std::vector<platform::ControlTemplate>& controls, int y, int height, int gap,
                       platform::ControlKind valueKind, LabelledValue iteration, LabelledValue probability)
{
    // Each label and value pair has its own x, hence two rows; the labels share id 0.
    AddRow(controls, iteration.x, y, height, gap,
           {{0, ControlKind::Label, iteration.labelWidth, "Iteration"},
            {kIterationText, valueKind, iteration.valueWidth, "0"}});
    AddRow(controls, probability.x, y, height, gap,
           {{0, ControlKind::Label, probability.labelWidth, "Probability"},
            {kProbabilityText, valueKind, probability.valueWidth, "0"}});
}

void AddRevisionButtons(std::vector<platform::ControlTemplate>& controls, RowCell first, RowCell second)
{
    const RowCell top[] = {first,
                           second,
                           {kAddToDatabase, ControlKind::Button, 90, "Add to database"},
                           {kRemoveFromDatabase, ControlKind::Button, 90, "Remove from database"},
                           {kEditTranscription, ControlKind::Button, 90, "Edit transcription"}};
    const RowCell below[] = {{kStopSegmentation, ControlKind::Button, 90, "Stop Segmentation"},
                             {kStopAdding, ControlKind::Button, 90, "Stop Adding"},
                             {kStopRemoving, ControlKind::Button, 90, "Stop removing"}};
    // Column by column: a button, then the stop button below it.
    constexpr int kStep = 96;
    for (int c = 0; c < 5; ++c) {
        const RowCell& cell = top[c];
        controls.push_back({cell.id, cell.kind, 7 + kStep * c, 408, cell.width, 14, cell.text});
        // Only columns 1 to 3 have a stop button, hence below[c - 1]: column 1 puts below[0] at x
        // 103, under second.
        if (c >= 1 && c <= 3) {
            const RowCell& stop = below[c - 1];
            controls.push_back({stop.id, stop.kind, 7 + kStep * c, 424, stop.width, 14, stop.text});
        }
    }
}

platform::ControlTemplate ExitButton(int x, int y)
{
    return {1, ControlKind::DefaultButton, x, y, 50, 14, "EXIT"};
}

} // namespace resources
