/*
 * A worker sleeps on a condition variable until it is given a tempo, builds a whole new sequence
 * for it and hands that to the engine. The requested values and both flags are shared under one
 * mutex. Only the latest values are kept, so several requests made during one rebuild lead to a
 * single further rebuild.
 */
#include "epr/EpRTempoThread.h"

#include <memory>
#include <system_error>

#include "epr/EpRSynthesizer.h"

CEpRTempoThread::CEpRTempoThread(CEpRSynthesizer& engine, const CSmsTrack* phoneticTrack,
                                 const CPhoneticDictionary* dictionary)
    : engine_(engine), phoneticTrack_(phoneticTrack), dictionary_(dictionary)
{
    // The library reports a thread it cannot make by an exception; this is its boundary.
    try {
        // Started in the body, once the members are initialised, because Run may use them at once.
        thread_.start([this] { Run(); });
        started_ = true;
    } catch (const std::system_error&) {
        started_ = false;
    }
}

CEpRTempoThread::~CEpRTempoThread()
{
    Quit();
    Join();
}

void CEpRTempoThread::RequestRecompute(double tempo, double articulationDuration)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tempo_ = tempo;
        articulationDuration_ = articulationDuration;
        pending_ = true;
    }
    wake_.notify_one();
}

void CEpRTempoThread::Quit()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
}

void CEpRTempoThread::Run()
{
    for (;;) {
        double tempo = 1.0;
        double articulationDuration = 0.0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return pending_ || quit_; });
            // Quit is tested before the request, so one still pending at that moment is dropped.
            if (quit_)
                return;
            pending_ = false;
            tempo = tempo_;
            articulationDuration = articulationDuration_;
        }
        // Built outside the lock, so RequestRecompute and Quit do not wait for a rebuild.
        auto sequence = std::make_unique<EpRSequence>();
        CEpRSynthesizer::RebuildSequence(phoneticTrack_, tempo, articulationDuration, dictionary_, sequence.get());
        engine_.SwapSequence(std::move(sequence));
    }
}
