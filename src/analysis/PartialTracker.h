// Partial continuation: turns the spectral peaks of successive frames into sinusoidal partials. A
// set of guides, one per partial, each pick the peak that continues them; the guides' peaks become
// the frame's sinusoids. Harmonic guides follow the multiples of the frame's pitch, inharmonic ones
// follow the loudest peaks. With a minimum partial length or a maximum drop-out the tracker looks
// several frames ahead and cleans the partials over that window. The analyser owns one tracker.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/SpectralPeak.h"
#include "core/Envelope.h"

class CSmsAnalysisParams;
class CSmsFrame;
struct SmsFrameSlot;

// One guide: 21 words, in this order.
struct PartialGuide {
    static constexpr int kCandidates = 3;

    float magnitude;  // dB; -FLT_MAX while not yet set
    float frequency;  // Hz; 0 or less = dead
    int previousPeak; // index into the previous frame's peak list, -1 none
    int peak;         // index into the current frame's peak list, -1 none
    int selected;     // position in order of the candidate taken
    int candidatePeak[kCandidates];
    float candidateDistance[kCandidates];  // Hz
    float candidateMagnitude[kCandidates]; // dB, or the magnitude difference when ranked by it
    float candidateScore[kCandidates];
    int order[kCandidates]; // candidate indices by increasing score
    int free;               // inharmonic model: the guide may be given to a new partial
};

class CPartialTracker {
public:
    static constexpr int kMaxGuides = 1500;

    // The look-ahead L (from MinLengthSines and MaxDropOut at time 0), the lobe curve and the work
    // storage; no guides, tracking inactive. The set is borrowed and must outlive the tracker.
    explicit CPartialTracker(CSmsAnalysisParams* params);
    ~CPartialTracker();
    CPartialTracker(const CPartialTracker&) = delete;
    CPartialTracker& operator=(const CPartialTracker&) = delete;

    // One frame: slots[0 .. L] is the continuation window of the analyser's ring, slots[L] the frame
    // tracked now (its pitch final, in Hz); writes that frame's sinusoids and cleans the older frames
    // of the window. Returns 0.
    int Continue(SmsFrameSlot** slots, double time);
    // Right after Continue: partials masked by a louder neighbour's window lobe move toward their
    // harmonic position by PeakFrequencyCorrectionFactor. windowSize is the frame's analysis window
    // length, nyquist half the sampling rate. Returns 0.
    int CorrectPeakFrequencies(int windowSize, float nyquist);

    // Frames of look-ahead the analyser adds to its ring for this stage.
    int GetLookAhead() const { return lookAhead_; }
    int GetGuideCount() const { return guideCount_; }
    const PartialGuide* GetGuides() const { return guides_.data(); }
    bool IsTracking() const { return trackingActive_ != 0; }

private:
    void InitGuides();
    void MatchGuides();
    // 0 with a peak chosen for the guide, 2 without.
    int PickPeak(PartialGuide* guide, const SpectralPeak* peaks, int count, int harmonic);
    // PickPeak's result for a guide without candidates: all empty, in their own order. Returns 2.
    int SetNoCandidates(PartialGuide* guide, float deviation);
    // An index at or before the first of the count peaks (in frequency order) at or above lo: the search
    // of the last call moved on or back, so a frame's guides in frequency order cost a walk over the peaks.
    int FirstPeakFrom(const SpectralPeak* peaks, int count, float lo);
    float GetMaxDeviation(float frequency, int harmonic);
    void CheckCrossing(int guide, int peakCount);
    void ResolveConflict(int guide, int owner);
    void PullGuidesToPitch();
    void PullGuidesToPeaks();
    void WriteFrame();
    void CleanPartials();
    // Minimum-length and gap-filling passes of CleanPartials over partial j.
    void RemoveShortRuns(int j, float minLength, float frameRate);
    void FillGaps(int j, int sineCount, float maxDropOut, float frameRate);
    void FreeGuide(PartialGuide* guide);

    // The tracked frame's values, set by Continue.
    CSmsFrame* Frame() const;
    SpectralPeak* Peaks() const;
    int PeakCount() const;
    float Value(unsigned id) const; // a parameter at the current time
    // The parameters that the matching reads for every guide, read once a frame.
    struct FrameSettings {
        float highestFreq = 0.0f;
        float lowestFreq = 0.0f;
        float harmonicDeviation = 0.0f;
        float harmonicDeviationSlope = 0.0f;
        float inharmonicDeviation = 0.0f;
        float inharmonicDeviationSlope = 0.0f;
        float defaultPitch = 0.0f;
        float threshold = 0.0f; // MagThreshold
        bool spp = false;       // HarmonicSPPAnalysis
        int trackMode = 0;
        const CEnvelope* stretch = nullptr; // HarmonicStretchFactor once it is no longer untouched
    };
    void ReadSettings();
    // The harmonic stretch factor of guide k, or 1 while the stretch is untouched.
    float StretchFactor(int k) const;

    CSmsAnalysisParams* params_;
    SmsFrameSlot** slots_ = nullptr;
    double time_ = 0.0;
    int lookAhead_ = 0;
    FrameSettings settings_;
    int guideCount_ = 0;
    // Guides from this index on have not been written since they were last cleared.
    int usedGuides_ = 0;
    std::vector<PartialGuide> guides_;
    std::vector<int> peakUsed_;
    std::vector<int> peakOwner_;
    int trackingActive_ = 0;
    int8_t model_ = 1;
    CEnvelope lobeCurve_;
    float previousPitch_ = 0.0f;
    float pitch_ = 0.0f; // the tracked frame's pitch
    std::vector<SpectralPeak> peakScratch_;
    std::vector<int> chosen_;
    std::vector<int> masked_;
    int searchStart_ = 0;
};
