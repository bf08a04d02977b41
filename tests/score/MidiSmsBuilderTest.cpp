#include "score/MidiSmsBuilder.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "score/MidiLyricNoteList.h"
#include "score/MidiTempoMap.h"
#include "score/SmallDictionary.h"
#include "smsmodel/SmsFile.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr double kPeriod = CMidiSmsBuilder::kFramePeriod;

// One tempo whose tick lasts the given seconds (tempo 1000 x 1000 x seconds at one tick a quarter).
CMidiTempoMap Ticks(double seconds)
{
    return CMidiTempoMap({{0, static_cast<int>(std::lround(seconds * 1e6))}}, 1, CMidiTempoMap::kSecondsPerTick);
}

void Add(CMidiLyricNoteList& list, const char* lyric, double start, double duration, float hz, float velocity)
{
    list.Append(std::make_unique<CMidiLyricNote>(lyric, start, duration, hz, velocity));
}

TEST(MidiSmsBuilder, VelocityGivesTheLevel)
{
    EXPECT_FLOAT_EQ(CMidiSmsBuilder::VelocityLevel(127.0f), 95.0f);
    EXPECT_FLOAT_EQ(CMidiSmsBuilder::VelocityLevel(0.0f), 50.0f);
    EXPECT_NEAR(CMidiSmsBuilder::VelocityLevel(63.5f), 45.0 * std::log2(1.5) + 50.0, 1e-4);
    EXPECT_DOUBLE_EQ(CMidiSmsBuilder::Quantise(0.1), 17 * kPeriod);
    EXPECT_DOUBLE_EQ(CMidiSmsBuilder::Quantise(0.05), 9 * kPeriod); // 8.61 rounds up
}

TEST(MidiSmsBuilder, NotesGapsAndShortNotesBecomeRegions)
{
    scoretest::SmallDictionary dictionary;
    CMidiLyricNoteList notes;
    // Times in ticks of 10 ms.
    Add(notes, "a", 0, 10, 440.0f, 127.0f);  // 17 frames
    Add(notes, "i", 10, 8, 220.0f, 0.0f);    // touches: no silence before it, 14 frames
    Add(notes, "k", 18, 0.3, 330.0f, 64.0f); // one frame period or less: skipped, time not advanced
    Add(notes, "zz", 30, 5, 262.0f, 90.0f);  // after a gap; no unit is named "zz"
    std::unique_ptr<CSmsFile> file;
    ASSERT_EQ(CMidiSmsBuilder::Build(notes, Ticks(0.01), &dictionary, &file), 0);
    const CSmsTrack& track = *file->GetTrack(0, 0);
    EXPECT_EQ(track.GetNyquistFrequency(), 11025.0f);
    EXPECT_DOUBLE_EQ(track.GetFramePeriod(), kPeriod);

    // h after "i" = 31 periods; "zz" starts at round(0.3 x 172.265625) = 52: 21 silent frames.
    struct Expect {
        int kind, frames, unit;
        float level;
    } expected[] = {
        {1, 17, 4, 95.0f},
        {1, 14, 5, 50.0f},
        {6, 21, 6, CMidiSmsBuilder::kSilenceLevel},
        {1, 9, 255, 0.0f},
        {6, 80, 6, CMidiSmsBuilder::kSilenceLevel},
    };
    ASSERT_EQ(track.GetRegionCount(), 5);
    for (int r = 0; r < 5; ++r) {
        const CSmsRegion& region = *track.GetRegion(r);
        EXPECT_EQ(region.GetKind(), expected[r].kind) << r;
        EXPECT_EQ(region.GetFrameCount(), expected[r].frames) << r;
        EXPECT_EQ(region.GetPhoneticUnit(), expected[r].unit) << r;
        EXPECT_TRUE(region.GetRegionFlags() & CSmsRegion::kHasPhoneticUnit) << r;
        EXPECT_DOUBLE_EQ(region.GetDuration(), expected[r].frames * kPeriod) << r;
        if (expected[r].level != 0.0f) {
            EXPECT_EQ(region.GetStatistics().level, expected[r].level) << r;
        }
    }
    EXPECT_NEAR(track.GetRegionStart(3), 52 * kPeriod, 1e-12);
    const CSmsFrame& frame = *track.GetRegion(1)->GetFrame(13);
    EXPECT_DOUBLE_EQ(frame.GetTime(), 13 * kPeriod);
    EXPECT_FLOAT_EQ(frame.GetPitch(), 220.0f);
    EXPECT_TRUE(frame.HasExcitation(0));
    EXPECT_FLOAT_EQ(frame.GetEpRRow(0).excitationGain, 50.0f);
    EXPECT_EQ(frame.GetEpRRow(0).excitationResonanceCount, 0);
    EXPECT_NEAR(track.GetRegion(0)->GetStatistics().pitch, 0.0f, 1e-3); // 440 Hz in cents re 440
    EXPECT_EQ(track.GetRegion(2)->GetFrame(0)->GetFlags(), 0u);
}

TEST(MidiSmsBuilder, WithoutDictionaryOrNotesOnlyTheClosingSilenceRemains)
{
    CMidiLyricNoteList notes;
    std::unique_ptr<CSmsFile> file;
    ASSERT_EQ(CMidiSmsBuilder::Build(notes, Ticks(0.001), nullptr, &file), 0);
    ASSERT_EQ(file->GetTrack(0, 0)->GetRegionCount(), 1);
    EXPECT_EQ(file->GetTrack(0, 0)->GetRegion(0)->GetPhoneticUnit(), 255);
    EXPECT_EQ(file->GetTrack(0, 0)->GetRegion(0)->GetFrameCount(), 80);
}

// Found by MidiFileFuzz: a note late in the hour put a silence of up to 600 000 frames before it, and
// each thousandth frame copied the region's whole frame array.
TEST(MidiSmsBuilder, ALateNoteGetsOneLongSilenceBeforeIt)
{
    CMidiLyricNoteList notes;
    Add(notes, "a", 590.0, 2.0, 440.0f, 100.0f);
    std::unique_ptr<CSmsFile> file;
    ASSERT_EQ(CMidiSmsBuilder::Build(notes, Ticks(1.0), nullptr, &file), 0);
    const CSmsTrack& track = *file->GetTrack(0, 0);
    ASSERT_EQ(track.GetRegionCount(), 3);
    const int silent = track.GetRegion(0)->GetFrameCount();
    EXPECT_EQ(silent, static_cast<int>(std::floor(CMidiSmsBuilder::Quantise(590.0) / kPeriod + 1e-6)));
    EXPECT_EQ(track.GetRegion(0)->GetFrame(silent - 1)->GetTime(), (silent - 1) * kPeriod);
    EXPECT_EQ(track.GetRegion(1)->GetFrameCount(), 345);
}

TEST(MidiSmsBuilder, AMelodyLongerThanAnHourIsRefused)
{
    CMidiLyricNoteList notes;
    Add(notes, "a", 3599.0, 2.0, 440.0f, 100.0f);
    std::unique_ptr<CSmsFile> file;
    EXPECT_EQ(CMidiSmsBuilder::Build(notes, Ticks(1.0), nullptr, &file), CMidiSmsBuilder::kTooLong);
    EXPECT_EQ(file, nullptr);
}

} // namespace
