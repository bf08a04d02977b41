// The stationary PhU list (view kind 45): the PhUs of the phoneme's unit in the current stationary ID,
// placed by key between the first and the last PhU's keys.
#pragma once

#include "singerdb/windows/PhUWnd.h"

class CStationaryPhUWnd : public CPhUWnd {
public:
    using CPhUWnd::CPhUWnd;

    // The unit of that phoneme in the current ID; caption "PhU \"name\"", "no selected PhU" or
    // "no selected ID". Returns 0.
    int SelectUnit(int phoneme);

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override { return DrawListPane(dc, pane); }
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;

protected:
    int UnitKeyRange(float* min, float* max) const override;
};
