/*
 * Puts a null and range check in front of each dictionary lookup, so callers may pass any index
 * and get back no name, 0 or a count of 0.
 */
#include "singerdb/DictionaryNames.h"

#include <cstring>

#include "recognition/PhoneticDictionary.h"

std::optional<std::string> DictionaryUnitName(const CPhoneticDictionary* dictionary, int index)
{
    if (!dictionary || index < 0 || index > 127 || index >= dictionary->GetUnitCount())
        return std::nullopt;
    const PhoneticUnit* unit = dictionary->GetUnit(index);
    if (!unit)
        return std::nullopt;
    return std::string(unit->name.data(), strnlen(unit->name.data(), PhoneticUnit::kNameBytes));
}

int IsDictionaryUnitUnvoiced(const CPhoneticDictionary* dictionary, int index)
{
    // Unlike the name lookup there is no cap at 127: index 200 of a 300-unit dictionary is still
    // answered.
    if (!dictionary || index < 0 || index >= dictionary->GetUnitCount())
        return 0;
    const PhoneticUnit* unit = dictionary->GetUnit(index);
    return unit && unit->unvoiced ? 1 : 0;
}

int DictionaryUnitCount(const CPhoneticDictionary* dictionary)
{
    return dictionary ? dictionary->GetUnitCount() : 0;
}
