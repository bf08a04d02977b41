#include "synthesis/StereoSmsSynthesizer.h"

#include <cmath>
#include <vector>

namespace {

bool AnyFlagged(int slot, int bandCount, const TransientChannel& channel)
{
    for (int b = 0; b < bandCount; ++b)
        if (channel.bands[b][slot].transient)
            return true;
    return false;
}

} // namespace

void CStereoSmsSynthesizer::MarkTransientPeaks(int slot, int bandCount, const float* bandEdges,
                                               const TransientChannel& channel)
{
    MarkTransientPeaksOf(slot, bandCount, bandEdges, channel.bands, channel.peaks, channel.peakCount,
                         channel.sortedPeaks, channel.frequencies, nullptr);
}

void CStereoSmsSynthesizer::ProcessTransients(int slot, int lookahead, int bandCount, const float* bandEdges,
                                              int historyLength, const TransientChannel& left,
                                              const TransientChannel& right)
{
    if (lookahead == 0 || bandCount == 0)
        return;
    const TransientChannel* channels[2] = {&left, &right};
    for (const TransientChannel* channel : channels) {
        for (int b = 0; b < bandCount; ++b) {
            BandRecord* band = channel->bands[b];
            if (slot > 0)
                band[slot].transient = band[slot - 1].transient;
            if (!band[slot].transient && band[slot].meanSlope > 0.15f)
                band[slot].transient = 1;
        }
    }
    if (slot > 0) {
        // Peaks seen in the slot before keep their decisions in a transient band.
        for (const TransientChannel* channel : channels) {
            int band = 0;
            for (int i = 0; i < channel->peakCount; ++i) {
                const int p = channel->sortedPeaks[i];
                band = AdvanceBand(channel->frequencies[p], band, bandCount, bandEdges);
                const PeakRecord& before = channel->peaks[slot - 1][p];
                if (!before.present || !channel->bands[band][slot].transient)
                    continue;
                channel->peaks[slot][p].marked = before.marked;
                channel->peaks[slot][p].decided = before.decided;
            }
        }
    }
    for (const TransientChannel* channel : channels)
        MarkTransientPeaks(slot, bandCount, bandEdges, *channel);
    if (!AnyFlagged(slot, bandCount, left) && !AnyFlagged(slot, bandCount, right))
        return;
    std::vector<float> leftOnset(bandCount), rightOnset(bandCount);
    FindOnsetSlots(slot, bandCount, lookahead, leftOnset.data(), left.bands);
    FindOnsetSlots(slot, bandCount, lookahead, rightOnset.data(), right.bands);
    for (int b = 0; b < bandCount; ++b) {
        if (left.bands[b][slot].transient && right.bands[b][slot].transient &&
            std::fabs(leftOnset[b] - rightOnset[b]) < 10.0f)
            leftOnset[b] = rightOnset[b] = (leftOnset[b] + rightOnset[b]) / 2.0f;
    }
    DecideTransientPeaks(slot, bandCount, bandEdges, historyLength, left, leftOnset.data());
    DecideTransientPeaks(slot, bandCount, bandEdges, historyLength, right, rightOnset.data());
}

void CStereoSmsSynthesizer::FindOnsetSlots(int slot, int bandCount, int lookahead, float* onset,
                                           BandRecord* const* bands)
{
    for (int b = 0; b < bandCount; ++b) {
        onset[b] = 0.0f;
        if (!bands[b][slot].transient)
            continue;
        double weighted = 0.0, weights = 0.0;
        for (int j = 0; j <= lookahead; ++j) {
            const double m = bands[b][j].meanSlope;
            const double w = m > 0.0 ? m * m : 0.0;
            weighted += j * w;
            weights += w;
        }
        onset[b] = weights > 0.0 ? static_cast<float>(weighted / weights) : static_cast<float>(slot);
    }
}

void CStereoSmsSynthesizer::DecideTransientPeaks(int slot, int bandCount, const float* bandEdges, int historyLength,
                                                 const TransientChannel& channel, const float* onset)
{
    for (int b = 0; b < bandCount; ++b) {
        BandRecord& band = channel.bands[b][slot];
        if (!band.transient)
            continue;
        if (onset[b] <= 4.5f) {
            band.transient = 0;
            continue;
        }
        if (onset[b] > 18.0f)
            continue;
        const float offset = onset[b] > 11.0f ? -200.0f : 0.0f;
        int peakBand = 0;
        for (int i = 0; i < channel.peakCount; ++i) {
            const int p = channel.sortedPeaks[i];
            peakBand = AdvanceBand(channel.frequencies[p], peakBand, bandCount, bandEdges);
            PeakRecord& peak = channel.peaks[slot][p];
            if (peakBand != b || !peak.marked)
                continue;
            peak.decided = 1;
            peak.levelOffset = offset;
        }
    }
}
