#include "score/Syllable.h"

#include <cstring>
#include <initializer_list>

#include "recognition/PhoneticDictionary.h"

namespace {

// The letters that open a vowel (SAMPA: M is the unrounded u).
bool IsVowelLetter(char c)
{
    return c == 'a' || c == 'i' || c == 'M' || c == 'e' || c == 'o';
}

// Syllabic nasals sung alone.
bool IsSyllabicNasal(const char* lyric)
{
    for (const char* nasal : {"n", "J", "m", "N", "m'", "N'", "N\\"})
        if (std::strcmp(lyric, nasal) == 0)
            return true;
    return false;
}

void CopyPart(char* field, const char* text)
{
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
    const bool vowelOnly = IsVowelLetter(lyric[0]) || IsSyllabicNasal(lyric);
    phonemeCount_ = vowelOnly ? 1 : 2;
    hasConsonant_ = vowelOnly ? 0 : 1;
    parsed_ = 1;
    consonant_[0] = '\0';
    vowel_[0] = '\0';

    // Only the first four characters count; each part keeps at most three of them.
    constexpr int kLooked = 4;
    int consonantLength = 0;
    int vowelLength = 0;
    bool inVowel = vowelOnly;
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
    if (dictionary_->IsValidUnitIndex(static_cast<signed char>(unit)))
        voicedConsonant_ = dictionary_->IsUnitUnvoiced(unit) == 0 ? 1 : 0;
    else
        voicedConsonant_ = 1;
}

int CSyllable::IsPlosiveBeforeVowel(const char* consonant, const char* vowel)
{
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
