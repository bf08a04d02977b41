// Places the notes of a reference melody on the frames of a sung performance analysed into an SMS
// track: a left-to-right dynamic programme over log-probabilities decides frame by frame which note
// is sung, and each result note gets its begin and duration. The variants minimise a pitch distance
// or move boundaries and phrases locally. Inputs outside the aligner's limits end an alignment with
// a line on the score log, leaving the result untouched.
#pragma once

#include <vector>

class CExpressionNote;
class CExpressionScore;
class CSmsFrame;
class CSmsRegion;
class CSmsTrack;

// ln(1 - e^x).
float LogOneMinusExp(float x);

class CMidiAligner {
public:
    // The log-probability floor of cells never set.
    static constexpr float kUnset = -3e35f;

    CMidiAligner() = default;
    CMidiAligner(const CMidiAligner&) = delete;
    CMidiAligner& operator=(const CMidiAligner&) = delete;
    virtual ~CMidiAligner() = default;

    // 1 after aligning; 0 for inputs outside the limits (logged), nothing changed. Frames of the
    // first region whose feature 3 is below 0.005 are made unvoiced in the track itself.
    int Align(CSmsTrack* track, const CExpressionScore& reference, CExpressionScore* result);
    // The minimum-cost variant over the frames where voice or level change; 1 or 0 as Align.
    int AlignByPitchDistance(CSmsTrack* track, const CExpressionScore& reference, CExpressionScore* result);
    // Each boundary between consecutive result notes moved within +-0.1 s to its cheapest frame.
    int RefineBoundaries(CSmsTrack* track, const CExpressionScore& reference, CExpressionScore* result);
    // Each phrase of result notes shifted within +-threshold to its cheapest frame.
    int ShiftPhrases(CSmsTrack* track, const CExpressionScore& reference, CExpressionScore* result);

    // Frames 0 .. n - 2 of the first region; returns n - 1.
    int BuildFrameList();
    // Frames 1 .. n - 2 where feature 3 or the pitch changes across them, and the last frame.
    int BuildChangeFrameList();
    const std::vector<int>& GetFrameList() const { return frameList_; }

    // The observation score of a frame for a reference note.
    float GetObservationLogProbability(int frameIndex, const CExpressionNote& note) const;
    // Stores the log-probability of leaving note n after frame t (needs an alignment's matrices).
    void UpdateLeaveLogProbability(int t, int n, const CExpressionScore& reference, double framePeriod);
    // Squared semitone distance, 2 unvoiced, growing outside the note's time span.
    float GetPitchDistanceCost(int frameIndex, const CExpressionNote& note) const;
    // Mean capped cent distance over the voiced run at the note's middle, per second of note; with
    // set, the note takes the run's begin and length.
    float GetSegmentCost(CExpressionNote* note, bool set) const;
    // (|x| - threshold) / threshold beyond the threshold, else 0.
    float GetDeadZoneDeviation(float x) const;

    float GetThreshold() const { return threshold_; }
    void SetThreshold(float threshold) { threshold_ = threshold; }
    float GetWeight() const { return weight_; }

    // For tests: set the track the probabilities read, and a matrix layout of notes x frames with
    // the given back-pointers (every cell of note n's row at frames <= t set to n) for the leave
    // probability.
    void SetTrack(CSmsTrack* track)
    {
        track_ = track;
        CacheFrames();
    }
    void PrepareMatrices(int notes, int frames);
    void SetBackPointer(int n, int t, float from);
    float GetLeave(int n, int t) const;

private:
    CSmsRegion* FirstRegion() const;
    CSmsFrame* Frame(int index) const;
    bool Voiced(int index) const;
    float Cents(int index) const;
    // Checks the inputs; logs and returns false when outside the limits.
    bool CheckInputs(CSmsTrack* track, const CExpressionScore& reference, const CExpressionScore* result,
                     bool needFeatures) const;
    // Reads boundaries back from the back-pointers over the frame list into the result.
    void TraceBack(int noteCount, int frames, CExpressionScore* result) const;
    void FreeMatrices();
    // Reads the pitch of every frame of the first region once, for the probabilities.
    void CacheFrames();
    std::size_t Cell(int n, int t) const
    {
        return static_cast<std::size_t>(n) * columns_ + static_cast<std::size_t>(t);
    }

    float threshold_ = 0.25f;
    CSmsTrack* track_ = nullptr;
    std::vector<float> cost_;
    std::vector<float> back_;
    std::vector<int> frameList_;
    std::vector<float> hz_;    // per frame of the first region
    std::vector<float> cents_; // per frame of the first region
    std::vector<float> leave_;
    std::size_t columns_ = 0;
    float weight_ = 0.3f;
};
