// The Test Articulation dialog's note names and note patterns, and its edits and radio buttons driven
// through the platform dialog.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qt/Harness.h"
#include "singerdb/windows/TestArticulationDlg.h"

namespace {

// Drops the times and durations, so that a pattern can be compared as a plain list of note
// numbers.
std::vector<int> Numbers(const std::vector<CTestArticulationDlg::PlannedNote>& notes)
{
    std::vector<int> n;
    for (const auto& note : notes)
        n.push_back(note.number);
    return n;
}

// Octave 3 starts at 60, so a name is 12 * (octave + 2) plus its semitone: A2 is 48 + 9 = 57 and
// C0 is 24. G9 would be 139, above the range, and is refused like the plain number 128. A plain
// number is taken as it stands, but 0 is refused.
TEST(TestArticulationDlg, NoteNames)
{
    const struct {
        const char* text;
        int number;
    } cases[] = {{"C3", 60}, {"A2", 57}, {"C#3", 61}, {"Bb2", 58}, {"72", 72}, {"C", -1}, {"Cx3", -1},
                 {"H5", -1}, {"0", -1},  {"128", -1}, {"G9", -1},  {"C0", 24}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CTestArticulationDlg::NoteNameToNumber(c.text), c.number) << c.text;
}

TEST(TestArticulationDlg, Patterns)
{
    // Pattern 1 is the single note, 2 and 3 are the major arpeggio up and down, 4 climbs an octave
    // and returns, and 5 is the major scale. Pattern 4 reaches 69 though both names are A2, so the
    // end name does not bound it. A scale whose end lies below its begin gives just the begin
    // note.
    const struct {
        const char *begin, *end;
        int pattern;
        std::vector<int> numbers;
    } cases[] = {
        {"C3", "C3", 1, {60}},
        {"C2", "C3", 2, {48, 52, 55, 60}},
        {"C3", "C2", 3, {60, 55, 52, 48}},
        {"A2", "A2", 4, {57, 61, 64, 69, 64, 61, 57}},
        {"A2", "A3", 5, {57, 59, 61, 62, 64, 66, 68, 69}},
        {"C3", "C2", 5, {60}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Numbers(CTestArticulationDlg::PlanNotes(c.begin, c.end, "1", c.pattern)), c.numbers)
            << c.begin << " " << c.end << " " << c.pattern;

    const auto single = CTestArticulationDlg::PlanNotes("C3", "C3", "2", 1);
    // The size is asserted before the first element is read.
    ASSERT_EQ(single.size(), 1u);
    EXPECT_DOUBLE_EQ(single[0].duration, 2.0);

    // C2 to C5 as a scale: 20 notes from 48 ending 77, 79, 80 (the step pattern repeats every 16 notes).
    const std::vector<int> scale = Numbers(CTestArticulationDlg::PlanNotes("C2", "84", "1", 5));
    ASSERT_EQ(scale.size(), 20u);
    EXPECT_EQ(scale.front(), 48);
    EXPECT_EQ(std::vector<int>(scale.end() - 3, scale.end()), (std::vector<int>{77, 79, 80}));
    // C2 to C6 as an arpeggio: 13 notes, the last 96.
    const std::vector<int> arpeggio = Numbers(CTestArticulationDlg::PlanNotes("C2", "96", "1", 2));
    // Four octaves of three notes each plus the closing top note make 13.
    ASSERT_EQ(arpeggio.size(), 13u);
    EXPECT_EQ(arpeggio.back(), 96);

    // "1.5": the first note lasts 1.5, the later ones 1; the gaps are 0.5 s, then 0.25 s.
    const auto timed = CTestArticulationDlg::PlanNotes("C2", "C3", "1.5", 2);
    ASSERT_EQ(timed.size(), 4u);
    EXPECT_DOUBLE_EQ(timed[0].duration, 1.5);
    EXPECT_DOUBLE_EQ(timed[1].duration, 1.0);
    // The plan starts at 1.0 and not at 0. The second note begins after the first one's 1.5 and a
    // gap of 0.5, which is 3.0.
    EXPECT_DOUBLE_EQ(timed[0].begin, 1.0);
    EXPECT_DOUBLE_EQ(timed[1].begin, 3.0);
    EXPECT_DOUBLE_EQ(timed[2].begin, 4.75);

    // An invalid name plans nothing.
    EXPECT_TRUE(CTestArticulationDlg::PlanNotes("H2", "C3", "1", 2).empty());
}

TEST(TestArticulationDlg, RadioButtonsSetTheirTextsAndInvalidNamesAreRefused)
{
    platform::testing::Harness h;
    CTestArticulationDlg dlg(nullptr);
    // The script has to be set before runModal, which runs it while the dialog is open. The
    // dialog's results can be checked after it returns.
    h.onModal(CTestArticulationDlg::kDialogId, [&](platform::Dialog& d) {
        EXPECT_EQ(d.text(CTestArticulationDlg::kBeginEdit), "C3");
        // The five radio buttons stand for the patterns in order, so 893 is pattern 1. None is
        // checked at the start.
        for (int id = 893; id <= 897; ++id)
            EXPECT_FALSE(d.checked(id));
        d.click(896);
        EXPECT_TRUE(d.checked(896));
        EXPECT_EQ(d.text(CTestArticulationDlg::kBeginEdit), "A2");
        EXPECT_EQ(d.text(CTestArticulationDlg::kEndEdit), "A2");
        // Choosing another button clears the former one, and this one also fills in the duration.
        d.click(893);
        EXPECT_FALSE(d.checked(896));
        EXPECT_EQ(d.text(CTestArticulationDlg::kDurationEdit), "2");
        // The bad end name makes Synthesize refuse. The cancel that follows closes the dialog, so
        // runModal can return.
        d.setText(CTestArticulationDlg::kEndEdit, "X9");
        d.click(CTestArticulationDlg::kSynthesize);
        d.click(platform::kIdCancel);
    });
    dlg.runModal();
    // The pattern chosen last is kept although the dialog was cancelled.
    EXPECT_EQ(dlg.Pattern, 1);
    EXPECT_EQ(dlg.RenderCount(), 0);
    const auto& shown = h.messages().unscripted();
    // The refusal shows two messages in turn: the first names the faulty field, the second is the
    // general error.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_NE(shown[0].find("End Note"), std::string::npos);
    EXPECT_EQ(shown[1], "Error:: On Exemple Test Articulation!!!");
}

} // namespace
