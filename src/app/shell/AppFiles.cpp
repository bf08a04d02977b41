/*
 * Asks the user for file paths and does small jobs on path text. Both choosers send their answer
 * through one length check, which turns a refused path into an empty string.
 */
#include "app/shell/AppFiles.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "core/FileUtils.h"
#include "platform/MessageSink.h"
#include "platform/PromptSink.h"

namespace appfiles {

namespace {

std::string Accept(std::string path)
{
    // A path of exactly kMaxPathLength is refused too.
    if (path.size() >= kMaxPathLength) {
        platform::messages().show("The path is too long (250 characters or more): " + path);
        return {};
    }
    return path;
}

} // namespace

std::string ChooseOpenFile(const char* title, const char* filter)
{
    return Accept(platform::prompts().openFile(title, platform::Filter::fromLegacy(filter)));
}

std::string ChooseSaveFile(const char* title, const char* filter, const char* defaultExtension)
{
    return Accept(platform::prompts().saveFile(title, platform::Filter::fromLegacy(filter), defaultExtension));
}

bool HasExtension(const std::string& path, const char* extension)
{
    const std::string ext(extension);
    if (path.size() < ext.size())
        return false;
    // Compares the tail of the path, ignoring case.
    for (std::size_t i = 0; i < ext.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) !=
            std::tolower(static_cast<unsigned char>(ext[i])))
            return false;
    }
    return true;
}

std::string PartialPath(const std::string& path)
{
    const std::size_t dot = FindExtension(path);
    if (dot == std::string::npos || dot >= path.size())
        return path + ".partial";
    // The extension stays last: a.wav becomes a.partial.wav.
    return path.substr(0, dot) + ".partial" + path.substr(dot);
}

std::string Format(const char* format, int value)
{
    // The result is cut after 63 characters; format must take one int.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string ChosenFolderPath(const std::string& chosen)
{
    std::error_code error;
    // The error_code overload reports failure as false instead of throwing. An empty path is no
    // directory either, so back() below has a character to read.
    if (!std::filesystem::is_directory(chosen, error)) {
        platform::messages().show("Error getting path!");
        return {};
    }
    return chosen.back() == '/' ? chosen : chosen + "/";
}

} // namespace appfiles
