/*
 * Checks the track, which puts regions one after another on a time axis and answers questions in
 * track time. The tests cover its record, lookups by time, edits that move frames between
 * neighbouring regions, copies to another track, and use from several threads. They start mostly
 * from MakeSmallTrack, whose frames have pitches rising by 1 Hz from 100 Hz, so a frame's pitch
 * tells where it stood before an edit. Edits must keep the frames, the region durations, the
 * statistics and the time index in step, and the batch and deferred edits at the end are held
 * against the same edits done singly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/ChunkFile.h"
#include "core/CoreChunks.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "smsmodel/LyricNoteList.h"
#include "smsmodel/SmsFrame.h"
#include "smsmodel/SmsModelChunks.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"
#include "support/ChunkBytes.h"
#include "support/SmallTrack.h"

using namespace testsupport;
using testsupport::MakeSmallTrack;
using testsupport::MakeSmsFrame;

namespace {

class SmsTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reading a track creates nested records such as regions and lyric notes, so the types of
        // both libraries are registered before each test.
        RegisterCoreChunks();
        RegisterSmsModelChunks();
    }
};

std::vector<int> FrameCounts(const CSmsTrack& track)
{
    // The counts in region order show at a glance how an edit has shared out the frames; their sum
    // shows whether one was lost.
    std::vector<int> counts;
    for (int i = 0; i < track.GetRegionCount(); ++i)
        counts.push_back(track.GetRegion(i)->GetFrameCount());
    return counts;
}

TEST_F(SmsTrackTest, NewTrackRecordIsByteExactAndNumbersTracksInWritingOrder)
{
    CSmsTrack track;
    // The fields are the track number, the header mask 15 with its four fields (Nyquist frequency,
    // frame period, residual model, window type), and a region count of 0. They make 29 bytes in
    // total.
    const std::string expected =
        Record("GTRK", Int32(0) + Int32(15) + Float32(22050.0f) + Float64(256.0 / 44100.0) + Float32(2.0f) + Byte(11) +
                           Int32(0));
    EXPECT_EQ(WriteRecord(track), expected);

    std::FILE* file = std::tmpfile();
    {
        // Both tracks must go through one context, since the counter that numbers them lives
        // there: it hands out 0 and 1 and ends at 2.
        CChunkFile context(file, 0);
        CSmsTrack second;
        track.Write(&context);
        second.Write(&context);
        EXPECT_EQ(track.GetTrackNumber(), 0);
        EXPECT_EQ(second.GetTrackNumber(), 1);
        EXPECT_EQ(context.trackCounter, 2);
    }
    std::fclose(file);
}

TEST_F(SmsTrackTest, ReaderTellsTheOlderHeaderByTheWordAfterTheTrackNumber)
{
    // 0x46AC4400 is the float 22050.0: the older header without mask.
    const std::string older = Int32(7) + Float32(22050.0f) + Float64(0.01) + Float32(1.0f) + Int32(0);
    CSmsTrack track;
    // The older header has neither a window type nor a mask. Both are set to other values first,
    // to show that the read puts the defaults 11 and 15 back instead of leaving what was there.
    track.SetWindowType(3);
    track.SetHeaderMask(1);
    ASSERT_EQ(ReadRecord(Record("GTRK", older), track), 0);
    EXPECT_EQ(track.GetTrackNumber(), 7);
    EXPECT_EQ(track.GetNyquistFrequency(), 22050.0f);
    EXPECT_EQ(track.GetFramePeriod(), 0.01);
    EXPECT_EQ(track.GetResidualModel(), 1.0f);
    EXPECT_EQ(track.GetWindowType(), 11);
    EXPECT_EQ(track.GetHeaderMask(), 15u);

    // The current header carries only the fields of its mask.
    const std::string current = Int32(2) + Int32(1 | 8) + Float32(16000.0f) + Byte(5) + Int32(0);
    CSmsTrack masked;
    ASSERT_EQ(ReadRecord(Record("GTRK", current), masked), 0);
    EXPECT_EQ(masked.GetHeaderMask(), 9u);
    EXPECT_EQ(masked.GetNyquistFrequency(), 16000.0f);
    EXPECT_EQ(masked.GetWindowType(), 5);
    EXPECT_EQ(masked.GetFramePeriod(), 256.0 / 44100.0);
}

TEST_F(SmsTrackTest, RegionsAndLyricNotesRoundTrip)
{
    // The arguments are the region durations and the frame spacing, so the two regions hold 30 and
    // 20 frames.
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.2}, 0.01);
    track->GetRegion(1)->SetLyricNoteIndex(0);
    // The index is stored under the kHasLyricNote flag, so the flag has to be set together with
    // it.
    track->GetRegion(1)->SetRegionFlags(track->GetRegion(1)->GetRegionFlags() | CSmsRegion::kHasLyricNote);
    auto notes = std::make_unique<CLyricNoteList>();
    notes->Append(std::make_unique<CLyricNote>("la", 0.3, 0.5, 60.0f));
    track->SetLyricNoteList(std::move(notes));
    const std::string bytes = WriteRecord(*track);

    CSmsTrack back;
    ASSERT_EQ(ReadRecord(bytes, back), 0);
    ASSERT_EQ(back.GetRegionCount(), 2);
    // The start of a region is the sum of the durations before it, so region 1 must come back at
    // 0.3.
    EXPECT_DOUBLE_EQ(back.GetRegionStart(1), 0.3);
    EXPECT_DOUBLE_EQ(back.GetDuration(), 0.5);
    EXPECT_EQ(back.GetRegion(0)->GetHop(), 0.01);
    EXPECT_EQ(back.GetRegion(1)->GetLyricNoteIndex(), 0);
    ASSERT_NE(back.GetLyricNoteList(), nullptr);
    EXPECT_EQ(back.GetLyricNoteList()->GetNote(0)->GetText(), "la");
    // The record holds the layout only; frames travel in the file's frame section.
    EXPECT_EQ(back.GetRegion(0)->GetFrameCount(), 0);

    // Without notes the list is left out even when a region points into one, and the record still reads.
    track->SetLyricNoteList(nullptr);
    CSmsTrack withoutList;
    ASSERT_EQ(ReadRecord(WriteRecord(*track), withoutList), 0);
    EXPECT_EQ(withoutList.GetRegionCount(), 2);
    EXPECT_EQ(withoutList.GetLyricNoteList(), nullptr);
}

TEST_F(SmsTrackTest, RegionCountsThatDoNotFitFailTheRead)
{
    // Mask 0 means that no header fields follow, which puts the region count right behind these
    // two words.
    const std::string header = Int32(0) + Int32(0);
    // A negative count, a count of one with nothing behind it and a very large count must all be
    // refused, leaving the track without regions.
    for (int count : {-1, 1, 1 << 28}) {
        CSmsTrack track;
        EXPECT_EQ(ReadRecord(Record("GTRK", header + Int32(count)), track), kChunkBadRecord) << count;
        EXPECT_EQ(track.GetRegionCount(), 0);
    }
    // A record of another kind where a region belongs.
    CSmsTrack track;
    EXPECT_EQ(ReadRecord(Record("GTRK", header + Int32(1) + Record("RESO", "")), track), kChunkBadRecord);
}

TEST_F(SmsTrackTest, TimeIndexFindsTheRegionOfATime)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3, 0.3}, 0.01);
    EXPECT_EQ(track->GetBucketCount(), 4);
    EXPECT_DOUBLE_EQ(track->GetDuration(), 0.9);
    // A time on a boundary belongs to the region that starts there: 0.3 gives 1, 0.2999 gives 0.
    // Times before the track give the first region and times at or past its end the last one, and
    // the call still returns 0.
    const struct {
        double t;
        int index;
    } cases[] = {{0.45, 1}, {0.9, 2}, {-1.0, 0}, {0.0, 0}, {0.2999, 0}, {0.3, 1}, {0.6, 2}, {5.0, 2}};
    for (const auto& c : cases) {
        // The starting value -7 is no possible answer, so a call that forgets to write the index
        // is noticed.
        int index = -7;
        EXPECT_EQ(track->GetRegionIndexAtTime(c.t, &index), 0) << c.t;
        EXPECT_EQ(index, c.index) << c.t;
    }
    CSmsTrack empty;
    // A track without regions has nothing to clamp to; this case returns an error and sets the
    // index to -1.
    int index = 0;
    EXPECT_EQ(empty.GetRegionIndexAtTime(0.1, &index), CSmsTrack::kBadIndex);
    EXPECT_EQ(index, -1);
}

TEST_F(SmsTrackTest, FrameAndRegionLookups)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3, 0.3}, 0.01);
    CSmsFrame* frame = nullptr;
    int region = -1, index = -1;
    double start = -1;
    // 0.455 lies 0.155 into region 1, between its frames 15 and 16, and the earlier one is
    // returned. Each output pointer may be null, as the call further down shows.
    ASSERT_EQ(track->FindFrameAtTime(0.455, &frame, &region, &start, &index), 0);
    EXPECT_EQ(region, 1);
    EXPECT_DOUBLE_EQ(start, 0.3);
    EXPECT_EQ(index, 15);
    EXPECT_EQ(frame, track->GetRegion(1)->GetFrame(15));
    EXPECT_EQ(track->FindFrameAtTime(0.455, nullptr, nullptr, nullptr, nullptr), 0);

    int first = -5;
    // The range from 0.1 to 0.5 touches regions 0 and 1. An end past the track, as in the next
    // call, is harmless: from 0.35 on, regions 1 and 2 are counted.
    EXPECT_EQ(track->CountRegionsInRange(0.1, 0.5, &first), 2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(track->CountRegionsInRange(0.35, 2.0, &first), 2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(track->CountRegionsInRange(0.7, 0.8, &first), 1);
    EXPECT_EQ(first, 2);
}

TEST_F(SmsTrackTest, FrameAtTimeInterpolatesAcrossTheGapBetweenRegions)
{
    // Neither region can interpolate here alone, because the frames on both sides of the time
    // belong to different regions. The last argument gives each frame four sines to compare.
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3}, 0.01, 4);
    constexpr unsigned kAll = CSmsFrame::kComponentBits;
    // Region 0's last frame is at 0.29, region 1 starts at 0.3: t = 0.2975 lies at x = 0.75 between them.
    CSmsFrame out;
    ASSERT_EQ(track->GetFrameAtTime(0.2975, &out, kAll, nullptr, 0, 44100, 1.0f, nullptr, 1), 0);
    CSmsFrame a, b, expected;
    // The expected frame is built from copies, so the frames of the track stay untouched. Their
    // pitches are 129 and 130 Hz, and x is (0.2975 - 0.29) / 0.01 = 0.75.
    track->GetRegion(0)->GetFrame(29)->CopyTo(&a, kAll, 1);
    track->GetRegion(1)->GetFrame(0)->CopyTo(&b, kAll, 1);
    a.Interpolate(&b, &expected, kAll, 0.75f, 3, 44100, 0, 1.0f, 0, 0);
    EXPECT_EQ(out.GetTime(), 0.2975);
    EXPECT_EQ(out.GetStoredPitch(), expected.GetStoredPitch());
    EXPECT_GT(out.GetStoredPitch(), 129.0f);
    EXPECT_LT(out.GetStoredPitch(), 130.0f);
    ASSERT_EQ(out.GetSineCount(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out.GetFrequencies()[k], expected.GetFrequencies()[k]) << k;

    // Inside a region the region answers, and out's time is the track time.
    CSmsFrame inside, direct;
    ASSERT_EQ(track->GetFrameAtTime(0.455, &inside, kAll, nullptr, 0, 44100, 1.0f, nullptr, 1), 0);
    // The region is asked in its own time, 0.455 - 0.3 = 0.155. The pitches must agree, while the
    // time of the track's answer is in track time.
    track->GetRegion(1)->GetFrameAtTime(0.155, &direct, kAll, nullptr, 0, 44100, 1.0f, nullptr, 1);
    EXPECT_EQ(inside.GetStoredPitch(), direct.GetStoredPitch());
    EXPECT_EQ(inside.GetTime(), 0.455);

    // Before the track: its first frame at time 0.
    CSmsFrame before;
    // The time is clamped as well as the content: the result carries 0.0, not the -1.0 that was
    // asked for.
    ASSERT_EQ(track->GetFrameAtTime(-1.0, &before, kAll, nullptr, 0, 44100, 1.0f, nullptr, 1), 0);
    EXPECT_EQ(before.GetStoredPitch(), 100.0f);
    EXPECT_EQ(before.GetTime(), 0.0);

    CSmsTrack empty;
    EXPECT_EQ(empty.GetFrameAtTime(0.1, &out, kAll, nullptr, 0, 44100, 1.0f, nullptr, 1), CSmsTrack::kBadIndex);
}

TEST_F(SmsTrackTest, AddFramePlacesAbsoluteTimesInTheirRegions)
{
    CSmsTrack track;
    // A frame needs a region to go into, so an empty track refuses it.
    EXPECT_EQ(track.AddFrame(MakeSmsFrame(0.1, 100)), CSmsTrack::kBadIndex);
    for (double d : {0.3, 0.3}) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetDuration(d);
        // The index -1 appends the region at the end.
        track.AddRegion(std::move(region), -1);
    }
    // The second frame lies 5e-9 before the start of region 1 and still goes there. The one at 0.9
    // is past the track's end at 0.6 and goes to the last region, which makes the counts 1 and 3.
    ASSERT_EQ(track.AddFrame(MakeSmsFrame(0.35, 100)), 0);
    ASSERT_EQ(track.AddFrame(MakeSmsFrame(0.3 - 5e-9, 100)), 0); // within the tolerance of the start
    ASSERT_EQ(track.AddFrame(MakeSmsFrame(0.1, 100)), 0);
    ASSERT_EQ(track.AddFrame(MakeSmsFrame(0.9, 100)), 0);
    EXPECT_EQ(FrameCounts(track), (std::vector<int>{1, 3}));
    // Region times count from the region's start: 0.35 - 0.3 = 0.05. That frame was added first
    // but has index 1, as frames are kept in order of time and not of arrival.
    EXPECT_NEAR(track.GetRegion(1)->GetFrame(1)->GetTime(), 0.05, 1e-12);
    EXPECT_NEAR(track.GetRegion(1)->GetFrame(2)->GetTime(), 0.6, 1e-12);
    // The last region grew past its end: so did the track.
    EXPECT_NEAR(track.GetDuration(), 0.9, 1e-12);
    EXPECT_GE(track.GetBucketCount(), 4);
}

TEST_F(SmsTrackTest, MovingABoundaryLaterMovesFramesAndStatistics)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3, 0.3}, 0.01);
    // The arguments are a region, a side (0 left, 1 right) and the new time. Moving the left side
    // of region 1 from 0.30 to 0.31 hands one frame to region 0, giving 31, 29 and 30; the track's
    // length does not change.
    ASSERT_EQ(track->MoveRegionBoundary(1, 0, 0.31), 0);
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{31, 29, 30}));
    EXPECT_NEAR(track->GetRegionStart(1), 0.31, 1e-12);
    EXPECT_NEAR(track->GetRegion(0)->GetDuration(), 0.31, 1e-12);
    EXPECT_NEAR(track->GetRegion(1)->GetDuration(), 0.29, 1e-12);
    EXPECT_NEAR(track->GetDuration(), 0.9, 1e-12);
    // The moved frame is the old first frame of region 1 (pitch 130 Hz), now at region time 0.30.
    const CSmsFrame* moved = track->GetRegion(0)->GetFrame(30);
    EXPECT_EQ(moved->GetStoredPitch(), 130.0f);
    EXPECT_NEAR(moved->GetTime(), 0.30, 1e-12);
    // Region 1 starts again at time 0, with the frame pitched 131 Hz.
    EXPECT_EQ(track->GetRegion(1)->GetFrame(0)->GetTime(), 0.0);
    EXPECT_EQ(track->GetRegion(1)->GetFrame(0)->GetStoredPitch(), 131.0f);
    // Statistics recomputed from the frames now held: mean pitch in cents of 100..130 Hz.
    double cents = 0;
    for (int n = 0; n <= 30; ++n)
        cents += 1200 * std::log2((100.0 + n) / 440.0);
    EXPECT_NEAR(track->GetRegion(0)->GetStatistics().pitch, cents / 31, 0.01);
    int index = -1;
    // 0.305 belonged to region 1 before the move, so this fails if the time index is not brought
    // up to date.
    track->GetRegionIndexAtTime(0.305, &index);
    EXPECT_EQ(index, 0);
}

TEST_F(SmsTrackTest, MovingABoundaryEarlierMovesTheLastFramesOfTheLeftRegion)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3, 0.3}, 0.01);
    // Frames 25 to 29 change sides, so 30 and 30 become 25 and 35. The new boundary has to fall on
    // a frame time, which is why the durations are 0.25 and 0.35 and not 0.253 and 0.347.
    ASSERT_EQ(track->MoveRegionBoundary(0, 1, 0.253), 0); // snapped to 0.25
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{25, 35, 30}));
    EXPECT_NEAR(track->GetRegionStart(1), 0.25, 1e-12);
    EXPECT_NEAR(track->GetRegion(0)->GetDuration(), 0.25, 1e-12);
    EXPECT_NEAR(track->GetRegion(1)->GetDuration(), 0.35, 1e-12);
    const CSmsRegion* right = track->GetRegion(1);
    // The right region must read as one even run: the five frames put in front start at time 0
    // with 125 Hz, and its own frames are moved back by 0.05 to make room.
    for (int j = 0; j < right->GetFrameCount(); ++j) {
        EXPECT_NEAR(right->GetFrame(j)->GetTime(), j * 0.01, 1e-9) << j;
        EXPECT_EQ(right->GetFrame(j)->GetStoredPitch(), 125.0f + static_cast<float>(j)) << j;
    }
}

TEST_F(SmsTrackTest, BoundaryEditsRefuseBadIndicesAndMissingNeighbours)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3, 0.3}, 0.01);
    // The outer sides of the track have no neighbour to exchange frames with, which is a different
    // error from an index that is out of range. For AddRegion, -1 is the one negative index with a
    // meaning, so -2 is refused.
    EXPECT_EQ(track->MoveRegionBoundary(0, 0, 0.1), CSmsTrack::kNoNeighbour);
    EXPECT_EQ(track->MoveRegionBoundary(2, 1, 0.1), CSmsTrack::kNoNeighbour);
    EXPECT_EQ(track->MoveRegionBoundary(3, 0, 0.1), CSmsTrack::kBadIndex);
    EXPECT_EQ(track->RemoveRegion(-1, 1), CSmsTrack::kBadIndex);
    EXPECT_EQ(track->InsertRegion(3), CSmsTrack::kBadIndex);
    EXPECT_EQ(track->AddRegion(nullptr, -1), CSmsTrack::kBadIndex);
    EXPECT_EQ(track->AddRegion(std::make_unique<CSmsRegion>(), -2), CSmsTrack::kBadIndex);
    // Disabled editing changes nothing and reports success.
    track->SetEditFlag(1, 0);
    EXPECT_EQ(track->RemoveRegion(0, 1), 0);
    EXPECT_EQ(track->DeleteLastRegion(), 0);
    EXPECT_EQ(track->GetRegionCount(), 3);
    EXPECT_EQ(track->MoveRegionBoundary(1, 0, 0.31), 0); // needs the first flag only
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{31, 29, 30}));
}

TEST_F(SmsTrackTest, RemovingARegionGivesItsFramesToANeighbour)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3, 0.3}, 0.01);
    // The frames go to the region that follows, which then starts where the removed one did:
    // region 1 has 60 frames from 0.3 on, and the track keeps its length.
    ASSERT_EQ(track->RemoveRegion(1, 1), 0);
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{30, 60}));
    EXPECT_NEAR(track->GetRegionStart(1), 0.3, 1e-12);
    EXPECT_NEAR(track->GetDuration(), 0.9, 1e-12);
    EXPECT_EQ(track->GetBucketCount(), 4);

    // The last region gives its frames to the one before it; the region can be taken over.
    std::unique_ptr<CSmsRegion> taken;
    // The removed region is handed out after its frames have gone to the neighbour, so it comes
    // back empty.
    ASSERT_EQ(track->RemoveRegion(1, 1, &taken), 0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetFrameCount(), 0);
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{90}));
    EXPECT_NEAR(track->GetDuration(), 0.9, 1e-12);

    // The last remaining region has no neighbour, so its frames go with it and the track's
    // duration drops to 0.
    ASSERT_EQ(track->RemoveRegion(0, 1), 0);
    EXPECT_EQ(track->GetRegionCount(), 0);
    EXPECT_EQ(track->GetDuration(), 0.0);
}

TEST_F(SmsTrackTest, InsertingARegionSplitsOneInHalves)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({1.0}, 0.01);
    track->GetRegion(0)->SetKind(CSmsRegion::kVoicedSteadyState);
    // The region is cut in the middle: 100 frames over 1.0 s become 50 and 50, with the boundary
    // at 0.5. The first half keeps the kind.
    ASSERT_EQ(track->InsertRegion(0), 0);
    ASSERT_EQ(track->GetRegionCount(), 2);
    EXPECT_NEAR(track->GetRegion(0)->GetDuration(), 0.5, 1e-12);
    EXPECT_NEAR(track->GetRegion(1)->GetDuration(), 0.5, 1e-12);
    EXPECT_NEAR(track->GetRegionStart(1), 0.5, 1e-12);
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{50, 50}));
    EXPECT_EQ(track->GetRegion(0)->GetKind(), CSmsRegion::kVoicedSteadyState);

    // Merging joins the frames again but not the kind: the result has kNoKind although the first
    // part was a voiced steady state.
    ASSERT_EQ(track->MergeAllRegions(1), 0);
    EXPECT_EQ(FrameCounts(*track), (std::vector<int>{100}));
    EXPECT_EQ(track->GetRegion(0)->GetKind(), CSmsRegion::kNoKind);
}

TEST_F(SmsTrackTest, LayoutAndTimeRangesCopyToAnotherTrack)
{
    std::unique_ptr<CSmsTrack> source = MakeSmallTrack({0.3, 0.2, 0.5}, 0.01);
    source->GetRegion(1)->SetPhoneticUnit(12);
    source->GetRegion(1)->SetRegionFlags(source->GetRegion(1)->GetRegionFlags() | CSmsRegion::kHasPhoneticUnit);
    std::unique_ptr<CSmsTrack> dest = MakeSmallTrack({0.4, 0.6}, 0.01);
    // Only the layout is copied. The destination keeps its own 100 frames and shares them out
    // anew, so 40 and 60 become 30, 20 and 50. The phonetic unit of region 1 comes along with its
    // flag.
    ASSERT_EQ(source->CopyRegionLayoutTo(dest.get()), 0);
    ASSERT_EQ(dest->GetRegionCount(), 3);
    EXPECT_NEAR(dest->GetRegionStart(1), 0.3, 1e-12);
    EXPECT_NEAR(dest->GetRegionStart(2), 0.5, 1e-12);
    EXPECT_EQ(FrameCounts(*dest), (std::vector<int>{30, 20, 50}));
    EXPECT_EQ(dest->GetRegion(1)->GetPhoneticUnit(), 12);
    EXPECT_TRUE(dest->GetRegion(1)->GetRegionFlags() & CSmsRegion::kHasPhoneticUnit);
    EXPECT_EQ(source->CopyRegionLayoutTo(nullptr), 1);

    CSmsTrack whole;
    // Start and end of -1 select the whole track, with its division into regions kept.
    ASSERT_EQ(source->CopyTimeRange(&whole, 1, -1, -1), 0);
    EXPECT_EQ(FrameCounts(whole), (std::vector<int>{30, 20, 50}));
    EXPECT_NEAR(whole.GetDuration(), 1.0, 1e-12);

    CSmsTrack range;
    // A period that differs from the source is set first, to show that the copy overwrites it with
    // 0.01.
    range.SetFramePeriod(0.5);
    // The range crosses the boundary at 0.3, yet its ten frames arrive in one region. The end lies
    // between two frames, so frame 34 at 0.34 is the last one taken.
    ASSERT_EQ(source->CopyTimeRange(&range, 1, 0.25, 0.345), 0);
    ASSERT_EQ(range.GetRegionCount(), 1);
    EXPECT_EQ(range.GetFramePeriod(), 0.01);
    // Frames 25..34 of the source, re-timed from 0.
    ASSERT_EQ(range.GetRegion(0)->GetFrameCount(), 10);
    EXPECT_EQ(range.GetRegion(0)->GetFrame(0)->GetStoredPitch(), 125.0f);
    EXPECT_NEAR(range.GetRegion(0)->GetFrame(9)->GetTime(), 0.09, 1e-12);
}

TEST_F(SmsTrackTest, InterpolatingRegionShapesRefusesWithTheSystemMessages)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3}, 0.01);
    // A refusal also returns 0, so the message is what tells it apart from success. Region 0 has
    // no left neighbour and region 1 of two has no right one; the middle one of three has both but
    // lacks the spectral shapes.
    EXPECT_EQ(track->InterpolateRegionShapes(0), 0);
    EXPECT_EQ(track->InterpolateRegionShapes(1), 0);
    std::unique_ptr<CSmsTrack> three = MakeSmallTrack({0.3, 0.3, 0.3}, 0.01);
    EXPECT_EQ(three->InterpolateRegionShapes(1), 0);
    // The whole list is compared, in order, so the shared sink must not hold messages from
    // elsewhere when this test starts.
    EXPECT_EQ(platform::defaultMessageSink().texts(),
              (std::vector<std::string>{"Need at least one region on the left!",
                                        "Need at least one region on the right!",
                                        "All the frames in the region should have sine spectral shape extracted!"}));
}

TEST_F(SmsTrackTest, WritingFramesReportsProgressPerRegion)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.03, 0.02}, 0.01);
    std::FILE* file = std::tmpfile();
    {
        CChunkFile context(file, 0);
        EXPECT_EQ(track->WriteFrames(&context), 0);
    }
    std::fclose(file);
    const auto events = platform::defaultProgressSink().events();
    // Two regions give four events: the start with title and maximum, one for each region, and the
    // end. The text counts regions from 1, so event 2 reads "Region 2".
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].title, "Saving Generic Track...");
    EXPECT_EQ(events[0].maximum, 1.0f);
    EXPECT_EQ(events[2].text, "Region 2");
    EXPECT_EQ(events[3].kind, platform::RecordingProgressSink::Event::End);
}

// Views and players read while the user edits: queries and edits hold the track's lock, and a
// reader that keeps a frame pointer holds it too.
TEST_F(SmsTrackTest, QueriesRunWhileTheLayoutIsEdited)
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.3, 0.3, 0.3}, 0.01);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        // The reader number is captured by value because the loop variable changes while the
        // threads run; the rest is shared by reference and must outlive the join.
        readers.emplace_back([&, r] {
            for (int k = 0; !stop; ++k) {
                // The step 37 has no factor in common with 900, so each reader passes through each
                // millisecond from 0 to 0.899. The offset of 101 keeps the readers apart.
                const double t = 0.001 * ((k * 37 + r * 101) % 900);
                int index = -1;
                // The limit is 4 and not 3, since a reader may look while an inserted region has
                // not been removed yet.
                if (track->GetRegionIndexAtTime(t, &index) != 0 || index < 0 || index >= 4)
                    ++failures;
                // The frame pointer is valid only as long as no edit runs, so the lock is held
                // until the pitch has been read. The query takes the same lock inside, so a thread
                // must be able to take it again while holding it.
                platform::Lock lock(track->GetLock());
                CSmsFrame* frame = nullptr;
                // The condition is negated so that a pitch that is not a number also counts as a
                // failure; the track's frames start at 100 Hz.
                if (track->FindFrameAtTime(t, &frame, nullptr, nullptr, nullptr) == 0 && frame &&
                    !(frame->GetStoredPitch() >= 100.0f))
                    ++failures;
                int first = -1;
                track->CountRegionsInRange(t, t + 0.2, &first);
            }
        });
    }
    // Each round splits a region, moves a boundary and merges a region away, so it starts and ends
    // with three regions. No step may lose a frame or time: 90 frames and 0.9 s remain after 300
    // rounds.
    for (int k = 0; k < 300; ++k) {
        track->InsertRegion(k % 3);
        track->MoveRegionBoundary(1, 0, 0.2 + 0.001 * (k % 100));
        track->RemoveRegion(k % 3, 1);
    }
    // The readers loop until this is set, so it must come before the joins or they would never
    // return.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(track->GetTotalFrameCount(), 90);
    EXPECT_NEAR(track->GetDuration(), 0.9, 1e-9);
}

// Two threads copy A to B and B to A at once: both locks are taken in one order, so neither waits for
// the other for ever (the ThreadSanitizer build also reports any order that could invert).
TEST_F(SmsTrackTest, CopiesBetweenTwoTracksInBothDirectionsAtOnceFinish)
{
    std::unique_ptr<CSmsTrack> a = MakeSmallTrack({0.3, 0.2}, 0.01);
    std::unique_ptr<CSmsTrack> b = MakeSmallTrack({0.1, 0.1, 0.1}, 0.01);
    std::atomic<int> finished{0};
    // The thread takes the two track pointers by value, because the parameters of this lambda are
    // gone once it returns. The counter is shared by reference.
    auto copier = [&finished](CSmsTrack* from, CSmsTrack* to) {
        return std::thread([&finished, from, to] {
            for (int k = 0; k < 200; ++k) {
                // The calls replace the target's content while the other thread uses that same
                // track as its source, so each call needs both locks.
                from->CopyTimeRange(to, 1, -1, -1);
                from->CopyTimeRange(to, 1, 0.0, 0.05);
                from->CopyRegionLayoutTo(to);
            }
            ++finished;
        });
    };
    std::thread ab = copier(a.get(), b.get());
    std::thread ba = copier(b.get(), a.get());
    // The main thread polls a counter instead of joining, since a join on a blocked thread would
    // hang the test. 12000 sleeps of 10 ms make a limit of about two minutes.
    for (int waited = 0; finished < 2 && waited < 120000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (finished < 2) {
        ADD_FAILURE() << "the two copies wait for each other";
        std::abort(); // the threads cannot be joined
    }
    ab.join();
    ba.join();
    // What the tracks hold at the end depends on how the threads took turns, so the check is just
    // that both still have regions and frames.
    for (const CSmsTrack* track : {a.get(), b.get()}) {
        ASSERT_GT(track->GetRegionCount(), 0);
        EXPECT_GT(track->GetTotalFrameCount(), 0);
    }
}

} // namespace

namespace {

// Merges of a run of regions into one, cuts and boundary moves.
void EditLayout(CSmsTrack& track)
{
    // Removing index 1 four times folds regions 1 to 4 into the next one, as each removal moves
    // the rest down. The seven regions of EditableTrack become three, of 0.2, 1.4 and 0.3 s.
    for (int i = 0; i < 4; ++i)
        track.RemoveRegion(1, /*giveFramesToNeighbour=*/1);
    track.InsertRegion(1);
    // The boundary between regions 1 and 2 goes from the middle of the cut region to 0.37.
    track.MoveRegionBoundary(1, /*rightSide=*/1, 0.37);
    track.InsertRegion(2);
    track.MoveRegionBoundary(2, /*rightSide=*/1, 1.13);
    // The left side of region 3 is the right side of region 2, so the boundary just put at 1.13 is
    // moved again, back to 1.02. Frames thus change sides twice, which is a harder case for edits
    // that are settled later.
    track.MoveRegionBoundary(3, /*rightSide=*/0, 1.02);
    // The last region has no follower and gives its frames to the one before. Four regions remain,
    // starting at 0, 0.2, 0.37 and 1.02.
    track.RemoveRegion(track.GetRegionCount() - 1, /*giveFramesToNeighbour=*/1);
}

