// A small phonetic dictionary with named groups, for the singing tests of lyrics and unit classes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"
#include "support/UnitDictionary.h"

namespace singingtest {

struct Group {
    const char* name;
    std::vector<const char*> members;
};

// The units in order, then the groups with their members by name.
inline std::unique_ptr<CPhoneticDictionary> MakeGroupedDictionary(const std::vector<testsupport::UnitSpec>& units,
                                                                  const std::vector<Group>& groups)
{
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    testsupport::AddUnits(*dictionary, units);
    auto table = std::make_unique<CPhoneticGroups>(dictionary.get());
    for (size_t g = 0; g < groups.size(); ++g) {
        table->AddGroup(groups[g].name);
        for (const char* member : groups[g].members)
            table->AddMember(static_cast<int>(g), member);
    }
    dictionary->SetGroups(std::move(table));
    return dictionary;
}

} // namespace singingtest
