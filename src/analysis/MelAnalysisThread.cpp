/*
 * Hands mel steps to a second thread through a message queue and brings the results back. For each
 * frame the caller runs SetRequest, posts kAnalyzeMessage, waits for the completion event and then
 * calls DeliverResult. The stored position and the worker's result record have no lock of their
 * own: that order is what keeps the two threads from touching them at once.
 */
#include "analysis/MelAnalysisThread.h"

#include <algorithm>

CSMSMelAnalysisThread::CSMSMelAnalysisThread(CSmsAnalysisParams* params, float* sampleRing, int samplingRate,
                                             int ringSize)
    : engine_(std::make_unique<CMelAnalyzer>(params, sampleRing, samplingRate, ringSize))
{
}

CSMSMelAnalysisThread::~CSMSMelAnalysisThread()
{
    // Messages are taken in order, so requests queued before the quit are still worked off before
    // the join returns.
    if (thread_.running()) {
        PostThreadMessage(kQuitMessage);
        thread_.join();
    }
}

int CSMSMelAnalysisThread::CreateThread()
{
    if (thread_.running())
        return 1;
    done_.store(0);
    thread_.start([this] { Run(); });
    return 0;
}

void CSMSMelAnalysisThread::SetRequest(CSmsFrame* frame, int position)
{
    frame_ = frame;
    position_ = position;
    done_.store(0);
}

void CSMSMelAnalysisThread::PostThreadMessage(int message)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(message);
    }
    queueReady_.notify_one();
}

int CSMSMelAnalysisThread::TakeMessage()
{
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueReady_.wait(lock, [this] { return !queue_.empty(); });
    const int message = queue_.front();
    queue_.pop_front();
    return message;
}

void CSMSMelAnalysisThread::Run()
{
    for (int message = TakeMessage(); message != kQuitMessage; message = TakeMessage()) {
        if (message != kAnalyzeMessage)
            continue;
        result_.CreateFeatures(1);
        engine_->AnalyzeStep(&result_, position_);
        // Set before the event, so that a caller released by the event already reads IsDone as 1.
        done_.store(1);
        if (event_)
            event_->set();
    }
}

int CSMSMelAnalysisThread::DeliverResult()
{
    if (!frame_)
        return 0;
    const SmsFrameFeatures* from = result_.GetFeatures();
    frame_->CreateFeatures(0);
    SmsFrameFeatures* to = frame_->GetFeatures();
    if (!from)
        return 0;
    // Just these two word ranges are copied; whatever else the analyser wrote into the frame's
    // record stays.
    constexpr int kE = SmsFrameFeatures::kBandEnergies;
    constexpr int kC = SmsFrameFeatures::kCepstrum;
    std::copy(from->value.begin() + kE, from->value.begin() + kE + CMelAnalyzer::kBandCount, to->value.begin() + kE);
    std::copy(from->value.begin() + kC, from->value.begin() + kC + CMelAnalyzer::kCepstrumCount, to->value.begin() + kC);
    return 0;
}
