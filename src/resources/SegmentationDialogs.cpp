#include "resources/SegmentationDialogs.h"

namespace resources {

using platform::ControlKind;

platform::DialogTemplate LoadSegmentationDialog(int id)
{
    switch (id) {
    case kCorvinSegmentateDialog:
        return {id,
                "Revise automatic segmentation",
                711,
                439,
                {{kSegmentationList, ControlKind::Frame, 7, 7, 697, 395, ""},
                 {1, ControlKind::DefaultButton, 654, 418, 50, 14, "EXIT"},
                 {kViewSelectedFiles, ControlKind::Button, 7, 408, 80, 14, "View selected files"},
                 {kSegmentateFiles, ControlKind::Button, 95, 408, 80, 14, "Segmentate files"},
                 {kStopSegmentation, ControlKind::Button, 95, 424, 80, 14, "Stop Segmentation"},
                 {kAddToDatabase, ControlKind::Button, 183, 408, 80, 14, "Add to database"},
                 {kStopAdding, ControlKind::Button, 183, 424, 80, 14, "Stop Adding"},
                 {kRemoveFromDatabase, ControlKind::Button, 271, 408, 80, 14, "Remove from database"},
                 {kStopRemoving, ControlKind::Button, 271, 424, 80, 14, "Stop removing"},
                 {kEditTranscription, ControlKind::Button, 359, 408, 80, 14, "Edit transcription"}}};
    case kDictionaryChangesDialog:
        return {id,
                "Phonetic dictionary changes",
                340,
                240,
                {{kOldDictionaryCaption, ControlKind::LabelCentre, 7, 7, 158, 10, ""},
                 {kNewDictionaryCaption, ControlKind::LabelCentre, 175, 7, 158, 10, ""},
                 {kOldUnitList, ControlKind::Frame, 7, 20, 158, 150, ""},
                 {kNewUnitList, ControlKind::Frame, 175, 20, 158, 150, ""},
                 {kOldSelectionText, ControlKind::Label, 7, 175, 158, 20, ""},
                 {kNewSelectionText, ControlKind::Label, 175, 175, 158, 20, ""},
                 {kTranslateSelection, ControlKind::Button, 120, 200, 100, 14, "Translate selection"},
                 {1, ControlKind::DefaultButton, 283, 219, 50, 14, "OK"}}};
    case kDictionaryViewDialog:
        return {id,
                "Dictionary view",
                320,
                260,
                {{kDictionaryUnitList, ControlKind::Frame, 7, 7, 180, 246, ""},
                 {kEnergyCaption, ControlKind::Label, 195, 7, 118, 10, "Energy"},
                 {kEnergyUsed, ControlKind::Label, 195, 19, 50, 10, "Used"},
                 {0, ControlKind::Label, 250, 19, 35, 10, "Symbols"},
                 {kEnergySymbols, ControlKind::LabelRight, 285, 19, 28, 10, "0"},
                 {kDeltaEnergyCaption, ControlKind::Label, 195, 35, 118, 10, "Delta Energy"},
                 {kDeltaEnergyUsed, ControlKind::Label, 195, 47, 50, 10, "Used"},
                 {0, ControlKind::Label, 250, 47, 35, 10, "Symbols"},
                 {kDeltaEnergySymbols, ControlKind::LabelRight, 285, 47, 28, 10, "0"},
                 {kMelCaption, ControlKind::Label, 195, 63, 118, 10, "Mel"},
                 {0, ControlKind::Label, 195, 75, 45, 10, "Coefficients"},
                 {kMelCoefficients, ControlKind::LabelRight, 240, 75, 10, 10, "0"},
                 {0, ControlKind::Label, 250, 75, 35, 10, "Symbols"},
                 {kMelSymbols, ControlKind::LabelRight, 285, 75, 28, 10, "0"},
                 {kDeltaMelCaption, ControlKind::Label, 195, 91, 118, 10, "Delta Mel"},
                 {0, ControlKind::Label, 195, 103, 45, 10, "Coefficients"},
                 {kDeltaMelCoefficients, ControlKind::LabelRight, 240, 103, 10, 10, "0"},
                 {0, ControlKind::Label, 250, 103, 35, 10, "Symbols"},
                 {kDeltaMelSymbols, ControlKind::LabelRight, 285, 103, 28, 10, "0"},
                 {kVoicenessCaption, ControlKind::Label, 195, 119, 118, 10, "Voiceness"},
                 {kVoicenessUsed, ControlKind::Label, 195, 131, 50, 10, "Used"},
                 {0, ControlKind::Label, 250, 131, 35, 10, "Symbols"},
                 {kVoicenessSymbols, ControlKind::LabelRight, 285, 131, 28, 10, "0"},
                 {1, ControlKind::DefaultButton, 263, 239, 50, 14, "OK"}}};
    default:
        return {};
    }
}

} // namespace resources
