// The stationary grid (view kind 44): the phonemes of the current stationary ID with two model rows
// (the phoneme whose residual and whose EpR model the unit borrows) and the PhU count of each; a pick
// shows the unit in the stationary PhU list (45); the context menu sets or clears the model sources.
#pragma once

#include "singerdb/windows/VoiceDBGridWnd.h"

class CStationaryUnit;

class CStationaryDBWnd : public CVoiceDBGridWnd {
public:
    static constexpr int kNoResidualModelCommand = 883;
    static constexpr int kNoEpRModelCommand = 888;

    CStationaryDBWnd(CWorkspaceManager* manager, const platform::Font* fonts, CTipMDIFrame* frame)
        : CVoiceDBGridWnd(manager, fonts, frame, "Stationary database")
    {
    }
    int OnLButtonDown(int keys, int x, int y) override;
    int OnMouseMove(int keys, int x, int y) override;
    int ShowContextMenu(platform::Point client) override;
    // The popup the context menu shows (empty without a dictionary).
    platform::MenuModel BuildContextMenu() const;
    bool handles(int id) const override;
    void onCommand(int id) override;

protected:
    CountArea Area() const override { return {42, 15, 49, 43, 57}; }
    int CountOf(int cell) const override { return PhUCount(UnitById(cell)); }
    void DrawModelRows(platform::Painter& dc, int cell, int x) override;
    int FixedRowHeight() const override { return 90; }

private:
    CStationaryUnit* NamedUnit(int cell) const;
};
