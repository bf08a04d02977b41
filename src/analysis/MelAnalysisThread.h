// The mel worker: a thread owned by one analyser that runs one mel analysis step per request, in
// parallel with the analyser's own work on the same frame, and signals the analyser's private
// completion event after each step. The step fills a record of the worker's own; after the event the
// analyser moves the mel words into the frame, so the two threads never share the frame object. Its
// request queue exists from construction, so no request can be lost before the thread runs; the
// destructor asks it to end and joins it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "analysis/MelAnalyzer.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "smsmodel/SmsFrame.h"

class CSMSMelAnalysisThread {
public:
    static constexpr int kAnalyzeMessage = 33470; // analyse the stored frame at the stored position
    static constexpr int kQuitMessage = 33469;    // leave the loop

    CSMSMelAnalysisThread(CSmsAnalysisParams* params, float* sampleRing, int samplingRate, int ringSize);
    // Posts the quit request and joins the thread.
    ~CSMSMelAnalysisThread();
    CSMSMelAnalysisThread(const CSMSMelAnalysisThread&) = delete;
    CSMSMelAnalysisThread& operator=(const CSMSMelAnalysisThread&) = delete;

    // The event set after every step (not owned; may be null).
    void SetCompletionEvent(platform::Event* event) { event_ = event; }
    // Starts the thread; 0, or 1 when it already runs.
    int CreateThread();
    // Stores the next frame and centre position and clears the done flag; call only while no step is
    // pending (before the request is posted, or after its completion event).
    void SetRequest(CSmsFrame* frame, int position);
    // Queues a request; other values than the two messages are taken and ignored.
    void PostThreadMessage(int message);
    // After the completion event: the mel words of the last step into the requested frame (its
    // features record created when absent). Returns 0.
    int DeliverResult();
    // Set by the worker after each step.
    int IsDone() const { return done_.load(); }
    CMelAnalyzer& GetEngine() { return *engine_; }

private:
    void Run();
    int TakeMessage();

    std::unique_ptr<CMelAnalyzer> engine_;
    CSmsFrame* frame_ = nullptr;
    CSmsFrame result_; // the worker's own frame of the step in progress
    int position_ = 0;
    std::atomic<int> done_{0};
    platform::Event* event_ = nullptr;
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<int> queue_;
    platform::Thread thread_; // last: joined before the members above go
};
