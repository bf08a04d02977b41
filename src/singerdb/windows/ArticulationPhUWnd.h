// The articulation PhU list (view kind 52): the PhUs of the end phoneme's unit in the begin phoneme's
// articulation category; an unvoiced PhU is labelled "Unvoiced".
#pragma once

#include "singerdb/windows/PhUWnd.h"

class CArticulationPhUWnd : public CPhUWnd {
public:
    using CPhUWnd::CPhUWnd;

    // The unit of that end phoneme in the current articulation category; caption
    // "Articulation PhUs \"begin\" - \"end\"", "no selected PhU" or "no selected ID". Returns 0.
    int SelectUnit(int phoneme);

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override { return DrawListPane(dc, pane); }
    int OnMouseMove(int keys, int x, int y) override;
    int OnLButtonDown(int keys, int x, int y) override;

protected:
    std::string MarkerLabel(int index, float key) const override;
};
