// A small set of worker threads that the voice renderer keeps for one synthesis job: each call hands
// out the items of one job (the voices of a frame) in increasing order to the caller and the workers
// and returns when all are done. Owned by the renderer; the destructor joins the workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class Thread;
}

class VoiceRenderPool {
public:
    // threads: all the threads that work on a job, the caller included (at least 1).
    explicit VoiceRenderPool(int threads);
    ~VoiceRenderPool();
    VoiceRenderPool(const VoiceRenderPool&) = delete;
    VoiceRenderPool& operator=(const VoiceRenderPool&) = delete;

    int Threads() const { return static_cast<int>(workers_.size()) + 1; }
    // Wakes the workers for a job that Run will hand out shortly, so that they are ready for it.
    void Announce();
    // job(i) once for each i in 0 .. count - 1, the items taken in increasing order.
    void Run(int count, const std::function<void(int)>& job);

    // The number of threads a job uses when none is set: the processor's cores, at most 4.
    static int DefaultThreads();

private:
    // Claims the next item of the job published in claim (epoch, count, next item); false when none is left.
    bool Claim(uint64_t* claim, int* item);
    void Work(int item);
    void WorkerLoop();

    std::vector<std::unique_ptr<platform::Thread>> workers_;
    // The job: epoch (high 32 bits), item count (next 16) and next item (low 16). A worker that wakes
    // late finds the items taken, or a later job, and never an item of a finished job.
    std::atomic<uint64_t> claim_{0};
    std::atomic<int> done_{0}; // items of the present job finished
    std::atomic<bool> stop_{false};
    const std::function<void(int)>* job_ = nullptr;
};

// Spins briefly, then sleeps, until value differs from seen.
void WaitWhileEqual(const std::atomic<uint64_t>& value, uint64_t seen);
void WaitWhileEqual(const std::atomic<int>& value, int seen);

// The threads the voice-effect chain renders the voices of a frame on (the caller included): 1 at
// start, 0 for VoiceRenderPool::DefaultThreads(). Read at each frame.
void SetVoiceRenderThreads(int threads);
int VoiceRenderThreads();
