/*
 * Runs the training passes on a worker thread and keeps them in step with the receiver of its
 * posts through two flags, wait_ and endPending_. Both are guarded by mutex_ and signalled by
 * changed_; the counters and the stop request are atomics, so they can be read without the lock.
 * Start must have set the borrowed pointers before TrainLoop runs, and each posted message has to
 * be answered by ClearWait or EndSeen, or the worker stays in its wait until the destructor
 * releases it.
 */
#include "recognition/windows/TrainDataBaseThread.h"

#include "core/StringFormat.h"
#include "platform/ProgressSink.h"
#include "recognition/HmmTrainer.h"
#include "smsmodel/SmsFile.h"

CTrainDataBaseThread::~CTrainDataBaseThread()
{
    // Both flags are needed before the join: released_ lets go of the waits, and stop_ ends the
    // loop after the current pass. With released_ alone the loop would train on until the gain
    // runs out.
    stop_.store(true);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CTrainDataBaseThread::Start(CHmmTrainer* trainer, CSmsFile* estimation, CSmsFile* estimationObservations,
                                 CSmsFile* database, CSmsFile* databaseObservations, platform::ProgressSink* progress,
                                 Post post)
{
    // An earlier run must have ended before the fields that its loop reads are replaced.
    thread_.join();
    trainer_ = trainer;
    estimation_ = estimation;
    estimationObservations_ = estimationObservations;
    database_ = database;
    databaseObservations_ = databaseObservations;
    progress_ = progress;
    post_ = std::move(post);
    iterations_.store(0);
    // Far below an ordinary total, so the first gain is huge and does not end the training: a
    // total of -50000 gives a gain of about 1e300.
    previous_.store(-1e300);
    stop_.store(false);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wait_ = false;
        endPending_ = false;
        released_ = false;
    }
    // Set here and not in the loop, so IsRunning is already true when Start returns, however late
    // the thread gets to run.
    running_.store(true);
    thread_.start([this] { TrainLoop(); });
}

bool CTrainDataBaseThread::IsWaiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wait_;
}

void CTrainDataBaseThread::ClearWait()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wait_ = false;
    }
    changed_.notify_all();
}

void CTrainDataBaseThread::EndSeen()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        endPending_ = false;
    }
    changed_.notify_all();
}

// Takes the flag by reference because the condition reads it again, under the lock, at each
// wake-up; a copy would never change. released_ overrides any flag.
void CTrainDataBaseThread::WaitWhile(const bool& flag)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !flag || released_; });
}

void CTrainDataBaseThread::TrainLoop()
{
    trainer_->SetEstimationCollection(estimation_, estimationObservations_);
    trainer_->SetDatabaseCollection(database_, databaseObservations_);
    // The trainer's table is taken for its shape; the counts are zeroed before the first pass.
    CHmmTrainer::Occupancy occupancy = trainer_->GetOccupancy();
    for (std::vector<int>& row : occupancy)
        std::fill(row.begin(), row.end(), 0);
    const int databaseFiles = database_ ? database_->GetGenericCount() : 0;
    for (;;) {
        WaitWhile(wait_);
        if (progress_) {
            const std::string title = FormatString("Training data base - Iteration %d", iterations_.load());
            progress_->setTwoLevelTitle(title);
            progress_->setLevel(0, 0.0f, title);
        }
        const double total =
            trainer_->TrainPass(occupancy, /*databaseOnly=*/false, [&](int, bool estimation, int file) {
                if (!progress_)
                    return;
                // Database files come first on the outer level: with 10 of them, estimation file 3
                // stands at 13.
                const int at = estimation ? file + databaseFiles : file;
                progress_->setLevel(0, static_cast<float>(at),
                                    FormatString(estimation ? "Estimation collection - Generic %d"
                                                            : "Data base collection - Generic %d",
                                                 file));
                progress_->setLevel(1, 2.0f, "Segmentation and reestimation");
            });
        trainer_->ReestimateModels(occupancy);
        // Has to be computed before previous_ is overwritten with the new total.
        const double gain = total - previous_.load();
        iterations_.fetch_add(1);
        previous_.store(total);
        {
            // The flag is set before the message is posted. The other way round, ClearWait could
            // come first and the worker would then wait on a flag that nobody clears.
            std::lock_guard<std::mutex> lock(mutex_);
            wait_ = true;
        }
        post_(kIterationDone);
        // A stop still waits until the dialog has handled this last iteration, so its figures can
        // be shown.
        if (stop_.load()) {
            WaitWhile(wait_);
            break;
        }
        // Written as a negation so that a NaN gain ends the training too; a gain of exactly 0.001
        // also ends it.
        if (!(gain > kMinimumGain))
            break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        endPending_ = true;
    }
    post_(kTrainingDone);
    // running_ stays true until EndSeen, so the dialog can still count on a live worker while it
    // handles the end message.
    WaitWhile(endPending_);
    running_.store(false);
}
