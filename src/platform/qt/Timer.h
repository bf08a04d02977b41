// GUI timers (splash, tip animations, autoscroll). Callbacks run on the GUI thread. Tests
// switch timers to manual: they then fire only from fireDue(), by the installed clock.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Timer {
public:
    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start(int intervalMs, std::function<void()> callback, bool singleShot = false);
    void stop();
    bool isActive() const;

    static void setManual(bool manual);
    static bool isManual();
    // Manual mode: fires every active timer whose time has come by Clock::millis(); the count fired.
    static int fireDue();

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace platform
