/*
 * Checks how durations become whole frames and how those frames become regions of a track. The
 * frame count is tested alone first, then through silence appended to a track, a complete silent
 * track, and a skeleton whose regions hold no frames. Durations are therefore expected as
 * multiples of the frame period, not as the seconds asked for.
 */
#include "smsmodel/BlankTrack.h"

#include <gtest/gtest.h>

#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

constexpr double kPeriod = 256.0 / 44100.0;

TEST(BlankTrack, FrameCountsOnTheGrid)
{
    // A plain floor could lose a frame when the quotient of a whole multiple lands just under it,
    // so 3 and 17 periods must count in full while 86.13 still drops to 86. A zero period or
    // negative duration counts as 0 frames.
    struct Case {
        double seconds, period;
        int frames;
    } cases[] = {
        {60.0, kPeriod, 10335},    // floor(60 / period)
        {0.5, kPeriod, 86},        // floor(86.13)
        {3 * kPeriod, kPeriod, 3}, // a whole quotient that rounding may leave just below 3
        {17 * 0.005804988662131519, kPeriod, 17},
        {1.0, 0.0, 0},
        {-1.0, kPeriod, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBlankTrack::FramesIn(c.seconds, c.period), c.frames) << c.seconds << " / " << c.period;
}

TEST(BlankTrack, AppendedSilenceIsARegionOfEmptyFramesOnTheTrackGrid)
{
    CSmsTrack track;
    track.SetFramePeriod(kPeriod);
    // 0.1 s is 17.23 periods and 0.05 s is 8.61, so the partial frames are dropped and the track
    // ends at 25 periods, short of 0.15 s.
    ASSERT_EQ(CBlankTrack::AppendSilence(track, 0.1), 17);
    ASSERT_EQ(CBlankTrack::AppendSilence(track, 0.05), 8);
    ASSERT_EQ(track.GetRegionCount(), 2);
    const CSmsRegion& second = *track.GetRegion(1);
    EXPECT_EQ(second.GetKind(), CSmsRegion::kSilence);
    EXPECT_EQ(second.GetFrameCount(), 8);
    EXPECT_DOUBLE_EQ(second.GetDuration(), 8 * kPeriod);
    // Frame times count from the start of their region, not of the track: this region itself
    // begins at 17 periods.
    EXPECT_DOUBLE_EQ(second.GetFrame(7)->GetTime(), 7 * kPeriod);
    EXPECT_EQ(second.GetFrame(3)->GetFlags(), 0u);
    EXPECT_DOUBLE_EQ(track.GetRegionStart(1), 17 * kPeriod);
    EXPECT_NEAR(track.GetDuration(), 25 * kPeriod, 1e-12);

    // A track without a frame period, or a duration not above 0, is left alone.
    CSmsTrack flat;
    flat.SetFramePeriod(0.0);
    EXPECT_EQ(CBlankTrack::AppendSilence(flat, 1.0), -1);
    // Rejection is -1, unlike the 0 that FramesIn gives, and adds no region.
    EXPECT_EQ(CBlankTrack::AppendSilence(track, 0.0), -1);
    EXPECT_EQ(flat.GetRegionCount(), 0);
    EXPECT_EQ(track.GetRegionCount(), 2);
}

TEST(BlankTrack, SilentTrackTakesRateFramePeriodAndDuration)
{
    std::unique_ptr<CSmsTrack> track = CBlankTrack::MakeSilentTrack(44100.0, 0.01, 1.0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetNyquistFrequency(), 22050.0f);
    EXPECT_DOUBLE_EQ(track->GetFramePeriod(), 1.0 / 44100.0);
    ASSERT_EQ(track->GetRegionCount(), 1);
    // 0.01 s at a period of 1/44100 s makes 441 frames.
    EXPECT_EQ(track->GetRegion(0)->GetFrameCount(), 441);
    EXPECT_EQ(track->GetRegion(0)->GetKind(), CSmsRegion::kSilence);
    EXPECT_EQ(CBlankTrack::MakeSilentTrack(44100.0, 0.01, 0.0), nullptr);
}

TEST(BlankTrack, TimbreSkeletonHasAVoicedAndAnUnvoicedRegionPerUnit)
{
    std::unique_ptr<CSmsTrack> track = CBlankTrack::MakeTimbreSkeleton(11025.0f, {0, 2});
    EXPECT_EQ(track->GetNyquistFrequency(), 11025.0f);
    EXPECT_DOUBLE_EQ(track->GetFramePeriod(), kPeriod);
    ASSERT_EQ(track->GetRegionCount(), 4);
    const int kinds[] = {1, 4, 1, 4};
    // Units carry the listed values 0 and 2, not their positions in the list.
    const int units[] = {0, 0, 2, 2};
    for (int r = 0; r < 4; ++r) {
        const CSmsRegion& region = *track->GetRegion(r);
        EXPECT_EQ(region.GetKind(), kinds[r]) << r;
        EXPECT_EQ(region.GetPhoneticUnit(), units[r]) << r;
        EXPECT_TRUE(region.GetRegionFlags() & CSmsRegion::kHasPhoneticUnit) << r;
        EXPECT_EQ(region.GetFrameCount(), 0) << r;
        // The length is set apart from the frames: an empty region still lasts one period, so four
        // give 4 periods.
        EXPECT_DOUBLE_EQ(region.GetDuration(), kPeriod) << r;
    }
    EXPECT_NEAR(track->GetDuration(), 4 * kPeriod, 1e-12);
}

} // namespace
