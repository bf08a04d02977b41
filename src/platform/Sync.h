// Locks and events in the original's terms: CMutex/CSingleLock become Mutex/Lock
// (recursive), kernel events become Event; waits take milliseconds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

constexpr long kInfinite = -1;

class Mutex {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }
    // The standard names, so that std::scoped_lock can take several mutexes at once.
    bool try_lock() { return tryLock(); }
    // Waits up to ms milliseconds (kInfinite: without limit).
    bool lockFor(long ms);

private:
    std::recursive_timed_mutex mutex_;
};

// Scoped lock that may be released and taken again, as CSingleLock.
class Lock {
public:
    explicit Lock(Mutex& mutex, bool lockNow = true);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock();
    void unlock();
    bool isLocked() const { return locked_; }

private:
    Mutex& mutex_;
    bool locked_ = false;
};

// The one lock that serialises drawing of all plot windows.
Mutex& globalDrawLock();

class Event {
public:
    enum class Reset { Auto, Manual };
    explicit Event(Reset reset = Reset::Auto, bool initiallySet = false);

    void set();
    void reset();
    // Releases the waiters present now (an auto event: one of them) and leaves the event reset.
    void pulse();
    // True when signalled within ms milliseconds (kInfinite: without limit).
    bool wait(long ms = kInfinite);
    bool isSet() const;

private:
    friend class EventGroup;
    bool tryConsume();

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    Reset reset_;
    bool set_;
    std::uint64_t pulses_ = 0;
    int waiters_ = 0;
};

// Signalled once by a thread as its last act; waiting on a signalled latch returns at once.
class DoneLatch {
public:
    void signal();
    void rearm();
    bool wait(long ms = kInfinite);
    bool isDone() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    bool done_ = false;
};

// Waits until any of several auto or manual events is set; polls at 1 ms.
class EventGroup {
public:
    explicit EventGroup(std::vector<Event*> events) : events_(std::move(events)) {}
    // Index of the event that was set, or -1 on time-out.
    int waitAny(long ms = kInfinite);

private:
    std::vector<Event*> events_;
};

}  // namespace platform
