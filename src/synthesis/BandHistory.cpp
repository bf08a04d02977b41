/*
 * Measures how steeply the phase falls across each spectral peak and collects this per frequency
 * band and history slot, so that transient peaks can be marked. For a slot,
 * AccumulatePeakPhaseSlopes comes first, as it fills the peak slopes that AccumulateSlopes sums
 * and MarkTransientPeaks tests; UpdateSlope and UpdateRunningSlope then divide those sums. Shift
 * makes room for the next frame. The band's transient flag is read here but set by the user of the
 * history. Peak lists must be in ascending frequency, because the band search moves upwards.
 */
#include "synthesis/BandHistory.h"

#include <algorithm>
#include <cmath>

#include "core/NumberConversion.h"
#include "core/Phase.h"
#include "core/Units.h"

namespace {

// The phase slope a peak must exceed to be a transient: lower limits as the frequency rises.
float SlopeLimit(float frequency)
{
    // The comparisons are strict: exactly 5000 Hz gets 0.14, not 0.1.
    if (frequency > 5000.0f)
        return 0.1f;
    if (frequency > 4000.0f)
        return 0.14f;
    if (frequency > 3000.0f)
        return 0.2f;
    if (frequency > 2000.0f)
        return 0.25f;
    return 0.3f;
}

} // namespace

// The search does not go back, so a caller passing its last result must visit rising frequencies.
// With the class's edges, 2000 Hz from band 0 stays in band 0 and 2001 Hz moves to band 1.
int AdvanceBand(float frequency, int band, int bandCount, const float* edges)
{
    while (band < bandCount - 1 && frequency > edges[2 * band + 1])
        ++band;
    return band;
}

void MarkTransientPeaksOf(int slot, int bandCount, const float* edges, BandRecord* const* bands,
                          PeakRecord* const* peaks, int count, const int* sortedPeaks, const float* frequencies,
                          const int* values)
{
    int band = 0;
    for (int i = 0; i < count; ++i) {
        const int p = sortedPeaks[i];
        const float f = frequencies[p];
        band = AdvanceBand(f, band, bandCount, edges);
        PeakRecord& peak = peaks[slot][p];
        // A peak marked earlier is left alone, which keeps its decided flag and level offset.
        if (!bands[band][slot].transient || peak.marked)
            continue;
        if (peak.phaseSlope > SlopeLimit(f)) {
            peak.marked = 1;
            peak.decided = 0;
            if (values)
                peak.levelOffset = static_cast<float>(values[p]);
            peak.frequency = f;
        }
    }
}

// Look-ahead 16 gives 2 x 16 + 1 = 33 slots with the current frame at slot 16. A negative value
// counts as 0 and leaves one slot, so the row pointers still have something to point at.
CBandHistory::CBandHistory(int lookahead)
    : lookahead_(std::max(0, lookahead)), length_(2 * lookahead_ + 1),
      bands_(kBandCount, std::vector<BandRecord>(length_)), peaks_(length_, std::vector<PeakRecord>(kMaxPeaks))
{
    work_[0].assign(kWorkBufferLength, 0.0f);
    work_[1].assign(kWorkBufferLength, 0.0f);
    UpdateRows();
}

// The rows are raw pointers into the vectors and must be rebuilt whenever those change places.
void CBandHistory::UpdateRows()
{
    bandRows_.resize(kBandCount);
    for (int b = 0; b < kBandCount; ++b)
        bandRows_[b] = bands_[b].data();
    peakRows_.resize(length_);
    for (int s = 0; s < length_; ++s)
        peakRows_[s] = peaks_[s].data();
}

void CBandHistory::Shift()
{
    if (Off())
        return;
    for (std::vector<BandRecord>& band : bands_) {
        std::move(band.begin() + 1, band.end(), band.begin());
        band.back() = BandRecord{};
    }
    // Rotating swaps whole arrays instead of copying 700 records a slot. The dropped slot's
    // storage becomes the newest and is then cleared.
    std::rotate(peaks_.begin(), peaks_.begin() + 1, peaks_.end());
    std::fill(peaks_.back().begin(), peaks_.back().end(), PeakRecord{});
    UpdateRows();
}

void CBandHistory::AccumulateSlopes(int slot, int count, const int* sortedPeaks, const float* frequencies, int bins)
{
    if (Off())
        return;
    // The index runs on across the bands, so one pass serves all four and a peak on a shared edge
    // is counted once.
    int i = 0;
    for (int b = 0; b < kBandCount; ++b) {
        const float lower = edges_[2 * b];
        const float upper = edges_[2 * b + 1];
        BandRecord& record = bands_[b][slot];
        // For example, band 0 with 1025 bins: 2000 x 1024 / 176400 = 11.61.
        record.bandwidthTerm = (upper - lower) * static_cast<float>(bins - 1) / 176400.0f;
        record.slopeSum = 0.0f;
        for (; i < count; ++i) {
            const int p = sortedPeaks[i];
            if (frequencies[p] > upper)
                break; // visited again for the next band
            if (frequencies[p] >= lower)
                record.slopeSum += peakRows_[slot][p].phaseSlope;
        }
    }
}

