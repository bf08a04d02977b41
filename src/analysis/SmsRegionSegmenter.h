// A region analyser for live input that cuts the frames coming out of the analysis into voiced
// (kind 1), fricative (4) and silence (6) regions from their voicing, fricative score, level and
// cepstrum; scores every frame against a phoneme preset (class costs); measures the periodicity of the
// input; and follows a reference track: it groups the reference regions into note units, keeps how
// much of each reference region has been used, decides when the input moves on to another reference
// region and at which time, and sets two synthesis parameters as it goes.
// A caller drives it like the region analyser (BeginRegion; AnalyzeFrame, then AddFrame with the
// output frame; EndRegion), calling SelectPreset once before the first frame and Follow after each
// AddFrame. The reference track and the synthesis parameter set belong to the caller; nothing else
// may edit the reference track during a run (GetJumpTime rewrites its regions' steady parts).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/PhonemePresetTable.h"
#include "analysis/SmsAnalyzer.h"
#include "core/Envelope.h"

class CSmsAnalysisParams;
class CSmsFrame;
class CSmsRegion;
class CSmsTrack;
class CSynthesisParams;

// The ranking of up to four candidate note units: positions in the candidate list and confidences.
struct CandidateRanking {
    int nearest = 0;
    float nearestConfidence = 0.0f;
    int pitchBest = 0;
    float pitchConfidence = 0.0f;
    int cepstralBest = 0;
    float cepstralConfidence = 0.0f;
    int classMatch = 0;
    float classConfidence = 0.0f;
};

// b x max(trunc(a / b + 0.5), 1).
float RoundToMultiple(float a, float b);

class CSmsRegionSegmenter : public CSmsRegionAnalyzer {
public:
    static constexpr int kClassCount = CPhonemePresetTable::kClassCount;
    static constexpr int kHistoryCount = 3;
    static constexpr int kLookAheadCount = 2;
    static constexpr int kCostSlotCount = kHistoryCount + kLookAheadCount;
    static constexpr int kCurrentSlot = 2;
    static constexpr int kMaxNoteUnits = 500;
    static constexpr int kMaxWindowUnits = 40;
    static constexpr int kMaxCandidates = 4;
    static constexpr float kNoCost = CPhonemePresetTable::kNoDistance;
    // The synthesis parameters the follower sets.
    static constexpr unsigned kAttSineUsePitch = 44;
    static constexpr unsigned kAttSinePerfectHarmonic = 48;

    // What the follower keeps per reference region.
    struct FollowRecord {
        double usage = 0.0;              // fraction of the region already used
        float largestPeriodicity = 0.0f; // highest periodicity while the region was the new match
        float cepstralDistance = kNoCost;
        float pitchClassDistance = kNoCost;
    };

    // Consecutive reference regions of one note (voiced) or one pause (unvoiced).
    struct NoteUnit {
        int voiced = 0;
        int region = 0; // the main region
        int kind = 0;   // the main region's kind, 1 or 3 (voiced units)
        int regionCount = 0;
        double duration = 0.0;
        double start = 0.0;
        int classLabel = 0;
        double fricativeDuration = 0.0;
        double silenceDuration = 0.0;
    };

    // The class costs and ranks of one frame; empty until a preset is selected.
    struct CostSlot {
        std::vector<float> costs;
        std::vector<int> ranks;
    };

    CSmsRegionSegmenter(int samplingRate, CSmsAnalysisParams* params, CSmsTrack* reference, CSynthesisParams* output);
    ~CSmsRegionSegmenter() override;

    // A new empty current region (kind 7), not yet in the track. Returns 0.
    int BeginRegion() override;
    // Takes the output frame over: class costs, periodicity, and the cut rules. Returns 0.
    int AddFrame(std::unique_ptr<CSmsFrame> frame) override;
    // Closes the current region into the output track. Returns 0.
    int EndRegion() override;

    // Makes preset `index` (clamped) current and gives every cost slot fresh arrays. Returns 0.
    int SelectPreset(int index);
    // One follower step for the frame given to the last AddFrame. Returns 0.
    int Follow();

    // Stand-in for the synthesis side's pitch micro-variation table 0, which this layer cannot reach:
    // the caller hands it over (not owned; ratios close to 1.0, read cyclically). Without one the
    // loop pitch does not vary.
    void SetPitchVariationTable(const float* ratios, int count);

    // Steps of AddFrame and Follow, each returning 0; public so that a driver can run one alone.
    int ComputeClassCosts(const CSmsFrame* frame, int slot);
    int ComputePeriodicity(CSmsFrame* frame);
    int BuildNoteUnits();
    int SetUnitWindow(int region);
    int UpdateRunningMeans();
    int UpdateRegionDistances();
    int ComputeRegionDistance(int region);
    int DecideJump();
    // Ranks the window units at window positions units[0 .. count - 1] (count at most 4).
    int RankCandidates(int count, const int* units, CandidateRanking* result);
    // The time at which the input enters reference region r (snapped to the reference frame grid);
    // sets the loop state and the two synthesis parameters.
    double GetJumpTime(int region);

