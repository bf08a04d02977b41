// The layouts and control ids of the codebook generation dialog and the voice-recognition training
// dialog, with the commands that open them.
#pragma once

#include "platform/DialogTemplate.h"
#include "resources/DialogTable.h"

namespace resources {

namespace command {
constexpr int kCodebookGeneration = 6005;
constexpr int kTrainRecognitionDatabase = 6006;
} // namespace command

constexpr int kCodebookGenerationDialog = 136;
constexpr int kCodebookFileList = 1006;
constexpr int kCodebookAddFiles = 1007;
constexpr int kCodebookRemoveFiles = 1016;
constexpr int kCodebookLoadInMemory = 1017;
constexpr int kCodebookSave = 1018;
constexpr int kCodebookStatus = 1019;
// Per stream in the dialog's order Mel, Delta Energy, Delta Mel, Voiceness, Energy.
struct CodebookStreamControls {
    int caption;
    int enable;       // check box; 0 for the mel streams
    int coefficients; // edit field of the mel streams; 0 for the others
    int symbols;
    int graph;
    int displays[6]; // 0 past the stream's displays
    int distortion, pass, average;
    const char* captionText;
    const char* coefficientsText;
};
inline constexpr CodebookStreamControls kCodebookStreams[5] = {
    {1043,
     0,
     1103,
     1117,
     1104,
     {1002, 1011, 1012, 1013, 1014, 1015},
     1072,
     1091,
     1105,
     "Mel Coefficients",
     "Number of Mels"},
    {1044, 1106, 0, 1102, 1032, {1108, 0, 0, 0, 0, 0}, 1121, 1120, 1141, "Delta Energy Coefficient", nullptr},
    {1045,
     0,
     1107,
     1119,
     1118,
     {1109, 1110, 1111, 1112, 1114, 1115},
     1143,
     1142,
     1041,
     "Delta Mel Coefficients",
     "Number of Delta Mels"},
    {1052, 1144, 0, 1042, 1048, {1145, 0, 0, 0, 0, 0}, 1050, 1049, 1051, "Voiceness", nullptr},
    {1153, 1054, 0, 1151, 1152, {1055, 0, 0, 0, 0, 0}, 1155, 1154, 1156, "Energy", nullptr},
};

constexpr int kTrainDatabaseDialog = 448;
constexpr int kEstimationInMemory = 1035;
constexpr int kDatabaseList = 1025;
constexpr int kAddDatabaseFiles = 1026;
constexpr int kRemoveDatabaseFiles = 1027;
constexpr int kDatabaseInMemory = 1028;
constexpr int kDatabaseSummary = 1029;
constexpr int kViewSelectedDatabaseFiles = 1113;
constexpr int kViewDatabaseDictionary = 1101;
// Pictures: above the estimation list, above the database list, beside the estimation buttons.
constexpr int kEstimationCaptionBitmap = 618;
constexpr int kDatabaseCaptionBitmap = 619;
constexpr int kEstimationButtonsBitmap = 137;

// The layout of one of these dialogs; a template with id 0 for another id.
platform::DialogTemplate LoadRecognitionTrainingDialog(int id);

} // namespace resources
