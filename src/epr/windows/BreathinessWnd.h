// The breathiness window (view kind 60): the breathiness value of the frames' feature records over time, 0 to 1.
#pragma once

#include "epr/windows/EpRCurveWnd.h"

class CBreathinessWnd : public CEpRCurveWnd {
public:
    CBreathinessWnd(const platform::Font* fonts, CTipMDIFrame* frame)
        : CEpRCurveWnd(CEpRCurveModel::kBreathiness, fonts, frame)
    {
    }
};
