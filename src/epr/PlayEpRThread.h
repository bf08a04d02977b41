// The EpR real-time player: runs the EpR engine over a phonetic track again and again, through the sound
// card (or the null device), until it is told to stop. Started by the EpR control dialog, which owns and
// joins it; the stop request reaches the engine under the lock that guards the engine's life.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/SynthesisParams.h"
#include "synthesis/PlaybackThread.h"

class CEpRControlValues;
class CEpRSynthesizer;
class CPhoneticDictionary;
class CSingerTemplate;
class CSmsTrack;

class CPlayEpRThread final : public CPlaybackThread {
public:
    // The parameters are set for real-time output at once (time mode 1, SynthesisOutput 2, 22050 Hz,
    // frames of 512, window size 3, AttSinePerfectHarmonic 1, Enhance 150, Type 2, window type 11), so
    // the creator can apply its control values before the start.
    CPlayEpRThread();
    ~CPlayEpRThread() override;

    // The engine stops after its frame in progress and the loop after that run.
    void RequestStop() override;
    // Runs completed so far (the engine's runs over the whole track).
    int GetRunCount() const { return runs_.load(); }
    // Runs fn(engine) under the engine lock while an engine exists; false when none does.
    template <typename Fn> bool WithEngine(Fn fn)
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        if (!engine_)
            return false;
        fn(*engine_);
        return true;
    }

    // Filled by the creator before the start; all borrowed.
    CSmsTrack* phoneticTrack = nullptr;
    CSingerTemplate* singerTemplate = nullptr;
    CPhoneticDictionary* dictionary = nullptr;
    int showProgress = 0;
    CEpRControlValues* control = nullptr;
    CSynthesisParams params;

protected:
    void Run() override;

private:
    std::mutex engineMutex_;
    std::unique_ptr<CEpRSynthesizer> engine_; // set while the job runs
    std::atomic<bool> stopRequest_{false};
    std::atomic<int> runs_{0};
};
