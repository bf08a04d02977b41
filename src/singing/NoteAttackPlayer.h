// The note-attack player: picks a recorded note attack of the singer database ("note" > "attack") for a
// unit and pitch and, frame by frame, lays the template's movement of pitch, excitation gain and slope,
// level and two features (measured against its last frame) over the frame the engine built.
#pragma once

#include "singing/TemplatePlayer.h"

class CNoteAttackPlayer : public CTemplatePlayer {
public:
    // Flags read by RenderFrame.
    static constexpr unsigned kPitch = 0x1, kGain = 0x2, kSlope = 0x4, kLevel = 0x40;

    // 0 (also when nothing is found: the regions then stay null).
    int SelectTemplate(const char* id, int unitId, float pitch);
    // x: 0..1 inside the attack. gainChange and pitchChange (may be null) receive the template's gain
    // and pitch movement from first to last frame; pitchAccumulator gets the pitch offset. Returns 0.
    int RenderFrame(unsigned flags, double x, double noteDuration, CSmsFrame* out, CSmsFrame* in, float nyquist,
                    float* gainChange, float* pitchChange, float* pitchAccumulator);
};
