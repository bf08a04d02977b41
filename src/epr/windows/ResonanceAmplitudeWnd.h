// The resonance amplitude editor (view kind 54): the amplitude of every resonance and excitation resonance of the
// workspace's EpR row over time, relative to the excitation or absolute; a press selects the nearest one.
#pragma once

#include "epr/windows/EpRCurveWnd.h"

class CResonanceAmplitudeWnd : public CEpRCurveWnd {
public:
    CResonanceAmplitudeWnd(const platform::Font* fonts, CTipMDIFrame* frame)
        : CEpRCurveWnd(CEpRCurveModel::kResonanceAmplitude, fonts, frame)
    {
    }
};
