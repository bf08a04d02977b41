// Repeats one SMS frame until its window stops it, so that the user hears the frame while editing
// it; the window may hand over a replacement frame at any time. The pitch drifts by the pitch
// micro-variation table. The frames pass into the player's ownership. Owned and joined by the window
// that starts it (see CPlaybackThread).
#pragma once

#include <atomic>
#include <memory>

#include "smsmodel/SmsFrame.h"
#include "synthesis/FrameLoopPlayer.h"

class CPlaySmsFrameThread final : public CFrameLoopPlayer {
public:
    CPlaySmsFrameThread();
    ~CPlaySmsFrameThread() override;

    // From the window's thread: the frame the loop takes up at its next pass (a frame still waiting is
    // deleted). resetVariedPitch restarts the variation from the new frame's pitch.
    void ReplaceFrame(std::unique_ptr<CSmsFrame> frame, bool resetVariedPitch);
    // The tracked varied pitch (Hz); 0 after a reset until the next pass takes it up. The pitch
    // actually synthesised last is GetLastPitch().
    float GetVariedPitch() const { return variedPitch_.load(); }

    // Filled by the creator before the start.
    std::unique_ptr<CSmsFrame> currentFrame; // null: the player ends at once
    // The window may change these while the player runs; each frame reads them.
    std::atomic<int> pitchVariation{1};
    std::atomic<unsigned char> tableSelector{0};

protected:
    void Run() override;

private:
    std::atomic<CSmsFrame*> replacement_{nullptr};
    std::atomic<float> variedPitch_{0.0f};
};