std::unique_ptr<CSmsTrack> EditableTrack()
{
    std::unique_ptr<CSmsTrack> track = MakeSmallTrack({0.2, 0.3, 0.25, 0.3, 0.2, 0.35, 0.3}, 0.01, 6);
    // Shape and feature statistics are both switched on, so that edits have to bring them up to
    // date and a difference shows in the written record.
    for (int r = 0; r < track->GetRegionCount(); ++r)
        track->GetRegion(r)->SetStatisticsOptions(CSmsRegion::kShapeStatistics | CSmsRegion::kFeatureStatistics);
    return track;
}

// The region each time of a grid falls in.
std::vector<int> RegionsAtTimes(const CSmsTrack& track)
{
    std::vector<int> found;
    // The grid runs past the track's end at 1.9, so clamped lookups are compared too. Its step of
    // 0.013 is no multiple of the 0.01 frame spacing, so the times fall at varying places between
    // frames.
    for (double t = 0.0; t < 2.0; t += 0.013) {
        int index = -1;
        track.GetRegionIndexAtTime(t, &index);
        int first = -1;
        track.CountRegionsInRange(t, t + 0.1, &first);
        // The two results are stored in turn, so one vector comparison covers both kinds of
        // lookup.
        found.push_back(index);
        found.push_back(first);
    }
    return found;
}

} // namespace

