// The layouts and control ids of the automatic-segmentation revision dialog and the phonetic
// dictionary view and changes dialogs, with the commands that open them.
#pragma once

#include "platform/DialogTemplate.h"
#include "resources/DialogTable.h"

namespace resources {

namespace command {
constexpr int kSegmentateFolder = 1136;
constexpr int kViewPhoneticDictionary = 6009;
} // namespace command

constexpr int kCorvinSegmentateDialog = 1126;
constexpr int kSegmentationList = 1125;
constexpr int kSegmentateFiles = 1127;

constexpr int kDictionaryChangesDialog = 138;
constexpr int kOldUnitList = 1046;
constexpr int kNewUnitList = 1047;
constexpr int kOldDictionaryCaption = 1146;
constexpr int kNewDictionaryCaption = 1147;
constexpr int kTranslateSelection = 1148;
constexpr int kOldSelectionText = 1149;
constexpr int kNewSelectionText = 1150;

constexpr int kDictionaryViewDialog = 139;
constexpr int kDictionaryUnitList = 1053;
constexpr int kMelSymbols = 1056;
constexpr int kMelCoefficients = 1057;
constexpr int kDeltaEnergySymbols = 1058;
constexpr int kDeltaEnergyUsed = 1059;
constexpr int kDeltaMelCoefficients = 1060;
constexpr int kDeltaMelSymbols = 1061;
constexpr int kVoicenessSymbols = 1062;
constexpr int kVoicenessUsed = 1063;
constexpr int kMelCaption = 1064;
constexpr int kDeltaEnergyCaption = 1065;
constexpr int kDeltaMelCaption = 1066;
constexpr int kVoicenessCaption = 1067;
constexpr int kEnergyCaption = 1068;
constexpr int kEnergySymbols = 1069;
constexpr int kEnergyUsed = 1070;

// The layout of one of these dialogs; a template with id 0 for another id.
platform::DialogTemplate LoadSegmentationDialog(int id);

} // namespace resources
