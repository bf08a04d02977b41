// Loops over the frames of one SMS region until its window stops it, with the region's mean pitch
// jittered by the pitch jitter table; the window may hand over a replacement region at any time,
// which restarts the loop. Optionally the residual is re-synthesised from a looped EpR source track
// shaped by each frame's unvoiced (row-1) EpR model. Owned and joined by the window that starts it
// (see CPlaybackThread).
#pragma once

#include <atomic>
#include <memory>

#include "synthesis/FrameLoopPlayer.h"

class CSmsFrame;
class CSmsRegion;
class CSmsTrack;

class CPlaySmsRegionThread final : public CFrameLoopPlayer {
public:
    CPlaySmsRegionThread();
    ~CPlaySmsRegionThread() override;

    // From the window's thread: the region the loop restarts with at its next pass (one still waiting
    // is deleted). The region passes into the player's ownership.
    void ReplaceRegion(std::unique_ptr<CSmsRegion> region);
    // After the loop ended: the replacement it did not take, handed back (null when none).
    std::unique_ptr<CSmsRegion> TakeReplacement();

    // The re-synthesis of a frame's residual from the source track at output time t (seconds): the
    // source's residual, looped, plus the frame's row-1 excitation, envelope and resonances; the frame
    // then keeps only that residual. Nothing when the frame has no row-1 model, the source lasts no
    // time or its residual has fewer than 2 bins. framePeriod/nyquist: the synthesis settings.
    static void ResynthesizeResidual(CSmsFrame* frame, const CSmsTrack& source, double t, int frameSize, float nyquist,
                                     CSmsFrame* scratch);

    // Filled by the creator before the start.
    CSmsRegion* region = nullptr; // null: the player ends at once
    int ownsRegion = 0;           // 1: the player deletes `region` when done
    int jitter = 1;
    int averagePitch = 1;
    int averageAmplitude = 0;
    int frequencyDeviation = 1;
    int residual = 0; // shown by the region window, not read here
    // The looped residual of the EpR re-synthesis (a singer template's template track); may be null.
    // Must outlive the player.
    const CSmsTrack* epRSourceTrack = nullptr;
    // The pitch table chosen in the window (0 steady state, 1 hoarseness low pitch, 2 hoarseness high
    // pitch, 3 no table); the window may change it while the player runs. Kept, not read by the loop,
    // which jitters the pitch by the jitter table instead.
    std::atomic<unsigned char> tableSelector{0};
    // The PhaseAlign value the loop sets before each frame (-1: the set's own); the window may
    // change it while the player runs.
    std::atomic<int> phaseAlign{-1};
    // 1: a replacement region continues at the loop's time (an edited copy of the region playing)
    // instead of restarting it.
    int keepTimeOnReplace = 0;
    // Radians, set by the waveform window's "Phase Formant Shift" slider before and while it plays;
    // the loop keeps it and renders nothing from it.
    std::atomic<float> phaseFormantShift{0.0f};

    // The jitter base (cents) the loop works with.
    float GetJitterBase() const { return jitterBase_.load(); }
    // The loop takes the region's mean pitch again at its next frame (after the window changed it).
    void ResetRememberedPitch() { jitterBase_.store(0.0f); }

protected:
    void Run() override;

private:
    std::atomic<CSmsRegion*> replacement_{nullptr};
    std::atomic<float> jitterBase_{0.0f};
};
