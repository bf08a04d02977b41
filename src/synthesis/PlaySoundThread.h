// Plays a selection of a sound through the wave-out writer and moves the owner window's play cursor
// while it sounds. The selection goes to the device as one block of the sound's own samples when they
// are in memory (nothing is copied), else as one block read from the sound. Owned and joined by the
// window that starts it (see CPlaybackThread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "synthesis/PlaybackThread.h"

class CSound;
class CWaveOutWriter;

class CPlaySoundThread final : public CPlaybackThread {
public:
    // The state byte: 2 playing, 1 finishing, 0 finished.
    static constexpr unsigned char kFinished = 0;
    static constexpr unsigned char kFinishing = 1;
    static constexpr unsigned char kPlaying = 2;
    // How long the thread sleeps between two looks at the device while the block plays.
    static constexpr long kPollMs = 10;

    CPlaySoundThread();
    ~CPlaySoundThread() override;

    // Cuts the sound at once: stop-now := 1, state := 1. Returns 0.
    int Stop();
    // The creator sets 2 before the start; 1 finishes the playback, letting the block play out.
    void SetState(unsigned char state);
    unsigned char GetState() const { return state_.load(); }
    void RequestStop() override { Stop(); }

    // Filled by the creator before the start.
    CSound* sound = nullptr;
    std::int64_t startSample = 0;
    std::int64_t endSample = 0; // excluded
    unsigned char noCursor = 0; // non-zero: the play cursor is neither drawn nor erased

    // The cursor updates of the running playback (the caption blinks every fifth).
    int GetCursorUpdates() const { return cursorUpdates_.load(); }

protected:
    void Run() override;

private:
    void PlayLoop();
    // One look at the device: the play cursor to its position and the caption icon.
    void UpdateCursor(std::int64_t start, int rate);
    // The cursor erased and the caption icon left unhighlighted.
    void EraseCursor();

    std::atomic<unsigned char> state_{kFinishing};
    std::atomic<int> stopNow_{0};
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    std::unique_ptr<CWaveOutWriter> writer_;
    int cursorShown_ = 0;
    double lastCursorTime_ = 0.0;
    std::atomic<int> cursorUpdates_{0};
};
