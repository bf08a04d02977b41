// One junction between two templates: Init prepares it from the last frame before and the first frame
// after it (the time shift that lets the fundamental after it continue the one before, envelopes for the
// spectral-shape morph); ProcessFrame then corrects each output frame within a few frames of the
// junction: it spreads every harmonic's phase mismatch over the frames before the junction (up to
// 4000 Hz and 400 harmonics) into the owner's phase buffer, moves magnitudes toward the template after
// the junction, and sets up the boundary record's morph. The concatenator owns the junction frames; the
// phase buffers (400 floats each) are borrowed from its owner.
#pragma once

#include <memory>
#include <string>

#include "singing/ConcatenationBoundary.h"
#include "smsmodel/SmsFrame.h"

class CRenderMessages;

class CCorvinConcatenate {
public:
    static constexpr int kMaxHarmonics = 400;
    static constexpr float kFrequencyLimit = 4000.0f;

    CCorvinConcatenate();
    ~CCorvinConcatenate();
    CCorvinConcatenate(const CCorvinConcatenate&) = delete;
    CCorvinConcatenate& operator=(const CCorvinConcatenate&) = delete;

    // Takes the four frames (the spectral pair may repeat the main pair). mode 0 (stationary loop
    // junctions), 4 and 5 (morph after and before the junction) are those the players use; b1/a1 reach
    // the magnitude and morph corrections, b2 the phase spreading. Returns 0.
    int Init(int mode, int interpolate, std::unique_ptr<CSmsFrame> before, std::unique_ptr<CSmsFrame> after,
             float pitchFactorBefore, float pitchFactorAfter, std::unique_ptr<CSmsFrame> spectralBefore,
             std::unique_ptr<CSmsFrame> spectralAfter, int b1, int b2, int a1, int a2, double hop, float* phaseBuffer1,
             float* phaseBuffer2, int moveMagnitudes, const CSmsFrame* extra, const char* fromName, const char* toName);
    // index: the frame's distance to the junction (-1 the last frame before it, 0 the first after it).
    // magnitudeOffsets (400 dB entries), when given, receives the magnitude corrections instead of the
    // frame. p and work are not read. Returns 0.
    int ProcessFrame(CSmsFrame* frame, CSmsFrame* other, int index, float* p, float* work, float* magnitudeOffsets);

    // Where the missing-phase message goes (borrowed; null: a box per junction).
    void SetMessages(CRenderMessages* messages) { messages_ = messages; }
    // The frequency (Hz) at position 1 of the junction frames' EpR shape residuals: the Nyquist frequency
    // of their analysis (22050 unless set before Init).
    void SetModelNyquist(float hz) { modelNyquist_ = hz; }

    int GetMode() const { return mode_; }
    int IsReady() const { return ready_; }
    double GetTimeShift() const { return timeShift_; }
    double GetTargetPhase() const { return targetPhase_; }
    int GetBeforeCount() const { return beforeCount_; }
    int GetAfterCount() const { return afterCount_; }
    float GetPitchFactorBefore() const { return pitchFactorBefore_; }
    float GetPitchFactorAfter() const { return pitchFactorAfter_; }
    int GetInterpolate() const { return interpolate_; }
    int GetJoinValue() const { return joinValue_; }
    const CSmsFrame* GetFrameBefore() const { return before_.get(); }
    const CSmsFrame* GetFrameAfter() const { return after_.get(); }
    CConcatenationBoundary& GetBoundary() { return boundary_; }

    // The text shown when the junction frames lack the phases or frequencies of the target phase.
    static std::string MissingPhaseText(const char* fromName, const char* toName);

private:
    const CSmsFrame* SpectralBefore() const { return spectralBefore_ ? spectralBefore_.get() : before_.get(); }
    const CSmsFrame* SpectralAfter() const { return spectralAfter_ ? spectralAfter_.get() : after_.get(); }
    void BuildMorphEnvelopes(const CSmsFrame* extra);
    void SpreadPhases(int index);
    void MoveMagnitudes(CSmsFrame* frame, CSmsFrame* other, int index, float* magnitudeOffsets);

    int mode_ = 0;
    std::unique_ptr<CSmsFrame> before_;
    std::unique_ptr<CSmsFrame> after_;
    std::unique_ptr<CSmsFrame> spectralBefore_; // null when it is the main frame
    std::unique_ptr<CSmsFrame> spectralAfter_;
    CSmsFrame work_;
    float pitchFactorBefore_ = 1.0f;
    float pitchFactorAfter_ = 1.0f;
    int beforeCount_ = 0, b1_ = 0, b2_ = 0;
    int afterCount_ = 0, a1_ = 0, a2_ = 0;
    double hop_ = 0.0;
    float* phaseBuffer1_ = nullptr;
    float* phaseBuffer2_ = nullptr;
    double timeShift_ = 0.0;
    double targetPhase_ = 0.0;
    int interpolate_ = 1;
    int ready_ = 0;
    int moveMagnitudes_ = 1;
    float frequencyLimit_ = kFrequencyLimit;
    float modelNyquist_ = 22050.0f;
    CConcatenationBoundary boundary_;
    int joinValue_ = 0;
    CRenderMessages* messages_ = nullptr;
};
