#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "analysis/PhonemePresetTable.h"

namespace {

using Table = CPhonemePresetTable;

TEST(PhonemePresetTableTest, HoldsThreePresetsWithTheirCountsAndNames)
{
    Table table;
    ASSERT_EQ(table.GetCount(), 3);
    const std::array<std::pair<const char*, int>, 3> expected = {{{"Banu", 102}, {"Orsik", 62}, {"Kesu", 2}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(table.GetPreset(i).name, expected[i].first);
        EXPECT_EQ(table.GetPreset(i).count, expected[i].second);
    }
    EXPECT_STREQ(Table::GetClassName(0), "UNDEFINED");
    EXPECT_STREQ(Table::GetClassName(3), "E opened");
    EXPECT_STREQ(Table::GetClassName(20), "ASPIRATION");
    EXPECT_EQ(Table::GetClassName(21), nullptr);
    EXPECT_EQ(Table::GetClassName(-1), nullptr);
}

TEST(PhonemePresetTableTest, KesuAndTheFirstBanuEntryAreTheRecordedBoxes)
{
    Table table;
    const PhonemePreset& kesu = table.GetPreset(Table::kKesu);
    const float kesuLower[2][6] = {{109, -226, -200, -133, -15, -100}, {-50, -50, -60, -250, -105, -90}};
    const float kesuUpper[2][6] = {{244, -60, 9, 24, 44, -19}, {300, 195, 160, -90, 55, 30}};
    EXPECT_EQ(kesu.classes[0], 5); // "I"
    EXPECT_EQ(kesu.classes[1], 1); // "A"
    for (int e = 0; e < 2; ++e) {
        for (int q = 0; q < 19; ++q) {
            EXPECT_EQ(kesu.bounds[e * 38 + q], q < 6 ? kesuLower[e][q] : 0.0f) << e << " lower c" << q + 1;
            EXPECT_EQ(kesu.bounds[e * 38 + 19 + q], q < 6 ? kesuUpper[e][q] : 0.0f) << e << " upper c" << q + 1;
        }
    }

    const PhonemePreset& banu = table.GetPreset(Table::kBanu);
    const float banuLower[6] = {80, -100, 10, -80, -30, -6};
    const float banuUpper[6] = {237, -8, 50, 12, -4, 35};
    EXPECT_EQ(banu.classes[0], 1);
    for (int q = 0; q < 19; ++q) {
        EXPECT_EQ(banu.bounds[q], q < 6 ? banuLower[q] : 0.0f);
        EXPECT_EQ(banu.bounds[19 + q], q < 6 ? banuUpper[q] : 0.0f);
    }
}

// The made boxes: classes 1 .. 13 all present, only c1 .. c6 bounded, every box well formed (Orsik
// entries are points), and the same data in every table object.
TEST(PhonemePresetTableTest, MadeEntriesCoverTheVoicedClassesWithWellFormedBoxes)
{
    Table table;
    Table other;
    for (int p : {Table::kBanu, Table::kOrsik}) {
        const PhonemePreset& preset = table.GetPreset(p);
        EXPECT_EQ(preset.bounds, other.GetPreset(p).bounds);
        std::set<int> classes;
        for (int e = 0; e < preset.count; ++e) {
            classes.insert(preset.classes[e]);
            for (int q = 0; q < 19; ++q) {
                const float lower = preset.bounds[e * 38 + q];
                const float upper = preset.bounds[e * 38 + 19 + q];
                if (q >= 6) {
                    EXPECT_EQ(lower, 0.0f);
                    EXPECT_EQ(upper, 0.0f);
                } else if (p == Table::kOrsik) {
                    EXPECT_EQ(lower, upper) << "entry " << e;
                } else {
                    EXPECT_LT(lower, upper) << "entry " << e << " c" << q + 1;
                }
            }
        }
        EXPECT_EQ(classes, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})) << preset.name;
    }
}

// With "Kesu", a cepstrum inside the "I" box has distance 0 to it and a positive one to "A"; values
// outside a box add their squared distance, and coefficients beyond c6 always count.
TEST(PhonemePresetTableTest, DistanceSumsTheSquaredExcessOutsideTheBox)
{
    Table table;
    const PhonemePreset& kesu = table.GetPreset(Table::kKesu);
    float c[19] = {150, -150, -100, -60, 0, -50};
    EXPECT_EQ(Table::Distance(kesu, 0, c), 0.0f);
    // "A": c2 lies 100 below -50, c3 40 below -60, c4 30 above -90.
    EXPECT_EQ(Table::Distance(kesu, 1, c), 10000.0f + 1600.0f + 900.0f);
    c[0] = 250; // 6 above the "I" upper bound
    c[18] = 3;  // c19 outside its [0, 0] bounds
    EXPECT_EQ(Table::Distance(kesu, 0, c), 36.0f + 9.0f);
}

} // namespace
