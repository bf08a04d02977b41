// The experiments of the expression segmentation supervision dialog: the ".ttcfg" configurations of a
// folder tree (each with its expression model), the training and test recordings of the chosen one
// (analysed ".sms" files with their ".seg" user scores), and Run, the expressive transcription of every
// test recording of every configuration phrase by phrase, each written as a user score
// "<recording>.<configuration>.seg" beside the recording. Rows of the three lists are kept as text cells.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "karaoke/ExpressionModel.h"
#include "karaoke/ExpressionScoreList.h"
#include "smsmodel/SmsFile.h"

class CExpressionScore;

class CExpressionSupervision {
public:
    enum List { kConfigurations, kTraining, kTest };
    static constexpr int kListCount = 3;

    // The recordings of one folder tree: the generics of the SMS files (frames left on disk in the
    // files held open here) and their user scores, generic g and score g of the same recording.
    struct Recordings {
        Recordings();
        ~Recordings();
        void Clear();
        int GetCount() const { return scores.GetCount(); }

        std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> handles;
        CSmsFile file;
        CExpressionScoreList scores;
        std::vector<std::string> paths; // the ".sms" paths
    };

    // folder ends with a path separator.
    explicit CExpressionSupervision(std::string folder);
    ~CExpressionSupervision();

    static int ColumnCount(List list);
    static const char* Header(List list, int column);
    static bool RightAligned(List list, int column);
    static int ColumnWidth(List list, int column);

    // Adds a row per readable ".ttcfg" file of the tree.
    void ScanConfigurations(const std::string& folder);
    // Selects configuration row r: the training and test lists are loaded anew from its folders.
    void SelectConfiguration(int row);
    // Transcribes the test recordings of every configuration in row order; the lists stay as they were
    // and the last row becomes the current configuration. A file that cannot be written gets the
    // writer's message and Run goes on. Returns the number of user scores written.
    int Run();

    // The recordings of a tree with a user score each, appended to *out; with rows kTraining or kTest
    // each gets a row of that list: "FileName", "Path", "Duration" and, for test recordings,
    // "Transcription".
    static constexpr int kNoRows = -1;
    void LoadRecordings(const std::string& folder, Recordings* out, int rows);

    // Phrases of a score as note ranges (first, last): a phrase closes at a "Silence" note after at
    // least one other note, and at a last note that is no "Silence"; the next one starts at that
    // silence. Notes at the end that close no phrase (only silences) make no range.
    static std::vector<std::pair<int, int>> Phrases(const CExpressionScore& score);
    // 1 + the "Silence" notes among notes 1 .. count - 2.
    static int PhraseCount(const CExpressionScore& score);
    // The whole transcription of one recording: each phrase transcribed over its frames, the silence
    // that closes a phrase left to the next one, trailing silences appended as they are.
    static void TranscribeRecording(const CExpressionModel* model, const CSmsTrack* track,
                                    const CExpressionScore& score, CExpressionScore* result);
    // "<recording without .sms>.<configuration name without .ttcfg>.seg".
    static std::string TranscriptionPath(const std::string& smsPath, const std::string& configurationName);

    int GetRowCount(List list) const { return static_cast<int>(rows_[list].size()); }
    const std::string& GetCell(List list, int row, int column) const;
    int GetCurrentConfiguration() const { return current_; }
    CExpressionModel* GetModel(int row) const;
    const Recordings& GetTraining() const { return training_; }
    const Recordings& GetTest() const { return test_; }
    const std::string& GetFolder() const { return folder_; }

private:
    using Row = std::vector<std::string>;
    void AddRecording(const std::string& folder, const std::string& name, Recordings* out, int rows);

    std::string folder_;
    std::array<std::vector<Row>, kListCount> rows_;
    std::vector<std::unique_ptr<CExpressionModel>> models_; // one per configuration row
    int current_ = -1;
    Recordings training_;
    Recordings test_;
};
