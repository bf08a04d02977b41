/*
 * Runs TrainCodebookStream on a worker thread and steers it through atomic flags. Start checks its
 * arguments, joins the previous thread, stores the state of the new run and then launches the
 * worker. The training is handed this object as its observer: Poll waits or answers Stop, Restart
 * or Continue, and PassDone passes the figures on to the report.
 */
#include "recognition/CodebookGenerationThread.h"

#include "platform/Clock.h"
#include "recognition/CodebookTrainer.h"
#include "smsmodel/Codebook.h"

namespace {

// The pause between two looks at a flag the worker waits on.
constexpr double kFlagPollMs = 2.0;

} // namespace

int CCodebookGenerationThread::StreamOfSelector(unsigned char selector)
{
    switch (selector) {
    case 1:
        return CCodebook::Mel;
    case 2:
        return CCodebook::DeltaEnergy;
    case 3:
        return CCodebook::DeltaMel;
    case 4:
        return CCodebook::Voiceness;
    case 5:
        return CCodebook::Energy;
    default:
        return -1;
    }
}

CCodebookGenerationThread::~CCodebookGenerationThread()
{
    // Set before the join, so that a worker paused in Poll leaves its wait and the thread can end.
    stop_.store(true);
    thread_.join();
}

bool CCodebookGenerationThread::Start(CCodebookTrainer* trainer, const CSmsFile* collection, unsigned char selector,
                                      Report report, std::atomic<bool>* running)
{
    const int stream = StreamOfSelector(selector);
    if (stream < 0 || !trainer || !collection || (running_ && running_->load()))
        return false;
    // Joined before the members below change, since the earlier thread reads report_, selector_
    // and running_.
    thread_.join();
    selector_ = selector;
    report_ = std::move(report);
    running_ = running;
    pause_.store(false);
    stop_.store(false);
    // Set before the launch; set afterwards, it could overwrite the false of a worker that has
    // already finished.
    if (running_)
        running_->store(true);
    thread_.start([this, trainer, collection, stream] {
        while (hold_.load())
            platform::sleepMs(kFlagPollMs);
        TrainCodebookStream(*collection, stream, *trainer, this);
        if (running_)
            running_->store(false);
    });
    return true;
}

CodebookPassControl CCodebookGenerationThread::Poll()
{
    if (stop_.load())
        return CodebookPassControl::Stop;
    if (!pause_.load() && !hold_.load())
        return CodebookPassControl::Continue;
    // Read before the wait, because the flag is clear again when the wait ends. A hold alone
    // resumes with Continue.
    const bool paused = pause_.load();
    while ((pause_.load() || hold_.load()) && !stop_.load())
        platform::sleepMs(kFlagPollMs);
    if (stop_.load())
        return CodebookPassControl::Stop;
    return paused ? CodebookPassControl::Restart : CodebookPassControl::Continue;
}

void CCodebookGenerationThread::PassDone(const CCodebookTrainer& trainer)
{
    if (report_)
        report_(trainer.GetPreviousTotalDistortion(), trainer.GetPassCount(), selector_);
}
