// The ".trans", ".seg" and marker files: the transcription cases, the ".seg" layout and its limits, the
// markers and NameEndsWithNumber.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileWrites.h"
#include "platform/TextOut.h"
#include "recognition/segmentation/SegmentationFiles.h"
#include "support/TempDir.h"

using testsupport::readFileBytes;
using testsupport::TempDir;
using testsupport::writeFileBytes;

namespace {

// One ".trans" text and what reading it must give. Articulations are pairs of zero-based indices
// of the first and last phoneme. An empty phoneme list means that the phonemes are not compared,
// and the log must match to the byte.
struct TranscriptionCase {
    const char* name;
    std::string text;
    int result;
    std::vector<std::string> phonemes;
    std::vector<std::pair<int, int>> articulations;
    std::string log;
};

// Stores the text as song.trans, reads it with a log file open and returns what was logged,
// passing the reader's return value through result. The folder is handed over with its closing
// "/".
std::string ReadWithLog(const TempDir& dir, const std::string& text, Transcription* out, int* result)
{
    writeFileBytes(dir.path() / "song.trans", text);
    {
        // The inner block ends the log's life before the file is read, so the returned text is
        // complete.
        platform::TextOut log;
        log.open(dir.file("logFile.txt"));
        *result = ReadTranscriptionFile(dir.path().string() + "/", "song.trans", out, &log);
    }
    return readFileBytes(dir.path() / "logFile.txt");
}

} // namespace

TEST(Transcription, ReadsTheCasesOfTheFormat)
{
    // 101 valid requests, one more than the 100 that the reader keeps.
    std::string hundredAndOne = "a e a e\n";
    for (int i = 0; i < 101; ++i)
        hundredAndOne += "[a e] 1\n";
    std::string longList;
    for (int i = 0; i < 600; ++i)
        longList += "a ";
    const std::vector<TranscriptionCase> cases = {
        {"one articulation", "a e\n[a e] 1\n", 0, {"a", "e"}, {{0, 1}}, ""},
        {"carriage returns and blanks", "a  e \r\n\r\n[ a e ]\r\n", 0, {"a", "e"}, {{0, 1}}, ""},
        {"sequence never starts at the last phoneme",
         "a e\n[e] 1\n",
         0,
         {"a", "e"},
         {},
         "    ERROR: Failed to extract articulation in file song.trans line 2\r\n"},
        {"second occurrence", "a e a e\n[a e] 2\n", 0, {"a", "e", "a", "e"}, {{2, 3}}, ""},
        {"third occurrence is missing",
         "a e a e\n[a e] 3\n",
         0,
         {"a", "e", "a", "e"},
         {},
         "    ERROR: failed to extract articulation [ a - e ]\r\n"},
        {"comments and lines without brackets are not counted",
         "/ list\na e a\n/ note\nno brackets\n[x]\n",
         0,
         {"a", "e", "a"},
         {},
         "    ERROR: Failed to extract articulation in file song.trans line 2\r\n"},
        {"broken brackets",
         "a e\n] [a e\n[]\n[a e\n",
         0,
         {"a", "e"},
         {},
         "    ERROR: Failed to extract articulation in file song.trans line 2\r\n"
         "    ERROR: Failed to extract articulation in file song.trans line 3\r\n"
         "    ERROR: Failed to extract articulation in file song.trans line 4\r\n"},
        {"the 101st articulation is ignored", hundredAndOne, 0, {"a", "e", "a", "e"}, {}, ""},
        {"a list of no name", "   \n[a] 1\n", 1, {}, {}, ""},
        {"a file beyond 999 bytes is read in full", longList + "\n[a a] 599\n", 0, {}, {{598, 599}}, ""},
    };
    for (const TranscriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Transcription out;
        // No case expects -1, so a result that was never set shows up as a failure.
        int result = -1;
        const std::string log = ReadWithLog(dir, c.text, &out, &result);
        EXPECT_EQ(result, c.result);
        if (!c.phonemes.empty()) {
            EXPECT_EQ(out.phonemes, c.phonemes);
        }
        // This case carries no list of pairs; only the cut at 100 is checked.
        if (std::string(c.name) == "the 101st articulation is ignored") {
            EXPECT_EQ(out.articulationCount, 100);
        } else {
            // The count must be asserted, not merely expected, because the loop below uses it to
            // index the case's own list.
            ASSERT_EQ(out.articulationCount, static_cast<int>(c.articulations.size()));
            for (int a = 0; a < out.articulationCount; ++a) {
                EXPECT_EQ(out.articulationBegin[a], c.articulations[a].first);
                EXPECT_EQ(out.articulationEnd[a], c.articulations[a].second);
            }
        }
        EXPECT_EQ(log, c.log);
    }
}

