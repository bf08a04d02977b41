// A sung syllable (a romanised Japanese lyric such as "ka", "shi", "N") split into a consonant and
// a vowel, with the consonant's class and whether its unit is voiced. The unit table it asks is
// the singer's phonetic dictionary, borrowed. Owned by whoever parses.
#pragma once

class CPhoneticDictionary;

class CSyllable {
public:
    // Consonant classes.
    static constexpr int kNoConsonant = 0;
    static constexpr int kNasal = 1;
    static constexpr int kSemivowel = 2;
    static constexpr int kPlosiveBeforeVowel = 3;
    static constexpr int kOtherConsonant = 4;
    // Characters a consonant or vowel holds (plus a terminator).
    static constexpr int kMaxPartLength = 3;

    CSyllable() = default;
    // The dictionary is borrowed.
    explicit CSyllable(const CPhoneticDictionary* dictionary) : dictionary_(dictionary) {}
    virtual ~CSyllable() = default;

    // Splits the lyric (only its first four characters are looked at; a part longer than three
    // characters is cut to three) and classifies it. A lyric without a vowel letter (a, i, M, e, o)
    // takes as its vowel the shortest end that is a unit of the dictionary's "Vowels" or "Diphthongs"
    // ("u", "m u"). Nothing without a dictionary or lyric.
    void Parse(const char* lyric);
    // Copy at most three characters of text into the field, terminated; null empties it.
    void SetConsonant(const char* text);
    void SetVowel(const char* text);

    // 1 when the consonant starts with p, b, t, d, k or g and the vowel starts with a, M, e or o,
    // or with i while the consonant's second character is an apostrophe.
    static int IsPlosiveBeforeVowel(const char* consonant, const char* vowel);

    int GetPhonemeCount() const { return phonemeCount_; }
    int HasConsonant() const { return hasConsonant_; }
    int IsVoicedConsonant() const { return voicedConsonant_; }
    int IsParsed() const { return parsed_; }
    const char* GetConsonant() const { return consonant_; }
    const char* GetVowel() const { return vowel_; }
    int GetConsonantClass() const { return consonantClass_; }

private:
    // The vowel as the shortest end of the first `looked` characters that the dictionary names a vowel and the
    // consonant as the rest (blanks left out); true when there is no consonant, false (parts unchanged)
    // when no end is a unit.
    bool SplitByDictionary(const char* lyric, int looked);

    int phonemeCount_ = 0;
    int hasConsonant_ = 0;
    int voicedConsonant_ = 0;
    int parsed_ = 0;
    char consonant_[kMaxPartLength + 1] = {};
    char vowel_[kMaxPartLength + 1] = {};
    int consonantClass_ = kOtherConsonant;
    const CPhoneticDictionary* dictionary_ = nullptr;
};

// Removes every blank from the text in place: 1 when text is left, 0 when it is or would become
// empty (then the text is left as it was).
int StripSpaces(char* text);
// 1 when the first character is n, J, m or N.
int IsNasalConsonant(const char* text);
// 1 when the first character is j, w or 4.
int IsSemivowelConsonant(const char* text);
