// The note grid (view kind 46): the phonemes of the current note attack, note-to-note or note release
// ID with the PhU count of each; a pick shows the phoneme's unit in the note PhU list (47).
#pragma once

#include "singerdb/windows/VoiceDBGridWnd.h"

class CNoteDBWnd : public CVoiceDBGridWnd {
public:
    CNoteDBWnd(CWorkspaceManager* manager, const platform::Font* fonts, CTipMDIFrame* frame)
        : CVoiceDBGridWnd(manager, fonts, frame, "Note database")
    {
    }
    int OnLButtonDown(int keys, int x, int y) override;

protected:
    CountArea Area() const override { return {}; }
    int CountOf(int cell) const override { return PhUCount(UnitById(cell)); }
    bool GreyHeaderEdges() const override { return true; }
    int FixedRowHeight() const override { return 34; }
};
