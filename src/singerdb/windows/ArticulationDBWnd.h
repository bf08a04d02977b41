// The articulation grids: view kind 50 lists the begin phonemes (the articulation categories) with the
// number of end phonemes that have PhUs, view kind 51 the end phonemes of the picked begin phoneme with a
// residual-model band, the PhU count or the alias of each unit; picks show the unit in the articulation
// PhU list (52); the context menu of 51 sets or clears the alias.
#pragma once

#include "singerdb/windows/VoiceDBGridWnd.h"

class CArticulationUnit;

class CArticulationDBWnd : public CVoiceDBGridWnd {
public:
    static constexpr int kNoArticulationModelCommand = 887;

    CArticulationDBWnd(CWorkspaceManager* manager, const platform::Font* fonts, CTipMDIFrame* frame)
        : CVoiceDBGridWnd(manager, fonts, frame, "Articulation database")
    {
        m_SelectedCell = -1;
    }
    int OnCreate() override;
    int OnLButtonDown(int keys, int x, int y) override;
    int OnMouseMove(int keys, int x, int y) override;
    int ShowContextMenu(platform::Point client) override;
    platform::MenuModel BuildContextMenu() const;
    bool handles(int id) const override;
    void onCommand(int id) override;

    int m_CountHeight = 40;

protected:
    CountArea Area() const override;
    int CountOf(int cell) const override;
    void DrawModelRows(platform::Painter& dc, int cell, int x) override;
    bool DrawInsteadOfCount(platform::Painter& dc, int cell, int x) override;
    int FixedRowHeight() const override { return 26 + m_CountHeight; }

private:
    bool EndGrid() const { return m_ViewKind == 51; }
    CArticulationUnit* NamedUnit(int cell) const;
    // A pick in either grid: the workspace's articulation selection and the paired views.
    void Pick(int cell);
};
