// Tiny singer databases for the tests of the singer-database code: a phonetic dictionary of given units
// and a new database in a folder, made as the "new database" command makes one. Header-only: it needs the
// singerdb library, which the support library does not link.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recognition/PhoneticDictionary.h"
#include "singerdb/SingerDB.h"

namespace testsupport {

struct UnitSpec {
    std::string name;
    bool unvoiced = false;
};

inline std::unique_ptr<CPhoneticDictionary> MakeDictionary(const std::vector<UnitSpec>& units)
{
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    for (const UnitSpec& spec : units) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(spec.name);
        unit->unvoiced = spec.unvoiced ? 1 : 0;
        dictionary->AddUnit(std::move(unit));
    }
    return dictionary;
}

// CSingerDB(dictionary, folder, name, rate, language), EnsureStructure, MakeFolder (no save).
inline std::unique_ptr<CSingerDB> MakeSingerDB(const std::string& folder, const std::string& name,
                                               const std::vector<UnitSpec>& units, float rate = 22050.0f,
                                               int language = CSingerDB::kSpanish)
{
    auto db = std::make_unique<CSingerDB>(MakeDictionary(units), folder, name, rate, language);
    db->EnsureStructure();
    db->MakeFolder();
    return db;
}

} // namespace testsupport
