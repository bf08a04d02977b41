// The timing view (view kind 67): how late (up) or early (down) each user note starts against the
// model score, as a coloured bar per column and a curve, with the rests of the model in grey and
// the user notes' boundaries dashed.
#pragma once

#include "karaoke/windows/KaraokeExpressionWnd.h"

class CKaraokeTimingWnd : public CKaraokeExpressionWnd {
public:
    enum Button { kNoteBoundaries = 0, kEnergy = 1, kPitch = 2, kMel = 3 };

    explicit CKaraokeTimingWnd(CTipMDIFrame* tipFrame = nullptr);

protected:
    bool HasData() const override;
    double Duration() const override;
    void DrawUnderSelection(platform::Painter& dc, const ExpressionViewMapping& m) override;
    void DrawContent(platform::Painter& dc, const ExpressionViewMapping& m) override;

private:
    void DrawNoteBoundaries(platform::Painter& dc, const ExpressionViewMapping& m);

    CEnvelope m_Curve;
};
