// Dialog layouts built from rows: the control ids and the button groups that the recognition training,
// singer-database training, segmentation and supervision dialogs share, and a row builder that places
// controls left to right.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/DialogTemplate.h"

namespace resources {

// The training dialogs (codebook generation, voice-recognition and singer-database training).
constexpr int kTrainStart = 1003;
constexpr int kTrainStop = 1004;
constexpr int kTrainReset = 1020;
constexpr int kLoadCodebook = 1031;
constexpr int kLoadDictionary = 1037;
constexpr int kSaveDictionary = 1038;
constexpr int kIterationText = 1039;
constexpr int kProbabilityText = 1040;
constexpr int kParameterEstimation = 1071;
constexpr int kViewEstimationDictionary = 1090;
constexpr int kParameterReestimation = 1089;
constexpr int kEstimationList = 1116;
constexpr int kAddEstimationFiles = 1033;
constexpr int kRemoveEstimationFiles = 1034;
constexpr int kEstimationSummary = 1036;

// The segmentation revision and supervision dialogs' buttons below their lists.
constexpr int kViewSelectedFiles = 1126;
constexpr int kStopSegmentation = 1130;
constexpr int kAddToDatabase = 1132;
constexpr int kEditTranscription = 1133;
constexpr int kStopAdding = 1135;
constexpr int kRemoveFromDatabase = 1137;
constexpr int kStopRemoving = 1139;

// One control of a row: its id, kind, width and text.
struct RowCell {
    int id;
    platform::ControlKind kind;
    int width;
    const char* text;
};

// Appends the cells left to right from x, `gap` dialog units apart, all at y with that height.
void AddRow(std::vector<platform::ControlTemplate>& controls, int x, int y, int height, int gap,
            std::initializer_list<RowCell> cells);
// "Add files...", "Remove selected files" and the in-memory check box of a file list, from x = 7.
void AddFileButtons(std::vector<platform::ControlTemplate>& controls, int y, int add, int remove, int inMemory);
// Start, Stop and Reset, each `width` wide, `step` apart from x.
void AddTrainButtons(std::vector<platform::ControlTemplate>& controls, int x, int y, int width, int step);
// "Load codebook...", "Load phonetic dictionary..." and "Save phonetic dictionary..." at the top, from x = 7.
void AddDictionaryButtons(std::vector<platform::ControlTemplate>& controls, int codebookWidth, int gap);
// A label and the value text beside it, `gap` apart.
struct LabelledValue {
    int x;
    int labelWidth;
    int valueWidth;
};
// "Iteration" and "Probability" with their value texts ("0", ids kIterationText and kProbabilityText).
void AddIterationTexts(std::vector<platform::ControlTemplate>& controls, int y, int height, int gap,
                       platform::ControlKind valueKind, LabelledValue iteration, LabelledValue probability);
// The two-line button block below a segmentation list: `first` and `second` (with "Stop Segmentation"
// below it), "Add to database", "Remove from database" (each with its stop button below) and "Edit
// transcription".
void AddRevisionButtons(std::vector<platform::ControlTemplate>& controls, RowCell first, RowCell second);
// The dialog's EXIT button (the default button, id 1).
platform::ControlTemplate ExitButton(int x, int y);

} // namespace resources
