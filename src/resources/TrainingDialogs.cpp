#include "resources/TrainingDialogs.h"

namespace resources {

using platform::ControlKind;

platform::DialogTemplate LoadTrainingDialog(int id)
{
    switch (id) {
    case dbtrain::kDialog:
        return {id,
                "Train database",
                520,
                300,
                {{dbtrain::kLoadCodebook, ControlKind::Button, 7, 7, 110, 14, "Load codebook..."},
                 {dbtrain::kLoadDictionary, ControlKind::Button, 123, 7, 110, 14, "Load phonetic dictionary..."},
                 {dbtrain::kSaveDictionary, ControlKind::Button, 239, 7, 110, 14, "Save phonetic dictionary..."},
                 {dbtrain::kDatabaseList, ControlKind::Frame, 7, 27, 506, 190, ""},
                 {dbtrain::kAddDatabases, ControlKind::Button, 7, 222, 90, 14, "Add DB's..."},
                 {dbtrain::kRemoveDatabases, ControlKind::Button, 103, 222, 90, 14, "Remove selected DB"},
                 {dbtrain::kSummary, ControlKind::Label, 199, 225, 314, 10, ""},
                 {dbtrain::kParameterEstimation, ControlKind::Button, 7, 242, 90, 14, "Parameter estimation"},
                 {dbtrain::kViewDictionary, ControlKind::Button, 103, 242, 90, 14, "View dictionary..."},
                 {dbtrain::kStart, ControlKind::Button, 7, 279, 50, 14, "Start"},
                 {dbtrain::kStop, ControlKind::Button, 63, 279, 50, 14, "Stop"},
                 {dbtrain::kReset, ControlKind::Button, 119, 279, 50, 14, "Reset"},
                 {0, ControlKind::Label, 183, 282, 35, 10, "Iteration"},
                 {dbtrain::kIteration, ControlKind::LabelRight, 218, 282, 30, 10, "0"},
                 {0, ControlKind::Label, 260, 282, 45, 10, "Probability"},
                 {dbtrain::kProbability, ControlKind::LabelRight, 305, 282, 90, 10, "0"},
                 {1, ControlKind::DefaultButton, 463, 279, 50, 14, "EXIT"}}};
    case supervision::kDialog:
        return {id,
                "Expression Segmentation Supervision",
                711,
                439,
                {{0, ControlKind::Label, 7, 4, 200, 9, "Configuration files"},
                 {supervision::kConfigurationList, ControlKind::Frame, 7, 14, 697, 110, ""},
                 {0, ControlKind::Label, 7, 128, 200, 9, "Training files"},
                 {supervision::kTrainingList, ControlKind::Frame, 7, 138, 697, 120, ""},
                 {0, ControlKind::Label, 7, 262, 200, 9, "Test files"},
                 {supervision::kTestList, ControlKind::Frame, 7, 272, 697, 130, ""},
                 {supervision::kRun, ControlKind::Button, 7, 408, 90, 14, "Run"},
                 {supervision::kViewSelectedFiles, ControlKind::Button, 103, 408, 90, 14, "View selected files"},
                 {supervision::kStopSegmentation, ControlKind::Button, 103, 424, 90, 14, "Stop Segmentation"},
                 {supervision::kAddToDatabase, ControlKind::Button, 199, 408, 90, 14, "Add to database"},
                 {supervision::kStopAdding, ControlKind::Button, 199, 424, 90, 14, "Stop Adding"},
                 {supervision::kRemoveFromDatabase, ControlKind::Button, 295, 408, 90, 14, "Remove from database"},
                 {supervision::kStopRemoving, ControlKind::Button, 295, 424, 90, 14, "Stop removing"},
                 {supervision::kEditTranscription, ControlKind::Button, 391, 408, 90, 14, "Edit transcription"},
                 {1, ControlKind::DefaultButton, 654, 418, 50, 14, "EXIT"}}};
    default:
        return {};
    }
}

} // namespace resources
