// The phase-flatness pass of the karaoke frame features: over the DeltaPitch sequence of a
// track's frames, how evenly the phase of the pitch movement advances across five vibrato-rate
// bands once slow movement (up to 1.5 Hz) is taken out. One object serves one track: its FFT
// engine and buffers are made once and reused for every frame.
#pragma once

#include <array>
#include <vector>

#include "analysis/SpectralPeak.h"
#include "analysis/SpectralProcessor.h"

class CKaraokePhaseFlatness {
public:
    static constexpr int kBands = 5;

    // The window D in frames: trunc(0.33 / period), made odd.
    static int WindowFrames(double period);

    // period: the frame period in seconds (> 0); d: WindowFrames(period), at least 3.
    CKaraokePhaseFlatness(double period, int d);

    // PitchMFPhaseFlatness of every frame of the sequence.
    std::vector<float> Compute(const std::vector<float>& deltaPitch);
    // The five band sums of the phase steps of frame x's window (step 5.2 to 5.4).
    std::array<double, kBands> BandPhaseSums(const std::vector<float>& deltaPitch, int x);

private:
    // The segment's spectrum into the power and packed buffers; the bin count.
    int Spectrum();

    double period_;
    float rate_;
    int d_;
    CSpectralProcessor engine_;
    std::vector<float> segment_, power_, packed_;
    std::vector<SpectralPeak> peaks_;
};
