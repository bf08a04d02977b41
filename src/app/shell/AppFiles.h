// The file prompts of the application's commands and what they share: the chosen path is
// refused (with a message) when it is too long to hand on, and new files are written beside
// the chosen one before they replace it.
#pragma once

#include <string>

namespace appfiles {

// Paths of this many characters or more are refused.
constexpr std::size_t kMaxPathLength = 250;

// The chosen path, or "" when cancelled or refused. filter: "description|pattern|...||".
std::string ChooseOpenFile(const char* title, const char* filter);
std::string ChooseSaveFile(const char* title, const char* filter, const char* defaultExtension);
// Whether the path ends in the extension (".wav"), ignoring case.
bool HasExtension(const std::string& path, const char* extension);
// A name beside path with the same extension, for writing a file before it replaces path.
std::string PartialPath(const std::string& path);
std::string Format(const char* format, int value);
// A folder chosen in a folder browser with a trailing separator; "" after "Error getting path!" when
// it is no folder.
std::string ChosenFolderPath(const std::string& chosen);

} // namespace appfiles
