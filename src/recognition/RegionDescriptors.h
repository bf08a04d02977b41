// The 23 frame descriptors of the region info window: their names, vertical ranges and ruler kinds,
// the feature-record entries they read, the region statistic drawn beside some of them, the band
// edges of the filter-bank picture and the smoothing of a region's band energies.
#pragma once

#include <array>
#include <string>

class CSmsFrame;
class CSmsRegion;

struct RegionDescriptor {
    const char* name;
    double top, bottom;  // the pane's y range (descriptor 19 keeps the range it finds)
    unsigned char ruler; // value-ruler kind
    int feature;         // the feature-record entry of a single curve; -1 none
    int curves;          // > 1: curves read entries feature .. feature + curves - 1
    int statistic;       // the region statistic drawn beside it (0 .. 5); -1 none
};

class CRegionDescriptors {
public:
    static constexpr int kCount = 23;
    static constexpr int kAmplitude = 5;
    static constexpr int kBankFilterEnergy = 10;
    static constexpr int kDeltaMel = 13;
    static constexpr int kBreathiness = 19;
    static constexpr int kPhonemeDistance = 21;
    static constexpr int kBankFilterFreqCut = 22;
    static constexpr int kBandEdges = 42;

    static const RegionDescriptor& Get(int index);
    // Feature-record entry k of the frame, 0 without a record (or a bad entry).
    static float Feature(const CSmsFrame* frame, int k);
    // The single value of descriptor d at a frame (descriptor 20: entry 131 times 1000).
    static float Value(const CSmsFrame* frame, int d);
    // Region statistic 0 .. 5 (zero crossing, sine/residual ratio, amplitude, high/low energy
    // ratio, harmonic deviation, pitch error).
    static float RegionStatistic(const CSmsRegion& region, int which);
    // e_i of the filter bank in Hz, i = 0 .. 41, mel-spaced from 40 Hz with e_25 = 5000 Hz.
    static std::array<double, kBandEdges> BandEdges();
    // Two passes of the band-energy smoothing over the region's frames that carry a record: frame 1
    // the mean of 0 .. 2, frame n - 2 the mean of n - 3 .. n - 1, then frames 2 .. n - 3 the mean of
    // five, in place.
    static void SmoothBandEnergies(CSmsRegion& region);
};
