// The note-to-note player: picks the recorded transition ("note" > "notetonote") whose pitches best
// match a wanted pair and, frame by frame, maps the template's pitch movement onto the wanted interval
// and lays its gain, slope and features over the frame the engine built. Only the best-matching
// template is played.
#pragma once

#include "singing/TemplatePlayer.h"

class CNoteToNotePlayer : public CTemplatePlayer {
public:
    static constexpr unsigned kPitch = 0x1, kGain = 0x2, kSlope = 0x4;

    int SelectTemplate(const char* id, int unitId, float pitchFrom, float pitchTo);
    // startFrame and endFrame give the wanted start and end pitch and excitation; pitchAccumulator
    // receives the difference between the wanted pitch and out's. Returns 0.
    int RenderFrame(unsigned flags, double x, double noteDuration, CSmsFrame* out, CSmsFrame* startFrame,
                    CSmsFrame* endFrame, int unused, float* pitchAccumulator);

    float GetGainRange() const { return gainRange_; }

private:
    static void LoadJoinedRegions(CPhU* phu, std::unique_ptr<CSmsRegion>* epr, std::unique_ptr<CSmsRegion>* residual);

    float targetPitch_ = -FLT_MAX;
    float gainRange_ = 0.0f;
};
