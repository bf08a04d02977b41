/*
 * Translates phonemes by exact lookup in the rule table of the selected language, looking ahead at
 * most one phoneme. Convert picks the table from table_ and writes each symbol at its phoneme's
 * own position, so input, symbols and splits stay parallel. Until a table is selected, the symbols
 * come out empty.
 */
#include "recognition/segmentation/AlignerPhonemeMap.h"

#include <string_view>

namespace {

// An empty beforeA means that the next phoneme makes no difference. The views point at string
// literals, so nothing is owned.
struct Rule {
    std::string_view symbol;
    std::string_view result;
    std::string_view beforeA; // Japanese: the result when the next phoneme is "a"
};

// Case separates symbols: s gives S while S gives SH. The result for tS is the only one with a
// space, which makes Convert report a split.
constexpr Rule kEnglishRules[] = {
    {"@", "AO", {}},    {"O:", "AO", {}},  {"O@", "AO", {}},  {"O@1", "AO", {}}, {"O@2", "AO", {}}, {"V", "AH", {}},
    {"e", "EH", {}},    {"e@", "EH", {}},  {"e@1", "EH", {}}, {"e@2", "EH", {}}, {"I", "IH", {}},   {"i:", "IY", {}},
    {"I@", "IY", {}},   {"I@1", "IY", {}}, {"I@2", "IY", {}}, {"{", "AE", {}},   {"Q", "AA", {}},   {"Q@", "AA", {}},
    {"Q@1", "AA", {}},  {"Q@2", "AA", {}}, {"U", "UH", {}},   {"U@", "UH", {}},  {"U@1", "UH", {}}, {"U@2", "UH", {}},
    {"u:", "UW", {}},   {"@r", "ER", {}},  {"@r1", "ER", {}}, {"@r2", "ER", {}}, {"eI", "EY", {}},  {"eI1", "EY", {}},
    {"eI2", "EY", {}},  {"aI", "AY", {}},  {"aI1", "AY", {}}, {"aI2", "AY", {}}, {"OI", "OY", {}},  {"OI1", "OY", {}},
    {"OI2", "OY", {}},  {"@U", "OW", {}},  {"@U1", "OW", {}}, {"@U2", "OW", {}}, {"aU", "AW", {}},  {"aU1", "AW", {}},
    {"aU2", "AW", {}},  {"p", "P", {}},    {"ph", "P", {}},   {"t", "T", {}},    {"th", "T", {}},   {"k", "K", {}},
    {"kh", "K", {}},    {"tS", "T S", {}}, {"f", "F", {}},    {"T", "TH", {}},   {"s", "S", {}},    {"S", "SH", {}},
    {"h", "HH", {}},    {"hv", "HH", {}},  {"w", "W", {}},    {"j", "Y", {}},    {"b", "B", {}},    {"bh", "B", {}},
    {"d", "D", {}},     {"dh", "D", {}},   {"g", "G", {}},    {"gh", "G", {}},   {"dz", "JH", {}},  {"dZ", "JH", {}},
    {"v", "V", {}},     {"D", "DH", {}},   {"z", "Z", {}},    {"Z", "ZH", {}},   {"m", "M", {}},    {"n", "N", {}},
    {"N", "NG", {}},    {"r", "R", {}},    {"l", "L", {}},    {"l0", "L", {}},   {"?", "SIL", {}},  {"Sil", "SIL", {}},
    {"Asp", "SIL", {}},
};

// The only table that fills beforeA: k'' followed by a gives ky, while k'' followed by i gives k.
constexpr Rule kJapaneseRules[] = {
    {"a", "a:", {}},         {"i", "i:", {}},   {"M", "u:", {}},     {"e", "e:", {}},      {"o", "o:", {}},
    {"n", "n", {}},          {"J", "n", "ny"},  {"m", "N", "m"},     {"m'", "m", "my"},    {"N", "N", {}},
    {"N'", "N", {}},         {"N\\", "N", {}},  {"g", "g", {}},      {"g'", "g", "gy"},    {"d", "d", {}},
    {"d'", "d", {}},         {"b", "b", {}},    {"b'", "b", "by"},   {"z", "z", {}},       {"dz", "z", {}},
    {"Z", "j", {}},          {"dZ", "j", {}},   {"h\\", "h", {}},    {"h", "h", {}},       {"C'", "h", "hy"},
    {"4", "r", {}},          {"4'", "r", "ry"}, {"j", "y", {}},      {"w", "w", {}},       {"k", "k", {}},
    {"k''", "k", "ky"},      {"t", "t", {}},    {"t'", "t", {}},     {"p", "p", {}},       {"p''", "p", "py"},
    {"s", "s", {}},          {"S", "sh", {}},   {"p\\", "f", {}},    {"p\\'", "f", {}},    {"ts", "ts", {}},
    {"tS", "ch", {}},        {"?", "silB", {}}, {"*in", "silB", {}}, {"*out", "silB", {}}, {"ASPIRATION", "silB", {}},
    {"SILENCE", "silB", {}},
};

// Several symbols share a result, such as l, r and rr giving r, so the phoneme cannot be read back
// from the output.
constexpr Rule kCatalanRules[] = {
    {"a", "a:", {}}, {"ae", "a:", {}}, {"E", "e:", {}},     {"e", "e:", {}},     {"i", "i:", {}}, {"ll", "i:", {}},
    {"O", "o:", {}}, {"o", "o", {}},   {"u", "u", {}},      {"m", "m", {}},      {"n", "n", {}},  {"N", "N", {}},
    {"f", "f", {}},  {"s", "s", {}},   {"z", "z", {}},      {"S", "sh", {}},     {"dZ", "j", {}}, {"l", "r", {}},
    {"r", "r", {}},  {"rr", "r", {}},  {"p", "p", {}},      {"t", "t", {}},      {"k", "k", {}},  {"b", "b", {}},
    {"d", "d", {}},  {"g", "g", {}},   {"Sil", "silB", {}}, {"Asp", "silB", {}},
};

// Compares whole symbols, so O@1 needs its own entry beside O@. Null means that no rule exists.
template <std::size_t N> const Rule* Find(const Rule (&rules)[N], std::string_view symbol)
{
    for (const Rule& rule : rules)
        if (rule.symbol == symbol)
            return &rule;
    return nullptr;
}

} // namespace

