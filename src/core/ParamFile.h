// Reader of the text parameter files and of the singer definition files. A command makes one
// on the chosen path with the kind of file, reads, takes what it needs and deletes it.
#pragma once

#include <string>

class CChartDB;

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

    // Reads the main singer definition file at the object's path, "Singer.def" in the current
    // folder and the singer and musical files they name into `db` (made by the caller in mode 1);
    // 0 on success, 1 on any failure (entries appended before a failure stay).
    int ReadChartDB(CChartDB* db) const;

private:
    int kind_;
    std::string path_;
};
