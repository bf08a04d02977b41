// Follows a stream of analysed frames, one at a time, through the phonetic transcription of a segmented
// reference track: the reference's units in order, each preceded by an optional pause of SILENCE and
// ASPIRATION and with one more pause at the end, form one left-to-right composite model; a Viterbi step
// per frame (log domain) gives the best current state, and a decision delayed by D frames is read back
// through a ring of the last D back-pointer rows. Two optional penalties pull the input towards the
// reference's unit start times and durations. The heuristic Energy rows live in the composite model
// only; the dictionary's models are not changed. The aligner borrows the parameters, the reference track
// and the dictionary and must not outlive them.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

class CPhoneticDictionary;
class CSmsFrame;
class CSmsTrack;
class CSynthesisParams;

class CHmmAligner {
public:
    static constexpr int kStreams = 5;
    static constexpr double kLogZero = -1e300;
    // Construction results.
    static constexpr int kOk = 0;
    static constexpr int kNoDictionary = 1;  // no dictionary, codebook or reference track
    static constexpr int kNoSilence = 2;     // no unit named "SILENCE" with a fitting model
    static constexpr int kNoAspiration = 3;  // no unit named "ASPIRATION" with a fitting model
    static constexpr int kBadUnit = 4;       // a reference region's code names no unit with a fitting model

    // selection: five stream flags or null for all; delay: D, at least 1.
    CHmmAligner(CSynthesisParams* params, CSmsTrack* reference, CPhoneticDictionary* dictionary, const int* selection,
                int delay);
    ~CHmmAligner();
    CHmmAligner(const CHmmAligner&) = delete;
    CHmmAligner& operator=(const CHmmAligner&) = delete;

    // kOk, or why the aligner cannot run (then Start and ProcessFrame do nothing).
    int GetResult() const { return result_; }
    // The reference region code that refused construction (kBadUnit).
    int GetBadCode() const { return badCode_; }

    // First frame: fresh codeword indices, first scores, answers 0, frame count 1.
    int Start(CSmsFrame* first);
    // One step; afterwards the decided and best answers are current.
    int ProcessFrame(CSmsFrame* frame);
    // The same steps on codeword indices alone (the frame's indices as they are).
    int StartIndices(const int* indices);
    int ProcessIndices(const int* indices);
    int FreeModels();

    int NextUnitPosition(int position) const;
    int PrevUnitPosition(int position) const;
    int UnitAtPosition(int position) const;
    int RegionAtPosition(int position) const;
    // Position holding composite state `state` and the state's offset within its unit; -1 outside.
    int PositionOfState(int state, int* offset) const;
    // The composite state reached by following the back-pointer ring `steps` times (at most D) from the
    // current best composite state; -1 when there is none.
    int StateBack(int steps) const;

    int GetPositionCount() const { return static_cast<int>(positionUnits_.size()); }
    int GetPositionFirstState(int position) const { return positionFirst_[static_cast<std::size_t>(position)]; }
    double GetPositionReferenceTime(int position) const { return positionTimes_[static_cast<std::size_t>(position)]; }
    int GetStateCount() const { return static_cast<int>(stateUnit_.size()); }
    int GetLowestPredecessor(int state) const { return lowest_[static_cast<std::size_t>(state)]; }
    int GetHighestPredecessor(int state) const { return highest_[static_cast<std::size_t>(state)]; }
    // log transitions[k][state] for k in the state's predecessor range, else kLogZero.
    double GetTransition(int k, int state) const;
    // The probability-domain value of that link (for inspection).
    double GetLinkProbability(int k, int state) const;
    const std::vector<double>& GetScores() const { return scores_[0]; }
    int GetDecidedPosition() const { return decidedPosition_; }
    int GetDecidedState() const { return decidedState_; }
    int GetBestPosition() const { return bestPosition_; }
    int GetBestState() const { return bestState_; }
    int GetBestCompositeState() const { return bestComposite_; }
    int GetFrameCount() const { return frameCount_; }
    int GetDelay() const { return delay_; }
    int GetRingHead() const { return head_; }
    int GetBeginTimeSwitch() const { return beginSwitch_; }
    int GetDurationSwitch() const { return durationSwitch_; }
    // The search window of the last decision.
    int GetWindowBegin() const { return windowBegin_; }
    int GetWindowEnd() const { return windowEnd_; }

    // f(x) of the time penalties.
    static double Penalty(double x);

private:
    void Layout();
    void BuildCompositeModel();
    void InitScores();
    void ViterbiStep();
    void Decide();
    double Emission(int state, const int* indices) const;
    bool IsUnitPosition(int position) const { return position % 3 == 2; }
    bool UnitFits(int unit) const;

    int result_ = kOk;
    int badCode_ = -1;
    CSynthesisParams* params_;
    CSmsTrack* reference_;
    CPhoneticDictionary* dictionary_;
    std::array<int, kStreams> sizes_{};
    int silence_ = -1, silenceStates_ = 0;
    int aspiration_ = -1, aspirationStates_ = 0;

    std::vector<unsigned char> positionUnits_;
    std::vector<int> positionRegions_;
    std::vector<int> positionFirst_;
    std::vector<double> positionTimes_;

    // Composite model: per state its position, offset, unit; predecessor range and the log links of
    // that range (highest - lowest + 1 values per state).
    std::vector<int> statePosition_, stateOffset_, stateUnit_;
    std::vector<int> lowest_, highest_;
    std::vector<std::size_t> linkStart_;
    std::vector<double> links_;        // log domain
    std::vector<double> linkValues_;   // probability domain
    std::vector<double> initial_;
    // Log outputs per unit code and stream, state-major rows.
    std::vector<std::array<std::vector<double>, kStreams>> logOutputs_;

    int delay_ = 1;
    std::vector<int> ring_; // D rows of back pointers
    std::vector<std::array<int, kStreams>> codewords_;
    int head_ = 0;
    std::vector<double> scores_[2];
    int decidedPosition_ = 0, decidedState_ = 0;
    int bestPosition_ = 0, bestState_ = 0;
    int bestComposite_ = -1;
    int frameCount_ = 0;
    int beginSwitch_ = 0, durationSwitch_ = 0;
    int windowBegin_ = 0, windowEnd_ = 0;
};
