// Turns a sequence of SMS frames into a band-limited pulse train, one pulse per pitch period of the
// voiced frames with the period gliding between frames, and streams it into its own SMS analyser set
// up for pulse analysis. Pulses are windowed sincs added into a ring at fractional positions; samples
// leave the ring once no later pulse can reach them. The EpR synthesis renders every frame through one.
// One thread; the synthesis set is borrowed.
#pragma once

#include <memory>
#include <vector>

#include "core/SmsAnalysisParams.h"
#include "synthesis/PulseSampleAnalyzer.h"
#include "synthesis/SincKernel.h"

class CSmsFrame;
class CSynthesisParams;

class CPulseTrainSynthesizer {
public:
    // With a set: the pulse analysis parameters, the analyser at the set's integer rate and the kernel
    // (window type 6, 40 zero crossings, 100 points each). Without: nothing renders.
    explicit CPulseTrainSynthesizer(CSynthesisParams* params);
    ~CPulseTrainSynthesizer();
    CPulseTrainSynthesizer(const CPulseTrainSynthesizer&) = delete;
    CPulseTrainSynthesizer& operator=(const CPulseTrainSynthesizer&) = delete;

    // Places the pulses up to the frame's time and releases the samples no later pulse can reach:
    // 0, or 6 (nothing done) for a frame earlier than the last one. A null frame returns 0.
    int RenderFrame(CSmsFrame* frame);
    // The analyser's oldest finished frame (the caller owns it), or null when none is finished.
    std::unique_ptr<CSmsFrame> TakeAnalysedFrame();
    // 0; 1 for a type outside 0..12; 2 when the window cannot be made (the old table stays). Also
    // makes a new, cleared ring for the kernel.
    int BuildKernelTable(int windowType, int zeroCrossings, int pointsPerCrossing);

    // Internal steps, open for tests.
    // Zeroes count samples from start, wrapping (count limited to length - 1).
    static void ClearRingSpan(float* ring, int length, long long start, long long count);
    // The fractional ring position of a time.
    double RingPosition(double time) const;
    // Adds a band-limited impulse of amplitude a at ring position x: 0, 3 without ring, 7 for x < 0.
    int AddPulse(float* ring, int length, double x, float amplitude) const;
    // Pulses from the next pulse time up to x at f0 (0: unvoiced), gliding from the last frequency:
    // 0, or 4 when nothing can be placed (x not after the next pulse time, or too far after it).
    int RenderPulses(double x, float f0, float amplitude);
    // Adds gain times the noise table over the ring span since the noise time (no table: nothing).
    void RenderNoise(double x, float gain);

    float* GetRing() { return ring_.data(); }
    int GetRingLength() const { return static_cast<int>(ring_.size()); }
    double GetRingDuration() const { return ringDuration_; }
    double GetKernelHalfWidth() const { return halfWidth_; }
    float GetPulseFrequency() const { return pulseFrequency_; }
    double GetNextPulseTime() const { return nextPulseTime_; }
    int GetSamplingRate() const { return rate_; }
    const CSincKernel& GetKernel() const { return kernel_; }
    PulseSampleAnalyzer* GetAnalyzer() const { return analyzer_.get(); }
    CSmsAnalysisParams& GetAnalysisParams() { return analysisParams_; }

private:
    CSincKernel kernel_;
    std::vector<float> ring_;
    int flushPosition_ = 0;
    double lastFrameTime_ = 0.0;
    double ringDuration_ = 0.0;
    double halfWidth_ = 0.0;
    float pulseFrequency_ = 0.0f;
    double nextPulseTime_ = 0.0;
    double noiseTime_ = 0.0;
    int rate_ = 0;
    std::unique_ptr<PulseSampleAnalyzer> analyzer_;
    CSmsAnalysisParams analysisParams_;
    CSynthesisParams* params_;
    std::vector<float> noise_; // nothing attaches a noise table
    int noiseIndex_ = 0;
};
