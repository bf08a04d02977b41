// The note-release player: picks a recorded note release ("note" > "release") for a unit and pitch and,
// frame by frame, lays the template's movement (measured against its first frame) of pitch, excitation
// gain and slope, level, features, excitation resonances, resonances and the spectral-shape residual
// over the frame the engine built.
#pragma once

#include "singing/TemplatePlayer.h"
#include "smsmodel/SmsFrame.h"

class CNoteReleasePlayer : public CTemplatePlayer {
public:
    static constexpr unsigned kPitch = 0x1, kGain = 0x2, kSlope = 0x4, kExcitationResonances = 0x8, kResonances = 0x10,
                              kShapeResidual = 0x20, kLevel = 0x40;

    int SelectTemplate(const char* id, int unitId, float pitch);
    // in: the frame as it stood before this call (may be out itself); nyquist in Hz. Returns 0.
    int RenderFrame(unsigned flags, double x, double noteDuration, CSmsFrame* out, CSmsFrame* in, float nyquist,
                    float* gainChange, float* pitchAccumulator);

private:
    void MoveResonances(bool excitation, const CSmsFrame& in, const CSmsFrame* F, const CSmsFrame* first,
                        CSmsFrame* out) const;

    CSmsFrame input_; // a copy of the input frame's EpR row 0
};
