// Re-synthesises an SMS track, or its selection, in real time through the synthesiser's whole-track
// synthesis. A stop request reaches the synthesiser through the player, under the lock that also
// guards the synthesiser's creation and deletion, so it never writes into one being destroyed.
// Owned and joined by the window that starts it (see CPlaybackThread).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/SynthesisParams.h"
#include "synthesis/PlaybackThread.h"

class CSmsSynthesizer;
class CSmsTrack;

class CPlaySmsThread final : public CPlaybackThread {
public:
    CPlaySmsThread();
    ~CPlaySmsThread() override;

    // The synthesiser ends after its current frame (or does not start).
    void RequestStop() override;

    // The fundamental-only switch, also handed at once to a running synthesiser (from any thread).
    void SetFundamentalOnly(int on);

    // The creator's part of the set: real-time output only, the track's rate and hop, its (residual) window size
    // clamped to 1..64, the selection begin..end clamped to 0..10000 s, and, when type > 0, the Type
    // envelope made that constant (the windows pass 7 while Shift is held).
    static void PrepareParams(CSynthesisParams* set, const CSmsTrack& track, double begin, double end, float type);

    // Filled by the creator before the start.
    int fundamentalOnly = 0;
    CSmsTrack* inputTrack = nullptr;
    CSmsTrack* hybridTrack = nullptr; // may be null
    CSynthesisParams params;

protected:
    void Run() override;

private:
    std::mutex synthesizerMutex_;
    std::unique_ptr<CSmsSynthesizer> synthesizer_; // set while the job runs
    std::atomic<bool> stopRequest_{false};
};
