// Score matching: aligns the notes of a reference expression score to the frames of a user's sung
// take by a segmental dynamic programme (each reference note one contiguous run of frames, the runs
// covering the take from its first to its last frame), every run scored by Gaussian-shaped rule
// factors on timing, duration, voicing, energy, pitch, interval and timbre change. One matcher per
// run; the pitch window also scores single segments to show the factors as rule texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CExpressionNote;
class CExpressionScore;
class CSmsTrack;

class CScoreMatcher {
public:
    CScoreMatcher() = default;
    virtual ~CScoreMatcher() = default;

    // Moves every output note onto the frames where the reference note was sung, with the rule texts
    // of its final segment, under the progress dialog "Score matching...". The output score must hold
    // (at least) the reference's notes in order. 0; 1 after a message when the reference has no notes
    // or the output fewer notes than the reference (nothing changes).
    int Match(const CSmsTrack* track, const CExpressionScore* reference, CExpressionScore* output);
    // What ScoreSegment reads outside Match (the pitch window sets them itself). The track's frames are read
    // once, by the first ScoreSegment after SetTrack: set the track again after its frames change.
    void SetTrack(const CSmsTrack* track)
    {
        track_ = track;
        prepared_ = false;
    }
    void SetScores(const CExpressionScore* reference, CExpressionScore* output)
    {
        reference_ = reference;
        output_ = output;
    }
    // The score (log10 domain) of reference note k over frames first .. last; inside Match plus the
    // best candidate of cell (first, k) for k > 0. -FLT_MAX is impossible.
    float ScoreSegment(int k, int first, int last);
    // The two segment scores (they read the frames ScoreSegment or Match prepared).
    float ScoreNoteSegment(int k, int first, int last);
    float ScoreSilenceSegment(int k, int first, int last);
    // Formats value (at most 249 characters) and appends it to the note's rule texts.
    void AddScoreText(CExpressionNote& note, const char* format, double value);

    // Evaluates every cell of the frame-by-note table with no cache (slow): the plain run that the
    // windowed one is checked against.
    void SetFullTable(bool full) { fullTable_ = full; }
    // Cells the last Match stored (for the memory check).
    long long GetStoredCells() const { return storedCells_; }

private:
    struct Cell {
        float score = 0.0f;
        int frames = 0;
        int best = -1;
    };
    // The factors of one note-segment evaluation, turned into rule texts when they are final.
    struct Texts {
        int count = 0;
        double values[10] = {};
        const char* formats[10] = {};
        bool pending = false;
    };
    // A per-note memo of a factor over a range of frames (NaN: not computed yet).
    struct Memo {
        int first = 0;
        std::vector<double> values;
    };

    void ComputeCandidate(int i, int k);
    Cell* CellAt(int i, int k);
    bool PrepareFrames();
    void PrepareWindows();
    bool IsRest(int k) const;
    // Pitched frames and their fixed-point cents over [a, b).
    void RangeSum(int a, int b, int64_t* sum, int* count) const;
    double MeanCents(int a, int b) const;
    int UnpitchedIn(int a, int b) const;
    int SearchPeak(int from, int to, bool voicing, int skip1, int skip2, float* value) const;
    double EndTimbre(int k, int last);
    double StartTimbre(int k, int first);
    double Memoised(std::vector<Memo>& memos, int k, int frame, double (CScoreMatcher::*compute)(int, int));
    double ComputeEndTimbre(int k, int last);
    double ComputeStartTimbre(int k, int first);
    // Legato boundaries (reference notes k - 1 and k both sung, at different pitch classes): whether
    // pitched frame j lies nearer (octaves folded) to note k - 1's pitch than to note k's.
    bool NearerPrevious(int k, int j) const;
    // Pitched frames from `first` on, before the first frame sung nearer note k than note k - 1, and
    // before `limit`: the start of a segment of note k that still holds note k - 1.
    int LeadingRun(int k, int first, int limit) const;
    // Pitched frames from `last` back, after the last frame sung nearer note k - 1 than note k, and
    // after `limit`: the end of a segment of note k - 1 that already holds note k.
    int TrailingRun(int k, int last, int limit) const;
    void PrepareBoundaries();
    void Record(int k, const char* format, double value);
    void FlushTexts(int k);

    const CSmsTrack* track_ = nullptr;
    const CExpressionScore* reference_ = nullptr;
    CExpressionScore* output_ = nullptr;
    bool fullTable_ = false;
    bool matching_ = false;
    bool prepared_ = false; // the frame tables hold track_'s frames
    long long storedCells_ = 0;
    char text_[250] = {};

    // The take, frame by frame.
    int F = 0;
    double T = 0.0;
    std::vector<uint8_t> pitched_;
    std::vector<float> deltaEnergy_, energy_, deltaTimbre_;
    std::vector<int64_t> centsPrefix_; // fixed-point cents of pitched frames, summed
    std::vector<int64_t> fixedCents_;
    std::vector<int> pitchedPrefix_;
    std::vector<int64_t> pitchedIndexPrefix_;
    std::vector<int> nextUnpitched_, previousUnpitched_;
    // The reference, note by note.
    int N = 0;
    std::vector<float> refCents_;
    // The cells of note k (k >= 1) for frames lo_[k] .. hi_[k], at offset_[k].
    std::vector<int> lo_, hi_;
    std::vector<std::size_t> offset_;
    std::vector<Cell> cells_;
    std::vector<Memo> endMemo_, startMemo_;
    // Per legato boundary k, over frames from_[k] .. from_[k] + size - 1: the first pitched frame at or
    // after each frame sung nearer note k, the last at or before it sung nearer note k - 1 (-1, or the
    // frame after the window, when none lies in it).
    std::vector<uint8_t> legato_;
    std::vector<int> from_;
    std::vector<std::vector<int>> nextOwn_, lastPrevious_;
    std::vector<Texts> texts_;
};
