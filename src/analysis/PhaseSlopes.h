// The phase slope across the spectral peak of a partial: the power-weighted mean of the negative
// bin-to-bin phase difference over the peak's bins, halved; it tells where inside the analysis window
// the partial's energy lies. Partials are summed per 1500-Hz band (14 bands up to 22050 Hz) for the
// frame at the position and for the 20 frames around it.
#pragma once

#include <array>
#include <vector>

// Accumulated slopes of one band.
struct SlopeBand {
    double sum = 0.0;
    int count = 0;
    double largeSum = 0.0; // of the slopes above 0.2
    void Add(double slope);
    double Mean() const { return count > 0 ? sum / count : 0.0; }
};

// The mean slope per band for the frames -10 .. 9 around the position; a frame without partials
// has no point.
struct SlopeTrajectories {
    static constexpr int kFrames = 20;
    static constexpr int kFirstFrame = -10;
    std::array<bool, kFrames> present{};
    std::array<std::array<double, 14>, kFrames> mean{};
};

// The slope of each partial of the frame at the position, and the bands they fill.
struct CurrentFrameSlopes {
    struct Partial {
        double frequency = 0.0;
        double slope = 0.0;
    };
    std::vector<Partial> partials;
    std::array<SlopeBand, 14> bands{};
};

class CPhaseSlopes {
public:
    static constexpr int kBandCount = 14;
    static constexpr double kBandWidth = 1500.0;
    static constexpr double kLargeSlope = 0.2;

    // The band of a frequency: the first whose high edge is at or above it, else the last.
    static int BandOf(double frequency);
    static double BandLow(int band);
    static double BandHigh(int band);
    // The slope of the peak of a partial at frequency f in a spectrum of n bins (power and phase),
    // halfRate the frequency of the last bin. The current frame narrows the peak by two bins on each
    // side; a trajectory peak narrower than four bins counts 0.
    static double Slope(const float* power, const float* phase, int n, double frequency, double halfRate,
                        bool currentFrame);
};