// Both files give 1, but only the empty one is logged; a missing file leaves the log empty.
TEST(Transcription, EmptyAndMissingFiles)
{
    TempDir dir;
    Transcription out;
    int result = -1;
    const std::string log = ReadWithLog(dir, "", &out, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(log, "    ERROR: transcription file " + dir.path().string() + "/song.trans has size 0\r\n");

    platform::TextOut again;
    again.open(dir.file("second.txt"));
    EXPECT_EQ(ReadTranscriptionFile(dir.path().string() + "/", "missing.trans", &out, &again), 1);
    // Closed first, so that the comparison sees whatever was logged.
    again.close();
    EXPECT_EQ(readFileBytes(dir.path() / "second.txt"), "");
}

TEST(Segmentation, WritesTheLayoutAndReadsItBack)
{
    TempDir dir;
    PhonemeSegmentList list;
    list.entries = {{"Sil", 0.0, 0.123456}, {"a", 0.123456, 0.5}, {"tS", 0.5, 1.25}};
    ASSERT_EQ(WriteSegmentationFile(dir.file("x.seg"), list, 0), 0);
    // The whole file is compared: CR LF line ends, two tabs between the columns, a rule of 51 "="
    // and times with six decimals.
    EXPECT_EQ(readFileBytes(dir.path() / "x.seg"),
              "nPhonemes 3\r\nphoneme\t\tBeginTime\t\tEndTime\r\n" + std::string(51, '=') +
                  "\r\nSil\t\t0.000000\t\t0.123456\r\na\t\t0.123456\t\t0.500000\r\ntS\t\t0.500000\t\t1.250000\r\n");
    PhonemeSegmentList back;
    ASSERT_EQ(ReadSegmentationFile(dir.file("x.seg"), &back), 0);
    EXPECT_EQ(back.revised, 0);
    ASSERT_EQ(back.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.entries[i].name, list.entries[i].name);
        // Six decimals can move a time by at most half of the last place, which is 5e-7.
        EXPECT_NEAR(back.entries[i].begin, list.entries[i].begin, 5e-7);
        EXPECT_NEAR(back.entries[i].end, list.entries[i].end, 5e-7);
    }
    // The last argument writes the mark of a revised file. It must come back as the flag and not
    // as a fourth entry.
    ASSERT_EQ(WriteSegmentationFile(dir.file("r.seg"), list, 1), 0);
    ASSERT_EQ(ReadSegmentationFile(dir.file("r.seg"), &back), 0);
    EXPECT_EQ(back.revised, 1);
    EXPECT_EQ(back.GetCount(), 3);
}

TEST(Segmentation, RevisedOnlyBeforeTheRuleAndAtMost999Entries)
{
    TempDir dir;
    // The mark stands after the rule here, and 1200 lines follow it so that the limit on entries
    // is reached as well.
    std::string text = "nPhonemes 2\n" + std::string(51, '=') + "\nREVISED!\n";
    for (int i = 0; i < 1200; ++i)
        text += "a " + std::to_string(i) + ".0 " + std::to_string(i + 1) + ".0\n";
    writeFileBytes(dir.path() / "late.seg", text);
    PhonemeSegmentList list;
    ASSERT_EQ(ReadSegmentationFile(dir.file("late.seg"), &list), 0);
    EXPECT_EQ(list.revised, 0);
    // "REVISED!" after the rule is data line 1, an entry without times; lines 2 to 999 give the others.
    ASSERT_EQ(list.GetCount(), 999);
    EXPECT_EQ(list.entries[0].name, "REVISED!");
    EXPECT_EQ(list.entries[0].end, 0.0);
    EXPECT_EQ(list.entries.back().name, "a");
    EXPECT_DOUBLE_EQ(list.entries.back().begin, 997.0);

    text = std::string(51, '=') + "\n";
    for (int i = 0; i < 1200; ++i)
        text += "a 1 2\n";
    writeFileBytes(dir.path() / "many.seg", text);
    // The list still holds the 999 entries of the file before. A count of 999 shows that reading
    // replaces them instead of adding to them.
    ASSERT_EQ(ReadSegmentationFile(dir.file("many.seg"), &list), 0);
    EXPECT_EQ(list.GetCount(), 999);
}

