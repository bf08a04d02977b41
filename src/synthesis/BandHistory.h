// The short history of spectral statistics that a synthesiser keeps of the frames around the one
// being synthesised: per frequency band a record per history slot, per slot a record for every
// spectral peak. Transients (peaks whose energy sits off the frame centre, seen as a steep phase
// slope across the peak) are found from it ahead of time. Slot 0 is the oldest; with look-ahead K
// slot K holds the current frame and the slots above it look ahead. Owned by its synthesiser.
#pragma once

#include <cstdint>
#include <vector>

// One band at one history slot.
struct BandRecord {
    float bandwidthTerm = 0.0f;    // (upper - lower edge) x (bins - 1) / 176400
    float slopeSum = 0.0f;         // phase slopes of the slot's peaks inside the band
    float meanSlope = 0.0f;        // slopeSum / bandwidthTerm
    float runningMeanSlope = 0.0f; // over slots 0 .. this one
    int32_t transient = 0;         // the band is treated as transient at this slot
    float meanPeakSlope = 0.0f;
    int32_t peakCount = 0;
    double time = 0.0; // seconds, the frame time of the slot
};

// One spectral peak at one history slot.
struct PeakRecord {
    float power = 0.0f;      // summed power of the peak region
    float phaseSlope = 0.0f; // half the power-weighted mean phase decrease per bin across the peak
    int32_t marked = 0;      // a transient peak
    int32_t decided = 0;     // the stereo decision has handled it
    float levelOffset = 0.0f; // dB set by the stereo decision (0 or -200), or the marking caller's value
    float frequency = 0.0f;   // Hz, stored when marked
    int32_t present = 0;      // the peak exists in this slot
};

// Band edges as pairs (lower, upper) in Hz: edges[2 b] and edges[2 b + 1].
// The band of a peak visited in ascending frequency: from `band` on, the first whose upper edge is not
// below the frequency, the last band at most.
int AdvanceBand(float frequency, int band, int bandCount, const float* edges);

// Marks the peaks (visited in the order of sortedPeaks, ascending frequency; frequencies and records
// indexed by peak) of the slot whose band is transient there and whose phase slope exceeds the limit
// of their frequency; a marked peak gets decided 0, its frequency, and values[peak] as its level
// offset when values are given. bands[b][slot], peaks[slot][peak].
void MarkTransientPeaksOf(int slot, int bandCount, const float* edges, BandRecord* const* bands,
                          PeakRecord* const* peaks, int count, const int* sortedPeaks, const float* frequencies,
                          const int* values);

class CBandHistory {
public:
    static constexpr int kBandCount = 4;
    static constexpr int kLookahead = 16;
    static constexpr int kMaxPeaks = 700;
    static constexpr int kWorkBufferLength = 8194;
    // Factors of the transient treatment kept with the history.
    static constexpr float kFactors[4] = {2.0f, 1.5f, 0.25f, 0.3f};

    // lookahead 0 switches every history operation off.
    explicit CBandHistory(int lookahead = kLookahead);

    // Every band history moves down one slot (slot 0 is dropped), the newest slot is zeroed; the peak
    // arrays rotate the same way.
    void Shift();
    // For each band the slot's bandwidth term (N = bins) and the sum of the phase slopes of the peaks
    // inside it; a peak on an upper edge counts in the lower band, one above the top in none.
    void AccumulateSlopes(int slot, int count, const int* sortedPeaks, const float* frequencies, int bins);
    void UpdateSlope(int slot);
    void UpdateRunningSlope(int slot);
    void MarkTransientPeaks(int slot, int count, const int* sortedPeaks, const float* frequencies,
                            const int* values);
    // Per listed peak (ascending frequency) the lobe around its bin (size - 1) f / 22050 between the
    // nearest minima of the magnitudes, narrowed by 2 bins a side: its power and half the power-weighted
    // mean phase decrease per bin, stored in the slot's peak record (marked present); each band's mean
    // peak slope and peak count. Without peaks the power and slope of every peak record are cleared.
    void AccumulatePeakPhaseSlopes(int slot, int count, const int* sortedPeaks, const float* frequencies,
                                   const float* magnitudes, const float* phases, int size);
    // From band *start (0 without start), the first whose upper edge is not below the frequency.
    int FindBand(float frequency, int* start) const;
    // Rotates the two work buffers and copies count floats into the newest.
    void ShiftSpectrum(const float* source, int count);

    int GetLookahead() const { return lookahead_; }
    int GetLength() const { return length_; }
    int GetBandCount() const { return lookahead_ ? kBandCount : 0; }
    const float* GetEdges() const { return edges_; }
    BandRecord& Band(int band, int slot) { return bands_[band][slot]; }
    PeakRecord& Peak(int slot, int peak) { return peakRows_[slot][peak]; }
    // bands[b][slot] and peaks[slot][peak], as the transient decisions take them.
    BandRecord* const* BandRows() { return bandRows_.data(); }
    PeakRecord* const* PeakRows() { return peakRows_.data(); }
    const float* GetNewestSpectrum() const { return work_[newest_].data(); }

private:
    bool Off() const { return lookahead_ == 0; }
    void UpdateRows();

    int lookahead_;
    int length_;
    float edges_[2 * kBandCount] = {0.0f, 2000.0f, 2000.0f, 5000.0f, 5000.0f, 10000.0f, 10000.0f, 22050.0f};
    std::vector<std::vector<BandRecord>> bands_; // [band][slot]
    std::vector<std::vector<PeakRecord>> peaks_; // [slot][peak]
    std::vector<BandRecord*> bandRows_;
    std::vector<PeakRecord*> peakRows_;
    std::vector<float> work_[2];
    int newest_ = 0;
};
