// The expression regions and detector curves of one score: region lists of the types attack,
// sustain, vibrato and release, and three groups of six per-frame curves (scoop-up, fall-down and
// phonetic curves) written by the heuristic detectors. The karaoke workspace creates four, empty.
#pragma once

#include <array>
#include <vector>

#include "karaoke/ExpressionRegion.h"

class CExpressionRegionTrack {
public:
    static constexpr int kRegionLists = 4;
    // Curves of the attack group.
    enum ScoopCurve {
        ScoopLevelDelta,
        ScoopPitchSlope,
        ScoopPitchDeviation,
        ScoopPosition,
        ScoopMeasure,
        ScoopMeasureCopy
    };
    // Curves of the sustain group.
    enum FallCurve { FallPitchDeviation, FallLevelDelta, FallPitchSlope, FallPosition, FallMeasure, FallMeasureCopy };
    // Curves of the track group.
    enum PhoneticCurve { DipShape, SpectralChange, DipScore, DipOnset, PhoneticPitchSlope, SpectralMagnitude };
    // Six per-frame curves; empty arrays until computed.
    using CurveGroup = std::array<std::vector<float>, 6>;

    // The region of list `type` (0 .. 3) chosen as CExpressionScore::FindNoteAtTime chooses a note;
    // 1, or -1 for an empty list or a type outside 0 .. 3.
    int FindRegionAtTime(double t, int* index, double* into, double* left, int type) const;
    // Empties every list and curve.
    void Clear();

    std::array<std::vector<CExpressionRegion>, kRegionLists> regions;
    CurveGroup attackCurves;
    CurveGroup sustainCurves;
    CurveGroup trackCurves;
};
