// The fall-downs view (view kind 69): the fall-down detector's six curves over the user's recording.
#pragma once

#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/windows/KaraokeDetectorCurvesWnd.h"

// The class adds no override and no state of its own. Drawing and button handling come from the
// base classes, and the constructor's arguments alone set this view apart.
class CKaraokeFallDownsWnd : public CKaraokeDetectorCurvesWnd {
public:
    // A string literal lives as long as the program, so the pointer handed to the base constructor
    // cannot dangle.
    static constexpr const char* kNotCalculated = "KARAOKE EXPRESSION: Fall Downs have not been calculated!";

    explicit CKaraokeFallDownsWnd(CTipMDIFrame* tipFrame = nullptr)
        : CKaraokeDetectorCurvesWnd(tipFrame, 1,
                                    {CExpressionRegionTrack::FallPitchDeviation, CExpressionRegionTrack::FallLevelDelta,
                                     CExpressionRegionTrack::FallPitchSlope, CExpressionRegionTrack::FallPosition,
                                     CExpressionRegionTrack::FallMeasure, CExpressionRegionTrack::FallMeasureCopy},
                                    {9270, 9272, 9271}, kNotCalculated)
    {
    }
};
