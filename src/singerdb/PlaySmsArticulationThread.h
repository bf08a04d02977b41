// Plays an articulation between two phonemes from a singer template over its duration, then half a
// second of silence, and again, until its window stops it. Every frame is built from the template
// (InterpolateFrame), its pitch varied by the pitch micro-variation tables. Owned and joined by the
// window that starts it (see CPlaybackThread).
#pragma once

#include <atomic>

#include "platform/Sync.h"
#include "singerdb/TemplateFrames.h"
#include "synthesis/FrameLoopPlayer.h"
#include "synthesis/PitchMicroVariation.h"

class CEnvelope;
class CSingerTemplate;
class CSmsFrame;

class CPlaySmsArticulationThread final : public CFrameLoopPlayer {
public:
    CPlaySmsArticulationThread();
    ~CPlaySmsArticulationThread() override;

    // The frame at position x (0..1) of the articulation into out: the pitch between the descriptor's
    // two pitches (each clamped to 0..1500 Hz) by the pitch envelopes, the template's EpR model there
    // rendered as harmonics, the excitation slopes changed by the slope envelope or, when it is
    // negative, the partials above 1.5 pitches lowered by up to |d| dB at nine pitches and beyond.
    void InterpolateFrame(double x, CSmsFrame* out);

    // Filled by the creator before the start (each envelope may be null: gain offset 0, position x,
    // pitch scale 1, pitch interpolation x, slope change 0).
    // The window may change the switches, table and exponent while the player runs; each frame reads them.
    std::atomic<int> pitchVariation{1};
    // 1: the variation applies to the built frame, 0: before the template sees it
    std::atomic<int> varyAfterBuilding{1};
    std::atomic<unsigned char> tableSelector{0};
    std::atomic<double> variationExponent{1.0};
    const CEnvelope* gainOffset = nullptr; // dB
    const CEnvelope* articulationPosition = nullptr;
    const CEnvelope* pitchScale = nullptr;
    const CEnvelope* pitchInterpolation = nullptr;
    const CEnvelope* slopeChange = nullptr;             // dB
    CSingerTemplate* singerTemplate = nullptr;          // null: the player ends at once
    const ArticulationDescriptor* descriptor = nullptr; // null or a duration <= 0: the player ends at once
    // Held while a frame is built from the envelopes, the descriptor and the template (may be null).
    platform::Mutex* inputsLock = nullptr;

    // Seconds into the current repetition (articulation, then silence).
    double GetTemplateTime() const { return templateTime_.load(); }

protected:
    void Run() override;

private:
    std::atomic<double> templateTime_{0.0};
    CumulativePitchVariation variation_;
};
