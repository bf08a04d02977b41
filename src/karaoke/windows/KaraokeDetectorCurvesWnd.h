// The scoop-up and fall-down views' common drawing: the six curves of one detector group of the
// user's region track (a position fill, pitch deviation, level delta, pitch slope, measure and its
// copy), one button each; before the detector has run, a notice inside the pane.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "karaoke/windows/KaraokeExpressionWnd.h"

class CKaraokeDetectorCurvesWnd : public CKaraokeExpressionWnd {
public:
    // Buttons: the curve each draws.
    enum Button {
        kPitchDeviation = 0,
        kLevelDelta = 1,
        kPitchSlope = 2,
        kPosition = 3,
        kMeasure = 4,
        kMeasureCopy = 5
    };

protected:
    // group: 0 the attack (scoop-up) curves, 1 the sustain (fall-down) curves; curves: the group's
    // index of each button's curve; positionPictures: button 4's pictures.
    CKaraokeDetectorCurvesWnd(CTipMDIFrame* tipFrame, int group, std::array<int, 6> curves,
                              std::array<int, 3> positionPictures, std::string notCalculated);
    void DrawContent(platform::Painter& dc, const ExpressionViewMapping& m) override;
    bool AddContentInputs(platform::DigestPainter& d, const ExpressionViewMapping& m) override;
    void FrameCurves(std::vector<const std::vector<float>*>* curves) const override;

private:
    // The detector group's curves, or null before a user track and its region track exist.
    const std::array<std::vector<float>, 6>* Group() const;

    int m_Group;
    std::array<int, 6> m_Curves;
    std::string m_NotCalculated;
};
