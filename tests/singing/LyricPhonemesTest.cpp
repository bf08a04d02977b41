// Lyric phoneme analysis: counting and cutting words, the nucleus test, spelling a note and the next
// note into the 25-unit array (with bad lyrics from files), and the uniform random stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "score/ScoreNote.h"
#include "singing/PerformanceModel.h"

#include "GroupedDictionary.h"

namespace {

enum Unit { s, m, a, aI, a1, I1, Sil, l, p };

std::unique_ptr<CPhoneticDictionary> Dictionary()
{
    return singingtest::MakeGroupedDictionary(
        {{"s", 0, 1}, {"m"}, {"a"}, {"aI"}, {"a1"}, {"I1"}, {"Sil", 0, 1}, {"l"}, {"p", 0, 1}},
        {{"Vowels", {"a", "a1", "I1"}},
         {"Diphthongs", {"aI"}},
         {"Silence", {"Sil"}},
         {"Nasals", {"m"}},
         {"Liquids", {"l"}},
         {"UnvoicedFricatives", {"s"}},
         {"UnvoicedPlosives", {"p"}}});
}

struct Parse {
    int result = -7;
    int units[CPerformanceModel::kUnitArraySize];
    int nucleus = -9, nextNucleus = -9, count = -9, diphthong = -9, diphthongPosition = -9, nextDiphthong = -9,
        nextDiphthongPosition = -9;
};

Parse ParseLyric(const CPerformanceModel& model, const char* lyric, const char* nextLyric)
{
    CScoreNote next;
    next.SetLyrics(nextLyric);
    CScoreNote note(nextLyric ? &next : nullptr);
    note.SetLyrics(lyric);
    Parse parse;
    parse.result =
        model.ParseNotePhonemes(&note, parse.units, &parse.nucleus, &parse.nextNucleus, &parse.count, &parse.diphthong,
                                &parse.diphthongPosition, &parse.nextDiphthong, &parse.nextDiphthongPosition);
    return parse;
}

std::string Words(int n, const char* word)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += (i ? " " : "") + std::string(word);
    return text;
}

} // namespace

class Lyrics : public testing::Test {
protected:
    void SetUp() override { model_.dictionary = dictionary_.get(); }
    std::unique_ptr<CPhoneticDictionary> dictionary_ = Dictionary();
    CPerformanceModel model_;
};

TEST(LyricWords, CountAndCut)
{
    EXPECT_EQ(CPerformanceModel::CountWords(nullptr), 0);
    EXPECT_EQ(CPerformanceModel::CountWords(""), 1);
    EXPECT_EQ(CPerformanceModel::CountWords("a b"), 2);
    EXPECT_EQ(CPerformanceModel::CountWords("a  b"), 3);
    struct Case {
        const char* text;
        int n;
        const char* word;
    };
    for (const Case& c : {Case{"ab cd", 1, "cd"}, Case{"ab cd", 0, "ab"}, Case{"ab cd", 2, ""}, Case{"ab cd", -1, ""},
                          Case{"a  b", 1, ""}, Case{"a  b", 2, "b"}, Case{nullptr, 0, ""}, Case{"", 0, ""}})
        EXPECT_EQ(CPerformanceModel::GetPhonemeName(c.text, c.n), c.word) << (c.text ? c.text : "null") << " " << c.n;
}

TEST_F(Lyrics, NucleusUnits)
{
    struct Case {
        std::vector<int> units;
        int position;
        int nucleus;
    };
    const Case cases[] = {{{s, m}, 0, 0},  {{s, a}, 0, 0}, {{s, p}, 0, 0}, {{a, m}, 0, 1},
                          {{m, a}, 1, 1},  {{m, a}, 0, 0}, {{Sil}, 0, 1},  {{aI}, 0, 1},
                          {{m, -1}, 0, 0}, {{a}, 24, 0},   {{a}, -1, 0}};
    for (const Case& c : cases) {
        int units[25];
        std::fill(units, units + 25, -1);
        std::copy(c.units.begin(), c.units.end(), units);
        if (c.position == 24)
            units[24] = a;
        EXPECT_EQ(model_.IsNucleusUnit(units, c.position, 0.0f), c.nucleus) << c.position;
    }
    int units[25] = {m, s, a, l, a, -1};
    EXPECT_EQ(model_.ChooseNucleus(units, 0.0f), 2);
}

