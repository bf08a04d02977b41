// A worker or playback thread owned by the object that starts it; the destructor
// joins, so no thread outlives its owner or deletes itself.
#pragma once

#include <functional>
#include <thread>

namespace platform {

class Thread {
public:
    Thread() = default;
    explicit Thread(std::function<void()> body) { start(std::move(body)); }
    ~Thread() { join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body; a thread still running is joined first.
    void start(std::function<void()> body)
    {
        join();
        thread_ = std::thread(std::move(body));
    }
    void join()
    {
        if (!thread_.joinable())
            return;
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // the owner is being destroyed by its own thread
        else
            thread_.join();
    }
    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

}  // namespace platform