// AccumulateSlopes must have run for the slot, since a fresh record has a bandwidth term of 0 to
// divide by.
void CBandHistory::UpdateSlope(int slot)
{
    if (Off())
        return;
    for (int b = 0; b < kBandCount; ++b) {
        BandRecord& record = bands_[b][slot];
        record.meanSlope = record.slopeSum / record.bandwidthTerm;
    }
}

// Summed afresh from slot 0, so the mean stays right after Shift has dropped a slot. It is a ratio
// of sums, not a mean of the slots' means.
void CBandHistory::UpdateRunningSlope(int slot)
{
    if (Off())
        return;
    for (int b = 0; b < kBandCount; ++b) {
        float slopes = 0.0f, widths = 0.0f;
        for (int s = 0; s <= slot; ++s) {
            slopes += bands_[b][s].slopeSum;
            widths += bands_[b][s].bandwidthTerm;
        }
        bands_[b][slot].runningMeanSlope = slopes / widths;
    }
}

void CBandHistory::MarkTransientPeaks(int slot, int count, const int* sortedPeaks, const float* frequencies,
                                      const int* values)
{
    if (Off())
        return;
    MarkTransientPeaksOf(slot, kBandCount, edges_, bandRows_.data(), peakRows_.data(), count, sortedPeaks,
                         frequencies, values);
}

void CBandHistory::AccumulatePeakPhaseSlopes(int slot, int count, const int* sortedPeaks, const float* frequencies,
                                             const float* magnitudes, const float* phases, int size)
{
    if (Off())
        return;
    for (int b = 0; b < kBandCount; ++b) {
        bands_[b][slot].meanPeakSlope = 0.0f;
        bands_[b][slot].peakCount = 0;
    }
    PeakRecord* peaks = peakRows_[slot];
    if (count <= 0 || !magnitudes || !phases || size < 2) {
        for (int p = 0; p < kMaxPeaks; ++p)
            peaks[p].power = peaks[p].phaseSlope = 0.0f;
        return;
    }
    int band = 0;
    for (int i = 0; i < count; ++i) {
        const int p = sortedPeaks[i];
        if (p < 0 || p >= kMaxPeaks)
            continue;
        const float f = frequencies[p];
        // With size 1025, 1000 Hz gives 1024 x 1000 / 22050 = 46.4, bin 46.
        const int centre =
            std::clamp(TruncateToInt(std::round((size - 1) * static_cast<double>(f) / 22050.0)), 0, size - 1);
        // The lobe: down to the nearest minimum on each side, then 2 bins in, never past the peak bin.
        int low = centre;
        while (low > 0 && magnitudes[low - 1] < magnitudes[low])
            --low;
        int high = centre;
        while (high < size - 1 && magnitudes[high + 1] < magnitudes[high])
            ++high;
        // Minima at 40 and 52 around bin 46 leave bins 42 to 50. The lower limit of 1 is needed
        // because the loop reads the phase of bin k - 1.
        low = std::max(std::min(low + 2, centre), 1);
        high = std::max(high - 2, centre);
        double power = 0.0, weighted = 0.0;
        for (int k = low; k <= high; ++k) {
            const double a = DbToAmplitude(magnitudes[k]);
            const double w = a * a;
            // Wrapped, so that a jump of a full turn between neighbouring bins does not count as
            // slope.
            const double d = WrapPhaseOneTurn(static_cast<double>(phases[k]) - phases[k - 1]);
            power += w;
            weighted += w * d;
        }
        // The minus sign makes falling phase positive: a mean of -0.4 per bin gives 0.2.
        const float slope = power > 0.0 ? static_cast<float>(-0.5 * weighted / power) : 0.0f;
        peaks[p].power = static_cast<float>(power);
        peaks[p].phaseSlope = slope;
        peaks[p].present = 1;
        band = AdvanceBand(f, band, kBandCount, edges_);
        bands_[band][slot].meanPeakSlope += slope;
        ++bands_[band][slot].peakCount;
    }
    // Bands without peaks keep the 0 set above, which avoids a division by zero.
    for (int b = 0; b < kBandCount; ++b)
        if (bands_[b][slot].peakCount > 0)
            bands_[b][slot].meanPeakSlope /= static_cast<float>(bands_[b][slot].peakCount);
}

int CBandHistory::FindBand(float frequency, int* start) const
{
    return AdvanceBand(frequency, start ? *start : 0, kBandCount, edges_);
}

void CBandHistory::ShiftSpectrum(const float* source, int count)
{
    // The index flips between 0 and 1, so the previous spectrum stays in the other buffer.
    newest_ = 1 - newest_;
    std::copy_n(source, std::clamp(count, 0, kWorkBufferLength), work_[newest_].begin());
}
