// Polls a condition a worker thread makes true, up to a time limit.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// True once ready() holds; false when ms milliseconds passed first.
inline bool WaitUntil(const std::function<bool()>& ready, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
