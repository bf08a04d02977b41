/*
 * Builds the layouts of three dialogs by id: the revision of a segmentation, the comparison of two
 * dictionaries and the view of one. Two are plain literals, while the first is put together in
 * steps because helpers supply its buttons. LoadDialog reaches this code only for ids it lists
 * itself, so a dialog added here needs a case there too.
 */
#include "resources/SegmentationDialogs.h"

namespace resources {

using platform::ControlKind;

platform::DialogTemplate LoadSegmentationDialog(int id)
{
    switch (id) {
    // The control list has to be assigned before AddRevisionButtons gets it. The assignment
    // replaces the whole vector of controls, so in the other order anything the helper had put
    // there would be lost.
    case kCorvinSegmentateDialog: {
        platform::DialogTemplate t{id, "Revise automatic segmentation", 711, 439, {}};
        t.controls = {{kSegmentationList, ControlKind::Frame, 7, 7, 697, 395, ""}, ExitButton(654, 418)};
        AddRevisionButtons(t.controls, {kViewSelectedFiles, ControlKind::Button, 90, "View selected files"},
                           {kSegmentateFiles, ControlKind::Button, 90, "Segmentate files"});
        return t;
    }
    // Old and new dictionary stand in two equal columns, 7 to 165 and 175 to 333, and a change to
    // one side should be mirrored on the other. The translate button is centred under them: 120 +
    // 100 / 2 = 170, half of the width 340.
    case kDictionaryChangesDialog:
        return {id,
                "Phonetic dictionary changes",
                340,
                240,
                {{kOldDictionaryCaption, ControlKind::LabelCentre, 7, 4, 158, 16, ""},
                 {kNewDictionaryCaption, ControlKind::LabelCentre, 175, 4, 158, 16, ""},
                 {kOldUnitList, ControlKind::Frame, 7, 24, 158, 146, ""},
                 {kNewUnitList, ControlKind::Frame, 175, 24, 158, 146, ""},
                 {kOldSelectionText, ControlKind::Label, 7, 175, 158, 20, ""},
                 {kNewSelectionText, ControlKind::Label, 175, 175, 158, 20, ""},
                 {kTranslateSelection, ControlKind::Button, 120, 200, 100, 14, "Translate selection"},
                 {1, ControlKind::DefaultButton, 283, 219, 50, 14, "OK"}}};
    // The right side is five blocks spaced 28 apart, with captions at 7, 35, 63, 91 and 119 and a
    // detail row 12 below each. A sixth would go at 147 and 159, still above the OK button at 239.
    // Fixed words have id 0; the numbers start as "0" and carry ids so they can be set.
    case kDictionaryViewDialog:
        return {id,
                "Dictionary view",
                342,
                260,
                {{kDictionaryUnitList, ControlKind::Frame, 7, 7, 202, 246, ""},
                 {kEnergyCaption, ControlKind::Label, 217, 7, 118, 10, "Energy"},
                 {kEnergyUsed, ControlKind::Label, 217, 19, 50, 10, "Used"},
                 {0, ControlKind::Label, 272, 19, 35, 10, "Symbols"},
                 {kEnergySymbols, ControlKind::LabelRight, 307, 19, 28, 10, "0"},
                 {kDeltaEnergyCaption, ControlKind::Label, 217, 35, 118, 10, "Delta Energy"},
                 {kDeltaEnergyUsed, ControlKind::Label, 217, 47, 50, 10, "Used"},
                 {0, ControlKind::Label, 272, 47, 35, 10, "Symbols"},
                 {kDeltaEnergySymbols, ControlKind::LabelRight, 307, 47, 28, 10, "0"},
                 {kMelCaption, ControlKind::Label, 217, 63, 118, 10, "Mel"},
                 {0, ControlKind::Label, 217, 75, 40, 10, "Coefficients"},
                 {kMelCoefficients, ControlKind::LabelRight, 257, 75, 12, 10, "0"},
                 {0, ControlKind::Label, 272, 75, 35, 10, "Symbols"},
                 {kMelSymbols, ControlKind::LabelRight, 307, 75, 28, 10, "0"},
                 {kDeltaMelCaption, ControlKind::Label, 217, 91, 118, 10, "Delta Mel"},
                 {0, ControlKind::Label, 217, 103, 40, 10, "Coefficients"},
                 {kDeltaMelCoefficients, ControlKind::LabelRight, 257, 103, 12, 10, "0"},
                 {0, ControlKind::Label, 272, 103, 35, 10, "Symbols"},
                 {kDeltaMelSymbols, ControlKind::LabelRight, 307, 103, 28, 10, "0"},
                 {kVoicenessCaption, ControlKind::Label, 217, 119, 118, 10, "Voiceness"},
                 {kVoicenessUsed, ControlKind::Label, 217, 131, 50, 10, "Used"},
                 {0, ControlKind::Label, 272, 131, 35, 10, "Symbols"},
                 {kVoicenessSymbols, ControlKind::LabelRight, 307, 131, 28, 10, "0"},
                 {1, ControlKind::DefaultButton, 285, 239, 50, 14, "OK"}}};
    default:
        return {};
    }
}

} // namespace resources