// A line that "%s %f %f" reads only in part is an entry all the same, so the segments after it keep their
// places: a long name keeps its first 23 characters, a time that does not read (or is not finite) is 0, and
// so is the end after such a begin. The file written from it reads back the same.
TEST(Segmentation, LinesReadInPartKeepTheirPlaces)
{
    TempDir dir;
    const std::string rule(51, '=');
    // "1e50" is beyond the range of a float, so it counts as not finite, and the readable 2 after
    // it is dropped too. In the first line the cut name must not disturb the two times behind it.
    const struct {
        std::string line;
        std::string name;
        double begin, end;
    } lines[] = {
        {std::string(24, 'x') + "\t\t0.100000\t\t0.200000", std::string(23, 'x'), 0.1, 0.2},
        {std::string(23, 'y') + " 0.2 0.3", std::string(23, 'y'), 0.2, 0.3},
        {"b nan 3", "b", 0.0, 0.0},
        {"c 0.4", "c", 0.4, 0.0},
        {"d 1e50 2", "d", 0.0, 0.0},
        {"e 0.5 one", "e", 0.5, 0.0},
        {"f", "f", 0.0, 0.0},
        {"g 0.6 0.7", "g", 0.6, 0.7},
    };
    std::string text = rule + "\n";
    for (const auto& line : lines)
        text += line.line + "\r\n \t\r\n"; // a line of blanks holds no entry
    PhonemeSegmentList list;
    ParseSegmentation(text, &list);
    // Eight lines give eight entries; if the blank lines counted there would be sixteen. The
    // assertion also guards the indexing of lines below.
    ASSERT_EQ(list.GetCount(), static_cast<int>(std::size(lines)));
    for (int i = 0; i < list.GetCount(); ++i) {
        SCOPED_TRACE(lines[i].line);
        EXPECT_EQ(list.entries[i].name, lines[i].name);
        // Rounding to single precision moves a value below 1 by at most about 3e-8, so 1e-7 is
        // enough.
        EXPECT_NEAR(list.entries[i].begin, lines[i].begin, 1e-7);
        EXPECT_NEAR(list.entries[i].end, lines[i].end, 1e-7);
    }
    ASSERT_EQ(WriteSegmentationFile(dir.file("kept.seg"), list, 0), 0);
    PhonemeSegmentList back;
    ASSERT_EQ(ReadSegmentationFile(dir.file("kept.seg"), &back), 0);
    ASSERT_EQ(back.GetCount(), list.GetCount());
    for (int i = 0; i < list.GetCount(); ++i) {
        EXPECT_EQ(back.entries[i].name, list.entries[i].name);
        // Exact equality is right here: these times have few decimals, so the six that are written
        // read back to the same value.
        EXPECT_EQ(back.entries[i].begin, list.entries[i].begin);
        EXPECT_EQ(back.entries[i].end, list.entries[i].end);
    }
}

// A marker is a small text file holding one pitch. The value for no pitch is -FLT_MAX, whose long
// row of digits must survive the way through text exactly.
TEST(ArticulationMarker, HoldsThePitchOrTheNoPitchValue)
{
    TempDir dir;
    const std::string base = dir.file("song");
    EXPECT_EQ(ArticulationMarkerPath(base, 12), base + ".db12");
    ASSERT_EQ(WriteArticulationMarker(base + ".db0", -523.25f), 0);
    ASSERT_EQ(WriteArticulationMarker(base + ".db1", NoPitchMarker()), 0);
    EXPECT_EQ(readFileBytes(base + ".db0"), "pitch -523.250000");
    float pitch = 0.0f;
    ASSERT_EQ(ReadArticulationMarker(base + ".db0", &pitch), 0);
    EXPECT_EQ(pitch, -523.25f);
    ASSERT_EQ(ReadArticulationMarker(base + ".db1", &pitch), 0);
    EXPECT_EQ(pitch, -FLT_MAX);
    EXPECT_EQ(ReadArticulationMarker(base + ".db9", &pitch), 1);
    writeFileBytes(base + ".db2", "");
    // The result 2 tells a marker without a readable pitch from a missing one, which gives 1.
    EXPECT_EQ(ReadArticulationMarker(base + ".db2", &pitch), 2);
    // Among the indices 0 to 3, one file holds a pitch, one the value for no pitch, one is empty
    // and one does not exist; the count is 1.
    EXPECT_EQ(CountAddedArticulations(base, 4), 1);
}

