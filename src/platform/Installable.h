// A process-wide hook that tests and the application may replace (a factory, a handler): the
// installed value is read and replaced under a lock, so workers may read it while a test installs.
#pragma once

#include <mutex>
#include <utility>

namespace platform {

template <typename Hook> class Installable {
public:
    void install(Hook hook)
    {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    // A copy of the installed hook (empty when none is).
    Hook get() const
    {
        std::lock_guard lock(mutex_);
        return hook_;
    }

private:
    mutable std::mutex mutex_;
    Hook hook_;
};

}  // namespace platform