// Deferred layout edits leave the same track, statistics and region features included, as single edits,
// once settled or once a later edit has changed the regions again; lookups inside a batch find the
// regions the single edits' time index finds.
TEST_F(SmsTrackTest, DeferredLayoutEditsLeaveTheSameTrackAsSingleEditsOnceSettled)
{
    // Each follow-up runs while deferred work is still open, so it must see regions as complete as
    // after single edits. The first does nothing and tests settling alone. A plain function
    // pointer is enough, as the lambdas capture nothing.
    const struct {
        const char* name;
        void (*after)(CSmsTrack&);
    } cases[] = {
        {"settled at once", [](CSmsTrack&) {}},
        {"a boundary moved first", [](CSmsTrack& track) { track.MoveRegionBoundary(0, /*rightSide=*/1, 0.26); }},
        {"a region cut first", [](CSmsTrack& track) { track.InsertRegion(track.GetRegionCount() - 1); }},
        {"a region taken first",
         [](CSmsTrack& track) {
             std::unique_ptr<CSmsRegion> taken;
             track.RemoveRegion(1, /*giveFramesToNeighbour=*/1, &taken);
             // A fatal assertion returns from this lambda and not from the test; it keeps
             // AddRegion from being called with a null region.
             ASSERT_TRUE(taken);
             // The region comes back empty at index 1, its frames having gone to a neighbour.
             track.AddRegion(std::move(taken), 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CSmsTrack> single = EditableTrack();
        EditLayout(*single);
        c.after(*single);
        std::unique_ptr<CSmsTrack> deferred = EditableTrack();
        std::vector<int> lookedUp;
        deferred->DeferLayoutEdits([&] {
            EditLayout(*deferred);
            // The lookups run inside the batch, with nothing settled yet, and are kept for a
            // comparison further down.
            lookedUp = RegionsAtTimes(*deferred);
        });
        // The follow-up comes before SettleLayoutEdits on purpose: the other way round, the four
        // cases would test edits on a settled track.
        c.after(*deferred);
        deferred->SettleLayoutEdits();
        ASSERT_EQ(FrameCounts(*deferred), FrameCounts(*single));
        EXPECT_EQ(WriteRecord(*deferred), WriteRecord(*single));
        EXPECT_EQ(RegionsAtTimes(*deferred), RegionsAtTimes(*single));
        // The lookups inside the batch were made before the follow-up, so they are compared with a
        // third track that has had EditLayout alone.
        std::unique_ptr<CSmsTrack> beforeLast = EditableTrack();
        EditLayout(*beforeLast);
        EXPECT_EQ(lookedUp, RegionsAtTimes(*beforeLast));
    }
}

// Merges of a run of regions into one, cuts and boundary moves (what Convert selection to region
// does) leave the same track, statistics and region features included, whether each edit updates
// the regions it changes at once or a batch updates them at its end.
TEST_F(SmsTrackTest, BatchedLayoutEditsLeaveTheSameTrackAsSingleEdits)
{
    std::unique_ptr<CSmsTrack> single = EditableTrack();
    std::unique_ptr<CSmsTrack> batched = EditableTrack();
    EditLayout(*single);
    // No settling call is needed after a batch, as its regions are up to date when it returns. The
    // frame counts are compared first, since a wrong layout is easier to read there than in
    // differing record bytes.
    batched->BatchLayoutEdits([&] { EditLayout(*batched); });
    ASSERT_EQ(FrameCounts(*batched), FrameCounts(*single));
    EXPECT_EQ(WriteRecord(*batched), WriteRecord(*single));
}