void CAlignerPhonemeMap::Convert(const std::vector<std::string>& phonemes, std::vector<std::string>* symbols,
                                 std::vector<int>* splits) const
{
    // Filling the outputs up front leaves an empty symbol and a 0 split for a phoneme without a
    // rule. symbols must not be the input vector itself, as this would blank the phonemes before
    // they are read.
    symbols->assign(phonemes.size(), std::string());
    if (splits)
        splits->assign(phonemes.size(), 0);
    for (std::size_t i = 0; i < phonemes.size(); ++i) {
        const Rule* rule = nullptr;
        if (table_ == kEnglish)
            rule = Find(kEnglishRules, phonemes[i]);
        else if (table_ == kJapanese)
            rule = Find(kJapaneseRules, phonemes[i]);
        else if (table_ == kCatalan)
            rule = Find(kCatalanRules, phonemes[i]);
        if (!rule)
            continue;
        // The next phoneme is compared untranslated, as a and not as its symbol a:. The last
        // phoneme has no successor and takes the plain result.
        const bool beforeA = i + 1 < phonemes.size() && phonemes[i + 1] == "a";
        (*symbols)[i] = std::string(beforeA && !rule->beforeA.empty() ? rule->beforeA : rule->result);
        // For tS and e in English the symbols are T S and EH, and splits becomes 1 and 0.
        if (splits && table_ == kEnglish && rule->result.find(' ') != std::string_view::npos)
            (*splits)[i] = 1;
    }
}
