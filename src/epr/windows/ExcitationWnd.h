// The excitation windows (view kinds 55 to 58): the gain, slope, slope depth or PM of the workspace's
// EpR row over time; a PM drawn is turned into the slope and depth that give it at 6000 Hz.
#pragma once

#include "epr/windows/EpRCurveWnd.h"

class CExcitationWnd : public CEpRCurveWnd {
public:
    // parameter: 0 gain, 1 slope, 2 slope depth, 3 PM.
    CExcitationWnd(int parameter, const platform::Font* fonts, CTipMDIFrame* frame)
        : CEpRCurveWnd(static_cast<CEpRCurveModel::Quantity>(CEpRCurveModel::kExcitationGain + (parameter & 3)), fonts,
                       frame)
    {
    }
};
