// The singer database's reading of its phonetic dictionary: unit names bounded to their 18-byte record
// (a record may lack its terminating zero) and voicing, with indices outside the dictionary voiced.
#pragma once

#include <optional>
#include <string>

class CPhoneticDictionary;

// The name of unit index (0..127, below the count); none otherwise or without a dictionary.
std::optional<std::string> DictionaryUnitName(const CPhoneticDictionary* dictionary, int index);
// 1 when unit index exists and is of the unvoiced section.
int IsDictionaryUnitUnvoiced(const CPhoneticDictionary* dictionary, int index);
// Units of the dictionary (0 without one).
int DictionaryUnitCount(const CPhoneticDictionary* dictionary);
