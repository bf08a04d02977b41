// The lifecycle every playback thread shares. The window (or dialog) that starts a player owns the
// player object and joins it: the player never deletes itself. It fills the PlaybackLink with its
// playing flag and done latch; Start claims the flag (a second start while it is 1 is refused), and
// the thread's last act writes 0 into the flag and signals the latch, so a waiting owner cannot
// miss the end. Stop requests go to atomic fields of the player.
#pragma once

#include <atomic>

#include "platform/Sync.h"
#include "platform/Thread.h"

class PlaybackView;

// The members that link a player to the window that started it; all borrowed, each may be null.
struct PlaybackLink {
    platform::DoneLatch* doneEvent = nullptr; // signalled as the thread's last act
    std::atomic<int>* playingFlag = nullptr;  // 1 while the player runs; the thread writes 0 at its end
    // The output-sound method byte (1 plays through the sound card, 0 silent).
    const unsigned char* outputMode = nullptr;
    PlaybackView* ownerView = nullptr; // the window the player updates
};

class CPlaybackThread {
public:
    CPlaybackThread() = default;
    // Derived classes stop and join in their own destructor (StopAndJoin), before their members go.
    virtual ~CPlaybackThread();
    CPlaybackThread(const CPlaybackThread&) = delete;
    CPlaybackThread& operator=(const CPlaybackThread&) = delete;

    // Starts the job on the player's own thread: false, and nothing started, when the owner's playing
    // flag is already 1 (one playback per window). The link's flag becomes 1 and its latch is rearmed.
    bool Start();
    // Asks the job to end; the thread may still be running when this returns.
    virtual void RequestStop() = 0;
    // Waits until the thread has ended (at once when it never started).
    void Join() { thread_.join(); }
    // Stop request, then join: what an owner does before it lets go of the player.
    void StopAndJoin();
    // True from Start until the job's last act.
    bool IsRunning() const { return running_.load(); }

    PlaybackLink link;

protected:
    // The whole job, on the player's thread (InitInstance).
    virtual void Run() = 0;

private:
    // The common ending: the playing flag cleared, then the latch signalled.
    void End();

    std::atomic<bool> running_{false};
    platform::Thread thread_;
};
