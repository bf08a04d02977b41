/*
 * Checks the per-slot store of band sums and peak records, then the stereo synthesizer's static
 * transient functions that work on its rows. Each test writes slopes and flags straight into a
 * history, runs one or more steps and reads the same records back, so the history is both input
 * and output. The steps depend on each other: slope sums feed band means, means feed onset slots,
 * and onsets decide band flags and peak levels. Where a test needs a state from an earlier step,
 * it sets the fields by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "synthesis/BandHistory.h"
#include "synthesis/StereoSmsSynthesizer.h"

namespace {

// Peaks of one slot: indices 0.. in ascending frequency, with their phase slopes.
struct Peaks {
    std::vector<int> order;
    std::vector<float> frequencies;

    // Fills only the given slot of the history; other slots keep their content. slopes must hold
    // at least as many entries as hz, because it is indexed by the same p without a check.
    Peaks(CBandHistory& history, int slot, const std::vector<float>& hz, const std::vector<float>& slopes)
        : frequencies(hz)
    {
        for (int p = 0; p < static_cast<int>(hz.size()); ++p) {
            order.push_back(p);
            history.Peak(slot, p).phaseSlope = slopes[p];
            history.Peak(slot, p).present = 1;
        }
    }
    int count() const { return static_cast<int>(order.size()); }
};

// The result borrows the arrays of peaks and the rows of history, so both must outlive its use.
// Flags and levels written through it land in the history itself.
TransientChannel ChannelOf(CBandHistory& history, const Peaks& peaks)
{
    return {peaks.count(), peaks.order.data(), peaks.frequencies.data(), history.BandRows(), history.PeakRows()};
}

constexpr int K = CBandHistory::kLookahead;

} // namespace

TEST(BandHistory, SlopeSumsCountEdgePeaksInTheLowerBandAndNoneAboveTheTop)
{
    CBandHistory history;
    // 2000 Hz lies on the edge of bands 0 and 1 and counts in band 0: 0.1 + 0.2 = 0.3. 22050 Hz is
    // the top edge and still counts in band 3, while 23000 Hz is left out of every sum.
    Peaks peaks(history, K, {1000, 2000, 3000, 22050, 23000}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    history.AccumulateSlopes(K, peaks.count(), peaks.order.data(), peaks.frequencies.data(), 513);
    const float sums[] = {0.3f, 0.3f, 0.0f, 0.4f};
    const float widths[] = {2000, 3000, 5000, 12050};
    for (int b = 0; b < 4; ++b) {
        EXPECT_NEAR(history.Band(b, K).slopeSum, sums[b], 1e-6) << b;
        EXPECT_NEAR(history.Band(b, K).bandwidthTerm, widths[b] * 512.0f / 176400.0f, 1e-5) << b;
    }
    history.UpdateSlope(K);
    EXPECT_NEAR(history.Band(0, K).meanSlope, 0.3f / (2000 * 512.0f / 176400.0f), 1e-5);
    // Running mean over slots 0..K: an earlier slot with its own sums counts in.
    history.Band(0, 3).slopeSum = 0.6f;
    history.Band(0, 3).bandwidthTerm = 1.0f;
    history.UpdateRunningSlope(K);
    // The running mean divides the summed slopes by the summed bandwidth terms, (0.6 + 0.3) / (1 +
    // 5.805), about 0.132. Averaging the two slots' own means, 0.6 and 0.052, would give about
    // 0.326.
    EXPECT_NEAR(history.Band(0, K).runningMeanSlope, 0.9f / (1.0f + 2000 * 512.0f / 176400.0f), 1e-5);
}

TEST(BandHistory, MarkingNeedsATransientBandAndASlopeAboveTheFrequencyLimit)
{
    // The slope needed falls as frequency rises: at 1500 Hz 0.3 is not enough, at 4500 Hz 0.15 is,
    // at 6000 Hz 0.12 is. The final row shows that even a large slope marks nothing without the
    // band's flag.
    struct Case {
        float hz, slope;
        bool flagged, marked;
    } cases[] = {
        {6000, 0.12f, true, true},  {6000, 0.1f, true, false},  {1500, 0.3f, true, false},
        {1500, 0.31f, true, true},  {4500, 0.15f, true, true},  {4500, 0.14f, true, false},
        {2500, 0.26f, true, true},  {3500, 0.2f, true, false},  {23000, 0.2f, true, true},  // last band
        {6000, 0.9f, false, false},
    };
    for (const Case& c : cases) {
        CBandHistory history;
        Peaks peaks(history, K, {c.hz}, {c.slope});
        int band = 0;
        // The flag must be set before marking. Unlike the slope sums, which ignore peaks above
        // 22050 Hz, the band lookup puts 23000 Hz in the last band.
        history.Band(history.FindBand(c.hz, &band), K).transient = c.flagged;
        const int values[] = {-7};
        history.MarkTransientPeaks(K, 1, peaks.order.data(), peaks.frequencies.data(), values);
        const PeakRecord& peak = history.Peak(K, 0);
        EXPECT_EQ(peak.marked, c.marked ? 1 : 0) << c.hz << " Hz, slope " << c.slope;
        if (c.marked) {
            EXPECT_EQ(peak.frequency, c.hz);
            EXPECT_EQ(peak.levelOffset, -7.0f);
        }
    }
}

TEST(BandHistory, ShiftMovesEverySlotDownAndClearsTheNewest)
{
    CBandHistory history;
    const int last = history.GetLength() - 1;
    history.Band(2, last).slopeSum = 1.5f;
    // Nonzero values in the oldest slot make sure that a shift which reuses that slot's storage as
    // the newest one also clears it; otherwise 9 would show up there.
    history.Band(2, 0).slopeSum = 9.0f;
    history.Peak(last, 5).power = 2.0f;
    history.Peak(0, 5).power = 4.0f;
    history.Shift();
    EXPECT_EQ(history.Band(2, last - 1).slopeSum, 1.5f);
    EXPECT_EQ(history.Band(2, last).slopeSum, 0.0f);
    EXPECT_EQ(history.Peak(last - 1, 5).power, 2.0f);
    EXPECT_EQ(history.Peak(last, 5).power, 0.0f);
    // The row table is fetched after the shift and must agree with Peak(), since the synthesizer
    // functions reach the records through these rows.
    EXPECT_EQ(history.PeakRows()[last - 1][5].power, 2.0f);
}

TEST(BandHistory, NoLookaheadSwitchesEveryOperationOff)
{
    CBandHistory history(0);
    EXPECT_EQ(history.GetBandCount(), 0);
    Peaks peaks(history, 0, {1000}, {0.5f});
    // With the flag set, a slope of 0.5 at 1000 Hz would be marked in a normal history, so a mark
    // of 0 below shows that the call did nothing. Slot 0 stays addressable even with no bands, and
    // the null values pointer must not be read.
    history.Band(0, 0).transient = 1;
    history.AccumulateSlopes(0, 1, peaks.order.data(), peaks.frequencies.data(), 513);
    history.UpdateSlope(0);
    history.MarkTransientPeaks(0, 1, peaks.order.data(), peaks.frequencies.data(), nullptr);
    history.Shift();
    EXPECT_EQ(history.Band(0, 0).bandwidthTerm, 0.0f);
    EXPECT_EQ(history.Peak(0, 0).marked, 0);
    EXPECT_EQ(history.Peak(0, 0).phaseSlope, 0.5f);
}

TEST(StereoTransients, OnsetIsTheSlopeWeightedSlotAndAnEarlyOnsetUnflagsTheBand)
{
    CBandHistory history;
    history.Band(1, K).transient = 1;
    // The onset is the mean slot weighted by positive slopes: (2 * 0.4 + 4 * 0.4) / 0.8 = 3. Band
    // 0 carries no flag and gets 0.
    history.Band(1, 2).meanSlope = 0.4f;
    history.Band(1, 4).meanSlope = 0.4f;
    history.Band(1, 6).meanSlope = -0.8f;  // negative slopes weigh nothing
    history.Band(2, K).transient = 1;      // no positive slope: the slot itself
    float onset[4];
    CStereoSmsSynthesizer::FindOnsetSlots(K, 4, K, onset, history.BandRows());
    EXPECT_FLOAT_EQ(onset[0], 0.0f);
    EXPECT_FLOAT_EQ(onset[1], 3.0f);
    EXPECT_FLOAT_EQ(onset[2], static_cast<float>(K));
    Peaks peaks(history, K, {3000}, {0.0f});
    CStereoSmsSynthesizer::DecideTransientPeaks(K, 4, history.GetEdges(), history.GetLength(),
                                                ChannelOf(history, peaks), onset);
    EXPECT_EQ(history.Band(1, K).transient, 0);
    EXPECT_EQ(history.Band(2, K).transient, 1);
}

TEST(StereoTransients, EachChannelCarriesItsOwnFlagsForward)
{
    CBandHistory left, right;
    // The flags sit one slot before K and in different bands, so a flag copied from the wrong
    // channel would show up at K.
    left.Band(0, K - 1).transient = 1;
    right.Band(3, K - 1).transient = 1;
    Peaks leftPeaks(left, K, {1000}, {0.0f});
    Peaks rightPeaks(right, K, {1000}, {0.0f});
    CStereoSmsSynthesizer::ProcessTransients(K, K, 4, left.GetEdges(), left.GetLength(), ChannelOf(left, leftPeaks),
                                             ChannelOf(right, rightPeaks));
    // Onsets at the slot itself (16) leave the flags standing.
    EXPECT_EQ(left.Band(0, K).transient, 1);
    EXPECT_EQ(left.Band(3, K).transient, 0);
    EXPECT_EQ(right.Band(0, K).transient, 0);
    EXPECT_EQ(right.Band(3, K).transient, 1);
}

TEST(StereoTransients, CloseOnsetsOfBothChannelsShareTheirMean)
{
    struct Case {
        int leftOnset, rightOnset;
        float offset;  // of the marked peaks in both channels
    } cases[] = {
        {8, 12, 0.0f},      // mean 10: kept (L / 2 + R would give 16 and silence them)
        {12, 14, -200.0f},  // mean 13 (L / 2 + R would give 20 and decide nothing)
    };
    for (const Case& c : cases) {
        CBandHistory left, right;
        left.Band(0, K - 1).transient = 1;
        right.Band(0, K - 1).transient = 1;
        // A single positive slope puts the onset exactly on its slot, so the channels start from 8
        // and 12, or 12 and 14, before they are averaged.
        left.Band(0, c.leftOnset).meanSlope = 0.1f;
        right.Band(0, c.rightOnset).meanSlope = 0.1f;
        Peaks leftPeaks(left, K, {1000}, {0.5f});
        Peaks rightPeaks(right, K, {1000}, {0.5f});
        // 5 is neither expected result, so both 0 and -200 prove that the level was written.
        left.Peak(K, 0).levelOffset = 5.0f;
        right.Peak(K, 0).levelOffset = 5.0f;
        CStereoSmsSynthesizer::ProcessTransients(K, K, 4, left.GetEdges(), left.GetLength(),
                                                 ChannelOf(left, leftPeaks), ChannelOf(right, rightPeaks));
        for (CBandHistory* channel : {&left, &right}) {
            const PeakRecord& peak = channel->Peak(K, 0);
            EXPECT_EQ(peak.marked, 1);
            EXPECT_EQ(peak.decided, 1);
            EXPECT_EQ(peak.levelOffset, c.offset) << c.leftOnset << " / " << c.rightOnset;
        }
    }
}

TEST(StereoTransients, PeaksSeenBeforeKeepTheirDecisionsInATransientBand)
{
    CBandHistory left, right;
    left.Band(0, K - 1).transient = 1;
    left.Band(0, 20).meanSlope = 0.5f;  // onset 20: nothing more is decided
    Peaks leftPeaks(left, K, {1000, 1500}, {0.0f, 0.0f});
    // Both earlier peaks were marked and decided, but only the first was present, so only its
    // state passes to slot K. The slopes at K are 0, which rules out a fresh mark there.
    left.Peak(K - 1, 0) = PeakRecord{0, 0, /*marked=*/1, /*decided=*/1, 0, 1000, /*present=*/1};
    left.Peak(K - 1, 1) = PeakRecord{0, 0, /*marked=*/1, /*decided=*/1, 0, 1500, /*present=*/0};
    Peaks rightPeaks(right, K, {}, {});
    CStereoSmsSynthesizer::ProcessTransients(K, 20, 4, left.GetEdges(), left.GetLength(), ChannelOf(left, leftPeaks),
                                             ChannelOf(right, rightPeaks));
    EXPECT_EQ(left.Peak(K, 0).marked, 1);
    EXPECT_EQ(left.Peak(K, 0).decided, 1);
    EXPECT_EQ(left.Peak(K, 1).marked, 0);
}
