/*
 * A playback job creates its own engine, lends it the creator's data and renders the track
 * repeatedly until a stop is requested or a run gives no frames. The engine exists only while the
 * job runs, and its creation, stop and destruction share one mutex with calls from other threads.
 */
#include "epr/PlayEpRThread.h"

#include "core/Envelope.h"
#include "epr/EpRSynthesizer.h"
#include "synthesis/SynthesisParamIds.h"

CPlayEpRThread::CPlayEpRThread()
{
    using namespace SynthesisParam;
    params.TimeMode = 1;
    params.SynthesisOutput = 2;
    params.SamplingRate = 22050.0f;
    params.SetParameter(FrameSize, 512.0f, CEnvelope::kWholeEnvelope);
    params.WindowSize = 3.0f;
    params.SetParameter(AttSinePerfectHarmonic, 1.0f, CEnvelope::kWholeEnvelope);
    params.SetParameter(Enhance, 150.0f, CEnvelope::kWholeEnvelope);
    params.SetParameter(Type, 2.0f, CEnvelope::kWholeEnvelope);
    params.WindowType = 11;
}

CPlayEpRThread::~CPlayEpRThread()
{
    // Joined here, while the engine, mutex and flag that Run uses still exist.
    StopAndJoin();
}

void CPlayEpRThread::RequestStop()
{
    // Set before the lock is taken: if no engine exists yet, Run finds the flag right after making
    // one.
    stopRequest_.store(true);
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (engine_)
        engine_->Stop();
}

void CPlayEpRThread::Run()
{
    {
        std::lock_guard<std::mutex> lock(engineMutex_);
        engine_ = std::make_unique<CEpRSynthesizer>();
        engine_->SetSingerTemplate(singerTemplate, /*owned=*/0);
        engine_->SetDictionary(dictionary);
        engine_->SetShowProgress(showProgress);
        engine_->SetControl(control);
        if (stopRequest_.load())
            engine_->Stop();
    }
    while (!stopRequest_.load() && singerTemplate && phoneticTrack) {
        engine_->Synthesize(phoneticTrack, &params, nullptr, nullptr, nullptr, nullptr);
        runs_.fetch_add(1);
        // A run over an empty track renders nothing; the loop ends instead of spinning.
        if (engine_->GetFramesRendered() == 0)
            break;
    }
    std::lock_guard<std::mutex> lock(engineMutex_);
    engine_->Stop();
    engine_.reset();
}
