// The vibratos view (view kind 71): the frames' vibrato probability and, where it stays above 0.3,
// a band centred on the vibrato rate (0 .. 10 Hz) whose height grows with the depth.
#pragma once

#include "karaoke/windows/KaraokeExpressionWnd.h"

class CKaraokeVibratosWnd : public CKaraokeExpressionWnd {
public:
    enum Button { kVibratoDisplay = 0 };

    explicit CKaraokeVibratosWnd(CTipMDIFrame* tipFrame = nullptr);

protected:
    void DrawContent(platform::Painter& dc, const ExpressionViewMapping& m) override;
};
