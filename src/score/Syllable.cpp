/*
 * Splits a short lyric into consonant and vowel and classifies the consonant. Parse scans for a
 * vowel letter first and turns to SplitByDictionary when it finds none; the class then follows
 * from the finished parts, and the dictionary tells whether the unit of the consonant is voiced.
 * For "ka" this gives "k" and "a", two phonemes and kPlosiveBeforeVowel; for "N" the whole lyric
 * becomes the vowel and there is one phoneme.
 */
#include "score/Syllable.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"

namespace {

// The letters that open a vowel (SAMPA: M is the unrounded u).
bool IsVowelLetter(char c)
{
    return c == 'a' || c == 'i' || c == 'M' || c == 'e' || c == 'o';
}

// Syllabic nasals sung alone.
bool IsSyllabicNasal(const char* lyric)
{
    // The whole lyric must match: "n" counts, while "na" does not and is split into two parts.
    for (const char* nasal : {"n", "J", "m", "N", "m'", "N'", "N\\"})
        if (std::strcmp(lyric, nasal) == 0)
            return true;
    return false;
}

void CopyPart(char* field, const char* text)
{
    // The field needs room for kMaxPartLength characters and the terminator, which is written for
    // a null text too.
    size_t n = 0;
    if (text)
        while (n < CSyllable::kMaxPartLength && text[n] != '\0') {
            field[n] = text[n];
            ++n;
        }
    field[n] = '\0';
}

} // namespace

void CSyllable::SetConsonant(const char* text)
{
    CopyPart(consonant_, text);
}

void CSyllable::SetVowel(const char* text)
{
    CopyPart(vowel_, text);
}

void CSyllable::Parse(const char* lyric)
{
    if (!dictionary_ || !lyric)
        return;
    bool vowelOnly = IsVowelLetter(lyric[0]) || IsSyllabicNasal(lyric);
    parsed_ = 1;
    consonant_[0] = '\0';
    vowel_[0] = '\0';

    // Only the first four characters count; each part keeps at most three of them.
    constexpr int kLooked = 4;
    int consonantLength = 0;
    int vowelLength = 0;
    bool inVowel = vowelOnly;
    // From the first vowel letter on, everything goes to the vowel, so "kan" becomes "k" and "an".
    // Characters beyond the limit of a part are dropped while the scan goes on.
    for (int i = 0; i < kLooked && lyric[i] != '\0'; ++i) {
        if (!inVowel && IsVowelLetter(lyric[i]))
            inVowel = true;
        if (inVowel) {
            if (vowelLength < kMaxPartLength)
                vowel_[vowelLength++] = lyric[i];
        } else if (consonantLength < kMaxPartLength) {
            consonant_[consonantLength++] = lyric[i];
        }
    }
    vowel_[vowelLength] = '\0';
    consonant_[consonantLength] = '\0';
    // Without a vowel letter (a "u", or a vowel of another language), the vowel is the shortest end of
    // the lyric that the dictionary names as a vowel, the rest its consonant.
    if (!vowelOnly && vowelLength == 0)
        vowelOnly = SplitByDictionary(lyric, kLooked);
    // When the dictionary offers no vowel either, the vowel stays empty and the lyric still counts
    // as two phonemes with a consonant.
    phonemeCount_ = vowelOnly ? 1 : 2;
    hasConsonant_ = vowelOnly ? 0 : 1;

    consonantClass_ = kOtherConsonant;
    if (vowelOnly)
        consonantClass_ = kNoConsonant;
    else if (IsNasalConsonant(consonant_))
        consonantClass_ = kNasal;
    else if (IsSemivowelConsonant(consonant_))
        consonantClass_ = kSemivowel;
    else if (IsPlosiveBeforeVowel(consonant_, vowel_))
        consonantClass_ = kPlosiveBeforeVowel;

    StripSpaces(vowel_);
    if (!hasConsonant_)
        return;
    StripSpaces(consonant_);
    const unsigned char unit = dictionary_->FindUnit(consonant_);
    // A consonant without a valid unit counts as voiced. The cast turns a result of 255 into -1
    // before the index is checked.
    if (dictionary_->IsValidUnitIndex(static_cast<signed char>(unit)))
        voicedConsonant_ = dictionary_->IsUnitUnvoiced(unit) == 0 ? 1 : 0;
    else
        voicedConsonant_ = 1;
}

bool CSyllable::SplitByDictionary(const char* lyric, int looked)
{
    const CPhoneticGroups* groups = dictionary_->GetGroups();
    const std::string text(lyric, strnlen(lyric, static_cast<size_t>(looked)));
    const auto withoutBlanks = [](std::string part) {
        part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
        return part;
    };
    // The split moves from left to right and the first match wins, so longer ends are tried before
    // shorter ones: for "m u" first "mu", then "u" with the consonant "m". Without groups no split
    // is accepted.
    for (size_t split = 0; split < text.size(); ++split) {
        const std::string vowel = withoutBlanks(text.substr(split));
        const std::string consonant = withoutBlanks(text.substr(0, split));
        const int unit = static_cast<signed char>(dictionary_->FindUnit(vowel.empty() ? "" : vowel.c_str()));
        if (vowel.empty() || vowel.size() > kMaxPartLength || consonant.size() > kMaxPartLength ||
            !dictionary_->IsValidUnitIndex(static_cast<signed char>(unit)) || !groups ||
            !(groups->IsUnitInGroup(unit, "Vowels") || groups->IsUnitInGroup(unit, "Diphthongs")))
            continue;
        SetVowel(vowel.c_str());
        SetConsonant(consonant.c_str());
        return consonant.empty();
    }
    return false;
}

int CSyllable::IsPlosiveBeforeVowel(const char* consonant, const char* vowel)
{
    // strchr also finds the terminator, so an empty consonant has to be ruled out first. "k'"
    // before "i" gives 1, a bare "k" before "i" gives 0.
    if (!consonant || !vowel || consonant[0] == '\0' || !std::strchr("pbtdkg", consonant[0]))
        return 0;
    const char v = vowel[0];
    if (v == 'a' || v == 'M' || v == 'e' || v == 'o')
        return 1;
    return v == 'i' && consonant[1] == '\'' ? 1 : 0;
}

int StripSpaces(char* text)
{
    if (!text)
        return 0;
    // Counting first leaves a text of nothing but blanks intact, because the second pass
    // overwrites the text in place.
    size_t kept = 0;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != ' ')
            ++kept;
    if (kept == 0)
        return 0;
    char* out = text;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != ' ')
            *out++ = *c;
    *out = '\0';
    return 1;
}

int IsNasalConsonant(const char* text)
{
    return text && (text[0] == 'n' || text[0] == 'J' || text[0] == 'm' || text[0] == 'N') ? 1 : 0;
}

int IsSemivowelConsonant(const char* text)
{
    return text && (text[0] == 'j' || text[0] == 'w' || text[0] == '4') ? 1 : 0;
}
