/*
 * Exercises the edits that work on the frames of a whole track or region: smoothing partials,
 * joining and splitting regions, and deriving, copying or deleting the resonance model of a row.
 * Most tests build a small track with TrackOf, run one edit in place and read the frames back.
 * Several edits depend on what a frame already holds, such as a pitch or a row's shape residual,
 * so many tests pair a frame that qualifies with one that must be left alone or emptied.
 */
#include "smsmodel/SinesTrackEdits.h"

#include <cfloat>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "FrameBuilders.h"
#include "core/Envelope.h"
#include "smsmodel/SmsRegion.h"
#include "smsmodel/SmsTrack.h"

namespace {

using testframes::SetPitch;
using testframes::SetResonances;
using testframes::SetSines;

// One region of frames with one partial each: (pitch, frequency, magnitude) per frame.
struct Cell {
    float pitch, frequency, magnitude;
};

// Splits the cells evenly over the regions in order. The cell count should be a multiple of
// regions, because the integer division drops any remainder: 12 cells in 3 regions give 4 frames
// each, 7 cells in 2 regions would lose the last one.
std::unique_ptr<CSmsTrack> TrackOf(const std::vector<Cell>& cells, int regions = 1)
{
    auto track = std::make_unique<CSmsTrack>();
    track->SetFramePeriod(0.01);
    track->SetNyquistFrequency(22050.0f);
    const int perRegion = static_cast<int>(cells.size()) / regions;
    for (int r = 0; r < regions; ++r) {
        auto region = std::make_unique<CSmsRegion>();
        region->SetHop(0.01);
        for (int k = 0; k < perRegion; ++k) {
            const Cell& c = cells[static_cast<std::size_t>(r * perRegion + k)];
            auto frame = std::make_unique<CSmsFrame>();
            // Times restart at 0 in each region; they are not positions in the track.
            frame->SetTime(k * 0.01);
            SetSines(*frame, {c.frequency}, {c.magnitude}, {0.0f});
            SetPitch(*frame, c.pitch);
            region->AddFrame(std::move(frame));
        }
        region->SetDuration(perRegion * 0.01);
        track->AddRegion(std::move(region), -1);
    }
    return track;
}

// Collects the first partial of each frame in track order, so frame numbers in the result run on
// across region borders. Each frame must hold at least one partial.
std::vector<float> Partial(const CSmsTrack& track, bool magnitudes)
{
    std::vector<float> v;
    for (int r = 0; r < track.GetRegionCount(); ++r)
        for (int k = 0; k < track.GetRegion(r)->GetFrameCount(); ++k) {
            const CSmsFrame* f = track.GetRegion(r)->GetFrame(k);
            v.push_back(magnitudes ? f->GetMagnitudes()[0] : f->GetFrequencies()[0]);
        }
    return v;
}

TEST(SmoothTrackSines, EachFrameTakesTheMeanOfTwoNeighboursOnEachSideMirroredAtTheEnds)
{
    // Across two regions: the smoothing runs over the frames in track order.
    auto track = TrackOf(
        {{100, 100, -10}, {100, 110, -20}, {100, 130, -30}, {100, 170, -40}, {100, 250, -50}, {100, 410, -60}}, 2);
    sinesedits::SmoothTrackSines(*track);
    const float f[] = {100, 110, 130, 170, 250, 410};
    // The frame itself is not part of its mean, and a neighbour beyond either end is replaced by
    // the end frame. Frame 1 gives (100 + 100 + 130 + 170) / 4 = 125. The 100 in it is the
    // original value of frame 0, not its smoothed 110, so the edit must not read values it has
    // already overwritten.
    const std::vector<float> want = {(f[0] + f[0] + f[1] + f[2]) / 4, (f[0] + f[0] + f[2] + f[3]) / 4,
                                     (f[1] + f[0] + f[3] + f[4]) / 4, (f[2] + f[1] + f[4] + f[5]) / 4,
                                     (f[3] + f[2] + f[5] + f[5]) / 4, (f[4] + f[3] + f[5] + f[5]) / 4};
    const std::vector<float> got = Partial(*track, false);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_FLOAT_EQ(got[k], want[k]) << k;
    EXPECT_FLOAT_EQ(Partial(*track, true)[0], (-10 - 10 - 20 - 30) / 4.0f);
}

TEST(SmoothTrackSines, AnEmptyNeighbourIsReplacedAndUnpitchedFramesLoseTheirSinusoids)
{
    // Pitch 0 makes the middle frame count as empty, although it carries a partial at 500.
    auto track = TrackOf({{100, 100, -10}, {0, 500, -20}, {100, 300, -30}});
    sinesedits::SmoothTrackSines(*track);
    const std::vector<float> got = Partial(*track, false);
    // Frame 1 is empty: for frame 0 the k+1 neighbour becomes frame 0 and the k+2 one frame 2.
    EXPECT_FLOAT_EQ(got[0], (100 + 100 + 100 + 300) / 4.0f);
    EXPECT_FLOAT_EQ(got[1], 0.0f);
    EXPECT_FLOAT_EQ(Partial(*track, true)[1], CSmsFrame::kNoPeak);

    // The middle frame has a pitch of 10 rather than 0, yet it too must end up without a partial.
    auto silent = TrackOf({{0, 100, -10}, {10, 110, -20}, {0, 130, -30}});
    sinesedits::SmoothTrackSines(*silent);
    for (float v : Partial(*silent, false))
        EXPECT_EQ(v, 0.0f);
    for (float v : Partial(*silent, true))
        EXPECT_EQ(v, CSmsFrame::kNoPeak);
}

TEST(ArticulationJoin, JoinsRegionsOneAndTwoAndPutsBoundaryAndCodesBack)
{
    auto track = TrackOf(std::vector<Cell>(12, {100, 200, -10}), 3);
    track->GetRegion(1)->SetPhoneticUnit(7);
    track->GetRegion(2)->SetPhoneticUnit(9);
    const double boundary = track->GetRegionStart(2);
    sinesedits::ArticulationJoin join;
    ASSERT_TRUE(join.Join(*track));
    EXPECT_EQ(track->GetRegionCount(), 2);
    EXPECT_EQ(track->GetRegion(1)->GetFrameCount(), 8);
    // Split is handed only the phonetic units. The boundary comes from what Join kept in the
    // object, so the same object has to do both, in this order.
    join.Split(*track, 7, 9);
    ASSERT_EQ(track->GetRegionCount(), 3);
    EXPECT_NEAR(track->GetRegionStart(2), boundary, 1e-9);
    EXPECT_EQ(track->GetRegion(1)->GetFrameCount(), 4);
    EXPECT_EQ(track->GetRegion(1)->GetPhoneticUnit(), 7);
    EXPECT_EQ(track->GetRegion(2)->GetPhoneticUnit(), 9);

    // With two regions there is no region 2 to merge, so Join reports false and must leave the
    // track as it was.
    auto two = TrackOf(std::vector<Cell>(4, {100, 200, -10}), 2);
    sinesedits::ArticulationJoin none;
    EXPECT_FALSE(none.Join(*two));
    EXPECT_EQ(two->GetRegionCount(), 2);
}

TEST(CopyShapeResidualToSpectra, WritesShapePlusLevelMinusModelWithAFloorAndLeavesFramesWithoutTheRowsResidual)
{
    auto track = TrackOf({{100, 200, -10}, {100, 200, -10}});
    for (int k = 0; k < 2; ++k) {
        CSmsFrame* frame = track->GetRegion(0)->GetFrame(k);
        frame->AllocateResidual(5, CSmsFrame::kResidualBits, 1);
        SmsFrameAllocRequest request;
        // The shape and level have to be allocated before the lines below fill them in.
        request.mask = CSmsFrame::SpectralShape | CSmsFrame::Level;
        frame->Allocate(request);
        frame->GetSpectralShape()->AddPoint(0.0, -20.0f);
        frame->GetSpectralShape()->AddPoint(1.0, -60.0f);
        frame->SetLevel(-3.0f);
        // Only frame 0 gets a resonance and a shape residual for row 0; frame 1 has the same shape
        // and level but lacks what the edit needs.
        if (k == 0) {
            SetResonances(*frame, 0, {{1000.0, -6.0, 100.0}});
            frame->AllocateSpectralShapeResidual(0, 1);
        }
    }
    const CSmsFrame* untouched = track->GetRegion(0)->GetFrame(1);
    // A copy of the values, because comparing through the pointer later would compare the buffer
    // with itself.
    const std::vector<float> before(untouched->GetResidualMagnitudes(), untouched->GetResidualMagnitudes() + 5);
    sinesedits::CopyShapeResidualToSpectra(*track, 0, 22050.0f);
    const CSmsFrame* done = track->GetRegion(0)->GetFrame(0);
    ASSERT_NE(done->GetResidualMagnitudes(), nullptr);
    const CResonance& res = *done->GetEpRRow(0).resonances[0];
    // The residual level is normalised out: magnitudes are relative to it.
    for (int j = 0; j < 5; ++j) {
        // The 5 bins spread evenly from 0 to the Nyquist frequency, both ends included, so bin 2
        // is x = 0.5 at 11025 Hz.
        const double x = j / 4.0, f = x * 22050.0;
        const double response = res.GetLinearResponse(f);
        // Dividing by 32768 puts the linear response on the dB scale of the amplitudes. The -200
        // floor also covers a response of 0, which has no logarithm. With no response at x = 1,
        // the wanted value is -60 - 3 + 200 = 137.
        const double model = response > 0.0 ? std::max(-200.0, 20 * std::log10(response / 32768.0)) : -200.0;
        const double want = done->GetSpectralShape()->GetValue(x) - 3.0 - model;
        // Adding the level back undoes the normalisation, so the check holds whatever level the
        // edit picked.
        EXPECT_NEAR(done->GetResidualMagnitudes()[j] + done->GetResidualLevel(), want, 1e-3) << j;
    }
    EXPECT_EQ(std::vector<float>(untouched->GetResidualMagnitudes(), untouched->GetResidualMagnitudes() + 5), before);
}

TEST(DeleteRowModel, TheOtherRowKeepsItsModel)
{
    // Both frames get a model in both rows, so deleting by frame instead of by row, or stopping
    // after the first frame, would show.
    auto track = TrackOf({{100, 200, -10}, {100, 200, -10}});
    for (int k = 0; k < 2; ++k) {
        SetResonances(*track->GetRegion(0)->GetFrame(k), 0, {{800, -5, 100}});
        SetResonances(*track->GetRegion(0)->GetFrame(k), 1, {{900, -5, 100}});
    }
    sinesedits::DeleteRowModel(*track->GetRegion(0), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_FALSE(track->GetRegion(0)->GetFrame(k)->HasResonances(0));
        EXPECT_TRUE(track->GetRegion(0)->GetFrame(k)->HasResonances(1));
    }
}

TEST(EstimateGlottalModel, LeavesUnpitchedFramesAndDropsTheResonanceList)
{
    auto track = std::make_unique<CSmsTrack>();
    auto region = std::make_unique<CSmsRegion>();
    for (double f0 : {0.0, 150.0}) {
        auto frame = std::make_unique<CSmsFrame>();
        frame->SetTime(f0 / 15000.0);
        testframes::MakeSourceFilterVoice(*frame, 150.0);
        // The frame is built as a full voice first and differs only in its pitch, so pitch alone
        // decides that it is skipped.
        if (f0 == 0.0)
            SetPitch(*frame, 0.0f);
        region->AddFrame(std::move(frame));
    }
    sinesedits::EstimateGlottalModel(*region, 22050.0f);
    // None of bits 21 to 26 may be set on the skipped frame.
    EXPECT_EQ(region->GetFrame(0)->GetFlags() & 0x7E00000u, 0u);
    const CSmsFrame* voiced = region->GetFrame(1);
    // The resonance list is gone after the estimate while the excitation stays, so callers can't
    // count on both.
    EXPECT_FALSE(voiced->HasResonances(0));
    ASSERT_TRUE(voiced->HasExcitation(0));
    for (int k = 0; k < voiced->GetEpRRow(0).excitationResonanceCount; ++k)
        EXPECT_DOUBLE_EQ(voiced->GetEpRRow(0).excitationResonances[k]->GetBandwidth(), 300.0);
}

TEST(EstimateRegionFrames, GivesEveryFrameAModelWithTheBandwidthsSet)
{
    auto region = std::make_unique<CSmsRegion>();
    for (int k = 0; k < 2; ++k) {
        auto frame = std::make_unique<CSmsFrame>();
        testframes::MakeSourceFilterVoice(*frame, 140.0 + 20 * k);
        region->AddFrame(std::move(frame));
    }
    sinesedits::EstimateRegionFrames(*region, 22050.0f);
    for (int k = 0; k < 2; ++k) {
        const CSmsFrame* frame = region->GetFrame(k);
        ASSERT_TRUE(frame->HasResonances(0)) << k;
        const SmsEpRRow& row = frame->GetEpRRow(0);
        // The first two resonances get a bandwidth of 225 and the ones after them 300, whatever
        // the estimate found.
        for (int j = 0; j < row.resonanceCount; ++j)
            EXPECT_DOUBLE_EQ(row.resonances[j]->GetBandwidth(), j < 2 ? 225.0 : 300.0);
        // An estimate may come out without excitation resonances, so these checks apply only when
        // there is one.
        if (row.excitationResonanceCount > 0) {
            EXPECT_DOUBLE_EQ(row.excitationResonances[0]->GetFrequency(), 310.0);
            // Catches NaN and infinity, but -FLT_MAX, the mark for a missing amplitude, is finite
            // and passes.
            EXPECT_TRUE(std::isfinite(row.excitationResonances[0]->GetAmplitudeDb()));
        }
        EXPECT_TRUE(frame->GetFlags() & CSmsFrame::ShapeResidual0);
    }
}

} // namespace
