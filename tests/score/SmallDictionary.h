// A phonetic dictionary of a few units for the sung-text tests: consonants k and s unvoiced, n and w
// voiced, vowels a and i, and the units SILENCE and ASPIRATION.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "smsmodel/PhoneticUnitLookup.h"

namespace smsmodeltest {

class SmallDictionary : public PhoneticUnitLookup {
public:
    unsigned char FindUnit(const char* name) const override
    {
        for (size_t i = 0; name && i < units_.size(); ++i)
            if (units_[i].name == name)
                return static_cast<unsigned char>(i);
        return 255;
    }
    const char* GetUnitName(int unit) const override
    {
        return unit >= 0 && unit < 128 && unit < Count() ? units_[static_cast<size_t>(unit)].name.c_str() : nullptr;
    }
    int IsValidUnitIndex(signed char index) const override { return index >= 0 && index < Count() ? 1 : 0; }
    unsigned char IsUnitUnvoiced(unsigned char unit) const override
    {
        return unit < 128 && unit < Count() ? units_[unit].unvoiced : 0;
    }

private:
    struct Unit {
        std::string name;
        unsigned char unvoiced;
    };
    int Count() const { return static_cast<int>(units_.size()); }
    std::vector<Unit> units_ = {{"k", 1}, {"s", 1},       {"n", 0},          {"w", 0},
                                {"a", 0}, {"i", 0}, {"SILENCE", 1}, {"ASPIRATION", 1}, {"t", 1}};
};

} // namespace smsmodeltest
