/*
 * Builds recursive locks, events, latches and a polling wait on the standard mutexes and condition
 * variables. An Event keeps its flag, pulse count and waiter count under one mutex, and its waits
 * recheck them through a predicate, so spurious wake-ups do no harm. EventGroup sleeps on no
 * condition variable; it tries each event's tryConsume() in turn. Negative times wait without
 * limit throughout.
 */
#include "platform/Sync.h"

#include <chrono>
#include <thread>

namespace platform {

bool Mutex::lockFor(long ms)
{
    if (ms < 0) {
        mutex_.lock();
        return true;
    }
    return mutex_.try_lock_for(std::chrono::milliseconds(ms));
}

Lock::Lock(Mutex& mutex, bool lockNow) : mutex_(mutex)
{
    if (lockNow)
        lock();
}

Lock::~Lock()
{
    if (locked_)
        mutex_.unlock();
}

void Lock::lock()
{
    // The flag makes a repeated lock() through the same Lock do nothing, so the recursive mutex is
    // taken once and one unlock() or the destructor balances it.
    if (!locked_) {
        mutex_.lock();
        locked_ = true;
    }
}

void Lock::unlock()
{
    if (locked_) {
        mutex_.unlock();
        locked_ = false;
    }
}

Mutex& globalDrawLock()
{
    static Mutex mutex;
    return mutex;
}

Event::Event(Reset reset, bool initiallySet) : reset_(reset), set_(initiallySet) {}

void Event::set()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    if (reset_ == Reset::Auto)
        cond_.notify_one();
    else
        cond_.notify_all();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

void Event::pulse()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Without waiters the pulse is not counted and leaves nothing behind for a later wait().
    if (waiters_ > 0) {
        ++pulses_;
        if (reset_ == Reset::Auto)
            cond_.notify_one();
        else
            cond_.notify_all();
    }
    set_ = false;
}

bool Event::wait(long ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Compared with the count later, so that only a pulse sent after this wait began can release
    // it.
    const std::uint64_t pulsesAtStart = pulses_;
    bool pulseTaken = false;
    auto ready = [&] {
        if (set_)
            return true;
        if (pulses_ != pulsesAtStart) {
            pulseTaken = true;
            return true;
        }
        return false;
    };
    // Counted before the wait gives up the mutex, so a pulse() that then gets the mutex sees this
    // waiter.
    ++waiters_;
    bool ok;
    if (ms < 0) {
        cond_.wait(lock, ready);
        ok = true;
    } else {
        ok = cond_.wait_for(lock, std::chrono::milliseconds(ms), ready);
    }
    --waiters_;
    // An auto event that was set is used up here, still under the lock, so one set() releases one
    // wait.
    if (ok && !pulseTaken && reset_ == Reset::Auto)
        set_ = false;
    return ok;
}

bool Event::isSet() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool Event::tryConsume()
{
    // Test and clear share one lock, so two threads cannot both take the same set() of an auto
    // event.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!set_)
        return false;
    if (reset_ == Reset::Auto)
        set_ = false;
    return true;
}

void DoneLatch::signal()
{
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    cond_.notify_all();
}

void DoneLatch::rearm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = false;
}

bool DoneLatch::wait(long ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (ms < 0) {
        cond_.wait(lock, [this] { return done_; });
        return true;
    }
    return cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
}

bool DoneLatch::isDone() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

int EventGroup::waitAny(long ms)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The lowest index wins when several are set, and the events after it stay untouched.
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (events_[i]->tryConsume())
                return static_cast<int>(i);
        // Checked after the scan, so ms = 0 still looks at each event once.
        if (ms >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms))
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace platform
