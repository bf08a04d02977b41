// The analyser's spectral fundamental-frequency detector. Once per frame it takes the peaks of the
// newest frame in its window of the analyser's ring, scores candidate fundamentals with a two-way
// mismatch error plus penalties for octave and sub-harmonic confusions, decides voiced or unvoiced,
// and keeps the decisions in a history that is repaired with one frame of look-ahead: the final
// pitch of a frame is written one call after its own analysis. An optional attack re-analysis goes
// back over a voice onset with limits narrowed around the pitch found since.
// Owned by the analyser; reads its parameter set (not owned) and writes the frames of its slots.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

class CSmsAnalysisParams;
struct PitchErrorLanes;
struct SmsFrameSlot;

struct PitchCandidate {
    float frequency = 0.0f; // Hz
    float error = 0.0f;
};

// The detector's decision about one frame.
struct PitchRecord {
    std::array<PitchCandidate, 3> best{}; // the three best candidates, by increasing error
    float pitch = 0.0f;                   // Hz; 0 = unvoiced
    float error = 0.0f;                   // error of the decided pitch
};

class CPitchDetector {
public:
    static constexpr int kMaxCandidates = 40;
    static constexpr int kMaxPeaks = 1500;
    static constexpr float kNoCandidateError = 1e8f;

    // Reads the attack re-analysis switch and frame count and, at time 0, the three pitch limits.
    explicit CPitchDetector(const CSmsAnalysisParams* params);
    CPitchDetector(const CPitchDetector&) = delete;
    CPitchDetector& operator=(const CPitchDetector&) = delete;

    // One frame: slots is the detector's window of the analyser's ring (slot GetLookAhead() holds the
    // frame analysed now, the slot before it the frame whose pitch becomes final). The caller's
    // current pitch *pitchOut receives the output pitch (DefaultPitch while detection is off). In
    // re-analysis mode slot 1 is the frame analysed now and slot 0 the one made final. Returns 0.
    int DetectPitch(SmsFrameSlot** slots, float* pitchOut, double time);
    // Enter and leave attack re-analysis; DetectPitch enters it by itself once a voice has lasted
    // nAttackReanalysisFrames frames, and the analyser leaves it after going back over them.
    void SaveState();
    void RestoreState();

    // Decides the newest of the count records of history (oldest first) from the slot's peaks.
    int DecideFrame(PitchRecord* history, int count, SmsFrameSlot* slot, float reference);
    // Look-ahead repair of the record before the newest.
    void SmoothHistory(PitchRecord* history, int count);
    // 1 when f lies within the limits and its harmonics show no alternating level pattern.
    int AcceptCandidate(float f, float reference, float lowest, float highest);
    // AcceptCandidate of f and of g into accepted[0] and [1], in one pass over the peaks where it can.
    void AcceptCandidates(float f, float g, float lowest, float highest, int* accepted);
    // The candidate's mismatch error against the detector peaks, stored in the candidate; its two
    // parts (the measured peaks against the predicted harmonics, with the level and octave terms,
    // and the predicted harmonics against the measured peaks) into the outputs that are not null.
    void ComputeCandidateError(PitchCandidate* candidate, float loudestMagnitude, float* measuredToPredicted = nullptr,
                               float* predictedToMeasured = nullptr);
    // The loudest few detector peaks by decreasing magnitude (ties in frequency order), and the terms of
    // the error that depend on the frame alone.
    void SortPeaksByMagnitude();
    // From start, the index at which the distance to f stops decreasing; start itself when it is at
    // or past the end of the detector peaks.
    int FindNearestPeak(float f, int start) const;
    // True when the harmonics of f0 below 2 kHz that fall on detector peaks are (in summed amplitude)
    // 20 dB weaker at the odd multiples than at the even ones.
    bool LacksOddHarmonics(float f0) const;
    // The errors of count (2 .. kErrorLanes) candidate frequencies against the detector peaks, scored side
    // by side: each below bound exactly as ComputeCandidateError gives it, the others some value at or
    // above bound. False, with nothing written, where the peaks or frequencies call for one at a time.
    static constexpr int kErrorLanes = 8;
    bool CandidateErrors(const float* frequencies, int count, float loudestMagnitude, float bound, float* errors);
    // The widest form (a VectorLimit level) of that side-by-side scoring; every form gives the same errors.
    // Returns the level now in use.
    static int LimitVectors(int level);
    // The largest detector-peak magnitude (from -200 dB, first maximum wins) and its index.
    float FindLoudestPeak(int* index) const;
    // The three best of count candidates (one per 7 % band, errors below 1e8) into record->best by
    // increasing error, the last repeated when fewer; returns how many were found, 0 leaving the record.
    static int SelectBestThree(const PitchCandidate* candidates, int count, PitchRecord* record);
    // The peaks a decision works on: the detector peak list filtered from the slot's peaks. Returns its
    // count.
    int CollectPeaks(const SmsFrameSlot* slot);

