// A bank of 19 overlapping bands from 25 Hz to about 8.6 kHz that scores, band by band and period
// by period, how well a harmonic comb fits a power spectrum once its band-mean envelope is removed
// on a log scale. The FFT spectrum window owns one and plots each band's comb scores.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

class CBandFilterBank {
public:
    static constexpr int kBandCount = 19;
    static constexpr float kTopFrequency = 22050.0f; // the default frequency of the last spectrum value

    struct Band {
        float low = 0.0f, centre = 0.0f, high = 0.0f; // Hz
        int lowBin = 0, centreBin = 0, highBin = 0;
        int width = 0;                 // highBin - lowBin
        std::vector<float> combScores; // highBin values, by period in bins; empty before an analysis
    };

    CBandFilterBank();

    // Analyses count spectrum values, value i at i * top frequency / (count - 1) Hz: power values, or levels
    // in dB relative to 32768 when isDb is set. Overwrites the processed spectrum, every band's bins
    // and all comb scores. The third argument is not read.
    void Analyze(const float* spectrum, int count, const void* unused, int isDb);
    // One band's comb scores from the processed spectrum (periods 3 .. highBin - 1; 0 elsewhere).
    void ComputeCombScores(int band);

    // The frequency of the last spectrum value (22050 Hz until set); read by the next analysis.
    void SetTopFrequency(float hz) { topFrequency_ = hz > 0.0f ? hz : kTopFrequency; }
    float GetTopFrequency() const { return topFrequency_; }
    int GetBandCount() const { return kBandCount; }
    const Band& GetBand(int band) const { return bands_[static_cast<size_t>(band)]; }
    int GetBinCount() const { return binCount_; }
    double GetBinsPerHertz() const { return binsPerHertz_; }
    // How far each bin's natural-log power rises above the band-mean envelope (0 where it does not).
    const std::vector<float>& GetProcessedSpectrum() const { return processed_; }

private:
    // S(x): the processed spectrum read with linear interpolation, indices held inside it.
    double ProcessedAt(double x) const;

    std::array<Band, kBandCount> bands_;
    float topFrequency_ = kTopFrequency;
    int binCount_ = 0;
    double binsPerHertz_ = 0.0;
    std::vector<float> processed_;
};
