// One stream of the codebook generation on a thread of its own: the generation procedure of
// TrainCodebookStream with the stream's trainer, steered by pause and stop flags that the dialog sets
// and reporting each pass through a callback that must not wait on the GUI thread (the dialog posts the
// values). The dialog owns the worker and the trainer; the destructor stops and joins the thread.
#pragma once

#include <atomic>
#include <functional>

#include "platform/Thread.h"
#include "recognition/CodebookGeneration.h"

class CCodebookTrainer;
class CSmsFile;

class CCodebookGenerationThread : private CodebookGenerationObserver {
public:
    // Selectors 1 to 5 name the streams Mel, Delta Energy, Delta Mel, Voiceness and Energy.
    static constexpr unsigned char kNoSelector = 255;
    // The codebook stream of a selector; -1 for another value.
    static int StreamOfSelector(unsigned char selector);

    // After a pass (and once more after a stop): the trainer's previous total distortion, its pass
    // counter and the worker's selector. Called on the worker's thread.
    using Report = std::function<void(double distortion, int passes, unsigned char selector)>;

    CCodebookGenerationThread() = default;
    ~CCodebookGenerationThread() override;
    CCodebookGenerationThread(const CCodebookGenerationThread&) = delete;
    CCodebookGenerationThread& operator=(const CCodebookGenerationThread&) = delete;

    // Starts training trainer (borrowed) on the collection (borrowed, not changed while the worker runs)
    // for the selector's stream; `running` is set now and cleared by the worker as its last act.
    // False (nothing started) for a bad selector or a worker that is still running.
    bool Start(CCodebookTrainer* trainer, const CSmsFile* collection, unsigned char selector, Report report,
               std::atomic<bool>* running);
    // Paused, the worker resets its accumulators and waits; resumed, it starts the pass from frame 0.
    // Neither is looked at in the mean and variance passes.
    void SetPause(bool pause) { pause_.store(pause); }
    bool IsPaused() const { return pause_.load(); }
    // Ends the training at the next frame of an assignment pass.
    void SetStop() { stop_.store(true); }
    // While set the worker reads no frame kept on disk (a display builds its background from them).
    void SetHold(bool hold) { hold_.store(hold); }
    // Waits for the thread to end.
    void Join() { thread_.join(); }
    unsigned char GetSelector() const { return selector_; }

private:
    CodebookPassControl Poll() override;
    void PassDone(const CCodebookTrainer& trainer) override;

    platform::Thread thread_;
    std::atomic<bool> pause_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> hold_{false};
    std::atomic<bool>* running_ = nullptr;
    unsigned char selector_ = kNoSelector;
    Report report_;
};
