// Residual analysis: what the sinusoidal model of a frame leaves unexplained becomes the frame's
// residual, by one of four models chosen by ResModel when the object is built: 1 a magnitude
// envelope, 2 a complex spectrum with the analysis window deconvolved out, 3 a waveform (all three
// after removing the sinusoids in time by additive resynthesis of one hop), 4 a spectrum with the
// window main lobes of the sinusoids subtracted from the FFT. The analyser owns one and calls
// ProcessFrame once per frame; the analyser's input ring and parameter set are borrowed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/SpectralProcessor.h"
#include "smsmodel/SmsFrame.h"

class CSmsAnalysisParams;
struct SmsFrameSlot;

class CSmsResidualAnalyzer : public CSpectralProcessor {
public:
    static constexpr int kMaxHop = 65536;

    // What a parameter set asks of the residual analysis at a sampling rate: the hop m, the window
    // length N and the FFT size F before the engine's limit of 131072 (F is 2m for models 1 to 3).
    struct Sizes {
        int hop = 0;
        long long windowSize = 0;
        long long fftSize = 0;
    };
    static Sizes SizesFor(const CSmsAnalysisParams* params, int samplingRate);

    // ring holds ringSize input samples (16-bit scale) that the analyser writes; it must outlive the
    // analyser of residuals, as must params.
    CSmsResidualAnalyzer(CSmsAnalysisParams* params, float* ring, int samplingRate, int ringSize);
    ~CSmsResidualAnalyzer();

    // One frame: slots[0] holds the output frame, whose residual is computed now, slots[1] the next
    // frame (needed by the models that subtract in time). Does nothing while slot 0 is empty.
    // Returns 0.
    int ProcessFrame(SmsFrameSlot** slots, double time);

    // src (srcCount values) onto dst (dstCount values): a copy, a linear enlargement with ramps to 0
    // at both ends, or a reduction that keeps the maximum of every stretch. Nothing for counts below 1.
    static void ResampleMagnitudes(const float* src, int srcCount, float* dst, int dstCount);

    // Lowers (or raises back) the vector forms the analysis may use (a VectorLimit level), so that tests
    // can compare them; every form gives the same floats. Returns the level now in use.
    static int LimitVectors(int level);

    // What the analyser reads to lay out its ring and windows.
    int GetLookAhead() const { return lookAhead_; }           // frames after the output frame
    int GetResidualWindowSize() const { return windowSize_; } // N samples
    int GetResidualWindowType() const { return windowType_; }
    int GetResidualModel() const { return model_; }
    int GetHop() const { return hop_; }                   // m samples
    int GetResidualFftSize() const { return fftSize_; }   // F
    int GetRingPosition() const { return ringPosition_; } // ring index of the next output frame's centre

private:
    void SubtractSinesInTime();
    void SynthesizeSines();
    void StoreResidual();
    void SubtractSinesInSpectrum();
    void BuildDeconvolutionMatrices();

    float Value(unsigned id) const; // a parameter at the current time
    // count ring samples from ring index first on (wrapped) into out.
    void ReadRing(int first, int count, float* out) const;
    // The output slot's spectrum was made from the window this analysis would transform, so its bins
    // (every F/fftSize_-th of its F points) are this analysis' spectrum.
    bool SlotSpectrumServes(const SmsFrameSlot* slot) const;
    // Bins 0..m of re and im (the imaginary parts of bins 0 and m not read) as levels in dB and phases;
    // with cap, the magnitude of bins 0 and m and the power of the others are first held at or below it.
    void StoreBins(const float* re, const float* im, const float* cap, int m, float* magnitudes, float* phases);
    CSmsFrame* OutputFrame() const;
    CSmsFrame* NextFrame() const; // null when slot 1 holds no frame
    bool HasSinusoid(const CSmsFrame* frame) const;
    // Caps the residual value at each sinusoid's position MinimumResidualToSineDistance dB below it.
    void LimitToSinusoids(float* values, int count) const;

    CSmsAnalysisParams* params_;
    uint8_t windowType_ = 0;
    int zeroPaddingExponent_ = 0;
    uint8_t model_ = 0;
    uint8_t subtractMode_ = 0;
    float samplingRate_ = 0.0f;
    int lookAhead_ = 1;
    double time_ = 0.0;
    SmsFrameSlot** slots_ = nullptr;
    float* ring_ = nullptr;
    int ringSize_ = 0;
    int ringPosition_ = 0;
    int hop_ = 0;
    int fftSize_ = 0;
    int windowSize_ = 0;
    std::vector<float> window_;
    std::vector<float> synthesis_;
    std::vector<float> segment_;
    std::vector<float> samples_; // the window's input samples
    // A 7-band square matrix factorised by Gaussian elimination with partial pivoting: row i keeps
    // columns i - 3 .. i + 6 (the upper band widens by the row swaps).
    struct BandedLu {
        static constexpr int kBelow = 3;
        static constexpr int kWidth = 10;
        int n = 0;
        std::vector<float> rows; // n x kWidth
        std::vector<int> pivots; // the row swapped with row k at step k
        float& At(int i, int j) { return rows[static_cast<size_t>(i) * kWidth + (j - i + kBelow)]; }
        float At(int i, int j) const { return rows[static_cast<size_t>(i) * kWidth + (j - i + kBelow)]; }
        void Factorize();
        void Solve(float* b) const; // in place
    };
    // Model 2: the even- and odd-reflection smearing matrices, factorised once.
    BandedLu even_;
    BandedLu odd_;
    CSmsFrame peakFrame_;
    std::vector<float> sineSpectrum_;
    std::vector<float> fftBuffer_;
    std::vector<float> magnitudes_;
    std::vector<float> complex_;
    std::vector<float> real_;
    std::vector<float> imaginary_;
    std::vector<float> cap_;
};
