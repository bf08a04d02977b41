/*
 * Shares the items of a job between the calling thread and the workers through one 64-bit atomic
 * word. Run sets job_ and done_, then publishes the word; each thread takes an item by raising the
 * word's low part, runs it and counts it in done_, and Run returns once done_ reaches the count.
 * Calls of Run on one pool must not overlap, since job_ and done_ describe a single job.
 */
#include "synthesis/VoiceRenderPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Thread.h"

namespace {

constexpr int kSpins = 256;
// How long a worker woken ahead of a job spins for it before it sleeps again.
constexpr auto kReadySpin = std::chrono::microseconds(300);

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until value differs from seen, for spins pauses and then until the deadline; false when
// neither saw it change.
template <typename T>
bool SpinWhile(const std::atomic<T>& value, T seen, int spins, std::chrono::steady_clock::time_point deadline)
{
    // The clock is read only on passes that are multiples of 64, which keeps the spin cheap. The
    // default deadline that WaitWhile passes is already over, so it gives up at pass 256.
    for (int i = 0;; ++i) {
        if (value.load(std::memory_order_acquire) != seen)
            return true;
        Pause();
        if (i >= spins && i % 64 == 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

template <typename T> void WaitWhile(const std::atomic<T>& value, T seen)
{
    if (SpinWhile(value, seen, kSpins, {}))
        return;
    while (value.load(std::memory_order_acquire) == seen)
        value.wait(seen, std::memory_order_acquire);
}

} // namespace

void WaitWhileEqual(const std::atomic<uint64_t>& value, uint64_t seen)
{
    WaitWhile(value, seen);
}

void WaitWhileEqual(const std::atomic<int>& value, int seen)
{
    WaitWhile(value, seen);
}

int VoiceRenderPool::DefaultThreads()
{
    // hardware_concurrency returns 0 when it cannot tell; the clamp makes that 1, and 16 cores
    // give 4.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

VoiceRenderPool::VoiceRenderPool(int threads)
{
    for (int t = 1; t < threads; ++t)
        workers_.push_back(std::make_unique<platform::Thread>([this] { WorkerLoop(); }));
}

VoiceRenderPool::~VoiceRenderPool()
{
    // stop_ goes first: a sleeping worker wakes only when claim_ changes, and must then find stop_
    // set.
    stop_.store(true, std::memory_order_release);
    claim_.fetch_add(uint64_t{1} << 32, std::memory_order_acq_rel);
    claim_.notify_all();
    workers_.clear(); // joins
}

bool VoiceRenderPool::Claim(uint64_t* claim, int* item)
{
    for (;;) {
        const uint64_t c = *claim;
        const int count = static_cast<int>((c >> 16) & 0xFFFF);
        const int next = static_cast<int>(c & 0xFFFF);
        if (next >= count)
            return false;
        // The exchange compares the whole word, epoch included, so a stale claim cannot take an
        // item of a later job; on failure *claim is reloaded and tried again. With count 3, next
        // runs 0, 1, 2 and the fourth claim fails.
        if (claim_.compare_exchange_weak(*claim, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            *item = next;
            return true;
        }
    }
}

void VoiceRenderPool::Work(int item)
{
    (*job_)(item);
    // Counted after the job returns, so that Run, reading done_ with acquire, sees the item's
    // writes.
    done_.fetch_add(1, std::memory_order_acq_rel);
    done_.notify_one();
}

void VoiceRenderPool::WorkerLoop()
{
    uint64_t claim = claim_.load(std::memory_order_acquire);
    while (!stop_.load(std::memory_order_acquire)) {
        int item = 0;
        if (Claim(&claim, &item)) {
            Work(item);
            claim = claim_.load(std::memory_order_acquire);
            continue;
        }
        // Woken ahead of a job (no items yet): wait for it awake for a while.
        const bool announced = ((claim >> 16) & 0xFFFF) == 0;
        if (!announced || !SpinWhile(claim_, claim, kSpins, std::chrono::steady_clock::now() + kReadySpin))
            WaitWhileEqual(claim_, claim);
        claim = claim_.load(std::memory_order_acquire);
    }
}

void VoiceRenderPool::Announce()
{
    if (workers_.empty())
        return;
    const uint64_t epoch = (claim_.load(std::memory_order_relaxed) >> 32) + 1;
    claim_.store(epoch << 32, std::memory_order_release);
    claim_.notify_all();
}

void VoiceRenderPool::Run(int count, const std::function<void(int)>& job)
{
    if (count <= 0)
        return;
    // The count has 16 bits in the claim word, so larger jobs run on the caller alone.
    if (workers_.empty() || count == 1 || count > 0xFFFF) {
        for (int i = 0; i < count; ++i)
            job(i);
        return;
    }
    // A plain write is enough: workers read job_ only after a successful claim, and the release
    // store of claim_ below comes after it.
    job_ = &job;
    done_.store(0, std::memory_order_relaxed);
    const uint64_t epoch = (claim_.load(std::memory_order_relaxed) >> 32) + 1;
    uint64_t claim = (epoch << 32) | (static_cast<uint64_t>(count) << 16);
    claim_.store(claim, std::memory_order_release);
    claim_.notify_all();
    int item = 0;
    while (Claim(&claim, &item))
        Work(item);
    // A worker may still be busy with an item when none is left to claim; returning now could end
    // the life of job under it.
    for (int finished = done_.load(std::memory_order_acquire); finished < count;
         finished = done_.load(std::memory_order_acquire))
        WaitWhileEqual(done_, finished);
}

namespace {
// One until set: on a machine busy with other work the workers wake too late for the frame and the
// voices render slower than on one thread.
std::atomic<int> voiceRenderThreads{1};
}

void SetVoiceRenderThreads(int threads)
{
    // Negative counts become 0, which stands for the default number.
    voiceRenderThreads.store(std::max(threads, 0), std::memory_order_relaxed);
}

int VoiceRenderThreads()
{
    return voiceRenderThreads.load(std::memory_order_relaxed);
}
