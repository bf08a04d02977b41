// Whole-file input and output for the readers and writers that take a file as one text or byte
// string (score and MIDI files, keyword files, reports): a file is read at once, and a new file is
// written completely beside the old one (".new") and flushed to the disk before it replaces it
// (platform::files::ReplaceFile).
#pragma once

#include <string>

namespace wholefile {

// False when the file cannot be opened (bytes then stay as they were) or cannot be read to its end
// (a folder cannot).
bool Read(const char* path, std::string* bytes);
// False when the file could not be written; an old file at path is then left as it was.
bool Write(const char* path, const std::string& bytes);

} // namespace wholefile
