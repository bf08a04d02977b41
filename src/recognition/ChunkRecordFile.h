// Files that hold exactly one chunk record at their start: codebooks (".cdb", one "CODB") and phonetic
// dictionaries (".phd", one "PHDC").
#pragma once

#include <string>

class CChunk;

// Results besides 0.
constexpr int kRecordFileCannotOpen = 1; // the file cannot be opened, created or completely written
constexpr int kRecordFileBadRecord = 2;  // the file does not start with a whole record of the chunk's tag

// Writes the chunk's record into path + ".new", then renames that over `path`; an old file stays as it
// was on any failure.
int SaveChunkRecordFile(CChunk& chunk, const std::string& path);
// Reads the record at the start of the file into the chunk.
int LoadChunkRecordFile(CChunk& chunk, const std::string& path);
