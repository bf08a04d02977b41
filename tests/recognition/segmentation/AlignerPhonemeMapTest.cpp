// The aligners' phoneme tables: whole-symbol rules, the Japanese rules before "a", the English split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/segmentation/AlignerPhonemeMap.h"
#include "recognition/segmentation/JuliusAligner.h"
#include "recognition/segmentation/SphinxAligner.h"

TEST(AlignerPhonemeMap, ConvertsByTable)
{
    // The three vectors run in parallel, one element per phoneme. A split of 1 marks a symbol made
    // of two phones, such as "T S" for "tS".
    struct Case {
        int table;
        std::vector<std::string> phonemes;
        std::vector<std::string> symbols;
        std::vector<int> splits;
    };
    // Context decides in Japanese: "m" gives "N" before another "m" but "m" before "a". Catalan
    // "ll" and "rr" are matched whole, not letter by letter. A phoneme without a rule gives an
    // empty symbol and keeps its place, and the unknown table 7 does so for its phoneme.
    const Case cases[] = {
        {CAlignerPhonemeMap::kJapanese, {"J", "a", "J"}, {"ny", "a:", "n"}, {0, 0, 0}},
        {CAlignerPhonemeMap::kJapanese,
         {"m", "m", "a", "SILENCE", "k''", "a"},
         {"N", "m", "a:", "silB", "ky", "a:"},
         {0, 0, 0, 0, 0, 0}},
        {CAlignerPhonemeMap::kEnglish,
         {"Sil", "tS", "i:", "O@2", "zz"},
         {"SIL", "T S", "IY", "AO", ""},
         {0, 1, 0, 0, 0}},
        {CAlignerPhonemeMap::kCatalan, {"Sil", "ll", "rr", "S", "A"}, {"silB", "i:", "r", "sh", ""}, {0, 0, 0, 0, 0}},
        {7, {"a"}, {""}, {0}},
    };
    for (const Case& c : cases) {
        CAlignerPhonemeMap map;
        map.SetTable(c.table);
        std::vector<std::string> symbols;
        std::vector<int> splits;
        map.Convert(c.phonemes, &symbols, &splits);
        EXPECT_EQ(symbols, c.symbols);
        EXPECT_EQ(splits, c.splits);
    }
}

TEST(AlignmentOutput, ReadsTheBlocksOfBothLayouts)
{
    PhonemeSegmentList list;
    // Lines before the marker and the header lines are skipped, and a carriage return or an empty
    // line does no harm. "re-computed" closes the first block, so "outside" is dropped; the second
    // block is appended, and its line without numbers adds nothing.
    CJuliusAligner::ReadAlignment("noise\n=== phoneme alignment begin ===\nheader\n----\n[ 0 9 -1 silB\r\n"
                                  "\n[ 10 19 -1 a\nre-computed\n[ 20 29 -1 outside\n"
                                  "=== phoneme alignment begin ===\n[ 20 29 -1 m\n[ x 1 2 bad\nrest\n",
                                  &list);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.entries[0].name, "silB");
    EXPECT_EQ(list.entries[2].name, "m");
    // Frames last 10 ms and the end frame is included: 10 to 19 gives 0.1 to (19 + 1) * 0.01 = 0.2
    // s.
    EXPECT_NEAR(list.entries[1].begin, 0.1, 1e-9);
    EXPECT_NEAR(list.entries[1].end, 0.2, 1e-9);

    // The same list is passed again and must be replaced: two entries, not five. "aligned" ends
    // the block, so "ZZ" is left out.
    CSphinxAligner::ReadAlignment("               Phone  Beg  End Acoustic Score\nSIL 0 4 -1\nAA 5 9 -1\n"
                                  "aligned\nZZ 1 2 3\n",
                                  &list);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.entries[1].name, "AA");
    EXPECT_NEAR(list.entries[1].end, 0.1, 1e-9);
}

TEST(AlignmentOutput, SphinxNamesAreRestoredOnlyWhenTheAlignmentFits)
{
    PhonemeSegmentList list;
    list.entries = {{"AA", 0, 0.1}, {"SIL", 0.1, 0.2}};
    // No leading "SIL" but a transcription that starts with "Sil": a negative offset fails.
    EXPECT_FALSE(CSphinxAligner::RestoreNames({"Sil", "a"}, {0, 0}, &list));
    // The leading "SIL" has no partner in the transcription and is kept as "Sil". The split of 1
    // then joins T and S into "tS", from 0.1 to 0.3, so three entries become two in place.
    list.entries = {{"SIL", 0, 0.1}, {"T", 0.1, 0.2}, {"S", 0.2, 0.3}};
    ASSERT_TRUE(CSphinxAligner::RestoreNames({"tS"}, {1}, &list));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.entries[0].name, "Sil");
    EXPECT_EQ(list.entries[1].name, "tS");
    EXPECT_NEAR(list.entries[1].end, 0.3, 1e-12);
}
