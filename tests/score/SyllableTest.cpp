/*
 * Checks how CSyllable splits a lyric into a consonant and a vowel, classes the consonant and
 * decides its voicing, with the dictionary supplying vowels and unvoiced units. The dictionary is
 * passed by pointer and has to be filled before Parse runs, so each test builds it first. Smaller
 * tests cover a dictionary read from a description, missing input, the field setters and the free
 * helper functions.
 */
#include <gtest/gtest.h>

#include <memory>

#include "SmallDictionary.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/PhoneticGroups.h"
#include "score/Syllable.h"
#include "support/TempDir.h"
#include "support/UnitDictionary.h"

namespace {

using scoretest::SmallDictionary;

TEST(SyllableTest, ParsesTheSyllableTable)
{
    const struct {
        const char* lyric;
        int phonemes;
        const char* consonant;
        const char* vowel;
        int consonantClass;
        int voiced;
    } cases[] = {
        {"ka", 2, "k", "a", CSyllable::kPlosiveBeforeVowel, 0},
        {"na", 2, "n", "a", CSyllable::kNasal, 1},
        {"wa", 2, "w", "a", CSyllable::kSemivowel, 1},
        {"sa", 2, "s", "a", CSyllable::kOtherConsonant, 0},
        {"a", 1, "", "a", CSyllable::kNoConsonant, 0},
        {"n", 1, "", "n", CSyllable::kNoConsonant, 0},
        {"N\\", 1, "", "N\\", CSyllable::kNoConsonant, 0},
        {"ki", 2, "k", "i", CSyllable::kOtherConsonant, 0},
        {"k'i", 2, "k'", "i", CSyllable::kPlosiveBeforeVowel, 1}, // k' is not in the table: voiced
        {"tsM", 2, "ts", "M", CSyllable::kPlosiveBeforeVowel, 1}, // only the first letter counts
        {"ga", 2, "g", "a", CSyllable::kPlosiveBeforeVowel, 1},
        {"shya", 2, "shy", "a", CSyllable::kOtherConsonant, 1},
        {"schwa", 2, "sch", "", CSyllable::kOtherConsonant, 1}, // four characters looked at, cut to three
        {"s a", 2, "s", "a", CSyllable::kOtherConsonant, 0},    // blanks stripped after classing
        // Without a vowel letter the vowel is the shortest end that the dictionary names a vowel: a singer
        // of another language sings "u".
        {"u", 1, "", "u", CSyllable::kNoConsonant, 0},
        {"n u", 2, "n", "u", CSyllable::kNasal, 1},
        {"ku", 2, "k", "u", CSyllable::kOtherConsonant, 0},
        {"xw", 2, "xw", "", CSyllable::kOtherConsonant, 1}, // w is a unit but no vowel
    };
    SmallDictionary dictionary;
    // The small dictionary has no "u", so it is added here as a voiced unit; the rows ending in
    // "u" rely on it together with the group below.
    testsupport::AddUnits(dictionary, {{"u", 0, 0}});
    auto groups = std::make_unique<CPhoneticGroups>(&dictionary);
    // The members are added to group index 0, so the group has to exist before the loop runs. "w"
    // stays out of it, which is why "xw" ends with an empty vowel.
    groups->AddGroup("Vowels");
    for (const char* vowel : {"a", "i", "u"})
        groups->AddMember(0, vowel);
    // The dictionary takes over the groups here, so the local pointer must not be used afterwards.
    dictionary.SetGroups(std::move(groups));
    for (const auto& c : cases) {
        CSyllable syllable(&dictionary);
        syllable.Parse(c.lyric);
        EXPECT_EQ(syllable.IsParsed(), 1) << c.lyric;
        EXPECT_EQ(syllable.GetPhonemeCount(), c.phonemes) << c.lyric;
        // Two phonemes mean a consonant is present even if the vowel came out empty, as for
        // "schwa" and "xw".
        EXPECT_EQ(syllable.HasConsonant(), c.phonemes == 2 ? 1 : 0) << c.lyric;
        EXPECT_STREQ(syllable.GetConsonant(), c.consonant) << c.lyric;
        EXPECT_STREQ(syllable.GetVowel(), c.vowel) << c.lyric;
        EXPECT_EQ(syllable.GetConsonantClass(), c.consonantClass) << c.lyric;
        EXPECT_EQ(syllable.IsVoicedConsonant(), c.voiced) << c.lyric;
    }
}

TEST(SyllableTest, ReadsTheVoicingOfADescribedDictionary)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("units.txt");
    // Units are numbered in reading order and the section lines take no number: a 0, g 1, k 2, s
    // 3, n 4. "g" stands before both sections and still counts as voiced; "k" is unvoiced through
    // its section.
    testsupport::writeFileBytes(path, "nPhoneticUnits 5\na g\n##UNVOICED_SECTION\nk s\n##VOICED_SECTION\nn\n");
    CPhoneticDictionary dictionary;
    ASSERT_EQ(dictionary.ReadDescription(path.c_str()), 0);
    CSyllable ka(&dictionary);
    ka.Parse("ka");
    EXPECT_EQ(ka.IsVoicedConsonant(), 0);
    CSyllable ga(&dictionary);
    ga.Parse("ga");
    EXPECT_EQ(ga.IsVoicedConsonant(), 1);
    EXPECT_EQ(dictionary.FindUnit("n"), 4);
}

