/*
 * Holds one constant class table per language and hands out a view of the one asked for. Spans and
 * names refer to static storage, so callers may keep them without copying. The vectors are filled
 * during static initialisation, so initialisers of static objects in other source files must not
 * rely on them.
 */
#include "singerdb/PhonemeClasses.h"

namespace {

// A unit may belong to more than one class: "aI1" is in both Diphthongs and DiphthongsDominant, so
// a search for a unit's classes cannot stop at the first hit.
const std::vector<PhonemeClass> kEnglish = {
    {"Vowels", {"I", "e", "{", "Q", "V", "U", "@r", "i:", "u:", "3:", "A:", "O:"}},
    {"Semivowels", {"w", "j"}},
    {"Diphthongs", {"eI", "eI1", "eI2", "aI", "aI1", "aI2", "OI", "OI1", "OI2", "@U", "@U1", "@U2",
                    "aU", "aU1", "aU2", "I@", "I@1", "I@2", "e@", "e@1", "e@2", "U@", "U@1", "U@2"}},
    {"DiphthongsDominant", {"aI1", "OI1", "@U1", "aU1", "I@1", "e@1", "U@2"}},
    {"Nasals", {"m", "n", "N"}},
    {"UnvoicedFricatives", {"f", "s", "T", "S", "h"}},
    {"VoicedFricatives", {"v", "D", "z", "Z"}},
    {"VoicedAffricates", {"dZ"}},
    {"UnvoicedAffricates", {"tS"}},
    {"Liquids", {"l", "r"}},
    {"UnvoicedPlosives", {"p", "t", "k"}},
    {"VoicedPlosives", {"b", "d", "g"}},
    {"Silence", {"Sil", "Asp"}},
};

// Backslashes are doubled for the compiler: "p\\'" is the three characters p, backslash and quote.
// Case matters too, as "n" and "N" are different units.
const std::vector<PhonemeClass> kJapanese = {
    {"Vowels", {"a", "i", "M", "e", "o"}},
    {"Nasals", {"n", "J", "m", "N", "m'", "N'", "N\\"}},
    {"VoicedPlosives", {"g", "g'", "d", "d'", "b", "b'"}},
    {"VoicedFricatives", {"z", "Z", "h\\"}},
    {"VoicedAffricates", {"dz", "dZ"}},
    {"Liquids", {"4", "4'"}},
    {"Semivowels", {"j", "w"}},
    {"Syllables",
     {"na", "Ji", "nM", "ne",  "no", "ma", "m'i", "mM", "me",  "mo", "ga", "g'i", "gM", "ge", "go", "da", "dM",
      "de", "do", "ba", "b'i", "bM", "be", "bo",  "4a", "4'i", "4M", "4e", "4o",  "ja", "jM", "jo", "wa"}},
    {"UnvoicedPlosives", {"k", "k'", "t", "t'", "p", "p'"}},
    {"UnvoicedFricatives", {"s", "S", "h", "C", "p\\", "p\\'"}},
    {"UnvoicedAffricates", {"ts", "tS"}},
    {"GlottalPlosive", {"?"}},
    {"Bresathings", {"*in", "*out"}},
    {"Silence", {"ASPIRATION", "SILENCE"}},
};

// The same name can change class with the language: "j" is an unvoiced fricative here but a
// semivowel in the English and Japanese tables.
const std::vector<PhonemeClass> kSpanish = {
    {"Vowels", {"a", "e", "i", "o", "u"}},
    {"Nasals", {"m", "n"}},
    {"UnvoicedFricatives", {"f", "s", "T", "j"}},
    {"VoicedFricatives", {"z", "Z"}},
    {"Liquids", {"l", "r"}},
    {"UnvoicedPlosives", {"p", "t", "k"}},
    {"UnvoicedAffricates", {"tS"}},
    {"VoicedPlosives", {"B", "D", "G"}},
    {"Silence", {"si"}},
};

// Classes without members are still listed, so a reader must accept an empty member list.
// Positions differ between tables: Vibrants moves UnvoicedPlosives to index 11, against 10 in the
// English one.
const std::vector<PhonemeClass> kCatalan = {
    {"Vowels", {"a", "E", "e", "i", "O", "o", "u", "ae"}},
    {"Semivowels", {}},
    {"Diphthongs", {}},
    {"DiphthongsDominant", {}},
    {"Nasals", {"m", "n", "N"}},
    {"UnvoicedFricatives", {"f", "s", "S"}},
    {"VoicedFricatives", {"z"}},
    {"VoicedAffricates", {"dZ"}},
    {"UnvoicedAffricates", {}},
    {"Liquids", {"l", "ll"}},
    {"Vibrants", {"r", "rr"}},
    {"UnvoicedPlosives", {"p", "t", "k"}},
    {"VoicedPlosives", {"b", "d", "g"}},
    {"Silence", {"Sil", "Asp"}},
};

} // namespace

std::span<const PhonemeClass> PhonemeClassesOf(int language)
{
    switch (language) {
    case 0:
        // The vector converts to a span over its own elements; a table local to this function
        // would leave the caller with a dangling view.
        return kEnglish;
    case 1:
        return kJapanese;
    case 2:
        return kSpanish;
    case 3:
        return kCatalan;
    default:
        return {};
    }
}
