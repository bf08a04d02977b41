// The stereo synthesiser pair: re-synthesises a left and a right track into two output sounds hop by
// hop and in step, one synthesiser per channel on the same parameter set. Around each hop it keeps the
// band and peak history of both channels (16 frames back and 16 ahead), decides their transient peaks
// together, and in the SPP mode keeps the phase difference between the channels' residuals as it was
// before the pitch shift. One pair serves one synthesis job; it owns its two synthesisers.
#pragma once

#include <memory>
#include <string>

#include "synthesis/BandHistory.h"

class CSmsFile;
class CSmsFrame;
class CSmsSynthesizer;
class CSmsTrack;
class CSound;
class CSynthesisParams;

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
    // The left synthesiser writes into leftSound, the right one into rightSound (as CSmsSynthesizer's
    // outputSound slot). A named OutputSoundFile goes to the left channel; the right channel writes the
    // file of RightChannelFileName beside it. The set is borrowed.
    CStereoSmsSynthesizer(CSynthesisParams* params, CSmsFile* outputSms, std::unique_ptr<CSound>* leftSound,
                          std::unique_ptr<CSound>* rightSound, CSmsTrack* track, void* unused);
    ~CStereoSmsSynthesizer();
    CStereoSmsSynthesizer(const CStereoSmsSynthesizer&) = delete;
    CStereoSmsSynthesizer& operator=(const CStereoSmsSynthesizer&) = delete;

    // Both tracks' selections (as the left track has it) into the two outputs. 0 when done; 1 for a
    // missing track or set.
    int SynthesizeTracks(CSmsTrack* left, CSmsTrack* right);
    // One hop of both channels from their frames (changed in place). Returns 0.
    int SynthesizeFramePair(CSmsFrame* left, CSmsFrame* right, float nyquist, int keepFrames, int unused);

    CSmsSynthesizer* GetLeft() const { return left_.get(); }
    CSmsSynthesizer* GetRight() const { return right_.get(); }
    // "name_right.ext" for "name.ext" (the extension keeps the format).
    static std::string RightChannelFileName(const std::string& name);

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

private:
    // The band and peak history of both channels moved on by one slot, the newest filled from the
    // tracks' frames at time.
    void PushHistory(CSmsTrack* left, CSmsTrack* right, double time, float rateRatio);
    // Phase sharing and the complex residual of the SPP mode on both frames.
    void TransposePair(CSmsFrame* left, CSmsFrame* right, float nyquist);

    std::unique_ptr<CSmsSynthesizer> left_;
    std::unique_ptr<CSmsSynthesizer> right_;
};
