// The stereo synthesiser pair: two synthesisers, one per channel, over the same history of band and
// peak statistics. Here: its transient decisions, which work on the records handed to them.
#pragma once

#include "synthesis/BandHistory.h"

// One channel's peaks at the slot and its history records (bands[b][slot], peaks[slot][peak]).
struct TransientChannel {
    int peakCount = 0;
    const int* sortedPeaks = nullptr;   // peak indices in ascending frequency
    const float* frequencies = nullptr; // Hz, by peak index
    BandRecord* const* bands = nullptr;
    PeakRecord* const* peaks = nullptr;
};

class CStereoSmsSynthesizer {
public:
    // The transient decisions of both channels at the slot: each channel carries its own band flags
    // forward from the slot before, flags bands of steep mean slope, keeps the decisions of peaks
    // already seen, marks its peaks, and decides them from the onset slots of its bands (bands flagged
    // in both channels with onsets less than 10 slots apart share the mean onset).
    static void ProcessTransients(int slot, int lookahead, int bandCount, const float* bandEdges, int historyLength,
                                  const TransientChannel& left, const TransientChannel& right);
    // onset[b] for every band flagged at the slot: the slot index weighted by the squared positive
    // mean slopes of slots 0 .. lookahead, or the slot itself without any; 0 for other bands.
    static void FindOnsetSlots(int slot, int bandCount, int lookahead, float* onset, BandRecord* const* bands);
    // Per flagged band: an onset at or before 4.5 unflags it; up to 18 its marked peaks are decided and
    // get level offset -200 dB after slot 11, else 0; a later onset leaves it alone.
    static void DecideTransientPeaks(int slot, int bandCount, const float* bandEdges, int historyLength,
                                     const TransientChannel& channel, const float* onset);
    static void MarkTransientPeaks(int slot, int bandCount, const float* bandEdges, const TransientChannel& channel);
};
