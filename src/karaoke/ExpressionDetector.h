// The rule-based expression detector: scores a run of frames of a sung take as one expression
// region of a type (attack, sustain, vibrato, release, transition) by fixed rules, each a Gaussian
// factor of one measurement of the frame features, picks the region's label and writes every
// factor as a rule text into the note's region of that type. On top of the scorers, the expressive
// transcription segments a phrase into the regions its notes imply by dynamic programming.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CEnvelope;
class CExpressionModel;
class CExpressionRegion;
class CExpressionScore;
class CSmsTrack;

// One cell of the transcription lattice: state k beginning at frame j, with up to four candidate
// predecessors (the state that ended at frame j - 1).
struct ExpressionLattice {
    struct Candidate {
        int label = 0;
        int offset = 0; // predecessor state = this state + offset
        float score = 0.0f;
        int length = 0; // frames of the predecessor region
    };
    struct Cell {
        int best = -1;
        int count = 0;
        Candidate candidates[4];
    };
    int frames = 0;
    int states = 0;
    std::vector<Cell> cells; // frame-major
    Cell& At(int frame, int state)
    {
        return cells[static_cast<std::size_t>(frame) * static_cast<std::size_t>(states) +
                     static_cast<std::size_t>(state)];
    }
};

class CExpressionDetector {
public:
    CExpressionDetector();
    virtual ~CExpressionDetector();

    static double GaussianWeight(double x, double t, double w);

    // Each scorer: the log10 of the product of its rule factors over frames first .. last of the
    // track (the lowest float for an impossible region), and the chosen label of its type. The rule
    // texts go to the note's first region of the scorer's type, cleared first; none without one.
    void ScoreAttack(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score, int note,
                     int first, int last, float* probability, int* label);
    void ScoreSustain(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score, int note,
                      int first, int last, float* probability, int* label);
    void ScoreVibrato(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score, int note,
                      int first, int last, float* probability, int* label);
    void ScoreRelease(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score, int note,
                      int first, int last, float* probability, int* label);
    void ScoreTransition(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score, int note,
                         int first, int last, float* probability, int* label);

    // Formats the value into the text buffer and appends it to the region's texts (nothing without
    // a region); the message form appends a fixed text.
    void AddRuleText(CExpressionRegion* region, const char* format, double value);
    void AddRuleMessage(CExpressionRegion* region, const char* text);

    struct SubRange {
        double pitchSlope = 0.0;  // |PitchSlope|
        double energySlope = 0.0; // |EnergySlope|
        double energyRange = 0.0; // 20 log10(max E / min E) over [x0, x1]
        double pitchRange = 0.0;  // max P - min P over [x0, x1]
    };
    SubRange MeasureSubRange(const CExpressionModel* model, const CSmsTrack* track, const CExpressionScore* score,
                             const CEnvelope& energy, const CEnvelope& pitch, int first, double x0, double x1, double D,
                             int note) const;

    // The transcription. ScoreRegion: the score of state s over frames start .. end plus, for s > 0,
    // the best score of cell (start, s). Transcribe writes the segmentation to log (when given, as
    // "%.3f\t%.3f\t%s\t%s" lines from the last region to the first); *result gets the score's notes
    // moved to begin at 0, without regions.
    void ScoreRegion(int start, int end, int state, float* score, int* label);
    void Transcribe(const CExpressionModel* model, const CSmsTrack* track, CExpressionScore* score,
                    CExpressionScore* result, std::FILE* log, int phraseNumber = -1, int phraseCount = -1);

    // Transcribe reads the six feature curves from frame values it copies once (on) or from the
    // track for every region (off); both give the same results.
    void SetFrameCache(bool on) { useCache_ = on; }

    int GetStateCount() const { return stateCount_; }
    const std::vector<int>& GetStateTypes() const { return stateTypes_; }
    const std::vector<int>& GetStateNotes() const { return stateNotes_; }

    // The six curves a scorer reads (Energy, Pitch, DeltaPitch, DeltaTimbre, PitchMFPhaseFlatness,
    // VibratoProb).
    static constexpr int kCurveCount = 6;
    struct FrameCache;

private:
    struct Curves;
    void EvaluateCandidate(int j, int k, int c);
    void BuildCurves(const CExpressionModel* model, const CSmsTrack* track, const CExpressionScore* score, int note,
                     int first, int last, Curves* out) const;
    // The pitch curve of frames a .. b has a first or second point equal to the lowest float, or
    // the frames lie outside the track.
    bool PitchGap(const CExpressionModel* model, const CSmsTrack* track, int a, int b) const;

    const CSmsTrack* track_ = nullptr;
    CExpressionScore* result_ = nullptr;
    CExpressionScore* score_ = nullptr;
    std::unique_ptr<ExpressionLattice> lattice_;
    const CExpressionModel* model_ = nullptr;
    std::vector<int> stateTypes_;
    std::vector<int> stateNotes_;
    int stateCount_ = 0;
    char text_[250] = {};
    bool useCache_ = true;
    std::unique_ptr<FrameCache> cache_; // during Transcribe only
};