TEST_F(Lyrics, ADiphthongSecondWordExpandsIntoItsComponents)
{
    const Parse withNext = ParseLyric(model_, "m aI", "l a");
    ASSERT_EQ(withNext.result, 1);
    EXPECT_EQ(withNext.units[0], m);
    EXPECT_EQ(withNext.units[1], aI + 1);
    EXPECT_EQ(withNext.units[2], aI + 2);
    EXPECT_EQ(withNext.diphthong, 1);
    EXPECT_EQ(withNext.diphthongPosition, 1);
    EXPECT_EQ(withNext.nucleus, 1);
    EXPECT_EQ(withNext.count, 3);
    EXPECT_EQ(withNext.units[3], l);
    EXPECT_EQ(withNext.units[4], a);
    EXPECT_EQ(withNext.nextNucleus, 4);
    EXPECT_EQ(withNext.nextDiphthong, 0);

    const Parse alone = ParseLyric(model_, "m aI", nullptr);
    ASSERT_EQ(alone.result, 1);
    EXPECT_EQ(alone.count, 0);
    EXPECT_EQ(alone.nucleus, 1);

    const Parse consonants = ParseLyric(model_, "s m", "aI");
    ASSERT_EQ(consonants.result, 1);
    EXPECT_EQ(consonants.nucleus, -9) << "no vowel and no nucleus unit: unchanged";
    EXPECT_EQ(consonants.nextDiphthong, 1);
    EXPECT_EQ(consonants.nextDiphthongPosition, 2);
    EXPECT_EQ(consonants.units[3], aI + 2);
}

TEST_F(Lyrics, BadLyricsFromFilesFailWithoutOverrunningTheArray)
{
    struct Case {
        std::string lyric;
        std::string next;
        int result;
    };
    const Case cases[] = {
        {"m x", "a", 0},                    // a name missing from the dictionary
        {"m  a", "a", 0},                   // an empty word
        {"m \xc3\xa9", "a", 0},             // non-ASCII bytes
        {"", "a", 0},                       // one empty word
        {Words(30, "a"), "a", 0},           // more words than the array holds
        {Words(25, "a"), "a", 1},           // exactly full: the next note gets no room
        {Words(24, "m") + " aI", "a", 0},   // a diphthong at the last position
        {Words(23, "m") + " aI", "a", 1},   // ... one earlier fits
        {"m a", Words(30, "a"), 1},         // the next note's part is cut at the array's end
        {"m a", Words(22, "m") + " aI", 0}, // its diphthong has no room either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lyric + " | " + c.next);
        EXPECT_EQ(ParseLyric(model_, c.lyric.c_str(), c.next.c_str()).result, c.result);
    }
    Parse none = ParseLyric(model_, "a", nullptr);
    CPerformanceModel bare;
    int units[25], x = 0;
    EXPECT_EQ(bare.ParseNotePhonemes(nullptr, units, &x, &x, &x, &x, &x, &x, &x), 0);
    CScoreNote note;
    note.SetLyrics("a");
    EXPECT_EQ(bare.ParseNotePhonemes(&note, units, &x, &x, &x, &x, &x, &x, &x), 0) << "no dictionary";
    EXPECT_EQ(none.result, 1);
}

TEST(UniformRandom, MinimalStandardStepsAndTheSharedShuffleTable)
{
    // Initialisation takes 40 steps of the seed and each call one more: the 10000th seed of the minimal
    // standard generator from 1 is 1043618065.
    int seed = -1;
    for (int i = 0; i < 9960; ++i)
        CPerformanceModel::UniformRandom(&seed);
    EXPECT_EQ(seed, 1043618065);

    int fresh = -5;
    for (int i = 0; i < 20000; ++i) {
        const float x = CPerformanceModel::UniformRandom(&fresh);
        ASSERT_GT(x, 0.0f);
        ASSERT_LT(x, 1.0f);
    }

    // A positive seed word after initialisation is not started again: it takes one step and draws from the
    // table the other words filled, which changes what they draw next.
    int a = -5, b = 77;
    CPerformanceModel::UniformRandom(&a);
    const int aAfterOne = a;
    CPerformanceModel::UniformRandom(&b);
    EXPECT_EQ(b, 16807 * 77);
    const float interleaved = CPerformanceModel::UniformRandom(&a);
    int alone = -5;
    CPerformanceModel::UniformRandom(&alone);
    EXPECT_EQ(alone, aAfterOne);
    EXPECT_NE(CPerformanceModel::UniformRandom(&alone), interleaved);
}

TEST(UniformRandom, TheModelsSeedCellsFollowTheCRuntimeSeed)
{
    CPerformanceModel first, second;
    first.SeedRandom(1);
    second.SeedRandom(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*first.GetRandomSeed(i), *second.GetRandomSeed(i));
        EXPECT_LE(*first.GetRandomSeed(i), 0);
        EXPECT_GE(*first.GetRandomSeed(i), -100);
    }
}
