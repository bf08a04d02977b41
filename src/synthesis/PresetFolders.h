// The folders in which the synthesis looks for its preset data (the SMS and envelope files of the
// voice effects), searched in order: the setting "Paths/PresetFolders". The application fills the
// list from its settings at start; tests set folders of their own.
#pragma once

#include <string>
#include <vector>

inline constexpr char kPresetFoldersKey[] = "Paths/PresetFolders";

std::vector<std::string> GetPresetFolders();
void SetPresetFolders(std::vector<std::string> folders);
// The folders of the setting's text: separated by ";", empty entries dropped.
void SetPresetFoldersFromSetting(const std::string& value);

// The path of a preset file (name may use "\" or "/"): in the first folder where it opens for reading;
// when it opens nowhere, its path in the last folder (the name alone without folders).
std::string FindPresetFile(const std::string& name);
// The path of a preset that has one fixed place: the first folder.
std::string FixedPresetFile(const std::string& name);
