// Spectral peaks of a power spectrum, with interpolated frequency, magnitude and phase. The analyser,
// the template players and the karaoke features pick peaks once per frame into a list they own.
#pragma once

#include <cstdint>

struct SpectralPeak {
    static constexpr int kMaxPeaks = 1500;

    float frequency = 0.0f; // Hz
    float magnitude = 0.0f; // dB relative to 32768
    float phase = 0.0f;     // radians, in (-2 pi, pi]
    int32_t lobeWidth = -1; // bins from the valley before to the valley after; -1 until closed
    int32_t bin = 0;        // the bin that holds the maximum
};

// Peaks of power (bins 0..n, as the spectral engine makes it; the transform has 2n points) whose
// power exceeds threshold^2 (threshold a linear amplitude), at most SpectralPeak::kMaxPeaks, in bin
// order. Magnitudes interpolate parabolically in dB (dbInterpolation) or linearly; phases come from
// the packed spectrum (0 without one) and are moved back by timeShift seconds. *peaks is the caller's
// list of kMaxPeaks records, or null: then a new SpectralPeak[kMaxPeaks] that the caller releases
// with delete[] is stored there when at least one peak is found. Returns 0.
int FindSpectralPeaks(const float* packed, const float* power, int n, SpectralPeak** peaks, int* peakCount,
                      float samplingRate, int dbInterpolation, float threshold, double timeShift);
