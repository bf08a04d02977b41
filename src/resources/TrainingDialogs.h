// The layouts and control ids of the singer-database training dialog (182) and the expression
// segmentation supervision dialog (1128), with the commands that open them.
#pragma once

#include "platform/DialogTemplate.h"

namespace resources {

namespace command {
constexpr int kTrainSingerDatabase = 183;
constexpr int kExpressionTrainAndTest = 11002;
} // namespace command

namespace dbtrain {
constexpr int kDialog = 182;
constexpr int kLoadCodebook = 1031;
constexpr int kLoadDictionary = 1037;
constexpr int kSaveDictionary = 1038;
constexpr int kDatabaseList = 1116;
constexpr int kAddDatabases = 1033;
constexpr int kRemoveDatabases = 1034;
constexpr int kSummary = 1036;
constexpr int kParameterEstimation = 1071;
constexpr int kViewDictionary = 1090;
constexpr int kReestimation = 1089;
constexpr int kStart = 1003;
constexpr int kStop = 1004;
constexpr int kReset = 1020;
constexpr int kIteration = 1039;
constexpr int kProbability = 1040;
} // namespace dbtrain

namespace supervision {
constexpr int kDialog = 1128;
constexpr int kTestList = 13000;
constexpr int kTrainingList = 13001;
constexpr int kConfigurationList = 13002;
constexpr int kRun = 13003;
constexpr int kAddToDatabase = 1132;
constexpr int kViewSelectedFiles = 1126;
constexpr int kStopSegmentation = 1130;
constexpr int kEditTranscription = 1133;
constexpr int kStopAdding = 1135;
constexpr int kRemoveFromDatabase = 1137;
constexpr int kStopRemoving = 1139;
} // namespace supervision

// The layout of one of these dialogs; a template with id 0 for another id.
platform::DialogTemplate LoadTrainingDialog(int id);

} // namespace resources
