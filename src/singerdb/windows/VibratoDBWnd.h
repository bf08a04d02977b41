// The vibrato grid (view kind 48): the phonemes of the current vibrato ID with the PhU count of each;
// a pick shows the phoneme's unit in the vibrato PhU list (49).
#pragma once

#include "singerdb/windows/VoiceDBGridWnd.h"

class CVibratoDBWnd : public CVoiceDBGridWnd {
public:
    CVibratoDBWnd(CWorkspaceManager* manager, const platform::Font* fonts, CTipMDIFrame* frame)
        : CVoiceDBGridWnd(manager, fonts, frame, "Vibrato database")
    {
    }
    int OnLButtonDown(int keys, int x, int y) override;

protected:
    CountArea Area() const override { return {}; }
    int CountOf(int cell) const override { return PhUCount(UnitById(cell)); }
    bool GreyHeaderEdges() const override { return true; }
    int FixedRowHeight() const override { return 39; }
};
