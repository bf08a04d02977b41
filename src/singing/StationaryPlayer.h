// The stationary player: sustains a phoneme of any length from a recording of it held steadily. It
// selects the recordings nearest the wanted pitch (following an unvoiced unit's alias), keeps the last
// 100 in memory, completes their frames once with a residual (and missing harmonics) measured from the
// recording, and loops through ten segments of the steady part (or the whole region when it has no
// marker), smoothing every loop junction with a concatenation object and limiting the template's own
// pitch wobble.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "singing/CorvinConcatenate.h"
#include "singing/TemplatePlayer.h"

class CSmsTrack;
class CSound;
class CSpectralProcessor;

class CStationaryPlayer : public CTemplatePlayer {
public:
    static constexpr int kCacheSize = 100;
    static constexpr int kSegments = 10;
    static constexpr float kUpperChoice = 0.7f;

    struct PlanEntry {
        int start = 0;
        int end = 0;
        int length = 0;
        float junctionPitch = 0.0f;
    };

    CStationaryPlayer();
    ~CStationaryPlayer() override;

    int SelectTemplate(const char* id, int unitId, float pitch);
    // Completes one template frame from the recording: residual, pitch in cents and, when it has none,
    // harmonics picked from the residual; partial frequencies become harmonic ratios. Returns 0.
    int RenderFrame(double time, CSmsFrame* frame, CSound* recording, CSmsTrack* track, CSpectralProcessor* analyser);
    // The frame at time (seconds from the start of the sustained phoneme) into out, whose pitch is the
    // wanted one; transposition accumulates cents from the template pitch to the wanted one plus the
    // limited template wobble (smoothing 0..1 narrows it). 0, or 1 without a template.
    int RenderSequence(double time, CSmsFrame* out, float* transposition, float smoothing,
                       CSpectralProcessor* analyser);

    // The softly limited cents that a template deviation from its trend passes.
    static double FluctuationLimit(double deviation, float smoothing);
    // The ten loop segments of a region of frameCount frames whose steady part starts at frame marker.
    static std::array<PlanEntry, kSegments> MakeLoopPlan(int frameCount, int marker);

    double hop = 256.0 / 22050.0;
    double timeOffset = 0.0;
    double extraOffset = 0.0;
    // Borrowed from the engine (400 floats each); null: the frame's magnitudes are corrected.
    float* workBuffer = nullptr;
    float* magnitudeBuffer = nullptr;

    int GetCacheCount() const { return static_cast<int>(cache_.size()); }
    bool IsCached(const CPhU* phu) const;
    // The slot position of a cached PhU (0 the least recently used), -1 when absent.
    int GetCacheSlot(const CPhU* phu) const;
    const std::array<PlanEntry, kSegments>& GetPlan() const { return plan_; }
    int GetCurrentSegment() const { return currentSegment_; }
    // The region RenderSequence plays (null without a template).
    CSmsRegion* GetPlayedRegion() const;
    int IsAliasFound() const { return aliasFound_; }
    // The whole-region junction taken aside (the player then sees none) and given back; after a
    // foreign render the player forgets its last region so that its next call rebuilds its loop state.
    std::unique_ptr<CCorvinConcatenate> TakeWholeJunction() { return std::move(wholeJunction_); }
    void RestoreWholeJunction(std::unique_ptr<CCorvinConcatenate> junction) { wholeJunction_ = std::move(junction); }
    void ForgetLastRegion() { lastRegion_ = nullptr; }

private:
    struct Slot {
        CPhU* phu = nullptr;
        std::unique_ptr<CSmsRegion> region;
        std::unique_ptr<CSmsTrack> track;
        std::unique_ptr<CSound> recording;
        bool completed = false;
    };
    Slot* Touch(CPhU* phu);
    Slot* PlayedSlot() const;
    void Complete(Slot* slot, CSpectralProcessor* analyser);
    void BuildJunctions(const CSmsRegion* region);
    void LoopJunction(CSmsFrame* out, float* transposition, double p, double u, int cycles);
    void WholeRegionJunction(const CSmsRegion* region, CSmsFrame* out, double p, int repetitions);
    // Adds the increments and the junction's phase buffer (partials above 0 Hz) to out's phases.
    void ApplyPhases(CSmsFrame* out, const float* increments, const float* buffer) const;

    std::vector<std::unique_ptr<Slot>> cache_;
    Slot* lowerSlot_ = nullptr;
    Slot* upperSlot_ = nullptr;
    Slot* aliasLowerSlot_ = nullptr;
    Slot* aliasUpperSlot_ = nullptr;
    float aliasFraction_ = 0.0f;
    int voiced_ = 1;
    int aliasUnit_ = -1;
    int aliasFound_ = 0;
    const CSmsRegion* lastRegion_ = nullptr;
    int lastUnit_ = -1;
    std::array<PlanEntry, kSegments> plan_{};
    double planDuration_ = 0.0;
    bool hasPlan_ = false;
    int currentSegment_ = 0;
    std::array<std::unique_ptr<CCorvinConcatenate>, kSegments> junctions_;
    std::array<std::array<float, kMaxHarmonics>, kSegments> increments_{};
    std::array<std::array<float, kMaxHarmonics>, kSegments> phaseBuffers_{};
    std::unique_ptr<CCorvinConcatenate> wholeJunction_;
    std::array<float, kMaxHarmonics> wholeIncrements_{};
    std::array<float, kMaxHarmonics> wholeBuffer_{};
};
