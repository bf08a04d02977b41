// The vibrato player: selects a recorded vibrato segment for a note, separates the slow trend of its
// pitch, excitation gain and slope from the periodic movement cycle by cycle, and then steps through
// the recorded cycles at any rate (back and forth, or once through), adding the periodic part to the
// engine's frame with soft limits on the slope changes.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/Envelope.h"
#include "singing/TemplatePlayer.h"

class CVibratoPhU;

class CVibratoPlayer : public CTemplatePlayer {
public:
    static constexpr unsigned kGain = 0x1, kSlope = 0x4, kSlopeDepth = 0x10, kPitch = 0x40;

    CVibratoPlayer();
    ~CVibratoPlayer() override;

    // 0, or 1 for a part outside 0..2 or when no segment is found (the part's PhU is then cleared).
    int SelectTemplate(const char* id, int unitId, float pitch, int part);
    // Steps one frame period at rate (times the recording's speed) and adds the template's periodic
    // movement to out; depthScale scales the pitch movement (cents into transposition). 0, or 1 when the
    // current part has no PhU.
    int RenderFrame(unsigned flags, CSmsFrame* out, float depthScale, float rate, float* transposition);
    // The engine's reset at the start of a synthesis.
    void Reset(double frameStep);

    // The soft limits: the relative slope change k passes as the returned e x k (at most 0.3), a slope
    // depth change d as g x d (at most 20).
    static double LimitSlopeChange(double k);
    static double LimitSlopeDepthChange(double d);

    int GetCurrentCycle() const { return currentCycle_; }
    int GetDirection() const { return direction_; }
    int IsFinished() const { return finished_; }
    void ClearFinished() { finished_ = 0; }
    int GetCurrentPart() const { return currentPart_; }
    float GetCyclePosition() const { return cyclePosition_; }
    // The segment's cycle boundaries, relative to its region.
    const std::vector<double>& GetBoundaries() const { return boundaries_; }
    const CEnvelope& GetPitchTrend() const { return pitchTrend_; }
    double timeStep = 256.0 / 22050.0;

private:
    struct Part {
        CVibratoPhU* phu = nullptr;
        std::unique_ptr<CSmsRegion> region;
        int segment = -1;
        double meanPitch = 0.0;
        int loop = 0;
    };
    void BuildTrends(const CSmsRegion* region, double offset);

    float segmentKey_ = -FLT_MAX;
    CEnvelope pitchTrend_, gainTrend_, slopeTrend_, halfRange_;
    double firstPartDuration_ = 0.0;
    std::array<Part, 3> parts_;
    int currentPart_ = -1;
    float cyclePosition_ = 0.0f;
    int currentCycle_ = 1;
    int direction_ = 0;
    std::vector<double> boundaries_;
    int finished_ = 0;
};