    // The analyser sets the limits before every call (Hz).
    void SetPitchLimits(float lowest, float defaultPitch, float highest);
    float GetLowestPitch() const { return lowest_; }
    float GetDefaultPitch() const { return default_; }
    float GetHighestPitch() const { return highest_; }
    // The analyser switches re-analysis off when the pulse tracker narrows the limits; the look-ahead
    // follows, so switch before sizing the ring.
    void SetAttackReanalysis(int on);
    int GetAttackReanalysis() const { return attackReanalysis_; }
    int GetLookAhead() const { return lookAhead_; }
    int GetDelay() const { return 1; }
    bool IsReanalysing() const { return reanalysing_; }

    int GetRunCounter() const { return runCounter_; }
    float GetRunningPitch() const { return runningPitch_; }
    float GetRunningDeviation() const { return runningDeviation_; }
    int GetVoicedSince() const { return voicedSince_; }
    // The history, oldest first; the newest record is the one the next call decides.
    const std::vector<PitchRecord>& GetHistory() const { return history_; }
    int GetPeakCount() const { return peakCount_; }
    float GetPeakFrequency(int i) const { return peakFrequency_[static_cast<std::size_t>(i)]; }
    float GetPeakMagnitude(int i) const { return peakMagnitude_[static_cast<std::size_t>(i)]; }
    // The candidates of the last decision; the error of one that could not enter the best three is a
    // lower bound of its error.
    int GetCandidateCount() const { return candidateCount_; }
    const PitchCandidate& GetCandidate(int i) const { return candidates_[static_cast<std::size_t>(i)]; }

private:
    struct FrameSettings; // parameters read once per decision

    int DetectPitchReanalysis(float* pitchOut);
    float Reference(const PitchRecord* history, int count) const;
    void OfferCandidate(float f, float reference);
    // Adds f, accepted or not as judged, while there is room.
    void OfferJudged(float f, int accepted);
    // AcceptCandidate's verdict where the harmonics' levels are not needed, else -1.
    int AcceptBeforeLevels(float f, float lowest, float highest) const;
    // AcceptCandidate's verdict from the peaks nearest the first seven harmonics.
    int AcceptHarmonicLevels(const int* nearest) const;
    void Refine(PitchCandidate* candidate, float low, float high, float step, float loudestMagnitude);
    // The error of a candidate frequency, or a value at or above bound once the error is known to be.
    float CandidateError(float frequency, float loudestMagnitude, float bound, float* measuredToPredicted,
                         float* predictedToMeasured);
    // CandidateErrors in two steps: all but the octave terms of the lanes, false where the one-at-a-time
    // form must be taken; then one lane's error against a bound no higher than the lanes' one.
    bool ScoreSideBySide(const float* frequencies, int count, float loudestMagnitude, float bound,
                         PitchErrorLanes* lanes);
    float FinishError(const PitchErrorLanes& lanes, int lane, float bound);
    float Param(unsigned id) const;
    void ReadLevelLimits(); // the harmonic level limits, read at time 0
    void NearestToHalfMultiples(float f0, int count, int known);
    float OctaveTerms(float f0) const;
    static void Rotate(std::vector<PitchRecord>* history);

    const CSmsAnalysisParams* params_;
    SmsFrameSlot** slots_ = nullptr;
    double time_ = 0.0;
    int attackReanalysis_ = 0;
    int reanalysisFrames_ = 0;
    int lookAhead_ = 1;
    std::vector<PitchRecord> history_;

    std::array<PitchCandidate, kMaxCandidates> candidates_{};
    int candidateCount_ = 0;
    int runCounter_ = 0;
    float runningPitch_ = 0.0f;
    float runningDeviation_ = 0.0f;

    // Detector peaks in ascending frequency, and what the error takes from them per frame.
    std::vector<float> peakFrequency_;
    std::vector<float> peakMagnitude_;
    int peakCount_ = 0;
    // The loudest kOrderedPeaks detector peaks (the error reads no more), loudest first.
    static constexpr int kOrderedPeaks = 4;
    std::array<int, kOrderedPeaks> magnitudeOrder_{};
    bool separated_ = true; // neighbouring peaks at least 0.01 Hz apart
    int loudest_ = 0;
    float loudestFrequency_ = 0.0f;
    float secondMagnitude_ = 0.0f;
    float thirdMagnitude_ = 0.0f;
    float loudestAboveLower_ = 0.0f; // the loudest magnitude less the largest one below its frequency
    float slopeTerm_ = 0.0f;         // the isolated-loudest-peak penalty per Hz of candidate below it
    // P(m/2) for m = 1.. of the candidate being scored.
    mutable std::array<int, 25> nearest_{};

    float lowest_ = 0.0f;
    float default_ = 0.0f;
    float highest_ = 0.0f;
    float outputPitch_ = 0.0f;
    float oscillationLimit_ = 0.0f;
    float variationLimit_ = 0.0f;

    bool reanalysing_ = false;
    std::vector<PitchRecord> saved_;
    float savedRunningPitch_ = 0.0f;
    float savedRunningDeviation_ = 0.0f;
    float savedOutputPitch_ = 0.0f;
    int savedRunCounter_ = 0;
    int voicedSince_ = 0;
    float lastVoicedPitch_ = 0.0f;
};
