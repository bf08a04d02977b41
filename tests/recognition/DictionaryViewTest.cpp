// What the dictionary dialogs show: unit rows (an empty states cell without a model), the stream shape
// (zeros without a codebook), the old units left to map, the translation of a selection and its text.
#include "recognition/DictionaryView.h"

#include <gtest/gtest.h>

#include "recognition/PhoneticDictionary.h"
#include "smsmodel/Codebook.h"
#include "support/UnitDictionary.h"

// The states cell holds the number of states of the unit's model, so "a" shows 3 while "s", added
// without one, shows an empty string rather than 0. Samples start at 0 and are set here for "a"
// alone.
TEST(DictionaryView, RowsAndStreamValuesFollowTheUnitsAndTheCodebook)
{
    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"a", 3}, {"s"}});
    dictionary.GetUnit(0)->samples = 12;
    const auto rows = DictionaryUnitRows(dictionary);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::array<std::string, 3>{"a", "12", "3"}));
    EXPECT_EQ(rows[1], (std::array<std::string, 3>{"s", "0", ""}));

    DictionaryStreamValues none = ReadDictionaryStreamValues(dictionary);
    EXPECT_EQ(none.melSymbols + none.melCoefficients + none.energyUsed + none.voicenessUsed + none.deltaEnergyUsed, 0);

    // Each stream takes its coefficient count and then its symbol count. The delta energy stream
    // is not allocated, which is what the zeros expected for it below rest on.
    auto codebook = std::make_unique<CCodebook>();
    codebook->AllocateStream(CCodebook::Energy, 1, 16);
    codebook->AllocateStream(CCodebook::Mel, 12, 64);
    codebook->AllocateStream(CCodebook::DeltaMel, 6, 32);
    codebook->AllocateStream(CCodebook::Voiceness, 1, 8);
    dictionary.SetCodebook(std::move(codebook));
    const DictionaryStreamValues v = ReadDictionaryStreamValues(dictionary);
    EXPECT_EQ(v.energyUsed, 1);
    EXPECT_EQ(v.energySymbols, 16);
    EXPECT_EQ(v.deltaEnergyUsed, 0); // an empty stream: the box is clear
    EXPECT_EQ(v.deltaEnergySymbols, 0);
    EXPECT_EQ(v.melCoefficients, 12);
    EXPECT_EQ(v.melSymbols, 64);
    EXPECT_EQ(v.deltaMelCoefficients, 6);
    EXPECT_EQ(v.deltaMelSymbols, 32);
    EXPECT_EQ(v.voicenessUsed, 1);
    EXPECT_EQ(v.voicenessSymbols, 8);
}

TEST(DictionaryView, ThreeOldUnitsTranslatedOntoOneNewUnitAllMapToIt)
{
    // The index is the old unit and the value its new unit, with -1 for one not mapped yet.
    std::vector<int> map = {0, -1, -1, 4, -1};
    EXPECT_EQ(UnmappedUnits(map), (std::vector<int>{1, 2, 4}));
    // An empty selection and a target of -1 are both refused with false.
    EXPECT_FALSE(TranslateUnits(&map, {}, 2));
    EXPECT_FALSE(TranslateUnits(&map, {1}, -1));
    // Only the selected entries change: 0 and 3 keep the values 0 and 4.
    EXPECT_TRUE(TranslateUnits(&map, {1, 2, 4}, 2));
    EXPECT_EQ(map, (std::vector<int>{0, 2, 2, 4, 2}));
    EXPECT_TRUE(UnmappedUnits(map).empty());

    CPhoneticDictionary dictionary;
    testsupport::AddUnits(dictionary, {{"a"}, {"e"}, {"i"}});
    // Every name is followed by a space, the last one too.
    EXPECT_EQ(SelectionText(dictionary, {0, 2}), "a i ");
    EXPECT_EQ(SelectionText(dictionary, {}), "");
}
