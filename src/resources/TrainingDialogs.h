// The layouts and control ids of the singer-database training dialog (182) and the expression
// segmentation supervision dialog (1128), with the commands that open them.
#pragma once

#include "platform/DialogTemplate.h"
#include "resources/DialogTable.h"

namespace resources {

namespace command {
constexpr int kTrainSingerDatabase = 183;
constexpr int kExpressionTrainAndTest = 11002;
} // namespace command

// The singer-database training dialog has the voice-recognition training dialog's ids for its controls.
namespace dbtrain {
constexpr int kDialog = 182;
constexpr int kDatabaseList = kEstimationList;
constexpr int kAddDatabases = kAddEstimationFiles;
constexpr int kRemoveDatabases = kRemoveEstimationFiles;
constexpr int kSummary = kEstimationSummary;
constexpr int kViewDictionary = kViewEstimationDictionary;
constexpr int kReestimation = kParameterReestimation;
constexpr int kStart = kTrainStart;
constexpr int kStop = kTrainStop;
constexpr int kReset = kTrainReset;
constexpr int kIteration = kIterationText;
constexpr int kProbability = kProbabilityText;
using resources::kLoadCodebook;
using resources::kLoadDictionary;
using resources::kParameterEstimation;
using resources::kSaveDictionary;
} // namespace dbtrain

// The supervision dialog has the segmentation revision dialog's buttons, with "Run" in front.
namespace supervision {
constexpr int kDialog = 1128;
constexpr int kTestList = 13000;
constexpr int kTrainingList = 13001;
constexpr int kConfigurationList = 13002;
constexpr int kRun = 13003;
using resources::kAddToDatabase;
using resources::kEditTranscription;
using resources::kRemoveFromDatabase;
using resources::kStopAdding;
using resources::kStopRemoving;
using resources::kStopSegmentation;
using resources::kViewSelectedFiles;
} // namespace supervision

// The layout of one of these dialogs; a template with id 0 for another id.
platform::DialogTemplate LoadTrainingDialog(int id);

} // namespace resources
