/*
 * Builds the layouts of two dialogs as lists of controls with ids, kinds, positions and sizes.
 * LoadRecognitionTrainingDialog picks the builder by dialog id; each builder starts a template,
 * places its own controls and calls the shared row helpers for the common buttons. The codebook
 * dialog also runs AddStreamRow over the kCodebookStreams table, so the form of a stream's row
 * follows from its table entry. Templates are made afresh and returned by value, so a caller may
 * change its copy.
 */
#include "resources/RecognitionTrainingDialogs.h"

namespace resources {

using platform::ControlKind;

namespace {

// The controls of one stream row of the codebook generation dialog, its top at y.
void AddStreamRow(std::vector<platform::ControlTemplate>& controls, const CodebookStreamControls& s, int y)
{
    controls.push_back({s.caption, ControlKind::Frame, 7, y, 190, 15, ""});
    // enable decides the form of the row: a non-zero id gives a check box, 0 gives the label and
    // field for the number of coefficients. coefficientsText is null in the table entries that
    // have a check box, so it may be read in the other branch only.
    if (s.enable != 0)
        controls.push_back({s.enable, ControlKind::Frame, 7, y + 18, 60, 12, ""});
    else {
        controls.push_back({0, ControlKind::Label, 7, y + 20, 72, 8, s.coefficientsText});
        controls.push_back({s.coefficients, ControlKind::Edit, 80, y + 18, 24, 12, ""});
    }
    // The labels are as wide as "Number of Delta Mels" needs; the fields hold up to four digits.
    controls.push_back({0, ControlKind::Label, 7, y + 35, 72, 8, "Number of symbols"});
    controls.push_back({s.symbols, ControlKind::Edit, 80, y + 33, 24, 12, ""});
    const std::pair<const char*, int> texts[] = {
        {"Distortion", s.distortion}, {"Pass", s.pass}, {"Average", s.average}};
    for (int i = 0; i < 3; ++i) {
        controls.push_back({0, ControlKind::Label, 106, y + 18 + 10 * i, 34, 8, texts[i].first});
        controls.push_back({texts[i].second, ControlKind::LabelRight, 140, y + 18 + 10 * i, 60, 8, "??"});
    }
    controls.push_back({s.graph, ControlKind::Surface, 205, y, 110, 52, ""});
    // The first 0 ends the list, so unused entries of displays have to come last. The test on d
    // comes first and keeps the index within the array's six.
    for (int d = 0; d < 6 && s.displays[d] != 0; ++d)
        controls.push_back({s.displays[d], ControlKind::Surface, 320 + 48 * d, y, 45, 52, ""});
}

platform::DialogTemplate CodebookGenerationDialog()
{
    platform::DialogTemplate t{kCodebookGenerationDialog, "Codebook generation dialog", 614, 420, {}};
    t.controls = {{kCodebookFileList, ControlKind::Frame, 7, 7, 600, 88, ""},
                  {kCodebookStatus, ControlKind::Label, 7, 98, 300, 10, ""}};
    AddFileButtons(t.controls, 110, kCodebookAddFiles, kCodebookRemoveFiles, kCodebookLoadInMemory);
    t.controls.push_back({kCodebookSave, ControlKind::Button, 247, 110, 70, 14, "Save codebook..."});
    AddTrainButtons(t.controls, 370, 110, 45, 50);
    t.controls.push_back(ExitButton(557, 110));
    // Rows are 52 units high at a spacing of 58: their tops run from 130 to 362, and the last row
    // ends at 414, within the dialog's height of 420.
    for (int s = 0; s < 5; ++s)
        AddStreamRow(t.controls, kCodebookStreams[s], 130 + 58 * s);
    return t;
}

platform::DialogTemplate TrainDatabaseDialog()
{
    platform::DialogTemplate t{kTrainDatabaseDialog, "Train database", 614, 310, {}};
    std::vector<platform::ControlTemplate>& c = t.controls;
    AddDictionaryButtons(c, 90, 5);
    c.push_back({kEstimationCaptionBitmap, ControlKind::Surface, 7, 24, 150, 10, ""});
    c.push_back({kEstimationList, ControlKind::Frame, 7, 36, 600, 90, ""});
    AddFileButtons(c, 130, kAddEstimationFiles, kRemoveEstimationFiles, kEstimationInMemory);
    AddRow(c, 247, 130, 14, 5,
           {{kParameterEstimation, ControlKind::Button, 85, "Parameter estimation"},
            {kViewEstimationDictionary, ControlKind::Button, 75, "View dictionary..."}});
    // The button row ends at 247 + 85 + 5 + 75 = 412. The picture follows at 417 and the summary
    // at 449, which ends at 607, level with the list's right edge; a wider button means moving
    // both.
    c.push_back({kEstimationButtonsBitmap, ControlKind::Surface, 417, 128, 27, 16, ""});
    c.push_back({kEstimationSummary, ControlKind::Label, 449, 133, 158, 10, ""});
    c.push_back({kDatabaseCaptionBitmap, ControlKind::Surface, 7, 148, 150, 10, ""});
    c.push_back({kDatabaseList, ControlKind::Frame, 7, 160, 600, 90, ""});
    AddFileButtons(c, 254, kAddDatabaseFiles, kRemoveDatabaseFiles, kDatabaseInMemory);
    AddRow(c, 247, 254, 14, 5,
           {{kViewSelectedDatabaseFiles, ControlKind::Button, 85, "View selected files"},
            {kParameterReestimation, ControlKind::Button, 85, "Parameter reestimation"},
            {kViewDatabaseDictionary, ControlKind::Button, 75, "View dictionary..."}});
    c.push_back({kDatabaseSummary, ControlKind::Label, 7, 272, 300, 10, ""});
    AddTrainButtons(c, 7, 288, 50, 55);
    AddIterationTexts(c, 291, 8, 2, ControlKind::Label, {180, 35, 40}, {265, 40, 120});
    c.push_back(ExitButton(557, 288));
    return t;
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
