// Adds input samples into an output ring at fractional positions through a windowed-sinc kernel,
// which resamples a signal: input sample i goes to output position i x ratio. Going down in rate
// (ratio below 1) the kernel's cut-off lies at the output's Nyquist frequency, so nothing above it
// folds back. The phonetic aligner converts 44100 Hz recordings to 16000 Hz with it. One thread.
#pragma once

#include "synthesis/SincKernel.h"

class CSincInterpolator {
public:
    // ratio: output rate / input rate. The kernel: window type 6, 100 zero crossings, 30 points each.
    explicit CSincInterpolator(float ratio);
    ~CSincInterpolator();

    // 0, 1 for a bad window type, 2 when the window cannot be made.
    int BuildTable(int windowType, int zeroCrossings, int pointsPerCrossing);
    // Adds value as a kernel centred at the output position into the ring of length samples: 0; 3 for
    // a null ring (or no kernel, or no length); 7 for a negative position. Positions at or beyond the
    // length wrap.
    int AddSample(float* ring, int length, float position, float value);

    float GetRatio() const { return ratio_; }
    const CSincKernel& GetKernel() const { return kernel_; }
    void SetInterpolate(int interpolate) { kernel_.SetInterpolate(interpolate); }

private:
    float ratio_;
    CSincKernel kernel_;
};
