// The tempo thread of one EpR engine run: when the run asks, it rebuilds the sequence at the new tempo
// and swaps it into the engine between two output frames. It owns its wake-up state (no process-wide
// name or pointer) and is made, told to quit and joined by the run, before the run frees anything.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/Thread.h"

class CEpRSynthesizer;
class CPhoneticDictionary;
class CSmsTrack;

class CEpRTempoThread {
public:
    // Starts the thread for the run of engine over the phonetic track (both borrowed for its life).
    CEpRTempoThread(CEpRSynthesizer& engine, const CSmsTrack* phoneticTrack, const CPhoneticDictionary* dictionary);
    // Quit, then join.
    ~CEpRTempoThread();
    CEpRTempoThread(const CEpRTempoThread&) = delete;
    CEpRTempoThread& operator=(const CEpRTempoThread&) = delete;

    // Asks for a sequence at the tempo with the articulation duration (a later request replaces an
    // earlier one not yet served).
    void RequestRecompute(double tempo, double articulationDuration);
    // Ends the thread after the recompute in progress; Join waits for it.
    void Quit();
    void Join() { thread_.join(); }
    // False when the thread could not be made (the run then keeps its tempo).
    bool Started() const { return started_; }

private:
    void Run();

    CEpRSynthesizer& engine_;
    const CSmsTrack* phoneticTrack_;
    const CPhoneticDictionary* dictionary_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool quit_ = false;
    double tempo_ = 1.0;
    double articulationDuration_ = 0.0;
    bool started_ = false;
    platform::Thread thread_;
};
