#include "analysis/MelAnalysisThread.h"

CSMSMelAnalysisThread::CSMSMelAnalysisThread(CSmsAnalysisParams* params, float* sampleRing, int samplingRate,
                                             int ringSize)
    : engine_(std::make_unique<CMelAnalyzer>(params, sampleRing, samplingRate, ringSize))
{
}

CSMSMelAnalysisThread::~CSMSMelAnalysisThread()
{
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
        engine_->AnalyzeStep(frame_, position_);
        done_.store(1);
        if (event_)
            event_->set();
    }
}
