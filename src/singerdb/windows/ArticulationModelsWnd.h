// The "Articulation models" view (kind 36): the resonances of the articulation selected in the workspace
// across its duration, one articulation frame per pixel column (x the position 0..1, y the centre
// frequency), each resonance one point whose colour brightens with its level.
#pragma once

#include "gui/ChildWnd.h"

class CArticulationModelsWnd : public CChildWnd {
public:
    static constexpr float kMaxPitch = 1500.0f;

    CArticulationModelsWnd(const platform::Font* fonts, CTipMDIFrame* frame);
    ~CArticulationModelsWnd() override;

    int DrawPane(platform::Painter* dc, PlotPane* pane, bool lockHeld) override;
    int OnPlayButton(int) override { return 0; }

    // The colour of a resonance at `levelDb` (amplitude plus excitation part) from colour entry `base`.
    static platform::Colour LevelColour(platform::Colour base, double levelDb);
    // How many articulation frames the drawing asked for so far.
    int FramesBuilt() const { return m_FramesBuilt; }
    // The begin and end pitches the last drawing used.
    float BeginPitchUsed() const { return m_Pitch[0]; }
    float EndPitchUsed() const { return m_Pitch[1]; }

private:
    int m_FramesBuilt = 0;
    float m_Pitch[2] = {0.0f, 0.0f};
};
