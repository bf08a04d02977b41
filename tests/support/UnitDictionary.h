// Small phonetic dictionaries for the tests of code that reads one (sung text, plot windows): named
// units with their voicing and, when states is above 0, a model of that many states.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recognition/Hmm.h"
#include "recognition/PhoneticDictionary.h"

namespace testsupport {

struct UnitSpec {
    std::string name;
    int states = 0;
    unsigned char unvoiced = 0;
};

// Appends the units in order, so the first gets the next free index.
inline void AddUnits(CPhoneticDictionary& dictionary, const std::vector<UnitSpec>& units)
{
    const int streamSize = 1;
    for (const UnitSpec& spec : units) {
        auto unit = std::make_unique<PhoneticUnit>();
        unit->SetName(spec.name);
        unit->unvoiced = spec.unvoiced;
        if (spec.states > 0)
            unit->model = std::make_unique<CHmm>(spec.states, /*streams=*/1, &streamSize);
        dictionary.AddUnit(std::move(unit));
    }
}

} // namespace testsupport
