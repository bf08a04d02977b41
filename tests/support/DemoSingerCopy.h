// A copy of the demo singer database (built by the test build) in a folder of the test's own, for the tests
// that change a database: the copy, its reopening, a byte snapshot of its files to compare before and after a
// job, the units by name, and pruning the loaded tree in memory so that a job walks only a few templates.
// Header-only: it needs the singerdb library, which the support library does not link.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "singerdb/ArticulationUnit.h"
#include "singerdb/SingerDB.h"
#include "singerdb/StationaryUnit.h"
#include "singerdb/TemplateCategory.h"
#include "singerdb/VoiceDB.h"
#include "support/TempDir.h"

namespace testsupport {

// Copies demo.dat and the folder demo of the demo build into folder (made when missing) and returns the copy's
// "singer.inf".
inline std::filesystem::path CopyDemoSinger(const std::filesystem::path& demoBuild, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy_file(demoBuild / "demo.dat", folder / "demo.dat", fs::copy_options::overwrite_existing);
    fs::copy(demoBuild / "demo", folder / "demo", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return folder / "demo" / "singer.inf";
}

// As CopyDemoSinger, with hard links instead of copies where the file system allows them (a plain copy
// otherwise): cheap for a test that removes files of its copy. A file the test changes in place must be
// made its own first (see OwnCopy).
inline std::filesystem::path LinkDemoSinger(const std::filesystem::path& demoBuild, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    std::error_code error;
    fs::copy(demoBuild / "demo.dat", folder / "demo.dat", fs::copy_options::create_hard_links, error);
    if (!error)
        fs::copy(demoBuild / "demo", folder / "demo", fs::copy_options::recursive | fs::copy_options::create_hard_links,
                 error);
    if (error) {
        fs::remove_all(folder / "demo");
        fs::remove(folder / "demo.dat", error);
        return CopyDemoSinger(demoBuild, folder);
    }
    return folder / "demo" / "singer.inf";
}

// Replaces a file (perhaps a hard link) by a copy of its bytes that is the caller's alone.
inline void OwnCopy(const std::filesystem::path& file)
{
    const std::string bytes = readFileBytes(file);
    std::filesystem::remove(file);
    writeFileBytes(file, bytes);
}

// Every file below folder (and folder + ".dat") by its path relative to folder's parent, with its bytes.
inline std::map<std::string, std::string> SnapshotFiles(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    const fs::path base = folder.parent_path();
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), base).generic_string()] = readFileBytes(entry.path());
    const fs::path dat = folder.string() + ".dat";
    if (fs::exists(dat))
        files[fs::relative(dat, base).generic_string()] = readFileBytes(dat);
    return files;
}

// The files whose bytes differ (or that only one snapshot has).
inline std::set<std::string> ChangedFiles(const std::map<std::string, std::string>& before,
                                          const std::map<std::string, std::string>& after)
{
    std::set<std::string> changed;
    for (const auto& [name, bytes] : before) {
        auto found = after.find(name);
        if (found == after.end() || found->second != bytes)
            changed.insert(name);
    }
    for (const auto& [name, bytes] : after)
        if (!before.count(name))
            changed.insert(name);
    return changed;
}

inline CTemplateCategory* CategoryOf(const CSingerDB& db, int kind, const char* name)
{
    CChunkArray* list = db.GetVoiceDB() ? db.GetVoiceDB()->GetKindList(kind) : nullptr;
    return list ? dynamic_cast<CTemplateCategory*>(list->FindChild(name)) : nullptr;
}

inline CStationaryUnit* StationaryUnitOf(const CSingerDB& db, const char* vowel, const char* categoryName = "demo")
{
    CTemplateCategory* category = CategoryOf(db, CVoiceDB::kStationary, categoryName);
    return category ? dynamic_cast<CStationaryUnit*>(category->FindChild(vowel)) : nullptr;
}

inline CArticulationUnit* ArticulationUnitOf(const CSingerDB& db, const char* begin, const char* end)
{
    CTemplateCategory* category = CategoryOf(db, CVoiceDB::kArticulation, begin);
    return category ? dynamic_cast<CArticulationUnit*>(category->FindChild(end)) : nullptr;
}

// Drops from memory (not from disk) every unit of the voice database but the named ones ("category/unit"), and
// in the kept units every PhU from index phus on; the database is then walked over those alone.
inline void PruneVoiceDB(CSingerDB& db, const std::set<std::string>& keep, int phus = 1000)
{
    for (int kind = 0; kind < 6; ++kind) {
        CChunkArray* list = db.GetVoiceDB()->GetKindList(kind);
        for (int c = 0; list && c < list->GetChildCount(); ++c) {
            auto* category = dynamic_cast<CChunkArray*>(list->GetChildAt(c));
            for (int u = category ? category->GetChildCount() - 1 : -1; u >= 0; --u) {
                CChunk* unit = category->GetChildAt(u);
                const std::string name = std::string(category->GetName()) + "/" + unit->GetName();
                if (keep.count(name)) {
                    auto* units = dynamic_cast<CChunkArray*>(unit);
                    while (units && units->GetChildCount() > phus) {
                        CChunk* phu = units->GetChildAt(units->GetChildCount() - 1);
                        units->RemoveChild(units->GetChildCount() - 1);
                        delete phu;
                    }
                    continue;
                }
                category->RemoveChild(u);
                delete unit;
            }
        }
    }
}

} // namespace testsupport