TEST(SyllableTest, NothingHappensWithoutDictionaryOrLyric)
{
    SmallDictionary dictionary;
    CSyllable withoutDictionary;
    withoutDictionary.Parse("ka");
    CSyllable withoutLyric(&dictionary);
    withoutLyric.Parse(nullptr);
    for (const CSyllable* s : {&withoutDictionary, &withoutLyric}) {
        EXPECT_EQ(s->IsParsed(), 0);
        EXPECT_EQ(s->GetPhonemeCount(), 0);
        // An unparsed syllable reports kOtherConsonant, not kNoConsonant, so the class alone
        // cannot tell whether parsing took place; IsParsed can.
        EXPECT_EQ(s->GetConsonantClass(), CSyllable::kOtherConsonant);
        EXPECT_STREQ(s->GetVowel(), "");
    }
}

TEST(SyllableTest, SettersKeepTheFieldTerminated)
{
    CSyllable syllable;
    syllable.SetConsonant("abcdef");
    // The consonant field holds three characters, so longer input is cut, not refused.
    EXPECT_STREQ(syllable.GetConsonant(), "abc");
    syllable.SetVowel("o");
    EXPECT_STREQ(syllable.GetVowel(), "o");
    // Null clears the field to an empty string instead of keeping the old "o".
    syllable.SetVowel(nullptr);
    EXPECT_STREQ(syllable.GetVowel(), "");
}

TEST(SyllableTest, StripSpacesKeepsABlankOnlyText)
{
    char text[] = " a b ";
    // Stripping works in place, hence the writable arrays. The result is 1 when text remains;
    // blank-only and empty input give 0 and stay as they were.
    EXPECT_EQ(StripSpaces(text), 1);
    EXPECT_STREQ(text, "ab");
    char blanks[] = "  ";
    EXPECT_EQ(StripSpaces(blanks), 0);
    EXPECT_STREQ(blanks, "  ");
    char empty[] = "";
    EXPECT_EQ(StripSpaces(empty), 0);
}

TEST(SyllableTest, ConsonantPredicates)
{
    // The vowel matters as well as the consonant: "d" counts before "o" but not before "i", while
    // "d'" counts even there.
    EXPECT_EQ(CSyllable::IsPlosiveBeforeVowel("d", "o"), 1);
    EXPECT_EQ(CSyllable::IsPlosiveBeforeVowel("d", "i"), 0);
    EXPECT_EQ(CSyllable::IsPlosiveBeforeVowel("d'", "i"), 1);
    EXPECT_EQ(CSyllable::IsPlosiveBeforeVowel("", "a"), 0);
    EXPECT_EQ(CSyllable::IsPlosiveBeforeVowel("s", "a"), 0);
    for (const char* nasal : {"n", "J", "m", "N"})
        EXPECT_EQ(IsNasalConsonant(nasal), 1) << nasal;
    EXPECT_EQ(IsNasalConsonant("w"), 0);
    for (const char* semivowel : {"j", "w", "4"})
        EXPECT_EQ(IsSemivowelConsonant(semivowel), 1) << semivowel;
    EXPECT_EQ(IsSemivowelConsonant("n"), 0);
}

} // namespace
