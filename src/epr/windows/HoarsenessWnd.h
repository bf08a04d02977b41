// The hoarseness window (view kind 59): the hoarseness value of the frames' feature records over time, 0 to 1.
#pragma once

#include "epr/windows/EpRCurveWnd.h"

class CHoarsenessWnd : public CEpRCurveWnd {
public:
    CHoarsenessWnd(const platform::Font* fonts, CTipMDIFrame* frame)
        : CEpRCurveWnd(CEpRCurveModel::kHoarseness, fonts, frame)
    {
    }
};
