#include "resources/RecognitionTrainingDialogs.h"

namespace resources {

using platform::ControlKind;

namespace {

// The controls of one stream row of the codebook generation dialog, its top at y.
void AddStreamRow(std::vector<platform::ControlTemplate>& controls, const CodebookStreamControls& s, int y)
{
    controls.push_back({s.caption, ControlKind::Frame, 7, y, 190, 15, ""});
    if (s.enable != 0)
        controls.push_back({s.enable, ControlKind::Frame, 7, y + 18, 60, 12, ""});
    else {
        controls.push_back({0, ControlKind::Label, 7, y + 20, 68, 8, s.coefficientsText});
        controls.push_back({s.coefficients, ControlKind::Edit, 76, y + 18, 26, 12, ""});
    }
    controls.push_back({0, ControlKind::Label, 7, y + 35, 68, 8, "Number of symbols"});
    controls.push_back({s.symbols, ControlKind::Edit, 76, y + 33, 26, 12, ""});
    const std::pair<const char*, int> texts[] = {
        {"Distortion", s.distortion}, {"Pass", s.pass}, {"Average", s.average}};
    for (int i = 0; i < 3; ++i) {
        controls.push_back({0, ControlKind::Label, 106, y + 18 + 10 * i, 34, 8, texts[i].first});
        controls.push_back({texts[i].second, ControlKind::LabelRight, 140, y + 18 + 10 * i, 60, 8, "??"});
    }
    controls.push_back({s.graph, ControlKind::Surface, 205, y, 110, 52, ""});
    for (int d = 0; d < 6 && s.displays[d] != 0; ++d)
        controls.push_back({s.displays[d], ControlKind::Surface, 320 + 48 * d, y, 45, 52, ""});
}

platform::DialogTemplate CodebookGenerationDialog()
{
    platform::DialogTemplate t{kCodebookGenerationDialog, "Codebook generation dialog", 614, 420, {}};
    t.controls = {{kCodebookFileList, ControlKind::Frame, 7, 7, 600, 88, ""},
                  {kCodebookStatus, ControlKind::Label, 7, 98, 300, 10, ""},
                  {kCodebookAddFiles, ControlKind::Button, 7, 110, 70, 14, "Add files..."},
                  {kCodebookRemoveFiles, ControlKind::Button, 82, 110, 85, 14, "Remove selected files"},
                  {kCodebookLoadInMemory, ControlKind::Frame, 172, 110, 70, 14, ""},
                  {kCodebookSave, ControlKind::Button, 247, 110, 70, 14, "Save codebook..."},
                  {kTrainStart, ControlKind::Button, 370, 110, 45, 14, "Start"},
                  {kTrainStop, ControlKind::Button, 420, 110, 45, 14, "Stop"},
                  {kTrainReset, ControlKind::Button, 470, 110, 45, 14, "Reset"},
                  {1, ControlKind::DefaultButton, 557, 110, 50, 14, "EXIT"}};
    for (int s = 0; s < 5; ++s)
        AddStreamRow(t.controls, kCodebookStreams[s], 130 + 58 * s);
    return t;
}

platform::DialogTemplate TrainDatabaseDialog()
{
    return {kTrainDatabaseDialog,
            "Train database",
            614,
            310,
            {{kLoadCodebook, ControlKind::Button, 7, 7, 90, 14, "Load codebook..."},
             {kLoadDictionary, ControlKind::Button, 102, 7, 110, 14, "Load phonetic dictionary..."},
             {kSaveDictionary, ControlKind::Button, 217, 7, 110, 14, "Save phonetic dictionary..."},
             {kEstimationCaptionBitmap, ControlKind::Surface, 7, 24, 150, 10, ""},
             {kEstimationList, ControlKind::Frame, 7, 36, 600, 90, ""},
             {kAddEstimationFiles, ControlKind::Button, 7, 130, 70, 14, "Add files..."},
             {kRemoveEstimationFiles, ControlKind::Button, 82, 130, 85, 14, "Remove selected files"},
             {kEstimationInMemory, ControlKind::Frame, 172, 130, 70, 14, ""},
             {kParameterEstimation, ControlKind::Button, 247, 130, 85, 14, "Parameter estimation"},
             {kViewEstimationDictionary, ControlKind::Button, 337, 130, 75, 14, "View dictionary..."},
             {kEstimationButtonsBitmap, ControlKind::Surface, 417, 128, 27, 16, ""},
             {kEstimationSummary, ControlKind::Label, 449, 133, 158, 10, ""},
             {kDatabaseCaptionBitmap, ControlKind::Surface, 7, 148, 150, 10, ""},
             {kDatabaseList, ControlKind::Frame, 7, 160, 600, 90, ""},
             {kAddDatabaseFiles, ControlKind::Button, 7, 254, 70, 14, "Add files..."},
             {kRemoveDatabaseFiles, ControlKind::Button, 82, 254, 85, 14, "Remove selected files"},
             {kDatabaseInMemory, ControlKind::Frame, 172, 254, 70, 14, ""},
             {kViewSelectedDatabaseFiles, ControlKind::Button, 247, 254, 85, 14, "View selected files"},
             {kParameterReestimation, ControlKind::Button, 337, 254, 85, 14, "Parameter reestimation"},
             {kViewDatabaseDictionary, ControlKind::Button, 427, 254, 75, 14, "View dictionary..."},
             {kDatabaseSummary, ControlKind::Label, 7, 272, 300, 10, ""},
             {kTrainStart, ControlKind::Button, 7, 288, 50, 14, "Start"},
             {kTrainStop, ControlKind::Button, 62, 288, 50, 14, "Stop"},
             {kTrainReset, ControlKind::Button, 117, 288, 50, 14, "Reset"},
             {0, ControlKind::Label, 180, 291, 35, 8, "Iteration"},
             {kIterationText, ControlKind::Label, 217, 291, 40, 8, "0"},
             {0, ControlKind::Label, 265, 291, 40, 8, "Probability"},
             {kProbabilityText, ControlKind::Label, 307, 291, 120, 8, "0"},
             {1, ControlKind::DefaultButton, 557, 288, 50, 14, "EXIT"}}};
}

} // namespace

platform::DialogTemplate LoadRecognitionTrainingDialog(int id)
{
    switch (id) {
    case kCodebookGenerationDialog:
        return CodebookGenerationDialog();
    case kTrainDatabaseDialog:
        return TrainDatabaseDialog();
    default:
        return {};
    }
}

} // namespace resources
