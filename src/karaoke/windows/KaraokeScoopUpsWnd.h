// The scoop-ups view (view kind 68): the scoop-up detector's six curves over the user's recording.
#pragma once

#include "karaoke/ExpressionRegionTrack.h"
#include "karaoke/windows/KaraokeDetectorCurvesWnd.h"

// Holds no drawing code of its own: the constructor hands the base window the view's six curves,
// its three button numbers and the message, and everything else is inherited.
class CKaraokeScoopUpsWnd : public CKaraokeDetectorCurvesWnd {
public:
    // Being a static constant, the text can be passed to the base constructor, which runs before
    // any member of this class exists.
    static constexpr const char* kNotCalculated = "KARAOKE EXPRESSION: Scoop Ups have not been calculated!";

    explicit CKaraokeScoopUpsWnd(CTipMDIFrame* tipFrame = nullptr)
        : CKaraokeDetectorCurvesWnd(tipFrame, 0,
                                    {CExpressionRegionTrack::ScoopPitchDeviation,
                                     CExpressionRegionTrack::ScoopLevelDelta, CExpressionRegionTrack::ScoopPitchSlope,
                                     CExpressionRegionTrack::ScoopPosition, CExpressionRegionTrack::ScoopMeasure,
                                     CExpressionRegionTrack::ScoopMeasureCopy},
                                    {9267, 9269, 9268}, kNotCalculated)
    {
    }
};
