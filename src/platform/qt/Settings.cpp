/*
 * Keeps string settings in one of two stores: an INI file through QSettings while fileSettings is
 * set, otherwise a map in memory. The public calls take settingsMutex and reach the store through
 * readRaw, writeRaw and removeRaw, which expect the lock to be held already. The recent files are
 * ordinary entries, read out as a list, changed there and written back whole.
 */
#include "platform/qt/Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <map>
#include <memory>
#include <mutex>

#include "platform/qt/QtSupport.h"

namespace platform {

namespace {

std::mutex settingsMutex;
std::unique_ptr<QSettings> fileSettings;
std::map<std::string, std::string> memory;

std::string keyOf(const std::string& section, const std::string& key)
{
    // QSettings takes the part before the slash as the INI section, so "RecentDirectory" and
    // "SoundFile" give SoundFile under [RecentDirectory].
    return section + "/" + key;
}

std::string readRaw(const std::string& k, const std::string& fallback)
{
    if (fileSettings)
        return qt::fromQ(fileSettings->value(qt::toQ(k), qt::toQ(fallback)).toString());
    auto it = memory.find(k);
    return it == memory.end() ? fallback : it->second;
}

void writeRaw(const std::string& k, const std::string& v)
{
    if (fileSettings)
        fileSettings->setValue(qt::toQ(k), qt::toQ(v));
    else
        memory[k] = v;
}

// The key of recent file i (1 .. kRecentFileCount).
std::string recentKey(int i)
{
    return "Recent File List/File" + std::to_string(i);
}

void removeRaw(const std::string& k)
{
    if (fileSettings)
        fileSettings->remove(qt::toQ(k));
    else
        memory.erase(k);
}

}  // namespace

void Settings::open(const std::string& organisation, const std::string& application)
{
    std::lock_guard<std::mutex> g(settingsMutex);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" +
                           qt::toQ(organisation);
    QDir().mkpath(folder);
    // Replacing an earlier QSettings destroys it, and its destructor writes out changes still
    // pending. Values held in the map are not carried over.
    fileSettings = std::make_unique<QSettings>(folder + "/" + qt::toQ(application) + ".ini", QSettings::IniFormat);
}

void Settings::useMemory()
{
    std::lock_guard<std::mutex> g(settingsMutex);
    fileSettings.reset();
    memory.clear();
}

std::string Settings::filePath()
{
    std::lock_guard<std::mutex> g(settingsMutex);
    return fileSettings ? qt::fromQ(fileSettings->fileName()) : std::string();
}

std::string Settings::value(const std::string& section, const std::string& key, const std::string& fallback)
{
    std::lock_guard<std::mutex> g(settingsMutex);
    return readRaw(keyOf(section, key), fallback);
}

void Settings::setValue(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> g(settingsMutex);
    writeRaw(keyOf(section, key), value);
}

int Settings::intValue(const std::string& section, const std::string& key, int fallback)
{
    // value() takes the lock itself; settingsMutex is not recursive, so holding it here as well
    // would deadlock.
    const std::string v = value(section, key);
    if (v.empty())
        return fallback;
    bool ok = false;
    const int n = QString::fromStdString(v).toInt(&ok);
    // Text such as "12px" or a number beyond int fails to convert and gives the fallback too.
    return ok ? n : fallback;
}

std::vector<std::string> Settings::recentFiles()
{
    std::lock_guard<std::mutex> g(settingsMutex);
    std::vector<std::string> out;
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const std::string f = readRaw(recentKey(i), "");
        if (!f.empty())
            out.push_back(f);
    }
    return out;
}

namespace {
// Rewrites all four slots and removes those past the end: with two files, File3 and File4 go, so
// old paths do not come back.
void storeRecent(const std::vector<std::string>& files)
{
    for (int i = 1; i <= Settings::kRecentFileCount; ++i) {
        const std::string k = recentKey(i);
        if (i <= static_cast<int>(files.size()))
            writeRaw(k, files[i - 1]);
        else
            removeRaw(k);
    }
}
}  // namespace

void Settings::addRecentFile(const std::string& path)
{
    std::vector<std::string> files = recentFiles();
    std::lock_guard<std::mutex> g(settingsMutex);
    // Erasing first moves a known path to the front instead of doubling it: a, b, c, d with c
    // added becomes c, a, b, d; with e added it becomes e, a, b, c.
    std::erase(files, path);
    files.insert(files.begin(), path);
    if (files.size() > static_cast<std::size_t>(kRecentFileCount))
        files.resize(kRecentFileCount);
    storeRecent(files);
}

void Settings::removeRecentFile(const std::string& path)
{
    std::vector<std::string> files = recentFiles();
    std::lock_guard<std::mutex> g(settingsMutex);
    std::erase(files, path);
    storeRecent(files);
}

void Settings::sync()
{
    std::lock_guard<std::mutex> g(settingsMutex);
    if (fileSettings)
        fileSettings->sync();
}

}  // namespace platform
