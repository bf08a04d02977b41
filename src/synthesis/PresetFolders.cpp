/*
 * Resolves preset file names against one process-wide folder list. The setters replace the whole
 * list, while each lookup takes its own copy first, so a list installed during a search does not
 * disturb it. Joined paths come out with "/" separators, whichever kind the folder or the name
 * used.
 */
#include "synthesis/PresetFolders.h"

#include <cstdio>

#include "core/FileUtils.h"
#include "platform/Installable.h"

namespace {

platform::Installable<std::vector<std::string>>& Folders()
{
    static platform::Installable<std::vector<std::string>> folders;
    return folders;
}

std::string Join(const std::string& folder, const std::string& name)
{
    // An empty folder adds no slash, so the name stays relative instead of turning into a path
    // from the root.
    std::string path = NormalizeSeparators(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + NormalizeSeparators(name);
}

} // namespace

std::vector<std::string> GetPresetFolders()
{
    return Folders().get();
}

void SetPresetFolders(std::vector<std::string> folders)
{
    Folders().install(std::move(folders));
}

void SetPresetFoldersFromSetting(const std::string& value)
{
    std::vector<std::string> folders;
    size_t start = 0;
    // For "a;;b" the entries are "a", an empty one that is dropped, and "b"; the last round sets
    // start past the size, which ends the loop.
    while (start <= value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos)
            end = value.size();
        if (end > start)
            folders.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    SetPresetFolders(std::move(folders));
}

std::string FindPresetFile(const std::string& name)
{
    const std::vector<std::string> folders = GetPresetFolders();
    std::string path = NormalizeSeparators(name);
    for (const std::string& folder : folders) {
        path = Join(folder, name);
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            std::fclose(file);
            return path;
        }
    }
    return path;
}

std::string FixedPresetFile(const std::string& name)
{
    const std::vector<std::string> folders = GetPresetFolders();
    return folders.empty() ? NormalizeSeparators(name) : Join(folders.front(), name);
}
