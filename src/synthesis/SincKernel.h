// The window of a band-limited impulse: a window of the spectral engine over 2 x crossings x points
// + 1 positions, read at an offset in samples (-crossings .. crossings) and normalised by its centre.
// The pulse-train generator and the sinc interpolator each own one.
#pragma once

#include <vector>

#include "analysis/RingCorrelation.h" // WrapRingIndex

class CSincKernel {
public:
    // 0; 1 for a window type outside 0..12; 2 when the window cannot be made (the old table stays).
    // Crossings are held within 0..100000, points within 1..100000.
    int Build(int windowType, int zeroCrossings, int pointsPerCrossing);
    // The window at offset o (|o| <= crossings) divided by its centre value: linear between the two
    // neighbouring table entries when interpolating, else the nearest entry.
    float WindowAt(double offset) const;
    // sin(pi o) / (pi o), 1 at 0.
    static double Sinc(double offset);

    bool IsBuilt() const { return !table_.empty(); }
    int GetWindowType() const { return windowType_; }
    int GetZeroCrossings() const { return crossings_; }
    int GetPointsPerCrossing() const { return points_; }
    int GetTableLength() const { return static_cast<int>(table_.size()); }
    int GetCentreIndex() const { return centre_; }
    void SetInterpolate(int interpolate) { interpolate_ = interpolate; }

private:
    std::vector<float> table_;
    int windowType_ = 0;
    int crossings_ = 0;
    int points_ = 1;
    int centre_ = 0;
    int interpolate_ = 1;
};

// An offset brought into (-length / 2, length / 2] by adding or subtracting the ring length.
double WrapRingOffset(double offset, int length);

