/*
 * Checks that an entry keeps its own texts and that a table made with mode 1 takes entries. A
 * caller appends an entry and then fills it through GetCurrentEntry; lookups go by kind and id.
 * Status results are 0 for success and 1 for refusal.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ChartDB.h"

TEST(ChartEntry, TextsAreCopiesAndAbsentTextsReadEmpty)
{
    CChartEntry entry;
    std::string text = "unchanged";
    EXPECT_EQ(entry.GetText1(&text), 0);
    EXPECT_EQ(text, "");

    std::string source = "Soft";
    entry.SetAll(6, 12, 30, 40, source.c_str(), nullptr, "Third");
    // An entry that had kept the pointer would now read the changed text.
    source = "changed";
    EXPECT_EQ(entry.GetText1(&text), 0);
    EXPECT_EQ(text, "Soft");
    EXPECT_EQ(entry.GetText2(&text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(entry.GetText3(&text), 0);
    EXPECT_EQ(text, "Third");
    EXPECT_EQ(entry.GetText1(nullptr), 1);

    // The limit shows on reading: 256 characters give 1, while 255 are handed out whole.
    entry.SetText3(std::string(256, 'x').c_str());
    EXPECT_EQ(entry.GetText3(&text), 1);
    entry.SetText3(std::string(255, 'x').c_str());
    EXPECT_EQ(entry.GetText3(&text), 0);
    EXPECT_EQ(text.size(), 255u);

    CChartEntry copy;
    EXPECT_EQ(entry.CopyTo(&copy), 0);
    EXPECT_EQ(entry.CopyTo(nullptr), 1);
    EXPECT_EQ(copy.GetKind(), 6);
    EXPECT_EQ(copy.GetId(), 12);
    EXPECT_EQ(copy.GetValueA(), 30);
    EXPECT_EQ(copy.GetValueB(), 40);
    copy.GetText1(&text);
    EXPECT_EQ(text, "Soft");
}

TEST(ChartDB, OnlyModeOneAcceptsEntries)
{
    CChartDB closed;
    EXPECT_EQ(closed.AppendEntry(), 1);
    EXPECT_EQ(closed.GetCount(), 0);
    EXPECT_EQ(closed.GetCurrentEntry(), nullptr);

    CChartDB open(1);
    EXPECT_EQ(open.AppendEntry(), 0);
    EXPECT_EQ(open.GetCount(), 1);
    EXPECT_NE(open.GetCurrentEntry(), nullptr);
}

TEST(ChartDB, LookupsTakeTheLastMatchAndFindEveryUnsignedId)
{
    CChartDB db(1);
    // Kind 9 with id 2 occurs twice, so its lookups must give 11, not 10; kind 8 shares the id and
    // must not interfere.
    const struct {
        int kind, id, a, b;
        const char* name;
    } rows[] = {{9, 2, 10, 20, "first"}, {8, 2, 1, 2, "release"}, {9, 2, 11, 21, "second"}, {6, 200, 5, 6, "high"}};
    for (const auto& row : rows) {
        ASSERT_EQ(db.AppendEntry(), 0);
        db.GetCurrentEntry()->SetAll(row.kind, row.id, row.a, row.b, row.name, nullptr, nullptr);
    }
    std::string name;
    EXPECT_EQ(db.GetValueA(9, 2), 11);
    EXPECT_EQ(db.GetValueB(9, 2), 21);
    EXPECT_EQ(db.GetName(9, 2, &name), 0);
    EXPECT_EQ(name, "second");
    EXPECT_EQ(db.GetValueA(8, 2), 1);
    // Ids above 127 are found again.
    EXPECT_EQ(db.GetValueA(6, 200), 5);
    EXPECT_EQ(db.GetName(6, 200, &name), 0);
    EXPECT_EQ(name, "high");
    // 200 and -56 are the same 8-bit pattern, yet -56 must not find the entry.
    EXPECT_EQ(db.GetValueA(6, -56), 0);

    // Nothing has kind 7: values read as 0, and the failed name lookup empties the string, which
    // still held "high".
    EXPECT_EQ(db.GetValueA(7, 2), 0);
    EXPECT_EQ(db.GetValueB(7, 2), 0);
    EXPECT_EQ(db.GetName(7, 2, &name), 1);
    EXPECT_EQ(name, "");
}
