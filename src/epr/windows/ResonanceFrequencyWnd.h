// The resonance frequency editor (view kind 53): the centre frequency of every resonance and excitation resonance of
// the workspace's EpR row over time, in Hz or in semitones re 440 Hz; a plain click selects the nearest one.
#pragma once

#include "epr/windows/EpRCurveWnd.h"

class CResonanceFrequencyWnd : public CEpRCurveWnd {
public:
    CResonanceFrequencyWnd(const platform::Font* fonts, CTipMDIFrame* frame)
        : CEpRCurveWnd(CEpRCurveModel::kResonanceFrequency, fonts, frame)
    {
    }
};
