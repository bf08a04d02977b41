// Mel-frequency cepstra of analysis frames: 40 triangular mel band energies in dB, 20 cepstral
// coefficients (an unscaled type-II DCT of the band energies) and, one look-ahead later, the time
// derivatives of both. The analysis step runs on the mel worker thread, the deltas on the analyser's.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "analysis/SpectralProcessor.h"

class CSmsAnalysisParams;
class CSmsFrame;
struct SmsFrameSlot;

class CMelAnalyzer : public CSpectralProcessor {
public:
    static constexpr int kBandCount = 40;
    static constexpr int kEdgeCount = 42;
    static constexpr int kCepstrumCount = 20;
    static constexpr int kHistoryLength = 8;
    static constexpr int kScratchSize = 65537;
    static constexpr int kMaxHalfSize = 65536;
    static constexpr int8_t kWindowType = 10;

    // The window length L and half transform size H for a sampling rate; false when they exceed the
    // engine's buffers (L above 65537 or H above 65536) or the rate is not positive.
    static bool SizesFor(int samplingRate, int* windowLength, int* halfSize);

    // The ring is the analyser's input ring (not owned); the sizes must pass SizesFor.
    CMelAnalyzer(CSmsAnalysisParams* params, float* sampleRing, int samplingRate, int ringSize);
    ~CMelAnalyzer();

    // Band energies and cepstrum of the window centred at ring index position into the frame's
    // features record (created when absent). Returns 0.
    int AnalyzeStep(CSmsFrame* frame, int position);
    // Deltas of slot 0's frame from slots 1 and 2 and the two frames before it; then slot 0's values
    // join the histories. slots[0..2] must be valid. Returns 0.
    int ComputeDeltas(SmsFrameSlot* const* slots);
    // Zero histories, as at construction, for the next analysis (on the analyser's thread, between steps).
    void ClearHistories();

    const float* GetBandEdges() const { return edges_.data(); }
    int GetWindowLength() const { return windowLength_; }
    int GetHalfSize() const { return halfSize_; }
    const float* GetPowerSpectrum() const { return power_.data(); }

private:
    CSmsAnalysisParams* params_;
    int samplingRate_;
    float* ring_;
    int ringSize_;
    std::unique_ptr<float[]> scratch_;
    std::array<float, kEdgeCount> edges_{};
    int windowLength_ = 0;
    int halfSize_ = 0;
    std::vector<float> window_;
    std::vector<float> power_;
    std::array<std::array<float, kCepstrumCount>, kHistoryLength> cepstrumHistory_{};
    std::array<std::array<float, kBandCount>, kHistoryLength> energyHistory_{};
    std::array<std::array<float, kBandCount>, kCepstrumCount> dct_{};
};