TEST(NameEndsWithNumber, Cases)
{
    struct Case {
        const char* name;
        int length;
        int number;
        int result;
        const char* cut;
    };
    // Digits within the given length are gathered even across letters, so "a1b2" reads as 12, and
    // the name is cut at its first digit. The cut happens on a mismatch too: "a12" against 13
    // returns 1 and still leaves "a". A length of 2 sees only "a1". Without digits in reach the
    // name stays whole and the result is 1.
    const Case cases[] = {
        {"a12", 3, 12, 0, "a"}, {"a12", 3, 13, 1, "a"},  {"a1b2", 4, 12, 0, "a"},
        {"a12", 2, 1, 0, "a"},  {"abc", 3, 0, 1, "abc"}, {"a12", 0, 12, 1, "a12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function shortens the name in place, so it needs a writable copy; a string literal
        // must not be changed.
        char name[16];
        std::strcpy(name, c.name);
        EXPECT_EQ(NameEndsWithNumber(name, c.length, c.number), c.result);
        EXPECT_STREQ(name, c.cut);
    }
    EXPECT_EQ(NameEndsWithNumber(nullptr, 3, 1), 1);
}

// A ".seg" file and an articulation marker are written beside the old file and replace it only once
// complete: a write that fails at any of its calls leaves the old file as it was, and no temporary file.
TEST(SegmentationFiles, AFailedWriteLeavesTheOldSegmentationAndMarker)
{
    TempDir dir;
    PhonemeSegmentList list;
    list.entries.push_back({"a", 0.0f, 0.5f});
    list.entries.push_back({"e", 0.5f, 1.25f});
    const struct {
        const char* name;
        std::string path;
        std::function<int()> write;
    } cases[] = {
        {"segmentation", dir.file("take.seg"), [&] { return WriteSegmentationFile(dir.file("take.seg"), list, 1); }},
        {"marker", ArticulationMarkerPath(dir.file("take"), 2),
         [&] { return WriteArticulationMarker(ArticulationMarkerPath(dir.file("take"), 2), 220.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(c.path, "old");
        // A first, undisturbed write records which file calls are made. The loop below then
        // repeats the write once for each of them, so a step added to the writer later is covered
        // without a change here.
        std::vector<std::string> calls;
        platform::files::LogCalls(&calls);
        ASSERT_EQ(c.write(), 0);
        platform::files::LogCalls(nullptr);
        const std::string written = readFileBytes(c.path);
        // This shows that the write really changes the file; otherwise the check for "old" below
        // would prove nothing.
        EXPECT_NE(written, "old");
        // Faults are numbered from 1 while the recorded calls start at index 0, hence calls[call -
        // 1].
        for (size_t call = 1; call <= calls.size(); ++call) {
            if (calls[call - 1].rfind("fsyncdir", 0) == 0)
                continue; // the rename is done: the new file is in place
            writeFileBytes(c.path, "old");
            platform::files::ResetCalls();
            platform::files::SetFault(platform::files::Fault::Fail, static_cast<long long>(call));
            EXPECT_NE(c.write(), 0) << calls[call - 1];
            // The fault is taken away before the checks and the next round, so it cannot reach any
            // other file access.
            platform::files::SetFault(platform::files::Fault::None, 0);
            EXPECT_EQ(readFileBytes(c.path), "old") << calls[call - 1];
            EXPECT_FALSE(std::filesystem::exists(c.path + ".new"));
        }
    }
}
