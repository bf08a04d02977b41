// Plays the frame of a point moving through a singer template's model space: along a path over time
// (path mode), or wherever the model-space window puts it (free mode), until its window stops it. The
// pitch comes from the descriptor's pitches or the pitch value and is varied by the pitch
// micro-variation tables. Owned and joined by the window that starts it (see CPlaybackThread).
#pragma once

#include <atomic>
#include <vector>

#include "platform/Sync.h"
#include "platform/WindowHandle.h"
#include "singerdb/ModelSpace.h"
#include "singerdb/TemplateFrames.h"
#include "synthesis/FrameLoopPlayer.h"
#include "synthesis/PitchMicroVariation.h"

class CEnvelope;
class CSingerTemplate;
class CSmsFrame;

// What the player shares with the model-space window: the point it plays (stored by the player), the
// playback-running flag, and the window's handle, which receives 0x8321 with draw mode 2, pane 0.
struct ModelSpacePlaybackLink {
    std::atomic<double> pointX{0.0};
    std::atomic<double> pointY{0.0};
    std::atomic<int> playbackRunning{0};
    // 1 while a posted redraw has not reached the window: the player posts no second one.
    std::atomic<int> redrawPending{0};
    platform::WindowHandle window;
};

class CPlaySmsModelSpaceThread final : public CFrameLoopPlayer {
public:
    CPlaySmsModelSpaceThread();
    ~CPlaySmsModelSpaceThread() override;

    // Filled by the creator before the start (each envelope may be null).
    // The window may change the switches, table and exponent while the player runs; each frame reads them.
    std::atomic<int> pitchVariation{1};
    // 1: the variation applies to the built frame, 0: to the pitch before
    std::atomic<int> varyAfterBuilding{1};
    std::atomic<unsigned char> tableSelector{0};
    std::atomic<double> variationExponent{1.0};
    // The point: written by the player in path mode, by the window in free mode (which then sets
    // pointMoved to 1).
    std::atomic<double> pointX{0.0};
    std::atomic<double> pointY{0.0};
    std::atomic<int> pointMoved{0};
    const std::atomic<float>* pitchValue = nullptr;     // Hz; null: the player ends at once
    const std::atomic<float>* gainValue = nullptr;      // dB; may be null
    CSingerTemplate* singerTemplate = nullptr;          // without a phoneme model the player ends at once
    ModelSpacePlaybackLink* modelSpaceWindow = nullptr; // may be null
    const ArticulationDescriptor* descriptor = nullptr; // null or a duration <= 0: the player ends at once
    const CEnvelope* gain = nullptr;                    // dB
    const CEnvelope* pitchScale = nullptr;
    const CEnvelope* pitchInterpolation = nullptr;
    const CEnvelope* pathPosition = nullptr; // 0..1 along the path; null: the time's position
    const CEnvelope* slopeChange = nullptr;  // dB
    const std::vector<ModelSpacePoint>* path = nullptr;
    int pathMode = 1; // 1 follow the path over time, 0 the free point
    // Held while the path, the envelopes and the model space are read (may be null).
    platform::Mutex* inputsLock = nullptr;

    // The number of harmonics of the last frame synthesised.
    int GetLastHarmonicCount() const { return lastHarmonics_.load(); }

protected:
    void Run() override;

private:
    std::atomic<int> lastHarmonics_{0};
};
