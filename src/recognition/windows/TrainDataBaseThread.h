// The training worker of the voice-recognition training dialog: iteration after iteration it segments
// every database and estimation file against its unit chain and re-estimates the models, until the
// total log-probability gains 0.001 or less or the dialog stops it. After each iteration it sets its wait
// flag and tells the dialog (0x81F5), and goes on only once the dialog has cleared the flag; at the end it
// tells the dialog (0x81F6) and ends once the dialog has seen that. Owned by the dialog; the destructor
// releases every wait and joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/Thread.h"

class CHmmTrainer;
class CSmsFile;
namespace platform {
class ProgressSink;
}

class CTrainDataBaseThread {
public:
    static constexpr unsigned kIterationDone = 0x81F5;
    static constexpr unsigned kTrainingDone = 0x81F6;
    static constexpr double kMinimumGain = 0.001;

    // Delivers a message to the dialog without waiting (called on the worker's thread).
    using Post = std::function<void(unsigned message)>;

    CTrainDataBaseThread() = default;
    ~CTrainDataBaseThread();
    CTrainDataBaseThread(const CTrainDataBaseThread&) = delete;
    CTrainDataBaseThread& operator=(const CTrainDataBaseThread&) = delete;

    // The collections, observation files (null when in memory) and trainer are borrowed and must not
    // change until the thread has ended. progress (borrowed, may be null) gets the two-level texts.
    void Start(CHmmTrainer* trainer, CSmsFile* estimation, CSmsFile* estimationObservations, CSmsFile* database,
               CSmsFile* databaseObservations, platform::ProgressSink* progress, Post post);

    // Read only at the end of an iteration.
    void SetStop() { stop_.store(true); }
    bool IsStopping() const { return stop_.load(); }
    bool IsWaiting() const;
    // The dialog handled 0x81F5: the worker may go on.
    void ClearWait();
    // The dialog handled 0x81F6: the worker may end.
    void EndSeen();
    bool IsRunning() const { return running_.load(); }
    void Join() { thread_.join(); }

    int GetIterationCount() const { return iterations_.load(); }
    double GetPreviousTotal() const { return previous_.load(); }

private:
    void TrainLoop();
    void WaitWhile(const bool& flag);

    CHmmTrainer* trainer_ = nullptr;
    CSmsFile* estimation_ = nullptr;
    CSmsFile* estimationObservations_ = nullptr;
    CSmsFile* database_ = nullptr;
    CSmsFile* databaseObservations_ = nullptr;
    platform::ProgressSink* progress_ = nullptr;
    Post post_;

    std::atomic<int> iterations_{0};
    std::atomic<double> previous_{-1e300};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool wait_ = false;
    bool endPending_ = false;
    bool released_ = false; // the destructor lets every wait go
    platform::Thread thread_;
};
