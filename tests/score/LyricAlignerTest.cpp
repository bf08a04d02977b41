/*
 * Checks that the phonetic units of a track are matched letter by letter with the texts of its
 * lyric notes, and that a matched region receives the index of its note. Track builds the input,
 * CLyricAligner prints its progress to stdout and stores its result in the regions, and
 * NoteIndices reads that result back. The captured text shows the matched pairs and the point
 * where a run stops.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SmallDictionary.h"
#include "score/LyricAligner.h"
#include "smsmodel/LyricNoteList.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

using scoretest::SmallDictionary;

// A track of 0.1 s regions with the given units and a note list of the given texts.
std::unique_ptr<CSmsTrack> Track(const SmallDictionary& dictionary, const std::vector<const char*>& units,
                                 const std::vector<const char*>& texts)
{
    auto track = std::make_unique<CSmsTrack>();
    for (const char* unit : units) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetDuration(0.1);
        region->SetPhoneticUnit(dictionary.FindUnit(unit));
        track->AddRegion(std::move(region), -1);
    }
    auto notes = std::make_unique<CLyricNoteList>();
    // Note i begins at 0.5 i and ends 0.4 s later, which leaves 0.1 s between notes; its last
    // value is 60 + i, printed as 60.00 for the first note.
    for (size_t i = 0; i < texts.size(); ++i)
        notes->Append(std::make_unique<CLyricNote>(texts[i], 0.5 * i, 0.5 * i + 0.4, 60.0f + i));
    track->SetLyricNoteList(std::move(notes));
    return track;
}

std::vector<int> NoteIndices(const CSmsTrack& track)
{
    std::vector<int> indices;
    for (int i = 0; i < track.GetRegionCount(); ++i)
        indices.push_back(track.GetRegion(i)->GetLyricNoteIndex());
    return indices;
}

TEST(LyricAlignerTest, UnitsSpellOutTheNotes)
{
    SmallDictionary dictionary;
    std::unique_ptr<CSmsTrack> track = Track(dictionary, {"k", "a", "SILENCE", "s", "a"}, {"ka", "_", "sa"});
    CLyricAligner aligner(track.get(), &dictionary);
    testing::internal::CaptureStdout();
    EXPECT_EQ(aligner.AlignUnitsToSyllables(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[k=k][a=a] [s=s][a=a] ");
    // The note _ holds index 1 but takes no unit, so sa is note 2; the silent region keeps -1 and
    // its flag stays clear.
    EXPECT_EQ(NoteIndices(*track), (std::vector<int>{0, 0, -1, 2, 2}));
    EXPECT_TRUE(track->GetRegion(3)->GetRegionFlags() & CSmsRegion::kHasLyricNote);
    EXPECT_FALSE(track->GetRegion(2)->GetRegionFlags() & CSmsRegion::kHasLyricNote);
}

TEST(LyricAlignerTest, MismatchAndMissingNotesStopTheRun)
{
    SmallDictionary dictionary;
    std::unique_ptr<CSmsTrack> mismatch = Track(dictionary, {"t", "a"}, {"ka"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(CLyricAligner(mismatch.get(), &dictionary).AlignUnitsToSyllables(), CLyricAligner::kMismatch);
    // The letter of the note stands before the equals sign and the unit after it. The exclamation
    // mark flags the pair that differs, and nothing is printed after it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[!k=t]");

    // A skipped unit between the letters of one note.
    std::unique_ptr<CSmsTrack> shorter = Track(dictionary, {"k", "SILENCE", "a", "i"}, {"ka", "i"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(CLyricAligner(shorter.get(), &dictionary).AlignUnitsToSyllables(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[k=k][a=a] [i=i] ");

    std::unique_ptr<CSmsTrack> exhausted = Track(dictionary, {"k", "a", "s"}, {"ka", "_"});
    testing::internal::CaptureStdout();
    // After ka the only note left is _, which offers no letters, so s finds no note: its region
    // stays at -1 while the first two keep their index.
    EXPECT_EQ(CLyricAligner(exhausted.get(), &dictionary).AlignUnitsToSyllables(), CLyricAligner::kNotesExhausted);
    // The text is not needed, but the capture must still be ended, since GoogleTest allows only
    // one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(NoteIndices(*exhausted), (std::vector<int>{0, 0, -1}));
}

TEST(LyricAlignerTest, PrintsNotesAndRegionsSideBySide)
{
    SmallDictionary dictionary;
    std::unique_ptr<CSmsTrack> track = Track(dictionary, {"k", "SILENCE", "ASPIRATION"}, {"ka"});
    // The index is set by hand, so the printed table does not depend on an alignment run.
    track->GetRegion(0)->SetLyricNoteIndex(0);
    testing::internal::CaptureStdout();
    CLyricAligner(track.get(), &dictionary).PrintAlignment();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    0.00     0.40    60.00 ka\n"
                                                       "----------------------------------------\n"
                                                       "  k  0   0.0000|           .   |               |"
                                                       "\n----------------------------------------\n");
    track->SetLyricNoteList(nullptr);
    testing::internal::CaptureStdout();
    CLyricAligner(track.get(), &dictionary).PrintAlignment();
    // The message and its line break make up ten characters; what follows them is left unchecked.
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 10), "NO NOTES!\n");
}

} // namespace