    // Follower outputs.
    int GetNewMatch() const { return newMatch_; }
    double GetCurrentJumpTime() const { return jumpTime_; }
    int GetMatchedRegion() const { return matchedRegion_; }
    int GetMatchedKind() const { return matchedKind_; }
    int GetUndoRegion() const { return undoRegion_; }
    int GetHighestRegionReached() const { return highestRegion_; }
    int IsLooping() const { return looping_; }
    float GetLoopPitch() const { return loopPitch_; }
    const CEnvelope& GetShapeEnvelope() const { return shapeEnvelope_; }
    int GetCurrentClass() const { return currentClass_; }
    int IsHolding() const { return holding_; }
    // Follower state a driver may set up, as a run would have left it.
    void SetMatchedRegion(int region, int kind)
    {
        matchedRegion_ = region;
        matchedKind_ = kind;
    }
    FollowRecord& GetFollowRecord(int region) { return follow_[static_cast<size_t>(region)]; }
    int GetFollowRecordCount() const { return static_cast<int>(follow_.size()); }
    double GetCurrentTime() const { return currentTime_; }
    void SetCurrentTime(double t) { currentTime_ = t; }
    void SetCurrentClass(int cls) { currentClass_ = cls; }

    // Analysis state.
    CSmsRegion* GetCurrentRegion() const { return region_.get(); }
    const CostSlot& GetCostSlot(int slot) const { return costSlots_[static_cast<size_t>(slot)]; }
    int GetBestClass() const { return bestClass_; }
    int GetSelectedPreset() const { return presetIndex_; }
    float GetRunningPitch() const { return runningPitch_; }

    // Note units and the unit window.
    int GetNoteUnitCount() const { return unitCount_; }
    const NoteUnit& GetNoteUnit(int index) const { return units_[static_cast<size_t>(index)]; }
    int GetWindowCount() const { return windowCount_; }
    int GetWindowUnit(int position) const { return window_[static_cast<size_t>(position)]; }
    int GetWindowVoicedCount() const { return windowVoicedCount_; }
    int GetWindowClassSet() const { return windowClassSet_; }

    // Ranks of 21 class costs: the classes by increasing cost, each cost value once (the lower class
    // on ties), the last repeating when no higher cost is left; a cost of 3e38 is never ranked.
    static void RankClassCosts(const float* costs, int bestClass, float bestCost, int* ranks);
    // The set of classes compatible with class c (bit k = class k); 0 outside 0 .. 20.
    static int ClassGroup(int cls);

private:
    // Starts the region that the next frames go to.
    void StartRegion(int kind);
    // Closes the current region into the output track with its steady part and shape statistics.
    void CloseRegion(double duration);
    // The class costs of cost slot `slot` for class c; kNoCost for no class.
    float Cost(int slot, int cls) const;
    int BestClass(int slot) const;
    // Whether class c fits slots 1 to 3 (a best cost of at most 5000 and a compatible best class).
    bool Fits(int cls) const;
    // The first voiced window unit, or null; the first window unit, or null.
    const NoteUnit* VoicedUnit() const;
    const NoteUnit* NextUnit() const;
    // Jumping: undo = the matched region, new match r with its jump time, the window from r.
    void JumpTo(int region);
    // Undoes the last jump: the matched region forgets its usage and periodicity.
    void UndoMatch();
    // The phonetic-unit class label of reference region r.
    int RegionLabel(int region) const;
    double RegionStart(int region) const;
    double RegionDuration(int region) const;
    int RegionKind(int region) const;
    // Candidates of the first-frame rules: window positions of the units that follow an unvoiced unit
    // accepted by `accept`, while the unit after the one examined starts by t + horizon.
    template <typename Accept> int CollectCandidates(double horizon, int limit, Accept accept, int* out) const;

    CSynthesisParams* synthesisParams_;
    CSmsTrack* reference_;
    std::vector<FollowRecord> follow_;
    std::unique_ptr<CSmsRegion> region_; // the region under construction
    CSmsFrame* lastFrame_ = nullptr;     // the frame of the last AddFrame (owned by a region)
    double currentTime_ = 0.0;
    int matchedRegion_ = -1;
    int undoRegion_ = -1;
    int newMatch_ = -1;
    double jumpTime_ = -1.0;
    int matchedKind_ = 7;
    int highestRegion_ = 0;
    float runningPitch_ = 0.0f;
    std::array<float, 3> pitchHistory_{};
    std::array<float, 20> runningCepstrum_{};
    std::array<std::array<float, 20>, 3> cepstrumHistory_{};
    std::array<float, 3> periodicityHistory_{1.0f, 1.0f, 1.0f};
    CPhonemePresetTable presets_;
    int presetIndex_ = 0;
    int phonemeCount_ = 0;
    const float* bounds_ = nullptr;
    const int8_t* classes_ = nullptr;
    int bestClass_ = -1;
    std::array<CostSlot, kCostSlotCount> costSlots_;
    int windowClassSet_ = 0;
    int currentClass_ = 0;
    int holding_ = 0;
    float holdRange_[2] = {0.0f, 0.0f};
    int unitCount_ = 0;
    std::vector<NoteUnit> units_;
    int windowCount_ = 0;
    std::array<int, kMaxWindowUnits> window_{};
    int windowVoicedCount_ = 0;
    std::array<int, kMaxWindowUnits> windowVoiced_{};
    int looping_ = 0;
    CEnvelope shapeEnvelope_;
    float loopPitch_ = 0.0f;
    int variationCounter_ = 0;
    int8_t variationTable_ = 0;
    const float* variationRatios_ = nullptr;
    int variationLength_ = 0;
};
