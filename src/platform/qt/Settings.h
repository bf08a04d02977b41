// The user's settings: remembered folders ("RecentDirectory": "SoundFile", "SingerInfo"),
// the four recent files, the main window's place. An INI file in the user's configuration
// folder; tests keep them in memory.
#pragma once

#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace platform {

class Settings {
public:
    static constexpr int kRecentFileCount = 4;

    // Files under <configuration folder>/<organisation>/<application>.ini.
    static void open(const std::string& organisation, const std::string& application);
    // Nothing touches the disk until the next open().
    static void useMemory();
    static std::string filePath();

    static std::string value(const std::string& section, const std::string& key, const std::string& fallback = {});
    static void setValue(const std::string& section, const std::string& key, const std::string& value);
    static int intValue(const std::string& section, const std::string& key, int fallback);

    // Most recent first, at most four, no duplicates.
    static std::vector<std::string> recentFiles();
    static void addRecentFile(const std::string& path);
    static void removeRecentFile(const std::string& path);

    static void sync();
};

}  // namespace platform
