/*
 * Builds short melodies in memory, runs the structure and punctuation analysis of
 * CPerformanceRules on them, and checks both the marks left on the notes and the text of the two
 * reports. The reports are named by constants of the class, so a test that writes them first sets
 * up an InFolder on its own TempDir and then reads them back through Report. ThreePhrases supplies
 * the melody whose phrase recurs; other tests use a few notes placed by hand to bring out one
 * condition at a time. The contour and interval test needs no folder, since it only asks for
 * values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RulesMelody.h"
#include "score/PerformanceRules.h"
#include "score/ScoreLog.h"
#include "support/TempDir.h"

namespace {

using scoretest::InFolder;
using scoretest::Melody;

// Both reports begin with this line; a punctuation report without marks consists of it alone.
const std::string kHeader = "___________________ - STRUCTURAL ANALYSIS - ___________________\n";

// The report as lines with line feeds (the file has the text-mode CR LF).
std::string Report(const char* name)
{
    std::string text = testsupport::readFileBytes(name);
    std::string out;
    // Only a CR directly before an LF is dropped. A lone CR stays in the text and would make a
    // comparison fail.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// Phrase A: ten notes over two bars (4/4 at 120 BPM) with wide, distinct intervals.
const std::vector<double> kPhraseDurations = {500, 250, 250, 500, 500, 500, 500, 500, 250, 250};
// The steps are 7 -3 8 -12 5 4 -7 9 -7, and the key that follows the phrase gives the tenth: 64 to
// 60 is -4. The durations add up to 4000 ms, two bars of 2000 ms.
const std::vector<int> kPhraseKeys = {60, 67, 64, 72, 60, 65, 69, 62, 71, 64};

// A, a 500 ms note on the first key and a rest to the next bar, A twice more, and a closing note:
// 32 notes.
void ThreePhrases(Melody& m, int lastKey)
{
    m.AddRun(kPhraseDurations, kPhraseKeys);
    // Note 10 supplies the tenth interval of the first phrase. The rest from 4500 to 6000 ms puts
    // the next phrase on a bar line, so the phrases start at notes 0, 11 and 21.
    m.Add(4000.0, 500.0, 60);
    double t = 6000.0;
    for (int r = 0; r < 2; ++r)
        for (std::size_t i = 0; i < kPhraseKeys.size(); ++i) {
            m.Add(t, kPhraseDurations[i], kPhraseKeys[i]);
            t += kPhraseDurations[i];
        }
    // Note 31 at 14000 ms. Its key sets only the last interval of the third phrase: 60 gives -4 as
    // in the others, 63 gives -1.
    m.Add(t, 500.0, lastKey);
}

TEST(PerformanceRulesAnalysis, RecurringPhrasesGetPhraseMarks)
{
    testsupport::TempDir dir;
    InFolder in(dir.path());
    Melody m;
    ThreePhrases(m, 60);
    const auto rules = m.Rules();
    ASSERT_EQ(rules->GetNoteCount(), 32);
    rules->Analyse();
    // The duration pattern holds the ratio of each duration to the one before: 250/500 is 0.5,
    // 250/250 is 1, 500/250 is 2. Bars start every 2000 ms, so note 5 at 2000 and note 10 at 4000
    // are among the eight bar marks.
    EXPECT_EQ(Report(CPerformanceRules::kStructureReport),
              kHeader + "\n\n======= STRUCTURAL ANALYSIS =======\n"
                        "\n- Bar Marks: 8\n"
                        "- Notes Starting at Bar Mark: 0 5 10 11 16 21 26 31 \n"
                        "- NOTES PATTERN: \n7 -3 8 -12 5 4 -7 9 -7 -4 "
                        "\n- DURATIONS PATTERN: \n0.500000 1.000000 2.000000 1.000000 1.000000 1.000000 1.000000 "
                        "0.500000 1.000000 2.000000 "
                        "\n- PITCH matching: \n\t11 21 \n"
                        "\n- DURATION matching: \n\t11 21 \n");
    std::vector<int> marked;
    for (int i = 0; i < rules->GetNoteCount(); ++i)
        if (rules->Note(i).GetPhraseMark() == 20)
            marked.push_back(i);
    // The mark goes on the first note of each recurrence; the phrase's first appearance at note 0
    // gets none.
    EXPECT_EQ(marked, (std::vector<int>{11, 21}));
    // One line per punctuated note.
    std::string lines;
    char line[96];
    for (int i = 0; i < rules->GetNoteCount(); ++i)
        if (rules->Note(i).GetPunctuationMark() == 1) {
            // The expected lines are rebuilt from the marks on the notes, so the report and the
            // notes must agree, with weights to two decimals.
            std::snprintf(line, sizeof line, "\tNoteEvent(%d) Marca de PCL amb pes %.2f\n", i,
                          rules->Note(i).GetPunctuationWeight());
            lines += line;
        }
    // Without this check a melody with no marks would pass by comparing the header with itself.
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(Report(CPerformanceRules::kPunctuationReport), kHeader + lines);
}

TEST(PerformanceRulesAnalysis, ARecurrenceOffInItsLastIntervalIsAPartialPitchMatch)
{
    testsupport::TempDir dir;
    InFolder in(dir.path());
    Melody m;
    ThreePhrases(m, 63); // the last interval is -1 instead of -4
    const auto rules = m.Rules();
    rules->SetMetricalLevels();
    rules->AnalyseStructure();
    const std::string report = Report(CPerformanceRules::kStructureReport);
    // The pattern of ten intervals is tried from note 21 to note 31. Nine of them agree, and 21 is
    // still listed as a pitch match.
    EXPECT_NE(report.find("2.000000 Hits NOTES: 1.0000 Nota:21 Stop:31 Size(Pattern):10\n"
                          "\n- PITCH matching: \n\t11 21 \n"),
              std::string::npos)
        << report;
    // The changed key leaves all durations as they were, so the duration match stays whole and no
    // partial one is reported.
    EXPECT_EQ(report.find("Hits DURATION"), std::string::npos);
    EXPECT_EQ(rules->Note(21).GetPhraseMark(), 20);
}

TEST(PerformanceRulesAnalysis, ContourMarks)
{
    struct Case {
        int a, b, c;
        double mark;
    };
    for (const Case& k :
         {Case{2, -5, 2, 10}, Case{-1, 4, -2, 10}, Case{1, -5, -1, 9}, Case{0, 4, 0, 9}, Case{1, -4, 7, 5},
          Case{3, 4, 1, 5}, Case{3, 4, 0, 4}, Case{0, 3, 1, 3}, Case{2, 0, 2, 0}, Case{1, 1, 1, 0}}) {
        Melody m;
        const int p2 = 64;
        // Note 2 has key p2, reached by interval a and left by b, with c after it. For 2, -5, 2
        // the keys from note 1 on are 62, 64, 59, 61. The leading 50 fills index 0, which does not
        // count as a note.
        m.AddRun({250, 250, 250, 250, 250}, {50, p2 - k.a, p2, p2 + k.b, p2 + k.b + k.c});
        const auto rules = m.Rules();
        EXPECT_EQ(rules->GetContourMark(2), k.mark) << k.a << " " << k.b << " " << k.c;
        EXPECT_EQ(rules->GetContourMark(0), 0.0);
        // Note 3 has only one note after it, so there is no interval c to judge.
        EXPECT_EQ(rules->GetContourMark(3), 0.0);
    }
    Melody m;
    m.AddRun({250, 250, 250}, {60, 67, 71});
    const auto rules = m.Rules();
    EXPECT_EQ(rules->GetInterval(1, 2), 4);
    EXPECT_EQ(rules->GetInterval(0, 1), 0); // index 0 counts as no note
    EXPECT_EQ(rules->GetInterval(1, 3), 0);
    // Unlike GetInterval, the name is given for index 0 as well, and for indices in descending
    // order.
    EXPECT_EQ(rules->GetIntervalName(0, 1), "5J");
    EXPECT_EQ(rules->GetIntervalName(2, 0), "1+"); // -11 semitones
}

TEST(PerformanceRulesAnalysis, ANoteBeforeARestOfABeatIsPunctuated)
{
    testsupport::TempDir dir;
    InFolder in(dir.path());
    Melody m;
    m.AddRun({250, 250, 250}, {60, 60, 60});
    m.Add(1250.0, 250.0, 60); // 500 ms, a beat, after note 2
    m.Add(1500.0, 250.0, 60);
    m.Add(1750.0, 250.0, 60);
    const auto rules = m.Rules();
    // The same gap, 750 to 1250 ms, is asked for from both of its sides. All six notes share key
    // and length, so the rest is the only thing that sets note 2 apart.
    EXPECT_EQ(rules->IsFollowedByRest(2), 1);
    EXPECT_EQ(rules->IsFollowedByRest(1), 0);
    EXPECT_EQ(rules->IsAfterGap(3), 1);
    EXPECT_EQ(rules->IsAfterGap(0), 0);
    rules->AnalysePunctuation();
    EXPECT_EQ(Report(CPerformanceRules::kPunctuationReport), kHeader + "\tNoteEvent(2) Marca de PCL amb pes 10.00\n");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rules->Note(i).GetPunctuationMark(), i == 2 ? 1 : 0) << i;
        EXPECT_EQ(rules->Note(i).GetPunctuationWeight(), i == 2 ? 10.0 : 0.0) << i;
    }
}

TEST(PerformanceRulesAnalysis, ShortMelodiesSetNoMarksAndWriteHeadersOnly)
{
    testsupport::TempDir dir;
    InFolder in(dir.path());
    {
        Melody m;
        m.Add(0.0, 500.0, 60);
        const auto rules = m.Rules();
        rules->Analyse();
        EXPECT_EQ(Report(CPerformanceRules::kStructureReport), kHeader + "\n\n======= STRUCTURAL ANALYSIS =======\n");
        EXPECT_EQ(Report(CPerformanceRules::kPunctuationReport), kHeader);
        EXPECT_EQ(rules->Note(0).GetPhraseMark(), 0);
        EXPECT_EQ(rules->Note(0).GetPunctuationMark(), 0);
    }
    {
        // Two notes: the limit is 0.6 x both durations, and the first note's weight is cleared.
        Melody m;
        m.Add(0.0, 500.0, 60);
        // The rest from 500 to 1500 ms is longer than the one that earned a mark in the test
        // above, yet with two notes no mark is set.
        m.Add(1500.0, 2000.0, 60);
        const auto rules = m.Rules();
        rules->AnalysePunctuation();
        EXPECT_EQ(Report(CPerformanceRules::kPunctuationReport), kHeader);
        EXPECT_EQ(rules->Note(0).GetPunctuationWeight(), 0.0);
        EXPECT_EQ(rules->Note(1).GetPunctuationWeight(), 0.0);
    }
}

TEST(PerformanceRulesAnalysis, ReportsAreWrittenAnewAndAFailureIsLogged)
{
    testsupport::TempDir dir;
    InFolder in(dir.path());
    // The filler is there to show up as leftover bytes if the report were written over the old
    // content without emptying the file.
    testsupport::writeFileBytes(CPerformanceRules::kPunctuationReport, std::string(5000, 'x'));
    // A folder in the place of the structure report: it cannot be created.
    std::filesystem::create_directory(CPerformanceRules::kStructureReport);
    // With a file inside, the folder cannot be removed as an empty one either.
    testsupport::writeFileBytes(std::string(CPerformanceRules::kStructureReport) + "/keep", "x");
    Melody m;
    ThreePhrases(m, 60);
    const auto rules = m.Rules();
    scorelog::Capture log;
    rules->Analyse();
    EXPECT_NE(log.Out().find("structural_analysis.txt"), std::string::npos) << log.Out();
    EXPECT_EQ(rules->Note(11).GetPhraseMark(), 20); // the marks are still set
    const std::string punctuation = Report(CPerformanceRules::kPunctuationReport);
    EXPECT_EQ(punctuation.find('x'), std::string::npos);
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(punctuation.rfind(kHeader, 0), 0u);
}

} // namespace
