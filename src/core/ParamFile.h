// Reader of the text parameter files and of the singer definition files. A command makes one
// on the chosen path with the kind of file, reads, takes what it needs and deletes it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class CChartDB;
class CParamSetList;
class CSmsAnalysisParams;
class CSynthesisParams;

class CParamFile {
public:
    // kind 1: analysis parameter file or singer definition file; 2: synthesis parameter file.
    CParamFile(const char* path, int kind);

    int GetKind() const { return kind_; }
    const std::string& GetPath() const { return path_; }

    // Read the whole file at the object's path (or at `path`) into `text`, carriage returns
    // before line feeds dropped; 0, or 1 after "wrong score file: %s\n" when it cannot be read.
    int ReadText(std::string* text) const;
    int ReadTextFrom(std::string* text, const char* path) const;

    // What ParseParams met: the number of wrong lines, the first of them (0 for none) and whether
    // any parameter line was applied.
    struct ParseReport {
        int wrongLines = 0;
        int firstWrongLine = 0;
        bool anyApplied = false;
    };
    // Fills the list from the text of a parameter file: one set per block of lines, each line a
    // keyword of the table and its values (a text value may be double-quoted, see the writers).
    // Lines with an unknown keyword or unusable values are skipped and reported in one message at
    // the end: "wrong sms parameter in line %d\n" for the first, and how many more there were.
    // Returns 0.
    int ParseParams(const std::string& text, const char* const* keywords, const char* types, int keywordCount,
                    CParamSetList* list, ParseReport* report = nullptr) const;
    // Reads the file into a new list of analysis (kind 1) or synthesis (kind 2) sets, owned by the
    // caller; 1 when the file cannot be read, is not text (refused with a message before any line is
    // read), holds wrong lines and no parameter line at all (another kind of text file), or the kind
    // is neither; else 0. Every refusal of a file has said why in a message, so callers add none.
    int ReadParams(std::unique_ptr<CParamSetList>* out) const;

    // Write every parameter that differs from its default into a file opened by the caller, in a
    // form this reader reads back exactly: the envelopes that are no longer untouched (all their
    // points or samples), the scalars that differ from a default set's (numbers in their shortest
    // exact form) and the texts that are not empty (in double quotes where they hold separators).
    // 2 for a null set or file, 1 when the file does not take the text, else 0.
    static int WriteSynthesisParams(const CSynthesisParams* set, std::FILE* file);
    static int WriteAnalysisParams(const CSmsAnalysisParams* set, std::FILE* file);

    // Reads the main singer definition file at the object's path, "Singer.def" in the current
    // folder and the singer and musical files they name into `db` (made by the caller in mode 1);
    // 0 on success, 1 on any failure (entries appended before a failure stay).
    int ReadChartDB(CChartDB* db) const;

private:
    int kind_;
    std::string path_;
};
