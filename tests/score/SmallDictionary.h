// A phonetic dictionary of a few units for the sung-text tests: consonants k and s unvoiced, n and w
// voiced, vowels a and i, and the units SILENCE and ASPIRATION.
#pragma once

#include "recognition/PhoneticDictionary.h"
#include "support/UnitDictionary.h"

namespace scoretest {

class SmallDictionary : public CPhoneticDictionary {
public:
    SmallDictionary()
    {
        testsupport::AddUnits(*this, {{"k", 0, 1},
                                      {"s", 0, 1},
                                      {"n", 0, 0},
                                      {"w", 0, 0},
                                      {"a", 0, 0},
                                      {"i", 0, 0},
                                      {"SILENCE", 0, 1},
                                      {"ASPIRATION", 0, 1},
                                      {"t", 0, 1}});
    }
};

} // namespace scoretest
