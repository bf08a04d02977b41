// Tiny singer databases for the tests of the singer-database code: a new database over a dictionary of
// the given units (UnitDictionary.h), made as the "new database" command makes one. Header-only: it needs
// the singerdb library, which the support library does not link.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recognition/PhoneticDictionary.h"
#include "singerdb/SingerDB.h"
#include "support/UnitDictionary.h"

namespace testsupport {

// CSingerDB(dictionary, folder, name, rate, language), EnsureStructure, MakeFolder (no save).
inline std::unique_ptr<CSingerDB> MakeSingerDB(const std::string& folder, const std::string& name,
                                               const std::vector<UnitSpec>& units, float rate = 22050.0f,
                                               int language = CSingerDB::kSpanish)
{
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    AddUnits(*dictionary, units);
    auto db = std::make_unique<CSingerDB>(std::move(dictionary), folder, name, rate, language);
    db->EnsureStructure();
    db->MakeFolder();
    return db;
}

} // namespace testsupport
