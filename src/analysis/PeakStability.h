// How steadily the spectral peaks at a position evolve: each peak of the spectrum S is matched with
// the nearest peak of the spectra S- and S+ taken 400/44100 s earlier and later, and loses confidence
// for a drift in frequency, level or phase advance. Works on plain arrays; the FFT spectrum model
// hands it its three spectra.
#pragma once

#include <vector>

// One peak of S with its matches (-1 for none) and its confidence 0..1.
struct StablePeak {
    double location = 0.0; // real-valued bin
    int matchBefore = -1;
    int matchAfter = -1;
    double confidence = 0.0;
};

// A spectrum as the matching reads it: n bins of power and phase (radians).
struct StabilitySpectrum {
    const float* power = nullptr;
    const float* phase = nullptr;
    int binCount = 0;
};

class CPeakStability {
public:
    static constexpr int kMaxPeaks = 1500;
    static constexpr double kMatchRadius = 5.0;         // bins
    static constexpr double kFrequencyTolerance = 20.0; // Hz
    static constexpr double kFrequencyPenalty = 0.0125; // per Hz beyond
    static constexpr double kLevelTolerance = 5.0;      // dB
    static constexpr double kLevelPenalty = 0.04;       // per dB beyond
    static constexpr double kOffsetSeconds = 400.0 / 44100.0;

    // Level of a power value in dB re 32768 (the lowest float for p <= 0).
    static double Level(double power);
    // Bins 1..n-2 whose power is strictly above both neighbours, at most kMaxPeaks, with the
    // parabolic location on the dB levels.
    static std::vector<double> FindPeaks(const float* power, int n);
    // For each peak of s, the index of its nearest peak in other within kMatchRadius, else -1.
    static std::vector<int> Match(const std::vector<double>& s, const std::vector<double>& other);
    // The phase at a real-valued bin: linear between trunc(L) and the next bin, unwrapped to it.
    static double PhaseAt(const float* phase, int n, double location);
    // The penalty of one matched pair: earlier (location le) and later (location ll) spectra, R half
    // the sampling rate. The earlier phase is advanced by the mean frequency over the offset.
    static double Penalty(const StabilitySpectrum& earlier, double le, const StabilitySpectrum& later, double ll,
                          double halfRate);
    // The peaks of s with their confidences against before (S-) and after (S+).
    static std::vector<StablePeak> Compute(const StabilitySpectrum& before, const StabilitySpectrum& s,
                                           const StabilitySpectrum& after, double halfRate);
};
