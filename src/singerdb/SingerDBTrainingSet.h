// The material of the singer-database training dialog: a phonetic dictionary (created empty) with the
// codebook loaded into it, and the singer databases added by their "*.inf" files, each listed with the
// number and total duration of its articulation and stationary templates. The set owns the dictionary
// and the databases; row i of the list is database i.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "recognition/PhoneticDictionary.h"

class CSingerDB;

// Templates of a database: articulations with the durations of their EpR track's regions 1 and 2,
// stationary templates with the duration of region 1.
struct SingerDBTemplateCounts {
    int articulations = 0;
    double articulationSeconds = 0.0;
    int stationaries = 0;
    double stationarySeconds = 0.0;
};

// Walks the articulation and stationary categories of the voice database, for every unit index of the
// database's dictionary, loading each template's EpR track without frames.
SingerDBTemplateCounts CountSingerDBTemplates(CSingerDB& db);

class CSingerDBTrainingSet {
public:
    static constexpr int kColumns = 5;
    // Results of AddDatabase.
    enum AddResult { kAdded, kAlreadyLoaded, kNotInfoFile, kNotLoaded };

    CSingerDBTrainingSet();
    ~CSingerDBTrainingSet();

    static const char* Header(int column);
    static bool RightAligned(int column) { return column > 0; }
    static int ColumnWidth(int column);

    // A ".cdb" read into a new codebook that replaces the dictionary's; 0, or 1 after a message naming
    // the file (the dictionary keeps its codebook).
    int LoadCodebook(const std::string& path);
    // A dictionary description read into the dictionary (units get models over an attached codebook);
    // 0, or 1 after a message naming the file.
    int LoadDescription(const std::string& path);
    // "Load a codebook first!" (1) without a codebook; else the dictionary written as a ".phd" record
    // file (0), or 1 after a message when it cannot be written (an old file stays).
    int SaveDictionary(const std::string& path);
    bool HasCodebook() const { return (dictionary_->GetFlags() & CPhoneticDictionary::kHasCodebook) != 0; }

    // Adds the database whose ".inf" file is given (its folder is the database), counting its templates.
    // kAlreadyLoaded after "DB <path> already loaded!"; kNotInfoFile for another extension; kNotLoaded
    // when its ".dat" file cannot be read (after the loader's message).
    AddResult AddDatabase(const std::string& infoPath);
    // Deletes the databases of these rows; later ones move down.
    void RemoveRows(std::vector<int> rows);

    int GetCount() const { return static_cast<int>(rows_.size()); }
    CSingerDB* GetDatabase(int row) const;
    // The database folder (no trailing separator).
    const std::string& GetPath(int row) const { return rows_[static_cast<std::size_t>(row)].path; }
    const SingerDBTemplateCounts& GetCounts(int row) const { return rows_[static_cast<std::size_t>(row)].counts; }
    // Path, "%d" and "%.2f" of the articulation count and duration, then of the stationary ones.
    std::string GetCell(int row, int column) const;
    CPhoneticDictionary& Dictionary() { return *dictionary_; }

private:
    struct Row {
        std::string path;
        std::unique_ptr<CSingerDB> db;
        SingerDBTemplateCounts counts;
    };
    std::unique_ptr<CPhoneticDictionary> dictionary_;
    std::vector<Row> rows_;
};
